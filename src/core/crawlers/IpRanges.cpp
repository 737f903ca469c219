#include "core/crawlers/IpRanges.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Decimal digits only, at most `maxDigits`, no sign and no space.
std::optional<int> smallNumber(QStringView text, int maxDigits)
{
    if (text.isEmpty() || text.size() > maxDigits)
        return std::nullopt;
    int value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

// A dotted quad of four decimal parts of at most 0..255 each, nothing else.
std::optional<quint32> ipv4Of(QStringView text)
{
    quint32 value = 0;
    int parts = 0;
    for (const QStringView part : text.split(u'.')) {
        const std::optional<int> octet = smallNumber(part, 3);
        if (!octet || *octet > 255 || ++parts > 4)
            return std::nullopt;
        value = (value << 8) | quint32(*octet);
    }
    if (parts != 4)
        return std::nullopt;
    return value;
}

__extension__ using Uint128 = unsigned __int128;

Uint128 ipv6Value(const Q_IPV6ADDR &bytes)
{
    Uint128 value = 0;
    for (int i = 0; i < 16; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

// The address and prefix length of "address/length", split at the last "/".
std::optional<std::pair<QStringView, int>> cidrOf(QStringView text, int maxLength)
{
    const qsizetype slash = text.lastIndexOf(u'/');
    if (slash <= 0)
        return std::nullopt;
    const std::optional<int> length = smallNumber(text.mid(slash + 1), 3);
    if (!length || *length > maxLength)
        return std::nullopt;
    return std::pair { text.left(slash), *length };
}

// The shortest prefixes taken: no crawler's owner publishes a shorter one, and one such as
// 0.0.0.0/0 would make every address genuine.
constexpr int MinV4Length = 8;
constexpr int MinV6Length = 16;

} // namespace

std::optional<IpRanges> IpRanges::parse(const QByteArray &json, QString *error)
{
    const auto fail = [error](const QString &why) -> std::optional<IpRanges> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return fail(u"JSON: %1 (offset %2)"_s.arg(parseError.errorString()).arg(parseError.offset));
    if (!document.isObject())
        return fail(u"not a JSON object"_s);
    const QJsonValue prefixes = document.object().value("prefixes"_L1);
    if (!prefixes.isArray())
        return fail(u"no \"prefixes\" array"_s);
    IpRanges ranges;
    const QJsonArray entries = prefixes.toArray();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QJsonValue entry = entries[i];
        const QString where = u"prefixes[%1]"_s.arg(i);
        if (!entry.isObject())
            return fail(where + u": not an object"_s);
        const QJsonObject object = entry.toObject();
        const bool hasV4 = object.contains("ipv4Prefix"_L1), hasV6 = object.contains("ipv6Prefix"_L1);
        if (hasV4 == hasV6)
            return fail(where + u": needs exactly one of ipv4Prefix and ipv6Prefix"_s);
        const QJsonValue value = object.value(hasV4 ? "ipv4Prefix"_L1 : "ipv6Prefix"_L1);
        if (!value.isString())
            return fail(where + u": the prefix is not a string"_s);
        const QString text = value.toString();
        if (hasV4) {
            const auto cidr = cidrOf(text, 32);
            const std::optional<quint32> address = cidr ? ipv4Of(cidr->first) : std::nullopt;
            if (!address)
                return fail(where + u": not an IPv4 prefix: "_s + text.left(64));
            if (cidr->second < MinV4Length)
                return fail(where + u": shorter than /%1: "_s.arg(MinV4Length) + text.left(64));
            const quint32 mask = cidr->second == 0 ? 0 : ~quint32(0) << (32 - cidr->second);
            ranges.addV4(*address & mask, (*address & mask) | ~mask);
        } else {
            const auto cidr = cidrOf(text, 128);
            QHostAddress address;
            // Only the plain textual form: no scope, no IPv4 address in IPv6 clothing.
            if (!cidr || cidr->first.contains(u'%') || !address.setAddress(cidr->first.toString())
                || address.protocol() != QAbstractSocket::IPv6Protocol)
                return fail(where + u": not an IPv6 prefix: "_s + text.left(64));
            const V6 value6 = ipv6Value(address.toIPv6Address());
            // An IPv4-mapped prefix (::ffff:a.b.c.d/96 and longer) stands for the IPv4 prefix it
            // maps: mapped addresses are looked up as IPv4.
            if (cidr->second >= 96 && (value6 >> 32) == 0xFFFF) {
                const int length = cidr->second - 96;
                if (length < MinV4Length)
                    return fail(where + u": shorter than /%1: "_s.arg(MinV4Length + 96) + text.left(64));
                const quint32 v4 = quint32(value6);
                const quint32 mask = length == 0 ? 0 : ~quint32(0) << (32 - length);
                ranges.addV4(v4 & mask, (v4 & mask) | ~mask);
                continue;
            }
            if (cidr->second < MinV6Length)
                return fail(where + u": shorter than /%1: "_s.arg(MinV6Length) + text.left(64));
            const V6 mask = cidr->second == 0 ? V6(0) : ~V6(0) << (128 - cidr->second);
            ranges.addV6(value6 & mask, (value6 & mask) | ~mask);
        }
    }
    ranges.normalise();
    return ranges;
}

void IpRanges::addV4(quint32 first, quint32 last)
{
    m_v4.emplace_back(first, last);
}

void IpRanges::addV6(V6 first, V6 last)
{
    m_v6.emplace_back(first, last);
}

namespace {

template<typename T>
void mergeIntervals(std::vector<std::pair<T, T>> &intervals)
{
    std::sort(intervals.begin(), intervals.end());
    std::vector<std::pair<T, T>> merged;
    for (const auto &interval : intervals) {
        // Touching intervals merge too; `last + 1` cannot wrap while another interval follows.
        if (!merged.empty() && (interval.first <= merged.back().second || interval.first - 1 == merged.back().second))
            merged.back().second = std::max(merged.back().second, interval.second);
        else
            merged.push_back(interval);
    }
    intervals = std::move(merged);
}

template<typename T>
bool inIntervals(const std::vector<std::pair<T, T>> &intervals, T value)
{
    // The last interval that starts at or before `value`.
    auto after = std::upper_bound(intervals.begin(), intervals.end(), value,
                                  [](T v, const std::pair<T, T> &interval) { return v < interval.first; });
    return after != intervals.begin() && value <= std::prev(after)->second;
}

} // namespace

void IpRanges::normalise()
{
    mergeIntervals(m_v4);
    mergeIntervals(m_v6);
}

void IpRanges::add(const IpRanges &other)
{
    m_v4.insert(m_v4.end(), other.m_v4.begin(), other.m_v4.end());
    m_v6.insert(m_v6.end(), other.m_v6.begin(), other.m_v6.end());
    normalise();
}

bool IpRanges::contains(const QHostAddress &address) const
{
    if (address.protocol() == QAbstractSocket::IPv4Protocol)
        return inIntervals(m_v4, address.toIPv4Address());
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return false;
    // ::ffff:a.b.c.d is IPv4 as the socket saw it (Qt's own conversion takes "::" for 0.0.0.0 too).
    const V6 value = ipv6Value(address.toIPv6Address());
    if ((value >> 32) == 0xffff)
        return inIntervals(m_v4, quint32(value & 0xffffffffu));
    return inIntervals(m_v6, value);
}

bool IpRanges::containsText(QStringView ip) const
{
    QHostAddress address;
    return address.setAddress(ip.toString()) && contains(address);
}

namespace {

// The CIDR prefixes that cover first..last exactly, in order.
template<typename T, int Bits>
void cidrsOf(T first, T last, const std::function<void(T, int)> &out)
{
    while (true) {
        int hostBits = 0; // of the largest block aligned at `first` that ends by `last`
        while (hostBits < Bits) {
            const int wider = hostBits + 1;
            if (wider == Bits) {
                if (first == 0 && last == ~T(0))
                    hostBits = wider;
                break;
            }
            const T size = T(1) << wider;
            if ((first & (size - 1)) != 0 || first + (size - 1) > last)
                break;
            hostBits = wider;
        }
        out(first, Bits - hostBits);
        const T blockEnd = hostBits == Bits ? ~T(0) : first + ((T(1) << hostBits) - 1);
        if (blockEnd >= last)
            return;
        first = blockEnd + 1;
    }
}

} // namespace

QByteArray IpRanges::toJson(const QDateTime &fetched) const
{
    QJsonArray prefixes;
    for (const auto &[first, last] : m_v4) {
        cidrsOf<quint32, 32>(first, last, [&](quint32 start, int length) {
            prefixes.append(QJsonObject { { "ipv4Prefix"_L1, u"%1/%2"_s.arg(QHostAddress(start).toString()).arg(length) } });
        });
    }
    for (const auto &[first, last] : m_v6) {
        cidrsOf<V6, 128>(first, last, [&](V6 start, int length) {
            Q_IPV6ADDR bytes;
            for (int i = 15; i >= 0; --i) {
                bytes[i] = quint8(start & 0xff);
                start >>= 8;
            }
            prefixes.append(QJsonObject { { "ipv6Prefix"_L1, u"%1/%2"_s.arg(QHostAddress(bytes).toString()).arg(length) } });
        });
    }
    QJsonObject root { { "prefixes"_L1, prefixes } };
    if (fetched.isValid())
        root.insert("fetched"_L1, fetched.toUTC().toString(Qt::ISODate));
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}
