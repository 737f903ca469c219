#include "ui/form/LogChangeWatch.h"

#include "core/store/FileText.h"
#include "ui/common/CommandGuard.h"
#include "ui/common/Dialogs.h"
#include "ui/common/UiTexts.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QTimer>
#include <QWidget>

LogChangeWatch::LogChangeWatch(QWidget *window, std::function<bool()> busy)
    : QObject(window), m_window(window), m_busy(std::move(busy)), m_poll(new QTimer(this))
{
    m_poll->setInterval(PollMs);
    connect(m_poll, &QTimer::timeout, this, &LogChangeWatch::check);
}

void LogChangeWatch::watch(const LogStorePtr &store)
{
    const bool onDisk = store && !store->text().inMemory();
    m_store = onDisk ? store : nullptr;
    if (onDisk)
        m_poll->start();
    else
        m_poll->stop();
}

void LogChangeWatch::release()
{
    if (m_holds > 0)
        --m_holds;
    check();
}

void LogChangeWatch::check()
{
    if (!m_store || !m_store->text().file()->changed())
        return;
    if (m_holds > 0 || m_showing || QApplication::activeModalWidget() || (m_busy && m_busy()))
        return;
    // Once per log: forgotten before the box, whose own event loop runs the poll again.
    m_store.reset();
    m_poll->stop();
    m_showing = true;
    runGuarded([] { showInformationBox(UiTexts::LogFileChanged); });
    m_showing = false;
    // The tables were painted before the change came to light: painted again, the rows that can no
    // longer be read show empty.
    for (QAbstractItemView *view : m_window->findChildren<QAbstractItemView *>())
        view->viewport()->update();
}
