#include "core/referrals/ReferralSources.h"

#include <QMutex>
#include <QMutexLocker>

#include <algorithm>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

using namespace Qt::StringLiterals;

namespace {

ReferralSource source(const char16_t *owner, const char16_t *product, SourceKind kind, QStringList hosts,
                      QStringList utm = {})
{
    return ReferralSource { QString::fromUtf16(owner), QString::fromUtf16(product), kind, std::move(hosts), std::move(utm), false };
}

// Each host is the address of the source's own pages, as its owner gives it; the owners match the
// crawler table's owners.
std::vector<ReferralSource> makeBuiltIn()
{
    const SourceKind S = SourceKind::Search;
    const SourceKind A = SourceKind::Ai;
    return {
        source(u"Baidu", u"百度搜索", S, { u"www.baidu.com"_s, u"m.baidu.com"_s, u"baidu.com"_s }),
        source(u"Google", u"Google 搜索", S, { u"www.google.*"_s, u"www.google.com.hk"_s }),
        source(u"Microsoft", u"Bing", S, { u"www.bing.com"_s, u"cn.bing.com"_s }),
        source(u"Sogou", u"搜狗搜索", S, { u"www.sogou.com"_s, u"m.sogou.com"_s, u"wap.sogou.com"_s }),
        source(u"Qihoo 360", u"360搜索", S, { u"www.so.com"_s, u"m.so.com"_s }),
        source(u"Alibaba", u"神马搜索", S, { u"m.sm.cn"_s, u"sm.cn"_s }),
        source(u"ByteDance", u"头条搜索", S, { u"so.toutiao.com"_s }),
        // Yandex documents no host that its results send visitors from: the user adds it.
        source(u"DuckDuckGo", u"DuckDuckGo", S, { u"duckduckgo.com"_s }),
        source(u"OpenAI", u"ChatGPT", A, { u"chatgpt.com"_s, u"chat.openai.com"_s }, { u"chatgpt.com"_s }),
        source(u"Perplexity", u"Perplexity", A, { u"www.perplexity.ai"_s, u"perplexity.ai"_s }),
        source(u"Anthropic", u"Claude", A, { u"claude.ai"_s }),
        source(u"Google", u"Gemini", A, { u"gemini.google.com"_s }),
        source(u"Microsoft", u"Copilot", A, { u"copilot.microsoft.com"_s }),
        source(u"DeepSeek", u"DeepSeek", A, { u"chat.deepseek.com"_s }),
        source(u"ByteDance", u"豆包", A, { u"www.doubao.com"_s }),
        source(u"Moonshot AI", u"Kimi", A, { u"kimi.moonshot.cn"_s, u"kimi.com"_s }),
        source(u"Tencent", u"腾讯元宝", A, { u"yuanbao.tencent.com"_s }),
        source(u"Alibaba", u"通义", A, { u"tongyi.aliyun.com"_s }),
        source(u"Baidu", u"文心一言", A, { u"yiyan.baidu.com"_s }),
    };
}

QMutex sourcesMutex;
std::shared_ptr<const std::vector<ReferralSource>> &sourcesInForce()
{
    static std::shared_ptr<const std::vector<ReferralSource>> sources =
            std::make_shared<const std::vector<ReferralSource>>(builtInSources());
    return sources;
}

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool startsWithFolded(std::string_view text, std::string_view lowerPrefix)
{
    if (text.size() < lowerPrefix.size())
        return false;
    for (size_t i = 0; i < lowerPrefix.size(); ++i) {
        if (lowerAscii(text[i]) != lowerPrefix[i])
            return false;
    }
    return true;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = lowerAscii(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// `text` percent-decoded, "+" as a space, A-Z as a-z.
std::string decodedFolded(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' && i + 2 < text.size()) {
            const int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(lowerAscii(char(high * 16 + low)));
                i += 2;
                continue;
            }
        }
        out.push_back(c == '+' ? ' ' : lowerAscii(c));
    }
    return out;
}

// Whether `suffix` is what a "*" at a host's end stands for: one label, or "com."/"co." and one.
bool isCountrySuffix(std::string_view suffix)
{
    const auto isLabel = [](std::string_view label) {
        return !label.empty() && label.size() <= 63
                && std::all_of(label.begin(), label.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
    };
    const size_t dot = suffix.find('.');
    if (dot == std::string_view::npos)
        return isLabel(suffix);
    const std::string_view first = suffix.substr(0, dot);
    return (first == "com" || first == "co") && isLabel(suffix.substr(dot + 1));
}

} // namespace

const std::vector<ReferralSource> &builtInSources()
{
    static const std::vector<ReferralSource> sources = makeBuiltIn();
    return sources;
}

std::vector<ReferralSource> allSources(const std::vector<ReferralSource> &custom)
{
    std::vector<ReferralSource> sources = builtInSources();
    sources.insert(sources.end(), custom.begin(), custom.end());
    return sources;
}

std::shared_ptr<const std::vector<ReferralSource>> currentSources()
{
    QMutexLocker lock(&sourcesMutex);
    return sourcesInForce();
}

void setCustomSources(std::vector<ReferralSource> custom)
{
    for (ReferralSource &source : custom)
        source.custom = true;
    auto sources = std::make_shared<const std::vector<ReferralSource>>(allSources(custom));
    QMutexLocker lock(&sourcesMutex);
    sourcesInForce() = std::move(sources);
}

QString kindKey(SourceKind kind)
{
    return kind == SourceKind::Ai ? u"ai"_s : u"search"_s;
}

std::optional<SourceKind> kindOfKey(QStringView key)
{
    if (key == u"search")
        return SourceKind::Search;
    if (key == u"ai")
        return SourceKind::Ai;
    return std::nullopt;
}

SourceMatcher::SourceMatcher(const std::vector<ReferralSource> &sources)
{
    for (size_t s = 0; s < sources.size(); ++s) {
        // The first source that names a host or a value keeps it: the built-in ones come first.
        for (const QString &pattern : sources[s].hosts) {
            const std::string host = pattern.trimmed().toLower().toStdString();
            if (host.size() > 2 && host.ends_with(".*"))
                m_wildcards.push_back({ host.substr(0, host.size() - 1), int(s) });
            else if (!host.empty())
                m_hosts.emplace(host, int(s));
        }
        for (const QString &value : sources[s].utmSources) {
            const std::string folded = decodedFolded(value.trimmed().toStdString());
            if (!folded.empty())
                m_utm.emplace(folded, int(s));
        }
    }
}

namespace {

// The host of an http or https address as written, without user, port or a final "."; empty when none.
// The host of an address's authority: without user, port or a final ".".
std::string_view hostOfAuthority(std::string_view authority)
{
    if (const size_t user = authority.rfind('@'); user != std::string_view::npos)
        authority.remove_prefix(user + 1);
    if (const size_t port = authority.find(':'); port != std::string_view::npos)
        authority = authority.substr(0, port);
    while (!authority.empty() && authority.back() == '.')
        authority.remove_suffix(1);
    return authority;
}

std::string_view writtenHost(std::string_view address)
{
    size_t at = 0;
    if (startsWithFolded(address, "https://"))
        at = 8;
    else if (startsWithFolded(address, "http://"))
        at = 7;
    else
        return {};
    // One look at each byte: find_first_of would look at each three times.
    size_t end = at;
    while (end < address.size() && address[end] != '/' && address[end] != '?' && address[end] != '#')
        ++end;
    return hostOfAuthority(address.substr(at, end - at));
}

// Whether the escape at `at` in `line` stands for one of the bytes of "utm_source" in any case.
bool escapesUtmLetter(std::string_view line, size_t at)
{
    if (at + 2 >= line.size())
        return false;
    const int high = hexValue(line[at + 1]), low = hexValue(line[at + 2]);
    return high >= 0 && low >= 0 && std::string_view("utm_source").find(lowerAscii(char(high * 16 + low))) != std::string_view::npos;
}

} // namespace

std::string SourceMatcher::hostOf(std::string_view address)
{
    std::string host(writtenHost(address));
    for (char &c : host)
        c = lowerAscii(c);
    return host;
}

int SourceMatcher::sourceOfHost(std::string_view host) const
{
    if (host.empty())
        return -1;
    if (const auto found = m_hosts.find(host); found != m_hosts.end())
        return found->second;
    for (const Wildcard &wildcard : m_wildcards) {
        if (host.size() > wildcard.prefix.size() && host.starts_with(wildcard.prefix)
            && isCountrySuffix(host.substr(wildcard.prefix.size())))
            return wildcard.source;
    }
    return -1;
}

int SourceMatcher::sourceOfReferer(std::string_view referer) const
{
    if (referer.size() < 8 || referer == "-")
        return -1;
    return sourceOfWrittenHost(writtenHost(referer));
}

int SourceMatcher::sourceOfWrittenHost(std::string_view written) const
{
    // Folded into a buffer of its own: this runs for nearly every visitor's record.
    char folded[256];
    if (written.empty() || written.size() > sizeof folded)
        return -1;
    for (size_t i = 0; i < written.size(); ++i)
        folded[i] = lowerAscii(written[i]);
    return sourceOfHost(std::string_view(folded, written.size()));
}

bool SourceMatcher::mayNameSource(std::string_view line, std::string &lastOther) const
{
    // Whether the byte at `i` may begin what names a source: "://" and the host after it (the
    // referer's host is among these), "utm_source" in any case, or an escape of one of its bytes.
    const bool utm = !m_utm.empty();
    const auto names = [&](size_t i) {
        switch (line[i]) {
        case ':': {
            if (i + 2 >= line.size() || line[i + 1] != '/' || line[i + 2] != '/')
                return false;
            const auto endsAuthority = [](char c) { return c == '/' || c == '?' || c == '#' || c == ' '; };
            const std::string_view rest = line.substr(i + 3);
            if (!lastOther.empty() && rest.starts_with(lastOther)
                && (rest.size() == lastOther.size() || endsAuthority(rest[lastOther.size()])))
                return false;
            size_t end = 0;
            while (end < rest.size() && !endsAuthority(rest[end]))
                ++end;
            const std::string_view written = hostOfAuthority(rest.substr(0, end));
            if (written.size() > 256 || sourceOfWrittenHost(written) >= 0)
                return true;
            lastOther.assign(rest.substr(0, end));
            return false;
        }
        case '_':
            return utm && i >= 3 && startsWithFolded(line.substr(i - 3), "utm_source");
        case '%':
            return utm && escapesUtmLetter(line, i);
        }
        return false;
    };
    // One look at sixteen bytes at a time: a record has only a few of these three.
    size_t i = 0;
#ifdef __SSE2__
    const __m128i colon = _mm_set1_epi8(':'), underscore = _mm_set1_epi8('_'), percent = _mm_set1_epi8('%');
    for (; i + 16 <= line.size(); i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(line.data() + i));
        unsigned mask = unsigned(_mm_movemask_epi8(_mm_or_si128(
                _mm_cmpeq_epi8(bytes, colon), _mm_or_si128(_mm_cmpeq_epi8(bytes, underscore), _mm_cmpeq_epi8(bytes, percent)))));
        for (; mask; mask &= mask - 1) {
            if (names(i + size_t(__builtin_ctz(mask))))
                return true;
        }
    }
#endif
    for (; i < line.size(); ++i) {
        if (names(i))
            return true;
    }
    return false;
}

int SourceMatcher::sourceOfQuery(std::string_view query) const
{
    if (m_utm.empty() || query.size() < 11)
        return -1;
    // Most queries carry no utm_source at all: looked for once before the parameters are cut; a
    // name written with escapes is cut and decoded.
    const auto named = [&] {
        for (size_t i = 0; i + 10 <= query.size(); ++i) {
            if (startsWithFolded(query.substr(i), "utm_source"))
                return true;
        }
        return false;
    };
    if (query.find('%') == std::string_view::npos && !named())
        return -1;
    size_t at = 0;
    while (at <= query.size()) {
        const size_t end = std::min(query.find('&', at), query.size());
        const std::string_view parameter = query.substr(at, end - at);
        const size_t equals = parameter.find('=');
        if (equals != std::string_view::npos && decodedFolded(parameter.substr(0, equals)) == "utm_source") {
            const auto found = m_utm.find(decodedFolded(parameter.substr(equals + 1)));
            return found != m_utm.end() ? found->second : -1;
        }
        at = end + 1;
    }
    return -1;
}
