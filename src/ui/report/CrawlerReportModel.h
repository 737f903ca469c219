#pragma once

#include "core/crawlers/CrawlerReport.h"
#include "core/crawlers/ReportTables.h"
#include "core/tables/ResultTable.h"
#include "core/verify/VerifyTables.h"
#include "ui/tables/ResultTableModel.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QDateTime>
#include <QStringList>
#include <QTimeZone>

#include <map>
#include <memory>
#include <vector>

// The summary of a crawler report: one row per crawler in the table's order, then the row of all
// crawlers, then the check's columns; a view over the summary's description (crawlerSummaryTable
// with summaryWithVerdicts), so the page, its export and the command line read the same cells.
class CrawlerSummaryModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit CrawlerSummaryModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Shows `report`, its times in `zone`; a null report empties the table.
    void setReport(std::shared_ptr<const CrawlerReport> report, const QTimeZone &zone);
    // Shows the times of the report in `zone`.
    void setTimeZone(const QTimeZone &zone);
    // Shows the check's verdicts of the crawlers in `checked` (by index in the report's table).
    void setVerdicts(std::map<int, CheckedCrawler> checked);

    // The report shown, or null.
    const std::shared_ptr<const CrawlerReport> &report() const { return m_report; }
    // The description shown: the summary and the check's columns.
    const ResultTablePtr &table() const { return m_table; }
    // The crawler of `row` (its index in the report's table), or -1 for the row of all crawlers.
    int crawlerOfRow(int row) const;
    // The figures of `row`; the report must be set.
    const CrawlerFigures &figuresOfRow(int row) const;
    // The time zone in which times are shown.
    const QTimeZone &timeZone() const { return m_format.zone; }

private:
    void describe();

    std::shared_ptr<const CrawlerReport> m_report;
    std::map<int, CheckedCrawler> m_checked;
    ResultTablePtr m_table;
    CellFormat m_format;
};

// A list of the report's figures (its most crawled and failing URLs): a view over the list's
// description.
class ReportListModel : public ResultTableModel
{
    Q_OBJECT

public:
    // A list that shows `empty`'s captions until it has rows.
    explicit ReportListModel(ResultTablePtr empty, QObject *parent = nullptr);

    // The text in the first column of `row`.
    QString firstCell(int row) const;
};

// The colour of crawler `crawler` (its index in the crawler table) in the charts and the summary.
QColor crawlerColour(int crawler);

// How the page names a zone: "时间：北京时间 (UTC+08:00)", the zone's Chinese name where one is
// known, else its id; the offset is the one in force at `at`.
QString timeZoneCaption(const QTimeZone &zone, const QDateTime &at);
