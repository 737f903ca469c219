#pragma once

#include <QtGlobal>

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

// IP addresses as the logs write them, read without allocating: every address is one 128-bit
// number, an IPv4 address as its IPv4-mapped IPv6 form (::ffff:a.b.c.d), so that one sorted list
// of intervals answers for both families.

__extension__ using AddressValue = unsigned __int128;

// The IPv4-mapped value of IPv4 address `v4`.
constexpr AddressValue mappedV4(quint32 v4)
{
    return (AddressValue(0xffff) << 32) | v4;
}
// Whether `value` is an IPv4 address (IPv4-mapped).
constexpr bool isV4(AddressValue value)
{
    return (value >> 32) == 0xffff;
}

// The value of a plain address text: a dotted quad (four decimal parts of 0..255), or IPv6 in
// its textual forms (hex groups, one "::", a dotted quad at the end), no zone, no brackets, no
// port. Nothing for anything else.
std::optional<AddressValue> addressValueOf(std::string_view text);

// One entry of a forwarding value, cleaned: its address text (a part of the entry, or empty when
// the address must be written anew, see writeAddress) and value.
struct AddressEntry
{
    std::string_view text;
    AddressValue value = 0;
};

// The address of one entry of a forwarding value: "+" and spaces around it dropped (IIS writes a
// space as "+"), a port dropped ("a.b.c.d:port", "[v6]:port", "[v6]"), an IPv4-mapped IPv6
// address taken as its IPv4 address. Nothing for "-", "unknown" and whatever is no address.
std::optional<AddressEntry> addressEntryOf(std::string_view entry);

// Writes `value` as text into `out` (at least 46 bytes): a dotted quad for IPv4. Returns the length.
int writeAddress(AddressValue value, char *out);

// The prefix "address/length" as the interval of values it covers, host bits ignored; an IPv4
// prefix covers the IPv4-mapped values. A bare address is a prefix of its full length. Nothing
// for no prefix, or one shorter than `minV4` (IPv4) or `minV6` (IPv6) bits.
std::optional<std::pair<AddressValue, AddressValue>> prefixInterval(std::string_view text, int minV4 = 0,
                                                                    int minV6 = 0);

// A set of addresses kept as sorted, merged intervals: a lookup is a binary search.
class AddressSet
{
public:
    void add(AddressValue first, AddressValue last) { m_intervals.emplace_back(first, last); m_sorted = false; }
    void add(const AddressSet &other);
    // Sorts and merges; needed before contains() after adding.
    void seal();
    bool contains(AddressValue value) const;
    bool isEmpty() const { return m_intervals.empty(); }
    qsizetype intervalCount() const { return qsizetype(m_intervals.size()); }

private:
    std::vector<std::pair<AddressValue, AddressValue>> m_intervals;
    bool m_sorted = true;
    // What each IPv4 /16 holds of the set, once sealed: none of it, all of it, or a part, which is
    // searched. A forwarding field's hops are looked up twice a record, mostly IPv4 and mostly outside.
    enum V4Block : quint8 { NoneOfIt, AllOfIt, PartOfIt };
    std::vector<quint8> m_v4Blocks; // empty where the set holds no IPv4 address
};
