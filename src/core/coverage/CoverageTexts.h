#pragma once

#include <QString>

// What the coverage module tells the user: the causes named when a URL list cannot be taken.
namespace CoverageTexts {

inline const QString CannotOpen = QStringLiteral("无法打开文件：%1");
inline const QString TooLarge = QStringLiteral("超过 %1 MiB 的上限");
inline const QString UnpackedTooLarge = QStringLiteral("解压后超过 %1 MiB 的上限");
inline const QString DamagedGzip = QStringLiteral("gzip 数据损坏或不完整");
inline const QString MalformedXml = QStringLiteral("XML 格式错误（第 %1 行）：%2");
inline const QString NotASitemap = QStringLiteral("不是网站地图（根元素为 <%1>）");
inline const QString NotAList = QStringLiteral("不是网址列表：没有找到网址");
inline const QString NotUtf8 = QStringLiteral("网站地图和网址列表必须是 UTF-8 编码，此文件是 UTF-16");
inline const QString NotAUrl = QStringLiteral("第 %1 行不是网址");
inline const QString UrlTooLong = QStringLiteral("第 %1 行的网址超过 %2 字节");
inline const QString TooManyUrls = QStringLiteral("网址超过 %1 个的上限");
inline const QString TooManyFiles = QStringLiteral("索引列出的文件超过 %1 个的上限");
inline const QString NestedIndex = QStringLiteral("索引中的文件又是索引");
inline const QString Cancelled = QStringLiteral("已取消");
// The download's causes.
inline const QString BadAddress = QStringLiteral("不是 http 或 https 网址");
inline const QString HttpStatus = QStringLiteral("服务器回答 HTTP %1");
inline const QString TooManyRedirects = QStringLiteral("重定向超过 %1 次");
inline const QString TimedOut = QStringLiteral("%1 秒内未下载完");
inline const QString NetworkError = QStringLiteral("网络错误：%1");
inline const QString WholeTimedOut = QStringLiteral("整个下载 %1 分钟内未完成");
inline const QString ListTooLarge = QStringLiteral("所有网站地图的网址合计超过 %1 MiB 的上限");
inline const QString PlainInSecureIndex = QStringLiteral("https 索引中有 %1 个网站地图不是 https 网址，未下载：\n%2");

} // namespace CoverageTexts
