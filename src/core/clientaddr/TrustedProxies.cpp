#include "core/clientaddr/TrustedProxies.h"

#include <mutex>

using namespace Qt::StringLiterals;

const QStringList &builtInProxyPrefixes()
{
    // RFC 1122 and RFC 4291 (loopback), RFC 1918 and RFC 4193 (private), RFC 3927 and RFC 4291
    // (link-local): no visitor from the Internet arrives from these, only the site's own hops.
    static const QStringList prefixes { u"127.0.0.0/8"_s,    u"10.0.0.0/8"_s, u"172.16.0.0/12"_s, u"192.168.0.0/16"_s,
                                        u"169.254.0.0/16"_s, u"::1/128"_s,    u"fc00::/7"_s,      u"fe80::/10"_s };
    return prefixes;
}

namespace {

void addPrefixes(AddressSet &set, const QStringList &prefixes)
{
    for (const QString &prefix : prefixes) {
        const QByteArray bytes = prefix.toLatin1();
        if (const auto interval = prefixInterval(std::string_view(bytes.constData(), size_t(bytes.size()))))
            set.add(interval->first, interval->second);
    }
}

std::mutex proxiesMutex;
TrustedProxiesPtr proxiesInForce;

} // namespace

TrustedProxiesPtr makeTrustedProxies(const StoredProxyLists &lists, const UserProxySettings &user)
{
    auto proxies = std::make_shared<TrustedProxies>();
    addPrefixes(proxies->addresses, builtInProxyPrefixes());
    for (const auto &[name, list] : lists)
        addPrefixes(proxies->addresses, list.prefixes);
    addPrefixes(proxies->addresses, user.prefixes);
    proxies->addresses.seal();
    proxies->userFields = user.fields;
    proxies->lists = lists;
    proxies->user = user;
    return proxies;
}

TrustedProxiesPtr currentTrustedProxies()
{
    // The built-in set is made once, before any lock, so that reading the set in force never
    // writes: the scans' threads ask for it all at once.
    static const TrustedProxiesPtr builtIn = makeTrustedProxies(builtInProxyLists(), {});
    std::lock_guard lock(proxiesMutex);
    return proxiesInForce ? proxiesInForce : builtIn;
}

void setTrustedProxies(TrustedProxiesPtr proxies)
{
    std::lock_guard lock(proxiesMutex);
    proxiesInForce = std::move(proxies);
}

void loadTrustedProxies()
{
    setTrustedProxies(makeTrustedProxies(proxyListsInForce(loadProxyLists()), loadUserProxySettings()));
}
