#include "core/records/RecordTable.h"

#include "core/crawlers/CrawlerMatcher.h"
#include "core/crawlers/ReportTables.h"
#include "core/store/LogText.h"
#include "core/tables/CsvExport.h"
#include "core/tables/TableTexts.h"
#include "core/verify/VerifyTables.h"
#include "core/views/FieldValues.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <charconv>
#include <cstring>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

enum Column { Time, Crawler, Kind, Owner, ClientIp, VerdictColumn, Host, Url, Query, Status, Bytes, TimeTaken, UserAgent };
// The fields read, by name.
enum Field { FDate, FTime, FHost, FUrl, FQuery, FStatus, FBytes, FTimeTaken, FAgent, FieldCount };
constexpr const char16_t *FieldNames[FieldCount] = { u"date", u"time", u"cs-host", u"cs-uri-stem", u"cs-uri-query",
                                                     u"sc-status", u"sc-bytes", u"time-taken", u"cs(User-Agent)" };

constexpr qint64 ChunkBytes = 4 * 1024 * 1024;

struct Part
{
    std::vector<qint64> lines;
    std::vector<qint8> crawlers;
    bool cancelled = false;
};

bool isAscii(std::string_view bytes)
{
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

// Appends UTF-8 `bytes` as a JSON string, escaped as the table's JSON writer escapes a text.
void appendJsonBytes(std::string &out, std::string_view bytes)
{
    out.push_back('"');
    for (const char c : bytes) {
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                static const char hex[] = "0123456789abcdef";
                out.append("\\u00");
                out.push_back(hex[(c >> 4) & 0xf]);
                out.push_back(hex[c & 0xf]);
            } else {
                out.push_back(c);
            }
        }
    }
    out.push_back('"');
}

// One cell as JSON, the way the table's JSON writer makes it.
void appendJsonCell(QByteArray &out, const TableColumn &column, const CellValue &value, const CellFormat &format)
{
    QByteArray object;
    struct One final : ResultTable
    {
        std::vector<TableColumn> cs;
        CellValue v;
        const std::vector<TableColumn> &columns() const override { return cs; }
        qint64 rowCount() const override { return 1; }
        CellValue value(qint64, int) const override { return v; }
    } one;
    one.cs = { column };
    one.v = value;
    appendJsonObject(object, one, 0, format);
    // {"key":VALUE}: the value alone.
    const qsizetype start = object.indexOf(':') + 1;
    out.append(object.mid(start, object.size() - start - 1));
}

// Appends the UTC time `seconds` since 1970 as "yyyy-MM-ddTHH:mm:ss+00:00" (JSON, quoted) or
// "yyyy-MM-dd HH:mm:ss" (CSV); false, nothing appended, outside the years 1000 to 9999.
bool appendUtcTime(std::string &out, qint64 seconds, bool json)
{
    qint64 days = seconds / 86400, rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Days to a civil date (proleptic Gregorian), after Howard Hinnant's days_from_civil inverse.
    const qint64 z = days + 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    const qint64 day = doy - (153 * mp + 2) / 5 + 1;
    const qint64 month = mp < 10 ? mp + 3 : mp - 9;
    const qint64 year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    if (year < 1000 || year > 9999)
        return false;
    char text[32];
    const auto two = [](char *at, qint64 v) {
        at[0] = char('0' + v / 10);
        at[1] = char('0' + v % 10);
    };
    char *p = text;
    if (json)
        *p++ = '"';
    two(p, year / 100);
    two(p + 2, year % 100);
    p[4] = '-';
    two(p + 5, month);
    p[7] = '-';
    two(p + 8, day);
    p[10] = json ? 'T' : ' ';
    two(p + 11, rest / 3600);
    p[13] = ':';
    two(p + 14, rest / 60 % 60);
    p[16] = ':';
    two(p + 17, rest % 60);
    p += 19;
    if (json) {
        std::memcpy(p, "+00:00\"", 7);
        p += 7;
    }
    out.append(text, size_t(p - text));
    return true;
}

QString verdictKeyOf(int crawler, QStringView ip)
{
    return QString::number(crawler) + u' ' + ip.toString();
}

class RecordRows final : public ResultTable
{
public:
    RecordRows(LogStorePtr store, CrawlerTablePtr crawlers, ClientAddressChoice choice, std::vector<qint64> lines,
               std::vector<qint8> rowCrawlers, QHash<QString, Verdict> verdicts, bool checked)
        : m_store(std::move(store)), m_crawlers(std::move(crawlers)), m_choice(std::move(choice)), m_lines(std::move(lines)),
          m_rowCrawlers(std::move(rowCrawlers)), m_verdicts(std::move(verdicts)), m_checked(checked)
    {
        m_columns = {
            { u"时间"_s, u"time"_s, CellKind::DateTime },
            { u"搜索引擎"_s, u"crawler"_s, CellKind::Text },
            { u"类型"_s, u"kind"_s, CellKind::Text },
            { u"所有者"_s, u"owner"_s, CellKind::Text },
            { u"客户端地址"_s, u"client_ip"_s, CellKind::Text },
            { u"验证结果"_s, u"verdict"_s, CellKind::Text },
            { u"主机"_s, u"host"_s, CellKind::Text },
            { u"网址"_s, u"url"_s, CellKind::Text },
            { u"查询"_s, u"query"_s, CellKind::Text },
            { u"状态"_s, u"status"_s, CellKind::Integer },
            { u"字节数"_s, u"bytes"_s, CellKind::Integer },
            { u"耗时(毫秒)"_s, u"time_taken_ms"_s, CellKind::Integer },
            { u"用户代理"_s, u"user_agent"_s, CellKind::Text },
        };
        // Without a check the verdict column is left out, rather than always empty.
        if (!m_checked)
            m_columns.erase(m_columns.begin() + VerdictColumn);
        for (int f = 0; f < FieldCount; ++f)
            m_fieldColumns[size_t(f)] = m_store->columnOf(QStringView(FieldNames[f]));
        static std::atomic<quint64> nextId { 1 };
        m_id = nextId.fetch_add(1);
        for (const ::Crawler &c : *m_crawlers) {
            std::array<std::string, 3> texts { c.displayName.toStdString(), crawlerKindText(c.kind).toStdString(),
                                               c.owner.toStdString() };
            std::array<std::string, 3> json, csv;
            for (size_t t = 0; t < texts.size(); ++t) {
                appendJsonBytes(json[t], texts[t]);
                appendCsvField(csv[t], texts[t]);
            }
            m_crawlerJson.push_back(std::move(json));
            m_crawlerCsv.push_back(std::move(csv));
        }
        for (const TableColumn &column : m_columns) {
            std::string key;
            appendJsonBytes(key, column.key.toStdString());
            m_jsonKeys.push_back(key + ':');
        }
    }

    // Each row straight from its line's bytes: the fields as the log writes them, with no cell
    // made. A field that is not plain ASCII, or a time outside the years 1000 to 9999, goes the
    // cells' way, so that the bytes are those the cells give.
    bool appendRows(std::string &out, qint64 first, qint64 last, RowForm form, const CellFormat &format) const override
    {
        if (format.zone != QTimeZone::utc())
            return false;
        const bool json = form == RowForm::Json;
        static const std::string noValue = TableTexts::NoValue.toStdString();
        for (qint64 row = first; row < last; ++row) {
            const Parsed &line = parsed(row);
            const int crawler = m_rowCrawlers[size_t(row)];
            if (json)
                out.push_back('{');
            int shown = 0;
            for (int column = Time; column <= UserAgent; ++column) {
                if (column == VerdictColumn && !m_checked)
                    continue;
                if (shown > 0)
                    out.push_back(',');
                if (json)
                    out.append(m_jsonKeys[size_t(shown)]);
                const auto none = [&] { out.append(json ? std::string_view("null") : std::string_view(noValue)); };
                const auto slow = [&] {
                    const TableColumn &c = m_columns[size_t(shown)];
                    if (json) {
                        QByteArray cell;
                        appendJsonCell(cell, c, value(row, shown), format);
                        out.append(cell.constData(), size_t(cell.size()));
                    } else {
                        appendCsvField(out, cellText(c, value(row, shown), format).toStdString());
                    }
                };
                const auto text = [&](std::string_view v) {
                    if (!isAscii(v))
                        return slow();
                    if (json)
                        appendJsonBytes(out, v);
                    else
                        appendCsvField(out, v);
                };
                const auto field = [&](Field f) {
                    const std::string_view v = line.fields[size_t(f)];
                    if (!line.present[size_t(f)] || v == "-" || v.empty())
                        return none();
                    text(v);
                };
                const auto number = [&](Field f) {
                    const std::optional<qint64> n = line.present[size_t(f)] ? numberOf(line.fields[size_t(f)]) : std::nullopt;
                    if (!n)
                        return none();
                    char digits[24];
                    const auto end = std::to_chars(digits, digits + sizeof digits, *n).ptr;
                    out.append(digits, size_t(end - digits));
                };
                switch (column) {
                case Time: {
                    const std::optional<qint64> seconds = line.present[FDate] && line.present[FTime]
                            ? secondsOf(line.fields[FDate], line.fields[FTime])
                            : std::nullopt;
                    if (!seconds)
                        none();
                    else if (!appendUtcTime(out, *seconds, json))
                        slow();
                    break;
                }
                case Crawler: case Kind: case Owner:
                    if (crawler < 0)
                        none();
                    else
                        out.append((json ? m_crawlerJson : m_crawlerCsv)[size_t(crawler)][size_t(column - Crawler)]);
                    break;
                case ClientIp:
                    if (line.client.empty())
                        none();
                    else
                        text(line.client);
                    break;
                case VerdictColumn: slow(); break;
                case Host: field(FHost); break;
                case Url: field(FUrl); break;
                case Query: field(FQuery); break;
                case Status: number(FStatus); break;
                case Bytes: number(FBytes); break;
                case TimeTaken: number(FTimeTaken); break;
                case UserAgent: field(FAgent); break;
                }
                ++shown;
            }
            if (json)
                out.push_back('}');
            else
                out.append("\r\n");
        }
        return true;
    }

    const std::vector<TableColumn> &columns() const override { return m_columns; }
    qint64 rowCount() const override { return qint64(m_lines.size()); }

    CellValue value(qint64 row, int column) const override
    {
        if (!m_checked && column >= VerdictColumn)
            ++column;
        const Parsed &line = parsed(row);
        const int crawler = m_rowCrawlers[size_t(row)];
        const auto text = [&](Field f) -> CellValue {
            const std::string_view v = line.fields[size_t(f)];
            return line.present[size_t(f)] && v != "-" && !v.empty() ? CellValue(textOfUtf8(v)) : CellValue();
        };
        const auto number = [&](Field f) -> CellValue {
            if (!line.present[size_t(f)])
                return {};
            const std::optional<qint64> n = numberOf(line.fields[size_t(f)]);
            return n ? CellValue(*n) : CellValue();
        };
        switch (column) {
        case Time: {
            if (!line.present[FDate] || !line.present[FTime])
                return {};
            const std::optional<qint64> seconds = secondsOf(line.fields[FDate], line.fields[FTime]);
            return seconds ? CellValue(QDateTime::fromSecsSinceEpoch(*seconds, QTimeZone::utc())) : CellValue();
        }
        case Crawler: return crawler < 0 ? CellValue() : CellValue((*m_crawlers)[size_t(crawler)].displayName);
        case Kind: return crawler < 0 ? CellValue() : CellValue(crawlerKindText((*m_crawlers)[size_t(crawler)].kind));
        case Owner: return crawler < 0 ? CellValue() : CellValue((*m_crawlers)[size_t(crawler)].owner);
        case ClientIp: return line.client.empty() ? CellValue() : CellValue(textOfUtf8(line.client));
        case VerdictColumn: {
            if (crawler < 0 || line.client.empty())
                return {};
            const auto found = m_verdicts.constFind(verdictKeyOf(crawler, textOfUtf8(line.client)));
            return found == m_verdicts.cend() ? CellValue() : CellValue(verdictKey(*found));
        }
        case Host: return text(FHost);
        case Url: return text(FUrl);
        case Query: return text(FQuery);
        case Status: return number(FStatus);
        case Bytes: return number(FBytes);
        case TimeTaken: return number(FTimeTaken);
        case UserAgent: return text(FAgent);
        }
        return {};
    }

private:
    // One row's line cut into the fields read, kept for the row's other cells on the same thread.
    struct Parsed
    {
        quint64 table = 0;
        qint64 row = -1;
        std::string line;
        std::string client;
        std::array<std::string_view, FieldCount> fields;
        std::array<bool, FieldCount> present {};
        std::optional<ClientAddressReader> reader; // for the table of `table`
    };

    const Parsed &parsed(qint64 row) const
    {
        thread_local Parsed cache;
        if (cache.table == m_id && cache.row == row)
            return cache;
        if (cache.table != m_id)
            cache.reader.emplace(*m_store, m_choice);
        cache.table = m_id;
        cache.row = row;
        const qint64 index = m_lines[size_t(row)];
        cache.line = m_store->lineBytes(index);
        const FieldBlock &block = m_store->fieldBlockAt(index);
        for (int f = 0; f < FieldCount; ++f) {
            const std::optional<std::string_view> v = loggedValue(cache.line, block, m_fieldColumns[size_t(f)]);
            cache.present[size_t(f)] = v.has_value();
            cache.fields[size_t(f)] = v.value_or(std::string_view());
        }
        const ClientAddress address = cache.reader->of(cache.line, block);
        cache.client.assign(address.source == ClientSource::None ? std::string_view() : address.text);
        return cache;
    }

    LogStorePtr m_store;
    CrawlerTablePtr m_crawlers;
    ClientAddressChoice m_choice;
    std::vector<qint64> m_lines;
    std::vector<qint8> m_rowCrawlers;
    QHash<QString, Verdict> m_verdicts;
    bool m_checked;
    std::array<int, FieldCount> m_fieldColumns {};
    std::vector<TableColumn> m_columns;
    quint64 m_id = 0;
    // Each crawler's name, kind and owner as JSON strings and as CSV fields; each column's JSON key.
    std::vector<std::array<std::string, 3>> m_crawlerJson, m_crawlerCsv;
    std::vector<std::string> m_jsonKeys;
};

} // namespace

ResultTablePtr recordTable(LogStorePtr store, const RecordTableOptions &options, ReportProgress *progress)
{
    const CrawlerTablePtr crawlers = options.crawlers ? options.crawlers : currentCrawlerTable();
    const CrawlerMatcher matcher(*crawlers);
    const quint64 wanted = options.crawler >= 0 ? quint64(1) << options.crawler : ~quint64(0);
    const qint64 lines = store->lineCount();
    const int count = int(std::clamp<qint64>(options.threads, 1, std::max<qint64>(1, lines / 4096)));
    std::vector<Part> parts(static_cast<size_t>(count));
    std::vector<std::exception_ptr> failures(static_cast<size_t>(count));

    const auto scan = [&](int p) {
        Part &part = parts[size_t(p)];
        try {
            ClientAddressReader reader(*store, options.clientAddress);
            FieldBlockCursor blocks(*store);
            const auto take = [&](qint64 line, std::string_view text, quint64 mask) {
                if (!options.allRecords && !(mask & wanted))
                    return;
                if (options.genuineIps) {
                    const ClientAddress address = reader.of(text, blocks.at(line));
                    if (!options.genuineIps->contains(std::string(address.text)))
                        return;
                }
                part.lines.push_back(line);
                // A record of several crawlers is the first one's, in the table's order.
                part.crawlers.push_back(mask & wanted ? qint8(std::countr_zero(mask & wanted)) : qint8(-1));
            };
            const qint64 end = lines * (p + 1) / count;
            for (qint64 at = lines * p / count; at < end;) {
                const LineChunk chunk = store->chunkOfBytes(at, ChunkBytes, end);
                if (options.allRecords) {
                    for (qint64 line = chunk.firstLine(); line < chunk.endLine(); ++line) {
                        const std::string_view text = chunk.line(line);
                        if (text.empty() || text.front() == '#')
                            continue;
                        take(line, text, matcher.crawlersOf(text));
                    }
                } else {
                    matcher.scan(chunk, take);
                }
                at = chunk.endLine();
                if (progress) {
                    progress->bytesDone.fetch_add(chunk.endByte() - chunk.beginByte(), std::memory_order_relaxed);
                    if (progress->cancel.load(std::memory_order_relaxed)) {
                        part.cancelled = true;
                        return;
                    }
                }
            }
        } catch (...) {
            failures[size_t(p)] = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    for (int p = 1; p < count; ++p) {
        try {
            helpers.emplace_back(scan, p);
        } catch (const std::system_error &) {
            break; // no thread to spare: the parts not started run here below
        }
    }
    scan(0);
    for (int p = int(helpers.size()) + 1; p < count; ++p)
        scan(p);
    for (std::thread &helper : helpers)
        helper.join();
    for (const std::exception_ptr &failure : failures) {
        if (failure)
            std::rethrow_exception(failure);
    }
    std::vector<qint64> rowLines;
    std::vector<qint8> rowCrawlers;
    for (Part &part : parts) {
        if (part.cancelled)
            return nullptr;
        rowLines.insert(rowLines.end(), part.lines.begin(), part.lines.end());
        rowCrawlers.insert(rowCrawlers.end(), part.crawlers.begin(), part.crawlers.end());
        part = {};
    }

    QHash<QString, Verdict> verdicts;
    if (options.verification) {
        const VerificationResult &result = *options.verification;
        for (size_t k = 0; k < options.checkedCrawlers.size() && qsizetype(k) < result.crawlers.size(); ++k) {
            for (const IpVerdict &ip : result.crawlers[qsizetype(k)].ips)
                verdicts.insert(verdictKeyOf(options.checkedCrawlers[k], ip.ip), ip.verdict);
        }
    }
    return std::make_shared<const RecordRows>(std::move(store), crawlers, options.clientAddress, std::move(rowLines),
                                              std::move(rowCrawlers), std::move(verdicts), options.verification != nullptr);
}
