#pragma once

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// A progress bar on standard error, as wget and pv draw it: a label, the percent and a bar, drawn
// again ten times a second from a thread of its own while the work runs on the caller's. Draws
// nothing when standard error is no terminal, or when it is switched off.
class ProgressBar
{
public:
    explicit ProgressBar(bool enabled);
    ~ProgressBar();
    ProgressBar(const ProgressBar &) = delete;
    ProgressBar &operator=(const ProgressBar &) = delete;

    // Shows `label` and the fraction that `fraction` gives (0..1), read on the bar's thread.
    void show(const QString &label, std::function<double()> fraction);
    // Clears the bar's line; the next show() draws anew.
    void clear();

private:
    void run();
    void draw();

    bool m_enabled;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    QString m_label;
    std::function<double()> m_fraction;
    bool m_shown = false;
    bool m_stop = false;
    std::thread m_thread;
};
