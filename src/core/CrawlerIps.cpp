#include "CrawlerIps.h"

#include "LogRules.h"

#include <QHash>

#include <algorithm>

QList<VerifyIp> crawlerIpsOf(const LogStore &store, const RowList &rows, int ipField)
{
    QHash<QByteArray, qint64> counts;
    if (ipField >= 0) {
        for (qint64 r = 0; r < rows.size(); ++r) {
            const std::string_view line = store.line(rows.at(r));
            if (!isRecordLine(line))
                continue;
            const std::optional<std::string_view> field = fieldOf(line, ipField);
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
