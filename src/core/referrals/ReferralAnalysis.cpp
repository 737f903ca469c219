#include "core/referrals/ReferralAnalysis.h"

#include "core/base/Parallel.h"
#include "core/base/TextArena.h"
#include "core/coverage/UrlKey.h"
#include "core/crawlers/CrawlerMatcher.h"
#include "core/views/FieldValues.h"
#include "core/views/LogRules.h"

#include <xxhash.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <span>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace {

// The fields that the pass reads, found by name.
enum Slot { Date, Time, Method, Stem, Query, Status, Referer, Referrer, Host, SlotCount };
constexpr const char16_t *SlotNames[SlotCount] = { u"date",      u"time",        u"cs-method",
                                                   u"cs-uri-stem", u"cs-uri-query", u"sc-status",
                                                   u"cs(Referer)", u"cs(Referrer)", u"cs-host" };
using SlotColumns = std::array<int, SlotCount>;

constexpr qint64 ChunkBytes = 4 * 1024 * 1024;
constexpr qint64 QuarterSeconds = 900;

// Where each slot's field stands in the lines of one block.
struct BlockSlots
{
    std::vector<signed char> slotAt; // for every position up to the last one read: its slot, or -1
    size_t crawlFields = 0;          // the fields that a crawl reads: those before a user agent, mostly
};

BlockSlots slotsOf(const FieldBlock &block, const SlotColumns &columns, bool withHost)
{
    BlockSlots slots;
    for (int s = 0; s < SlotCount; ++s) {
        if (s == Host && !withHost)
            continue;
        const int position = block.fieldOf(columns[size_t(s)]);
        if (position < 0)
            continue;
        if (slots.slotAt.size() <= size_t(position))
            slots.slotAt.resize(size_t(position) + 1, -1);
        slots.slotAt[size_t(position)] = static_cast<signed char>(s);
        if (s == Date || s == Time || s == Stem || s == Host)
            slots.crawlFields = std::max(slots.crawlFields, size_t(position) + 1);
    }
    return slots;
}


struct TextHash
{
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return size_t(XXH3_64bits(text.data(), text.size())); }
};
using TextIndex = std::unordered_map<std::string, qint32, TextHash, std::equal_to<>>;

quint64 pairKey(qint32 page, qint32 group)
{
    return (quint64(quint32(page)) << 16) | quint64(quint16(group));
}

// The local page of each stem as written, in one open-addressed table whose texts live in an
// arena: every crawl and visit looks its stem up, and a map of nodes took a trip through memory
// for each.
class StemIndex
{
public:
    // The page of `stem`, a new one (the next number) where it is not known yet.
    qint32 pageOf(std::string_view stem)
    {
        if ((m_stems.size() + 1) * 2 > m_slots.size())
            grow();
        const quint64 hash = XXH3_64bits(stem.data(), stem.size());
        const size_t mask = m_slots.size() - 1;
        for (size_t i = size_t(hash) & mask;; i = (i + 1) & mask) {
            Slot &slot = m_slots[i];
            if (slot.page < 0) {
                slot = { hash, qint32(m_stems.size()) };
                m_stems.push_back(m_arena.keep(stem));
                return slot.page;
            }
            if (slot.hash == hash && m_stems[size_t(slot.page)] == stem)
                return slot.page;
        }
    }
    // The stems by page.
    const std::vector<std::string_view> &stems() const { return m_stems; }

private:
    struct Slot
    {
        quint64 hash = 0;
        qint32 page = -1;
    };
    void grow()
    {
        std::vector<Slot> slots(std::max<size_t>(64, m_slots.size() * 2));
        const size_t mask = slots.size() - 1;
        for (const Slot &slot : m_slots) {
            if (slot.page < 0)
                continue;
            size_t i = size_t(slot.hash) & mask;
            while (slots[i].page >= 0)
                i = (i + 1) & mask;
            slots[i] = slot;
        }
        m_slots = std::move(slots);
    }

    TextArena m_arena;
    std::vector<std::string_view> m_stems;
    std::vector<Slot> m_slots;
};

// What one part of the log gave: the URLs by their stem as written, and the figures.
struct Part
{
    StemIndex stems;
    // The pairs of a page, chained: a page has the pairs of a few owners at most.
    std::vector<qint32> firstPairOfPage; // by local page, -1 for none
    std::vector<qint32> nextPairOfPage;  // by pair
    std::vector<PageFigures> pairs;
    std::vector<OwnerFigures> figures;
    std::vector<std::unordered_set<std::string>> ips;
    qint64 crawls = 0;
    bool cancelled = false;
};

struct Setup
{
    const LogStore &store;
    const ReferralFilter &filter;
    std::span<const FieldBlock> blocks;
    const SlotColumns &columns;
    const CrawlerMatcher &matcher;
    const SourceMatcher &sources;
    std::vector<int> groupOfCrawler;
    std::vector<int> groupOfSource;
    size_t groups = 0;
    std::string foldedHost;
    ReportProgress *progress = nullptr;
};

class RangeScan
{
public:
    RangeScan(const Setup &setup, Part &part)
        : m_setup(setup), m_part(part), m_addresses(setup.store, setup.filter.addresses)
    {
        m_part.figures.resize(setup.groups);
        m_part.ips.resize(setup.groups);
        m_lastQuarter.assign(setup.groups, { std::numeric_limits<qint64>::min(), nullptr });
    }

    void run(qint64 first, qint64 end)
    {
        const auto &blocks = m_setup.blocks;
        size_t block = size_t(std::upper_bound(blocks.begin(), blocks.end(), first,
                                               [](qint64 line, const FieldBlock &b) { return line < b.firstLine; })
                              - blocks.begin());
        enterBlock(block == 0 ? 0 : block - 1);
        struct Hit
        {
            qint64 line;
            quint64 crawlers;
        };
        std::vector<Hit> hits;
        for (qint64 at = first; at < end;) {
            const LineChunk chunk = m_setup.store.chunkOfBytes(at, ChunkBytes, end);
            hits.clear();
            m_setup.matcher.scan(chunk, [&](qint64 line, std::string_view, quint64 crawlers) { hits.push_back({ line, crawlers }); });
            size_t h = 0;
            for (qint64 line = chunk.firstLine(); line < chunk.endLine(); ++line) {
                const std::string_view text = chunk.line(line);
                while (line >= m_nextBlockLine)
                    enterBlock(++m_block);
                if (h < hits.size() && hits[h].line == line) {
                    addCrawl(text, hits[h++].crawlers);
                    continue;
                }
                if (isRecordLine(text))
                    addVisit(text);
            }
            if (m_setup.progress) {
                m_setup.progress->bytesDone.fetch_add(chunk.endByte() - chunk.beginByte(), std::memory_order_relaxed);
                if (m_setup.progress->cancel.load(std::memory_order_relaxed)) {
                    m_part.cancelled = true;
                    return;
                }
            }
            at = chunk.endLine();
        }
    }

private:
    void enterBlock(size_t block)
    {
        m_block = block;
        m_slots = slotsOf(m_setup.blocks[block], m_setup.columns, !m_setup.foldedHost.empty());
        m_nextBlockLine = block + 1 < m_setup.blocks.size() ? m_setup.blocks[block + 1].firstLine
                                                              : std::numeric_limits<qint64>::max();
    }

    // The fields of `line` that the pass reads, among its first `fields`.
    void cut(std::string_view line, size_t fields)
    {
        m_value = {};
        size_t start = 0;
        forFieldEnds(line, fields, [&](size_t field, size_t end) {
            if (const int slot = m_slots.slotAt[field]; slot >= 0)
                m_value[size_t(slot)] = line.substr(start, end - start);
            start = end + 1;
        });
    }

    // Whether the record passes the filter's time, type and host; its time in `seconds`.
    bool passes(UrlType type, std::optional<qint64> &seconds) const
    {
        const ReferralFilter &filter = m_setup.filter;
        if (filter.type >= 0 && int(type) != filter.type)
            return false;
        seconds = secondsOf(m_value[Date], m_value[Time]);
        if (filter.hasTimeRange() && (!seconds || *seconds < filter.fromSeconds || *seconds >= filter.toSeconds))
            return false;
        return m_setup.foldedHost.empty() || containsAsciiFolded(m_value[Host], m_setup.foldedHost);
    }

    void addCrawl(std::string_view line, quint64 crawlers)
    {
        // The groups of the record's crawlers, each once.
        std::array<int, 8> groups {};
        size_t count = 0;
        for (quint64 bits = crawlers; bits; bits &= bits - 1) {
            const int group = m_setup.groupOfCrawler[size_t(__builtin_ctzll(bits))];
            if (group >= 0 && count < groups.size() && std::find(groups.begin(), groups.begin() + qsizetype(count), group) == groups.begin() + qsizetype(count))
                groups[count++] = group;
        }
        if (!count)
            return;
        cut(line, m_slots.crawlFields);
        const std::string_view stem = m_value[Stem];
        if (stem.empty() || stem == "-")
            return;
        std::optional<qint64> seconds;
        if (!passes(urlTypeOf(stem), seconds))
            return;
        if (m_setup.filter.genuineIps) {
            const ClientAddress address = m_addresses.of(line, m_setup.blocks[m_block]);
            if (address.source == ClientSource::Unverifiable || address.source == ClientSource::None)
                return;
            m_ip.assign(address.text);
            if (!m_setup.filter.genuineIps->contains(m_ip))
                return;
        }
        ++m_part.crawls;
        const qint32 page = pageOf(stem);
        for (size_t k = 0; k < count; ++k) {
            const int group = groups[k];
            ++m_part.figures[size_t(group)].crawls;
            PageFigures &pair = pairOf(page, group);
            ++pair.crawls;
            if (seconds) {
                pair.lastCrawl = std::max(pair.lastCrawl, *seconds);
                ++quarterOf(group, *seconds)[1];
            }
        }
    }

    void addVisit(std::string_view line)
    {
        if (!m_setup.sources.mayNameSource(line, m_lastOtherHost))
            return;
        cut(line, m_slots.slotAt.size());
        if (m_value[Method] != "GET")
            return;
        const std::optional<qint64> status = numberOf(m_value[Status]);
        if (!status || *status < 200 || *status >= 400)
            return;
        const std::string_view referer = m_value[Referer].empty() ? m_value[Referrer] : m_value[Referer];
        const std::string_view query = m_value[Query] == "-" ? std::string_view() : m_value[Query];
        const int source = m_setup.sources.sourceOf(referer, query);
        if (source < 0)
            return;
        const int group = m_setup.groupOfSource[size_t(source)];
        const std::string_view stem = m_value[Stem];
        if (group < 0 || stem.empty() || stem == "-")
            return;
        const UrlType type = urlTypeOf(stem);
        std::optional<qint64> seconds;
        if (type != UrlType::Page || !passes(type, seconds))
            return;
        OwnerFigures &figures = m_part.figures[size_t(group)];
        ++figures.visits;
        const ClientAddress address = m_addresses.of(line, m_setup.blocks[m_block]);
        if (address.source != ClientSource::None && !address.text.empty() && address.text != "-") {
            m_ip.assign(address.text);
            m_part.ips[size_t(group)].insert(m_ip);
        }
        PageFigures &pair = pairOf(pageOf(stem), group);
        ++pair.visits;
        if (seconds) {
            figures.firstVisit = std::min(figures.firstVisit, *seconds);
            figures.lastVisit = std::max(figures.lastVisit, *seconds);
            pair.lastVisit = std::max(pair.lastVisit, *seconds);
            ++quarterOf(group, *seconds)[0];
        }
    }

    qint32 pageOf(std::string_view stem)
    {
        const qint32 page = m_part.stems.pageOf(stem);
        if (size_t(page) == m_part.firstPairOfPage.size())
            m_part.firstPairOfPage.push_back(-1);
        return page;
    }

    PageFigures &pairOf(qint32 page, int group)
    {
        qint32 &first = m_part.firstPairOfPage[size_t(page)];
        for (qint32 pair = first; pair >= 0; pair = m_part.nextPairOfPage[size_t(pair)]) {
            if (m_part.pairs[size_t(pair)].group == group)
                return m_part.pairs[size_t(pair)];
        }
        m_part.nextPairOfPage.push_back(first);
        first = qint32(m_part.pairs.size());
        return m_part.pairs.emplace_back(PageFigures { page, group });
    }

    std::array<qint64, 2> &quarterOf(int group, qint64 seconds)
    {
        // Records come in time order: the quarter of the record before is mostly this one's.
        const qint64 quarter = seconds >= 0 ? seconds / QuarterSeconds : (seconds - QuarterSeconds + 1) / QuarterSeconds;
        auto &[last, counts] = m_lastQuarter[size_t(group)];
        if (last != quarter || !counts) {
            last = quarter;
            counts = &m_part.figures[size_t(group)].quarterHours[quarter];
        }
        return *counts;
    }

    const Setup &m_setup;
    Part &m_part;
    ClientAddressReader m_addresses;
    size_t m_block = 0;
    qint64 m_nextBlockLine = 0;
    BlockSlots m_slots;
    std::array<std::string_view, SlotCount> m_value {};
    std::string m_ip;
    std::string m_lastOtherHost;
    std::vector<std::pair<qint64, std::array<qint64, 2> *>> m_lastQuarter;
};

} // namespace

QString crawlerOwner(const Crawler &crawler)
{
    return crawler.ownerName();
}

std::vector<OwnerGroup> ownerGroups(const std::vector<ReferralSource> &sources, const CrawlerTable &crawlers)
{
    std::vector<OwnerGroup> groups;
    const auto groupOf = [&](const QString &owner, SourceKind kind) -> OwnerGroup & {
        for (OwnerGroup &group : groups) {
            if (group.kind == kind && group.owner.compare(owner, Qt::CaseInsensitive) == 0)
                return group;
        }
        groups.push_back(OwnerGroup { owner, kind, {}, {} });
        return groups.back();
    };
    for (const ReferralSource &source : sources) {
        OwnerGroup &group = groupOf(source.owner, source.kind);
        if (!group.products.contains(source.product))
            group.products.append(source.product);
    }
    for (size_t c = 0; c < crawlers.size(); ++c) {
        const Crawler &crawler = crawlers[c];
        const SourceKind kind = crawler.kind == CrawlerKind::AiCrawler ? SourceKind::Ai : SourceKind::Search;
        groupOf(crawlerOwner(crawler), kind).crawlers.push_back(int(c));
    }
    return groups;
}

std::optional<double> crawlsPerVisit(qint64 crawls, qint64 visits)
{
    if (visits <= 0)
        return std::nullopt;
    return double(crawls) / double(visits);
}

std::optional<ReferralResult> computeReferrals(const LogStore &store, const ReferralFilter &filter,
                                               const std::vector<ReferralSource> &sources, ReportProgress *progress,
                                               int threads)
{
    ReferralResult result;
    result.crawlerTable = currentCrawlerTable();
    result.groups = ownerGroups(sources, *result.crawlerTable);
    const size_t groupCount = result.groups.size();

    SlotColumns columns;
    for (int s = 0; s < SlotCount; ++s)
        columns[size_t(s)] = store.columnOf(QStringView(SlotNames[s]));
    result.hasReferer = columns[Referer] >= 0 || columns[Referrer] >= 0;
    result.hasQuery = columns[Query] >= 0;

    const CrawlerMatcher matcher(*result.crawlerTable);
    const SourceMatcher sourceMatcher(sources);
    Setup setup { store, filter, store.fieldBlocks(), columns, matcher, sourceMatcher, {}, {}, 0, {}, nullptr };
    setup.groups = groupCount;
    setup.groupOfCrawler.assign(MaxCrawlers, -1);
    setup.groupOfSource.assign(sources.size(), -1);
    for (size_t g = 0; g < groupCount; ++g) {
        for (const int c : result.groups[g].crawlers)
            setup.groupOfCrawler[size_t(c)] = int(g);
    }
    for (size_t s = 0; s < sources.size(); ++s) {
        for (size_t g = 0; g < groupCount; ++g) {
            if (result.groups[g].kind == sources[s].kind && result.groups[g].owner.compare(sources[s].owner, Qt::CaseInsensitive) == 0)
                setup.groupOfSource[s] = int(g);
        }
    }
    setup.foldedHost = foldedAscii(filter.hostContains);
    setup.progress = progress;

    const qint64 lines = store.lineCount();
    const int count = int(std::clamp<qint64>(threads, 1, std::max<qint64>(lines, 1)));
    std::vector<Part> parts(static_cast<size_t>(count));
    runInParallel(count, [&](int k) {
        try {
            RangeScan(setup, parts[size_t(k)]).run(lines * k / count, lines * (k + 1) / count);
        } catch (...) {
            if (progress)
                progress->cancel = true; // the other parts need not go on
            throw;
        }
    });
    for (const Part &part : parts) {
        if (part.cancelled)
            return std::nullopt;
    }

    // The parts' URLs joined by key (stems that differ only in escapes or a-z case are one URL),
    // each keeping the text it was first seen with; then their pairs.
    result.figures.resize(groupCount);
    std::vector<std::unordered_set<std::string>> ips(groupCount);
    TextIndex pageOfKey;
    std::unordered_map<quint64, qint32> pairIndex;
    std::string key;
    const UrlMatchOptions options;
    for (Part &part : parts) {
        const std::vector<std::string_view> &stems = part.stems.stems();
        std::vector<qint32> global(stems.size());
        for (size_t local = 0; local < stems.size(); ++local) {
            const std::string_view stem = stems[local];
            key.clear();
            appendUrlKey(key, UrlParts { {}, stem, {} }, true, options);
            const auto [found, added] = pageOfKey.try_emplace(key, qint32(result.pages.size()));
            if (added) {
                result.pages.push_back({ qint64(result.texts.size()), quint32(stem.size()) });
                result.texts.append(stem);
            }
            global[local] = found->second;
        }
        for (const PageFigures &from : part.pairs) {
            const qint32 page = global[size_t(from.page)];
            const auto [found, added] = pairIndex.try_emplace(pairKey(page, from.group), qint32(result.pairs.size()));
            if (added) {
                result.pairs.push_back(from);
                result.pairs.back().page = page;
                continue;
            }
            PageFigures &into = result.pairs[size_t(found->second)];
            into.visits += from.visits;
            into.crawls += from.crawls;
            into.lastVisit = std::max(into.lastVisit, from.lastVisit);
            into.lastCrawl = std::max(into.lastCrawl, from.lastCrawl);
        }
        for (size_t g = 0; g < groupCount; ++g) {
            OwnerFigures &into = result.figures[g];
            const OwnerFigures &from = part.figures[g];
            into.visits += from.visits;
            into.crawls += from.crawls;
            into.firstVisit = std::min(into.firstVisit, from.firstVisit);
            into.lastVisit = std::max(into.lastVisit, from.lastVisit);
            for (const auto &[quarter, counts] : from.quarterHours) {
                auto &sum = into.quarterHours[quarter];
                sum[0] += counts[0];
                sum[1] += counts[1];
            }
            if (ips[g].empty())
                ips[g].swap(part.ips[g]);
            else
                ips[g].merge(part.ips[g]);
        }
        result.crawls += part.crawls;
        part = Part();
    }
    std::sort(result.pairs.begin(), result.pairs.end(),
              [](const PageFigures &a, const PageFigures &b) { return std::pair(a.page, a.group) < std::pair(b.page, b.group); });
    for (const PageFigures &pair : result.pairs) {
        OwnerFigures &figures = result.figures[size_t(pair.group)];
        figures.crawledUrls += pair.crawls > 0;
        figures.visitedUrls += pair.visits > 0;
    }
    for (size_t g = 0; g < groupCount; ++g) {
        result.figures[g].visitorIps = qint64(ips[g].size());
        result.visits += result.figures[g].visits;
    }
    return result;
}

std::vector<DayCounts> dailyCounts(const ReferralResult &result, int group, const QTimeZone &zone)
{
    std::map<QDate, DayCounts> days;
    for (size_t g = 0; g < result.figures.size(); ++g) {
        if (group >= 0 && size_t(group) != g)
            continue;
        // A quarter hour lies within one day in any zone whose offset is whole quarter hours.
        for (const auto &[quarter, counts] : result.figures[g].quarterHours) {
            const QDate day = QDateTime::fromSecsSinceEpoch(quarter * QuarterSeconds, QTimeZone::utc()).toTimeZone(zone).date();
            DayCounts &into = days[day];
            into.day = day;
            into.visits += counts[0];
            into.crawls += counts[1];
        }
    }
    std::vector<DayCounts> out;
    if (days.empty())
        return out;
    for (QDate day = days.begin()->first; day <= days.rbegin()->first; day = day.addDays(1)) {
        const auto found = days.find(day);
        out.push_back(found != days.end() ? found->second : DayCounts { day, 0, 0 });
    }
    return out;
}
