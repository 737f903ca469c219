#include "core/coverage/UrlListImport.h"

#include "core/coverage/CoverageTexts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <libxml/parser.h>
#include <libxml/SAX2.h>
#include <zlib.h>

#include <algorithm>
#include <mutex>
#include <thread>

namespace {

constexpr qint64 Mebi = 1024 * 1024;

bool looksLikeUrl(std::string_view text)
{
    return text.starts_with("http://") || text.starts_with("https://") || text.starts_with("HTTP://")
            || text.starts_with("HTTPS://") || text.starts_with("/");
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r' || text.front() == '\n'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

bool isGzip(const QByteArray &bytes)
{
    return bytes.size() >= 2 && uchar(bytes[0]) == 0x1f && uchar(bytes[1]) == 0x8b;
}

// The bytes after a UTF-8 mark and leading white space.
std::string_view content(const QByteArray &bytes)
{
    std::string_view text(bytes.constData(), size_t(bytes.size()));
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r' || text.front() == '\n'))
        text.remove_prefix(1);
    return text;
}

// libxml2's first message, for the error we return, rather than on the terminal.
struct XmlMessage
{
    QString text;
    int line = 0;
};

void keepFirstError(void *arg, xmlErrorPtr error)
{
    auto *message = static_cast<XmlMessage *>(arg);
    if (error && message->text.isEmpty()) {
        message->text = QString::fromUtf8(error->message ? error->message : "").trimmed();
        message->line = error->line;
    }
}

// What the SAX callbacks of one sitemap share, kept in the context's _private: libxml2's own
// handlers take the context as their data.
struct SitemapSax
{
    xmlParserCtxtPtr context = nullptr;
    ParsedList *parsed = nullptr;
    qint64 maxUrls = 0;
    XmlMessage message;
    int depth = 0;
    bool inLoc = false;
    std::string loc;

    void stop(const QString &error)
    {
        parsed->error = error;
        xmlStopParser(context);
    }
};

void startElement(void *data, const xmlChar *localName, const xmlChar *, const xmlChar *, int, const xmlChar **, int,
                  int, const xmlChar **)
{
    auto *sax = static_cast<SitemapSax *>(static_cast<xmlParserCtxtPtr>(data)->_private);
    const int depth = sax->depth++;
    const std::string_view name = localName ? reinterpret_cast<const char *>(localName) : "";
    if (depth == 0) {
        if (name != "urlset" && name != "sitemapindex") {
            sax->stop(CoverageTexts::NotASitemap.arg(QString::fromUtf8(name.data(), qsizetype(name.size()))));
            return;
        }
        sax->parsed->isIndex = name == "sitemapindex";
    } else if (depth == 2 && name == "loc") {
        sax->inLoc = true;
        sax->loc.clear();
    }
}

void endElement(void *data, const xmlChar *, const xmlChar *, const xmlChar *)
{
    auto *sax = static_cast<SitemapSax *>(static_cast<xmlParserCtxtPtr>(data)->_private);
    --sax->depth;
    if (!sax->inLoc)
        return;
    sax->inLoc = false;
    const std::string_view url = trimmed(sax->loc);
    if (qint64(url.size()) > MaxUrlBytes) {
        sax->stop(CoverageTexts::UrlTooLong.arg(xmlSAX2GetLineNumber(sax->context)).arg(MaxUrlBytes));
        return;
    }
    if (!url.empty())
        sax->parsed->urls.add(url);
    if (sax->maxUrls > 0 && sax->parsed->urls.size() > sax->maxUrls)
        sax->stop(CoverageTexts::TooManyUrls.arg(sax->maxUrls));
}

void characters(void *data, const xmlChar *text, int length)
{
    auto *sax = static_cast<SitemapSax *>(static_cast<xmlParserCtxtPtr>(data)->_private);
    // The text of an entity that libxml2 parses to check it (it builds that into a node of its
    // own) is no text of the document: entities are not substituted.
    if (!sax->inLoc || sax->context->node)
        return;
    if (qint64(sax->loc.size()) + length > MaxUrlBytes + 64) {
        sax->stop(CoverageTexts::UrlTooLong.arg(xmlSAX2GetLineNumber(sax->context)).arg(MaxUrlBytes));
        return;
    }
    sax->loc.append(reinterpret_cast<const char *>(text), size_t(length));
}

void keepFirstSaxError(void *data, xmlErrorPtr error)
{
    keepFirstError(&static_cast<SitemapSax *>(static_cast<xmlParserCtxtPtr>(data)->_private)->message, error);
}

// By SAX, which builds no tree: libxml2's own handlers keep the document's DTD and entity
// declarations, the elements and their text come here.
ParsedList parseXml(const QByteArray &bytes, qint64 maxUrls)
{
    ParsedList parsed;
    xmlSAXHandler handler;
    xmlSAXVersion(&handler, 2);
    handler.startElementNs = startElement;
    handler.endElementNs = endElement;
    handler.characters = characters;
    handler.cdataBlock = characters;
    handler.ignorableWhitespace = nullptr;
    handler.serror = keepFirstSaxError;
    // A sitemap's URLs take less than half its bytes: room for them at once, not by doubling.
    parsed.urls.reserve(bytes.size() / 64, bytes.size() / 2);
    SitemapSax sax;
    sax.parsed = &parsed;
    sax.maxUrls = maxUrls;
    xmlParserCtxtPtr context = xmlCreatePushParserCtxt(&handler, nullptr, nullptr, 0, nullptr);
    if (!context) {
        parsed.error = CoverageTexts::MalformedXml.arg(0).arg(QString());
        return parsed;
    }
    sax.context = context;
    context->_private = &sax;
    // No network, no external DTD or entities, entities not substituted; libxml2's own limits on
    // text size and entity amplification stay on (no XML_PARSE_HUGE).
    xmlCtxtUseOptions(context, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    // Fed in pieces: the parser copies its input into a buffer of its own, which then stays small
    // and in cache.
    constexpr qsizetype Piece = 256 * 1024;
    int failed = 0;
    for (qsizetype at = 0; !failed;) {
        const qsizetype piece = std::min(Piece, bytes.size() - at);
        const bool last = at + piece == bytes.size();
        failed = xmlParseChunk(context, bytes.constData() + at, int(piece), last);
        at += piece;
        if (last)
            break;
    }
    if (!parsed.error && (failed || !context->wellFormed)) {
        parsed.error = CoverageTexts::MalformedXml.arg(sax.message.line ? sax.message.line : xmlSAX2GetLineNumber(context))
                               .arg(sax.message.text);
    }
    if (context->myDoc)
        xmlFreeDoc(context->myDoc);
    xmlFreeParserCtxt(context);
    return parsed;
}

// One URL a line; empty lines and lines starting with "#" are skipped.
ParsedList parseText(std::string_view text)
{
    ParsedList parsed;
    qint64 lineNumber = 0;
    while (!text.empty()) {
        const size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = trimmed(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
        ++lineNumber;
        if (line.empty() || line.front() == '#')
            continue;
        if (qint64(line.size()) > MaxUrlBytes) {
            parsed.error = CoverageTexts::UrlTooLong.arg(lineNumber).arg(MaxUrlBytes);
            return parsed;
        }
        if (!looksLikeUrl(line)) {
            parsed.error = parsed.urls.isEmpty() && lineNumber == 1 ? CoverageTexts::NotAList : CoverageTexts::NotAUrl.arg(lineNumber);
            return parsed;
        }
        parsed.urls.add(line);
    }
    if (parsed.urls.isEmpty())
        parsed.error = CoverageTexts::NotAList;
    return parsed;
}

// The cells of one CSV record from `text` on (quotes doubled inside quoted cells); moves past it.
std::vector<std::string> csvRecord(std::string_view &text)
{
    std::vector<std::string> cells(1);
    bool quoted = false;
    size_t i = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                cells.back().push_back('"');
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                cells.back().push_back(c);
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            cells.emplace_back();
        } else if (c == '\n') {
            ++i;
            break;
        } else if (c != '\r') {
            cells.back().push_back(c);
        }
    }
    text.remove_prefix(i);
    return cells;
}

// URLs in the column named Address, URL, url or loc, else in the first; a first row whose cell
// there is no URL is a header.
ParsedList parseCsv(std::string_view text)
{
    ParsedList parsed;
    int column = 0;
    bool first = true;
    qint64 lineNumber = 0;
    while (!text.empty()) {
        const std::vector<std::string> cells = csvRecord(text);
        ++lineNumber;
        if (first) {
            first = false;
            const auto named = std::find_if(cells.begin(), cells.end(), [](const std::string &cell) {
                const std::string_view name = trimmed(cell);
                return name == "Address" || name == "URL" || name == "url" || name == "loc";
            });
            if (named != cells.end()) {
                column = int(named - cells.begin());
                continue;
            }
            if (!looksLikeUrl(trimmed(cells[0])))
                continue;
        }
        if (size_t(column) >= cells.size())
            continue;
        const std::string_view url = trimmed(cells[size_t(column)]);
        if (url.empty())
            continue;
        if (qint64(url.size()) > MaxUrlBytes) {
            parsed.error = CoverageTexts::UrlTooLong.arg(lineNumber).arg(MaxUrlBytes);
            return parsed;
        }
        if (!looksLikeUrl(url)) {
            parsed.error = CoverageTexts::NotAUrl.arg(lineNumber);
            return parsed;
        }
        parsed.urls.add(url);
    }
    if (parsed.urls.isEmpty())
        parsed.error = CoverageTexts::NotAList;
    return parsed;
}

struct FileBytes
{
    QByteArray bytes;
    std::optional<QString> error;
};

FileBytes readFile(const QString &path, qint64 maxBytes)
{
    FileBytes read;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        read.error = CoverageTexts::CannotOpen.arg(file.errorString());
        return read;
    }
    if (file.size() > maxBytes) {
        read.error = CoverageTexts::TooLarge.arg(maxBytes / Mebi);
        return read;
    }
    // Read into a buffer of the file's present size and one byte more (which shows a file that
    // grew), not one of the limit's size: that would be reserved and given back for every file.
    qint64 have = 0;
    read.bytes.resize(qsizetype(std::min(file.size(), maxBytes) + 1));
    for (;;) {
        const qint64 got = file.read(read.bytes.data() + have, qint64(read.bytes.size()) - have);
        if (got <= 0)
            break;
        have += got;
        if (have > maxBytes) {
            read.error = CoverageTexts::TooLarge.arg(maxBytes / Mebi);
            break;
        }
        if (have == qint64(read.bytes.size()))
            read.bytes.resize(qsizetype(std::min(have * 2, maxBytes + 1)));
    }
    read.bytes.resize(qsizetype(have));
    return read;
}

// The file name that an index's address stands for: its last path segment.
QString fileNameOf(std::string_view url)
{
    std::string_view path = url.substr(0, std::min(url.find_first_of("?#"), url.size()));
    path = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
    return QUrl::fromPercentEncoding(QByteArray(path.data(), qsizetype(path.size())));
}

ParsedList parseFile(const QString &path)
{
    const bool csv = path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive);
    FileBytes read = readFile(path, MaxListFileBytes);
    if (read.error)
        return ParsedList { false, {}, read.error };
    return parseListBytes(read.bytes, csv);
}

} // namespace

std::optional<QString> gunzip(const QByteArray &packed, qint64 maxBytes, QByteArray &out)
{
    z_stream stream {};
    if (inflateInit2(&stream, 15 + 32) != Z_OK)
        return CoverageTexts::DamagedGzip;
    out.clear();
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(packed.constData()));
    stream.avail_in = uInt(packed.size());
    std::optional<QString> error;
    for (;;) {
        stream.next_out = reinterpret_cast<Bytef *>(buffer.data());
        stream.avail_out = uInt(buffer.size());
        const int ret = inflate(&stream, Z_NO_FLUSH);
        const qint64 produced = buffer.size() - qint64(stream.avail_out);
        if (qint64(out.size()) + produced > maxBytes) {
            error = CoverageTexts::UnpackedTooLarge.arg(maxBytes / Mebi);
            break;
        }
        out.append(buffer.constData(), produced);
        if (ret == Z_STREAM_END)
            break;
        if (ret != Z_OK || (stream.avail_in == 0 && produced == 0)) {
            error = CoverageTexts::DamagedGzip;
            break;
        }
    }
    inflateEnd(&stream);
    return error;
}

ParsedList parseListBytes(const QByteArray &bytes, bool csv, qint64 maxUrls)
{
    if (isGzip(bytes)) {
        QByteArray unpacked;
        if (std::optional<QString> error = gunzip(bytes, MaxSitemapBytes, unpacked))
            return ParsedList { false, {}, error };
        return parseListBytes(unpacked, csv, maxUrls);
    }
    const std::string_view text = content(bytes);
    if (text.starts_with('<')) {
        if (qint64(bytes.size()) > MaxSitemapBytes)
            return ParsedList { false, {}, CoverageTexts::TooLarge.arg(MaxSitemapBytes / Mebi) };
        return parseXml(bytes, maxUrls);
    }
    return csv ? parseCsv(text) : parseText(text);
}

ImportOutcome importUrlFiles(const QStringList &paths, const std::atomic<bool> *cancel, int threads)
{
    ImportOutcome outcome;
    const auto cancelled = [&] { return cancel && cancel->load(std::memory_order_relaxed); };
    for (const QString &path : paths) {
        if (cancelled()) {
            outcome.failure = ImportFailure { path, CoverageTexts::Cancelled };
            return outcome;
        }
        ParsedList parsed = parseFile(path);
        if (parsed.error) {
            outcome.failure = ImportFailure { path, *parsed.error };
            return outcome;
        }
        if (!parsed.isIndex) {
            // A file given by the user that yields no URL is not a list (an index's empty sitemap is).
            if (parsed.urls.isEmpty()) {
                outcome.failure = ImportFailure { path, CoverageTexts::NotAList };
                return outcome;
            }
            outcome.list.append(parsed.urls);
            continue;
        }
        if (parsed.urls.size() > MaxIndexFiles) {
            outcome.failure = ImportFailure { path, CoverageTexts::TooManyFiles.arg(MaxIndexFiles) };
            return outcome;
        }
        // The index's sitemaps, from its own folder, read on the threads given, kept in its order.
        const QDir folder = QFileInfo(path).dir();
        std::vector<QString> files;
        for (qint64 k = 0; k < parsed.urls.size(); ++k) {
            const QString name = fileNameOf(parsed.urls.at(k));
            const QString file = folder.filePath(name);
            if (name.isEmpty() || !QFileInfo(file).isFile())
                outcome.missing.append(name.isEmpty() ? QString::fromUtf8(parsed.urls.at(k)) : name);
            else
                files.push_back(file);
        }
        std::vector<ParsedList> results(files.size());
        std::atomic<size_t> next { 0 };
        const auto work = [&] {
            for (size_t k = next++; k < files.size() && !cancelled(); k = next++)
                results[k] = parseFile(files[k]);
        };
        std::vector<std::thread> helpers;
        for (int t = 1; t < threads && size_t(t) < files.size(); ++t)
            helpers.emplace_back(work);
        work();
        for (std::thread &helper : helpers)
            helper.join();
        if (cancelled()) {
            outcome.failure = ImportFailure { path, CoverageTexts::Cancelled };
            return outcome;
        }
        {
            qint64 urls = 0, bytes = 0;
            for (const ParsedList &result : results) {
                urls += result.urls.size();
                bytes += result.urls.textBytes();
            }
            outcome.list.reserve(outcome.list.size() + urls, outcome.list.textBytes() + bytes);
        }
        for (size_t k = 0; k < files.size(); ++k) {
            if (results[k].error) {
                outcome.failure = ImportFailure { files[k], *results[k].error };
                return outcome;
            }
            if (results[k].isIndex) {
                outcome.failure = ImportFailure { files[k], CoverageTexts::NestedIndex };
                return outcome;
            }
            outcome.list.append(results[k].urls);
            results[k] = {};
        }
    }
    return outcome;
}
