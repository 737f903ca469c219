#pragma once

#include "core/verify/CrawlerVerifier.h"

#include <QAbstractTableModel>

// The crawler check's results as tables: names from DNS answers are outside input and show as plain
// text, escaped by displaySafeName, never as links.

// A verdict's cell: records, then distinct IPs, as "120 (3个IP)".
QString verdictCellText(qint64 records, qint64 ips);

// What the summary's last column says about `crawler` in `result`: why it cannot be verified, that
// no server answered or the server cannot see public names, how many lookups failed; empty when
// every IP was decided.
QString verifyNoteText(const CrawlerVerdicts &crawler, const VerificationResult &result);

// How an impostor's reverse names show in one cell: the first name, and how many there are.
QString reverseNamesText(const QStringList &names);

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
// IP | 记录数 | 反向解析名称 | 搜索引擎.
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
    struct Row
    {
        IpVerdict ip;
        QString crawler;
    };
    QList<Row> m_rows;
};
