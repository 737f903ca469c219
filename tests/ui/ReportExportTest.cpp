#include "FakeDialogs.h"
#include "TestLogs.h"

#include "ui/coverage/CoverageDialogs.h"
#include "ui/coverage/CoveragePage.h"
#include "ui/form/Unit1.h"
#include "ui/report/CrawlerReportModel.h"
#include "ui/report/CrawlerReportPage.h"
#include "ui/tables/ItemTableActions.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class ListDialogs final : public CoverageDialogs
{
public:
    ListDialogs() : m_previous(setCoverageDialogs(this)) {}
    ~ListDialogs() override { setCoverageDialogs(m_previous); }
    QStringList files;
    std::optional<QStringList> chooseListFiles(QWidget *) override { return files; }
    std::optional<QString> askSitemapAddress(QWidget *) override { return std::nullopt; }

private:
    CoverageDialogs *m_previous;
};

// Two crawlers, failing URLs, a directory tree, a query, commas and quotes to escape in the CSV.
const std::string Log = TestLogs::Header3
        + "#Fields: date time c-ip cs-uri-stem cs-uri-query sc-status sc-bytes time-taken cs(User-Agent)\r\n"
          "2026-12-01 15:00:00 1.1.1.1 /news/a.html - 200 1000 10 Baiduspider/2.0\r\n"
          "2026-12-01 16:30:00 1.1.1.2 /news/a.html - 404 500 30 Googlebot\r\n"
          "2026-12-01 17:00:00 1.1.1.1 /img/logo.png - 200 2048 20 Baiduspider\r\n"
          "2026-12-01 18:00:00 9.9.9.9 /news/b.html - 200 1 1 Mozilla/5.0\r\n"
          "2026-12-02 09:15:00 1.1.1.3 /a,\"b\".html x=1 500 70 5 Baiduspider\r\n"
          "2026-12-02 10:00:00 1.1.1.3 /news/deep/c.html - 301 0 5 Googlebot\r\n";

QByteArray cli(const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
        env.remove(QString::fromLatin1(name));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(OSTREVAN_PROGRAM), QStringList { u"report"_s } + arguments);
    process.waitForFinished(60000);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

} // namespace

// Each table the pages export is the command line's table of the same name, byte for byte: the
// page's model and the command line read one description.
TEST(ReportExport, EachPageTableExportsWhatTheCommandLinePrints)
{
    QTemporaryDir folder;
    const QString log = folder.filePath(u"site.log"_s);
    const QString list = folder.filePath(u"list.txt"_s);
    for (const auto &[path, bytes] : { std::pair { log, QByteArray::fromStdString(Log) },
                                       std::pair { list, "/news/a.html\n/contact\n/img/none.png\n"_ba } }) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    FakeDialogs boxes;
    ListDialogs lists;
    TForm1 form;
    boxes.logFileAnswers.push_back(log);
    form.IIS1->trigger();
    CrawlerReportPage *report = form.ReportPage;
    report->UtcSwitch->setChecked(true);
    report->ButtonReportClick();
    ASSERT_TRUE(report->waitForReport());
    CoveragePage *urls = form.UrlCoveragePage;
    lists.files = { list };
    urls->ButtonImport->click();
    ASSERT_TRUE(urls->waitUntilIdle());
    urls->ButtonAnalyse->click();
    ASSERT_TRUE(urls->waitUntilIdle());

    const auto exported = [&](QAbstractItemView *view) {
        const QString path = folder.filePath(view->objectName() + u".csv"_s);
        boxes.exportFileAnswers.push_back(path);
        ItemTableActions *actions = ItemTableActions::of(view);
        actions->exportTable();
        QElapsedTimer clock;
        clock.start();
        while (actions->exporting() && clock.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        return file.readAll();
    };
    const QStringList common { u"--utc"_s, log };
    struct Case
    {
        QAbstractItemView *view;
        QStringList arguments;
    };
    const Case cases[] = {
        { report->TopUrlTable, { u"top-urls"_s } },
        { report->ErrorUrlTable, { u"failing-urls"_s } },
        { urls->UrlTable, { u"urls"_s, u"--urls"_s, list } },
        { urls->DirectoryTree, { u"directories"_s, u"--urls"_s, list } },
        { urls->NeverCrawledTable, { u"never-crawled"_s, u"--urls"_s, list } },
        { urls->OutsideListTable, { u"outside-list"_s, u"--urls"_s, list } },
    };
    for (const Case &c : cases) {
        const QByteArray page = exported(c.view);
        EXPECT_GT(page.count("\r\n"), 1) << c.arguments[0].toStdString();
        EXPECT_EQ(page, cli(c.arguments + common)) << c.arguments[0].toStdString();
    }

    // The summary: the page keeps the check's four columns, empty until a check, which the command
    // line adds only with one, before the phone share; the rest is the same bytes.
    const QByteArray summary = exported(report->SummaryTable);
    const QByteArray empty = ",真实,冒充,未验证,说明,移动端占比\r\n"_ba;
    ASSERT_TRUE(summary.contains(empty));
    QByteArrayList lines = summary.split('\n');
    for (QByteArray &line : lines) {
        QByteArrayList cells = line.split(',');
        if (cells.size() > 5)
            cells.erase(cells.end() - 5, cells.end() - 1);
        line = cells.join(',');
    }
    EXPECT_EQ(lines.join('\n'), cli(QStringList { u"crawlers"_s } + common));
    EXPECT_TRUE(boxes.errors.isEmpty()) << boxes.errors.join(u'|').toStdString();
}
