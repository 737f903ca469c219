#include "core/robots/RobotsTables.h"

#include "core/base/ReadFile.h"
#include "core/robots/RobotsTexts.h"

#include <QDateTime>

using namespace Qt::StringLiterals;

namespace {

CellValue timeOf(std::optional<qint64> seconds)
{
    if (!seconds)
        return {};
    return QDateTime::fromSecsSinceEpoch(*seconds, QTimeZone::utc());
}

CellValue timeOf(qint64 seconds)
{
    if (seconds == std::numeric_limits<qint64>::max() || seconds == std::numeric_limits<qint64>::min())
        return {};
    return QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc());
}

QString delayText(double seconds)
{
    return QString::number(seconds, 'g', 6);
}

} // namespace

QString robotsNote(const Crawler &crawler)
{
    // User-triggered fetchers: OpenAI (developers.openai.com/api/docs/bots), Perplexity
    // (docs.perplexity.ai/docs/resources/perplexity-crawlers) and Meta
    // (developers.facebook.com/docs/sharing/webmasters/web-crawlers) say robots.txt may not apply
    // to them; Anthropic (support.claude.com/en/articles/8896518) says Claude-User follows it.
    // Google (developers.google.com/search/docs/crawling-indexing/robots/robots_txt) reads no Crawl-delay.
    QStringList notes;
    for (const QString &token : crawler.robotsTokens) {
        const QString lower = token.toLower();
        if (lower == u"chatgpt-user"_s || lower == u"perplexity-user"_s || lower == u"meta-externalfetcher"_s)
            notes.append(RobotsTexts::UserTriggered.arg(token));
        else if (lower == u"claude-user"_s)
            notes.append(RobotsTexts::UserTriggeredObeys.arg(token));
        else if (lower == u"googlebot"_s)
            notes.append(RobotsTexts::NoCrawlDelay);
    }
    return notes.join(RobotsTexts::NoteSeparator);
}

ResultTablePtr robotsCrawlerTable(std::shared_ptr<const RobotsResult> result)
{
    std::vector<TableColumn> columns {
        { RobotsTexts::Crawler, u"crawler"_s, CellKind::Text },
        { RobotsTexts::Records, u"records"_s, CellKind::Integer },
        { RobotsTexts::Disallowed, u"disallowed"_s, CellKind::Integer },
        { RobotsTexts::ViolationRatio, u"violation_ratio"_s, CellKind::Percent },
        { RobotsTexts::DisallowedUrls, u"disallowed_urls"_s, CellKind::Integer },
        { RobotsTexts::RobotsRequests, u"robots_requests"_s, CellKind::Integer },
        { RobotsTexts::LastRobotsRequest, u"last_robots_request"_s, CellKind::DateTime },
        { RobotsTexts::RobotsStatuses, u"robots_statuses"_s, CellKind::Text },
        { RobotsTexts::CrawlDelay, u"crawl_delay"_s, CellKind::Text },
        { RobotsTexts::MinutesOverDelay, u"minutes_over_delay"_s, CellKind::Integer },
        { RobotsTexts::Note, u"note"_s, CellKind::Text },
    };
    std::vector<RobotsCrawlerRow> rows = result ? result->crawlers : std::vector<RobotsCrawlerRow>();
    return makeResultTable<RobotsCrawlerRow>(std::move(columns), std::move(rows), [result](const RobotsCrawlerRow &row, int column) -> CellValue {
        const Crawler &crawler = (*result->table)[size_t(row.crawler)];
        switch (column) {
        case 0:
            return crawler.displayName;
        case 1:
            return row.records;
        case 2:
            return row.disallowed;
        case 3:
            return row.records ? CellValue(double(row.disallowed) / double(row.records)) : CellValue();
        case 4:
            return row.disallowedUrls;
        case 5:
            return row.robotsRequests;
        case 6:
            return timeOf(row.lastRobotsRequest);
        case 7: {
            QStringList statuses;
            for (const auto &[status, count] : row.robotsStatuses)
                statuses.append(RobotsTexts::StatusCount.arg(status).arg(count));
            return statuses.join(u", "_s);
        }
        case 8:
            return row.crawlDelay ? CellValue(delayText(*row.crawlDelay)) : CellValue();
        case 9:
            return row.crawlDelay ? CellValue(row.minutesOverDelay) : CellValue();
        default: {
            QStringList notes;
            if (const QString note = robotsNote(crawler); !note.isEmpty())
                notes.append(note);
            if (row.records > row.judged)
                notes.append(RobotsTexts::NotJudged.arg(row.records - row.judged));
            return notes.join(RobotsTexts::NoteSeparator);
        }
        }
    });
}

ResultTablePtr robotsViolationTable(std::shared_ptr<const RobotsResult> result, bool withLine)
{
    std::vector<TableColumn> columns {
        { RobotsTexts::Url, u"url"_s, CellKind::Text },
        { RobotsTexts::Crawler, u"crawler"_s, CellKind::Text },
        { RobotsTexts::Count, u"records"_s, CellKind::Integer },
        { RobotsTexts::First, u"first"_s, CellKind::DateTime },
        { RobotsTexts::Last, u"last"_s, CellKind::DateTime },
        { RobotsTexts::Rule, u"rule"_s, CellKind::Text },
        { RobotsTexts::Group, u"group"_s, CellKind::Text },
    };
    if (withLine)
        columns.insert(columns.begin() + 6, TableColumn { RobotsTexts::Line, u"line"_s, CellKind::Integer });
    std::vector<RobotsViolation> rows = result ? result->violations : std::vector<RobotsViolation>();
    return makeResultTable<RobotsViolation>(std::move(columns), std::move(rows), [result, withLine](const RobotsViolation &row, int column) -> CellValue {
        if (withLine && column == 6)
            return qint64(row.line);
        if (withLine && column > 6)
            --column;
        switch (column) {
        case 0:
            return row.url;
        case 1:
            return (*result->table)[size_t(row.crawler)].displayName;
        case 2:
            return row.count;
        case 3:
            return timeOf(row.first);
        case 4:
            return timeOf(row.last);
        case 5:
            // The command line keeps the line's number in its own column.
            return withLine ? row.rule : RobotsTexts::RuleText.arg(row.line).arg(row.rule);
        default:
            return row.group;
        }
    });
}

RobotsLoad robotsFromBytes(const QByteArray &bytes)
{
    RobotsLoad load;
    if (bytes.size() > RobotsTxt::ParseLimit) {
        load.error = RobotsTexts::TooLarge.arg(RobotsTxt::ParseLimit / (1024 * 1024));
        return load;
    }
    // Text has no NUL and few control octets; an image or an archive has plenty.
    qint64 controls = 0;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u == 0) {
            load.error = RobotsTexts::NotText;
            return load;
        }
        if (u < 0x20 && u != '\t' && u != '\n' && u != '\r' && u != '\f')
            ++controls;
    }
    if (controls * 100 > bytes.size()) {
        load.error = RobotsTexts::NotText;
        return load;
    }
    load.file = std::make_shared<const RobotsTxt>(RobotsTxt::parse(bytes));
    return load;
}

RobotsLoad robotsFromFile(const QString &path)
{
    // A named pipe or a device named as the file must not make the read wait or run on.
    ReadFile::Status status = ReadFile::Status::Open;
    QString why;
    const std::optional<QByteArray> bytes = readWholeFile(path, RobotsTxt::ParseLimit, &status, &why);
    if (bytes)
        return robotsFromBytes(*bytes);
    RobotsLoad load;
    load.error = status == ReadFile::Status::TooLarge ? RobotsTexts::TooLarge.arg(RobotsTxt::ParseLimit / (1024 * 1024))
                                                      : RobotsTexts::CannotOpen.arg(why);
    return load;
}

QStringList robotsTestLines(const RobotsTxt &file, const QString &token, const QStringList &urls)
{
    const RobotsRuleSet set = file.ruleSetFor({ token });
    QStringList lines;
    for (const QString &url : urls) {
        const RobotsDecision decision = set.decide(decodePath(pathOfUrl(url.toStdString())));
        lines.append(u"%1\t%2\t%3"_s.arg(decision.allowed ? u"allowed"_s : u"disallowed"_s).arg(decision.line()).arg(url));
    }
    return lines;
}
