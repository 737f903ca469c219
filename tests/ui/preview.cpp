// For looking at the window under a virtual display: opens it with a log loaded through the dialog
// stand-in, optionally searches a keyword and a crawler, shows the page asked for (the crawler
// report page with its report), then either runs the crawler check ("verify") or sorts the first
// table by a column (clicked twice when negative: descending) and opens its context menu.
//   ostrevan_preview LOG [KEYWORD] [PAGE] [verify | SORT_COLUMN [menu]]
// OSTREVAN_PREVIEW_DNS=127.x.y.z points the check at a local DNS server (port 53) instead of the
// system's; only this preview reads it, never the program. LOG may name a set of files joined by
// ":"; OSTREVAN_PREVIEW_RANGE=FROM,TO sets the range view's lines before the load.
// On the report page the menu is that of its summary table.
// OSTREVAN_PREVIEW_RANGES=NAME=FILE,... stores range files before the check (as an import would),
// and OSTREVAN_PREVIEW_CRAWLER=NAME selects that crawler's row, so that only it is checked.
// On the URL page, OSTREVAN_PREVIEW_LIST=FILE imports FILE as the site's URL list, and
// OSTREVAN_PREVIEW_CRAWLER=ITEM picks that item of its crawler list; the page is then analysed. On
// the robots page, OSTREVAN_PREVIEW_ROBOTS=FILE imports FILE as the site's robots.txt; the page is
// then analysed and a URL tested. On the page "来源分析" the pass runs, and OSTREVAN_PREVIEW_SOURCE
// picks a source.
#include "ui/common/Appearance.h"
#include "ui/common/Dialogs.h"
#include "ui/common/Settings.h"
#include "ui/common/TransientUserSettings.h"
#include "ui/crawlers/RangeFilePanel.h"
#include "ui/form/Unit1.h"
#include "ui/report/CrawlerReportModel.h"
#include "ui/report/CrawlerReportPage.h"
#include "ui/report/CrawlerVerifyPanel.h"
#include "ui/tables/TableActions.h"
#include "ui/coverage/CoveragePage.h"
#include "ui/robots/RobotsPage.h"
#include "ui/referrals/ReferralsPage.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QMenu>
#include <QTableView>
#include <QTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

namespace {

class PreviewDialogs final : public Dialogs
{
public:
    QString path;
    std::optional<QString> chooseLogFile(QWidget *) override { return path; }
    std::optional<QStringList> chooseLogFiles(QWidget *) override { return path.split(u':'); }
    void information(const QString &text) override { realDialogs().information(text); }
    void error(const QString &text) override { realDialogs().error(text); }
    void styleNotFound(const QString &text) override { realDialogs().styleNotFound(text); }
    void openInBrowser(const QString &) override { }
};

} // namespace

int main(int argc, char **argv)
{
    const TransientUserSettings transientSettings;
    QApplication application(argc, argv);
    QApplication::setWindowIcon(applicationIcon());
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2)
        return 2;
    applyStyle(Settings::StyleName);
    PreviewDialogs dialogs;
    setDialogs(&dialogs);
    TForm1 form;
    form.show();
    dialogs.path = args.at(1);
    if (const QByteArray range = qgetenv("OSTREVAN_PREVIEW_RANGE"); range.contains(',')) {
        form.Edit_FID->setText(QString::fromLatin1(range.split(',').at(0)));
        form.Edit_EID->setText(QString::fromLatin1(range.split(',').at(1)));
    }
    form.runCommand(dialogs.path.contains(u':') ? &TForm1::LoadLogs1Click : &TForm1::IIS1Click);
    if (args.size() > 2 && !args.at(2).isEmpty()) {
        form.Edit_SearchKey->setText(args.at(2));
        form.runCommand(&TForm1::Button3Click);
        form.ComboBoxSpiderName->setCurrentIndex(4);
        form.runCommand(&TForm1::Button_ReadSpiderClick);
    }
    if (args.size() > 3)
        form.PageControl1->setCurrentIndex(args.at(3).toInt());
    // The report page shows its report.
    if (form.PageControl1->currentWidget() == form.ReportPage)
        form.ReportPage->ButtonReport->click();
    if (form.PageControl1->currentWidget() == form.UrlCoveragePage) {
        if (const QString item = qEnvironmentVariable("OSTREVAN_PREVIEW_CRAWLER"); !item.isEmpty())
            form.UrlCoveragePage->CrawlerBox->setCurrentIndex(std::max(0, form.UrlCoveragePage->CrawlerBox->findText(item)));
        if (const QByteArray list = qgetenv("OSTREVAN_PREVIEW_LIST"); !list.isEmpty()) {
            form.UrlCoveragePage->importFiles({ QString::fromLocal8Bit(list) });
            form.UrlCoveragePage->waitUntilIdle();
        }
        form.UrlCoveragePage->ButtonAnalyse->click();
    }
    if (form.PageControl1->currentWidget() == form.RobotsTxtPage) {
        if (const QByteArray robots = qgetenv("OSTREVAN_PREVIEW_ROBOTS"); !robots.isEmpty())
            form.RobotsTxtPage->importFiles({ QString::fromLocal8Bit(robots) });
        form.RobotsTxtPage->TestUrl->setText(QStringLiteral("/member/center.aspx"));
        form.RobotsTxtPage->TestToken->setCurrentText(QStringLiteral("百度搜索"));
        form.RobotsTxtPage->ButtonTestClick();
    }
    // The page "来源分析" runs its pass; OSTREVAN_PREVIEW_SOURCE=TEXT then picks that source.
    if (form.PageControl1->currentWidget() == form.ReferralPage) {
        form.ReferralPage->ButtonAnalyse->click();
        form.ReferralPage->waitUntilIdle();
        if (const QString source = qEnvironmentVariable("OSTREVAN_PREVIEW_SOURCE"); !source.isEmpty())
            form.ReferralPage->SourceBox->setCurrentIndex(std::max(0, form.ReferralPage->SourceBox->findText(source)));
    }
    if (const QByteArray dns = qgetenv("OSTREVAN_PREVIEW_DNS"); !dns.isEmpty())
        form.ReportPage->VerifyPanel->verifier()->setNameserver(QHostAddress(QString::fromLatin1(dns)));
    for (const QString &pair : qEnvironmentVariable("OSTREVAN_PREVIEW_RANGES").split(u',', Qt::SkipEmptyParts)) {
        QString error;
        importRangeFile(pair.section(u'=', 1), pair.section(u'=', 0, 0), &error);
        form.ReportPage->RangePanel->reload();
    }
    // On the report page without a check, OSTREVAN_PREVIEW_CRAWLER selects a crawler's row and
    // OSTREVAN_PREVIEW_SPLIT=1 splits its charts by its agents.
    if (form.PageControl1->currentWidget() == form.ReportPage && (args.size() <= 4 || args.at(4) != u"verify")
        && qEnvironmentVariableIsSet("OSTREVAN_PREVIEW_CRAWLER")) {
        form.ReportPage->waitForReport();
        const QString crawler = qEnvironmentVariable("OSTREVAN_PREVIEW_CRAWLER");
        for (int row = 0; row < form.ReportPage->summaryModel()->rowCount(); ++row) {
            if (form.ReportPage->summaryModel()->index(row, 0).data().toString() == crawler)
                form.ReportPage->SummaryTable->selectRow(row);
        }
        form.ReportPage->AgentSplit->setChecked(qEnvironmentVariableIsSet("OSTREVAN_PREVIEW_SPLIT"));
    }
    if (args.size() > 4 && args.at(4) == QStringLiteral("verify")) {
        form.ReportPage->waitForReport();
        const QString crawler = qEnvironmentVariable("OSTREVAN_PREVIEW_CRAWLER");
        for (int row = 0; !crawler.isEmpty() && row < form.ReportPage->summaryModel()->rowCount(); ++row) {
            if (form.ReportPage->summaryModel()->index(row, 0).data().toString() == crawler)
                form.ReportPage->SummaryTable->selectRow(row);
        }
        form.ReportPage->VerifyPanel->verifyButton()->click();
    } else if (args.size() > 4) {
        const int column = args.at(4).toInt();
        for (int click = 0; click < (column < 0 || args.at(4).startsWith(u'-') ? 2 : 1); ++click)
            Q_EMIT form.ListView1->horizontalHeader()->sectionClicked(qAbs(column));
    }
    if (args.size() > 5 && args.at(5) == u"menu") {
        // The report page's menu is its summary's; any other page shows the first result table's.
        QTableView *table = form.PageControl1->currentWidget() == form.ReportPage ? form.ReportPage->SummaryTable
                                                                                  : form.ListView1;
        QTimer::singleShot(1500, &form, [&form, table] {
            table->selectRow(1);
            auto *menu = new QMenu(&form);
            menu->addActions(table->actions());
            menu->popup(table->viewport()->mapToGlobal(QPoint(200, 60)));
        });
    }
    const int result = application.exec();
    setDialogs(nullptr);
    return result;
}
