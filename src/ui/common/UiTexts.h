#pragma once

#include "core/tables/TableTexts.h"

#include <QString>
#include <QStringList>

// Every text that the window shows. The core's own messages live in src/core/Texts.h.
namespace UiTexts {

// The program's title: the application's, the message boxes', the window caption's first part.
inline const QString AppTitle = QStringLiteral("Ostrevan");
// The version text that the window caption and the update address carry.
inline const QString SoftVersion = QStringLiteral("1.03.20150427");

// The window's font; fontconfig substitutes a CJK font where this one is missing.
inline const QString FontFamily = QStringLiteral("宋体");

// Menu.
inline const QString MenuFile = QStringLiteral(" 文 件 ");
inline const QString MenuLoadLog = QStringLiteral("加载IIS日志文件");
inline const QString MenuExit = QStringLiteral("退出");
inline const QString MenuAbout = QStringLiteral(" 关 于 ");
inline const QString MenuUpdate = QStringLiteral("软件升级");

// Pages; the first page's caption is the program's title.
inline const QString CrawlerPage = QStringLiteral("搜索引擎抓取日志");
inline const QString AboutPage = QStringLiteral("关于");

// Input strips.
inline const QString ByRangeLabel = QStringLiteral("按量查看");
inline const QString ByKeywordLabel = QStringLiteral("按关键词");
inline const QString CrawlerLabel = QStringLiteral("查询搜索引擎抓取日志");
inline const QString ShowButton = QStringLiteral("查看");
inline const QString NextPageButton = QStringLiteral("下一页");
inline const QString PreviousPageButton = QStringLiteral("上一页");
// The range shown at start: its first and last line number.
inline const QString InitialRangeStart = QStringLiteral("0");
inline const QString InitialRangeEnd = QStringLiteral("100");

// The hidden group, never seen but named all the same.
inline const QString HiddenGroupCaption = QStringLiteral("GroupBox3");
inline const QString ColumnSetUpButton = QStringLiteral("Button_ChuShiHua");
inline const QString RefreshButton = QStringLiteral("刷新");

// Status bar, panels 0 and 1.
inline const QString Loading = QStringLiteral("正在加载日志文件...");
inline const QString Loaded = QStringLiteral("日志文件加载完毕...");
inline const QString LineCount = QStringLiteral("日志共%1条");
// Panel 0 while a load runs, with the percentage of bytes read; after a load of several files.
inline const QString LoadingPercent = QStringLiteral("正在加载日志文件...%1%");
inline const QString LoadedFiles = QStringLiteral("日志文件加载完毕...（%1个文件）");
// The information box for a load asked for while another one runs.
inline const QString LoadRunning = QStringLiteral("正在加载日志文件，请稍候！");

// Status bar, panel 2: the views' counts. The keyword or crawler name goes first, as typed.
inline const QString RangeCount = QStringLiteral("加载日志共%1条");
inline const QString KeywordCount = QStringLiteral("%1相关日志共%2条");
inline const QString CrawlerCount = QStringLiteral("%1抓取日志共%2条");

// Information boxes of the views.
inline const QString NoLogLoaded = QStringLiteral("请加载日志文件！");
inline const QString MissingRange = QStringLiteral("缺乏参数无法查询！");
inline const QString NoPreviousPage = QStringLiteral("没有上一页了！");
inline const QString KeywordGuard = QStringLiteral("关键词不可为空或日志文件没有加载！");
// The first table's columns before any log is loaded.
inline const QString FirstFormColumn = QStringLiteral("000");

// Names that a screen reader speaks for controls that have no text of their own, or share one.
inline const QString RangeStartName = QStringLiteral("起始行号");
inline const QString RangeEndName = QStringLiteral("结束行号");
inline const QString ShowRangeName = QStringLiteral("按量查看");
inline const QString NextPageName = QStringLiteral("下一页");
inline const QString PreviousPageName = QStringLiteral("上一页");
inline const QString KeywordName = QStringLiteral("关键词");
inline const QString ShowKeywordName = QStringLiteral("按关键词查看");
inline const QString CrawlerName = QStringLiteral("搜索引擎");
inline const QString ShowCrawlerName = QStringLiteral("查看搜索引擎抓取日志");
inline const QString LogTableName = QStringLiteral("日志记录");
inline const QString CrawlerTableName = QStringLiteral("搜索引擎抓取日志记录");
inline const QString PagesName = QStringLiteral("页面");
inline const QString VersionName = QStringLiteral("软件版本");

// What the status panels are for, as a screen reader describes them; their names are their texts.
inline const QString ProgressPanelDescription = QStringLiteral("加载进度");
inline const QString LineCountPanelDescription = QStringLiteral("日志行数");
inline const QString ResultPanelDescription = QStringLiteral("查询结果");

// Copy, export and sort of the result tables.
inline const QString MenuExportTable = QStringLiteral("导出当前表格...");
inline const QString MenuLoadLogs = QStringLiteral("加载多个日志文件...");
inline const QString CopyRows = QStringLiteral("复制");
inline const QString CopyRowsWithCaptions = QStringLiteral("复制（含列名）");
inline const QString ExportRows = QStringLiteral("导出...");
inline const QString CopyCapped = QStringLiteral("只复制了选中的前%1条（共选中%2条）");
inline const QString ExportDialogTitle = QStringLiteral("导出当前表格");
inline const QString ExportFilter = QStringLiteral("CSV 文件 (*.csv);;所有文件 (*)");
inline const QString ExportSuffix = QStringLiteral("csv");
inline const QString ExportProgress = QStringLiteral("正在导出%1/%2条...");
inline const QString ExportDone = QStringLiteral("已导出%1条到%2");
inline const QString ExportCancelled = QStringLiteral("已取消导出");
inline const QString CancelExport = QStringLiteral("取消导出");
inline const QString Sorting = QStringLiteral("正在排序...");
inline const QString NoTableOnPage = QStringLiteral("当前页面没有表格！");

// The dialog for a style that cannot be found, with the style's name.
inline const QString StyleNotFound = QStringLiteral("Style '%1' not found");
// The error box's text for a failure that carries no message of its own.
inline const QString UnknownFailure = QStringLiteral("Unknown failure");

// The crawler report page, after the crawler page.
inline const QString ReportPage = QStringLiteral("抓取统计");
inline const QString ReportButton = QStringLiteral("统计");
inline const QString ReportUtcSwitch = QStringLiteral("显示UTC时间");
inline const QString ReportZoneCaption = QStringLiteral("时间：%1 (%2)");
inline const QString ReportUtcOffset = QStringLiteral("UTC%1%2:%3");
inline const QString ReportRunning = QStringLiteral("正在统计抓取记录...%1%");
inline const QString ReportDone = QStringLiteral("统计完毕，抓取共%1条");
inline const QString ReportAllCrawlers = TableTexts::AllCrawlers;
inline const QString ReportNoValue = TableTexts::NoValue;
inline const QString ReportPercent = TableTexts::Percent;
inline const QString ReportDateTimeFormat = TableTexts::DateTimeFormat;
inline const QString ReportDayFormat = QStringLiteral("MM-dd");
inline const QString ReportKilobytes = TableTexts::Kilobytes;
inline const QString ReportMegabytes = TableTexts::Megabytes;
inline const QString ReportGigabytes = TableTexts::Gigabytes;
// Columns of the summary table.
inline const QString ReportCrawlerColumn = TableTexts::CrawlerColumn;
inline const QString ReportKindColumn = TableTexts::KindColumn;
inline const QString KindSearchEngine = TableTexts::KindSearchEngine;
inline const QString KindAiCrawler = TableTexts::KindAiCrawler;
inline const QString ReportRecordsColumn = TableTexts::RecordsColumn;
inline const QString ReportShareColumn = TableTexts::ShareColumn;
inline const QString ReportUrlsColumn = TableTexts::UrlsColumn;
inline const QString ReportIpsColumn = TableTexts::IpsColumn;
inline const QString Report2xxColumn = TableTexts::S2xxColumn;
inline const QString Report3xxColumn = TableTexts::S3xxColumn;
inline const QString Report4xxColumn = TableTexts::S4xxColumn;
inline const QString Report5xxColumn = TableTexts::S5xxColumn;
inline const QString ReportBytesColumn = TableTexts::BytesColumn;
inline const QString ReportTimeColumn = TableTexts::TimeColumn;
inline const QString ReportFirstColumn = TableTexts::FirstColumn;
inline const QString ReportLastColumn = TableTexts::LastColumn;
// The lists and the charts.
inline const QString ReportUrlColumn = TableTexts::UrlColumn;
inline const QString ReportStatusColumn = TableTexts::StatusColumn;
inline const QString ReportCountColumn = TableTexts::CountColumn;
inline const QString ReportTopUrlsTitle = QStringLiteral("抓取最多的网址（前20）");
inline const QString ReportErrorUrlsTitle = QStringLiteral("出错最多的网址（状态≥400，前20）");
inline const QString ReportPerDayTitle = QStringLiteral("每日抓取次数");
inline const QString ReportPerHourTitle = QStringLiteral("每小时抓取次数");
// Names that a screen reader speaks for the page's tables and charts.
inline const QString ReportSummaryName = QStringLiteral("抓取统计汇总");
inline const QString ReportPerDayName = QStringLiteral("每日抓取次数图");
inline const QString ReportPerHourName = QStringLiteral("每小时抓取次数图");
inline const QString ReportButtonName = QStringLiteral("统计搜索引擎抓取");
// Each crawler's agents beside the summary.
inline const QString ReportAgentsTitle = QStringLiteral("代理明细：%1");
inline const QString ReportAgentsName = QStringLiteral("代理明细");
inline const QString ReportSplitByAgents = QStringLiteral("图表按代理分列");
// Chinese names of the zones a user here is likely to have; any other zone shows its id.
inline const QString ZoneBeijing = QStringLiteral("北京时间");
inline const QString ZoneHongKong = QStringLiteral("香港时间");
inline const QString ZoneMacau = QStringLiteral("澳门时间");
inline const QString ZoneTaipei = QStringLiteral("台北时间");
inline const QString ZoneTokyo = QStringLiteral("东京时间");
inline const QString ZoneSingapore = QStringLiteral("新加坡时间");
inline const QString ZoneUtc = QStringLiteral("协调世界时");
// The crawler check (genuine or impostor by reverse and forward DNS).
inline const QString VerifyButton = QStringLiteral("验证真伪");
inline const QString VerifyCancelButton = QStringLiteral("取消验证");
inline const QString VerifySummaryName = QStringLiteral("验证结果");
inline const QString ImpostorListCaption = QStringLiteral("冒充的IP（双击按IP查找日志）");
inline const QString ImpostorListName = QStringLiteral("冒充的IP");
// Columns of the check's summary and of the impostor list.
inline const QStringList VerifySummaryColumns = TableTexts::VerifySummaryColumns;
inline const QStringList ImpostorColumns = TableTexts::ImpostorColumns;
// A verdict's cell: records, then distinct IPs.
inline const QString VerdictCell = TableTexts::VerdictCell;
// Why a crawler or its IPs stayed unverified.
inline const QString CannotVerify = TableTexts::CannotVerify;
inline const QString NoDnsServerAnswered = TableTexts::NoDnsServerAnswered;
inline const QString DnsCannotSeePublicNames = TableTexts::DnsCannotSeePublicNames;
inline const QString SomeLookupsFailed = TableTexts::SomeLookupsFailed;
inline const QString SomeNotAddresses = TableTexts::SomeNotAddresses;
inline const QString DecidedByRanges = TableTexts::DecidedByRanges;
inline const QString DecidedByDns = TableTexts::DecidedByDns;
inline const QString VerifyCancelledNote = TableTexts::VerifyCancelledNote;
// An impostor's reverse name: none at all, one the resolver could not read, more than one.
inline const QString NoReverseName = TableTexts::NoReverseName;
inline const QString UnreadableReverseName = TableTexts::UnreadableReverseName;
inline const QString MoreReverseNames = TableTexts::MoreReverseNames;
// Status bar, panel 2, during and after a check.
inline const QString VerifyProgress = QStringLiteral("正在验证搜索引擎IP：%1/%2");
inline const QString VerifyDone = QStringLiteral("验证完成：真实%1条，冒充%2条，未验证%3条");
inline const QString VerifyCancelled = QStringLiteral("验证已取消");
inline const QString VerifyCollecting = QStringLiteral("正在收集搜索引擎IP...");
inline const QString VerifyNoIpField = QStringLiteral("日志没有c-ip字段，无法验证");
inline const QString ThroughProxyNote = TableTexts::ThroughProxyNote;

// The information box when the file of a log kept on disk changed or failed to read after the load.
inline const QString LogFileChanged = QStringLiteral("日志文件已被修改，请重新加载！");

// The range-file import: the file dialog, and the question which crawler a file of an unknown name belongs to.
inline const QString ImportDialogTitle = QStringLiteral("导入IP段文件");
inline const QString ImportFilter = QStringLiteral("IP段文件 (*.json);;所有文件 (*)");
inline const QString ChooseCrawlerTitle = QStringLiteral("选择爬虫");

} // namespace UiTexts
