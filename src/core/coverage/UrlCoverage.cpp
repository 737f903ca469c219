#include "core/coverage/UrlCoverage.h"

#include "core/base/ByteBuffer.h"
#include "core/base/Parallel.h"
#include "core/base/TextArena.h"
#include "core/crawlers/CrawlerAgents.h"
#include "core/crawlers/CrawlerMatcher.h"
#include "core/crawlers/CrawlerTable.h"
#include "core/store/LogText.h"
#include "core/views/FieldValues.h"
#include "core/views/LogRules.h"

#include <xxhash.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <system_error>
#include <thread>

namespace {

// The fields that the analysis reads, found by name.
// The forwarding field that the client address reader names comes last, with no name of its own.
enum Slot { Date, Time, Stem, Query, Status, TimeTaken, Bytes, Ip, Host, UserAgent, Forwarded, SlotCount };
constexpr int NamedSlots = Forwarded;
constexpr const char16_t *SlotNames[NamedSlots] = { u"date",       u"time",     u"cs-uri-stem", u"cs-uri-query", u"sc-status",
                                                    u"time-taken", u"sc-bytes", u"c-ip",        u"cs-host",      u"cs(User-Agent)" };

using SlotColumns = std::array<int, NamedSlots>;

// Where each slot's field stands in the lines of one block.
struct BlockSlots
{
    std::vector<signed char> slotAt; // for every position up to the last one read: its slot, or -1
    std::array<bool, SlotCount> logged {};
    bool clientsCutLine = false; // the client address reader cuts the block's lines itself
};

BlockSlots slotsOf(const FieldBlock &block, const SlotColumns &columns)
{
    BlockSlots slots;
    for (int s = 0; s < NamedSlots; ++s) {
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



// Rows in blocks of a fixed size: growing never copies them, nor holds them twice meanwhile.
template<typename Row>
class RowBlocks
{
public:
    size_t size() const { return m_size; }
    Row &operator[](size_t at) { return m_blocks[at / BlockRows][at % BlockRows]; }
    const Row &operator[](size_t at) const { return m_blocks[at / BlockRows][at % BlockRows]; }
    Row &push_back(const Row &row)
    {
        if (m_size % BlockRows == 0)
            m_blocks.push_back(std::make_unique<Row[]>(BlockRows));
        Row &added = (*this)[m_size++];
        added = row;
        return added;
    }

private:
    static constexpr size_t BlockRows = 4096;
    std::vector<std::unique_ptr<Row[]>> m_blocks;
    size_t m_size = 0;
};

// One URL as a part of the log saw it. Its text (host, "\1", then the URL as shown: stem and
// "?query" with queries apart) is kept in the part's arena.
struct PartRow
{
    // A UrlRow's figures, without what only the result's rows need.
    struct Figures
    {
        qint64 count = 0;
        StatusClasses statuses {};
        qint64 first = std::numeric_limits<qint64>::max();
        qint64 last = std::numeric_limits<qint64>::min();
        qint64 timeSum = 0;
        qint64 timeCount = 0;
        qint64 bytes = 0;
        quint64 crawlers = 0;
        qint16 lastStatus = -1;
        UrlType type = UrlType::Other;
    };
    Figures figures;
    const char *text = nullptr;
    quint32 hostLength = 0;
    quint32 shownLength = 0;
    quint32 stemLength = 0;
    // The time and line of the record that gave the latest status: of two records of the same
    // second, the later line.
    qint64 lastStatusTime = std::numeric_limits<qint64>::min();
    qint64 lastStatusLine = -1;

    std::string_view whole() const { return { text, size_t(hostLength) + 1 + shownLength }; }
    std::string_view host() const { return { text, hostLength }; }
    std::string_view shown() const { return { text + hostLength + 1, shownLength }; }
    std::string_view path() const { return shown().substr(0, stemLength); }
    std::string_view query() const { return shownLength > stemLength ? shown().substr(stemLength + 1) : std::string_view(); }
    UrlParts parts() const { return { host(), path(), query() }; }
};

// Values by a 64-bit hash in one flat table (open addressing, at most half full); equal hashes are
// told apart by the caller, which knows what each value stands for. A slot is 12 bytes.
class HashSlots
{
public:
    HashSlots() { m_slots.resize(1024); }

    // Room for `count` values, allocated once; only before the first add.
    void reserve(size_t count)
    {
        size_t slots = m_slots.size();
        while (slots < count * 2)
            slots *= 2;
        m_slots.assign(slots, Slot());
    }
    // The first value under `hash` for which `same(value)` holds, or -1.
    template<typename Same>
    qint32 find(quint64 hash, Same &&same) const
    {
        const size_t mask = m_slots.size() - 1;
        for (size_t at = size_t(hash) & mask;; at = (at + 1) & mask) {
            const Slot &slot = m_slots[at];
            if (slot.value < 0)
                return -1;
            if (slot.hash == hash && same(slot.value))
                return slot.value;
        }
    }
    void add(quint64 hash, qint32 value)
    {
        if ((m_count + 1) * 2 > m_slots.size())
            grow();
        place(m_slots, Slot { hash, value });
        ++m_count;
    }
    // Gives the table's memory back; only once it is looked at no more.
    void clear()
    {
        std::vector<Slot>().swap(m_slots);
        m_count = 0;
    }

private:
#pragma pack(push, 4)
    struct Slot
    {
        quint64 hash = 0;
        qint32 value = -1; // -1: empty
    };
#pragma pack(pop)
    static_assert(sizeof(Slot) == 12);

    static void place(std::vector<Slot> &slots, const Slot &slot)
    {
        const size_t mask = slots.size() - 1;
        size_t at = size_t(slot.hash) & mask;
        while (slots[at].value >= 0)
            at = (at + 1) & mask;
        slots[at] = slot;
    }
    void grow()
    {
        std::vector<Slot> grown(std::max<size_t>(m_slots.size() * 2, 1024));
        for (const Slot &slot : m_slots) {
            if (slot.value >= 0)
                place(grown, slot);
        }
        m_slots.swap(grown);
    }

    std::vector<Slot> m_slots; // a power of two
    size_t m_count = 0;
};

quint64 hashOf(std::string_view text)
{
    return XXH3_64bits(text.data(), text.size());
}

struct Part
{
    TextArena arena;
    HashSlots byText; // rows by their whole text, while the part is read
    RowBlocks<PartRow> rows;
    std::vector<quint64> keyHashes; // each row's key's hash, made once the part is read
    bool cancelled = false;
};

constexpr qint64 ChunkBytes = 4 * 1024 * 1024;

struct ScanSetup
{
    const LogStore &store;
    const CoverageFilter &filter;
    std::span<const FieldBlock> blocks;
    const SlotColumns &columns;
    const CrawlerMatcher &matcher;
    const CrawlerTable &table;
    std::string foldedNeedle;
    UrlMatchOptions options;
    ReportProgress *progress;
};

class RangeScan
{
public:
    explicit RangeScan(const ScanSetup &setup, Part &part)
        : m_setup(setup), m_part(part), m_clients(setup.store, setup.filter.clients)
    {
        if (setup.filter.agent >= 0 && setup.filter.crawler >= 0)
            m_agents.emplace(setup.table);
    }

    void run(qint64 first, qint64 end)
    {
        const auto &blocks = m_setup.blocks;
        size_t block = size_t(std::upper_bound(blocks.begin(), blocks.end(), first,
                                               [](qint64 line, const FieldBlock &b) { return line < b.firstLine; })
                              - blocks.begin());
        block = block == 0 ? 0 : block - 1;
        enterBlock(block);
        const qint64 budget = m_setup.store.text().inMemory() ? ChunkBytes : DiskScanChunkBytes;
        for (qint64 at = first; at < end;) {
            const LineChunk chunk = m_setup.store.chunkOfBytes(at, budget, end);
            m_setup.matcher.scan(chunk, [&](qint64 line, std::string_view text, quint64 crawlers) {
                addRecord(line, text, crawlers);
            });
            if (m_setup.progress) {
                m_setup.progress->bytesDone.fetch_add(chunk.endByte() - chunk.beginByte(), std::memory_order_relaxed);
                if (m_setup.progress->cancel.load(std::memory_order_relaxed)) {
                    m_part.cancelled = true;
                    return;
                }
            }
            at = chunk.endLine();
        }
        m_part.byText.clear();
        // The merge finds a row by the hash of its key; the key itself is made again where two
        // hashes meet, which costs less than keeping every key.
        m_part.keyHashes.reserve(m_part.rows.size());
        std::string key;
        for (size_t r = 0; r < m_part.rows.size(); ++r) {
            key.clear();
            appendUrlKey(key, m_part.rows[r].parts(), true, m_setup.options);
            m_part.keyHashes.push_back(hashOf(key));
        }
    }

private:
    void enterBlock(size_t block)
    {
        m_block = block;
        m_slots = slotsOf(m_setup.blocks[block], m_setup.columns);
        if (m_setup.filter.onlyIps && !m_clients.readsCIpOnly()) {
            // The forwarding field is cut with the others, so that a record's line is cut once;
            // with two of them, or one that is also a field read here, the reader cuts the line.
            const ClientAddressReader::Places places = m_clients.placesIn(m_setup.blocks[block]);
            const int at = places.forwarded;
            const bool taken = at >= 0 && size_t(at) < m_slots.slotAt.size() && m_slots.slotAt[size_t(at)] >= 0;
            if (!places.single || taken) {
                m_slots.clientsCutLine = true;
            } else if (at >= 0) {
                if (m_slots.slotAt.size() <= size_t(at))
                    m_slots.slotAt.resize(size_t(at) + 1, -1);
                m_slots.slotAt[size_t(at)] = static_cast<signed char>(Forwarded);
                m_slots.logged[Forwarded] = true;
            }
        }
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
        std::array<bool, SlotCount> present {};
        const size_t wanted = m_slots.slotAt.size();
        size_t start = 0;
        forFieldEnds(line, wanted, [&](size_t field, size_t end) {
            if (const int slot = m_slots.slotAt[field]; slot >= 0) {
                value[size_t(slot)] = line.substr(start, end - start);
                present[size_t(slot)] = true;
            }
            start = end + 1;
        });
        const std::string_view stem = value[Stem];
        if (stem.empty() || stem == "-")
            return;
        // An agent's records, by the user agent (by the whole line where the block logs none).
        if (m_agents) {
            m_agents->setUserAgent(m_slots.logged[UserAgent] ? value[UserAgent] : line);
            if (m_agents->agentOf(size_t(filter.crawler)) != filter.agent)
                return;
        }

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
            using Value = std::optional<std::string_view>;
            const ClientAddress client = m_slots.clientsCutLine
                                             ? m_clients.of(line, m_setup.blocks[m_block])
                                             : m_clients.of(present[Ip] ? Value(value[Ip]) : Value(),
                                                            present[Forwarded] ? Value(value[Forwarded]) : Value());
            if (client.source == ClientSource::None || client.source == ClientSource::Unverifiable)
                return;
            m_ip.assign(client.text);
            if (!filter.onlyIps->contains(m_ip))
                return;
        }

        const quint64 hash = hashOf(m_text);
        qint32 found = m_part.byText.find(hash, [&](qint32 row) { return m_part.rows[size_t(row)].whole() == m_text; });
        if (found < 0) {
            PartRow row;
            row.text = m_part.arena.keep(m_text).data();
            row.hostLength = quint32(value[Host].size());
            row.shownLength = quint32(shown.size());
            row.stemLength = quint32(stem.size());
            row.figures.type = type;
            found = qint32(m_part.rows.size());
            m_part.rows.push_back(row);
            m_part.byText.add(hash, found);
        }
        PartRow &row = m_part.rows[size_t(found)];
        PartRow::Figures &figures = row.figures;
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
                row.lastStatusLine = lineNumber;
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
    Part &m_part;
    size_t m_block = 0;
    qint64 m_nextBlockLine = 0;
    BlockSlots m_slots;
    std::string m_text;
    std::string m_ip;
    ClientAddressReader m_clients;
    std::optional<AgentClassifier> m_agents;
};

// Adds `from` into `into`, a row of the same key: the latest status is that of the later record,
// by time and line.
void mergeInto(PartRow &into, const PartRow &from)
{
    PartRow::Figures &to = into.figures;
    const PartRow::Figures &f = from.figures;
    to.count += f.count;
    to.crawlers |= f.crawlers;
    for (size_t k = 0; k < to.statuses.size(); ++k)
        to.statuses[k] += f.statuses[k];
    to.first = std::min(to.first, f.first);
    to.last = std::max(to.last, f.last);
    to.timeSum += f.timeSum;
    to.timeCount += f.timeCount;
    to.bytes += f.bytes;
    if (f.lastStatus >= 0
        && std::pair(from.lastStatusTime, from.lastStatusLine) > std::pair(into.lastStatusTime, into.lastStatusLine)) {
        to.lastStatus = f.lastStatus;
        into.lastStatusTime = from.lastStatusTime;
        into.lastStatusLine = from.lastStatusLine;
    }
}

// Keys and their indexes in one flat table (open addressing on a 64-bit hash) with the keys' bytes
// in one block, for the directories of the tree: a look-up touches one slot.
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
    std::optional<qint64> find(std::string_view key) const { return findHashed(key, XXH3_64bits(key.data(), key.size())); }
    std::optional<qint64> findHashed(std::string_view key, quint64 hash) const
    {
        const Slot *slot = const_cast<KeyIndex *>(this)->find(key, hash);
        return slot->value >= 0 ? std::optional<qint64>(slot->value) : std::nullopt;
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
// Only the keys' hashes are kept (12 bytes a URL, not its key too); where a hash matches, the key
// is made again from the list's URL to tell a true match from a collision.
struct ListKeys
{
    UrlMatchOptions options;
    HashSlots keys; // a key's hash -> its index in firstIndex
    std::vector<qint64> firstIndex;
    // For each distinct key: the type of its path, and its directory as written (an index in
    // `directoryUrls`, which holds a list index of a URL in each); a list of a million URLs has a
    // few thousand directories, and the tree notes each once.
    std::vector<UrlType> types;
    std::vector<qint32> directories;
    std::vector<qint64> directoryUrls;

    // The distinct key equal to `key`, whose hash is `hash`, or -1; `scratch` is for the key made again.
    qint32 find(const UrlList &list, std::string_view key, quint64 hash, std::string &scratch) const
    {
        return keys.find(hash, [&](qint32 entry) {
            scratch.clear();
            appendUrlKey(scratch, listUrlParts(list.at(firstIndex[size_t(entry)])), false, options);
            return scratch == key;
        });
    }
};

std::shared_ptr<const ListKeys> listKeysOf(const UrlList &list, const UrlMatchOptions &options, int threads)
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
    const qint64 size = list.size();
    if (size > std::numeric_limits<qint32>::max())
        throw std::bad_alloc();
    // The keys' hashes on every thread, then the table in list order on this one.
    std::vector<quint64> hashes(static_cast<size_t>(size));
    const int parts = size >= 65536 ? std::max(threads, 1) : 1;
    runInParallel(parts, [&](int part) {
        std::string key;
        for (qint64 k = size * part / parts, end = size * (part + 1) / parts; k < end; ++k) {
            key.clear();
            appendUrlKey(key, listUrlParts(list.at(k)), false, options);
            hashes[size_t(k)] = hashOf(key);
        }
    });
    auto built = std::make_shared<ListKeys>();
    built->options = options;
    built->keys.reserve(size_t(size));
    built->firstIndex.reserve(size_t(size));
    built->types.reserve(size_t(size));
    built->directories.reserve(size_t(size));
    KeyIndex directories;
    std::string key, scratch;
    for (qint64 k = 0; k < size; ++k) {
        const UrlParts url = listUrlParts(list.at(k));
        bool keyMade = false;
        // A hash met again is mostly the same URL again: only then is the key made.
        const qint32 same = built->keys.find(hashes[size_t(k)], [&](qint32 entry) {
            if (!keyMade) {
                key.clear();
                appendUrlKey(key, url, false, options);
                keyMade = true;
            }
            scratch.clear();
            appendUrlKey(scratch, listUrlParts(list.at(built->firstIndex[size_t(entry)])), false, options);
            return scratch == key;
        });
        if (same >= 0)
            continue;
        built->keys.add(hashes[size_t(k)], qint32(built->firstIndex.size()));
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
        const std::string_view written = directoryOf(path);
        return noteWritten(written, XXH3_64bits(written.data(), written.size()));
    }
    // The same for a directory as written (directoryOf a path) whose XXH3_64bits hash is `hash`.
    qint64 noteWritten(std::string_view written, quint64 hash)
    {
        // Most paths share their directory with many others: found by its text as written, it
        // needs no decoding.
        if (const std::optional<qint64> known = m_written.findHashed(written, hash))
            return *known;
        const qint64 id = noteDecoded(written);
        m_written.insert(written, hash, id);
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
                                                 ReportProgress *progress, int threads,
                                                 [[maybe_unused]] const ClientAddressChoice &clientAddress)
{
    const std::span<const FieldBlock> blocks = store.fieldBlocks();
    SlotColumns columns;
    for (int s = 0; s < NamedSlots; ++s)
        columns[size_t(s)] = store.columnOf(QStringView(SlotNames[s]));
    // The table in force when the analysis starts: the built-in crawlers, then the user's.
    const CrawlerTablePtr table = currentCrawlerTable();
    const CrawlerMatcher matcher(*table);
    const UrlMatchOptions options { filter.withQuery, filter.caseSensitive, columns[Host] >= 0 && list && list->namesHosts() };
    const ScanSetup setup { store, filter, blocks, columns, matcher, *table, foldedAscii(filter.urlContains), options, progress };

    // The lines in as many parts as threads, each part read into rows of its own.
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
    const std::shared_ptr<const ListKeys> listKeys = list ? listKeysOf(*list, options, count) : nullptr;

    // The parts' rows merged by key (URLs that differ only in escapes or case are one URL), each
    // thread taking the keys of its share of hashes from every part, in part order, and adding
    // each row into the first of its key: a URL keeps the text it was first seen with. A key's
    // rows are all in one share, so no two threads write to the same row.
    struct Merged
    {
        quint32 part = 0;
        quint32 at = 0;        // the first row of the key in that part, which holds the sums
        qint32 listEntry = -1; // the list's distinct key it matches
    };
    std::vector<std::vector<Merged>> shares(static_cast<size_t>(count));
    std::vector<size_t> shareTextBytes(static_cast<size_t>(count));
    const auto shareOf = [count](quint64 hash) { return int((hash >> 40) % quint64(count)); };
    const auto firstRowOf = [&parts](const Merged &merged) -> PartRow & { return parts[merged.part].rows[merged.at]; };
    const auto keyHashOf = [&parts](const Merged &merged) { return parts[merged.part].keyHashes[merged.at]; };
    runInParallel(count, [&](int share) {
        size_t expected = 0;
        for (const Part &part : parts)
            expected += size_t(std::count_if(part.keyHashes.begin(), part.keyHashes.end(),
                                             [&](quint64 hash) { return shareOf(hash) == share; }));
        std::vector<Merged> &rows = shares[size_t(share)];
        rows.reserve(expected);
        HashSlots byKey;
        byKey.reserve(expected);
        std::string key, other;
        for (size_t p = 0; p < parts.size(); ++p) {
            const Part &part = parts[p];
            for (size_t r = 0; r < part.rows.size(); ++r) {
                const quint64 hash = part.keyHashes[r];
                if (shareOf(hash) != share)
                    continue;
                const PartRow &from = part.rows[r];
                bool keyMade = false;
                const qint32 found = byKey.find(hash, [&](qint32 m) {
                    if (!keyMade) {
                        key.clear();
                        appendUrlKey(key, from.parts(), true, options);
                        keyMade = true;
                    }
                    other.clear();
                    appendUrlKey(other, firstRowOf(rows[size_t(m)]).parts(), true, options);
                    return other == key;
                });
                if (found >= 0) {
                    mergeInto(firstRowOf(rows[size_t(found)]), from);
                    continue;
                }
                byKey.add(hash, qint32(rows.size()));
                rows.push_back({ quint32(p), quint32(r), -1 });
                shareTextBytes[size_t(share)] += from.shownLength;
            }
        }
        if (listKeys) {
            for (Merged &merged : rows) {
                key.clear();
                appendUrlKey(key, firstRowOf(merged).parts(), true, options);
                merged.listEntry = listKeys->find(*list, key, keyHashOf(merged), other);
            }
        }
    });

    CoverageResult result;
    result.hasStatus = columns[Status] >= 0;
    result.hasTimeTaken = columns[TimeTaken] >= 0;
    result.hasBytes = columns[Bytes] >= 0;
    result.hasDateTime = columns[Date] >= 0 && columns[Time] >= 0;
    result.hasList = list != nullptr;
    TreeBuilder tree(filter.caseSensitive);

    // The list's URLs under the filter, each key once: for each distinct key, whether the filter
    // leaves it out (0), takes it (1), or a row fetched it too (2).
    std::vector<char> listState;
    std::vector<qint64> noted; // each list directory's id in the tree
    if (listKeys) {
        // The cached table holds every distinct key; the filter picks which of them count.
        const size_t entries = listKeys->firstIndex.size();
        listState.assign(entries, 0);
        noted.assign(listKeys->directoryUrls.size(), -1);
        const std::string needle = foldedAscii(filter.urlContains);
        std::string text;
        for (size_t e = 0; e < entries; ++e) {
            const qint64 k = listKeys->firstIndex[e];
            if (filter.type >= 0 && int(listKeys->types[e]) != filter.type)
                continue;
            if (!needle.empty()) {
                const UrlParts url = listUrlParts(list->at(k));
                text.assign(url.path);
                if (filter.withQuery && !url.query.empty())
                    text.append("?").append(url.query);
                if (!containsAsciiFolded(text, needle))
                    continue;
            }
            listState[e] = 1;
            ++result.listUrls;
            qint64 &directory = noted[size_t(listKeys->directories[e])];
            if (directory < 0)
                directory = tree.note(listUrlParts(list->at(listKeys->directoryUrls[size_t(listKeys->directories[e])])).path);
        }
    }

    // The rows with their texts, their place in the list and their directory as written, each
    // share into a range of its own on its own thread.
    std::vector<size_t> rowsBefore(size_t(count) + 1), textBefore(size_t(count) + 1);
    for (size_t s = 0; s < size_t(count); ++s) {
        rowsBefore[s + 1] = rowsBefore[s] + shares[s].size();
        textBefore[s + 1] = textBefore[s] + shareTextBytes[s];
    }
    const size_t rowCount = rowsBefore.back();
    reserveHugePages(result.rows, rowCount);
    result.rows.resize(rowCount);
    result.texts.reserve(textBefore.back());
    adviseHugePages(result.texts.data(), qint64(result.texts.capacity()));
    result.texts.resize(textBefore.back());
    struct Written
    {
        std::string_view directory;
        quint64 hash;
    };
    std::vector<Written> written(rowCount);
    std::vector<quint64> rowHashes(rowCount);
    std::vector<qint64> crawledOf(static_cast<size_t>(count));
    runInParallel(count, [&](int share) {
        size_t r = rowsBefore[size_t(share)];
        size_t at = textBefore[size_t(share)];
        for (const Merged &merged : shares[size_t(share)]) {
            const PartRow &from = firstRowOf(merged);
            UrlRow &row = result.rows[r];
            const PartRow::Figures &f = from.figures;
            row.count = f.count;
            row.statuses = f.statuses;
            row.first = f.first;
            row.last = f.last;
            row.timeSum = f.timeSum;
            row.timeCount = f.timeCount;
            row.bytes = f.bytes;
            row.crawlers = f.crawlers;
            row.lastStatus = f.lastStatus;
            row.type = f.type;
            row.textOffset = qint64(at);
            row.textLength = from.shownLength;
            std::memcpy(result.texts.data() + at, from.text + from.hostLength + 1, from.shownLength);
            at += from.shownLength;
            if (listKeys) {
                // A list key is one row's at most: the shares write to none of the same states.
                char *const state = merged.listEntry >= 0 ? &listState[size_t(merged.listEntry)] : nullptr;
                row.inList = state && *state ? 1 : 0;
                if (state && *state == 1) {
                    *state = 2;
                    ++crawledOf[size_t(share)];
                }
            }
            const std::string_view directory = directoryOf(from.path());
            written[r] = { directory, hashOf(directory) };
            rowHashes[r] = keyHashOf(merged);
            ++r;
        }
        std::vector<Merged>().swap(shares[size_t(share)]);
    });
    for (const qint64 crawled : crawledOf)
        result.listCrawled += crawled;
    // A site has a few thousand directories: noted here, each looked up by the hash made above.
    std::vector<qint64> rowDirectory(rowCount);
    for (size_t r = 0; r < rowCount; ++r)
        rowDirectory[r] = tree.noteWritten(written[r].directory, written[r].hash);
    std::vector<Written>().swap(written);
    parts.clear();

    // The most crawled first, then by URL: the order a user looks at first.
    {
        // Sorted by compact keys that hold a text's first 8 bytes (most compares end there), in
        // as many runs as threads, merged in pairs. URLs of the same text (on other hosts) go by
        // their key's hash, so that the order does not depend on the threads.
        struct SortKey
        {
            qint64 count;
            quint64 prefix; // the first 8 bytes, big-endian, zeros after the end
            qint64 textOffset;
            quint32 textLength;
            qint32 row;
            quint64 keyHash;
        };
        std::vector<SortKey> keys;
        reserveHugePages(keys, rowCount);
        keys.resize(rowCount);
        const size_t runs = rowCount >= 65536 ? size_t(count) : 1;
        const auto boundOf = [&](size_t run) { return keys.begin() + qsizetype(std::min(run, runs) * rowCount / runs); };
        runInParallel(int(runs), [&](int run) {
            for (auto at = boundOf(size_t(run)); at != boundOf(size_t(run) + 1); ++at) {
                const size_t r = size_t(at - keys.begin());
                const UrlRow &row = result.rows[r];
                const std::string_view text = result.textOf(row);
                quint64 prefix = 0;
                for (size_t i = 0; i < 8; ++i)
                    prefix = (prefix << 8) | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0u);
                *at = SortKey { row.count, prefix, row.textOffset, row.textLength, qint32(r), rowHashes[r] };
            }
        });
        std::vector<quint64>().swap(rowHashes);
        const auto before = [&](const SortKey &x, const SortKey &y) {
            if (x.count != y.count)
                return x.count > y.count;
            if (x.prefix != y.prefix)
                return x.prefix < y.prefix;
            const int order = std::string_view(result.texts.data() + x.textOffset, x.textLength)
                                      .compare(std::string_view(result.texts.data() + y.textOffset, y.textLength));
            return order != 0 ? order < 0 : x.keyHash < y.keyHash;
        };
        runInParallel(int(runs), [&](int run) { std::sort(boundOf(size_t(run)), boundOf(size_t(run) + 1), before); });
        if (runs > 1) {
            std::vector<SortKey> merged;
            reserveHugePages(merged, rowCount);
            merged.resize(rowCount);
            for (size_t width = 1; width < runs; width *= 2) {
                const size_t pairs = (runs + 2 * width - 1) / (2 * width);
                runInParallel(int(pairs), [&](int pair) {
                    const size_t first = size_t(pair) * 2 * width;
                    const auto begin = boundOf(first), middle = boundOf(first + width), end = boundOf(first + 2 * width);
                    std::merge(begin, middle, middle, end, merged.begin() + (begin - keys.begin()), before);
                });
                keys.swap(merged);
            }
        }
        std::vector<UrlRow> rows;
        reserveHugePages(rows, rowCount);
        rows.resize(rowCount);
        std::vector<qint64> directories(rowCount);
        runInParallel(int(runs), [&](int run) {
            for (auto at = boundOf(size_t(run)); at != boundOf(size_t(run) + 1); ++at) {
                const size_t r = size_t(at - keys.begin());
                rows[r] = result.rows[size_t(at->row)];
                directories[r] = rowDirectory[size_t(at->row)];
            }
        });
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
    for (size_t e = 0; e < listState.size(); ++e) {
        if (!listState[e])
            continue;
        const qint32 directory = nodeOf[size_t(noted[size_t(listKeys->directories[e])])];
        DirectoryNode &node = result.directories[size_t(directory)];
        ++node.listUrls;
        if (listState[e] == 2)
            ++node.listCrawled;
        else
            result.neverCrawled.push_back({ listKeys->firstIndex[e], directory });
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
