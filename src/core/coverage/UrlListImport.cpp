#include "core/coverage/UrlListImport.h"

#include "core/base/ReadFile.h"
#include "core/coverage/CoverageTexts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <libxml/parser.h>
#include <libxml/SAX2.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <exception>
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
    // An allocation that failed in a handler: thrown again once libxml2, which is C, has returned.
    std::exception_ptr failure;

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
    if (!url.empty()) {
        try {
            sax->parsed->urls.add(url);
        } catch (...) {
            sax->failure = std::current_exception();
            xmlStopParser(sax->context);
            return;
        }
    }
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
    try {
        sax->loc.append(reinterpret_cast<const char *>(text), size_t(length));
    } catch (...) {
        sax->failure = std::current_exception();
        xmlStopParser(sax->context);
    }
}

void keepFirstSaxError(void *data, xmlErrorPtr error)
{
    keepFirstError(&static_cast<SitemapSax *>(static_cast<xmlParserCtxtPtr>(data)->_private)->message, error);
}

// Where a list's bytes come from: a file, bytes in memory, or either unpacked on the way. Reads
// through these go straight into the buffer of whoever reads (libxml2's own for XML): no copy of a
// whole file is made.
class Input
{
public:
    virtual ~Input() = default;
    // Up to `length` bytes into `buffer`: their count, 0 at the end, -1 with `error` set.
    virtual qint64 read(char *buffer, qint64 length) = 0;
    std::optional<QString> error;
};

class MemoryInput : public Input
{
public:
    explicit MemoryInput(const QByteArray &bytes) : m_bytes(bytes) {}
    qint64 read(char *buffer, qint64 length) override
    {
        const qint64 count = std::min(length, qint64(m_bytes.size()) - m_at);
        std::memcpy(buffer, m_bytes.constData() + m_at, size_t(count));
        m_at += count;
        return count;
    }

private:
    const QByteArray &m_bytes;
    qint64 m_at = 0;
};

class FileInput : public Input
{
public:
    explicit FileInput(ReadFile &file) : m_file(file) {}
    qint64 read(char *buffer, qint64 length) override
    {
        const qint64 count = m_file.read(buffer, length);
        if (count < 0)
            error = CoverageTexts::CannotOpen.arg(m_file.errorString());
        return count;
    }

private:
    ReadFile &m_file;
};

// The bytes that a look at the start took, then the rest.
class PeekedInput : public Input
{
public:
    PeekedInput(const QByteArray &head, Input &rest) : m_head(head), m_rest(rest) {}
    qint64 read(char *buffer, qint64 length) override
    {
        if (m_at < qint64(m_head.size())) {
            const qint64 count = std::min(length, qint64(m_head.size()) - m_at);
            std::memcpy(buffer, m_head.constData() + m_at, size_t(count));
            m_at += count;
            return count;
        }
        const qint64 count = m_rest.read(buffer, length);
        if (count < 0)
            error = m_rest.error;
        return count;
    }

private:
    const QByteArray &m_head;
    Input &m_rest;
    qint64 m_at = 0;
};

// gzip bytes unpacked, at most `maxBytes` of them.
class GunzipInput : public Input
{
public:
    GunzipInput(Input &packed, qint64 maxBytes) : m_packed(packed), m_maxBytes(maxBytes), m_in(256 * 1024, Qt::Uninitialized)
    {
        m_ready = inflateInit2(&m_stream, 15 + 32) == Z_OK;
    }
    ~GunzipInput() override
    {
        if (m_ready)
            inflateEnd(&m_stream);
    }
    qint64 read(char *buffer, qint64 length) override
    {
        if (error)
            return -1;
        if (!m_ready)
            return fail(CoverageTexts::DamagedGzip);
        if (m_ended || length <= 0)
            return 0;
        m_stream.next_out = reinterpret_cast<Bytef *>(buffer);
        m_stream.avail_out = uInt(std::min<qint64>(length, 1 << 30));
        const uInt wanted = m_stream.avail_out;
        while (m_stream.avail_out == wanted) {
            if (m_stream.avail_in == 0 && !m_packedEnded) {
                const qint64 count = m_packed.read(m_in.data(), m_in.size());
                if (count < 0)
                    return fail(m_packed.error.value_or(CoverageTexts::DamagedGzip));
                m_packedEnded = count == 0;
                m_stream.next_in = reinterpret_cast<Bytef *>(m_in.data());
                m_stream.avail_in = uInt(count);
            }
            const int ret = inflate(&m_stream, Z_NO_FLUSH);
            if (ret == Z_STREAM_END) {
                m_ended = true;
                break;
            }
            // Input that ends before the stream does, or bytes that are no stream.
            if ((ret != Z_OK && ret != Z_BUF_ERROR) || (m_packedEnded && m_stream.avail_in == 0 && m_stream.avail_out == wanted))
                return fail(CoverageTexts::DamagedGzip);
        }
        const qint64 produced = qint64(wanted - m_stream.avail_out);
        m_unpacked += produced;
        if (m_unpacked > m_maxBytes)
            return fail(CoverageTexts::UnpackedTooLarge.arg(m_maxBytes / Mebi));
        return produced;
    }

private:
    qint64 fail(const QString &cause)
    {
        error = cause;
        return -1;
    }

    Input &m_packed;
    qint64 m_maxBytes;
    QByteArray m_in;
    z_stream m_stream {};
    bool m_ready = false;
    bool m_packedEnded = false;
    bool m_ended = false;
    qint64 m_unpacked = 0;
};

int readForXml(void *input, char *buffer, int length)
{
    return int(static_cast<Input *>(input)->read(buffer, length));
}

int closeForXml(void *)
{
    return 0;
}

// By SAX, which builds no tree: libxml2's own handlers keep the document's DTD and entity
// declarations, the elements and their text come here. libxml2 reads the input itself, a few
// kilobytes at a time, into a buffer that it keeps small.
ParsedList parseXml(Input &input, qint64 maxUrls, qint64 sizeHint)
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
    // A sitemap's URLs take at most its bytes: room for them at once, not by doubling (the room
    // not written to costs no memory).
    if (sizeHint > 0)
        parsed.urls.reserve(sizeHint / 64, sizeHint);
    SitemapSax sax;
    sax.parsed = &parsed;
    sax.maxUrls = maxUrls;
    xmlParserCtxtPtr context = xmlCreateIOParserCtxt(&handler, nullptr, readForXml, closeForXml, &input, XML_CHAR_ENCODING_NONE);
    if (!context) {
        parsed.error = CoverageTexts::MalformedXml.arg(0).arg(QString());
        return parsed;
    }
    sax.context = context;
    context->_private = &sax;
    // No network, no external DTD or entities, entities not substituted; libxml2's own limits on
    // text size and entity amplification stay on (no XML_PARSE_HUGE).
    xmlCtxtUseOptions(context, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    const int failed = xmlParseDocument(context);
    if (!parsed.error && input.error) {
        parsed.error = input.error;
    } else if (!parsed.error && (failed || !context->wellFormed)) {
        parsed.error = CoverageTexts::MalformedXml.arg(sax.message.line ? sax.message.line : xmlSAX2GetLineNumber(context))
                               .arg(sax.message.text);
    }
    if (context->myDoc)
        xmlFreeDoc(context->myDoc);
    xmlFreeParserCtxt(context);
    if (sax.failure)
        std::rethrow_exception(sax.failure);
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

// The file name that an index's address stands for: its last path segment, decoded. Empty when
// that is no plain file name: the address is outside input and must not reach another folder, so
// a decoded "/", "\\", NUL, "." or ".." is refused.
QString fileNameOf(std::string_view url)
{
    std::string_view path = url.substr(0, std::min(url.find_first_of("?#"), url.size()));
    path = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
    const QByteArray name = QByteArray::fromPercentEncoding(QByteArray(path.data(), qsizetype(path.size())));
    if (name.isEmpty() || name == "." || name == ".." || name.contains('/') || name.contains('\\') || name.contains('\0'))
        return {};
    return QString::fromUtf8(name);
}

// Reads the rest of `input` after `bytes`; the error when there are more than `maxBytes`.
std::optional<QString> readRest(Input &input, QByteArray &bytes, qint64 maxBytes)
{
    constexpr qint64 Piece = 1024 * 1024;
    for (;;) {
        const qsizetype at = bytes.size();
        if (qint64(at) > maxBytes)
            return CoverageTexts::TooLarge.arg(maxBytes / Mebi);
        bytes.resize(at + qsizetype(std::min(Piece, maxBytes + 1 - qint64(at))));
        const qint64 count = input.read(bytes.data() + at, qint64(bytes.size() - at));
        bytes.resize(at + qsizetype(std::max<qint64>(count, 0)));
        if (count < 0)
            return input.error;
        if (count == 0)
            return std::nullopt;
    }
}

// What `input` holds; `size` is its size when known (-1 otherwise), `maxBytes` the most that a
// text or CSV list may have.
ParsedList parseInput(Input &input, bool csv, qint64 maxUrls, qint64 size, qint64 maxBytes)
{
    // A look at the start tells gzip, XML and text apart.
    constexpr qint64 Piece = 64 * 1024;
    QByteArray head;
    std::string_view text;
    bool ended = false;
    while (!ended) {
        // A piece filled whole: an input may give fewer bytes than asked.
        const qsizetype at = head.size();
        head.resize(at + qsizetype(Piece));
        qint64 filled = 0;
        while (filled < Piece && !ended) {
            const qint64 count = input.read(head.data() + at + filled, Piece - filled);
            if (count < 0)
                return ParsedList { false, {}, input.error };
            ended = count == 0;
            filled += count;
        }
        head.resize(at + qsizetype(filled));
        if (isGzip(head)) {
            PeekedInput rest(head, input);
            GunzipInput unpacked(rest, MaxSitemapBytes);
            return parseInput(unpacked, csv, maxUrls, -1, MaxSitemapBytes);
        }
        // UTF-16, by its mark or by the NUL beside the first character: the protocol wants UTF-8.
        if (head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF") || (head.size() >= 2 && (head[0] == '\0' || head[1] == '\0')))
            return ParsedList { false, {}, CoverageTexts::NotUtf8 };
        text = content(head);
        if (!text.empty() || qint64(head.size()) > maxBytes)
            break;
    }
    if (text.starts_with('<')) {
        if (size > MaxSitemapBytes)
            return ParsedList { false, {}, CoverageTexts::TooLarge.arg(MaxSitemapBytes / Mebi) };
        PeekedInput whole(head, input);
        return parseXml(whole, maxUrls, size);
    }
    if (!ended) {
        if (std::optional<QString> error = readRest(input, head, maxBytes))
            return ParsedList { false, {}, error };
    }
    text = content(head);
    return csv ? parseCsv(text) : parseText(text);
}

ParsedList parseFile(const QString &path)
{
    const bool csv = path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive);
    ReadFile file(path, MaxListFileBytes);
    if (file.status() == ReadFile::Status::TooLarge)
        return ParsedList { false, {}, CoverageTexts::TooLarge.arg(MaxListFileBytes / Mebi) };
    if (!file.isOpen())
        return ParsedList { false, {}, CoverageTexts::CannotOpen.arg(file.errorString()) };
    FileInput input(file);
    return parseInput(input, csv, 0, file.size(), MaxListFileBytes);
}

} // namespace

ParsedList parseListBytes(const QByteArray &bytes, bool csv, qint64 maxUrls)
{
    MemoryInput input(bytes);
    return parseInput(input, csv, maxUrls, qint64(bytes.size()), MaxListFileBytes);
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
            outcome.list.append(std::move(parsed.urls));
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
            if (name.isEmpty()) {
                outcome.refused.append(QString::fromUtf8(parsed.urls.at(k)));
                continue;
            }
            const QString file = folder.filePath(name);
            if (!QFileInfo(file).isFile())
                outcome.missing.append(name);
            else
                files.push_back(file);
        }
        // One file at a time on each thread, each into a list of its own; joined in the index's
        // order.
        std::vector<ParsedList> results(files.size());
        std::atomic<size_t> next { 0 };
        std::mutex failureMutex;
        std::exception_ptr failure;
        const auto work = [&] {
            try {
                for (size_t k = next++; k < files.size() && !cancelled(); k = next++)
                    results[k] = parseFile(files[k]);
            } catch (...) {
                std::lock_guard lock(failureMutex);
                failure = std::current_exception();
                next = files.size();
            }
        };
        std::vector<std::thread> helpers;
        for (int t = 1; t < threads && size_t(t) < files.size(); ++t)
            helpers.emplace_back(work);
        work();
        for (std::thread &helper : helpers)
            helper.join();
        if (failure)
            std::rethrow_exception(failure);
        if (cancelled()) {
            outcome.failure = ImportFailure { path, CoverageTexts::Cancelled };
            return outcome;
        }
        // Room for every file's URLs at once, so that joining them copies each once.
        qint64 urls = outcome.list.size(), bytes = outcome.list.textBytes();
        for (const ParsedList &result : results) {
            urls += result.urls.size();
            bytes += result.urls.textBytes();
        }
        outcome.list.reserve(urls, bytes);
        for (size_t k = 0; k < files.size(); ++k) {
            if (results[k].error) {
                outcome.failure = ImportFailure { files[k], *results[k].error };
                return outcome;
            }
            if (results[k].isIndex) {
                outcome.failure = ImportFailure { files[k], CoverageTexts::NestedIndex };
                return outcome;
            }
            outcome.list.append(std::move(results[k].urls));
        }
    }
    return outcome;
}
