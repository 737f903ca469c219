#pragma once

#include <QString>

// What the robots module tells the user: the tables' captions and notes, and the causes named when
// a copy of robots.txt cannot be taken.
namespace RobotsTexts {

// The per-crawler table.
inline const QString Crawler = QStringLiteral("爬虫");
inline const QString Records = QStringLiteral("抓取次数");
inline const QString Disallowed = QStringLiteral("禁止抓取的次数");
inline const QString ViolationRatio = QStringLiteral("违规比例");
inline const QString DisallowedUrls = QStringLiteral("违规网址数");
inline const QString RobotsRequests = QStringLiteral("robots.txt请求次数");
inline const QString LastRobotsRequest = QStringLiteral("最近请求robots.txt");
inline const QString RobotsStatuses = QStringLiteral("robots.txt状态");
inline const QString CrawlDelay = QStringLiteral("Crawl-delay");
inline const QString MinutesOverDelay = QStringLiteral("超出Crawl-delay的分钟数");
inline const QString Note = QStringLiteral("说明");
// The violations table.
inline const QString Url = QStringLiteral("网址");
inline const QString Count = QStringLiteral("次数");
inline const QString First = QStringLiteral("首次");
inline const QString Last = QStringLiteral("最近");
inline const QString Rule = QStringLiteral("规则");
inline const QString Group = QStringLiteral("组");
inline const QString Line = QStringLiteral("行号");
inline const QString RuleText = QStringLiteral("第%1行 %2");
// A status and its count in the robots.txt status column.
inline const QString StatusCount = QStringLiteral("%1×%2");

// The notes, from the owners' own pages: fetchers that a user triggers may pass robots.txt by;
// Google does not read Crawl-delay.
inline const QString UserTriggered = QStringLiteral("%1 由用户触发，其所有者说明它可能不遵守robots.txt");
inline const QString UserTriggeredObeys = QStringLiteral("%1 由用户触发，其所有者说明它仍遵守robots.txt");
inline const QString NoCrawlDelay = QStringLiteral("Google不支持Crawl-delay");
inline const QString NotJudged = QStringLiteral("%1 次抓取早于robots.txt的生效日期，未判定");
inline const QString NoteSeparator = QStringLiteral("；");

// Causes.
inline const QString CannotOpen = QStringLiteral("无法打开文件：%1");
inline const QString TooLarge = QStringLiteral("超过 %1 MiB 的上限");
inline const QString NotText = QStringLiteral("不是文本文件");
inline const QString BadAddress = QStringLiteral("不是 http 或 https 网址");
inline const QString HttpStatus = QStringLiteral("服务器回答 HTTP %1");
inline const QString TooManyRedirects = QStringLiteral("重定向超过 %1 次");
inline const QString TimedOut = QStringLiteral("%1 秒内未下载完");
inline const QString NetworkError = QStringLiteral("网络错误：%1");
inline const QString Cancelled = QStringLiteral("已取消");

} // namespace RobotsTexts
