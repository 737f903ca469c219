#include "core/crawlers/CrawlerMatcher.h"

#include "core/views/FoldedNeedle.h"

#include <QByteArray>

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string>
#include <utility>
#include <vector>

#if defined(__x86_64__) || defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

inline unsigned char lower(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? c | 0x20 : c;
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
    // The token's first eight bytes (fewer for a shorter one) as one word, so that a place is told
    // from most tokens by one compare: the text's word at the token's start, with the 0x20 bit set
    // where the token has a letter, equals `head` in the bytes of `headBytes`. ("bot" anchors
    // fourteen tokens; a scan of 1 GiB on one thread took 160 ms with a compare a byte, 150 with it.)
    quint64 head = 0;
    quint64 headBytes = 0;
    quint64 headFold = 0;
};

constexpr qint64 HeadLength = sizeof(quint64);

// The head of `token`, laid out as a word loaded from memory is, whatever the byte order.
void setHead(AnchoredToken &token)
{
    std::array<unsigned char, HeadLength> head {}, bytes {}, fold {};
    for (size_t j = 0; j < std::min(token.folded.size(), size_t(HeadLength)); ++j) {
        const auto c = static_cast<unsigned char>(token.folded[j]);
        head[j] = c;
        bytes[j] = 0xff;
        fold[j] = (c >= 'a' && c <= 'z') ? 0x20 : 0;
    }
    std::memcpy(&token.head, head.data(), HeadLength);
    std::memcpy(&token.headBytes, bytes.data(), HeadLength);
    std::memcpy(&token.headFold, fold.data(), HeadLength);
}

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
            setHead(anchored);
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

// How far ahead of the place it compares a finder asks for the text: on eight threads the memory's
// own read-ahead fell behind (a scan of 1 GiB 40 ms without, 35 ms with; 4 KiB measured best).
constexpr qint64 FinderPrefetchBytes = 4096;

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
        __builtin_prefetch(text + i + FinderPrefetchBytes);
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
        __builtin_prefetch(text + i + FinderPrefetchBytes);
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


// The crawlers whose tokens stand around the anchor at `pos` of line [lineBegin, lineEnd) of
// `text`, added to `mask`; crawlers already in `mask` are not checked again. The text's bytes are
// readable up to `textEnd`, past the line's end.
quint64 tokensAround(const Matcher &matcher, const unsigned char *text, qint64 lineBegin, qint64 lineEnd, qint64 textEnd,
                     qint64 pos, quint64 mask)
{
    const Anchor *anchor = anchorAt(matcher, text, pos, lineEnd);
    if (!anchor)
        return mask;
    const auto check = [&](const std::vector<AnchoredToken> &tokens) {
        for (const AnchoredToken &token : tokens) {
            const quint64 bit = quint64(1) << token.crawler;
            if (mask & bit)
                continue;
            const qint64 start = pos - token.anchorOffset;
            const qint64 length = qint64(token.folded.size());
            if (start < lineBegin || start + length > lineEnd)
                continue;
            qint64 j = 0;
            if (start + HeadLength <= textEnd) {
                quint64 word;
                std::memcpy(&word, text + start, HeadLength);
                if (((word | token.headFold) & token.headBytes) != token.head)
                    continue;
                j = std::min(length, HeadLength);
            }
            bool same = true;
            for (; j < length && same; ++j)
                same = lower(text[start + j]) == static_cast<unsigned char>(token.folded[size_t(j)]);
            if (same)
                mask |= bit;
        }
    };
    check(anchor->atStart);
    if (pos > lineBegin)
        check(anchor->byPrevious[lower(text[pos - 1])]);
    return mask;
}

quint64 searchEveryToken(const Matcher &matcher, std::string_view line)
{
    quint64 mask = 0;
    for (const auto &[needle, crawler] : matcher.all) {
        if (!(mask & (quint64(1) << crawler)) && needle.findIn(line) != std::string_view::npos)
            mask |= quint64(1) << crawler;
    }
    return mask;
}

// One pass over a chunk's bytes: the finder gives the places where an anchor may stand, and the
// lines are walked in step with them, each line counted as it is passed. The finder looks at a
// window of bytes at a time, so that the walk finds the lines' first bytes still in cache, and so
// does the caller that reads a line found.
class ChunkScan
{
public:
    using FoundLine = void (*)(void *context, qint64 line, std::string_view text, quint64 crawlers);

    ChunkScan(const Matcher &matcher, AnchorFinder finder, const LineChunk &chunk, FoundLine found, void *context)
        : m_matcher(matcher), m_findAnchors(finder), m_found(found), m_context(context), m_starts(chunk.lineStarts()),
          m_data(chunk.data()), m_text(reinterpret_cast<const unsigned char *>(chunk.data())), m_begin(chunk.beginByte()),
          m_firstLine(chunk.firstLine()), m_endLine(chunk.endLine()), m_size(chunk.endByte() - chunk.beginByte())
    {
    }

    CrawlerMatcher::LineCounts run()
    {
        if (m_firstLine >= m_endLine)
            return m_counts;
        enterLine(m_firstLine);
        const qint64 size = m_size;
        constexpr qint64 WindowBytes = 64 * 1024;
        qint64 i = 0;
        std::array<qint64, HitCapacity> hits;
        while (i < size && !m_matcher.anchors.empty()) {
            int count = 0;
            i = m_findAnchors(m_matcher, m_text, i, std::min(size, i + WindowBytes), size, hits.data(), count);
            for (int k = 0; k < count; ++k)
                hitAt(m_begin + hits[size_t(k)]);
        }
        leaveLine();
        while (m_line + 1 < m_endLine)
            passLine(m_line + 1);
        return m_counts;
    }

private:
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
            ++m_counts.nonEmpty;
            if (first == '#') {
                ++m_counts.directives;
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
            ++m_counts.nonEmpty;
            m_counts.directives += first == '#';
        }
    }

    void leaveLine()
    {
        if (m_mask)
            m_found(m_context, m_line, std::string_view(m_data + (m_lineBegin - m_begin), size_t(lineEnd() - m_lineBegin)),
                    m_mask);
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
        m_mask = tokensAround(m_matcher, m_text, m_lineBegin - m_begin, end - m_begin, m_size, pos - m_begin, m_mask);
    }

    const Matcher &m_matcher;
    const AnchorFinder m_findAnchors;
    const FoundLine m_found;
    void *const m_context;
    const std::span<const qint64> m_starts; // the chunk's line starts, in text offsets
    const char *const m_data;               // its bytes from m_begin on
    const unsigned char *const m_text;
    const qint64 m_begin;
    const qint64 m_firstLine;
    const qint64 m_endLine;
    const qint64 m_size; // the chunk's bytes, line ends included
    CrawlerMatcher::LineCounts m_counts;

    qint64 m_line = 0;
    qint64 m_lineBegin = 0;
    qint64 m_lineEnd = 0;
    qint64 m_nextStart = 0;
    quint64 m_mask = 0;
    bool m_record = false;
};

} // namespace

struct CrawlerMatcher::Tables
{
    Matcher matcher;
    AnchorFinder finder = findAnchorsTail;
};

CrawlerMatcher::CrawlerMatcher(const CrawlerTable &table)
{
    auto tables = std::make_unique<Tables>();
    tables->matcher = matcherOf(table);
    if (tables->matcher.anchored && !tables->matcher.anchors.empty())
        tables->finder = anchorFinder(tables->matcher.anchors.size());
    m_tables = std::move(tables);
}

CrawlerMatcher::~CrawlerMatcher() = default;
CrawlerMatcher::CrawlerMatcher(CrawlerMatcher &&) noexcept = default;
CrawlerMatcher &CrawlerMatcher::operator=(CrawlerMatcher &&) noexcept = default;

quint64 CrawlerMatcher::crawlersOf(std::string_view line) const
{
    const Matcher &matcher = m_tables->matcher;
    if (!matcher.anchored)
        return searchEveryToken(matcher, line);
    const auto *text = reinterpret_cast<const unsigned char *>(line.data());
    const qint64 size = qint64(line.size());
    quint64 mask = 0;
    std::array<qint64, HitCapacity> hits;
    for (qint64 i = 0; i < size && !matcher.anchors.empty();) {
        int count = 0;
        i = m_tables->finder(matcher, text, i, size, size, hits.data(), count);
        for (int k = 0; k < count; ++k)
            mask = tokensAround(matcher, text, 0, size, size, hits[size_t(k)], mask);
    }
    return mask;
}

CrawlerMatcher::LineCounts CrawlerMatcher::scanLines(const LineChunk &chunk, FoundLine found, void *context) const
{
    const Matcher &matcher = m_tables->matcher;
    if (matcher.anchored)
        return ChunkScan(matcher, m_tables->finder, chunk, found, context).run();
    LineCounts counts;
    for (qint64 k = chunk.firstLine(); k < chunk.endLine(); ++k) {
        const std::string_view line = chunk.line(k);
        if (line.empty())
            continue;
        ++counts.nonEmpty;
        if (line.front() == '#') {
            ++counts.directives;
            continue;
        }
        if (const quint64 mask = searchEveryToken(matcher, line))
            found(context, k, line, mask);
    }
    return counts;
}
