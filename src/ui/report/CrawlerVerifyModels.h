#pragma once

#include "core/verify/CrawlerVerifier.h"
#include "core/verify/VerifyTables.h"

#include <QAbstractTableModel>

// The crawler check's results as tables: names from DNS answers are outside input and show as plain
// text, escaped by displaySafeName, never as links.

// verdictCellText, verifyNoteText and reverseNamesText come from the check's tables, which the
// command line reads too.

// One row per crawler checked: 搜索引擎 | 真实 | 冒充 | 未验证 | 说明.
class VerifySummaryModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit VerifySummaryModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Shows `result`; an empty result empties the table.
    void setResult(const VerificationResult &result);

private:
    VerificationResult m_result;
};

// The impostor IPs of every crawler checked, most records first (then by IP):
// IP | 记录数 | 反向解析名称 | 搜索引擎; a view over the list's description (impostorTable).
class ImpostorListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit ImpostorListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Lists the impostors of `result`.
    void setResult(const VerificationResult &result);
    // The IP of `row` as the log writes it; empty for a row out of range.
    QString ipAt(int row) const;

private:
    std::shared_ptr<const CrawlerIpTable> m_table;
};
