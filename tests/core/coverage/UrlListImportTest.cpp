#include "core/coverage/UrlListImport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <zlib.h>

namespace {

std::vector<std::string> urlsOf(const UrlList &list)
{
    std::vector<std::string> urls;
    for (qint64 k = 0; k < list.size(); ++k)
        urls.emplace_back(list.at(k));
    return urls;
}

QByteArray gzipped(const QByteArray &bytes)
{
    z_stream stream {};
    deflateInit2(&stream, 1, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&stream, uLong(bytes.size()))) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

QByteArray urlset(std::initializer_list<const char *> urls)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
    for (const char *url : urls)
        xml += QByteArray("  <url><loc>") + url + "</loc><lastmod>2024-01-01</lastmod></url>\n";
    return xml + "</urlset>\n";
}

class UrlListImportTest : public ::testing::Test
{
protected:
    QString write(const char *name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(QString::fromUtf8(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    QTemporaryDir dir;
};

TEST_F(UrlListImportTest, IndexReadsItsSitemapsFromItsFolderAndNamesTheMissingOne)
{
    write("a.xml", urlset({ "https://s.cn/a/1.html", "https://s.cn/a/2.html" }));
    write("b.xml.gz", gzipped(urlset({ "https://s.cn/b/<![CDATA[1]]>.html" }).replace("<![CDATA[1]]>", "<![CDATA[1]]>")));
    const QString index = write("index.xml", "<?xml version=\"1.0\"?>\n"
                                             "<sitemapindex xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n"
                                             "<sitemap><loc>https://s.cn/a.xml</loc></sitemap>\n"
                                             "<sitemap><loc>https://s.cn/gone.xml</loc></sitemap>\n"
                                             "<sitemap><loc> https://s.cn/b.xml.gz </loc></sitemap>\n"
                                             "</sitemapindex>\n");
    for (const int threads : { 1, 2 }) {
        const ImportOutcome outcome = importUrlFiles({ index }, nullptr, threads);
        ASSERT_FALSE(outcome.failure) << outcome.failure->cause.toStdString();
        EXPECT_EQ(urlsOf(outcome.list),
                  (std::vector<std::string> { "https://s.cn/a/1.html", "https://s.cn/a/2.html", "https://s.cn/b/1.html" }));
        EXPECT_EQ(outcome.missing, QStringList { QStringLiteral("gone.xml") });
    }
}

// An index's entries are outside input: only a plain file name, once decoded, is looked for in the
// index's folder; an entry that would reach another file is refused and named as the index wrote it.
TEST_F(UrlListImportTest, IndexEntriesNeverLeaveTheIndexFolder)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("index")));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("outside")));
    write("outside/s.xml", urlset({ "https://s.cn/outside" }));
    write("index/a%2Fb.xml", urlset({ "https://s.cn/never" }));
    write("index/plain s.xml", urlset({ "https://s.cn/plain" }));
    const char *refused[] = {
        "https://s.cn/..%2Foutside%2Fs.xml", "https://s.cn/%2Fetc%2Fpasswd", "https://s.cn/..%5Coutside%5Cs.xml",
        "https://s.cn/s.xml%00.gz",          "https://s.cn/a%252Fb.xml%2F",   "https://s.cn/%2E%2E",
        "https://s.cn/dir/",
    };
    QByteArray xml = "<sitemapindex>";
    for (const char *entry : refused)
        xml += QByteArray("<sitemap><loc>") + entry + "</loc></sitemap>";
    xml += "<sitemap><loc>https://s.cn/plain%20s.xml</loc></sitemap></sitemapindex>";
    const QString index = write("index/index.xml", xml);
    const ImportOutcome outcome = importUrlFiles({ index });
    ASSERT_FALSE(outcome.failure) << outcome.failure->cause.toStdString();
    EXPECT_EQ(urlsOf(outcome.list), (std::vector<std::string> { "https://s.cn/plain" }));
    QStringList named;
    for (const char *entry : refused)
        named.append(QString::fromUtf8(entry));
    EXPECT_EQ(outcome.refused, named);
    EXPECT_TRUE(outcome.missing.isEmpty());
}

// Files much larger than the pieces they are read in, and URLs that cannot be packed much: every
// URL comes out whole and in order, from text split anywhere, and a gzip cut late is still damaged.
TEST_F(UrlListImportTest, LargeSitemapsReadInPieces)
{
    std::vector<std::string> expected;
    QByteArray xml = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
    quint64 state = 42;
    for (int k = 0; k < 40000; ++k) {
        std::string url = "https://s.cn/";
        for (int d = 0; d < 4; ++d) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            url += QByteArray::number(state >> 11, 36).toStdString();
        }
        expected.push_back(url);
        xml += "<url><loc>" + QByteArray::fromStdString(url) + "</loc></url>\n";
    }
    xml += "</urlset>\n";
    const QByteArray packed = gzipped(xml);
    ASSERT_GT(packed.size(), 1024 * 1024);
    write("big.xml", xml);
    write("big.xml.gz", packed);
    const QString index = write("index.xml", "<sitemapindex><sitemap><loc>/big.xml</loc></sitemap>"
                                             "<sitemap><loc>/big.xml.gz</loc></sitemap></sitemapindex>");
    std::vector<std::string> twice = expected;
    twice.insert(twice.end(), expected.begin(), expected.end());
    for (const int threads : { 1, 2 }) {
        const ImportOutcome outcome = importUrlFiles({ index }, nullptr, threads);
        ASSERT_FALSE(outcome.failure) << outcome.failure->cause.toStdString();
        EXPECT_EQ(urlsOf(outcome.list), twice);
    }
    EXPECT_EQ(urlsOf(parseListBytes(packed, false).urls), expected);

    const QString cut = write("cut.xml.gz", packed.left(packed.size() - 1000));
    const ImportOutcome outcome = importUrlFiles({ cut });
    ASSERT_TRUE(outcome.failure);
    EXPECT_TRUE(outcome.failure->cause.contains(QStringLiteral("gzip"))) << outcome.failure->cause.toStdString();
}

// The lists of several files joined, copied and added to: each URL where it was, and a list that
// changes gets a version of its own.
TEST(UrlListTest, JoinedListsKeepEveryUrlInOrder)
{
    UrlList a, b, empty, joined;
    a.add("/a1");
    a.add("/a2");
    b.add("https://s.cn/b1");
    joined.append(std::move(a));
    joined.append(empty);
    joined.append(b);
    joined.add("/c1");
    const UrlList copy = joined;
    EXPECT_EQ(copy.version(), joined.version());
    joined.add("/c2");
    EXPECT_NE(copy.version(), joined.version());
    EXPECT_EQ(urlsOf(joined), (std::vector<std::string> { "/a1", "/a2", "https://s.cn/b1", "/c1", "/c2" }));
    EXPECT_EQ(urlsOf(copy), (std::vector<std::string> { "/a1", "/a2", "https://s.cn/b1", "/c1" }));
    EXPECT_TRUE(joined.namesHosts());
    EXPECT_EQ(joined.textBytes(), 3 + 3 + 15 + 3 + 3);
    EXPECT_EQ(urlsOf(b), (std::vector<std::string> { "https://s.cn/b1" }));
}

TEST_F(UrlListImportTest, TextAndCsvLists)
{
    struct Case
    {
        const char *name;
        QByteArray bytes;
        std::vector<std::string> urls;
    };
    const Case cases[] = {
        { "urls.txt", "\xEF\xBB\xBFhttps://s.cn/1\r\n\r\n# a comment\n/2\n", { "https://s.cn/1", "/2" } },
        { "named.csv", "Title,Address,Status\n\"A, b\",https://s.cn/1,200\nB,\"https://s.cn/2?a=\"\"x\"\"\",404\n",
          { "https://s.cn/1", "https://s.cn/2?a=\"x\"" } },
        { "loc.csv", "lastmod,loc\n2024,/a\n", { "/a" } },
        { "bare.csv", "https://s.cn/1,3\nhttps://s.cn/2,4\n", { "https://s.cn/1", "https://s.cn/2" } },
        { "other-header.csv", "Page,Count\nhttps://s.cn/1,3\n", { "https://s.cn/1" } },
        { "packed.txt.gz", gzipped("https://s.cn/z\n"), { "https://s.cn/z" } },
    };
    for (const Case &c : cases) {
        const ImportOutcome outcome = importUrlFiles({ write(c.name, c.bytes) });
        ASSERT_FALSE(outcome.failure) << c.name << ": " << outcome.failure->cause.toStdString();
        EXPECT_EQ(urlsOf(outcome.list), c.urls) << c.name;
    }
}

TEST_F(UrlListImportTest, BadInputNamesTheFileAndTheCause)
{
    const QByteArray bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE urlset [\n<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">\n"
                            "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n"
                            "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n"
                            "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">\n"
                            "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">\n"
                            "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">\n"
                            "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">\n"
                            "]>\n<urlset><url><loc>&g;</loc></url></urlset>\n";
    const QByteArray external = "<?xml version=\"1.0\"?>\n<!DOCTYPE urlset [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>\n"
                                "<urlset><url><loc>&x;</loc></url></urlset>\n";
    const auto utf16 = [](const QString &text, bool bigEndian) {
        QByteArray bytes;
        for (const QChar c : text) {
            const char high = char(c.unicode() >> 8), low = char(c.unicode() & 0xFF);
            bytes += bigEndian ? high : low;
            bytes += bigEndian ? low : high;
        }
        return bytes;
    };
    struct Case
    {
        const char *name;
        QByteArray bytes;
        const char *cause; // a part of the cause
    };
    const Case cases[] = {
        { "malformed.xml", "<urlset><url><loc>https://s.cn/1</loc></url>", "XML" },
        { "bomb.xml", bomb, "" },
        { "external.xml", external, "不是网址列表" }, // the entity is not fetched: no URL
        { "html.xml", "<html><body/></html>", "<html>" },
        { "huge-line.txt", "https://s.cn/" + QByteArray(1 << 20, 'a') + "\n", "字节" },
        { "huge-loc.xml", urlset({ ("https://s.cn/" + QByteArray(1 << 20, 'a')).constData() }), "字节" },
        { "gzip-bomb.xml.gz", gzipped("<urlset>" + QByteArray(51 * 1024 * 1024, ' ') + "</urlset>"), "解压后" },
        { "truncated.gz", gzipped(urlset({ "https://s.cn/1" })).left(20), "gzip" },
        { "picture.png", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "不是网址列表" },
        { "prose.txt", "Dear reader,\nthis is no list.\n", "不是网址列表" },
        { "mixed.txt", "https://s.cn/1\nnot a url\n", "第 2 行" },
        { "empty.csv", "", "不是网址列表" },
        { "utf16le.xml", utf16(QChar(0xFEFF) + QString::fromUtf8(urlset({ "https://s.cn/1" })), false), "UTF-8" },
        { "utf16be.xml", utf16(QString::fromUtf8(urlset({ "https://s.cn/1" })), true), "UTF-8" },
        { "utf16.txt", utf16(QStringLiteral("https://s.cn/1\n"), false), "UTF-8" },
    };
    for (const Case &c : cases) {
        const QString path = write(c.name, c.bytes);
        const ImportOutcome outcome = importUrlFiles({ write("good.txt", "https://s.cn/ok\n"), path });
        ASSERT_TRUE(outcome.failure) << c.name;
        EXPECT_EQ(outcome.failure->name, path) << c.name;
        EXPECT_TRUE(outcome.failure->cause.contains(QString::fromUtf8(c.cause))) << c.name << ": " << outcome.failure->cause.toStdString();
    }
    EXPECT_EQ(importUrlFiles({ dir.filePath(QStringLiteral("absent.xml")) }).failure->name, dir.filePath(QStringLiteral("absent.xml")));
}

TEST_F(UrlListImportTest, Cancel)
{
    const std::atomic<bool> cancel { true };
    EXPECT_TRUE(importUrlFiles({ write("a.txt", "/a\n") }, &cancel).failure);
}

} // namespace
