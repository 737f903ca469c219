#pragma once

#include "core/tables/TableTexts.h"

#include <QString>
#include <QStringList>

// Every text that the page "抓取网址" shows.
namespace CoverageUiTexts {

inline const QString Page = QStringLiteral("抓取网址");

inline const QString CrawlerLabel = QStringLiteral("爬虫");
inline const QString AllCrawlers = QStringLiteral("全部爬虫");
// An agent of a crawler in the crawler list: "谷歌搜索 / Googlebot Smartphone".
inline const QString CrawlerAgentItem = QStringLiteral("%1 / %2");
inline const QString StatusLabel = QStringLiteral("状态");
inline const QString TypeLabel = QStringLiteral("类型");
inline const QString All = QStringLiteral("全部");
inline const QStringList StatusEntries { All, QStringLiteral("2xx"), QStringLiteral("3xx"), QStringLiteral("4xx"), QStringLiteral("5xx") };
// In the order of UrlType.
inline const QStringList TypeNames = TableTexts::TypeNames;
inline const QString FromLabel = QStringLiteral("从");
inline const QString ToLabel = QStringLiteral("到");
inline const QString DateFormat = QStringLiteral("yyyy-MM-dd");
inline const QString ContainsLabel = QStringLiteral("网址包含");
inline const QString GenuineOnly = QStringLiteral("只算真实爬虫");
inline const QString WithQuery = QStringLiteral("区分查询参数");
inline const QString CaseSensitive = QStringLiteral("网址区分大小写");
inline const QString Analyse = QStringLiteral("分析网址");
inline const QString Cancel = QStringLiteral("取消");
inline const QString ImportList = QStringLiteral("导入网址列表...");
inline const QString DownloadSitemap = QStringLiteral("从网址下载网站地图...");
inline const QString ClearList = QStringLiteral("清除网址列表");

inline const QString UrlTableName = QStringLiteral("网址表");
inline const QString TreeName = QStringLiteral("目录");
inline const QString NeverCrawledTitle = QStringLiteral("从未抓取");
inline const QString OutsideListTitle = QStringLiteral("列表外");

inline const QString UrlColumn = TableTexts::UrlColumn;
inline const QString TypeColumn = TableTexts::KindColumn;
inline const QString CountColumn = TableTexts::CoverageCountColumn;
inline const QString CrawlersColumn = TableTexts::CrawlersColumn;
inline const QString LastStatusColumn = TableTexts::LastStatusColumn;
inline const QString FirstColumn = TableTexts::FirstColumn;
inline const QString LastColumn = TableTexts::LastColumn;
inline const QString AverageMsColumn = TableTexts::TimeColumn;
inline const QString BytesColumn = TableTexts::BytesColumn;
inline const QString InListColumn = TableTexts::InListColumn;
inline const QString Yes = TableTexts::Yes;
inline const QString No = TableTexts::No;
inline const QString DirectoryColumn = TableTexts::DirectoryColumn;
inline const QString UrlsColumn = TableTexts::UrlsColumn;
inline const QString ListUrlsColumn = TableTexts::ListUrlsColumn;
inline const QString ListCrawledColumn = TableTexts::ListCrawledColumn;
inline const QString CoverageColumn = TableTexts::CoverageColumn;
inline const QString Percent = TableTexts::Percent;
inline const QString NoValue = TableTexts::NoValue;
inline const QString DateTimeFormat = TableTexts::DateTimeFormat;

inline const QString Summary = QStringLiteral("网址列表共%1个网址，已抓取%2个（%3%），未抓取%4个");
inline const QString NoList = QStringLiteral("网址列表：未导入");
inline const QString ListLoaded = QStringLiteral("网址列表：%1个网址");

inline const QString Running = QStringLiteral("正在分析网址...%1%");
inline const QString Done = QStringLiteral("分析完毕，网址共%1个");
inline const QString Cancelled = QStringLiteral("已取消");
inline const QString Importing = QStringLiteral("正在导入网址列表...");
inline const QString Downloading = QStringLiteral("正在下载网站地图...%1");
inline const QString Imported = QStringLiteral("已导入网址列表，共%1个网址");
inline const QString MissingSitemaps = QStringLiteral("索引中的以下网站地图不在索引所在的文件夹中，已跳过：\n%1");
// Entries whose last segment is no plain file name: they could name a file outside the index's folder.
inline const QString RefusedSitemaps = QStringLiteral("索引中的以下条目不是单纯的文件名，已拒绝：\n%1");
inline const QString ImportFailed = QStringLiteral("无法导入网址列表“%1”：%2");
inline const QString ListFilesTitle = QStringLiteral("导入网址列表");
inline const QString ListFilesFilter = QStringLiteral("网址列表 (*.xml *.gz *.txt *.csv);;所有文件 (*)");
inline const QString AddressTitle = QStringLiteral("从网址下载网站地图");
inline const QString AddressPrompt = QStringLiteral("网站地图或索引的网址（http 或 https）：");

} // namespace CoverageUiTexts
