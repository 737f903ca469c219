#pragma once

#include <QString>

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

} // namespace UiTexts
