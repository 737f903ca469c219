#pragma once

#include <QString>

// The texts of the client address bar and of the trusted proxies' dialog.
namespace ClientAddressTexts {
inline const QString Caption = QStringLiteral("客户端地址：");
inline const QString ChoiceName = QStringLiteral("客户端地址");
inline const QString Auto = QStringLiteral("自动");
inline const QString CIp = QStringLiteral("c-ip");
inline const QString TrustAll = QStringLiteral("信任所有代理");
inline const QString TrustAllNote = QStringLiteral("信任所有代理：该字段的每一跳都被采信，直接访问服务器的伪造请求头也会被采信；只在服务器仅允许CDN访问时使用");
inline const QString TrustedButton = QStringLiteral("可信代理...");
inline const QString UpdateListsButton = QStringLiteral("更新CDN列表");
inline const QString Summary = QStringLiteral("客户端地址：%1（经可信代理%2条，直接访问%3条）");
inline const QString SummaryUnverifiable = QStringLiteral("客户端地址：%1（经可信代理%2条，直接访问%3条，无客户端地址%4条）");
inline const QString FieldsJoin = QStringLiteral("、");
inline const QString ListsNone = QStringLiteral("CDN列表：未下载");
inline const QString ListsDated = QStringLiteral("CDN列表：%1");
inline const QString ListBuiltIn = QStringLiteral("%1 %2（内置）");
inline const QString ListDownloaded = QStringLiteral("%1 %2（已下载）");
// Their lists are long and change often, so they are only downloaded; the dialog says so at length.
inline const QString ListsDownloadOnly = QStringLiteral("%1 需下载");
inline const QString Updating = QStringLiteral("正在更新CDN列表...%1/%2");
inline const QString Updated = QStringLiteral("CDN列表更新完毕：成功%1个，失败%2个（失败的保留原有副本）");
inline const QString DialogTitle = QStringLiteral("可信代理");
inline const QString PrefixesCaption = QStringLiteral("可信代理的地址段（每行一个，IPv4或IPv6，如 203.0.113.0/24）：");
inline const QString FieldsCaption = QStringLiteral("其他转发字段名（每行一个，如 X-Original-Forwarded-For）：");
inline const QString BuiltInNote = QStringLiteral("已内置：本机、内网和链路本地地址，Cloudflare 的列表（下载的副本较新时用副本）；CloudFront、Fastly 的列表需点“更新CDN列表”下载");
inline const QString InvalidLines = QStringLiteral("以下行不是有效的地址段或字段名：\n%1");
inline const QString NotSaved = QStringLiteral("无法保存可信代理：%1");
} // namespace ClientAddressTexts
