#include "core/verify/VerifyTables.h"

#include "core/tables/TableTexts.h"
#include "core/verify/CrawlerDomains.h"

#include <algorithm>

using namespace Qt::StringLiterals;

QString verdictCellText(qint64 records, qint64 ips)
{
    return TableTexts::VerdictCell.arg(records).arg(ips);
}

QString verifyNoteText(const CrawlerVerdicts &crawler, const VerificationResult &result)
{
    if (crawler.domains.isEmpty() && !crawler.hasRanges)
        return TableTexts::CannotVerify;
    if (result.noServerAnswered && !crawler.hasRanges)
        return TableTexts::NoDnsServerAnswered;
    // One reason for the whole crawler: no lookup of this run could tell an impostor.
    if (result.dnsBlind)
        return TableTexts::DnsCannotSeePublicNames;
    qint64 failed = 0;
    qint64 notAddresses = 0;
    qint64 cancelled = 0;
    for (const IpVerdict &ip : crawler.ips) {
        failed += ip.cause == UnverifiedCause::NoAnswer;
        notAddresses += ip.cause == UnverifiedCause::NotAnAddress;
        cancelled += ip.cause == UnverifiedCause::Cancelled;
    }
    QStringList notes;
    // Which method decided: the published ranges, DNS, or each for some IPs.
    if (crawler.hasRanges) {
        qint64 byRanges = 0;
        qint64 byDns = 0;
        for (const IpVerdict &ip : crawler.ips) {
            byRanges += ip.method == VerifyMethod::Ranges;
            byDns += ip.method == VerifyMethod::Dns;
        }
        if (byRanges > 0)
            notes.append(TableTexts::DecidedByRanges.arg(byRanges));
        if (byDns > 0)
            notes.append(TableTexts::DecidedByDns.arg(byDns));
    }
    if (cancelled > 0)
        notes.append(TableTexts::VerifyCancelledNote);
    if (failed > 0)
        notes.append(TableTexts::SomeLookupsFailed.arg(failed));
    if (notAddresses > 0)
        notes.append(TableTexts::SomeNotAddresses.arg(notAddresses));
    return notes.join(QStringLiteral("；"));
}

QString reverseNamesText(const QStringList &names)
{
    if (names.isEmpty())
        return TableTexts::NoReverseName;
    const QString first = names.front().isEmpty() ? TableTexts::UnreadableReverseName : displaySafeName(names.front());
    return names.size() == 1 ? first : TableTexts::MoreReverseNames.arg(first).arg(names.size());
}

QString verdictText(Verdict verdict)
{
    return TableTexts::VerdictNames.value(int(verdict));
}

QString verdictKey(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Genuine: return u"genuine"_s;
    case Verdict::Impostor: return u"impostor"_s;
    case Verdict::Unverified: return u"unverified"_s;
    }
    return {};
}

namespace {

// What an IP's note says: why it stayed unverified, else what decided it.
QString ipNoteText(const IpVerdict &ip)
{
    switch (ip.cause) {
    case UnverifiedCause::NoDomains: return TableTexts::IpNoDomains;
    case UnverifiedCause::NotAnAddress: return TableTexts::IpNotAnAddress;
    case UnverifiedCause::NoAnswer: return TableTexts::IpNoAnswer;
    case UnverifiedCause::Cancelled: return TableTexts::IpCancelled;
    case UnverifiedCause::DnsBlind: return TableTexts::IpDnsBlind;
    case UnverifiedCause::None: break;
    }
    switch (ip.method) {
    case VerifyMethod::Ranges: return TableTexts::IpByRanges;
    case VerifyMethod::Dns: return TableTexts::IpByDns;
    case VerifyMethod::None: break;
    }
    return {};
}

class VerdictColumns final : public ResultTable
{
public:
    VerdictColumns(ResultTablePtr summary, std::vector<int> rowCrawlers, std::map<int, CheckedCrawler> checked)
        : m_summary(std::move(summary)), m_rowCrawlers(std::move(rowCrawlers)), m_checked(std::move(checked)),
          m_columns(m_summary->columns())
    {
        m_first = int(m_columns.size());
        m_columns.push_back({ TableTexts::VerifySummaryColumns[1], u"genuine"_s, CellKind::Text, true });
        m_columns.push_back({ TableTexts::VerifySummaryColumns[2], u"impostor"_s, CellKind::Text, true });
        m_columns.push_back({ TableTexts::VerifySummaryColumns[3], u"unverified"_s, CellKind::Text, true });
        m_columns.push_back({ TableTexts::VerifySummaryColumns[4], u"verify_note"_s, CellKind::Text });
    }

    const std::vector<TableColumn> &columns() const override { return m_columns; }
    qint64 rowCount() const override { return m_summary->rowCount(); }

    CellValue value(qint64 row, int column) const override
    {
        if (column < m_first)
            return m_summary->value(row, column);
        const CheckedCrawler *checked = checkedOf(row);
        if (!checked)
            return QString();
        if (column == m_first + 3)
            return verifyNoteText(checked->verdicts, checked->run);
        const VerdictCounts &counts = checked->verdicts.counts;
        const size_t verdict = size_t(column - m_first);
        return verdictCellText(counts.records[verdict], counts.ips[verdict]);
    }

    JsonCell jsonCell(qint64 row, int column) const override
    {
        if (column < m_first)
            return m_summary->jsonCell(row, column);
        const CheckedCrawler *checked = checkedOf(row);
        if (column == m_first + 3)
            return { CellKind::Text, checked ? CellValue(verifyNoteText(checked->verdicts, checked->run)) : CellValue() };
        // The records of each verdict: the IPs' count is the ips table's to give.
        if (!checked)
            return { CellKind::Integer, {} };
        return { CellKind::Integer, checked->verdicts.counts.records[size_t(column - m_first)] };
    }

private:
    const CheckedCrawler *checkedOf(qint64 row) const
    {
        if (row < 0 || size_t(row) >= m_rowCrawlers.size())
            return nullptr;
        const auto found = m_checked.find(m_rowCrawlers[size_t(row)]);
        return found == m_checked.end() ? nullptr : &found->second;
    }

    ResultTablePtr m_summary;
    std::vector<int> m_rowCrawlers;
    std::map<int, CheckedCrawler> m_checked;
    std::vector<TableColumn> m_columns;
    int m_first = 0;
};

} // namespace

ResultTablePtr summaryWithVerdicts(ResultTablePtr summary, std::vector<int> rowCrawlers, std::map<int, CheckedCrawler> checked)
{
    return std::make_shared<const VerdictColumns>(std::move(summary), std::move(rowCrawlers), std::move(checked));
}

std::shared_ptr<const CrawlerIpTable> impostorTable(const VerificationResult &result)
{
    std::vector<CrawlerIpRow> rows;
    for (const CrawlerVerdicts &crawler : result.crawlers) {
        for (const IpVerdict &ip : crawler.ips) {
            if (ip.verdict == Verdict::Impostor)
                rows.push_back({ ip, crawler.name });
        }
    }
    std::stable_sort(rows.begin(), rows.end(), [](const CrawlerIpRow &a, const CrawlerIpRow &b) {
        if (a.ip.records != b.ip.records)
            return a.ip.records > b.ip.records;
        return a.ip.ip < b.ip.ip;
    });
    return std::make_shared<const CrawlerIpTable>(std::vector<TableColumn> { { TableTexts::ImpostorColumns[0], u"ip"_s, CellKind::Text },
                                    { TableTexts::ImpostorColumns[1], u"records"_s, CellKind::Integer },
                                    { TableTexts::ImpostorColumns[2], u"reverse_names"_s, CellKind::Text },
                                    { TableTexts::ImpostorColumns[3], u"crawler"_s, CellKind::Text } },
                                  std::move(rows), [](const CrawlerIpRow &row, int column) -> CellValue {
                                      switch (column) {
                                      case 0: return row.ip.ip;
                                      case 1: return row.ip.records;
                                      case 2: return reverseNamesText(row.ip.names);
                                      case 3: return row.crawler;
                                      }
                                      return {};
                                  });
}

ResultTablePtr crawlerIpTable(const VerificationResult &result)
{
    std::vector<CrawlerIpRow> rows;
    for (const CrawlerVerdicts &crawler : result.crawlers) {
        const size_t first = rows.size();
        for (const IpVerdict &ip : crawler.ips)
            rows.push_back({ ip, crawler.name });
        std::stable_sort(rows.begin() + qsizetype(first), rows.end(), [](const CrawlerIpRow &a, const CrawlerIpRow &b) {
            if (a.ip.records != b.ip.records)
                return a.ip.records > b.ip.records;
            return a.ip.ip < b.ip.ip;
        });
    }
    return makeResultTable<CrawlerIpRow>({ { TableTexts::ImpostorColumns[0], u"ip"_s, CellKind::Text },
                                    { TableTexts::CrawlerColumn, u"crawler"_s, CellKind::Text },
                                    { TableTexts::ImpostorColumns[1], u"records"_s, CellKind::Integer },
                                    { TableTexts::VerdictColumn, u"verdict"_s, CellKind::Text },
                                    { TableTexts::VerifySummaryColumns[4], u"note"_s, CellKind::Text } },
                                  std::move(rows), [](const CrawlerIpRow &row, int column) -> CellValue {
                                      switch (column) {
                                      case 0: return row.ip.ip;
                                      case 1: return row.crawler;
                                      case 2: return row.ip.records;
                                      case 3: return verdictKey(row.ip.verdict);
                                      case 4: return ipNoteText(row.ip);
                                      }
                                      return {};
                                  });
}
