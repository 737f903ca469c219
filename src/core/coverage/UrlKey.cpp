#include "core/coverage/UrlKey.h"

#include <algorithm>
#include <array>

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

inline char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c | 0x20) : c;
}

void appendDecoded(std::string &out, std::string_view text, bool plusIsSpace, bool fold)
{
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%' && i + 2 < text.size()) {
            const int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                c = char(high * 16 + low);
                i += 2;
            }
        } else if (c == '+' && plusIsSpace) {
            c = ' ';
        }
        out.push_back(fold ? lowerAscii(c) : c);
    }
}

} // namespace

UrlParts listUrlParts(std::string_view url)
{
    UrlParts parts;
    if (const size_t hash = url.find('#'); hash != std::string_view::npos)
        url = url.substr(0, hash);
    if (const size_t scheme = url.find("://"); scheme != std::string_view::npos && url.find('/') > scheme) {
        std::string_view rest = url.substr(scheme + 3);
        const size_t hostEnd = std::min(rest.find_first_of("/?"), rest.size());
        std::string_view authority = rest.substr(0, hostEnd);
        if (const size_t at = authority.rfind('@'); at != std::string_view::npos)
            authority = authority.substr(at + 1);
        if (const size_t colon = authority.rfind(':'); colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos)
            authority = authority.substr(0, colon);
        parts.host = authority;
        url = rest.substr(hostEnd);
    }
    const size_t question = url.find('?');
    parts.path = url.substr(0, question);
    if (question != std::string_view::npos)
        parts.query = url.substr(question + 1);
    if (parts.path.empty() && !parts.host.empty())
        parts.path = "/";
    return parts;
}

void appendUrlKey(std::string &out, const UrlParts &url, bool plusIsSpace, const UrlMatchOptions &options)
{
    if (options.withHost) {
        // Host names are never case-sensitive.
        for (const char c : url.host)
            out.push_back(lowerAscii(c));
        out.push_back('\x01');
    }
    appendDecoded(out, url.path, plusIsSpace, !options.caseSensitive);
    if (options.withQuery && !url.query.empty() && url.query != "-") {
        out.push_back('?');
        appendDecoded(out, url.query, plusIsSpace, !options.caseSensitive);
    }
}

UrlType urlTypeOf(std::string_view path)
{
    if (path.empty() || path.back() == '/')
        return UrlType::Page;
    const std::string_view name = path.substr(path.rfind('/') + 1);
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return UrlType::Page;
    const std::string extension = foldedAscii(name.substr(dot + 1));
    struct Kind
    {
        std::string_view extension;
        UrlType type;
    };
    static constexpr std::array<Kind, 20> kinds { {
            { "html", UrlType::Page },   { "htm", UrlType::Page },    { "aspx", UrlType::Page },
            { "asp", UrlType::Page },    { "php", UrlType::Page },    { "jsp", UrlType::Page },
            { "jpg", UrlType::Image },   { "jpeg", UrlType::Image },  { "png", UrlType::Image },
            { "gif", UrlType::Image },   { "webp", UrlType::Image },  { "bmp", UrlType::Image },
            { "ico", UrlType::Image },   { "svg", UrlType::Image },   { "avif", UrlType::Image },
            { "tif", UrlType::Image },   { "tiff", UrlType::Image },  { "css", UrlType::Style },
            { "js", UrlType::Script },   { "mjs", UrlType::Script },
    } };
    for (const Kind &kind : kinds) {
        if (kind.extension == extension)
            return kind.type;
    }
    return UrlType::Other;
}

std::string_view directoryOf(std::string_view path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view("/") : path.substr(0, slash + 1);
}

std::string foldedAscii(std::string_view text)
{
    std::string folded(text);
    for (char &c : folded)
        c = lowerAscii(c);
    return folded;
}

bool containsAsciiFolded(std::string_view text, std::string_view foldedNeedle)
{
    if (foldedNeedle.empty())
        return true;
    if (foldedNeedle.size() > text.size())
        return false;
    const char first = foldedNeedle.front();
    for (size_t i = 0; i + foldedNeedle.size() <= text.size(); ++i) {
        if (lowerAscii(text[i]) != first)
            continue;
        size_t j = 1;
        while (j < foldedNeedle.size() && lowerAscii(text[i + j]) == foldedNeedle[j])
            ++j;
        if (j == foldedNeedle.size())
            return true;
    }
    return false;
}
