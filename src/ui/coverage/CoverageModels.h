#pragma once

#include "core/coverage/UrlCoverage.h"
#include "core/tables/ResultTable.h"
#include "ui/tables/ItemTableActions.h"

#include <QAbstractItemModel>
#include <QAbstractTableModel>
#include <QTimeZone>

#include <memory>
#include <vector>

// The models of the page "抓取网址": views of one coverage result that hold row numbers, never a
// string per row; a cell's text is made when the view asks for it.

// One URL a row, narrowed to a directory's subtree when one is chosen, in the order last sorted.
class UrlTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { Url, Type, Count, Crawlers, S2xx, S3xx, S4xx, S5xx, LastStatus, First, Last, AverageMs, Bytes, InList };

    explicit UrlTableModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // Shows `result` (null: nothing), every row, times in `zone`.
    void setResult(std::shared_ptr<const CoverageResult> result, const QTimeZone &zone);
    void setTimeZone(const QTimeZone &zone);
    // Narrows the rows to directory `node`'s subtree (-1: every row); keeps the order sorted.
    void setDirectory(int node);
    // The URL of `row` as the log writes it.
    QString urlOf(int row) const;
    // The rows as shown now, for an export on a worker.
    ItemTableActions::RowSource rowSource() const;
    const std::shared_ptr<const CoverageResult> &result() const { return m_result; }

private:
    QString text(qint64 row, int column) const;
    static QString cellText(const ResultTable &table, qint64 row, int column, const QTimeZone &zone);
    void applyOrder();

    std::shared_ptr<const CoverageResult> m_result;
    ResultTablePtr m_table; // the description of m_result's rows
    std::vector<qint32> m_rows;
    QTimeZone m_zone;
    int m_directory = -1;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};

// The directories as a tree; a node's row is its place among its parent's children.
class DirectoryTreeModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum Column { Name, Urls, Count, S2xx, S3xx, S4xx, S5xx, ListUrls, ListCrawled, Coverage };

    explicit DirectoryTreeModel(QObject *parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    void setResult(std::shared_ptr<const CoverageResult> result);
    // The node of an index (-1 for none).
    static int nodeOf(const QModelIndex &index) { return index.isValid() ? int(index.internalId()) : -1; }
    // The index of `node` in column 0.
    QModelIndex indexOfNode(int node) const;

private:
    std::shared_ptr<const CoverageResult> m_result;
    ResultTablePtr m_table; // the description of m_result's directories
    std::vector<std::vector<qint32>> m_children; // per node
    std::vector<qint32> m_rowInParent;
};

// "从未抓取": the list's URLs not fetched, with their directory.
class NeverCrawledModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit NeverCrawledModel(QObject *parent = nullptr);
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void setResult(std::shared_ptr<const CoverageResult> result, std::shared_ptr<const UrlList> list);

private:
    ResultTablePtr m_table; // a view over the list's description, which reads the rows when asked
};

// "列表外": the fetched URLs outside the list, with their counts and statuses.
class OutsideListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { Url, Count, S2xx, S3xx, S4xx, S5xx, LastStatus };
    explicit OutsideListModel(QObject *parent = nullptr);
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void setResult(std::shared_ptr<const CoverageResult> result);
    QString urlOf(int row) const;

private:
    std::shared_ptr<const CoverageResult> m_result;
    ResultTablePtr m_table;
};

// The summary line over the coverage lists.
QString coverageSummary(const CoverageResult &result);
