// The crawler report: for any log, each crawler's count is what its crawler filter selects, the
// records are the lines that are neither directives nor empty, and two threads give what one gives.
//
// Input: byte 0, bit 0 picks pieces of crawler tokens, of their anchors, of fields and line ends
// instead of raw bytes. The rest is the log after a fixed header of three lines and a field line.

#include "FuzzCheck.h"

#include "core/crawlers/CrawlerReport.h"
#include "core/store/LogSources.h"
#include "core/store/LogStore.h"
#include "core/views/TextSearch.h"

#include <cstdint>

namespace {

// Tokens whole and cut short, in both cases, the bytes that the fast scan looks for, spaces, "#"
// (a directive at a line's start) and every line end.
const char *const Pieces[] = { "Baiduspider", "GOOGLEBOT", "sogou+web+spider", "360Spider", "bingbot", "YisouSpider",
                               "Bytespider", "PetalBot", "Sogou+Pic+Spider", "sogou+news+SPIDER", "Sogou+inst+spider",
                               "Baiduspide", "aiduspider", "Googlebo", "bot", "BOT", "pider", "pi", "b", "p", "s",
                               "#", " ", "\n", "\r", "\r\n", "200", "404", "/a", "2026-12-01", "23:59:59", "-",
                               "\xC3\xA4", "x" };

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    std::string log = "#Software: x\n#Version: 1.0\n#Date: x\n"
                      "#Fields: date time c-ip cs-uri-stem sc-status sc-bytes time-taken cs(User-Agent)\n";
    for (size_t i = 1; i < size; ++i) {
        if (data[0] & 1)
            log += Pieces[data[i] % std::size(Pieces)];
        else
            log += char(data[i]);
    }
    const LoadResult loaded = loadLogBytes(log, "UTF-8");
    if (!loaded.ok())
        return 0;
    const LogStore &store = *loaded.store;

    const std::optional<CrawlerReport> one = computeCrawlerReport(store, nullptr, 1);
    const std::optional<CrawlerReport> two = computeCrawlerReport(store, nullptr, 2);
    FUZZ_CHECK(one && two, "a report without a stop request gave nothing");
    qint64 records = 0;
    LineReader reader = store.reader();
    for (qint64 i = 0; i < store.lineCount(); ++i)
        records += isRecordLine(reader.line(i));
    FUZZ_CHECK(one->records == records, "records " + std::to_string(one->records) + " instead of " + std::to_string(records));
    FUZZ_CHECK(two->records == records, "two threads counted other records");
    for (size_t c = 0; c < CrawlerTable.size(); ++c) {
        std::vector<FoldedNeedle> needles;
        for (const QString &token : CrawlerTable[c].tokenList())
            needles.emplace_back(token);
        qint64 selected = 0;
        ScanStep step;
        while (!step.finished)
            step = scanRecordsForAny(store, needles, step.nextLine, 1 << 16, [&](qint64) { ++selected; });
        FUZZ_CHECK(one->crawlers[c].records == selected,
                   "crawler " + std::to_string(c) + ": " + std::to_string(one->crawlers[c].records) + " instead of "
                           + std::to_string(selected) + " in " + fuzz::describe(std::string_view(log)));
        FUZZ_CHECK(two->crawlers[c].records == selected, "two threads disagree for crawler " + std::to_string(c));
        FUZZ_CHECK(two->crawlers[c].distinctUrls == one->crawlers[c].distinctUrls, "two threads: other URLs");
    }
    return 0;
}
