#pragma once

#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <QStringView>

// The rules that decide whether a host name belongs to a search engine, and how a name that came
// from a DNS answer is shown. A DNS answer is outside input: nothing here trusts its characters.

// Longest name kept from an answer, in characters; a DNS name has at most 253, so anything longer
// is hostile and is cut.
inline constexpr qsizetype MaxHostNameChars = 253;

// Whether `name` lies in `domain` as whole labels: "x.baidu.com" and "baidu.com" lie in "baidu.com",
// "x.notbaidu.com" and "baidu.com.evil.example" do not. Letters compare case-insensitively in
// a-z only; a trailing dot on either side is allowed. A name with an empty label, a backslash (the
// resolver's escape for a character no host name has) or a character outside printable ASCII lies
// in no domain; so does any name when `domain` is empty.
bool nameInDomain(QStringView name, QStringView domain);

// Whether `name` lies in one of `domains` (see nameInDomain); false for an empty list.
bool nameInDomains(QStringView name, const QStringList &domains);

// `name` as the window may show it: every control, format or separator character (C0, DEL, C1,
// bidirectional overrides, zero-width characters, line separators) written as \xHH or \u{HHHH},
// and the whole cut to MaxHostNameChars characters with a trailing "…".
QString displaySafeName(QStringView name);

// The name of the PTR record for `address`: "4.3.2.1.in-addr.arpa" for 1.2.3.4, the nibble form
// under "ip6.arpa" for IPv6; empty for a null address.
QString reverseLookupName(const QHostAddress &address);

// `text` read as an IP address the way the lookups use it: an IPv4-mapped IPv6 address becomes
// IPv4 and a scope is dropped; a null address when `text` is no address (IPv4 must be dotted
// quad).
QHostAddress lookupAddress(QStringView text);
