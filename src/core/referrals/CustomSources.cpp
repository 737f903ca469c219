#include "core/referrals/CustomSources.h"

#include "core/base/ReadFile.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace {

// Largest file read: a few hundred entries take some kilobytes.
constexpr qint64 MaxFileBytes = 1024 * 1024;

// The texts of `value` as a source matches them: trimmed, a-z in lower case.
std::optional<QStringList> foldedTextsOf(const QJsonValue &value)
{
    std::optional<QStringList> texts = jsonTexts(value);
    if (texts) {
        for (QString &text : *texts)
            text = text.trimmed().toLower();
    }
    return texts;
}

} // namespace

QString customSourceFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + u"/custom-sources.json"_s;
}

CustomSourceRead readCustomSources(const QString &path)
{
    CustomSourceRead read;
    const auto damaged = [&](const QString &why) {
        read.sources.clear();
        read.damage = why;
        return read;
    };
    const JsonListRead file = readJsonList(path, MaxFileBytes, u"sources"_s);
    if (file.damage)
        return damaged(*file.damage);
    for (const QJsonValue entry : file.list) {
        const QJsonObject object = entry.toObject();
        const QString owner = object.value("owner"_L1).toString().trimmed();
        const std::optional<SourceKind> kind = kindOfKey(object.value("kind"_L1).toString());
        const std::optional<QStringList> hosts = foldedTextsOf(object.value("hosts"_L1));
        const std::optional<QStringList> utm = foldedTextsOf(object.value("utmSources"_L1));
        if (!entry.isObject() || owner.isEmpty() || !kind || !hosts || !utm || (hosts->isEmpty() && utm->isEmpty()))
            return damaged(u"an entry is incomplete"_s);
        read.sources.push_back(ReferralSource { owner, owner, *kind, *hosts, *utm, true });
    }
    return read;
}

bool writeCustomSources(const std::vector<ReferralSource> &sources, QString *error, const QString &path)
{
    QJsonArray list;
    for (const ReferralSource &source : sources) {
        list.append(QJsonObject {
                { "owner"_L1, source.owner },
                { "kind"_L1, kindKey(source.kind) },
                { "hosts"_L1, QJsonArray::fromStringList(source.hosts) },
                { "utmSources"_L1, QJsonArray::fromStringList(source.utmSources) },
        });
    }
    return writeJsonList(path, u"sources"_s, list, error);
}

QString typedHost(const QString &typed)
{
    const QString trimmed = typed.trimmed();
    const bool address = trimmed.startsWith(u"http://"_s, Qt::CaseInsensitive) || trimmed.startsWith(u"https://"_s, Qt::CaseInsensitive);
    const std::string host = SourceMatcher::hostOf((address ? trimmed : u"http://"_s + trimmed).toStdString());
    // A pattern's "*" stays; anything else that no host holds makes it none.
    const QString text = QString::fromStdString(host);
    for (const QChar c : text) {
        if (!(c.isLetterOrNumber() || c == u'.' || c == u'-' || c == u'*'))
            return QString();
    }
    return text;
}
