#include "ui/clientaddr/ClientAddressBar.h"

#include "core/clientaddr/ProxyListDownloader.h"
#include "core/clientaddr/TrustedProxies.h"
#include "ui/clientaddr/ClientAddressTexts.h"
#include "ui/common/Dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
namespace T = ClientAddressTexts;

namespace {

QLabel *makeLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setAccessibleName(text);
    return label;
}

void setLabelText(QLabel *label, const QString &text)
{
    label->setText(text);
    label->setAccessibleName(text);
    label->setToolTip(text); // the whole text where a narrow window cuts it
}

} // namespace

ClientAddressBar::ClientAddressBar(QWidget *parent)
    : QWidget(parent), m_downloader(new ProxyListDownloader(this))
{
    setObjectName(u"ClientAddressBar"_s);
    // The choice, the proxies' buttons and what the report used, with the lists' dates in a line
    // below. Their texts never widen the window: a label takes the room its row leaves.
    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(16, 1, 8, 1);
    rows->setSpacing(0);
    auto *row = new QHBoxLayout;
    rows->addLayout(row);
    row->addWidget(makeLabel(T::Caption, this));
    ChoiceBox = new QComboBox(this);
    ChoiceBox->setObjectName(u"ClientChoiceBox"_s);
    ChoiceBox->setAccessibleName(T::ChoiceName);
    ChoiceBox->addItems({ T::Auto, T::CIp });
    ChoiceBox->setMinimumContentsLength(16);
    row->addWidget(ChoiceBox);
    TrustAllSwitch = new QCheckBox(T::TrustAll, this);
    TrustAllSwitch->setObjectName(u"TrustAllSwitch"_s);
    TrustAllSwitch->setAccessibleName(T::TrustAll);
    TrustAllSwitch->setToolTip(T::TrustAllNote);
    TrustAllSwitch->setEnabled(false);
    row->addWidget(TrustAllSwitch);
    ButtonTrusted = new QPushButton(T::TrustedButton, this);
    ButtonTrusted->setObjectName(u"ButtonTrustedProxies"_s);
    ButtonTrusted->setAccessibleName(T::TrustedButton);
    ButtonTrusted->setAutoDefault(false);
    row->addWidget(ButtonTrusted);
    ButtonUpdateLists = new QPushButton(T::UpdateListsButton, this);
    ButtonUpdateLists->setObjectName(u"ButtonUpdateCdnLists"_s);
    ButtonUpdateLists->setAccessibleName(T::UpdateListsButton);
    ButtonUpdateLists->setAutoDefault(false);
    row->addWidget(ButtonUpdateLists);
    SummaryLabel = makeLabel({}, this);
    SummaryLabel->setObjectName(u"ClientSummaryLabel"_s);
    SummaryLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(SummaryLabel, 1);
    ListsLabel = makeLabel({}, this);
    ListsLabel->setObjectName(u"CdnListsLabel"_s);
    ListsLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    rows->addWidget(ListsLabel);

    connect(ChoiceBox, &QComboBox::currentIndexChanged, this, &ClientAddressBar::onChoice);
    connect(TrustAllSwitch, &QCheckBox::toggled, this, &ClientAddressBar::onChoice);
    connect(ButtonTrusted, &QPushButton::clicked, this, &ClientAddressBar::ButtonTrustedClick);
    connect(ButtonUpdateLists, &QPushButton::clicked, this, &ClientAddressBar::ButtonUpdateListsClick);
    connect(m_downloader, &ProxyListDownloader::progress, this,
            [this](int done, int total, qint64) { Q_EMIT progressText(T::Updating.arg(done).arg(total)); });
    connect(m_downloader, &ProxyListDownloader::finished, this, [this](const QList<ProxyFetchResult> &results, bool) {
        int stored = 0;
        for (const ProxyFetchResult &result : results)
            stored += result.outcome == ProxyFetchOutcome::Stored;
        ButtonUpdateLists->setEnabled(true);
        loadTrustedProxies();
        showLists();
        Q_EMIT progressText(T::Updated.arg(stored).arg(results.size() - stored));
        Q_EMIT proxiesChanged();
    });
    showLists();
}

void ClientAddressBar::showLists()
{
    // For each owner the date of its oldest list in force, and whether that is the built-in copy.
    struct Shown
    {
        QDateTime date;
        bool builtIn = false;
    };
    std::map<QString, Shown> shown;
    QStringList downloadOnly;
    const TrustedProxiesPtr proxies = currentTrustedProxies();
    for (const ProxyListSource &source : proxyListSources()) {
        if (!builtInProxyLists().contains(source.name) && !downloadOnly.contains(source.owner))
            downloadOnly.append(source.owner);
        const auto found = proxies->lists.find(source.name);
        if (found == proxies->lists.end())
            continue;
        Shown &owner = shown[source.owner];
        if (!owner.date.isValid() || found->second.fetched < owner.date)
            owner.date = found->second.fetched;
        owner.builtIn = owner.builtIn || found->second.builtIn;
    }
    QStringList parts;
    for (const auto &[owner, list] : shown)
        parts.append((list.builtIn ? T::ListBuiltIn : T::ListDownloaded).arg(owner, list.date.toString(u"yyyy-MM-dd"_s)));
    QString text = parts.isEmpty() ? T::ListsNone : T::ListsDated.arg(parts.join(u'，'));
    if (!downloadOnly.isEmpty())
        text += u'；' + T::ListsDownloadOnly.arg(downloadOnly.join(u'、'));
    setLabelText(ListsLabel, text);
}

void ClientAddressBar::setStore(const LogStorePtr &store)
{
    const ClientAddressChoice before = choice();
    m_filling = true;
    while (ChoiceBox->count() > 2)
        ChoiceBox->removeItem(2);
    if (store)
        ChoiceBox->addItems(ClientAddressReader::forwardingFields(*store));
    m_filling = false;
    setChoice(before);
    clearSummary();
}

ClientAddressChoice ClientAddressBar::choice() const
{
    ClientAddressChoice choice;
    const int index = ChoiceBox->currentIndex();
    if (index == 1) {
        choice.mode = ClientAddressChoice::Mode::CIp;
    } else if (index >= 2) {
        choice.mode = ClientAddressChoice::Mode::Field;
        choice.field = ChoiceBox->currentText();
        choice.trustAllProxies = TrustAllSwitch->isChecked();
    }
    return choice;
}

void ClientAddressBar::setChoice(const ClientAddressChoice &choice)
{
    int index = 0;
    if (choice.mode == ClientAddressChoice::Mode::CIp)
        index = 1;
    else if (choice.mode == ClientAddressChoice::Mode::Field)
        index = std::max(0, ChoiceBox->findText(choice.field));
    const ClientAddressChoice before = this->choice();
    m_filling = true;
    ChoiceBox->setCurrentIndex(index);
    TrustAllSwitch->setChecked(index >= 2 && choice.trustAllProxies);
    TrustAllSwitch->setEnabled(index >= 2);
    m_filling = false;
    if (this->choice() != before)
        Q_EMIT choiceChanged(this->choice());
}

void ClientAddressBar::onChoice()
{
    if (m_filling)
        return;
    TrustAllSwitch->setEnabled(ChoiceBox->currentIndex() >= 2);
    if (ChoiceBox->currentIndex() < 2 && TrustAllSwitch->isChecked()) {
        m_filling = true;
        TrustAllSwitch->setChecked(false);
        m_filling = false;
    }
    clearSummary();
    Q_EMIT choiceChanged(choice());
}

void ClientAddressBar::showSummary(const ClientAddressChoice &choice, const QStringList &fields,
                                   const std::array<qint64, 4> &sources)
{
    QString used = T::CIp;
    if (choice.mode == ClientAddressChoice::Mode::Field)
        used = choice.field;
    else if (choice.mode == ClientAddressChoice::Mode::Auto && !fields.isEmpty())
        used = fields.join(T::FieldsJoin);
    const qint64 forwarded = sources[size_t(ClientSource::Forwarded)];
    const qint64 direct = sources[size_t(ClientSource::Direct)];
    const qint64 unverifiable = sources[size_t(ClientSource::Unverifiable)];
    QString text = unverifiable > 0 ? T::SummaryUnverifiable.arg(used).arg(forwarded).arg(direct).arg(unverifiable)
                                    : T::Summary.arg(used).arg(forwarded).arg(direct);
    if (choice.mode == ClientAddressChoice::Mode::Field && choice.trustAllProxies)
        text += u'；' + T::TrustAllNote;
    setLabelText(SummaryLabel, text);
}

void ClientAddressBar::clearSummary()
{
    setLabelText(SummaryLabel, {});
}

void ClientAddressBar::ButtonTrustedClick()
{
    const TrustedProxiesPtr proxies = currentTrustedProxies();
    QDialog dialog(window());
    dialog.setObjectName(u"TrustedProxyDialog"_s);
    dialog.setWindowTitle(T::DialogTitle);
    auto *column = new QVBoxLayout(&dialog);
    column->addWidget(makeLabel(T::BuiltInNote, &dialog));
    column->addWidget(makeLabel(T::PrefixesCaption, &dialog));
    auto *prefixes = new QPlainTextEdit(proxies->user.prefixes.join(u'\n'), &dialog);
    prefixes->setObjectName(u"TrustedPrefixes"_s);
    prefixes->setAccessibleName(T::PrefixesCaption);
    column->addWidget(prefixes);
    column->addWidget(makeLabel(T::FieldsCaption, &dialog));
    auto *fields = new QPlainTextEdit(proxies->user.fields.join(u'\n'), &dialog);
    fields->setObjectName(u"ForwardingFieldNames"_s);
    fields->setAccessibleName(T::FieldsCaption);
    column->addWidget(fields);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    column->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        // Nothing is stored while a line is no prefix or name: the user fixes it or cancels.
        const PrefixLines prefixLines = prefixLinesOf(prefixes->toPlainText());
        const PrefixLines fieldLines = fieldLinesOf(fields->toPlainText());
        const QStringList invalid = prefixLines.invalid + fieldLines.invalid;
        if (!invalid.isEmpty()) {
            showInformationBox(T::InvalidLines.arg(invalid.mid(0, 10).join(u'\n')));
            return;
        }
        const UserProxySettings settings { prefixLines.prefixes, fieldLines.prefixes };
        QString why;
        if (!saveUserProxySettings(settings, &why)) {
            showErrorBox(T::NotSaved.arg(why));
            return;
        }
        setTrustedProxies(makeTrustedProxies(currentTrustedProxies()->lists, settings));
        dialog.accept();
    });
    dialog.resize(520, 420);
    if (dialogs().execDialog(dialog) == QDialog::Accepted)
        Q_EMIT proxiesChanged();
}

void ClientAddressBar::ButtonUpdateListsClick()
{
    if (m_downloader->isRunning())
        return;
    ButtonUpdateLists->setEnabled(false);
    m_downloader->start();
}
