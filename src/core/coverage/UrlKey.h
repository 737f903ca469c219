#pragma once

#include <QtGlobal>

#include <string>
#include <string_view>

// How a URL of the log and a URL of the site's list are compared: after percent-decoding, by path
// (and query when asked), a-z case ignored unless asked, and by host when both sides name one.
struct UrlMatchOptions
{
    bool withQuery = false;     // "区分查询参数"
    bool caseSensitive = false; // "网址区分大小写"
    bool withHost = false;      // the log has cs-host and the list names hosts
};

// The parts of a URL that matching reads; views into the text it came from.
struct UrlParts
{
    std::string_view host;  // empty when the URL names none
    std::string_view path;  // "/" at least for a URL with a host
    std::string_view query; // without "?"; empty when none
};

// The parts of a URL as a list gives it: "https://host/path?query#fragment" or "/path?query"; the
// scheme, user, port and fragment are dropped.
UrlParts listUrlParts(std::string_view url);

// Appends the key under which a URL is compared. `plusIsSpace` is set for the log's URLs, where
// IIS writes a space as "+". Percent escapes are decoded as bytes (UTF-8 for Chinese paths); an
// escape that is not one stays as written.
void appendUrlKey(std::string &out, const UrlParts &url, bool plusIsSpace, const UrlMatchOptions &options);

// The kinds of URL that the type filter tells apart, by the extension of the path.
enum class UrlType : quint8 { Page, Image, Style, Script, Other };
inline constexpr int UrlTypeCount = 5;

// The type of a path (no query): no extension, a trailing "/" or a page extension is a page.
UrlType urlTypeOf(std::string_view path);

// The directory of a path: up to and including its last "/", "/" when it has none.
std::string_view directoryOf(std::string_view path);

// Whether `text` contains `needle` with a-z and A-Z taken as equal; an empty needle is in every text.
bool containsAsciiFolded(std::string_view text, std::string_view foldedNeedle);
// `text` with A-Z as a-z.
std::string foldedAscii(std::string_view text);
