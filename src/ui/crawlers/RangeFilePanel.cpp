#include "ui/crawlers/RangeFilePanel.h"

#include "ui/common/Dialogs.h"
#include "core/crawlers/CrawlerTable.h"
#include "ui/common/WrappingLabel.h"
#include "ui/crawlers/CrawlerTexts.h"
#include "core/crawlers/RangeDownloader.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

RangeFilePanel::RangeFilePanel(QWidget *parent)
    : QWidget(parent), m_downloader(new RangeDownloader(this))
{
    m_update = new QPushButton(CrawlerTexts::UpdateRangesButton, this);
    m_update->setObjectName(QStringLiteral("ButtonUpdateRanges"));
    m_update->setAccessibleName(CrawlerTexts::UpdateRangesButton);
    m_update->setAutoDefault(false);
    m_import = new QPushButton(CrawlerTexts::ImportRangesButton, this);
    m_import->setObjectName(QStringLiteral("ButtonImportRanges"));
    m_import->setAccessibleName(CrawlerTexts::ImportRangesButton);
    m_import->setAutoDefault(false);
    // The dates wrap rather than run past the window's edge.
    m_dates = new WrappingLabel(this);
    m_dates->setObjectName(QStringLiteral("RangeFileDates"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_update);
    row->addWidget(m_import);
    row->addWidget(m_dates, 1);

    connect(m_update, &QPushButton::clicked, this, [this] { isUpdating() ? cancelUpdate() : updateClick(); });
    connect(m_import, &QPushButton::clicked, this, &RangeFilePanel::importClick);
    connect(m_downloader, &RangeDownloader::progress, this, [this](int done, int total, qint64 bytes) {
        const QList<RangeDownload> files = rangeDownloadsOf(*currentCrawlerTable());
        const QString name = done < files.size() ? files[done].name : QString();
        Q_EMIT progressText(CrawlerTexts::RangesDownloading.arg(qMin(done + 1, total)).arg(total).arg(name).arg(bytes / 1024));
    });
    connect(m_downloader, &RangeDownloader::finished, this, &RangeFilePanel::updateFinished);
    reload();
}

void RangeFilePanel::setToday(const QDate &today)
{
    m_today = today;
    showDates();
}

void RangeFilePanel::reload()
{
    m_files = loadRangeFiles();
    showDates();
}

void RangeFilePanel::showDates()
{
    const QDate today = m_today.isValid() ? m_today : QDate::currentDate();
    QStringList shown;
    for (const auto &[name, file] : m_files) {
        const QDate day = file.fetched.toLocalTime().date();
        const QString date = day.toString(CrawlerTexts::RangeFileDateFormat);
        shown.append((day.daysTo(today) > RangeFileMaxAgeDays ? CrawlerTexts::RangeFileOld : CrawlerTexts::RangeFileDate)
                             .arg(name, date));
    }
    const QString text = shown.isEmpty() ? CrawlerTexts::NoRangeFiles
                                         : CrawlerTexts::RangeFilesCaption.arg(shown.join(CrawlerTexts::RangeFilesSeparator));
    m_dates->setText(text);
    m_dates->setToolTip(shown.isEmpty() ? text : shown.join(u'\n'));
    m_dates->setAccessibleName(text);
}

bool RangeFilePanel::isUpdating() const
{
    return m_downloader->isRunning();
}

void RangeFilePanel::updateClick()
{
    m_update->setText(CrawlerTexts::CancelUpdateButton);
    m_update->setAccessibleName(CrawlerTexts::CancelUpdateButton);
    m_import->setEnabled(false);
    m_downloader->start(rangeDownloadsOf(*currentCrawlerTable()));
}

void RangeFilePanel::cancelUpdate()
{
    m_downloader->cancel();
}

void RangeFilePanel::updateFinished(const QList<RangeFetchResult> &results, bool cancelled)
{
    m_update->setText(CrawlerTexts::UpdateRangesButton);
    m_update->setAccessibleName(CrawlerTexts::UpdateRangesButton);
    m_import->setEnabled(true);
    int stored = 0;
    QStringList failures;
    for (const RangeFetchResult &result : results) {
        if (result.outcome == RangeFetchOutcome::Stored)
            ++stored;
        else if (result.outcome != RangeFetchOutcome::Cancelled)
            failures.append(CrawlerTexts::RangeFileFailure.arg(result.name, fetchFailureText(result)));
    }
    reload();
    if (stored > 0)
        Q_EMIT filesChanged();
    Q_EMIT progressText(cancelled ? CrawlerTexts::RangesCancelled
                                  : CrawlerTexts::RangesUpdated.arg(stored).arg(failures.size()));
    if (!failures.isEmpty())
        showInformationBox(CrawlerTexts::RangeFilesFailed.arg(failures.join(u'\n')));
}

void RangeFilePanel::importClick()
{
    const std::optional<QStringList> paths = dialogs().chooseRangeFiles(window());
    if (!paths)
        return;
    const CrawlerTablePtr table = currentCrawlerTable();
    int imported = 0;
    QStringList failures;
    for (const QString &path : *paths) {
        const QString fileName = QFileInfo(path).fileName().toLower();
        QString storeAs = fileName;
        if (crawlersOfRangeFile(*table, fileName).empty() || !isRangeFileName(fileName)) {
            // A name that no entry knows: the user says whose file it is.
            QStringList names;
            const std::vector<int> order = table->listOrder();
            for (const int index : order)
                names.append((*table)[size_t(index)].displayName);
            const std::optional<int> chosen = dialogs().chooseCrawler(
                    CrawlerTexts::ChooseCrawlerPrompt.arg(QFileInfo(path).fileName()), names);
            if (!chosen || *chosen < 0 || size_t(*chosen) >= order.size())
                continue;
            storeAs = assignedRangeFileName((*table)[size_t(order[size_t(*chosen)])]);
        }
        QString why;
        if (importRangeFile(path, storeAs, &why))
            ++imported;
        else
            failures.append(CrawlerTexts::RangeFileFailure.arg(QFileInfo(path).fileName(), why));
    }
    reload();
    if (imported > 0) {
        Q_EMIT filesChanged();
        Q_EMIT progressText(CrawlerTexts::RangesImported.arg(imported));
    }
    if (!failures.isEmpty())
        showInformationBox(CrawlerTexts::RangeFilesFailed.arg(failures.join(u'\n')));
}

QString fetchFailureText(const RangeFetchResult &result)
{
    switch (result.outcome) {
    case RangeFetchOutcome::Stored: return {};
    case RangeFetchOutcome::NotHttps: return CrawlerTexts::FetchNotHttps;
    case RangeFetchOutcome::NetworkError: return CrawlerTexts::FetchNetwork.arg(result.detail);
    case RangeFetchOutcome::HttpError: return CrawlerTexts::FetchHttp.arg(result.detail);
    case RangeFetchOutcome::TimedOut: return CrawlerTexts::FetchTimedOut;
    case RangeFetchOutcome::TooLarge: return CrawlerTexts::FetchTooLarge;
    case RangeFetchOutcome::Invalid: return CrawlerTexts::FetchInvalid.arg(result.detail);
    case RangeFetchOutcome::NotWritten: return CrawlerTexts::FetchNotWritten.arg(result.detail);
    case RangeFetchOutcome::Cancelled: return CrawlerTexts::FetchCancelled;
    }
    return {};
}
