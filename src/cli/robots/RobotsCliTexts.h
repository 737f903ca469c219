#pragma once

#include <QString>

// What `robots-test` tells the user on standard error: the fault of a command, or the file that
// cannot be read and why.
namespace RobotsCliTexts {

inline const QString Usage = QStringLiteral("用法：ostrevan robots-test ROBOTS_FILE TOKEN URL...（ostrevan robots-test --help）");
inline const QString NoFile = QStringLiteral("缺少robots.txt文件");
inline const QString NoToken = QStringLiteral("缺少爬虫的产品标记（如 Baiduspider）");
inline const QString NoUrls = QStringLiteral("缺少要测试的网址");
inline const QString CannotRead = QStringLiteral("无法读取robots.txt“%1”：%2");
inline const QString NoSuchFile = QStringLiteral("文件不存在");
inline const QString NotAFile = QStringLiteral("不是普通文件");

} // namespace RobotsCliTexts
