#pragma once

#include <QString>

// The captions of the crawler tables that the pages, their exports and the command line share.
namespace CrawlerTexts {

inline const QString CrawlerColumn = QStringLiteral("搜索引擎");
inline const QString AgentColumn = QStringLiteral("代理");
inline const QString RecordsColumn = QStringLiteral("抓取次数");
inline const QString ShareOfCrawlerColumn = QStringLiteral("占该爬虫");
inline const QString UrlsColumn = QStringLiteral("网址数");
inline const QString IpsColumn = QStringLiteral("IP数");
inline const QString BytesColumn = QStringLiteral("流量");
inline const QString TimeColumn = QStringLiteral("平均耗时(毫秒)");
inline const QString FirstColumn = QStringLiteral("首次抓取");
inline const QString LastColumn = QStringLiteral("最近抓取");
inline const QString MobileShareColumn = QStringLiteral("移动端占比");

} // namespace CrawlerTexts
