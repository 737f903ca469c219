#pragma once

#include "core/crawlers/CrawlerReport.h"
#include "core/tables/ResultTable.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QDateTime>
#include <QStringList>
#include <QTimeZone>

#include <functional>
#include <memory>
#include <vector>

// The summary of a crawler report: one row per crawler in the table's order, then the row of all
// crawlers. Columns are a list, so that later checks can append their own.
class CrawlerSummaryModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    // What a column shows for a row's figures; `crawler` is -1 for the row of all crawlers.
    using CellText = std::function<QString(const CrawlerReport &report, const CrawlerFigures &figures, int crawler)>;

    explicit CrawlerSummaryModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Shows `report`, its times in `zone`; a null report empties the table.
    void setReport(std::shared_ptr<const CrawlerReport> report, const QTimeZone &zone);
    // Shows the times of the report in `zone`.
    void setTimeZone(const QTimeZone &zone);
    // Tells the views that cells may read differently (a column's source has changed).
    void refreshCells();
    // Appends a column after those there are; `numeric` aligns it to the right.
    void appendColumn(const QString &caption, CellText text, bool numeric = true);

    // The report shown, or null.
    const std::shared_ptr<const CrawlerReport> &report() const { return m_report; }
    // The crawler of `row` (its index in the report's table), or -1 for the row of all crawlers.
    int crawlerOfRow(int row) const;
    // The figures of `row`; the report must be set.
    const CrawlerFigures &figuresOfRow(int row) const;
    // The time zone in which times are shown.
    const QTimeZone &timeZone() const { return m_zone; }

private:
    struct Column
    {
        QString caption;
        CellText text;
        bool numeric = true;
    };
    std::vector<Column> m_columns;
    std::shared_ptr<const CrawlerReport> m_report;
    QTimeZone m_zone;
};

// A small list of texts in rows and columns: the report's lists of URLs.
class ReportListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    // A list with these column captions; columns from `firstNumeric` on align to the right.
    ReportListModel(QStringList captions, int firstNumeric, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Replaces the rows.
    void setRows(QList<QStringList> rows);
    // The text in the first column of `row`.
    QString firstCell(int row) const;

private:
    QStringList m_captions;
    int m_firstNumeric;
    QList<QStringList> m_rows;
};

// The colour of crawler `crawler` (its index in the crawler table) in the charts and the summary.
QColor crawlerColour(int crawler);

// A crawler's kind as the summary shows it.
QString crawlerKindText(CrawlerKind kind);

// How the page names a zone: "时间：北京时间 (UTC+08:00)", the zone's Chinese name where one is
// known, else its id; the offset is the one in force at `at`.
QString timeZoneCaption(const QTimeZone &zone, const QDateTime &at);
