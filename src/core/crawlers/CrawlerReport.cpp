#include "core/crawlers/CrawlerReport.h"

#include "core/base/TextArena.h"
#include "core/store/LogText.h"
#include "core/views/FieldValues.h"
#include "core/views/TextSearch.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <exception>
#include <limits>
#include <thread>
#include <unordered_map>
#include <utility>

#if defined(__x86_64__) || defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

// The fields that the report reads, found once by name in the columns, then for each field block
// at their places in its lines.
enum Slot { Date, Time, Uri, Ip, Status, Bytes, TimeTaken, SlotCount };
constexpr const char16_t *SlotNames[SlotCount] = { u"date",      u"time",     u"cs-uri-stem", u"c-ip",
                                                   u"sc-status", u"sc-bytes", u"time-taken" };

struct FieldSlots
{
    std::array<int, SlotCount> index {}; // -1 where the log (or the block) lacks the field
    std::vector<signed char> slotAt;     // for every field up to the last one read: its slot, or -1
    bool has(Slot slot) const { return index[slot] >= 0; }
};

// The column of each field read; a figure whose field has no column stays empty.
FieldSlots columnsRead(const LogStore &store)
{
    FieldSlots columns;
    for (int s = 0; s < SlotCount; ++s)
        columns.index[size_t(s)] = store.columnOf(QStringView(SlotNames[s]));
    return columns;
}

// Where the fields read stand in the lines of `block`.
FieldSlots fieldSlotsOf(const FieldSlots &columns, const FieldBlock &block)
{
    FieldSlots fieldsRead;
    for (int s = 0; s < SlotCount; ++s) {
        const int field = block.fieldOf(columns.index[size_t(s)]);
        fieldsRead.index[size_t(s)] = field;
        if (field >= 0) {
            if (fieldsRead.slotAt.size() <= size_t(field))
                fieldsRead.slotAt.resize(size_t(field) + 1, -1);
            fieldsRead.slotAt[size_t(field)] = static_cast<signed char>(s);
        }
    }
    return fieldsRead;
}

inline unsigned char lower(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? c | 0x20 : c;
}

qint64 floorDiv(qint64 a, qint64 b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// How often one URL was asked for, and how often it answered each status of 400 or more. The
// statuses sit with the URL, so that a record looks its URL up once.
struct UrlTally
{
    qint64 count = 0;
    std::vector<std::pair<int, qint64>> errors; // status, count; few per URL

    void addError(int status, qint64 n)
    {
        for (auto &[known, total] : errors) {
            if (known == status) {
                total += n;
                return;
            }
        }
        errors.emplace_back(status, n);
    }
};

// A URL with a status it answered with.
struct UrlStatus
{
    std::string_view url;
    int status;
};

// A text's hash as a TextTable keeps it: never 0, which marks a free place.
inline quint64 hashOfText(std::string_view text)
{
    const quint64 hash = std::hash<std::string_view>()(text);
    return hash ? hash : 1;
}

// Texts and a value for each in one open-addressed table: a record's lookup costs a probe or two
// and one look at the key's bytes, where a map of nodes walks from a bucket through its nodes.
template<typename Value>
class TextTable
{
public:
    struct Entry
    {
        quint64 hash = 0; // 0 for a free place
        std::string_view key;
        Value value {};
    };

    // The entry of `key`, and whether it was added: a new entry keeps the view given, which the
    // caller may point at a copy of its own.
    std::pair<Entry *, bool> findOrAdd(std::string_view key, quint64 hash)
    {
        if ((m_count + 1) * 2 > m_entries.size())
            grow(std::max<size_t>(16, m_entries.size() * 2));
        const size_t mask = m_entries.size() - 1;
        for (size_t i = size_t(hash) & mask;; i = (i + 1) & mask) {
            Entry &entry = m_entries[i];
            if (entry.hash == 0) {
                entry.hash = hash;
                entry.key = key;
                ++m_count;
                return { &entry, true };
            }
            if (entry.hash == hash && entry.key == key)
                return { &entry, false };
        }
    }

    size_t size() const { return m_count; }

    // Asks the processor to fetch the place where the search for `hash` starts: tables of many
    // URLs are larger than the cache, and the fetch can go on while the record's other fields are read.
    void prefetch(quint64 hash) const
    {
        if (!m_entries.empty())
            __builtin_prefetch(&m_entries[size_t(hash) & (m_entries.size() - 1)]);
    }

    // Room for `count` entries without growing.
    void reserve(size_t count)
    {
        if (count * 2 > m_entries.size())
            grow(std::bit_ceil(count * 2));
    }

    template<typename Visit>
    void forEach(Visit visit) const
    {
        for (const Entry &entry : m_entries) {
            if (entry.hash)
                visit(entry);
        }
    }

private:
    void grow(size_t places)
    {
        std::vector<Entry> old = std::exchange(m_entries, std::vector<Entry>(places));
        const size_t mask = m_entries.size() - 1;
        for (Entry &entry : old) {
            if (!entry.hash)
                continue;
            size_t i = size_t(entry.hash) & mask;
            while (m_entries[i].hash)
                i = (i + 1) & mask;
            m_entries[i] = std::move(entry);
        }
    }

    std::vector<Entry> m_entries;
    size_t m_count = 0;
};

struct NoValue
{
};

// What the records of one set of crawlers add up to. The texts that a tally counts live in its own
// arena; a tally that adds another's keeps views into the other's arena.
struct Tally
{
    TextArena arena;
    qint64 records = 0;
    std::array<qint64, 4> classes {};
    qint64 bytes = 0;
    qint64 timeSum = 0;
    qint64 timeRecords = 0;
    qint64 first = std::numeric_limits<qint64>::max();
    qint64 last = std::numeric_limits<qint64>::min();
    TextTable<UrlTally> urls;
    TextTable<NoValue> ips;
    std::unordered_map<qint64, qint64> quarters;
    qint64 lastQuarter = 0;
    qint64 *lastQuarterCount = nullptr; // the count of lastQuarter; elements never move

    void add(const Tally &other)
    {
        records += other.records;
        for (size_t i = 0; i < classes.size(); ++i)
            classes[i] += other.classes[i];
        bytes += other.bytes;
        timeSum += other.timeSum;
        timeRecords += other.timeRecords;
        first = std::min(first, other.first);
        last = std::max(last, other.last);
        urls.reserve(urls.size() + other.urls.size());
        ips.reserve(ips.size() + other.ips.size());
        other.urls.forEach([&](const auto &theirs) {
            UrlTally &ours = urls.findOrAdd(theirs.key, theirs.hash).first->value;
            ours.count += theirs.value.count;
            for (const auto &[status, count] : theirs.value.errors)
                ours.addError(status, count);
        });
        other.ips.forEach([&](const auto &theirs) { ips.findOrAdd(theirs.key, theirs.hash); });
        for (const auto &[quarter, count] : other.quarters)
            quarters[quarter] += count;
    }
};

// Records are tallied by the set of crawlers that they belong to (one bit a crawler), so that a
// record of two crawlers counts once in the whole.
using Tallies = std::unordered_map<quint64, Tally>;

void addRecord(Tally &tally, std::string_view line, const FieldSlots &fieldsRead)
{
    std::array<std::string_view, SlotCount> value;
    std::array<bool, SlotCount> present {};
    const size_t wanted = fieldsRead.slotAt.size();
    size_t field = 0;
    size_t start = 0;
    const auto endField = [&](size_t end) {
        if (const int slot = fieldsRead.slotAt[field]; slot >= 0) {
            value[size_t(slot)] = line.substr(start, end - start);
            present[size_t(slot)] = true;
        }
        ++field;
        start = end + 1;
    };
    size_t i = 0;
#ifdef __SSE2__
    // The spaces of 16 bytes at a time.
    const __m128i space = _mm_set1_epi8(' ');
    for (; i + 16 <= line.size() && field < wanted; i += 16) {
        unsigned mask = unsigned(
                _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(line.data() + i)), space)));
        while (mask && field < wanted) {
            endField(i + size_t(__builtin_ctz(mask)));
            mask &= mask - 1;
        }
    }
#endif
    for (; i < line.size() && field < wanted; ++i) {
        if (line[i] == ' ')
            endField(i);
    }
    if (field < wanted)
        endField(line.size()); // the last field, which no space ends

    ++tally.records;
    const quint64 urlHash = present[Uri] ? hashOfText(value[Uri]) : 0;
    const quint64 ipHash = present[Ip] ? hashOfText(value[Ip]) : 0;
    if (present[Uri])
        tally.urls.prefetch(urlHash);
    if (present[Ip])
        tally.ips.prefetch(ipHash);
    if (present[Bytes]) {
        if (const std::optional<qint64> bytes = numberOf(value[Bytes]))
            tally.bytes += *bytes;
    }
    if (present[TimeTaken]) {
        if (const std::optional<qint64> ms = numberOf(value[TimeTaken])) {
            tally.timeSum += *ms;
            ++tally.timeRecords;
        }
    }
    if (present[Date] && present[Time]) {
        if (const std::optional<qint64> seconds = secondsOf(value[Date], value[Time])) {
            tally.first = std::min(tally.first, *seconds);
            tally.last = std::max(tally.last, *seconds);
            // Records come in time order: most fall in the quarter hour of the one before.
            const qint64 quarter = floorDiv(*seconds, 900);
            if (quarter != tally.lastQuarter || !tally.lastQuarterCount) {
                tally.lastQuarter = quarter;
                tally.lastQuarterCount = &tally.quarters[quarter];
            }
            ++*tally.lastQuarterCount;
        }
    }
    UrlTally *url = nullptr;
    if (present[Uri]) {
        const auto [entry, added] = tally.urls.findOrAdd(value[Uri], urlHash);
        if (added)
            entry->key = tally.arena.keep(value[Uri]);
        url = &entry->value;
        ++url->count;
    }
    if (present[Ip]) {
        if (const auto [entry, added] = tally.ips.findOrAdd(value[Ip], ipHash); added)
            entry->key = tally.arena.keep(value[Ip]);
    }
    if (present[Status]) {
        if (const std::optional<qint64> status = numberOf(value[Status])) {
            const qint64 statusClass = *status / 100;
            if (statusClass >= 2 && statusClass <= 5)
                ++tally.classes[size_t(statusClass - 2)];
            if (*status >= 400 && *status <= std::numeric_limits<int>::max() && url)
                url->addError(int(*status), 1);
        }
    }
}

// A token sought where its anchor was seen: each token is given two neighbouring bytes of its own
// (letters folded), its anchor, and a fast scan for the few anchors of the whole table finds every
// place where a token may stand. Tokens share anchors wherever they can ("bo" of "bot", "pi" of
// "spider", "-u" of "-User"), so the scan's cost grows with the number of distinct anchors (up to
// MaxAnchors; past that it stays the same), not of tokens, and each place found is checked against
// the tokens of its anchor only.
struct AnchoredToken
{
    std::string folded; // a-z for A-Z
    int crawler = 0;
    qint64 anchorOffset = 0;
};

struct Anchor
{
    // The anchor's two bytes with the 0x20 bit set, as the scan compares them: a letter in either
    // case and the byte itself match, and a few other bytes too, which the full check turns away.
    unsigned char first = 0;
    unsigned char second = 0;
    std::vector<AnchoredToken> tokens;
    // The same tokens by the byte before their anchor (folded), so that a place is checked against
    // the one or two tokens that can stand there; those whose anchor starts them in `atStart`.
    std::array<std::vector<AnchoredToken>, 256> byPrevious;
    std::vector<AnchoredToken> atStart;
};

// Most anchors that the scan compares one by one. A table that needs more is scanned by buckets:
// the anchors share 8 buckets, and a byte pair passes a bucket when each half of each of its bytes
// is a half of that byte in one of the bucket's anchors; the scan then costs the same for any
// number of anchors, and the places it lets through are checked against the anchors in full.
constexpr size_t MaxAnchors = 8;
constexpr size_t Buckets = 8;

struct Matcher
{
    std::vector<Anchor> anchors;
    // For each byte pair (first byte * 256 + second, both with the 0x20 bit set): 1 + the index of
    // its anchor, or 0.
    std::vector<quint8> anchorOfPair;
    // For the scan by buckets: the buckets of the low and high half of the first and second byte.
    alignas(16) std::array<std::array<quint8, 16>, 4> bucketsOfHalf {};
    // Every token, for a table whose tokens cannot all be anchored: then each record is searched.
    std::vector<std::pair<FoldedNeedle, int>> all;
    bool anchored = true;
};

// The share of IIS log lines that hold a pair of bytes (each with the 0x20 bit set, as the finder
// compares them), in three tiers and the rest, as measured on generated logs with every crawler
// and on real logs.
double lineShareOf(unsigned char first, unsigned char second)
{
    static constexpr std::string_view tiers[] = {
    // on half of the lines or more
    "(k(m(w)++(+1+a+c+g+i+l+m+n+o+s+w+x,+-0-1.0.1.2.3.6.7.8.c.e.h///1/3/5/w0+0.0001020304050:0;1-1.10"
    "11121314151718192.20212224252:3-3.3036374)4-4.4043444;5+5-5.536+6.60647.7980818385899.929498:/:3"
    ";+a/acafamaparbkc+chcickcncodoe+e.e/ebeceleretewexfageh;hrhti/ikilinitkekhkikol+l,lalelillm.mame"
    "mlmompn/n6ndnto)omosowozplpppsriros+s/s:sasht+t/tetmtotpttw.wewiwswwx+x6xazi",
    // on a fifth of them to a half
    ".4.a/0/2/6/n/p/s06070809161:2327293+314/424748628.9::0:1:2:4:5aganasatbictdedue;enesfiicidm/mine"
    "ngobodonprpxr/sesispsttatiu+uc",
    // on a twentieth to a fifth
    "%8%9%a%e(0(c(i(l+++3+b+e+h+q+r+v-3-s.5.9.b.j.m.p.s.t.x/4/7/8/9/a/b/c/d/e/f/i/j/l/m/r/t/u/z0)0-0s"
    "0x1+1a2-26282c2f3/3233343538393:3;4%414546494:5051525455565758595:5e6-616365666768696:7(7)7-7071"
    "727374757677787:7a8%8+8-82848687888:9%9-90919395969799::=%=2a+a.adaialb2babbbeblbobrbsbuc)c/cace"
    "clcmcpcrcsd+d/d=dfdgdidre1e=eaedefemf2fog.g/glgoguhehihohpi+ibieifimioipisjpjsk?ldlom=mbmsn.nank"
    "nnnuo.oaogoioporotoup.p/p1p:papdpepgphpipopur-r.rarcrdrersrts.sosst.thtstxtyu.uauiupurusuxv)v2ve"
    "w6wowvx)x1x;xtypzh",
    };
    static constexpr double shares[] = { 0.7, 0.3, 0.1 };
    for (size_t t = 0; t < std::size(tiers); ++t) {
        for (size_t i = 0; i + 1 < tiers[t].size(); i += 2) {
            if (static_cast<unsigned char>(tiers[t][i]) == first && static_cast<unsigned char>(tiers[t][i + 1]) == second)
                return shares[t];
        }
    }
    return 0.01;
}

Matcher matcherOf(const CrawlerTable &table)
{
    Matcher matcher;
    std::vector<AnchoredToken> tokens;
    for (size_t c = 0; c < table.size(); ++c) {
        for (const QString &token : table[c].tokenList()) {
            const QByteArray utf8 = token.toUtf8();
            if (utf8.isEmpty())
                continue;
            AnchoredToken anchored;
            for (const char ch : utf8)
                anchored.folded.push_back(char(lower(static_cast<unsigned char>(ch))));
            anchored.crawler = int(c);
            matcher.all.emplace_back(FoldedNeedle(std::string_view(utf8.constData(), size_t(utf8.size()))), int(c));
            tokens.push_back(std::move(anchored));
        }
    }
    const auto anchorOf = [&](unsigned char first, unsigned char second) -> Anchor & {
        first |= 0x20;
        second |= 0x20;
        for (Anchor &anchor : matcher.anchors) {
            if (anchor.first == first && anchor.second == second)
                return anchor;
        }
        Anchor anchor;
        anchor.first = first;
        anchor.second = second;
        matcher.anchors.push_back(std::move(anchor));
        return matcher.anchors.back();
    };
    const auto place = [&](AnchoredToken &token, size_t at) {
        token.anchorOffset = qint64(at);
        anchorOf(static_cast<unsigned char>(token.folded[at]), static_cast<unsigned char>(token.folded[at + 1]))
                .tokens.push_back(std::move(token));
    };
    // Anchors are chosen one at a time, each the pair whose cost per token it anchors is least: an
    // anchor costs the scan a compare on every byte, and each line that holds its pair costs a look
    // at that line. So tokens share a pair where they can ("bo" of "bot", "pi" of "spider", "-u" of
    // "-User"), and a pair on most lines ("er") is never worth it.
    constexpr double AnchorCost = 10; // about a line's worth of compares, in units of one look
    constexpr double LookCost = 40;
    const auto pairAt = [](const AnchoredToken &token, size_t i) {
        return std::pair(static_cast<unsigned char>(static_cast<unsigned char>(token.folded[i]) | 0x20),
                         static_cast<unsigned char>(static_cast<unsigned char>(token.folded[i + 1]) | 0x20));
    };
    std::vector<AnchoredToken> rest = std::move(tokens);
    while (!rest.empty()) {
        struct Pair
        {
            std::pair<unsigned char, unsigned char> bytes;
            int tokens = 0;
        };
        std::vector<Pair> pairs;
        for (const AnchoredToken &token : rest) {
            std::vector<std::pair<unsigned char, unsigned char>> seen;
            for (size_t i = 0; i + 1 < token.folded.size(); ++i) {
                const auto bytes = pairAt(token, i);
                if (std::find(seen.begin(), seen.end(), bytes) != seen.end())
                    continue;
                seen.push_back(bytes);
                const auto found = std::find_if(pairs.begin(), pairs.end(), [&](const Pair &p) { return p.bytes == bytes; });
                if (found == pairs.end())
                    pairs.push_back(Pair { bytes, 1 });
                else
                    ++found->tokens;
            }
        }
        if (pairs.empty()) {
            matcher.anchored = false; // a token of one byte
            break;
        }
        const auto costPerToken = [](const Pair &p) {
            return (AnchorCost + LookCost * lineShareOf(p.bytes.first, p.bytes.second)) / p.tokens;
        };
        const Pair best = *std::min_element(pairs.begin(), pairs.end(), [&](const Pair &a, const Pair &b) {
            return costPerToken(a) < costPerToken(b);
        });
        std::vector<AnchoredToken> still;
        for (AnchoredToken &token : rest) {
            size_t at = std::string::npos;
            for (size_t i = 0; i + 1 < token.folded.size() && at == std::string::npos; ++i) {
                if (pairAt(token, i) == best.bytes)
                    at = i;
            }
            if (at != std::string::npos)
                place(token, at);
            else
                still.push_back(std::move(token));
        }
        rest = std::move(still);
    }
    for (Anchor &anchor : matcher.anchors) {
        for (const AnchoredToken &token : anchor.tokens) {
            if (token.anchorOffset == 0)
                anchor.atStart.push_back(token);
            else
                anchor.byPrevious[static_cast<unsigned char>(token.folded[size_t(token.anchorOffset - 1)])].push_back(token);
        }
    }
    if (matcher.anchors.size() > 255) {
        matcher.anchored = false;
        return matcher;
    }
    matcher.anchorOfPair.assign(size_t(256 * 256), 0);
    std::vector<size_t> order(matcher.anchors.size());
    for (size_t k = 0; k < matcher.anchors.size(); ++k) {
        const Anchor &anchor = matcher.anchors[k];
        matcher.anchorOfPair[size_t(anchor.first) * 256 + anchor.second] = quint8(k + 1);
        order[k] = k;
    }
    // Anchors that share their first byte share a bucket where they can, so that fewer pairs of
    // halves pass that are no anchor.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const Anchor &x = matcher.anchors[a], &y = matcher.anchors[b];
        return std::pair(x.first, x.second) < std::pair(y.first, y.second);
    });
    for (size_t n = 0; n < order.size(); ++n) {
        const Anchor &anchor = matcher.anchors[order[n]];
        const quint8 bit = quint8(1u << (n * Buckets / order.size())); // all buckets in use, alike in size
        matcher.bucketsOfHalf[0][anchor.first & 15] |= bit;
        matcher.bucketsOfHalf[1][anchor.first >> 4] |= bit;
        matcher.bucketsOfHalf[2][anchor.second & 15] |= bit;
        matcher.bucketsOfHalf[3][anchor.second >> 4] |= bit;
    }
    return matcher;
}

// The anchor that starts at `i` (its two bytes compared with the 0x20 bit set), or null.
inline const Anchor *anchorAt(const Matcher &matcher, const unsigned char *text, qint64 i, qint64 textEnd)
{
    if (i + 1 >= textEnd)
        return nullptr;
    const quint8 k = matcher.anchorOfPair[size_t(text[i] | 0x20) * 256 + (text[i + 1] | 0x20)];
    return k ? &matcher.anchors[k - 1] : nullptr;
}

// Places that one call of an anchor finder may give.
constexpr int HitCapacity = 512;

// Writes to `hits` (counting them in `count`) the places in i..end-1 where an anchor may stand, in
// order, stopping early before `hits` can overflow; returns the first place not examined. A place
// given may hold a byte pair that only looks like an anchor with the 0x20 bit set: anchorAt tells.
using AnchorFinder = qint64 (*)(const Matcher &matcher, const unsigned char *text, qint64 i, qint64 end,
                                qint64 textEnd, qint64 *hits, int &count);

qint64 findAnchorsTail(const Matcher &matcher, const unsigned char *text, qint64 i, qint64 end, qint64 textEnd,
                       qint64 *hits, int &count)
{
    for (; i < end && count < HitCapacity; ++i) {
        if (anchorAt(matcher, text, i, textEnd))
            hits[count++] = i;
    }
    return i;
}

#ifdef __SSE2__
// 16 places at a time, filtered by their first two bytes against each of the `Anchors` anchors;
// the few that pass are checked in full. One function for each number of anchors, so that the
// compares unroll and the anchors stay in registers.
template<size_t Anchors>
qint64 findAnchorsSse2(const Matcher &matcher, const unsigned char *text, qint64 i, qint64 end, qint64 textEnd,
                       qint64 *hits, int &count)
{
    const __m128i fold = _mm_set1_epi8(0x20);
    // Plain arrays: a vector type loses its alignment attribute as a template argument.
    __m128i firsts[Anchors], seconds[Anchors];
    for (size_t k = 0; k < Anchors; ++k) {
        firsts[k] = _mm_set1_epi8(char(matcher.anchors[k].first));
        seconds[k] = _mm_set1_epi8(char(matcher.anchors[k].second));
    }
    int found = count;
    for (; i + 16 <= end && i + 17 <= textEnd && found <= HitCapacity - 16; i += 16) {
        const __m128i a0 = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i)), fold);
        const __m128i a1 = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i + 1)), fold);
        __m128i any = _mm_and_si128(_mm_cmpeq_epi8(a0, firsts[0]), _mm_cmpeq_epi8(a1, seconds[0]));
#pragma GCC unroll 8
        for (size_t k = 1; k < Anchors; ++k)
            any = _mm_or_si128(any, _mm_and_si128(_mm_cmpeq_epi8(a0, firsts[k]), _mm_cmpeq_epi8(a1, seconds[k])));
        unsigned mask = unsigned(_mm_movemask_epi8(any));
        while (mask) {
            hits[found++] = i + __builtin_ctz(mask);
            mask &= mask - 1;
        }
    }
    count = found;
    if (count > HitCapacity - 16)
        return i;
    return findAnchorsTail(matcher, text, i, end, textEnd, hits, count);
}
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define OSTREVAN_HAVE_AVX2_FINDER 1
// As findAnchorsSse2, 32 places at a time, for processors that have AVX2.
template<size_t Anchors>
__attribute__((target("avx2"))) qint64 findAnchorsAvx2(const Matcher &matcher, const unsigned char *text, qint64 i,
                                                       qint64 end, qint64 textEnd, qint64 *hits, int &count)
{
    const __m256i fold = _mm256_set1_epi8(0x20);
    __m256i firsts[Anchors], seconds[Anchors];
    for (size_t k = 0; k < Anchors; ++k) {
        firsts[k] = _mm256_set1_epi8(char(matcher.anchors[k].first));
        seconds[k] = _mm256_set1_epi8(char(matcher.anchors[k].second));
    }
    int found = count;
    for (; i + 32 <= end && i + 33 <= textEnd && found <= HitCapacity - 32; i += 32) {
        const __m256i a0 = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(text + i)), fold);
        const __m256i a1 = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(text + i + 1)), fold);
        __m256i any = _mm256_and_si256(_mm256_cmpeq_epi8(a0, firsts[0]), _mm256_cmpeq_epi8(a1, seconds[0]));
#pragma GCC unroll 8
        for (size_t k = 1; k < Anchors; ++k)
            any = _mm256_or_si256(any, _mm256_and_si256(_mm256_cmpeq_epi8(a0, firsts[k]),
                                                         _mm256_cmpeq_epi8(a1, seconds[k])));
        unsigned mask = unsigned(_mm256_movemask_epi8(any));
        while (mask) {
            hits[found++] = i + __builtin_ctz(mask);
            mask &= mask - 1;
        }
    }
    count = found;
    if (count > HitCapacity - 32)
        return i;
    return findAnchorsTail(matcher, text, i, end, textEnd, hits, count);
}
#endif

#ifdef OSTREVAN_HAVE_AVX2_FINDER
// The scan by buckets, for more anchors than findAnchorsAvx2 compares: each half of each byte picks
// the buckets it belongs to from a table of 16, by shuffle.
__attribute__((target("avx2"))) qint64 findAnchorsByBuckets(const Matcher &matcher, const unsigned char *text, qint64 i,
                                                            qint64 end, qint64 textEnd, qint64 *hits, int &count)
{
    const __m256i fold = _mm256_set1_epi8(0x20);
    const __m256i low = _mm256_set1_epi8(0x0f);
    const __m256i zero = _mm256_setzero_si256();
    __m256i tables[4];
    for (size_t which = 0; which < 4; ++which)
        tables[which] = _mm256_broadcastsi128_si256(
                _mm_load_si128(reinterpret_cast<const __m128i *>(matcher.bucketsOfHalf[which].data())));
    const __m256i firstLow = tables[0], firstHigh = tables[1], secondLow = tables[2], secondHigh = tables[3];
    int found = count;
    for (; i + 32 <= end && i + 33 <= textEnd && found <= HitCapacity - 32; i += 32) {
        const __m256i a0 = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(text + i)), fold);
        const __m256i a1 = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(text + i + 1)), fold);
        const __m256i first = _mm256_and_si256(_mm256_shuffle_epi8(firstLow, _mm256_and_si256(a0, low)),
                                               _mm256_shuffle_epi8(firstHigh, _mm256_and_si256(_mm256_srli_epi16(a0, 4), low)));
        const __m256i second = _mm256_and_si256(_mm256_shuffle_epi8(secondLow, _mm256_and_si256(a1, low)),
                                                _mm256_shuffle_epi8(secondHigh, _mm256_and_si256(_mm256_srli_epi16(a1, 4), low)));
        unsigned mask = ~unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(first, second), zero)));
        while (mask) {
            hits[found++] = i + __builtin_ctz(mask);
            mask &= mask - 1;
        }
    }
    count = found;
    if (count > HitCapacity - 32)
        return i;
    return findAnchorsTail(matcher, text, i, end, textEnd, hits, count);
}
#endif

// The finder for a matcher of `anchors` anchors (1 or more).
AnchorFinder anchorFinder(size_t anchors)
{
    static_assert(MaxAnchors == 8);
    if (anchors > MaxAnchors) {
#ifdef OSTREVAN_HAVE_AVX2_FINDER
        if (__builtin_cpu_supports("avx2"))
            return findAnchorsByBuckets;
#endif
        return findAnchorsTail;
    }
#ifdef OSTREVAN_HAVE_AVX2_FINDER
    if (__builtin_cpu_supports("avx2")) {
        static constexpr AnchorFinder avx2[] = { findAnchorsAvx2<1>, findAnchorsAvx2<2>, findAnchorsAvx2<3>,
                                                 findAnchorsAvx2<4>, findAnchorsAvx2<5>, findAnchorsAvx2<6>,
                                                 findAnchorsAvx2<7>, findAnchorsAvx2<8> };
        return avx2[anchors - 1];
    }
#endif
#ifdef __SSE2__
    static constexpr AnchorFinder sse2[] = { findAnchorsSse2<1>, findAnchorsSse2<2>, findAnchorsSse2<3>,
                                             findAnchorsSse2<4>, findAnchorsSse2<5>, findAnchorsSse2<6>,
                                             findAnchorsSse2<7>, findAnchorsSse2<8> };
    return sse2[anchors - 1];
#else
    return findAnchorsTail;
#endif
}

// What one part of the store gave.
struct Partial
{
    Tallies tallies;
    qint64 nonEmptyLines = 0;
    qint64 directives = 0;
    bool cancelled = false;
};

// Bytes between two looks at the progress and the stop request.
constexpr qint64 ChunkBytes = 4 * 1024 * 1024;

class RangeScan
{
public:
    // `fieldsRead` holds the slots of each of the store's field blocks, in their order.
    RangeScan(const LogStore &store, const Matcher &matcher, const std::vector<FieldSlots> &fieldsRead,
              ReportProgress *progress)
        : m_store(store), m_matcher(matcher), m_fieldsRead(fieldsRead), m_progress(progress), m_blocks(store)
    {
    }

    // Tallies lines first..end-1 of the store, a chunk at a time.
    Partial run(qint64 first, qint64 end)
    {
        for (qint64 at = first; at < end;) {
            const LineChunk chunk = m_store.chunkOfBytes(at, ChunkBytes, end);
            m_chunk = &chunk;
            if (!m_matcher.anchored)
                searchEveryRecord(chunk);
            else
                scanAnchors(chunk);
            m_chunk = nullptr;
            if (!report(chunk.endByte() - chunk.beginByte()))
                break;
            at = chunk.endLine();
        }
        return std::move(m_out);
    }

private:
    // The slots of the block in force for `line`; lines come in order, so the block rarely changes.
    const FieldSlots &slotsFor(qint64 line)
    {
        return m_fieldsRead[size_t(&m_blocks.at(line) - m_store.fieldBlocks().data())];
    }

    bool report(qint64 bytes)
    {
        if (!m_progress)
            return true;
        m_progress->bytesDone.fetch_add(bytes, std::memory_order_relaxed);
        if (m_progress->cancel.load(std::memory_order_relaxed)) {
            m_out.cancelled = true;
            return false;
        }
        return true;
    }

    void searchEveryRecord(const LineChunk &chunk)
    {
        for (qint64 k = chunk.firstLine(); k < chunk.endLine(); ++k) {
            const std::string_view line = chunk.line(k);
            if (!line.empty())
                ++m_out.nonEmptyLines;
            if (IsDirectiveLine(line))
                ++m_out.directives;
            if (isRecordLine(line)) {
                quint64 mask = 0;
                for (const auto &[needle, crawler] : m_matcher.all) {
                    if (needle.findIn(line) != std::string_view::npos)
                        mask |= quint64(1) << crawler;
                }
                if (mask)
                    addRecord(m_out.tallies[mask], line, slotsFor(k));
            }
        }
    }

    // One pass over the chunk's bytes: the finder gives the places where an anchor may stand, and
    // the lines are walked in step with them, each line counted as it is passed. The finder looks
    // at a window of bytes at a time, so that the walk finds the lines' first bytes still in cache.
    void scanAnchors(const LineChunk &chunk)
    {
        m_starts = chunk.lineStarts();
        m_begin = chunk.beginByte();
        m_data = chunk.data();
        m_endLine = chunk.endLine();
        if (chunk.firstLine() >= m_endLine)
            return;
        enterLine(chunk.firstLine());
        const qint64 size = chunk.endByte() - m_begin;
        const auto *text = reinterpret_cast<const unsigned char *>(m_data);
        constexpr qint64 WindowBytes = 64 * 1024;
        qint64 i = 0;
        std::array<qint64, HitCapacity> hits;
        while (i < size && !m_matcher.anchors.empty()) {
            int count = 0;
            i = m_findAnchors(m_matcher, text, i, std::min(size, i + WindowBytes), size, hits.data(), count);
            for (int k = 0; k < count; ++k)
                hitAt(m_begin + hits[size_t(k)]);
        }
        leaveLine();
        while (m_line + 1 < m_endLine)
            passLine(m_line + 1);
    }

    // Counts line `line` and makes it the line that hits fall in.
    void enterLine(qint64 line)
    {
        m_line = line;
        m_lineBegin = m_starts[size_t(line)];
        m_nextStart = m_starts[size_t(line + 1)];
        m_lineEnd = -1;
        m_mask = 0;
        // As LineChunk::line: an empty line starts with its line end, one that could not be read
        // again with a NUL.
        const char first = m_lineBegin < m_nextStart ? byteAt(m_lineBegin) : '\n';
        m_record = first != '\n' && first != '\r' && first != '\0';
        if (m_record) {
            ++m_out.nonEmptyLines;
            if (first == '#') {
                ++m_out.directives;
                m_record = false;
            }
        }
    }

    // Counts line `line`, which no hit falls in.
    void passLine(qint64 line)
    {
        const qint64 begin = m_starts[size_t(line)];
        m_line = line;
        if (begin == m_starts[size_t(line + 1)])
            return;
        const char first = byteAt(begin);
        if (first != '\n' && first != '\r' && first != '\0') {
            ++m_out.nonEmptyLines;
            m_out.directives += first == '#';
        }
    }

    void leaveLine()
    {
        if (m_mask)
            addRecord(m_out.tallies[m_mask], std::string_view(m_data + (m_lineBegin - m_begin), size_t(lineEnd() - m_lineBegin)),
                      slotsFor(m_line));
        m_mask = 0;
    }

    char byteAt(qint64 pos) const { return m_data[pos - m_begin]; }

    // Where the current line's line end starts; found when a hit needs it.
    qint64 lineEnd()
    {
        if (m_lineEnd < 0) {
            qint64 end = m_nextStart;
            if (end > m_lineBegin && byteAt(end - 1) == '\n')
                --end;
            if (end > m_lineBegin && byteAt(end - 1) == '\r')
                --end;
            m_lineEnd = end;
        }
        return m_lineEnd;
    }

    void hitAt(qint64 pos)
    {
        if (pos >= m_nextStart) {
            leaveLine();
            qint64 line = m_line + 1;
            while (m_starts[size_t(line + 1)] <= pos)
                passLine(line++);
            enterLine(line);
        }
        if (!m_record)
            return;
        const qint64 end = lineEnd();
        if (pos >= end)
            return;
        const Anchor *anchor = anchorAt(m_matcher, reinterpret_cast<const unsigned char *>(m_data), pos - m_begin,
                                        end - m_begin);
        if (!anchor)
            return;
        checkTokens(anchor->atStart, pos);
        if (pos > m_lineBegin)
            checkTokens(anchor->byPrevious[lower(static_cast<unsigned char>(byteAt(pos - 1)))], pos);
    }

    void checkTokens(const std::vector<AnchoredToken> &tokens, qint64 pos)
    {
        for (const AnchoredToken &token : tokens) {
            const quint64 bit = quint64(1) << token.crawler;
            if (m_mask & bit)
                continue;
            const qint64 start = pos - token.anchorOffset;
            const qint64 length = qint64(token.folded.size());
            if (start < m_lineBegin || start + length > m_lineEnd)
                continue;
            bool same = true;
            for (qint64 j = 0; j < length && same; ++j)
                same = lower(static_cast<unsigned char>(byteAt(start + j))) == static_cast<unsigned char>(token.folded[size_t(j)]);
            if (same)
                m_mask |= bit;
        }
    }

    const LogStore &m_store;
    const Matcher &m_matcher;
    const std::vector<FieldSlots> &m_fieldsRead;
    ReportProgress *m_progress;
    FieldBlockCursor m_blocks;
    const AnchorFinder m_findAnchors = m_matcher.anchored && !m_matcher.anchors.empty() ? anchorFinder(m_matcher.anchors.size()) : findAnchorsTail;
    Partial m_out;

    // The chunk being scanned: its line starts (store numbering) and bytes from m_begin on.
    const LineChunk *m_chunk = nullptr;
    std::span<const qint64> m_starts;
    const char *m_data = nullptr;
    qint64 m_begin = 0;

    qint64 m_endLine = 0;
    qint64 m_line = 0;
    qint64 m_lineBegin = 0;
    qint64 m_lineEnd = 0;
    qint64 m_nextStart = 0;
    quint64 m_mask = 0;
    bool m_record = false;
};

template<typename Item, typename Less>
std::vector<Item> topOf(std::vector<Item> items, Less less)
{
    const size_t n = std::min(items.size(), size_t(TopListLength));
    std::partial_sort(items.begin(), items.begin() + qsizetype(n), items.end(), less);
    items.resize(n);
    return items;
}

// `fieldsRead` tells which fields have a column.
CrawlerFigures figuresOf(const Tally &tally, const FieldSlots &fieldsRead)
{
    CrawlerFigures figures;
    figures.records = tally.records;
    if (fieldsRead.has(Uri))
        figures.distinctUrls = qint64(tally.urls.size());
    if (fieldsRead.has(Ip))
        figures.distinctIps = qint64(tally.ips.size());
    if (fieldsRead.has(Status))
        figures.statusClasses = tally.classes;
    if (fieldsRead.has(Bytes))
        figures.bytes = tally.bytes;
    if (fieldsRead.has(TimeTaken) && tally.timeRecords > 0)
        figures.averageMs = double(tally.timeSum) / double(tally.timeRecords);
    if (tally.first <= tally.last) {
        figures.firstVisit = QDateTime::fromSecsSinceEpoch(tally.first, Qt::UTC);
        figures.lastVisit = QDateTime::fromSecsSinceEpoch(tally.last, Qt::UTC);
    }

    using UrlEntry = std::pair<std::string_view, qint64>;
    using ErrorEntry = std::pair<UrlStatus, qint64>;
    std::vector<UrlEntry> allUrls;
    std::vector<ErrorEntry> allErrors;
    allUrls.reserve(tally.urls.size());
    tally.urls.forEach([&](const auto &entry) {
        allUrls.emplace_back(entry.key, entry.value.count);
        for (const auto &[status, count] : entry.value.errors)
            allErrors.push_back({ { entry.key, status }, count });
    });
    const std::vector<UrlEntry> urls = topOf(std::move(allUrls), [](const UrlEntry &a, const UrlEntry &b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    for (const auto &[url, count] : urls)
        figures.topUrls.push_back({ textOfUtf8(url), count });

    const std::vector<ErrorEntry> errors = topOf(std::move(allErrors), [](const ErrorEntry &a, const ErrorEntry &b) {
        if (a.second != b.second)
            return a.second > b.second;
        if (a.first.url != b.first.url)
            return a.first.url < b.first.url;
        return a.first.status < b.first.status;
    });
    for (const auto &[key, count] : errors)
        figures.topErrorUrls.push_back({ textOfUtf8(key.url), key.status, count });

    figures.quarterHours.insert(tally.quarters.begin(), tally.quarters.end());
    return figures;
}

} // namespace

std::optional<CrawlerReport> computeCrawlerReport(const LogStore &store, ReportProgress *progress, int threads,
                                                  CrawlerTablePtr table)
{
    if (!table)
        table = currentCrawlerTable();
    const FieldSlots columns = columnsRead(store);
    std::vector<FieldSlots> fieldsRead;
    for (const FieldBlock &block : store.fieldBlocks())
        fieldsRead.push_back(fieldSlotsOf(columns, block));
    const Matcher matcher = matcherOf(*table);
    const qint64 lines = store.lineCount();

    std::vector<Partial> parts;
    if (threads >= 2 && lines >= 2) {
        // Two halves by line; the second on a thread of its own.
        const qint64 middle = lines / 2;
        Partial second;
        std::exception_ptr failure;
        std::thread helper([&] {
            try {
                second = RangeScan(store, matcher, fieldsRead, progress).run(middle, lines);
            } catch (...) {
                failure = std::current_exception();
            }
        });
        Partial first;
        try {
            first = RangeScan(store, matcher, fieldsRead, progress).run(0, middle);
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
        parts.push_back(RangeScan(store, matcher, fieldsRead, progress).run(0, lines));
    }

    CrawlerReport report;
    report.table = table;
    Tally any;
    // The tallies of each crawler's records; a crawler with one (most, on one thread) is read from
    // it as it stands, the others' are added up first.
    std::vector<std::vector<const Tally *>> perCrawler(table->size());
    for (const Partial &part : parts) {
        if (part.cancelled)
            return std::nullopt;
        report.records += part.nonEmptyLines - part.directives;
        for (const auto &[mask, tally] : part.tallies) {
            any.add(tally);
            for (size_t c = 0; c < table->size(); ++c) {
                if (mask & (quint64(1) << c))
                    perCrawler[c].push_back(&tally);
            }
        }
    }
    for (const std::vector<const Tally *> &tallies : perCrawler) {
        if (tallies.size() == 1) {
            report.crawlers.push_back(figuresOf(*tallies.front(), columns));
            continue;
        }
        Tally sum;
        for (const Tally *tally : tallies)
            sum.add(*tally);
        report.crawlers.push_back(figuresOf(sum, columns));
    }
    report.anyCrawler = figuresOf(any, columns);
    return report;
}

QDateTime quarterHourStart(qint64 quarter)
{
    return QDateTime::fromSecsSinceEpoch(quarter * 900, Qt::UTC);
}

CrawlTimeline timelineIn(const std::map<qint64, qint64> &quarterHours, const QTimeZone &zone)
{
    CrawlTimeline timeline;
    for (const auto &[quarter, count] : quarterHours) {
        const QDateTime local = quarterHourStart(quarter).toTimeZone(zone);
        timeline.perDay[local.date()] += count;
        timeline.perHour[size_t(local.time().hour())] += count;
    }
    return timeline;
}
