#include "core/robots/RobotsTxt.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct Case
{
    const char *name;
    const char *file;
    const char *token;
    const char *url;
    bool allowed;
    int line;          // the deciding line; 0 when no rule decided
    const char *group; // the group that applied; "" when none
};

// Cases in the RFC's terms, each with the line that must decide it.
const Case Cases[] = {
    // The RFC's simple example (its section 5.1).
    { "rfc-simple-star-gif", "User-Agent: *\nDisallow: *.gif$\nDisallow: /example/\nAllow: /publications/\n\n"
      "User-Agent: foobot\nDisallow:/\nAllow:/example/page.html\nAllow:/example/allowed.gif\n\n"
      "User-Agent: barbot\nUser-Agent: bazbot\nDisallow: /example/page.html\n\nUser-Agent: quxbot\n",
      "otherbot", "/images/a.gif", false, 2, "*" },
    { "rfc-simple-star-publications", "User-Agent: *\nDisallow: *.gif$\nDisallow: /example/\nAllow: /publications/\n",
      "otherbot", "/publications/x.html", true, 4, "*" },
    { "rfc-simple-foobot-page", "User-Agent: *\nDisallow: /example/\n\nUser-Agent: foobot\nDisallow:/\nAllow:/example/page.html\n",
      "foobot", "/example/page.html", true, 6, "foobot" },
    { "rfc-simple-foobot-else", "User-Agent: *\nDisallow: /example/\n\nUser-Agent: foobot\nDisallow:/\nAllow:/example/page.html\n",
      "foobot", "/other", false, 5, "foobot" },
    { "rfc-simple-bazbot-shares-group", "User-Agent: barbot\nUser-Agent: bazbot\nDisallow: /example/page.html\n",
      "bazbot", "/example/page.html", false, 3, "bazbot" },
    { "rfc-simple-quxbot-empty-group", "User-Agent: *\nDisallow: /\n\nUser-Agent: quxbot\n\n",
      "quxbot", "/anything", true, 0, "quxbot" },
    // The RFC's longest match example (its section 5.2).
    { "rfc-longest-allow", "User-Agent: foobot\nAllow: /example/page/\nDisallow: /example/page/disallowed.gif\n",
      "foobot", "/example/page/", true, 2, "foobot" },
    { "rfc-longest-disallow", "User-Agent: foobot\nAllow: /example/page/\nDisallow: /example/page/disallowed.gif\n",
      "foobot", "/example/page/disallowed.gif", false, 3, "foobot" },
    // Ties: Allow wins, whichever comes first.
    { "tie-allow-after", "User-agent: *\nDisallow: /page\nAllow: /page\n", "x", "/page", true, 3, "*" },
    { "tie-allow-before", "User-agent: *\nAllow: /page\nDisallow: /page\n", "x", "/page", true, 2, "*" },
    { "tie-wildcard-lengths", "User-agent: *\nDisallow: /a*c\nAllow: /abc\n", "x", "/abcd", true, 3, "*" },
    // "*" and "$".
    { "star-middle", "User-agent: *\nDisallow: /*/private/\n", "x", "/a/b/private/c", false, 2, "*" },
    { "star-query", "User-agent: *\nDisallow: /*?sort=\n", "x", "/list.aspx?sort=price&page=2", false, 2, "*" },
    { "dollar-end-matches", "User-agent: *\nDisallow: /*.php$\n", "x", "/index.php", false, 2, "*" },
    { "dollar-end-no-longer", "User-agent: *\nDisallow: /*.php$\n", "x", "/index.php?x=1", true, 0, "*" },
    { "dollar-exact-path", "User-agent: *\nDisallow: /$\n", "x", "/", false, 2, "*" },
    { "dollar-exact-not-below", "User-agent: *\nDisallow: /$\n", "x", "/a", true, 0, "*" },
    { "stars-in-a-row", "User-agent: *\nDisallow: /**/x\n", "x", "/a/x", false, 2, "*" },
    { "path-is-prefix", "User-agent: *\nDisallow: /fish\n", "x", "/fish.html", false, 2, "*" },
    { "path-case-matters", "User-agent: *\nDisallow: /fish\n", "x", "/Fish.html", true, 0, "*" },
    { "query-counts", "User-agent: *\nDisallow: /search?q=\n", "x", "/search?q=shoes", false, 2, "*" },
    // Percent-encoding (the RFC's table in its section 2.2.2): hex case, encoded unreserved octets,
    // octets outside ASCII.
    { "rfc-enc-query", "User-agent: *\nDisallow: /foo/bar?baz=quz\n", "x", "/foo/bar?baz=quz", false, 2, "*" },
    { "rfc-enc-utf8-rule", "User-agent: *\nDisallow: /foo/bar/\xE3\x83\x84\n", "x", "/foo/bar/%E3%83%84", false, 2, "*" },
    { "rfc-enc-utf8-url", "User-agent: *\nDisallow: /foo/bar/%E3%83%84\n", "x", "/foo/bar/\xE3\x83\x84", false, 2, "*" },
    { "rfc-enc-unreserved", "User-agent: *\nDisallow: /foo/bar/%62%61%7A\n", "x", "/foo/bar/baz", false, 2, "*" },
    { "enc-hex-case", "User-agent: *\nDisallow: /a%3cb\n", "x", "/a%3Cb", false, 2, "*" },
    { "rfc-enc-literal-star", "User-agent: *\nDisallow: /path/file-with-a-%2A.html\n", "x", "/path/file-with-a-*.html", false, 2, "*" },
    { "enc-literal-star-not-wild", "User-agent: *\nDisallow: /path/a%2Ab\n", "x", "/path/axyzb", true, 0, "*" },
    { "rfc-enc-literal-dollar", "User-agent: *\nDisallow: /path/foo-%24\n", "x", "/path/foo-$", false, 2, "*" },
    { "enc-length-one-octet", "User-agent: *\nAllow: /%61bc\nDisallow: /abcd\n", "x", "/abcde", false, 3, "*" },
    // Groups: case of the token, the value up to its first space, merged groups, the "*" fallback.
    { "token-case", "User-agent: BAIDUSPIDER\nDisallow: /x\n", "Baiduspider", "/x", false, 2, "BAIDUSPIDER" },
    { "token-first-word", "User-agent: Googlebot/2.1 (extra words)\nDisallow: /x\n", "Googlebot/2.1", "/x", false, 2, "Googlebot/2.1" },
    { "token-sogou", "User-agent: Sogou web spider\nDisallow: /x\n", "Sogou web spider", "/x", false, 2, "Sogou" },
    { "merged-groups", "User-agent: ExampleBot\nDisallow: /foo\n\nUser-agent: *\nDisallow: /\n\nUser-agent: examplebot\nDisallow: /baz\n",
      "ExampleBot", "/baz/1", false, 8, "ExampleBot" },
    { "merged-groups-not-star", "User-agent: ExampleBot\nDisallow: /foo\n\nUser-agent: *\nDisallow: /\n", "ExampleBot", "/bar", true, 0,
      "ExampleBot" },
    { "star-fallback", "User-agent: ExampleBot\nDisallow: /foo\n\nUser-agent: *\nDisallow: /bar\n", "OtherBot", "/bar", false, 5, "*" },
    { "no-group-no-rules", "User-agent: ExampleBot\nDisallow: /\n", "OtherBot", "/x", true, 0, "" },
    { "no-groups-at-all", "Disallow: /\nSitemap: https://example.com/s.xml\n", "x", "/x", true, 0, "" },
    { "rules-before-agent-ignored", "Disallow: /a\nUser-agent: *\nDisallow: /b\n", "x", "/a", true, 0, "*" },
    { "agent-after-rules-new-group", "User-agent: a\nDisallow: /x\nUser-agent: b\nDisallow: /y\n", "a", "/y", true, 0, "a" },
    // Empty values: an empty Disallow or Allow matches nothing.
    { "empty-disallow", "User-agent: *\nDisallow:\n", "x", "/anything", true, 0, "*" },
    { "empty-allow-not-over-disallow", "User-agent: *\nAllow:\nDisallow: /a\n", "x", "/a", false, 3, "*" },
    // /robots.txt itself.
    { "robots-txt-allowed", "User-agent: *\nDisallow: /\n", "x", "/robots.txt", true, 0, "*" },
    { "robots-txt-query-allowed", "User-agent: *\nDisallow: /\n", "x", "/robots.txt?x=1", true, 0, "*" },
    // Line ends, a byte-order mark, comments, blanks and unknown lines.
    { "crlf", "User-agent: *\r\nDisallow: /a\r\nAllow: /a/b\r\n", "x", "/a/b", true, 3, "*" },
    { "cr-only", "User-agent: *\rDisallow: /a\rAllow: /a/b\r", "x", "/a/c", false, 2, "*" },
    { "mixed-ends", "User-agent: *\r\n\nDisallow: /a\r\rDisallow: /b\n", "x", "/b", false, 5, "*" },
    { "bom", "\xEF\xBB\xBFUser-agent: *\nDisallow: /a\n", "x", "/a", false, 2, "*" },
    { "comments", "# top\nUser-agent: * # all\nDisallow: /a # not /a\n", "x", "/a", false, 3, "*" },
    { "unknown-lines", "User-agent: *\nfoo: bar\nnonsense\nCrawl-delay: 5\nHost: example.com\nDisallow: /a\n", "x", "/a", false, 6, "*" },
    { "keys-any-case-and-blanks", "USER-AGENT : *\n  disallow  :   /a  \n", "x", "/a/b", false, 2, "*" },
    { "whole-address", "User-agent: *\nDisallow: /a\n", "x", "https://www.example.com/a?x#frag", false, 2, "*" },
};

// What gtest prints of a case (in the test list and on a failure): its name, token and URL
// instead of the struct's bytes.
void PrintTo(const Case &c, std::ostream *out)
{
    *out << c.name << " (" << c.token << " " << c.url << ")";
}

class RobotsCases : public testing::TestWithParam<Case>
{
};

TEST_P(RobotsCases, DecidesWithItsLine)
{
    const Case &c = GetParam();
    const RobotsTxt file = RobotsTxt::parse(QByteArray(c.file));
    const RobotsDecision decision = file.decide({ QString::fromUtf8(c.token) }, c.url);
    EXPECT_EQ(decision.allowed, c.allowed);
    EXPECT_EQ(decision.line(), c.line);
    EXPECT_EQ(decision.group, QString::fromUtf8(c.group));
}

INSTANTIATE_TEST_SUITE_P(Rfc9309, RobotsCases, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<Case> &param) {
                             std::string name = param.param.name;
                             for (char &ch : name)
                                 if (ch == '-')
                                     ch = '_';
                             return name;
                         });

TEST(RobotsTxt, DecidingLineKeepsItsText)
{
    const RobotsTxt file = RobotsTxt::parse("User-agent: *\n\n\nDisallow: /member/   # members only\n");
    const RobotsDecision decision = file.decide({ QStringLiteral("Baiduspider") }, "/member/home");
    ASSERT_NE(decision.rule, nullptr);
    EXPECT_EQ(decision.rule->line, 4);
    EXPECT_EQ(decision.rule->text, QStringLiteral("Disallow: /member/"));
}

TEST(RobotsTxt, FirstTokenWithAGroupDecides)
{
    const RobotsTxt file = RobotsTxt::parse("User-agent: *\nDisallow: /\n\nUser-agent: Googlebot\nDisallow: /g\n");
    // An entry that obeys two tokens takes the groups of the first one that a group names.
    EXPECT_EQ(file.decide({ QStringLiteral("Googlebot-News"), QStringLiteral("Googlebot") }, "/x").group, QStringLiteral("Googlebot"));
    EXPECT_TRUE(file.decide({ QStringLiteral("Googlebot-News"), QStringLiteral("Googlebot") }, "/x").allowed);
}

TEST(RobotsTxt, SitemapsAndCrawlDelay)
{
    const RobotsTxt file = RobotsTxt::parse("Sitemap: https://a.example/s1.xml\nUser-agent: Bytespider\nCrawl-delay: 10\n"
                                            "Disallow: /p/\nSitemap: https://a.example/s2.xml\nSitemap: https://a.example/s1.xml\n"
                                            "User-agent: *\nCrawl-delay: x\n");
    EXPECT_EQ(file.sitemaps(), QStringList({ QStringLiteral("https://a.example/s1.xml"), QStringLiteral("https://a.example/s2.xml") }));
    EXPECT_EQ(file.ruleSetFor({ QStringLiteral("bytespider") }).crawlDelay(), 10.0);
    EXPECT_FALSE(file.ruleSetFor({ QStringLiteral("other") }).crawlDelay().has_value());
}

TEST(RobotsTxt, ReadsMoreThan500KiB)
{
    // A rule past the first 500 KiB still counts.
    QByteArray bytes = "User-agent: *\n";
    while (bytes.size() < 600 * 1024)
        bytes += "Disallow: /filler/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n";
    bytes += "Disallow: /late/\n";
    const RobotsTxt file = RobotsTxt::parse(bytes);
    const RobotsDecision decision = file.decide({ QStringLiteral("x") }, "/late/page");
    EXPECT_FALSE(decision.allowed);
    EXPECT_EQ(decision.line(), file.lineCount());
}

TEST(RobotsTxt, ManyRulesStillLongestFirst)
{
    QByteArray bytes = "User-agent: *\n";
    for (int k = 0; k < 2000; ++k)
        bytes += "Disallow: /d" + QByteArray::number(k) + "/\n";
    bytes += "Allow: /d7/open/\nDisallow: /*.pdf$\n";
    const RobotsTxt file = RobotsTxt::parse(bytes);
    const RobotsRuleSet set = file.ruleSetFor({ QStringLiteral("x") });
    EXPECT_EQ(set.decide("/d7/x").line(), 9);
    EXPECT_TRUE(set.decide("/d7/open/a").allowed);
    EXPECT_EQ(set.decide("/e/a.pdf").line(), 2003);
    EXPECT_TRUE(set.decide("/").allowed);
}

} // namespace
