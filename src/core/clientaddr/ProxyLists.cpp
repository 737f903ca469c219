#include "core/clientaddr/ProxyLists.h"

#include "core/base/ReadFile.h"
#include "core/clientaddr/AddressText.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimeZone>

using namespace Qt::StringLiterals;

const QList<ProxyListSource> &proxyListSources()
{
    // The owners' own addresses: Cloudflare (www.cloudflare.com/ips), Amazon CloudFront
    // (docs.aws.amazon.com/AmazonCloudFront/latest/DeveloperGuide/LocationsOfEdgeServers.html),
    // Fastly (GET /public-ip-list of api.fastly.com, github.com/fastly/fastly-php docs/Api/PublicIpListApi.md).
    static const QList<ProxyListSource> sources {
        { u"cloudflare-ips-v4.json"_s, u"Cloudflare"_s, QUrl(u"https://www.cloudflare.com/ips-v4"_s), ProxyListFormat::Lines },
        { u"cloudflare-ips-v6.json"_s, u"Cloudflare"_s, QUrl(u"https://www.cloudflare.com/ips-v6"_s), ProxyListFormat::Lines },
        { u"cloudfront.json"_s, u"CloudFront"_s, QUrl(u"https://ip-ranges.amazonaws.com/ip-ranges.json"_s),
          ProxyListFormat::AwsRanges },
        { u"fastly.json"_s, u"Fastly"_s, QUrl(u"https://api.fastly.com/public-ip-list"_s), ProxyListFormat::Fastly },
    };
    return sources;
}

namespace {

bool fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

// Whether `prefix` is a CIDR prefix (or bare address) that a proxy list may hold.
bool validPrefix(const QString &prefix)
{
    const QByteArray bytes = prefix.toLatin1();
    return prefix.size() <= 64 && prefixInterval(std::string_view(bytes.constData(), size_t(bytes.size())),
                                                 MinProxyPrefixV4, MinProxyPrefixV6).has_value();
}

// Appends the strings of `array` to `out`; false when one is no string or no valid prefix.
bool takePrefixes(const QJsonValue &array, QStringList &out, QString *error, const QString &where)
{
    if (!array.isArray())
        return fail(error, u"no \"%1\" array"_s.arg(where));
    for (const QJsonValue &value : array.toArray()) {
        if (!value.isString() || !validPrefix(value.toString()))
            return fail(error, where + u": not a prefix: "_s + value.toString().left(64));
        out.append(value.toString());
    }
    return true;
}

} // namespace

std::optional<QStringList> parseProxyList(const QByteArray &body, ProxyListFormat format, QString *error)
{
    QStringList prefixes;
    if (format == ProxyListFormat::Lines) {
        for (QByteArray line : body.split('\n')) {
            line = line.trimmed();
            if (line.isEmpty())
                continue;
            const QString text = QString::fromLatin1(line);
            if (!validPrefix(text)) {
                fail(error, u"not a prefix: "_s + QString::fromUtf8(line.left(64)));
                return std::nullopt;
            }
            prefixes.append(text);
            if (prefixes.size() > MaxProxyListPrefixes)
                break;
        }
    } else {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
        if (parseError.error != QJsonParseError::NoError) {
            fail(error, u"JSON: %1 (offset %2)"_s.arg(parseError.errorString()).arg(parseError.offset));
            return std::nullopt;
        }
        if (!document.isObject()) {
            fail(error, u"not a JSON object"_s);
            return std::nullopt;
        }
        const QJsonObject root = document.object();
        if (format == ProxyListFormat::Fastly) {
            if (!takePrefixes(root.value("addresses"_L1), prefixes, error, u"addresses"_s)
                || !takePrefixes(root.value("ipv6_addresses"_L1), prefixes, error, u"ipv6_addresses"_s))
                return std::nullopt;
        } else {
            // CloudFront's edges and its origin-facing servers; the rest of Amazon's addresses are no proxy of the site's.
            const auto take = [&](const char *arrayKey, const char *prefixKey) {
                const QJsonValue array = root.value(QLatin1StringView(arrayKey));
                if (!array.isArray())
                    return fail(error, u"no \"%1\" array"_s.arg(QLatin1StringView(arrayKey)));
                for (const QJsonValue &entry : array.toArray()) {
                    const QJsonObject object = entry.toObject();
                    const QString service = object.value("service"_L1).toString();
                    if (service != u"CLOUDFRONT"_s && service != u"CLOUDFRONT_ORIGIN_FACING"_s)
                        continue;
                    const QJsonValue prefix = object.value(QLatin1StringView(prefixKey));
                    if (!prefix.isString() || !validPrefix(prefix.toString()))
                        return fail(error, u"%1: not a prefix: %2"_s.arg(QLatin1StringView(arrayKey), prefix.toString().left(64)));
                    prefixes.append(prefix.toString());
                }
                return true;
            };
            if (!take("prefixes", "ip_prefix") || !take("ipv6_prefixes", "ipv6_prefix"))
                return std::nullopt;
        }
    }
    if (prefixes.isEmpty()) {
        fail(error, u"no prefix"_s);
        return std::nullopt;
    }
    if (prefixes.size() > MaxProxyListPrefixes) {
        fail(error, u"more than %1 prefixes"_s.arg(MaxProxyListPrefixes));
        return std::nullopt;
    }
    prefixes.removeDuplicates();
    return prefixes;
}

QString proxyListFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + u"/proxy-ranges"_s;
}

StoredProxyLists loadProxyLists()
{
    StoredProxyLists lists;
    for (const ProxyListSource &source : proxyListSources()) {
        const std::optional<QByteArray> bytes = readWholeFile(proxyListFolder() + u'/' + source.name, MaxProxyListBytes);
        if (!bytes)
            continue;
        const QJsonObject root = QJsonDocument::fromJson(*bytes).object();
        const QDateTime fetched = QDateTime::fromString(root.value("fetched"_L1).toString(), Qt::ISODate);
        QStringList prefixes;
        if (!fetched.isValid() || !takePrefixes(root.value("prefixes"_L1), prefixes, nullptr, {}) || prefixes.isEmpty()
            || prefixes.size() > MaxProxyListPrefixes)
            continue;
        lists[source.name] = StoredProxyList { source.name, fetched.toUTC(), prefixes };
    }
    return lists;
}

const StoredProxyLists &builtInProxyLists()
{
    // As Cloudflare publishes them at www.cloudflare.com/ips-v4 and /ips-v6.
    static const StoredProxyLists lists = [] {
        const QDateTime published(QDate(2026, 10, 1), QTime(0, 0), QTimeZone::utc());
        StoredProxyLists built;
        built[u"cloudflare-ips-v4.json"_s] = StoredProxyList {
            u"cloudflare-ips-v4.json"_s, published,
            { u"173.245.48.0/20"_s, u"103.21.244.0/22"_s, u"103.22.200.0/22"_s, u"103.31.4.0/22"_s, u"141.101.64.0/18"_s,
              u"108.162.192.0/18"_s, u"190.93.240.0/20"_s, u"188.114.96.0/20"_s, u"197.234.240.0/22"_s,
              u"198.41.128.0/17"_s, u"162.158.0.0/15"_s, u"104.16.0.0/13"_s, u"104.24.0.0/14"_s, u"172.64.0.0/13"_s,
              u"131.0.72.0/22"_s },
            true
        };
        built[u"cloudflare-ips-v6.json"_s] = StoredProxyList {
            u"cloudflare-ips-v6.json"_s, published,
            { u"2400:cb00::/32"_s, u"2606:4700::/32"_s, u"2803:f800::/32"_s, u"2405:b500::/32"_s, u"2405:8100::/32"_s,
              u"2a06:98c0::/29"_s, u"2c0f:f248::/32"_s },
            true
        };
        return built;
    }();
    return lists;
}

StoredProxyLists proxyListsInForce(const StoredProxyLists &stored)
{
    StoredProxyLists lists = stored;
    for (const auto &[name, list] : builtInProxyLists()) {
        const auto found = lists.find(name);
        if (found == lists.end() || found->second.fetched <= list.fetched)
            lists[name] = list;
    }
    return lists;
}

bool storeProxyList(const QString &name, const QStringList &prefixes, const QDateTime &fetched, QString *error)
{
    const bool known = std::any_of(proxyListSources().begin(), proxyListSources().end(),
                                   [&](const ProxyListSource &s) { return s.name == name; });
    if (!known)
        return fail(error, u"not a proxy list: "_s + name.left(100));
    if (!QDir().mkpath(proxyListFolder()))
        return fail(error, u"cannot make "_s + proxyListFolder());
    QSaveFile file(proxyListFolder() + u'/' + name);
    if (!file.open(QIODevice::WriteOnly))
        return fail(error, file.errorString());
    const QJsonObject root { { "fetched"_L1, fetched.toUTC().toString(Qt::ISODate) },
                             { "prefixes"_L1, QJsonArray::fromStringList(prefixes) } };
    file.write(QJsonDocument(root).toJson(QJsonDocument::Indented));
    if (!file.commit())
        return fail(error, file.errorString());
    return true;
}

QString userProxySettingsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + u"/trusted-proxies.json"_s;
}

UserProxySettings loadUserProxySettings()
{
    const std::optional<QByteArray> bytes = readWholeFile(userProxySettingsPath(), MaxProxyListBytes);
    if (!bytes)
        return {};
    const QJsonObject root = QJsonDocument::fromJson(*bytes).object();
    UserProxySettings settings;
    const auto strings = [](const QJsonValue &value) {
        QStringList list;
        for (const QJsonValue &item : value.toArray())
            list.append(item.toString());
        return list;
    };
    // What does not read back as it was written is left out, not trusted.
    settings.prefixes = prefixLinesOf(strings(root.value("prefixes"_L1)).join(u'\n')).prefixes;
    settings.fields = fieldLinesOf(strings(root.value("fields"_L1)).join(u'\n')).prefixes;
    return settings;
}

bool saveUserProxySettings(const UserProxySettings &settings, QString *error)
{
    const QString path = userProxySettingsPath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return fail(error, u"cannot make "_s + QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(error, file.errorString());
    const QJsonObject root { { "prefixes"_L1, QJsonArray::fromStringList(settings.prefixes) },
                             { "fields"_L1, QJsonArray::fromStringList(settings.fields) } };
    file.write(QJsonDocument(root).toJson(QJsonDocument::Indented));
    if (!file.commit())
        return fail(error, file.errorString());
    return true;
}

PrefixLines prefixLinesOf(const QString &text)
{
    PrefixLines lines;
    for (const QString &raw : text.split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (validPrefix(line))
            lines.prefixes.append(line);
        else
            lines.invalid.append(line);
    }
    lines.prefixes.removeDuplicates();
    return lines;
}

PrefixLines fieldLinesOf(const QString &text)
{
    static const QRegularExpression name(u"^[A-Za-z0-9_()-]{1,64}$"_s);
    PrefixLines lines;
    for (const QString &raw : text.split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (name.match(line).hasMatch())
            lines.prefixes.append(line);
        else
            lines.invalid.append(line);
    }
    lines.prefixes.removeDuplicates();
    return lines;
}
