#pragma once

#include <QString>

// Fixed settings of the program: nothing sets them at run time.
namespace Settings {

// The maker's update page: scheme and host, root path, no query.
inline const QString UpdatePageAddress = QStringLiteral("https://ostrevan.example/");
// The bare host name of the same site, shown on the About page.
inline const QString MakerWebAddress = QStringLiteral("ostrevan.example");
// What the update page is told before the product code and the version.
inline const QString UpdateQuery = QStringLiteral("?qq=");
// The product code that the update page is told.
inline const QString ProductCode = QStringLiteral("Kestova");
// The name of the visual style applied at start.
inline const QString StyleName = QStringLiteral("Sky");

} // namespace Settings
