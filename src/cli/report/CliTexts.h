#pragma once

#include <QString>

// What the command line tells the user on standard error: the faults of a command and the causes of
// a failure, each naming what it is about.
namespace CliTexts {

inline const QString Usage = QStringLiteral("用法：ostrevan report TABLE [OPTIONS] FILE...（ostrevan report --help 列出表和选项）");
inline const QString NoTable = QStringLiteral("缺少表名");
inline const QString UnknownTable = QStringLiteral("未知的表：%1（可用的表：%2）");
inline const QString NoFiles = QStringLiteral("缺少日志文件");
inline const QString BadFormat = QStringLiteral("--format 的值无效：%1（应为 csv、json 或 jsonl）");
inline const QString BadDate = QStringLiteral("%1 的日期无效：%2（应为 YYYY-MM-DD）");
inline const QString FromAfterTo = QStringLiteral("--from %1 晚于 --to %2");
inline const QString UnknownCrawler = QStringLiteral("未知的爬虫：%1");
inline const QString BadThreads = QStringLiteral("--threads 的值无效：%1（应为 1 到 %2）");
inline const QString BadClientAddress = QStringLiteral("--client-address 的值无效：%1（应为 auto、c-ip 或字段名）");
inline const QString NeedsUrls = QStringLiteral("表 %1 需要 --urls 导入网址列表");
inline const QString NeedsCheck = QStringLiteral("表 %1 需要 --verify 或 --ranges");
inline const QString GenuineNeedsCheck = QStringLiteral("--genuine-only 需要 --verify 或 --ranges");
inline const QString AllRecordsOnlyRecords = QStringLiteral("--all-records 只用于表 records");
inline const QString NeedsRobots = QStringLiteral("表 %1 需要 --robots 导入robots.txt");
inline const QString RobotsOnlyRobotsTables = QStringLiteral("--robots 只用于表 robots 和 violations");
inline const QString RobotsFromWithoutRobots = QStringLiteral("--robots-from %1 前面没有尚未指定日期的 --robots");
inline const QString SourceOnlyLandingPages = QStringLiteral("--source 只用于表 landing-pages");
inline const QString NoCrawlerFor = QStringLiteral("表 %1 按来源统计，不用 --crawler");
inline const QString UnknownSource = QStringLiteral("未知的来源：%1（应为 referrals 表中的来源名，可加 :search 或 :ai）");
inline const QString SourceOfBothKinds = QStringLiteral("来源 %1 既是搜索引擎又是AI助手：请写 %1:search 或 %1:ai");
inline const QString BadOption = QStringLiteral("%1");

// Failures: the file named, then the cause.
inline const QString CannotReadLog = QStringLiteral("无法读取日志“%1”：%2");
inline const QString CannotLoadLogs = QStringLiteral("无法载入日志：%1");
inline const QString CannotReadList = QStringLiteral("无法读取网址列表“%1”：%2");
inline const QString CannotReadRobots = QStringLiteral("无法读取robots.txt“%1”：%2");
inline const QString CrawlersDamaged = QStringLiteral("自定义爬虫文件“%1”无法使用：%2");
inline const QString SourcesDamaged = QStringLiteral("来源文件“%1”无法使用：%2");
inline const QString CannotReadRanges = QStringLiteral("无法读取IP段文件“%1”：%2");
inline const QString RangesOfNoCrawler = QStringLiteral("IP段文件“%1”不属于任何爬虫（文件名应为爬虫所有者公布的文件名，如 gptbot.json）");
inline const QString CannotWrite = QStringLiteral("无法写入“%1”：%2");
inline const QString NoSuchFile = QStringLiteral("文件不存在");
inline const QString NotAFile = QStringLiteral("不是普通文件");
inline const QString TooLarge = QStringLiteral("文件太大");
inline const QString NotReadable = QStringLiteral("没有读取权限");
inline const QString OutOfMemory = QStringLiteral("内存不足");
inline const QString LogChanged = QStringLiteral("日志“%1”在统计时被修改，请重新运行");
inline const QString NoIpField = QStringLiteral("日志没有客户端地址字段，无法验证");

// The progress bar.
inline const QString Reading = QStringLiteral("读取 %1");
inline const QString ReadingSet = QStringLiteral("读取 %1 等%2个文件");
inline const QString Counting = QStringLiteral("统计 %1");
inline const QString Checking = QStringLiteral("验证IP %1/%2");

} // namespace CliTexts
