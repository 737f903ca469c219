#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHostAddress>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

// The IP ranges that a crawler's owner publishes: a JSON object whose "prefixes" array holds
// objects with an "ipv4Prefix" or "ipv6Prefix" in CIDR form. Only the prefixes are taken; each is
// kept as an interval of addresses, and the intervals are sorted and merged so that a lookup is a
// binary search.
class IpRanges
{
public:
    // The ranges of `json`, or nothing with `error` saying why: not a JSON object, no "prefixes"
    // array, an entry that is no object or has neither key (or both), a prefix that is no valid
    // CIDR of its family, a prefix shorter than /8 (IPv4) or /16 (IPv6). Host bits set below the
    // prefix length are cleared; an IPv4-mapped IPv6 prefix is taken as the IPv4 prefix it maps.
    static std::optional<IpRanges> parse(const QByteArray &json, QString *error = nullptr);

    // Whether `address` lies in one of the ranges; an IPv4-mapped IPv6 address is taken as IPv4.
    bool contains(const QHostAddress &address) const;
    // Whether the text `ip` is an address that lies in one of the ranges.
    bool containsText(QStringView ip) const;
    // Adds the ranges of `other`.
    void add(const IpRanges &other);
    // Whether no range is held.
    bool isEmpty() const { return m_v4.empty() && m_v6.empty(); }
    // The number of merged intervals, IPv4 and IPv6.
    qsizetype intervalCount() const { return qsizetype(m_v4.size() + m_v6.size()); }

    // The ranges as a range file ("prefixes" only, in CIDR form), with "fetched" set to `fetched`
    // (UTC, ISO 8601) when it is valid.
    QByteArray toJson(const QDateTime &fetched = {}) const;

private:
    // GCC's 128-bit integer: an IPv6 address compares as one number.
    __extension__ using V6 = unsigned __int128;
    void addV4(quint32 first, quint32 last);
    void addV6(V6 first, V6 last);
    void normalise();

    std::vector<std::pair<quint32, quint32>> m_v4; // first, last; sorted, disjoint
    std::vector<std::pair<V6, V6>> m_v6;
};
