#pragma once

#include <QString>
#include <QStringList>

// Every text that the crawler controls show: range files and the user's own crawlers.
namespace CrawlerTexts {

// The range-file buttons beside the check and their line of dates.
inline const QString UpdateRangesButton = QStringLiteral("更新IP段");
inline const QString ImportRangesButton = QStringLiteral("导入IP段文件...");
inline const QString CancelUpdateButton = QStringLiteral("取消更新");
inline const QString RangeFilesName = QStringLiteral("IP段文件");
inline const QString NoRangeFiles = QStringLiteral("IP段文件：无（验证AI爬虫请先更新IP段）");
inline const QString RangeFilesCaption = QStringLiteral("IP段文件：%1");
inline const QString RangeFileDate = QStringLiteral("%1 %2");
inline const QString RangeFileOld = QStringLiteral("%1 %2（已超过30天）");
inline const QString RangeFileDateFormat = QStringLiteral("yyyy-MM-dd");
inline const QString RangeFilesSeparator = QStringLiteral("，");
// Status panel 2 while the files come, and after.
inline const QString RangesDownloading = QStringLiteral("正在更新IP段：%1/%2 %3 (%4 KB)");
inline const QString RangesUpdated = QStringLiteral("IP段已更新：成功%1个，失败%2个");
inline const QString RangesCancelled = QStringLiteral("IP段更新已取消");
inline const QString RangesImported = QStringLiteral("已导入IP段文件%1个");
// The box that names the files that failed; each line a file and why.
inline const QString RangeFilesFailed = QStringLiteral("以下IP段文件未能更新，已保留原有文件：\n%1");
inline const QString RangeFileFailure = QStringLiteral("%1：%2");
inline const QString FetchNotHttps = QStringLiteral("地址不是HTTPS地址");
inline const QString FetchNetwork = QStringLiteral("网络错误（%1）");
inline const QString FetchHttp = QStringLiteral("服务器返回HTTP %1");
inline const QString FetchTimedOut = QStringLiteral("超时");
inline const QString FetchTooLarge = QStringLiteral("文件过大");
inline const QString FetchInvalid = QStringLiteral("不是有效的IP段文件（%1）");
inline const QString FetchNotWritten = QStringLiteral("无法保存（%1）");
inline const QString FetchCancelled = QStringLiteral("已取消");
// Importing a file whose name no crawler knows.
inline const QString ChooseCrawlerPrompt = QStringLiteral("文件%1属于哪个爬虫？");

// The dialog of the user's own crawlers.
inline const QString CustomMenuEntry = QStringLiteral("自定义爬虫...");
inline const QString CustomDialogTitle = QStringLiteral("自定义爬虫");
inline const QString CustomListName = QStringLiteral("自定义爬虫列表");
inline const QString CustomAdd = QStringLiteral("添加");
inline const QString CustomRemove = QStringLiteral("删除");
inline const QString CustomNameLabel = QStringLiteral("显示名称：");
inline const QString CustomKindLabel = QStringLiteral("类型：");
inline const QString CustomTokensLabel = QStringLiteral("标识（每行一个）：");
inline const QString CustomDomainsLabel = QStringLiteral("域名（可选，每行一个）：");
inline const QString CustomRangesLabel = QStringLiteral("IP段文件地址（可选，每行一个）：");
inline const QString CustomRobotsTokensLabel = QStringLiteral("robots.txt标记（可选，每行一个）：");
inline const QString CustomRobotsTokensTip = QStringLiteral("它遵守的robots.txt产品标记，如 Baiduspider；不填则按 * 组判定");
inline const QString CustomAgentsLabel = QStringLiteral("代理（可选，每行“名称=标识”）：");
inline const QString CustomAgentNeedsToken = QStringLiteral("“%1”的代理“%2”没有标识");
inline const QString CustomTooManyAgents = QStringLiteral("“%1”的代理最多%2个");
inline const QString KindSearchEngine = QStringLiteral("搜索引擎");
inline const QString KindAiCrawler = QStringLiteral("AI爬虫");
inline const QString CustomNewName = QStringLiteral("新爬虫");
inline const QString CustomNeedsName = QStringLiteral("第%1个自定义爬虫没有显示名称");
inline const QString CustomNameTaken = QStringLiteral("显示名称“%1”已被使用");
inline const QString CustomNeedsToken = QStringLiteral("“%1”至少需要一个标识");
inline const QString CustomBadRangeAddress = QStringLiteral("“%1”的IP段文件地址不是以.json结尾的HTTPS地址：%2");
inline const QString CustomTooMany = QStringLiteral("自定义爬虫最多%1个");
inline const QString CustomNotSaved = QStringLiteral("无法保存自定义爬虫文件%1：%2");
inline const QString CustomFileDamaged = QStringLiteral("自定义爬虫文件%1已损坏，本次未使用（文件保持不变）：%2");

} // namespace CrawlerTexts
