#pragma once

#include <QString>
#include <QStringList>

// The texts of result tables' cells, shared by the pages, their exports and the command line.
namespace TableTexts {

inline const QString NoValue = QStringLiteral("—");
inline const QString Percent = QStringLiteral("%1%");
inline const QString DateTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
inline const QString DateFormat = QStringLiteral("yyyy-MM-dd");
inline const QString Kilobytes = QStringLiteral("%1 KB");
inline const QString Megabytes = QStringLiteral("%1 MB");
inline const QString Gigabytes = QStringLiteral("%1 GB");


// The crawler report's summary.
inline const QString AllCrawlers = QStringLiteral("合计");
inline const QString CrawlerColumn = QStringLiteral("搜索引擎");
inline const QString KindColumn = QStringLiteral("类型");
inline const QString KindSearchEngine = QStringLiteral("搜索引擎");
inline const QString KindAiCrawler = QStringLiteral("AI爬虫");
inline const QString RecordsColumn = QStringLiteral("抓取次数");
inline const QString ShareColumn = QStringLiteral("占全部记录");
inline const QString UrlsColumn = QStringLiteral("网址数");
inline const QString IpsColumn = QStringLiteral("IP数");
inline const QString S2xxColumn = QStringLiteral("2xx");
inline const QString S3xxColumn = QStringLiteral("3xx");
inline const QString S4xxColumn = QStringLiteral("4xx");
inline const QString S5xxColumn = QStringLiteral("5xx");
inline const QString BytesColumn = QStringLiteral("流量");
inline const QString TimeColumn = QStringLiteral("平均耗时(毫秒)");
inline const QString FirstColumn = QStringLiteral("首次抓取");
inline const QString LastColumn = QStringLiteral("最近抓取");
// The report's lists, and its days and hours.
inline const QString UrlColumn = QStringLiteral("网址");
inline const QString StatusColumn = QStringLiteral("状态");
inline const QString CountColumn = QStringLiteral("次数");
inline const QString DayColumn = QStringLiteral("日期");
inline const QString HourColumn = QStringLiteral("小时");

// The crawler check: its columns beside the summary, the list of impostors, every IP's verdict.
inline const QStringList VerifySummaryColumns { QStringLiteral("搜索引擎"), QStringLiteral("真实"),
                                                 QStringLiteral("冒充"), QStringLiteral("未验证"),
                                                 QStringLiteral("说明") };
inline const QStringList ImpostorColumns { QStringLiteral("IP"), QStringLiteral("记录数"),
                                           QStringLiteral("反向解析名称"), QStringLiteral("搜索引擎") };
inline const QString VerdictColumn = QStringLiteral("结果");
inline const QStringList VerdictNames { QStringLiteral("真实"), QStringLiteral("冒充"), QStringLiteral("未验证") };
inline const QString VerdictCell = QStringLiteral("%1 (%2个IP)");
inline const QString CannotVerify = QStringLiteral("无法验证：该搜索引擎没有公布用于验证的域名");
inline const QString NoDnsServerAnswered = QStringLiteral("没有DNS服务器应答，所有IP均未验证");
inline const QString DnsCannotSeePublicNames = QStringLiteral("DNS服务器无法解析公网域名，无法验证");
inline const QString SomeLookupsFailed = QStringLiteral("%1个IP的DNS查询超时或失败");
inline const QString SomeNotAddresses = QStringLiteral("%1个IP不是有效的地址");
inline const QString DecidedByRanges = QStringLiteral("%1个IP按公布的IP段判定");
inline const QString DecidedByDns = QStringLiteral("%1个IP按DNS判定");
inline const QString VerifyCancelledNote = QStringLiteral("验证已取消，未完成的IP记为未验证");
inline const QString NoReverseName = QStringLiteral("（无反向解析记录）");
inline const QString UnreadableReverseName = QStringLiteral("（无法读取的名称）");
inline const QString MoreReverseNames = QStringLiteral("%1 等%2个名称");
// One IP's note: why it stayed unverified, or what decided it.
inline const QString IpNoDomains = QStringLiteral("没有公布用于验证的域名");
inline const QString IpNotAnAddress = QStringLiteral("不是有效的地址");
inline const QString IpNoAnswer = QStringLiteral("DNS查询超时或失败");
inline const QString IpCancelled = QStringLiteral("验证已取消");
inline const QString IpDnsBlind = QStringLiteral("DNS服务器无法解析公网域名");
inline const QString IpByRanges = QStringLiteral("按公布的IP段判定");
inline const QString IpByDns = QStringLiteral("按DNS判定");

// The URL page's tables.
inline const QString CoverageCountColumn = QStringLiteral("抓取次数");
inline const QString CrawlersColumn = QStringLiteral("爬虫数");
inline const QString LastStatusColumn = QStringLiteral("最近状态");
inline const QString InListColumn = QStringLiteral("在网址列表中");
inline const QString Yes = QStringLiteral("是");
inline const QString No = QStringLiteral("否");
inline const QString DirectoryColumn = QStringLiteral("目录");
inline const QString ListUrlsColumn = QStringLiteral("列表网址数");
inline const QString ListCrawledColumn = QStringLiteral("已抓取");
inline const QString CoverageColumn = QStringLiteral("覆盖率");
// In the order of UrlType.
inline const QStringList TypeNames { QStringLiteral("页面"), QStringLiteral("图片"), QStringLiteral("样式"),
                                     QStringLiteral("脚本"), QStringLiteral("其他") };

} // namespace TableTexts
