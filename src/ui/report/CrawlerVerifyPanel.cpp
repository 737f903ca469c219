#include "ui/report/CrawlerVerifyPanel.h"

#include "ui/common/UiTexts.h"
#include "ui/report/CrawlerVerifyModels.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace {

QTableView *makeTable(QWidget *parent, const QString &accessibleName)
{
    auto *table = new QTableView(parent);
    table->setAccessibleName(accessibleName);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    table->setWordWrap(false);
    return table;
}

} // namespace

CrawlerVerifyPanel::CrawlerVerifyPanel(QWidget *parent)
    : QWidget(parent)
    , m_verifier(new CrawlerVerifier(this))
    , m_verifyButton(new QPushButton(UiTexts::VerifyButton, this))
    , m_cancelButton(new QPushButton(UiTexts::VerifyCancelButton, this))
    , m_note(new QLabel(this))
    , m_summaryTable(makeTable(this, UiTexts::VerifySummaryName))
    , m_impostorTable(makeTable(this, UiTexts::ImpostorListName))
    , m_summary(new VerifySummaryModel(this))
    , m_impostors(new ImpostorListModel(this))
{
    m_verifyButton->setAccessibleName(UiTexts::VerifyButton);
    m_verifyButton->setAutoDefault(false);
    m_cancelButton->setAccessibleName(UiTexts::VerifyCancelButton);
    m_cancelButton->setAutoDefault(false);
    m_cancelButton->setEnabled(false);
    // Plain text: nothing in the note is ever read as markup or a link.
    m_note->setTextFormat(Qt::PlainText);
    m_note->setWordWrap(true);
    m_note->hide();
    m_summaryTable->setModel(m_summary);
    m_impostorTable->setModel(m_impostors);
    auto *listCaption = new QLabel(UiTexts::ImpostorListCaption, this);
    listCaption->setTextFormat(Qt::PlainText);
    listCaption->setAccessibleName(UiTexts::ImpostorListCaption);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_verifyButton);
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_note, 1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(buttons);
    layout->addWidget(m_summaryTable, 1);
    layout->addWidget(listCaption);
    layout->addWidget(m_impostorTable, 2);

    connect(m_verifyButton, &QPushButton::clicked, this, &CrawlerVerifyPanel::verifyClick);
    connect(m_cancelButton, &QPushButton::clicked, this, &CrawlerVerifyPanel::cancelClick);
    connect(m_impostorTable, &QTableView::doubleClicked, this, &CrawlerVerifyPanel::impostorDoubleClick);
    connect(m_verifier, &CrawlerVerifier::progress, this, [this](qint64 decided, qint64 total) {
        Q_EMIT progressText(UiTexts::VerifyProgress.arg(decided).arg(total));
    });
    connect(m_verifier, &CrawlerVerifier::finished, this, &CrawlerVerifyPanel::showResult);
}

void CrawlerVerifyPanel::start(const QList<VerifyCrawler> &crawlers)
{
    setNote({});
    m_verifier->start(crawlers);
    setRunning(true);
    qint64 total = 0;
    for (const VerifyCrawler &crawler : crawlers)
        total += crawler.ips.size();
    Q_EMIT progressText(UiTexts::VerifyProgress.arg(0).arg(total));
}

void CrawlerVerifyPanel::clear()
{
    m_verifier->reset();
    setRunning(false);
    m_result = {};
    m_summary->setResult(m_result);
    m_impostors->setResult(m_result);
    setNote({});
}

void CrawlerVerifyPanel::verifyClick()
{
    if (!m_verifier->isRunning())
        Q_EMIT verifyRequested();
}

void CrawlerVerifyPanel::cancelClick()
{
    m_verifier->cancel();
}

void CrawlerVerifyPanel::impostorDoubleClick(const QModelIndex &index)
{
    const QString ip = m_impostors->ipAt(index.row());
    if (index.isValid() && !ip.isEmpty())
        Q_EMIT keywordSearchRequested(ip);
}

void CrawlerVerifyPanel::showResult(const VerificationResult &result)
{
    m_result = result;
    setRunning(false);
    m_summary->setResult(result);
    m_impostors->setResult(result);
    m_summaryTable->resizeColumnsToContents();
    m_impostorTable->resizeColumnsToContents();

    std::array<qint64, 3> records {};
    bool throughProxy = false;
    for (const CrawlerVerdicts &crawler : result.crawlers) {
        for (const IpVerdict &ip : crawler.ips)
            throughProxy = throughProxy || ip.cause == UnverifiedCause::ThroughProxy;
        for (size_t v = 0; v < records.size(); ++v)
            records[v] += crawler.counts.records[v];
    }
    if (result.noServerAnswered)
        setNote(UiTexts::NoDnsServerAnswered);
    else if (result.dnsBlind)
        setNote(UiTexts::DnsCannotSeePublicNames);
    else if (result.cancelled)
        setNote(UiTexts::VerifyCancelledNote);
    else if (throughProxy)
        setNote(UiTexts::ThroughProxyNote);
    if (result.cancelled)
        Q_EMIT progressText(UiTexts::VerifyCancelled);
    else if (result.noServerAnswered)
        Q_EMIT progressText(UiTexts::NoDnsServerAnswered);
    else if (result.dnsBlind)
        Q_EMIT progressText(UiTexts::DnsCannotSeePublicNames);
    else
        Q_EMIT progressText(throughProxy ? UiTexts::VerifyDone.arg(records[0]).arg(records[1]).arg(records[2])
                                                   + u'；' + UiTexts::ThroughProxyNote
                                         : UiTexts::VerifyDone.arg(records[0]).arg(records[1]).arg(records[2]));
    Q_EMIT finished(result);
}

void CrawlerVerifyPanel::setNote(const QString &text)
{
    m_note->setText(text);
    m_note->setAccessibleName(text);
    // An empty note takes no room from the list below it.
    m_note->setVisible(!text.isEmpty());
}

void CrawlerVerifyPanel::setRunning(bool running)
{
    m_verifyButton->setEnabled(!running);
    m_cancelButton->setEnabled(running);
}
