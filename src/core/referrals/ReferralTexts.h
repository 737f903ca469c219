#pragma once

#include <QString>

// The captions of the referral tables, which the page, its export and the command line share, and
// the kinds as shown.
namespace ReferralTexts {

inline const QString KindSearch = QStringLiteral("搜索引擎");
inline const QString KindAi = QStringLiteral("AI助手");

inline const QString SourceColumn = QStringLiteral("来源");
inline const QString KindColumn = QStringLiteral("类型");
inline const QString ProductsColumn = QStringLiteral("产品");
inline const QString VisitsColumn = QStringLiteral("来访次数");
inline const QString VisitorIpsColumn = QStringLiteral("访客IP数");
inline const QString CrawlsColumn = QStringLiteral("抓取次数");
inline const QString CrawlsPerVisitColumn = QStringLiteral("每次来访的抓取次数");
inline const QString CrawledUrlsColumn = QStringLiteral("被抓取的网址数");
inline const QString VisitedUrlsColumn = QStringLiteral("有来访的网址数");
inline const QString FirstVisitColumn = QStringLiteral("首次来访");
inline const QString LastVisitColumn = QStringLiteral("最近来访");
inline const QString UrlColumn = QStringLiteral("网址");
inline const QString SourceCrawlsColumn = QStringLiteral("该来源爬虫的抓取次数");
inline const QString LastCrawlColumn = QStringLiteral("最近抓取");
inline const QString HostsColumn = QStringLiteral("主机");
inline const QString UtmColumn = QStringLiteral("utm_source");

} // namespace ReferralTexts
