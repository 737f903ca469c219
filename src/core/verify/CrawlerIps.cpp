#include "core/verify/CrawlerIps.h"

#include "core/views/LogRules.h"
#include "core/views/TextSearch.h"

#include <QHash>

#include <algorithm>

QList<VerifyIp> crawlerIpsOf(const LogStore &store, const RowList &rows, int ipColumn)
{
    QHash<QByteArray, qint64> counts;
    if (ipColumn >= 0) {
        LineReader reader = store.reader();
        FieldBlockCursor blocks(store);
        for (qint64 r = 0; r < rows.size(); ++r) {
            const std::string_view line = reader.line(rows.at(r));
            if (!isRecordLine(line))
                continue;
            const std::optional<std::string_view> field = loggedValue(line, blocks.at(rows.at(r)), ipColumn);
            if (!field)
                continue;
            ++counts[QByteArray(field->data(), qsizetype(std::min<size_t>(field->size(), 64)))];
        }
    }
    QList<VerifyIp> ips;
    ips.reserve(counts.size());
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        ips.append(VerifyIp { shownText(std::string_view(it.key().constData(), size_t(it.key().size())), 64), it.value() });
    std::sort(ips.begin(), ips.end(), [](const VerifyIp &a, const VerifyIp &b) {
        return a.records != b.records ? a.records > b.records : a.ip < b.ip;
    });
    return ips;
}

std::optional<std::vector<QList<VerifyIp>>> crawlerIpsByCrawler(const LogStore &store, const CrawlerTable &table,
                                                                const std::vector<int> &crawlers,
                                                                const std::atomic<bool> &cancel,
                                                                [[maybe_unused]] const ClientAddressChoice &clientAddress)
{
    std::vector<QList<VerifyIp>> result(crawlers.size());
    // Found by name as the report finds it, so that the IPs checked are those it counts.
    const int ipColumn = store.columnOf(u"c-ip");
    if (ipColumn < 0)
        return result;
    // Candidates are the records with any crawler's token; each is then given to every crawler
    // one of whose own tokens it holds, which is what that crawler's filter selects.
    std::vector<FoldedNeedle> all;
    std::vector<std::vector<FoldedNeedle>> own(crawlers.size());
    for (size_t c = 0; c < crawlers.size(); ++c) {
        for (const QString &token : table[size_t(crawlers[c])].tokenList()) {
            all.emplace_back(token);
            own[c].emplace_back(token);
        }
    }
    std::vector<RowList> rows(crawlers.size());
    constexpr qint64 StepBytes = qint64(8) << 20;
    ScanStep step;
    while (!step.finished) {
        if (cancel.load(std::memory_order_relaxed))
            return std::nullopt;
        step = scanRecordsForAny(store, all, step.nextLine, StepBytes, [&](qint64 line, std::string_view text) {
            for (size_t c = 0; c < own.size(); ++c) {
                for (const FoldedNeedle &needle : own[c]) {
                    if (needle.fitsInALine() && needle.findIn(text) != std::string_view::npos) {
                        rows[c].append(line);
                        break;
                    }
                }
            }
        });
    }
    for (size_t c = 0; c < crawlers.size(); ++c) {
        if (cancel.load(std::memory_order_relaxed))
            return std::nullopt;
        result[c] = crawlerIpsOf(store, rows[c], ipColumn);
    }
    return result;
}
