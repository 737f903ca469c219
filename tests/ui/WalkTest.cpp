// A long seeded walk through the real window: commands drawn at random (loads that succeed and
// fail, every view, paging, sort, copy, export, the report and the crawler check, cancels, a new
// load while workers run, a log on disk changed underneath), with short random waits, and after each
// step a look at what must always hold. OSTREVAN_WALK_SEED and OSTREVAN_WALK_STEPS choose another
// walk; scripts/soak runs new seeds for as long as asked. A failure names its seed and step.
#include "DnsTestServer.h"
#include "FakeDialogs.h"
#include "TestLogs.h"

#include "core/crawlers/CrawlerTable.h"
#include "core/views/LogRules.h"
#include "ui/common/CommandGuard.h"
#include "ui/common/UiTexts.h"
#include "ui/coverage/CoveragePage.h"
#include "ui/form/Unit1.h"
#include "ui/report/CrawlerReportPage.h"
#include "ui/report/CrawlerVerifyPanel.h"
#include "ui/tables/ItemTableActions.h"
#include "ui/tables/LogTableModel.h"
#include "ui/tables/TableActions.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

using namespace TestLogs;

// Runs the window's events for `ms` milliseconds.
void waitMs(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

quint64 walkSeed()
{
    const QByteArray given = qgetenv("OSTREVAN_WALK_SEED");
    return given.isEmpty() ? 20261215 : given.toULongLong();
}

int walkSteps()
{
    const QByteArray given = qgetenv("OSTREVAN_WALK_STEPS");
    return given.isEmpty() ? 5000 : given.toInt();
}

// A small log of `records` records: crawlers and browsers from a few networks, statuses of every
// class, now and then a directive in the middle.
std::string walkLog(std::mt19937_64 &random, int records)
{
    static const char *const agents[] = {
        "Mozilla/5.0+(compatible;+Baiduspider/2.0;++http://www.baidu.com/search/spider.html)",
        "Mozilla/5.0+(compatible;+Googlebot/2.1;++http://www.google.com/bot.html)",
        "Sogou+web+spider/4.0(+http://www.sogou.com/docs/help/webmasters.htm#07)",
        "Mozilla/5.0+(compatible;+bingbot/2.0;++http://www.bing.com/bingbot.htm)",
        "360Spider",
        "Mozilla/5.0+(Windows+NT+10.0;+Win64;+x64)+AppleWebKit/537.36",
    };
    static const char *const ips[] = { "180.76.15.1", "66.249.66.1", "203.0.113.7", "10.1.1.1", "2001:db8::5" };
    static const char *const statuses[] = { "200", "200", "301", "404", "500" };
    std::string text = Header3 + "#Fields: date time s-ip cs-method cs-uri-stem cs-uri-query c-ip cs(User-Agent) "
                                 "sc-status sc-bytes time-taken\r\n";
    for (int k = 0; k < records; ++k) {
        if (random() % 97 == 0)
            text += "#Date: 2026-12-02 00:00:00\r\n";
        text += "2026-12-0" + std::to_string(1 + random() % 3) + " " + std::to_string(10 + random() % 10) + ":0"
                + std::to_string(random() % 10) + ":1" + std::to_string(random() % 10) + " 10.0.0.1 GET /p"
                + std::to_string(random() % 40) + ".html - " + ips[random() % std::size(ips)] + " "
                + agents[random() % std::size(agents)] + " " + statuses[random() % std::size(statuses)] + " "
                + std::to_string(random() % 90000) + " " + std::to_string(random() % 900) + "\r\n";
    }
    return text;
}

class Walk : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("RES_OPTIONS", "timeout:1 attempts:1", 1);
        QString error;
        dnsReady = DnsTest::Dnsmasq::available()
                && dnsmasq.start(DnsTest::loopbackAddress(0),
                                 { u"--host-record=baiduspider-180-76-15-1.crawl.baidu.com,180.76.15.1"_s,
                                   u"--host-record=crawl-66-249-66-1.googlebot.com,66.249.66.1"_s },
                                 &error);
        if (dnsReady) {
            page->VerifyPanel->verifier()->setNameserver(DnsTest::loopbackAddress(0));
            page->VerifyPanel->verifier()->setLookupTimeoutMs(300);
        }
        for (int k = 0; k < 4; ++k)
            logs.append(writeFile(u"walk%1.log"_s.arg(k), walkLog(random, 50 + int(random() % 400))));
        std::string sitemap = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                              "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
        for (int k = 0; k < 60; k += 2)
            sitemap += "<url><loc>https://www.example.com/p" + std::to_string(k) + ".html</loc></url>\n";
        urlListPath = writeFile(u"sitemap.xml"_s, sitemap + "</urlset>\n");
        logs.append(realLog("lnav_iis85_many_header_blocks_bots.log"));
    }

    QString writeFile(const QString &name, const std::string &bytes)
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            ADD_FAILURE() << "cannot write " << path.toStdString();
        file.write(bytes.data(), qint64(bytes.size()));
        return path;
    }

    void remember(std::string name)
    {
        history.push_back(std::move(name));
        if (history.size() > 12)
            history.pop_front();
    }

    int below(int n) { return n <= 0 ? 0 : int(random() % quint64(n)); }

    // Lets events run for a short random while, as a user's pauses do.
    void pause()
    {
        const int ms = below(4) == 0 ? below(15) : 0;
        if (ms == 0)
            QCoreApplication::processEvents();
        else
            waitMs(ms);
    }

    static LogTableModel *rowsOf(QTableView *table) { return static_cast<LogTableModel *>(table->model()); }

    TableActions *shownActions() const
    {
        return form.PageControl1->currentWidget() == form.TabSheet3 ? form.ListView2Actions : form.ListView1Actions;
    }

    // The commands, each what a click or a key runs.
    void loadOne()
    {
        boxes.logFileAnswers.push_back(logs[below(int(logs.size()))]);
        form.IIS1->trigger();
    }
    void loadSet()
    {
        QStringList set;
        for (int k = 0, n = 2 + below(3); k < n; ++k)
            set.append(logs[below(4)]);
        runGuarded([&] { form.openFiles(set); }); // as a drop runs it
    }
    void loadThatFails()
    {
        const QString paths[] = { folder.filePath(u"missing.log"_s), writeFile(u"short.log"_s, "#Software: x\r\n"),
                                  folder.path() };
        boxes.logFileAnswers.push_back(paths[below(3)]);
        const int errorsBefore = int(boxes.errors.size());
        const LogStorePtr before = form.LogLines;
        form.IIS1->trigger();
        if (!form.loading()) {
            EXPECT_GT(boxes.errors.size(), errorsBefore) << "a load that fails says so";
            EXPECT_EQ(form.LogLines, before) << "a load that fails changes nothing";
        }
    }
    void rangeView()
    {
        const QString bounds[] = { u"1"_s, u"50"_s, u"100"_s, u"0"_s, u"-3"_s, u"abc"_s, u""_s, u"99999"_s };
        form.Edit_FID->setText(bounds[below(8)]);
        form.Edit_EID->setText(bounds[below(8)]);
        form.PageControl1->setCurrentWidget(form.TabSheet1);
        const LogStorePtr before = form.LogLines;
        form.runCommand(&TForm1::ButtonReadIDClick);
        expectCountAgrees(UiTexts::RangeCount, form.ListView1, before);
    }
    void paging()
    {
        form.runCommand(below(2) ? &TForm1::Button5Click : &TForm1::Button6Click);
    }
    void keywordSearch()
    {
        const QString keys[] = { u"baiduspider"_s, u"GET"_s, u"/p1"_s, u"404"_s, u"2001:db8"_s, u""_s, u"无"_s };
        form.Edit_SearchKey->setText(keys[below(7)]);
        form.PageControl1->setCurrentWidget(form.TabSheet1);
        const LogStorePtr before = form.LogLines;
        form.runCommand(&TForm1::Button3Click);
        expectCountAgrees(UiTexts::KeywordCount, form.ListView1, before);
    }
    void crawlerFilter()
    {
        form.ComboBoxSpiderName->setCurrentIndex(below(form.ComboBoxSpiderName->count()));
        form.PageControl1->setCurrentWidget(form.TabSheet3);
        const LogStorePtr before = form.LogLines;
        form.runCommand(&TForm1::Button_ReadSpiderClick);
        expectCountAgrees(UiTexts::CrawlerCount, form.ListView2, before);
    }
    void sort()
    {
        TableActions *actions = shownActions();
        QTableView *table = actions == form.ListView1Actions ? form.ListView1 : form.ListView2;
        const int columns = table->model() ? table->model()->columnCount() : 0;
        if (columns > 0)
            actions->sortByColumn(below(columns));
    }
    void copy() { shownActions()->copyRows(below(2) == 0); }
    void exportTable()
    {
        boxes.exportFileAnswers.push_back(below(5) == 0 ? QString() : exports.filePath(u"out%1.csv"_s.arg(below(3))));
        form.runCommand(&TForm1::ExportTable1Click);
    }
    void report()
    {
        form.PageControl1->setCurrentWidget(page);
        page->ButtonReportClick();
    }
    void check()
    {
        if (!dnsReady)
            return;
        form.PageControl1->setCurrentWidget(page);
        page->VerifyPanel->verifyButton()->click();
    }
    // The page 抓取网址: its list imported or cleared, its analysis started.
    void urlList()
    {
        form.PageControl1->setCurrentWidget(coverage);
        if (below(3) == 0)
            coverage->ButtonClearClick();
        else if (!coverage->isBusy())
            coverage->importFiles({ urlListPath });
    }
    void urlAnalysis()
    {
        form.PageControl1->setCurrentWidget(coverage);
        coverage->ButtonAnalyseClick();
    }
    void cancel()
    {
        switch (below(4)) {
        case 3:
            if (coverage->ButtonCancel->isEnabled())
                coverage->ButtonCancelClick();
            break;
        case 0:
            if (!form.ListView1Actions->cancelButton->isHidden())
                form.ListView1Actions->cancelButton->click();
            break;
        case 1:
            if (!form.ListView2Actions->cancelButton->isHidden())
                form.ListView2Actions->cancelButton->click();
            break;
        default:
            if (page->VerifyPanel->cancelButton()->isEnabled())
                page->VerifyPanel->cancelButton()->click();
        }
    }
    // The loaded log's file rewritten or cut short underneath; logs kept on disk notice it.
    void changeUnderneath()
    {
        const int k = below(4);
        writeFile(u"walk%1.log"_s.arg(k), below(2) ? walkLog(random, 20) : std::string("#Fields: x\r\n"));
    }

    // Status panel 2 shows a view's count (its last number): it must be the rows of the table that
    // view filled. A view that shows no row leaves the previous text, and a load that landed
    // meanwhile may have emptied the tables.
    void expectCountAgrees(const QString &pattern, QTableView *table, const LogStorePtr &before)
    {
        if (form.LogLines != before || table->model()->rowCount() == 0)
            return;
        QString marked = pattern;
        marked.replace(u"%1"_s, u"ARGONE"_s).replace(u"%2"_s, u"ARGTWO"_s);
        QString shape = QRegularExpression::escape(marked);
        shape.replace(u"ARGONE"_s, pattern.contains(u"%2"_s) ? u"(.*)"_s : u"(\\d+)"_s);
        shape.replace(u"ARGTWO"_s, u"(\\d+)"_s);
        const QRegularExpressionMatch match = QRegularExpression(u'^' + shape + u'$').match(form.statusPanel(2)->text());
        if (match.hasMatch()) {
            EXPECT_EQ(match.captured(match.lastCapturedIndex()).toLongLong(), table->model()->rowCount())
                    << form.statusPanel(2)->text().toStdString() << where();
        }
    }

    // What holds after every step, whatever ran before.
    void expectInvariants()
    {
        if (form.LogLines && !form.loading()) {
            EXPECT_EQ(form.FieldNames, form.LogLines->fieldNames()) << where();
        }
        // No export leaves a file half written: a file is there whole, or not at all.
        if (!form.ListView1Actions->busy() && !form.ListView2Actions->busy()
            && !ItemTableActions::of(coverage->UrlTable)->exporting()) {
            const QStringList left = QDir(exports.path()).entryList(QDir::Files);
            for (const QString &name : left) {
                EXPECT_TRUE(name.endsWith(u".csv"_s)) << "a temporary file stayed behind: " << name.toStdString() << where();
                QFile file(exports.filePath(name));
                if (file.open(QIODevice::ReadOnly) && file.size() > 0) {
                    file.seek(file.size() - 1);
                    EXPECT_EQ(file.read(1), "\n") << name.toStdString() << " ends inside a row" << where();
                }
            }
        }
    }

    // Once nothing runs, nothing holds a log but the window: every worker let go of the log it began with.
    void expectNoWorkerOutlivesItsLog()
    {
        QElapsedTimer waited;
        waited.start();
        while ((page->isRunning() || page->isVerifying() || coverage->isBusy() || form.ListView1Actions->busy()
                || form.ListView2Actions->busy() || ItemTableActions::of(coverage->UrlTable)->exporting() || form.loading())
               && waited.elapsed() < 120000)
            waitMs(5);
        // Generous: a sanitized build on a busy machine takes tens of seconds for a report.
        ASSERT_LT(waited.elapsed(), 120000)
                << "a command never ended (report " << page->isRunning() << ", check " << page->isVerifying()
                << ", URL page " << coverage->isBusy() << ", tables " << form.ListView1Actions->busy()
                << form.ListView2Actions->busy() << ", load " << form.loading() << ")" << where();
        // A worker that was dropped lets its log go once it sees its cancel flag, which a slow
        // (sanitized) build may take a while to reach; one that never does keeps it for good.
        // The result tables may keep the rows of an earlier log on disk as they stand, its small index
        // with them, rather than copy rows bigger than that index: those are theirs, not a worker's.
        const auto stillHeld = [this] {
            return std::any_of(earlierLogs.begin(), earlierLogs.end(), [this](const std::weak_ptr<const LogStore> &old) {
                const LogStorePtr alive = old.lock();
                return alive && alive != form.LogLines && alive != rowsOf(form.ListView1)->store()
                        && alive != rowsOf(form.ListView2)->store();
            });
        };
        // The test runs no event loop of its own, and processEvents leaves the deletions that
        // deleteLater asked for (a finished thread with its last job) to a loop: done here, as the
        // window's loop would.
        waited.restart();
        while (stillHeld() && waited.elapsed() < 30000) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            waitMs(5);
        }
        EXPECT_FALSE(stillHeld()) << "a log replaced by a later load is still held" << where();
        std::erase_if(earlierLogs, [](const std::weak_ptr<const LogStore> &old) { return old.expired(); });
    }

    std::string where() const
    {
        std::string recent;
        for (const std::string &name : history)
            recent += (recent.empty() ? "" : ", ") + name;
        return " (seed " + std::to_string(seed) + ", step " + std::to_string(step) + ", command "
                + std::string(command) + "; before it: " + recent + ")";
    }

    const quint64 seed = walkSeed();
    std::mt19937_64 random { seed };
    int step = 0;
    const char *command = "";
    std::deque<std::string> history; // the last few commands, for a failure's message
    QTemporaryDir folder;
    QTemporaryDir exports;
    QStringList logs;
    std::vector<std::weak_ptr<const LogStore>> earlierLogs;
    DnsTest::Dnsmasq dnsmasq;
    bool dnsReady = false;
    FakeDialogs boxes;
    TForm1 form;
    CrawlerReportPage *page = form.ReportPage;
    CoveragePage *coverage = form.UrlCoveragePage;
    QString urlListPath;
};

TEST_F(Walk, ThousandsOfRandomCommandsKeepTheWindowWhole)
{
    struct Command
    {
        const char *name;
        int weight;
        std::function<void()> run;
    };
    const std::vector<Command> commands {
        { "load", 6, [this] { loadOne(); } },
        { "load set", 3, [this] { loadSet(); } },
        { "load that fails", 2, [this] { loadThatFails(); } },
        { "range view", 10, [this] { rangeView(); } },
        { "paging", 8, [this] { paging(); } },
        { "keyword search", 8, [this] { keywordSearch(); } },
        { "crawler filter", 8, [this] { crawlerFilter(); } },
        { "sort", 8, [this] { sort(); } },
        { "copy", 4, [this] { copy(); } },
        { "export", 4, [this] { exportTable(); } },
        { "report", 5, [this] { report(); } },
        { "check", 2, [this] { check(); } },
        { "URL list", 2, [this] { urlList(); } },
        { "URL analysis", 4, [this] { urlAnalysis(); } },
        { "cancel", 6, [this] { cancel(); } },
        { "change underneath", 1, [this] { changeUnderneath(); } },
    };
    int total = 0;
    for (const Command &c : commands)
        total += c.weight;

    std::cout << "walk seed " << seed << "\n";
    const int steps = walkSteps();
    for (step = 0; step < steps && !HasFatalFailure(); ++step) {
        int pick = below(total);
        const Command *chosen = &commands.front();
        for (const Command &c : commands) {
            if (pick < c.weight) {
                chosen = &c;
                break;
            }
            pick -= c.weight;
        }
        command = chosen->name;
        // Now and then a second command lands while a load's own event loop runs.
        if (QString::fromLatin1(command).startsWith(u"load"_s) && below(3) == 0) {
            const Command &during = commands[size_t(3 + below(int(commands.size()) - 3))];
            QTimer::singleShot(below(3), &form, [this, &during] {
                const char *outer = command;
                command = during.name; // as the failure names it
                remember(std::string("(during the load) ") + during.name);
                during.run();
                command = outer;
            });
        }
        if (form.LogLines)
            earlierLogs.push_back(form.LogLines);
        remember(command);
        chosen->run();
        pause();
        expectInvariants();
        if (step % 500 == 499)
            expectNoWorkerOutlivesItsLog();
        if (HasFailure()) {
            std::cout << "replay with OSTREVAN_WALK_SEED=" << seed << " (failed at step " << step << ")\n";
            break;
        }
    }
    expectNoWorkerOutlivesItsLog();
}

} // namespace
