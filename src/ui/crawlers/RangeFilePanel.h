#pragma once

#include "core/crawlers/RangeFiles.h"

#include <QDateTime>
#include <QList>
#include <QWidget>

class QLabel;
class QPushButton;
class RangeDownloader;
struct RangeFetchResult;

// The range files beside the crawler check: "更新IP段" fetches the owners' files, "导入IP段文件..."
// takes files downloaded elsewhere, and a line shows each stored file's date (saying so when one is
// older than 30 days). The files read back from the cache folder are what the check uses.
class RangeFilePanel : public QWidget
{
    Q_OBJECT

public:
    explicit RangeFilePanel(QWidget *parent = nullptr);

    // The stored files, as last read from the cache folder.
    const RangeFiles &files() const { return m_files; }
    // Reads the stored files again and shows their dates.
    void reload();
    // The day that "older than 30 days" counts from (today unless a test sets it).
    void setToday(const QDate &today);

    // The handlers of the buttons.
    void updateClick();
    void importClick();
    void cancelUpdate();
    bool isUpdating() const;

    // The fetcher, for its settings (a test's server, time limit, size limit).
    RangeDownloader *downloader() const { return m_downloader; }
    QPushButton *updateButton() const { return m_update; }
    QPushButton *importButton() const { return m_import; }
    QLabel *datesLabel() const { return m_dates; }

Q_SIGNALS:
    // A text for status panel 2.
    void progressText(const QString &text);
    // The stored files changed (after an update or an import).
    void filesChanged();

private:
    void showDates();
    void updateFinished(const QList<RangeFetchResult> &results, bool cancelled);

    RangeDownloader *m_downloader;
    QPushButton *m_update;
    QPushButton *m_import;
    QLabel *m_dates;
    RangeFiles m_files;
    QDate m_today;
};

// The text that names why a file could not be fetched.
QString fetchFailureText(const RangeFetchResult &result);
