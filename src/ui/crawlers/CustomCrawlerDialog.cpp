#include "ui/crawlers/CustomCrawlerDialog.h"

#include "ui/common/Dialogs.h"
#include "ui/crawlers/CrawlerTexts.h"
#include "core/crawlers/CustomCrawlers.h"
#include "core/crawlers/RangeFiles.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

QStringList linesOf(const QPlainTextEdit *edit)
{
    QStringList lines;
    for (const QString &line : edit->toPlainText().split(u'\n')) {
        if (!line.trimmed().isEmpty())
            lines.append(line.trimmed());
    }
    return lines;
}

QPlainTextEdit *makeLines(QWidget *parent, const QString &name)
{
    auto *edit = new QPlainTextEdit(parent);
    edit->setAccessibleName(name);
    edit->setTabChangesFocus(true);
    edit->setFixedHeight(edit->fontMetrics().height() * 4 + 12);
    return edit;
}

} // namespace

CustomCrawlerDialog::CustomCrawlerDialog(QWidget *parent)
    : QDialog(parent), m_entries(currentCrawlerTable()->customEntries())
{
    setObjectName(QStringLiteral("CustomCrawlerDialog"));
    setWindowTitle(CrawlerTexts::CustomDialogTitle);
    List = new QListWidget(this);
    List->setAccessibleName(CrawlerTexts::CustomListName);
    AddButton = new QPushButton(CrawlerTexts::CustomAdd, this);
    AddButton->setAccessibleName(CrawlerTexts::CustomAdd);
    AddButton->setAutoDefault(false);
    RemoveButton = new QPushButton(CrawlerTexts::CustomRemove, this);
    RemoveButton->setAccessibleName(CrawlerTexts::CustomRemove);
    RemoveButton->setAutoDefault(false);

    NameEdit = new QLineEdit(this);
    NameEdit->setAccessibleName(CrawlerTexts::CustomNameLabel);
    KindBox = new QComboBox(this);
    KindBox->addItems({ CrawlerTexts::KindSearchEngine, CrawlerTexts::KindAiCrawler });
    KindBox->setAccessibleName(CrawlerTexts::CustomKindLabel);
    TokensEdit = makeLines(this, CrawlerTexts::CustomTokensLabel);
    DomainsEdit = makeLines(this, CrawlerTexts::CustomDomainsLabel);
    RangesEdit = makeLines(this, CrawlerTexts::CustomRangesLabel);
    RobotsTokensEdit = makeLines(this, CrawlerTexts::CustomRobotsTokensLabel);
    RobotsTokensEdit->setToolTip(CrawlerTexts::CustomRobotsTokensTip);
    AgentsEdit = makeLines(this, CrawlerTexts::CustomAgentsLabel);

    auto *form = new QFormLayout;
    form->addRow(CrawlerTexts::CustomNameLabel, NameEdit);
    form->addRow(CrawlerTexts::CustomKindLabel, KindBox);
    form->addRow(CrawlerTexts::CustomTokensLabel, TokensEdit);
    form->addRow(CrawlerTexts::CustomDomainsLabel, DomainsEdit);
    form->addRow(CrawlerTexts::CustomRangesLabel, RangesEdit);
    form->addRow(CrawlerTexts::CustomRobotsTokensLabel, RobotsTokensEdit);
    form->addRow(CrawlerTexts::CustomAgentsLabel, AgentsEdit);
    auto *listButtons = new QHBoxLayout;
    listButtons->addWidget(AddButton);
    listButtons->addWidget(RemoveButton);
    auto *left = new QVBoxLayout;
    left->addWidget(List, 1);
    left->addLayout(listButtons);
    auto *columns = new QHBoxLayout;
    columns->addLayout(left, 1);
    columns->addLayout(form, 2);
    Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto *page = new QVBoxLayout(this);
    page->addLayout(columns, 1);
    page->addWidget(Buttons);
    resize(720, 500);

    for (const Crawler &crawler : m_entries)
        List->addItem(crawler.displayName);
    connect(AddButton, &QPushButton::clicked, this, &CustomCrawlerDialog::addClick);
    connect(RemoveButton, &QPushButton::clicked, this, &CustomCrawlerDialog::removeClick);
    connect(Buttons, &QDialogButtonBox::accepted, this, &CustomCrawlerDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &CustomCrawlerDialog::reject);
    connect(List, &QListWidget::currentRowChanged, this, [this](int row) {
        keepShown();
        showEntry(row);
    });
    connect(NameEdit, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (QListWidgetItem *item = List->item(m_shown))
            item->setText(text);
    });
    List->setCurrentRow(m_entries.empty() ? -1 : 0);
    showEntry(List->currentRow());
}

void CustomCrawlerDialog::keepShown()
{
    if (m_showing || m_shown < 0 || size_t(m_shown) >= m_entries.size())
        return;
    Crawler &crawler = m_entries[size_t(m_shown)];
    crawler.displayName = NameEdit->text().trimmed();
    crawler.kind = KindBox->currentIndex() == 1 ? CrawlerKind::AiCrawler : CrawlerKind::SearchEngine;
    crawler.tokens.clear();
    for (const QString &token : linesOf(TokensEdit))
        crawler.tokens.append(iisToken(token));
    crawler.domains.clear();
    for (const QString &domain : linesOf(DomainsEdit))
        crawler.domains.append(domain.toLower());
    crawler.rangeFiles = linesOf(RangesEdit);
    // A User-agent line is read up to its first space, so a token is too.
    crawler.robotsTokens.clear();
    for (const QString &token : linesOf(RobotsTokensEdit))
        crawler.robotsTokens.append(token.section(u' ', 0, 0));
    crawler.agents.clear();
    for (const QString &line : linesOf(AgentsEdit)) {
        const qsizetype equals = line.indexOf(u'=');
        const QString token = iisToken(equals < 0 ? line : line.mid(equals + 1));
        const QString name = equals < 0 ? line : line.left(equals).trimmed();
        crawler.agents.push_back(CrawlerAgent { name.isEmpty() ? token : name, token.isEmpty() ? QStringList() : QStringList { token } });
    }
    crawler.custom = true;
}

void CustomCrawlerDialog::showEntry(int row)
{
    m_showing = true;
    m_shown = row;
    const bool any = row >= 0 && size_t(row) < m_entries.size();
    const Crawler crawler = any ? m_entries[size_t(row)] : Crawler();
    NameEdit->setText(crawler.displayName);
    KindBox->setCurrentIndex(crawler.kind == CrawlerKind::AiCrawler ? 1 : 0);
    TokensEdit->setPlainText(crawler.tokens.join(u'\n'));
    DomainsEdit->setPlainText(crawler.domains.join(u'\n'));
    RangesEdit->setPlainText(crawler.rangeFiles.join(u'\n'));
    RobotsTokensEdit->setPlainText(crawler.robotsTokens.join(u'\n'));
    QStringList agents;
    for (const CrawlerAgent &agent : crawler.agents)
        agents.append(agent.name + u'=' + agent.tokens.join(u' '));
    AgentsEdit->setPlainText(agents.join(u'\n'));
    for (QWidget *field : std::initializer_list<QWidget *> { NameEdit, KindBox, TokensEdit, DomainsEdit, RangesEdit, AgentsEdit, RemoveButton })
        field->setEnabled(any);
    RobotsTokensEdit->setEnabled(any);
    m_showing = false;
}

void CustomCrawlerDialog::addClick()
{
    keepShown();
    m_entries.push_back(Crawler { CrawlerTexts::CustomNewName, CrawlerKind::SearchEngine, {}, {}, {}, true });
    List->addItem(CrawlerTexts::CustomNewName);
    List->setCurrentRow(List->count() - 1);
    NameEdit->setFocus();
    NameEdit->selectAll();
}

void CustomCrawlerDialog::removeClick()
{
    const int row = m_shown;
    if (row < 0 || size_t(row) >= m_entries.size())
        return;
    m_shown = -1; // what the fields show goes with the entry
    m_entries.erase(m_entries.begin() + row);
    delete List->takeItem(row);
    showEntry(List->currentRow());
}

std::vector<Crawler> CustomCrawlerDialog::entries()
{
    keepShown();
    return m_entries;
}

QString CustomCrawlerDialog::problemOf(const std::vector<Crawler> &crawlers) const
{
    if (crawlers.size() + CrawlerTable::builtInCount() > size_t(MaxCrawlers))
        return CrawlerTexts::CustomTooMany.arg(MaxCrawlers - int(CrawlerTable::builtInCount()));
    const CrawlerTable builtIns;
    QStringList names;
    for (size_t i = 0; i < crawlers.size(); ++i) {
        const Crawler &crawler = crawlers[i];
        if (crawler.displayName.isEmpty())
            return CrawlerTexts::CustomNeedsName.arg(i + 1);
        if (builtIns.indexOf(crawler.displayName) >= 0 || names.contains(crawler.displayName))
            return CrawlerTexts::CustomNameTaken.arg(crawler.displayName);
        names.append(crawler.displayName);
        if (crawler.tokens.isEmpty())
            return CrawlerTexts::CustomNeedsToken.arg(crawler.displayName);
        if (crawler.agents.size() >= size_t(MaxAgents))
            return CrawlerTexts::CustomTooManyAgents.arg(crawler.displayName).arg(MaxAgents - 1);
        for (const CrawlerAgent &agent : crawler.agents) {
            if (agent.tokens.isEmpty())
                return CrawlerTexts::CustomAgentNeedsToken.arg(crawler.displayName, agent.name);
        }
        for (const QString &address : crawler.rangeFiles) {
            const QUrl url(address);
            if (!url.isValid() || url.scheme() != u"https" || url.host().isEmpty() || !isRangeFileName(rangeFileName(address)))
                return CrawlerTexts::CustomBadRangeAddress.arg(crawler.displayName, address);
        }
    }
    return {};
}

void CustomCrawlerDialog::accept()
{
    const std::vector<Crawler> crawlers = entries();
    if (const QString problem = problemOf(crawlers); !problem.isEmpty()) {
        showInformationBox(problem);
        return;
    }
    QString error;
    if (!writeCustomCrawlers(crawlers, &error)) {
        showInformationBox(CrawlerTexts::CustomNotSaved.arg(customCrawlerFile(), error));
        return;
    }
    setCustomCrawlers(crawlers);
    QDialog::accept();
}

QString loadCustomCrawlersAtStart()
{
    CustomCrawlerRead read = readCustomCrawlers();
    if (read.damage)
        return CrawlerTexts::CustomFileDamaged.arg(customCrawlerFile(), *read.damage);
    setCustomCrawlers(std::move(read.crawlers));
    return {};
}
