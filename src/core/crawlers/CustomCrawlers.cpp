#include "core/crawlers/CustomCrawlers.h"

#include "core/base/ReadFile.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace {

// Largest file read: a few hundred entries take some kilobytes.
constexpr qint64 MaxFileBytes = 1024 * 1024;

} // namespace

QString customCrawlerFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + u"/custom-crawlers.json"_s;
}

CustomCrawlerRead readCustomCrawlers(const QString &path)
{
    CustomCrawlerRead read;
    const auto damaged = [&](const QString &why) {
        read.crawlers.clear();
        read.damage = why;
        return read;
    };
    const JsonListRead file = readJsonList(path, MaxFileBytes, u"crawlers"_s);
    if (file.damage)
        return damaged(*file.damage);
    for (const QJsonValue entry : file.list) {
        const QJsonObject object = entry.toObject();
        const QString name = object.value("name"_L1).toString();
        const QString kind = object.value("kind"_L1).toString();
        const std::optional<QStringList> tokens = jsonTexts(object.value("tokens"_L1));
        const std::optional<QStringList> domains = jsonTexts(object.value("domains"_L1));
        const std::optional<QStringList> rangeFiles = jsonTexts(object.value("rangeFiles"_L1));
        if (!entry.isObject() || name.trimmed().isEmpty() || (kind != u"search"_s && kind != u"ai"_s) || !tokens
            || tokens->isEmpty() || !domains || !rangeFiles)
            return damaged(u"an entry is incomplete"_s);
        const std::optional<QStringList> robotsTokens = jsonTexts(object.value("robotsTokens"_L1));
        if (!robotsTokens)
            return damaged(u"an entry is incomplete"_s);
        // Agents are optional: each a name and the token of its user agent.
        std::vector<CrawlerAgent> agents;
        const QJsonValue agentList = object.value("agents"_L1);
        if (!agentList.isUndefined() && !agentList.isArray())
            return damaged(u"an entry is incomplete"_s);
        for (const QJsonValue agent : agentList.toArray()) {
            const QString agentName = agent.toObject().value("name"_L1).toString();
            const QString token = agent.toObject().value("token"_L1).toString();
            if (!agent.isObject() || agentName.trimmed().isEmpty() || token.isEmpty())
                return damaged(u"an agent is incomplete"_s);
            agents.push_back(CrawlerAgent { agentName, { token } });
        }
        Crawler crawler { name, kind == u"ai"_s ? CrawlerKind::AiCrawler : CrawlerKind::SearchEngine,
                          *tokens, *domains, *rangeFiles, true };
        crawler.agents = std::move(agents);
        crawler.robotsTokens = *robotsTokens;
        read.crawlers.push_back(std::move(crawler));
    }
    return read;
}

bool writeCustomCrawlers(const std::vector<Crawler> &crawlers, QString *error, const QString &path)
{
    QJsonArray list;
    for (const Crawler &crawler : crawlers) {
        QJsonObject entry {
                { "name"_L1, crawler.displayName },
                { "kind"_L1, crawler.kind == CrawlerKind::AiCrawler ? u"ai"_s : u"search"_s },
                { "tokens"_L1, QJsonArray::fromStringList(crawler.tokens) },
                { "domains"_L1, QJsonArray::fromStringList(crawler.domains) },
                { "rangeFiles"_L1, QJsonArray::fromStringList(crawler.rangeFiles) },
                { "robotsTokens"_L1, QJsonArray::fromStringList(crawler.robotsTokens) },
        };
        if (!crawler.agents.empty()) {
            QJsonArray agents;
            for (const CrawlerAgent &agent : crawler.agents)
                agents.append(QJsonObject { { "name"_L1, agent.name }, { "token"_L1, agent.tokens.value(0) } });
            entry.insert("agents"_L1, agents);
        }
        list.append(entry);
    }
    return writeJsonList(path, u"crawlers"_s, list, error);
}

QString iisToken(const QString &typed)
{
    QString token = typed.trimmed();
    token.replace(u' ', u'+');
    return token;
}
