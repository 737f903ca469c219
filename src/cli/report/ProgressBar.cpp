#include "cli/report/ProgressBar.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

constexpr int BarWidth = 30;

} // namespace

ProgressBar::ProgressBar(bool enabled) : m_enabled(enabled && ::isatty(STDERR_FILENO) == 1)
{
    if (m_enabled)
        m_thread = std::thread([this] { run(); });
}

ProgressBar::~ProgressBar()
{
    if (!m_enabled)
        return;
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    m_thread.join();
    clear();
}

void ProgressBar::show(const QString &label, std::function<double()> fraction)
{
    if (!m_enabled)
        return;
    const std::lock_guard lock(m_mutex);
    m_label = label;
    m_fraction = std::move(fraction);
    m_shown = true;
}

void ProgressBar::clear()
{
    if (!m_enabled)
        return;
    const std::lock_guard lock(m_mutex);
    if (m_shown) {
        // Back to the line's start and erased to its end.
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }
    m_shown = false;
    m_fraction = nullptr;
}

void ProgressBar::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        m_wake.wait_for(lock, std::chrono::milliseconds(100));
        if (!m_stop && m_shown)
            draw();
    }
}

void ProgressBar::draw()
{
    const double fraction = std::clamp(m_fraction ? m_fraction() : 0.0, 0.0, 1.0);
    const int filled = int(fraction * BarWidth);
    QByteArray bar(BarWidth, ' ');
    for (int i = 0; i < filled; ++i)
        bar[i] = '=';
    if (filled < BarWidth)
        bar[filled] = '>';
    std::fprintf(stderr, "\r\033[K%s %3d%% [%s]", m_label.toLocal8Bit().constData(), int(fraction * 100), bar.constData());
    std::fflush(stderr);
}
