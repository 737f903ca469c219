#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <map>
#include <optional>

// The proxies a forwarding field is believed from: the CDNs' published address lists (fetched on
// the user's command and kept in the cache folder with their date) and the user's own prefixes
// and field names (kept in the configuration folder). Written only on the user's command,
// atomically.

// How an owner writes its list.
enum class ProxyListFormat : quint8 {
    Lines,     // one prefix a line (Cloudflare's ips-v4 and ips-v6)
    AwsRanges, // ip-ranges.json: "prefixes"/"ipv6_prefixes" objects, those of the services named
    Fastly,    // public-ip-list: "addresses" and "ipv6_addresses" arrays
};

// One list that an owner publishes, and the name it is stored under.
struct ProxyListSource
{
    QString name;  // file name in the cache folder
    QString owner; // as shown
    QUrl url;
    ProxyListFormat format = ProxyListFormat::Lines;
};

// The CDNs' lists, in the order they are fetched.
const QList<ProxyListSource> &proxyListSources();

// A list read back or fetched: its prefixes in CIDR form and the date it was fetched.
struct StoredProxyList
{
    QString name;
    QDateTime fetched; // UTC
    QStringList prefixes;
    bool builtIn = false; // the copy built into the program, not one downloaded
};

// Stored lists by name.
using StoredProxyLists = std::map<QString, StoredProxyList>;

// Most bytes taken of one owner's answer: ip-ranges.json is a few megabytes.
inline constexpr qint64 MaxProxyListBytes = 16 * 1024 * 1024;
// Most prefixes one list may hold.
inline constexpr int MaxProxyListPrefixes = 20000;
// Shortest prefixes a list may hold: a list that would trust a large part of the Internet is hostile.
inline constexpr int MinProxyPrefixV4 = 8;
inline constexpr int MinProxyPrefixV6 = 16;

// The prefixes of an owner's answer in `format`, or nothing with `error` saying why: not in the
// format, no prefix at all, a prefix that is no valid CIDR or is too short, too many prefixes.
std::optional<QStringList> parseProxyList(const QByteArray &body, ProxyListFormat format, QString *error = nullptr);

// The folder of the stored lists: "proxy-ranges" in QStandardPaths::CacheLocation.
QString proxyListFolder();
// Every stored list of proxyListSources() that reads back valid; a damaged one is left out.
StoredProxyLists loadProxyLists();
// The lists built into the program with the date they were published: Cloudflare's, which is short
// and seldom changes. CloudFront's and Fastly's are long and change often: they are only downloaded.
const StoredProxyLists &builtInProxyLists();
// The lists in force: each built-in list unless `stored` holds a newer copy of it, and the other stored lists.
StoredProxyLists proxyListsInForce(const StoredProxyLists &stored);
// Stores `prefixes` as `name` with `fetched`, replacing the file whole or not at all.
bool storeProxyList(const QString &name, const QStringList &prefixes, const QDateTime &fetched, QString *error);

// The user's own: prefixes of proxies to trust and names of forwarding fields.
struct UserProxySettings
{
    QStringList prefixes;
    QStringList fields;
    bool operator==(const UserProxySettings &) const = default;
};

// The file of the user's settings: "trusted-proxies.json" in QStandardPaths::AppConfigLocation.
QString userProxySettingsPath();
// The user's settings as stored; empty when there are none or the file is damaged.
UserProxySettings loadUserProxySettings();
// Stores `settings` whole or not at all.
bool saveUserProxySettings(const UserProxySettings &settings, QString *error);

// The lines of `text` that are prefixes, and those that are not (as written, trimmed). Empty
// lines and lines starting with "#" are neither.
struct PrefixLines
{
    QStringList prefixes;
    QStringList invalid;
};
PrefixLines prefixLinesOf(const QString &text);
// The field names of `text`, one a line: letters, digits, "-", "_", "(" and ")"; the others invalid.
PrefixLines fieldLinesOf(const QString &text);
