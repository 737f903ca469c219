#include "core/clientaddr/AddressText.h"

#include <algorithm>
#include <cstring>

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<quint32> v4Of(std::string_view text)
{
    quint32 value = 0;
    int parts = 0;
    size_t i = 0;
    while (true) {
        int digits = 0;
        quint32 part = 0;
        while (i < text.size() && isDigit(text[i]) && digits < 4) {
            part = part * 10 + quint32(text[i] - '0');
            ++i;
            ++digits;
        }
        if (digits == 0 || digits > 3 || part > 255)
            return std::nullopt;
        value = (value << 8) | part;
        if (++parts == 4)
            break;
        if (i >= text.size() || text[i] != '.')
            return std::nullopt;
        ++i;
    }
    if (i != text.size())
        return std::nullopt;
    return value;
}

std::optional<AddressValue> v6Of(std::string_view text)
{
    quint16 head[8] {}, tail[8] {};
    int heads = 0, tails = 0;
    bool gap = false;
    const size_t n = text.size();
    size_t i = 0;
    if (n < 2)
        return std::nullopt;
    if (text[0] == ':') {
        if (text[1] != ':')
            return std::nullopt;
        gap = true;
        i = 2;
    }
    const auto push = [&](quint16 group) {
        if (heads + tails >= 8)
            return false;
        if (gap)
            tail[tails++] = group;
        else
            head[heads++] = group;
        return true;
    };
    while (i < n) {
        size_t j = i;
        bool dotted = false;
        while (j < n && text[j] != ':') {
            dotted = dotted || text[j] == '.';
            ++j;
        }
        const std::string_view piece = text.substr(i, j - i);
        if (dotted) {
            // An IPv4 address closes the text.
            const std::optional<quint32> v4 = j == n ? v4Of(piece) : std::nullopt;
            if (!v4 || !push(quint16(*v4 >> 16)) || !push(quint16(*v4 & 0xffff)))
                return std::nullopt;
            i = n;
            break;
        }
        if (piece.empty() || piece.size() > 4)
            return std::nullopt;
        quint16 group = 0;
        for (const char c : piece) {
            const int d = hexDigit(c);
            if (d < 0)
                return std::nullopt;
            group = quint16((group << 4) | d);
        }
        if (!push(group))
            return std::nullopt;
        if (j == n)
            break;
        if (j + 1 < n && text[j + 1] == ':') {
            if (gap)
                return std::nullopt;
            gap = true;
            i = j + 2;
        } else {
            i = j + 1;
            if (i == n)
                return std::nullopt; // a single ":" at the end
        }
    }
    if (gap ? heads + tails > 7 : heads != 8)
        return std::nullopt;
    AddressValue value = 0;
    for (int g = 0; g < heads; ++g)
        value = (value << 16) | head[g];
    for (int g = heads; g < 8; ++g) // the gap's groups and the tail's
        value <<= 16;
    for (int g = 0; g < tails; ++g)
        value |= AddressValue(tail[g]) << (16 * (tails - 1 - g));
    return value;
}

bool equalsFolded(std::string_view text, std::string_view lower)
{
    if (text.size() != lower.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != lower[i])
            return false;
    }
    return true;
}

bool allDigits(std::string_view text, size_t maxDigits)
{
    return !text.empty() && text.size() <= maxDigits && std::all_of(text.begin(), text.end(), isDigit);
}

} // namespace

std::optional<AddressValue> addressValueOf(std::string_view text)
{
    // Dotted IPv4 first, the common case: it holds no colon, so an IPv6 address never reads as one.
    if (const std::optional<quint32> v4 = v4Of(text))
        return mappedV4(*v4);
    if (text.find(':') == std::string_view::npos)
        return std::nullopt;
    return v6Of(text);
}

std::optional<AddressEntry> addressEntryOf(std::string_view entry)
{
    const auto isPad = [](char c) { return c == '+' || c == ' ' || c == '\t'; };
    while (!entry.empty() && isPad(entry.front()))
        entry.remove_prefix(1);
    while (!entry.empty() && isPad(entry.back()))
        entry.remove_suffix(1);
    if (entry.empty() || entry == "-" || equalsFolded(entry, "unknown") || entry.size() > 64)
        return std::nullopt;
    // The common entries, a.b.c.d and a.b.c.d:port, in one pass; anything else the long way, which
    // gives the same for these (a forwarding field's every hop comes here).
    size_t dotted = 0;
    while (dotted < entry.size() && (isDigit(entry[dotted]) || entry[dotted] == '.'))
        ++dotted;
    if (dotted == entry.size() || (entry[dotted] == ':' && allDigits(entry.substr(dotted + 1), 5))) {
        if (const std::optional<quint32> v4 = v4Of(entry.substr(0, dotted)))
            return AddressEntry { entry.substr(0, dotted), mappedV4(*v4) };
    }
    std::string_view address = entry;
    if (entry.front() == '[') {
        const size_t close = entry.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        const std::string_view after = entry.substr(close + 1);
        if (!after.empty() && (after.front() != ':' || !allDigits(after.substr(1), 5)))
            return std::nullopt;
        address = entry.substr(1, close - 1);
        if (address.find(':') == std::string_view::npos)
            return std::nullopt; // brackets hold IPv6 only
    } else if (const size_t colon = entry.find(':'); colon != std::string_view::npos
               && entry.find(':', colon + 1) == std::string_view::npos) {
        // One colon: an IPv4 address with its port.
        if (!allDigits(entry.substr(colon + 1), 5))
            return std::nullopt;
        address = entry.substr(0, colon);
        if (address.find('.') == std::string_view::npos)
            return std::nullopt;
    }
    const std::optional<AddressValue> value = addressValueOf(address);
    if (!value)
        return std::nullopt;
    if (isV4(*value) && address.find(':') != std::string_view::npos) {
        // ::ffff:a.b.c.d reads as a.b.c.d; a mapped address in hex groups is written anew.
        const size_t lastColon = address.rfind(':');
        const std::string_view tailText = address.substr(lastColon + 1);
        address = tailText.find('.') != std::string_view::npos ? tailText : std::string_view();
    }
    return AddressEntry { address, *value };
}

int writeAddress(AddressValue value, char *out)
{
    char *p = out;
    const auto putDecimal = [&p](unsigned n) {
        if (n >= 100)
            *p++ = char('0' + n / 100);
        if (n >= 10)
            *p++ = char('0' + n / 10 % 10);
        *p++ = char('0' + n % 10);
    };
    if (isV4(value)) {
        const quint32 v4 = quint32(value & 0xffffffffu);
        for (int part = 3; part >= 0; --part) {
            putDecimal((v4 >> (8 * part)) & 0xff);
            if (part)
                *p++ = '.';
        }
        return int(p - out);
    }
    quint16 groups[8];
    for (int g = 0; g < 8; ++g)
        groups[g] = quint16(value >> (16 * (7 - g)));
    // The longest run of two or more zero groups is written "::".
    int bestAt = -1, bestLength = 1;
    for (int g = 0; g < 8;) {
        if (groups[g] != 0) {
            ++g;
            continue;
        }
        int end = g;
        while (end < 8 && groups[end] == 0)
            ++end;
        if (end - g > bestLength) {
            bestAt = g;
            bestLength = end - g;
        }
        g = end;
    }
    static constexpr char Hex[] = "0123456789abcdef";
    for (int g = 0; g < 8; ++g) {
        if (g == bestAt) {
            *p++ = ':';
            *p++ = ':';
            g += bestLength - 1;
            continue;
        }
        if (g > 0 && g != bestAt + bestLength)
            *p++ = ':';
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const int d = (groups[g] >> shift) & 0xf;
            if (d || started || shift == 0) {
                *p++ = Hex[d];
                started = true;
            }
        }
    }
    return int(p - out);
}

std::optional<std::pair<AddressValue, AddressValue>> prefixInterval(std::string_view text, int minV4, int minV6)
{
    const size_t slash = text.find('/');
    const std::string_view address = text.substr(0, slash);
    const std::optional<AddressValue> value = addressValueOf(address);
    if (!value)
        return std::nullopt;
    const bool v4Text = address.find(':') == std::string_view::npos;
    const int bits = v4Text ? 32 : 128;
    int length = bits;
    if (slash != std::string_view::npos) {
        const std::string_view digits = text.substr(slash + 1);
        if (!allDigits(digits, 3))
            return std::nullopt;
        length = 0;
        for (const char c : digits)
            length = length * 10 + (c - '0');
        if (length > bits)
            return std::nullopt;
    }
    if (length < (v4Text ? minV4 : minV6))
        return std::nullopt;
    const int hostBits = bits - length;
    const AddressValue hostMask = hostBits == 128 ? ~AddressValue(0) : (AddressValue(1) << hostBits) - 1;
    const AddressValue first = *value & ~hostMask;
    return std::pair { first, first | hostMask };
}

void AddressSet::add(const AddressSet &other)
{
    m_intervals.insert(m_intervals.end(), other.m_intervals.begin(), other.m_intervals.end());
    m_sorted = false;
}

void AddressSet::seal()
{
    if (m_sorted)
        return;
    std::sort(m_intervals.begin(), m_intervals.end());
    std::vector<std::pair<AddressValue, AddressValue>> merged;
    for (const auto &interval : m_intervals) {
        // Touching intervals merge too; `last + 1` cannot wrap while another interval follows.
        if (!merged.empty() && (interval.first <= merged.back().second || interval.first - 1 == merged.back().second))
            merged.back().second = std::max(merged.back().second, interval.second);
        else
            merged.push_back(interval);
    }
    m_intervals = std::move(merged);
    m_sorted = true;

    m_v4Blocks.clear();
    for (const auto &[first, last] : m_intervals) {
        const AddressValue low = std::max(first, mappedV4(0)), high = std::min(last, mappedV4(0xffffffffu));
        if (low > high)
            continue;
        if (m_v4Blocks.empty())
            m_v4Blocks.assign(size_t(1) << 16, NoneOfIt);
        const auto v4 = [](AddressValue value) { return quint32(value & 0xffffffffu); };
        const quint32 from = v4(low), to = v4(high);
        for (quint32 block = from >> 16;; ++block) {
            // Merged intervals neither overlap nor touch: a block wholly inside one holds no other.
            const bool whole = std::max(from, block << 16) == block << 16 && std::min(to, block << 16 | 0xffffu) == (block << 16 | 0xffffu);
            m_v4Blocks[block] = whole ? AllOfIt : PartOfIt;
            if (block == to >> 16)
                break;
        }
    }
}

bool AddressSet::contains(AddressValue value) const
{
    if (isV4(value) && !m_v4Blocks.empty()) {
        if (const quint8 block = m_v4Blocks[quint32(value & 0xffffffffu) >> 16]; block != PartOfIt)
            return block == AllOfIt;
    }
    const auto after = std::upper_bound(m_intervals.begin(), m_intervals.end(), value,
                                        [](AddressValue v, const auto &interval) { return v < interval.first; });
    return after != m_intervals.begin() && value <= std::prev(after)->second;
}
