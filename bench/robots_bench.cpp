// The robots page on a big log, from the click on 分析 to the filled page, against grep for one
// crawler on the same file:
//   robots_bench --runs N FILE ROBOTS_FILE   robots_1g_vs_grep (the site's robots.txt) and
//                                            robots_2000_rules_1g_vs_grep (a file of 2,000 rules)
#include "BenchDialogs.h"
#include "BenchFigures.h"
#include "ui/common/Dialogs.h"
#include "ui/form/Unit1.h"
#include "ui/robots/RobotsPage.h"

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

using bench::median;
using bench::print;
using bench::secondsOf;
using bench::secondsOfCommand;

void waitFor(RobotsPage *page)
{
    if (!page->waitUntilIdle(600000)) {
        std::fprintf(stderr, "the page did not end its work\n");
        std::exit(1);
    }
}

double analyse(RobotsPage *page)
{
    return secondsOf([&] {
        page->ButtonAnalyse->click();
        waitFor(page);
    });
}

// The site's file with 2,000 rules more, in the groups a crawler of the log follows.
QString manyRules(const QTemporaryDir &folder, const QString &robots)
{
    QFile site(robots);
    if (!site.open(QIODevice::ReadOnly))
        std::exit(1);
    QByteArray bytes = site.readAll();
    QByteArray more = "\nUser-agent: *\nUser-agent: Baiduspider\nUser-agent: Googlebot\n";
    for (int k = 0; k < 2000; ++k)
        more += (k % 3 ? "Disallow: /" : "Allow: /") + QByteArray("section") + QByteArray::number(k % 40) + "/*" + QByteArray::number(k) + (k % 7 ? "/\n" : ".html$\n");
    const QString path = folder.filePath(u"robots-2000.txt"_s);
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes + more) < 0)
        std::exit(1);
    return path;
}

int figures(int runs, const QString &file, const QString &robots)
{
    BenchDialogs boxes;
    setDialogs(&boxes);
    TForm1 form;
    form.show();
    boxes.path = file;
    form.IIS1Click();
    RobotsPage *page = form.RobotsTxtPage;
    const QByteArray grep = "grep -c -i -F baiduspider '" + QFile::encodeName(file) + "' | cat";
    const QTemporaryDir folder;
    const QString many = manyRules(folder, robots);

    for (const auto &[name, path] : { std::pair { "robots_1g_vs_grep", robots }, std::pair { "robots_2000_rules_1g_vs_grep", many } }) {
        page->ButtonClearClick();
        page->importFiles({ path });
        waitFor(page); // untimed: the import analyses once
        std::vector<double> ours, theirs;
        for (int i = 0; i < runs; ++i) {
            theirs.push_back(secondsOfCommand(grep));
            ours.push_back(analyse(page));
        }
        print(name, median(ours) / median(theirs), "ratio");
        std::fprintf(stderr, "%s: ours %.3f s, grep %.3f s, %lld violations\n", name, median(ours), median(theirs),
                     static_cast<long long>(page->result() ? page->result()->violations.size() : 0));
    }
    setDialogs(nullptr);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 5 && args[1] == u"--runs")
        return figures(std::max(1, args[2].toInt()), args[3], args[4]);
    std::fprintf(stderr, "usage: robots_bench --runs N FILE ROBOTS_FILE\n");
    return 2;
}
