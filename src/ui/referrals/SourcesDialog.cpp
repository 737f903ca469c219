#include "ui/referrals/SourcesDialog.h"

#include "core/referrals/CustomSources.h"
#include "core/referrals/ReferralTables.h"
#include "ui/common/Dialogs.h"
#include "ui/referrals/ReferralUiTexts.h"
#include "ui/tables/ResultTableModel.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace T = ReferralUiTexts;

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

QPushButton *makeButton(QWidget *parent, const QString &caption)
{
    auto *button = new QPushButton(caption, parent);
    button->setAccessibleName(caption);
    button->setAutoDefault(false);
    return button;
}

} // namespace

SourcesDialog::SourcesDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("SourcesDialog"));
    setWindowTitle(T::DialogTitle);
    for (const ReferralSource &source : *currentSources()) {
        if (source.custom)
            m_entries.push_back(source);
    }
    m_builtIn = new ResultTableModel(this);
    m_builtIn->setTable(sourceListTable(builtInSources()));
    BuiltInTable = new QTableView(this);
    BuiltInTable->setAccessibleName(T::BuiltInTitle);
    BuiltInTable->setModel(m_builtIn);
    BuiltInTable->verticalHeader()->hide();
    BuiltInTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    BuiltInTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    BuiltInTable->horizontalHeader()->setStretchLastSection(true);
    BuiltInTable->resizeColumnsToContents();

    List = new QListWidget(this);
    List->setAccessibleName(T::ListName);
    AddButton = makeButton(this, T::Add);
    RemoveButton = makeButton(this, T::Remove);
    OwnerEdit = new QLineEdit(this);
    OwnerEdit->setAccessibleName(T::OwnerLabel);
    KindBox = new QComboBox(this);
    KindBox->addItems({ kindText(SourceKind::Search), kindText(SourceKind::Ai) });
    KindBox->setAccessibleName(T::KindLabel);
    HostsEdit = makeLines(this, T::HostsLabel);
    UtmEdit = makeLines(this, T::UtmLabel);

    auto *form = new QFormLayout;
    form->addRow(T::OwnerLabel, OwnerEdit);
    form->addRow(T::KindLabel, KindBox);
    form->addRow(T::HostsLabel, HostsEdit);
    form->addRow(T::UtmLabel, UtmEdit);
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
    auto *builtInTitle = new QLabel(T::BuiltInTitle, this);
    builtInTitle->setAccessibleName(T::BuiltInTitle);
    auto *page = new QVBoxLayout(this);
    page->addWidget(builtInTitle);
    page->addWidget(BuiltInTable, 1);
    page->addLayout(columns);
    page->addWidget(Buttons);
    resize(760, 560);

    for (const ReferralSource &source : m_entries)
        List->addItem(source.owner);
    connect(AddButton, &QPushButton::clicked, this, &SourcesDialog::addClick);
    connect(RemoveButton, &QPushButton::clicked, this, &SourcesDialog::removeClick);
    connect(Buttons, &QDialogButtonBox::accepted, this, &SourcesDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &SourcesDialog::reject);
    connect(List, &QListWidget::currentRowChanged, this, [this](int row) {
        keepShown();
        showEntry(row);
    });
    connect(OwnerEdit, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (QListWidgetItem *item = List->item(m_shown))
            item->setText(text);
    });
    List->setCurrentRow(m_entries.empty() ? -1 : 0);
    showEntry(List->currentRow());
}

void SourcesDialog::keepShown()
{
    if (m_showing || m_shown < 0 || size_t(m_shown) >= m_entries.size())
        return;
    ReferralSource &source = m_entries[size_t(m_shown)];
    source.owner = OwnerEdit->text().trimmed();
    source.product = source.owner;
    source.kind = KindBox->currentIndex() == 1 ? SourceKind::Ai : SourceKind::Search;
    source.hosts.clear();
    for (const QString &host : linesOf(HostsEdit)) {
        // What names no host is kept as typed, so that the check can name it.
        const QString typed = typedHost(host);
        source.hosts.append(typed.isEmpty() ? host : typed);
    }
    source.utmSources.clear();
    for (const QString &value : linesOf(UtmEdit))
        source.utmSources.append(value.toLower());
    source.custom = true;
}

void SourcesDialog::showEntry(int row)
{
    m_showing = true;
    m_shown = row;
    const bool any = row >= 0 && size_t(row) < m_entries.size();
    const ReferralSource source = any ? m_entries[size_t(row)] : ReferralSource();
    OwnerEdit->setText(source.owner);
    KindBox->setCurrentIndex(source.kind == SourceKind::Ai ? 1 : 0);
    HostsEdit->setPlainText(source.hosts.join(u'\n'));
    UtmEdit->setPlainText(source.utmSources.join(u'\n'));
    for (QWidget *field : std::initializer_list<QWidget *> { OwnerEdit, KindBox, HostsEdit, UtmEdit, RemoveButton })
        field->setEnabled(any);
    m_showing = false;
}

void SourcesDialog::addClick()
{
    keepShown();
    m_entries.push_back(ReferralSource { T::NewOwner, T::NewOwner, SourceKind::Search, {}, {}, true });
    List->addItem(T::NewOwner);
    List->setCurrentRow(List->count() - 1);
    OwnerEdit->setFocus();
    OwnerEdit->selectAll();
}

void SourcesDialog::removeClick()
{
    const int row = m_shown;
    if (row < 0 || size_t(row) >= m_entries.size())
        return;
    m_shown = -1; // what the fields show goes with the entry
    m_entries.erase(m_entries.begin() + row);
    delete List->takeItem(row);
    showEntry(List->currentRow());
}

std::vector<ReferralSource> SourcesDialog::entries()
{
    keepShown();
    return m_entries;
}

QString SourcesDialog::problemOf(const std::vector<ReferralSource> &sources) const
{
    for (size_t i = 0; i < sources.size(); ++i) {
        const ReferralSource &source = sources[i];
        if (source.owner.isEmpty())
            return T::NeedsOwner.arg(i + 1);
        if (source.hosts.isEmpty() && source.utmSources.isEmpty())
            return T::NeedsHost.arg(source.owner);
        for (const QString &host : source.hosts) {
            if (typedHost(host) != host)
                return T::BadHost.arg(source.owner, host);
        }
    }
    return {};
}

void SourcesDialog::accept()
{
    const std::vector<ReferralSource> sources = entries();
    if (const QString problem = problemOf(sources); !problem.isEmpty()) {
        showInformationBox(problem);
        return;
    }
    QString error;
    if (!writeCustomSources(sources, &error)) {
        showInformationBox(T::NotSaved.arg(customSourceFile(), error));
        return;
    }
    setCustomSources(sources);
    QDialog::accept();
}

QString loadCustomSourcesAtStart()
{
    CustomSourceRead read = readCustomSources();
    if (read.damage)
        return T::FileDamaged.arg(customSourceFile(), *read.damage);
    setCustomSources(std::move(read.sources));
    return {};
}
