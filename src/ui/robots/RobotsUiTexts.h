#pragma once

#include <QString>

// The texts of the page "robots协议".
namespace RobotsUiTexts {

inline const QString Page = QStringLiteral("robots协议");
inline const QString CrawlerLabel = QStringLiteral("爬虫：");
inline const QString AllCrawlers = QStringLiteral("全部爬虫");
inline const QString FromLabel = QStringLiteral("从：");
inline const QString ToLabel = QStringLiteral("到：");
inline const QString DateFormat = QStringLiteral("yyyy-MM-dd");
inline const QString GenuineOnly = QStringLiteral("只算真实爬虫");
inline const QString Analyse = QStringLiteral("分析");
inline const QString Cancel = QStringLiteral("取消");
inline const QString Import = QStringLiteral("导入robots.txt...");
inline const QString Download = QStringLiteral("从网址下载robots.txt...");
inline const QString Clear = QStringLiteral("清除");
inline const QString CopiesName = QStringLiteral("已导入的robots.txt");
inline const QString CopySource = QStringLiteral("来源");
inline const QString CopyHost = QStringLiteral("主机");
inline const QString CopyFrom = QStringLiteral("生效日期");
inline const QString CopyRules = QStringLiteral("规则数");
inline const QString AnyHost = QStringLiteral("（所有主机）");
inline const QString FromDateLabel = QStringLiteral("生效日期：");
inline const QString HostLabel = QStringLiteral("主机：");
inline const QString SitemapsName = QStringLiteral("Sitemap");
inline const QString ImportSitemap = QStringLiteral("全部导入到抓取网址");
inline const QString CrawlerTableName = QStringLiteral("各爬虫遵守robots.txt的情况");
inline const QString ViolationTableName = QStringLiteral("违规抓取");
inline const QString Tester = QStringLiteral("robots.txt测试");
inline const QString TestUrlLabel = QStringLiteral("网址或路径：");
inline const QString TestTokenLabel = QStringLiteral("爬虫或产品标记：");
inline const QString Test = QStringLiteral("测试");
inline const QString TestHint = QStringLiteral("输入网址或路径，选择爬虫或输入产品标记，然后点击“测试”。");
inline const QString Allowed = QStringLiteral("允许");
inline const QString Disallowed = QStringLiteral("禁止");
inline const QString TestResult = QStringLiteral("%1（%2，组：%3）");
inline const QString NoRuleDecided = QStringLiteral("没有规则适用");
inline const QString NoGroup = QStringLiteral("无");
inline const QString NoCopy = QStringLiteral("请先导入robots.txt。");
inline const QString Running = QStringLiteral("正在分析robots协议…… %1%");
inline const QString Done = QStringLiteral("robots协议分析完成：%1 个爬虫，%2 条违规网址");
inline const QString Cancelled = QStringLiteral("已取消");
inline const QString Downloading = QStringLiteral("正在下载 %1……");
inline const QString LoadFailed = QStringLiteral("无法导入robots.txt：\n%1\n%2");
inline const QString FilesTitle = QStringLiteral("导入robots.txt");
inline const QString FilesFilter = QStringLiteral("robots.txt (*.txt);;所有文件 (*)");
inline const QString AddressTitle = QStringLiteral("从网址下载robots.txt");
inline const QString AddressPrompt = QStringLiteral("网站或robots.txt的网址（http 或 https）：");
inline const QString HostTitle = QStringLiteral("robots.txt所属主机");
inline const QString HostPrompt = QStringLiteral("%1 是哪个主机的robots.txt？");

} // namespace RobotsUiTexts
