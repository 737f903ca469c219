#include "core/coverage/UrlCoverage.h"

#include "core/base/TextArena.h"
#include "core/crawlers/CrawlerMatcher.h"
#include "core/crawlers/CrawlerTable.h"
#include "core/store/LogText.h"
#include "core/views/FieldValues.h"
#include "core/views/LogRules.h"

#include <xxhash.h>

#ifdef __SSE2__
#include <immintrin.h>
#endif

#include <algorithm>
#include <span>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>


namespace {

// The fields that the analysis reads, found by name.
enum Slot { Date, Time, Stem, Query, Status, TimeTaken, Bytes, Ip, Host, SlotCount };
constexpr const char16_t *SlotNames[SlotCount] = { u"date",       u"time",     u"cs-uri-stem", u"cs-uri-query", u"sc-status",
                                                   u"time-taken", u"sc-bytes", u"c-ip",        u"cs-host" };

using SlotColumns = std::array<int, SlotCount>;

// Where each slot's field stands in the lines of one block.
struct BlockSlots
{
    std::vector<signed char> slotAt; // for every position up to the last one read: its slot, or -1
    std::array<bool, SlotCount> logged {};
};

BlockSlots slotsOf(const FieldBlock &block, const SlotColumns &columns)
{
    BlockSlots slots;
    for (int s = 0; s < SlotCount; ++s) {
        const int position = block.fieldOf(columns[size_t(s)]);
        if (position < 0)
            continue;
        if (slots.slotAt.size() <= size_t(position))
            slots.slotAt.resize(size_t(position) + 1, -1);
        slots.slotAt[size_t(position)] = static_cast<signed char>(s);
        slots.logged[size_t(s)] = true;
    }
    return slots;
}

// One URL as a part of the log saw it, with the views that its key is made of.
struct PartRow
{
    UrlRow figures;
    std::string_view shown; // stem, "?query" with queries apart
    std::string_view host;
    std::string_view path;
    std::string_view query;
    qint64 lastStatusTime = std::numeric_limits<qint64>::min();
};

// The rows of a part by their text (host, "\1", shown text), in one open-addressed table: a record's
// look-up costs a probe or two and one compare, and the table allocates nothing per row.
class RowIndex
{
public:
    RowIndex() { m_slots.resize(1024); }

    static quint64 hashOf(std::string_view text) { return XXH3_64bits(text.data(), text.size()); }

    // Asks the processor to fetch the slot where the search for `hash` starts, while the record's
    // other fields are read.
    void prefetch(quint64 hash) const { __builtin_prefetch(&m_slots[size_t(hash) & (m_slots.size() - 1)]); }

    // The row of `text`, or -1.
    qint32 find(std::string_view text, quint64 hash) const
    {
        const size_t mask = m_slots.size() - 1;
        for (size_t at = size_t(hash) & mask;; at = (at + 1) & mask) {
            const Slot &slot = m_slots[at];
            if (slot.row < 0 || (slot.hash == hash && slot.text == text))
                return slot.row;
        }
    }

    // Adds `text` (which is not in the table, and whose bytes outlive it) as row `row`.
    void add(std::string_view text, quint64 hash, qint32 row)
    {
        if ((m_count + 1) * 2 > m_slots.size())
            grow();
        const size_t mask = m_slots.size() - 1;
        size_t at = size_t(hash) & mask;
        while (m_slots[at].row >= 0)
            at = (at + 1) & mask;
        m_slots[at] = Slot { hash, text, row };
        ++m_count;
    }

private:
    struct Slot
    {
        quint64 hash = 0;
        std::string_view text;
        qint32 row = -1; // -1: empty
    };

    void grow()
    {
        std::vector<Slot> old(m_slots.size() * 2);
        old.swap(m_slots);
        const size_t mask = m_slots.size() - 1;
        for (const Slot &slot : old) {
            if (slot.row < 0)
                continue;
            size_t at = size_t(slot.hash) & mask;
            while (m_slots[at].row >= 0)
                at = (at + 1) & mask;
            m_slots[at] = slot;
        }
    }

    std::vector<Slot> m_slots; // a power of two, at most half full
    size_t m_count = 0;
};

struct Part
{
    TextArena arena;
    RowIndex byText;
    std::vector<PartRow> rows;
    // Each row's key as the merge compares it, and its hash, made on the part's own thread.
    std::string keys;
    std::vector<qint64> keyEnds;
    std::vector<quint64> keyHashes;
    bool cancelled = false;

    std::string_view keyOf(size_t row) const
    {
        const qint64 begin = row == 0 ? 0 : keyEnds[row - 1];
        return std::string_view(keys).substr(size_t(begin), size_t(keyEnds[row] - begin));
    }
};

constexpr qint64 ChunkBytes = 4 * 1024 * 1024;

struct ScanSetup
{
    const LogStore &store;
    const CoverageFilter &filter;
    std::span<const FieldBlock> blocks;
    const SlotColumns &columns;
    const CrawlerMatcher &matcher;
    std::string foldedNeedle;
    UrlMatchOptions options;
    ReportProgress *progress;
};

class RangeScan
{
public:
    explicit RangeScan(const ScanSetup &setup) : m_setup(setup) {}

    Part run(qint64 first, qint64 end)
    {
        const auto &blocks = m_setup.blocks;
        size_t block = size_t(std::upper_bound(blocks.begin(), blocks.end(), first,
                                               [](qint64 line, const FieldBlock &b) { return line < b.firstLine; })
                              - blocks.begin());
        block = block == 0 ? 0 : block - 1;
        enterBlock(block);
        for (qint64 at = first; at < end;) {
            const LineChunk chunk = m_setup.store.chunkOfBytes(at, ChunkBytes, end);
            m_setup.matcher.scan(chunk, [&](qint64 line, std::string_view text, quint64 crawlers) {
                addRecord(line, text, crawlers);
            });
            if (m_setup.progress) {
                m_setup.progress->bytesDone.fetch_add(chunk.endByte() - chunk.beginByte(), std::memory_order_relaxed);
                if (m_setup.progress->cancel.load(std::memory_order_relaxed)) {
                    m_part.cancelled = true;
                    break;
                }
            }
            at = chunk.endLine();
        }
        if (!m_part.cancelled) {
            m_part.keyEnds.reserve(m_part.rows.size());
            m_part.keyHashes.reserve(m_part.rows.size());
            for (const PartRow &row : m_part.rows) {
                const size_t begin = m_part.keys.size();
                appendUrlKey(m_part.keys, { row.host, row.path, row.query }, true, m_setup.options);
                m_part.keyEnds.push_back(qint64(m_part.keys.size()));
                m_part.keyHashes.push_back(XXH3_64bits(m_part.keys.data() + begin, m_part.keys.size() - begin));
            }
        }
        return std::move(m_part);
    }

private:
    void enterBlock(size_t block)
    {
        m_block = block;
        m_slots = slotsOf(m_setup.blocks[block], m_setup.columns);
        m_nextBlockLine = block + 1 < m_setup.blocks.size() ? m_setup.blocks[block + 1].firstLine
                                                              : std::numeric_limits<qint64>::max();
    }

    void addRecord(qint64 lineNumber, std::string_view line, quint64 crawlers)
    {
        const CoverageFilter &filter = m_setup.filter;
        if (!crawlers || (filter.crawler >= 0 && !(crawlers & (quint64(1) << filter.crawler))))
            return;
        while (lineNumber >= m_nextBlockLine)
            enterBlock(++m_block);

        std::array<std::string_view, SlotCount> value {};
        const size_t wanted = m_slots.slotAt.size();
        size_t start = 0;
        forFieldEnds(line, wanted, [&](size_t field, size_t end) {
            if (const int slot = m_slots.slotAt[field]; slot >= 0)
                value[size_t(slot)] = line.substr(start, end - start);
            start = end + 1;
        });
        const std::string_view stem = value[Stem];
        if (stem.empty() || stem == "-")
            return;

        const std::optional<qint64> seconds = secondsOf(value[Date], value[Time]);
        if (filter.hasTimeRange() && (!seconds || *seconds < filter.fromSeconds || *seconds >= filter.toSeconds))
            return;
        const std::optional<qint64> status = numberOf(value[Status]);
        const int statusClass = status ? int(*status / 100) : 0;
        if (filter.statusClass && statusClass != filter.statusClass)
            return;
        const UrlType type = urlTypeOf(stem);
        if (filter.type >= 0 && int(type) != filter.type)
            return;
        std::string_view query = value[Query];
        if (query == "-" || !filter.withQuery)
            query = {};

        m_text.clear();
        m_text.append(value[Host]);
        m_text.push_back('\x01');
        const size_t shownAt = m_text.size();
        m_text.append(stem);
        if (!query.empty()) {
            m_text.push_back('?');
            m_text.append(query);
        }
        const std::string_view shown = std::string_view(m_text).substr(shownAt);
        if (!m_setup.foldedNeedle.empty() && !containsAsciiFolded(shown, m_setup.foldedNeedle))
            return;
        if (filter.onlyIps) {
            m_ip.assign(value[Ip]);
            if (!filter.onlyIps->contains(m_ip))
                return;
        }

        const quint64 hash = RowIndex::hashOf(m_text);
        qint32 found = m_part.byText.find(m_text, hash);
        if (found < 0) {
            const std::string_view kept = m_part.arena.keep(m_text);
            PartRow row;
            row.host = kept.substr(0, value[Host].size());
            row.shown = kept.substr(shownAt);
            row.path = row.shown.substr(0, stem.size());
            row.query = query.empty() ? std::string_view() : row.shown.substr(stem.size() + 1);
            row.figures.type = type;
            m_part.rows.push_back(row);
            found = qint32(m_part.rows.size() - 1);
            m_part.byText.add(kept, hash, found);
        }
        PartRow &row = m_part.rows[size_t(found)];
        UrlRow &figures = row.figures;
        ++figures.count;
        figures.crawlers |= crawlers;
        if (statusClass >= 2 && statusClass <= 5)
            ++figures.statuses[size_t(statusClass - 2)];
        if (seconds) {
            figures.first = std::min(figures.first, *seconds);
            figures.last = std::max(figures.last, *seconds);
        }
        if (status && *status <= 32767) {
            // Records come in time order: the latest one's status is the last one's, unless times say otherwise.
            const qint64 when = seconds ? *seconds : row.lastStatusTime;
            if (when >= row.lastStatusTime) {
                figures.lastStatus = qint16(*status);
                row.lastStatusTime = when;
            }
        }
        if (const std::optional<qint64> ms = numberOf(value[TimeTaken])) {
            figures.timeSum += *ms;
            ++figures.timeCount;
        }
        if (const std::optional<qint64> bytes = numberOf(value[Bytes]))
            figures.bytes += *bytes;
    }

    const ScanSetup &m_setup;
    Part m_part;
    size_t m_block = 0;
    qint64 m_nextBlockLine = 0;
    BlockSlots m_slots;
    std::string m_text;
    std::string m_ip;
};

void mergeInto(UrlRow &into, const PartRow &from, qint64 &lastStatusTime)
{
    const UrlRow &f = from.figures;
    into.count += f.count;
    into.crawlers |= f.crawlers;
    for (size_t k = 0; k < into.statuses.size(); ++k)
        into.statuses[k] += f.statuses[k];
    into.first = std::min(into.first, f.first);
    into.last = std::max(into.last, f.last);
    into.timeSum += f.timeSum;
    into.timeCount += f.timeCount;
    into.bytes += f.bytes;
    if (f.lastStatus >= 0 && from.lastStatusTime >= lastStatusTime) {
        into.lastStatus = f.lastStatus;
        lastStatusTime = from.lastStatusTime;
    }
}

// Keys and their indexes in one flat table (open addressing on a 64-bit hash) with the keys' bytes
// in one block: a million list URLs cost no allocation each, and a look-up touches one slot.
class KeyIndex
{
public:
    KeyIndex() { m_slots.resize(1024); }

    // The index of `key`, adding it with `next` when new; the second is whether it was added.
    std::pair<qint64, bool> insert(std::string_view key, qint64 next) { return insert(key, XXH3_64bits(key.data(), key.size()), next); }
    // The same with the key's hash (XXH3_64bits) made already.
    std::pair<qint64, bool> insert(std::string_view key, quint64 hash, qint64 next)
    {
        Slot *slot = find(key, hash);
        if (slot->value >= 0)
            return { slot->value, false };
        *slot = Slot { hash, next, qint64(m_keys.size()), quint32(key.size()) };
        m_keys.append(key);
        if (++m_count * 2 > m_slots.size())
            grow();
        return { next, true };
    }
    std::optional<qint64> find(std::string_view key) const
    {
        const Slot *slot = const_cast<KeyIndex *>(this)->find(key, XXH3_64bits(key.data(), key.size()));
        return slot->value >= 0 ? std::optional<qint64>(slot->value) : std::nullopt;
    }
    // Room for `count` keys of `keyBytes` together, allocated once; only before the first insert.
    void reserve(size_t count, size_t keyBytes)
    {
        m_keys.reserve(keyBytes);
        size_t slots = m_slots.size();
        while (slots < count * 2)
            slots *= 2;
        m_slots.assign(slots, Slot());
    }
    template<typename Fn>
    void forEach(Fn &&fn) const
    {
        for (const Slot &slot : m_slots) {
            if (slot.value >= 0)
                fn(std::string_view(m_keys.data() + slot.keyOffset, slot.keyLength), slot.value);
        }
    }

private:
    struct Slot
    {
        quint64 hash = 0;
        qint64 value = -1; // -1: empty
        qint64 keyOffset = 0;
        quint32 keyLength = 0;
    };

    // The slot of `key`, or the empty one where it would go.
    Slot *find(std::string_view key, quint64 hash)
    {
        const size_t mask = m_slots.size() - 1;
        for (size_t at = size_t(hash) & mask;; at = (at + 1) & mask) {
            Slot &slot = m_slots[at];
            if (slot.value < 0)
                return &slot;
            if (slot.hash == hash && std::string_view(m_keys.data() + slot.keyOffset, slot.keyLength) == key)
                return &slot;
        }
    }
    void grow()
    {
        std::vector<Slot> old(m_slots.size() * 2);
        old.swap(m_slots);
        const size_t mask = m_slots.size() - 1;
        for (const Slot &slot : old) {
            if (slot.value < 0)
                continue;
            size_t at = size_t(slot.hash) & mask;
            while (m_slots[at].value >= 0)
                at = (at + 1) & mask;
            m_slots[at] = slot;
        }
    }

    std::vector<Slot> m_slots; // a power of two, at most half full
    std::string m_keys;
    size_t m_count = 0;
};

// The keys of a list's URLs, each distinct key once with the first list index that gives it. Built
// once per list and matching options and kept for the next analysis: only the filters change then.
struct ListKeys
{
    KeyIndex keys; // key -> its index in firstIndex
    std::vector<qint64> firstIndex;
    // For each distinct key: the type of its path, and its directory as written (an index in
    // `directoryUrls`, which holds a list index of a URL in each); a list of a million URLs has a
    // few thousand directories, and the tree notes each once.
    std::vector<UrlType> types;
    std::vector<qint32> directories;
    std::vector<qint64> directoryUrls;
};

std::shared_ptr<const ListKeys> listKeysOf(const UrlList &list, const UrlMatchOptions &options)
{
    // Only the latest table is kept: the page has one list at a time.
    struct Cached
    {
        quint64 version = 0;
        qint64 size = -1;
        UrlMatchOptions options;
        std::shared_ptr<const ListKeys> keys;
    };
    static std::mutex mutex;
    static Cached cached;
    const auto sameOptions = [&](const UrlMatchOptions &o) {
        return o.withQuery == options.withQuery && o.caseSensitive == options.caseSensitive && o.withHost == options.withHost;
    };
    {
        std::lock_guard lock(mutex);
        if (cached.keys && cached.version == list.version() && cached.size == list.size() && sameOptions(cached.options))
            return cached.keys;
    }
    auto built = std::make_shared<ListKeys>();
    built->keys.reserve(size_t(list.size()), size_t(list.size()) * 48);
    built->firstIndex.reserve(size_t(list.size()));
    built->types.reserve(size_t(list.size()));
    built->directories.reserve(size_t(list.size()));
    KeyIndex directories;
    std::string key;
    for (qint64 k = 0; k < list.size(); ++k) {
        key.clear();
        const UrlParts url = listUrlParts(list.at(k));
        appendUrlKey(key, url, false, options);
        if (!built->keys.insert(key, qint64(built->firstIndex.size())).second)
            continue;
        built->firstIndex.push_back(k);
        built->types.push_back(urlTypeOf(url.path));
        const auto [directory, added] = directories.insert(directoryOf(url.path), qint64(built->directoryUrls.size()));
        if (added)
            built->directoryUrls.push_back(k);
        built->directories.push_back(qint32(directory));
    }
    std::lock_guard lock(mutex);
    cached = Cached { list.version(), list.size(), options, built };
    return built;
}

// Decodes the directory of `path` into `display` and its key (folded unless case counts) into `key`.
void directoryTexts(std::string_view path, bool caseSensitive, std::string &display, std::string &key)
{
    display.clear();
    key.clear();
    const UrlParts dir { {}, directoryOf(path), {} };
    appendUrlKey(display, dir, false, UrlMatchOptions { false, true, false });
    appendUrlKey(key, dir, false, UrlMatchOptions { false, caseSensitive, false });
}

// Builds the tree from the directory keys (with the text to show for each) and gives each key its node.
class TreeBuilder
{
public:
    explicit TreeBuilder(bool caseSensitive) : m_caseSensitive(caseSensitive) {}

    // Notes the directory of `path`; returns its id, to be turned into a node by nodeOf.
    qint64 note(std::string_view path)
    {
        // Most paths share their directory with many others: found by its text as written, it
        // needs no decoding.
        const std::string_view written = directoryOf(path);
        if (const std::optional<qint64> known = m_written.find(written))
            return *known;
        const qint64 id = noteDecoded(path);
        m_written.insert(written, id);
        return id;
    }

private:
    qint64 noteDecoded(std::string_view path)
    {
        directoryTexts(path, m_caseSensitive, m_display, m_key);
        // A path without a leading "/" still hangs under the root.
        if (m_key.empty() || m_key.front() != '/') {
            m_key.insert(m_key.begin(), '/');
            m_display.insert(m_display.begin(), '/');
        }
        const auto [id, added] = m_keys.insert(m_key, qint64(m_entries.size()));
        if (added) {
            m_entries.push_back({ m_key, m_display });
            // Its ancestors too, each once.
            for (size_t at = m_key.rfind('/', m_key.size() - 2); at != std::string::npos && at + 1 < m_key.size();
                 at = at == 0 ? std::string::npos : m_key.rfind('/', at - 1)) {
                const auto [ancestor, new_] = m_keys.insert(std::string_view(m_key).substr(0, at + 1), qint64(m_entries.size()));
                if (!new_)
                    break;
                m_entries.push_back({ m_key.substr(0, at + 1), m_display.substr(0, at + 1) });
            }
        }
        return id;
    }

public:
    // Orders the directories depth first into `result`; gives the node of every id noted.
    std::vector<qint32> build(CoverageResult &result)
    {
        if (m_entries.empty())
            note("/");
        std::vector<qint32> order(m_entries.size());
        for (size_t k = 0; k < order.size(); ++k)
            order[k] = qint32(k);
        // Keys sharing a prefix sort together, and a prefix before what extends it: byte order is
        // a depth-first order of the tree.
        std::sort(order.begin(), order.end(), [&](qint32 a, qint32 b) { return m_entries[size_t(a)].key < m_entries[size_t(b)].key; });
        std::vector<qint32> nodeOf(m_entries.size());
        std::vector<qint32> open; // the path of nodes from the root to the last one
        result.directories.resize(order.size());
        for (size_t n = 0; n < order.size(); ++n) {
            const Entry &entry = m_entries[size_t(order[n])];
            nodeOf[size_t(order[n])] = qint32(n);
            while (!open.empty() && !entry.key.starts_with(m_entries[size_t(order[size_t(open.back())])].key)) {
                result.directories[size_t(open.back())].end = qint32(n);
                open.pop_back();
            }
            DirectoryNode &node = result.directories[n];
            node.parent = open.empty() ? -1 : open.back();
            node.depth = qint32(open.size());
            node.textOffset = qint64(result.texts.size());
            node.textLength = quint32(entry.display.size());
            result.texts.append(entry.display);
            open.push_back(qint32(n));
        }
        for (const qint32 n : open)
            result.directories[size_t(n)].end = qint32(order.size());
        return nodeOf;
    }

private:
    struct Entry
    {
        std::string key;
        std::string display;
    };
    bool m_caseSensitive;
    KeyIndex m_keys;
    KeyIndex m_written; // directories as the paths write them
    std::vector<Entry> m_entries;
    std::string m_display;
    std::string m_key;
};

} // namespace

std::pair<qint64, qint64> secondsOfDays(QDate from, QDate to, const QTimeZone &zone)
{
    return { QDateTime(from, QTime(0, 0), zone).toSecsSinceEpoch(), QDateTime(to.addDays(1), QTime(0, 0), zone).toSecsSinceEpoch() };
}

std::optional<std::pair<QDate, QDate>> logDays(const LogStore &store, const QTimeZone &zone)
{
    const int dateColumn = store.columnOf(u"date");
    const int timeColumn = store.columnOf(u"time");
    // One reader for both ends: it keeps the text around the lines it read, where a look at each
    // line alone would read and check a block of a log on disk for every line.
    LineReader reader = store.reader();
    const auto secondsAt = [&](qint64 line) -> std::optional<qint64> {
        const std::string_view bytes = reader.line(line);
        if (!isRecordLine(bytes))
            return std::nullopt;
        const FieldBlock &in = store.fieldBlockAt(line);
        const std::optional<std::string_view> date = loggedValue(bytes, in, dateColumn);
        const std::optional<std::string_view> time = loggedValue(bytes, in, timeColumn);
        return date && time ? secondsOf(*date, *time) : std::nullopt;
    };
    // Logs are written in time order: the first and the last record that have a time are enough.
    std::optional<qint64> first, last;
    const qint64 lines = store.lineCount();
    for (qint64 k = 0; k < lines && !first && k < 10000; ++k)
        first = secondsAt(k);
    for (qint64 k = lines - 1; k >= 0 && !last && k >= lines - 10000; --k)
        last = secondsAt(k);
    if (!first || !last)
        return std::nullopt;
    const auto day = [&](qint64 s) { return QDateTime::fromSecsSinceEpoch(s, QTimeZone::utc()).toTimeZone(zone).date(); };
    return std::pair { day(std::min(*first, *last)), day(std::max(*first, *last)) };
}

std::optional<CoverageResult> computeUrlCoverage(const LogStore &store, const CoverageFilter &filter, const UrlList *list,
                                                 ReportProgress *progress, int threads)
{
    const std::span<const FieldBlock> blocks = store.fieldBlocks();
    SlotColumns columns;
    for (int s = 0; s < SlotCount; ++s)
        columns[size_t(s)] = store.columnOf(QStringView(SlotNames[s]));
    // The table in force when the analysis starts: the built-in crawlers, then the user's.
    const CrawlerMatcher matcher(*currentCrawlerTable());
    const UrlMatchOptions options { filter.withQuery, filter.caseSensitive, columns[Host] >= 0 && list && list->namesHosts() };
    const ScanSetup setup { store, filter, blocks, columns, matcher, foldedAscii(filter.urlContains), options, progress };

    std::deque<Part> parts; // a part moves but cannot be copied
    const qint64 lines = store.lineCount();
    if (threads >= 2 && lines >= 2) {
        const qint64 middle = lines / 2;
        Part second;
        std::exception_ptr failure;
        std::thread helper([&] {
            try {
                second = RangeScan(setup).run(middle, lines);
            } catch (...) {
                failure = std::current_exception();
            }
        });
        Part first;
        try {
            first = RangeScan(setup).run(0, middle);
        } catch (...) {
            if (progress)
                progress->cancel = true;
            helper.join();
            throw;
        }
        helper.join();
        if (failure)
            std::rethrow_exception(failure);
        parts.push_back(std::move(first));
        parts.push_back(std::move(second));
    } else {
        parts.push_back(RangeScan(setup).run(0, lines));
    }
    for (const Part &part : parts) {
        if (part.cancelled)
            return std::nullopt;
    }

    CoverageResult result;
    result.hasStatus = columns[Status] >= 0;
    result.hasTimeTaken = columns[TimeTaken] >= 0;
    result.hasBytes = columns[Bytes] >= 0;
    result.hasDateTime = columns[Date] >= 0 && columns[Time] >= 0;
    result.hasList = list != nullptr;
    // The parts' rows merged by key: URLs that differ only in escapes or case are one URL.
    KeyIndex rowKeys;
    std::vector<qint64> rowDirectory;
    {
        size_t rows = 0;
        for (const Part &part : parts)
            rows += part.rows.size();
        rowKeys.reserve(rows, rows * 48);
        result.rows.reserve(rows);
        rowDirectory.reserve(rows);
    }
    std::vector<qint64> lastStatusTimes;
    std::string key;
    TreeBuilder tree(filter.caseSensitive);
    for (const Part &part : parts) {
        for (size_t r = 0; r < part.rows.size(); ++r) {
            const PartRow &from = part.rows[r];
            const auto [index, added] = rowKeys.insert(part.keyOf(r), part.keyHashes[r], qint64(result.rows.size()));
            if (added) {
                UrlRow row;
                row.textOffset = qint64(result.texts.size());
                row.textLength = quint32(from.shown.size());
                row.type = from.figures.type;
                result.texts.append(from.shown);
                result.rows.push_back(row);
                lastStatusTimes.push_back(std::numeric_limits<qint64>::min());
                rowDirectory.push_back(tree.note(from.path));
            }
            mergeInto(result.rows[size_t(index)], from, lastStatusTimes[size_t(index)]);
        }
    }
    parts.clear();

    // The list's URLs under the filter, each key once, and which of them a row fetched.
    std::vector<qint64> listIndexOfEntry; // included distinct list entries: their index in the list
    std::vector<qint64> listDirectory;
    std::vector<char> crawled;
    if (list) {
        const std::shared_ptr<const ListKeys> listKeys = listKeysOf(*list, options);
        // The cached table holds every distinct key; the filter picks which of them count.
        const size_t entries = listKeys->firstIndex.size();
        std::vector<qint64> includedAs(entries, -1);
        listIndexOfEntry.reserve(entries);
        listDirectory.reserve(entries);
        std::vector<qint64> noted(listKeys->directoryUrls.size(), -1); // each directory's id in the tree
        const std::string needle = foldedAscii(filter.urlContains);
        for (size_t e = 0; e < entries; ++e) {
            const qint64 k = listKeys->firstIndex[e];
            if (filter.type >= 0 && int(listKeys->types[e]) != filter.type)
                continue;
            if (!needle.empty()) {
                const UrlParts url = listUrlParts(list->at(k));
                key.assign(url.path);
                if (filter.withQuery && !url.query.empty())
                    key.append("?").append(url.query);
                if (!containsAsciiFolded(key, needle))
                    continue;
            }
            includedAs[e] = qint64(listIndexOfEntry.size());
            listIndexOfEntry.push_back(k);
            qint64 &directory = noted[size_t(listKeys->directories[e])];
            if (directory < 0)
                directory = tree.note(listUrlParts(list->at(listKeys->directoryUrls[size_t(listKeys->directories[e])])).path);
            listDirectory.push_back(directory);
        }
        crawled.assign(listIndexOfEntry.size(), 0);
        result.listUrls = qint64(listIndexOfEntry.size());
        rowKeys.forEach([&](std::string_view rowKey, qint64 rowIndex) {
            const std::optional<qint64> found = listKeys->keys.find(rowKey);
            const qint64 entry = found ? includedAs[size_t(*found)] : -1;
            result.rows[size_t(rowIndex)].inList = entry >= 0 ? 1 : 0;
            if (entry >= 0 && !crawled[size_t(entry)]) {
                crawled[size_t(entry)] = 1;
                ++result.listCrawled;
            }
        });
    }

    // The most crawled first, then by URL: the order a user looks at first.
    {
        // Sorted by compact keys that hold a text's first 8 bytes (most compares end there), in
        // two halves on two threads and merged.
        struct SortKey
        {
            qint64 count;
            quint64 prefix; // the first 8 bytes, big-endian, zeros after the end
            qint64 textOffset;
            quint32 textLength;
            qint32 row;
        };
        std::vector<SortKey> keys(result.rows.size());
        for (size_t r = 0; r < keys.size(); ++r) {
            const UrlRow &row = result.rows[r];
            const std::string_view text = result.textOf(row);
            quint64 prefix = 0;
            for (size_t i = 0; i < 8; ++i)
                prefix = (prefix << 8) | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0u);
            keys[r] = SortKey { row.count, prefix, row.textOffset, row.textLength, qint32(r) };
        }
        const auto before = [&](const SortKey &x, const SortKey &y) {
            if (x.count != y.count)
                return x.count > y.count;
            if (x.prefix != y.prefix)
                return x.prefix < y.prefix;
            return std::string_view(result.texts.data() + x.textOffset, x.textLength)
                    < std::string_view(result.texts.data() + y.textOffset, y.textLength);
        };
        if (threads >= 2 && keys.size() >= 65536) {
            const auto middle = keys.begin() + qsizetype(keys.size() / 2);
            std::thread helper([&] { std::sort(middle, keys.end(), before); });
            std::sort(keys.begin(), middle, before);
            helper.join();
            std::vector<SortKey> merged(keys.size());
            std::merge(keys.begin(), middle, middle, keys.end(), merged.begin(), before);
            keys = std::move(merged);
        } else {
            std::sort(keys.begin(), keys.end(), before);
        }
        std::vector<UrlRow> rows(keys.size());
        std::vector<qint64> directories(keys.size());
        for (size_t r = 0; r < keys.size(); ++r) {
            rows[r] = result.rows[size_t(keys[r].row)];
            directories[r] = rowDirectory[size_t(keys[r].row)];
        }
        result.rows = std::move(rows);
        rowDirectory = std::move(directories);
    }

    const std::vector<qint32> nodeOf = tree.build(result);
    for (size_t r = 0; r < result.rows.size(); ++r) {
        UrlRow &row = result.rows[r];
        row.directory = nodeOf[size_t(rowDirectory[r])];
        DirectoryNode &node = result.directories[size_t(row.directory)];
        ++node.urls;
        node.count += row.count;
        for (size_t k = 0; k < 4; ++k)
            node.statuses[k] += row.statuses[k];
        if (row.inList == 0)
            result.outsideList.push_back(qint32(r));
    }
    result.neverCrawled.reserve(size_t(result.listMissed()));
    for (size_t e = 0; e < listIndexOfEntry.size(); ++e) {
        const qint32 directory = nodeOf[size_t(listDirectory[e])];
        DirectoryNode &node = result.directories[size_t(directory)];
        ++node.listUrls;
        if (crawled[e])
            ++node.listCrawled;
        else
            result.neverCrawled.push_back({ listIndexOfEntry[e], directory });
    }
    // Children come after their parent: adding each node into its parent from the end sums subtrees.
    for (size_t n = result.directories.size(); n-- > 1;) {
        const DirectoryNode &node = result.directories[n];
        DirectoryNode &parent = result.directories[size_t(node.parent)];
        parent.urls += node.urls;
        parent.count += node.count;
        for (size_t k = 0; k < 4; ++k)
            parent.statuses[k] += node.statuses[k];
        parent.listUrls += node.listUrls;
        parent.listCrawled += node.listCrawled;
    }
    return result;
}
