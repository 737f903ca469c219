#pragma once

#include <QString>
#include <QStringList>

// Every text that the page "来源分析" and its dialog show, but the tables' captions (the core's).
namespace ReferralUiTexts {

inline const QString Page = QStringLiteral("来源分析");

inline const QString SourceLabel = QStringLiteral("来源");
inline const QString AllSources = QStringLiteral("全部来源");
inline const QString TypeLabel = QStringLiteral("类型");
inline const QString All = QStringLiteral("全部");
inline const QString FromLabel = QStringLiteral("从");
inline const QString ToLabel = QStringLiteral("到");
inline const QString DateFormat = QStringLiteral("yyyy-MM-dd");
inline const QString HostLabel = QStringLiteral("主机包含");
inline const QString GenuineOnly = QStringLiteral("只算真实爬虫");
inline const QString Analyse = QStringLiteral("分析来源");
inline const QString Cancel = QStringLiteral("取消");
inline const QString EditSources = QStringLiteral("自定义来源...");

inline const QString OwnerTableName = QStringLiteral("来源表");
inline const QString LandingTableName = QStringLiteral("着陆页");
inline const QString CrawledNotVisitedTitle = QStringLiteral("抓取过但没有来访的网址");
inline const QString VisitedNotCrawledTitle = QStringLiteral("有来访但没有抓取的网址");
inline const QString ChartName = QStringLiteral("每日来访与抓取");
inline const QString ChartTitle = QStringLiteral("每日来访与抓取：%1");
inline const QString VisitsSeries = QStringLiteral("来访次数");
inline const QString CrawlsSeries = QStringLiteral("抓取次数");
inline const QString ChartDayFormat = QStringLiteral("M-d");

inline const QString NoReferer = QStringLiteral("日志没有cs(Referer)字段，只能按utm_source识别来源");
inline const QString Running = QStringLiteral("正在分析来源... %1%");
inline const QString Cancelled = QStringLiteral("来源分析已取消");
inline const QString Done = QStringLiteral("来源分析完成：%1 次来访，%2 次抓取");

// The dialog of the user's sources.
inline const QString DialogTitle = QStringLiteral("自定义来源");
inline const QString ListName = QStringLiteral("自定义来源");
inline const QString Add = QStringLiteral("添加");
inline const QString Remove = QStringLiteral("删除");
inline const QString OwnerLabel = QStringLiteral("所有者");
inline const QString KindLabel = QStringLiteral("类型");
inline const QString HostsLabel = QStringLiteral("主机（每行一个）");
inline const QString UtmLabel = QStringLiteral("utm_source值（每行一个）");
inline const QString BuiltInTitle = QStringLiteral("内置来源");
inline const QString NewOwner = QStringLiteral("新来源");
inline const QString NeedsOwner = QStringLiteral("第 %1 个来源没有所有者。");
inline const QString NeedsHost = QStringLiteral("来源“%1”至少需要一个主机或utm_source值。");
inline const QString BadHost = QStringLiteral("来源“%1”的主机“%2”不是主机名。");
inline const QString NotSaved = QStringLiteral("无法保存自定义来源到 %1：%2");
inline const QString FileDamaged = QStringLiteral("自定义来源文件 %1 无法读取（%2），本次未使用其中的来源。");

} // namespace ReferralUiTexts
