#pragma once

#include "core/clientaddr/AddressText.h"
#include "core/clientaddr/ProxyLists.h"

#include <QStringList>

#include <memory>

// The proxies in force: the built-in reserved ranges (loopback, private, link-local), the CDNs'
// stored lists and the user's prefixes, with the user's forwarding field names. Immutable once
// made; the one in force is swapped whole, so that work running on a worker keeps the set it
// started with.
struct TrustedProxies
{
    AddressSet addresses; // sealed
    QStringList userFields;
    StoredProxyLists lists;
    UserProxySettings user;

    bool trusts(AddressValue value) const { return addresses.contains(value); }
};

using TrustedProxiesPtr = std::shared_ptr<const TrustedProxies>;

// The reserved ranges that are always trusted: loopback, private and link-local, IPv4 and IPv6.
const QStringList &builtInProxyPrefixes();
// The built-in ranges, the prefixes of `lists` and the user's.
TrustedProxiesPtr makeTrustedProxies(const StoredProxyLists &lists, const UserProxySettings &user);
// The set in force (the built-in ranges and lists until one is set). Safe from any thread.
TrustedProxiesPtr currentTrustedProxies();
void setTrustedProxies(TrustedProxiesPtr proxies);
// Reads the stored lists (in place of the built-in ones where newer) and the user's settings and
// makes them the set in force.
void loadTrustedProxies();
