#pragma once

#include "core/clientaddr/ClientAddress.h"
#include "core/store/LogStore.h"

#include <QWidget>

#include <array>

class ProxyListDownloader;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

// The bar of the report page that chooses how a record's client address is read: 自动 (c-ip,
// or the forwarding field behind a trusted proxy), c-ip, or one forwarding field of the log, with
// 信任所有代理 for it. Its buttons edit the user's trusted proxies and update the CDNs' lists;
// its label says what the last report used.
class ClientAddressBar : public QWidget
{
    Q_OBJECT

public:
    explicit ClientAddressBar(QWidget *parent = nullptr);

    // Offers the forwarding fields of `store`; keeps the choice where the new log has it.
    void setStore(const LogStorePtr &store);
    ClientAddressChoice choice() const;
    // Chooses `choice` (a field the log lacks falls back to 自动).
    void setChoice(const ClientAddressChoice &choice);
    // Shows what a report read: the fields used and the records by ClientSource.
    void showSummary(const ClientAddressChoice &choice, const QStringList &fields, const std::array<qint64, 4> &sources);
    void clearSummary();
    // The click of "可信代理...": the dialog; stored and in force on OK only.
    void ButtonTrustedClick();
    // The click of "更新CDN列表": fetches the lists; those that fail keep their stored copies.
    void ButtonUpdateListsClick();
    ProxyListDownloader *downloader() const { return m_downloader; }

    QComboBox *ChoiceBox = nullptr;
    QCheckBox *TrustAllSwitch = nullptr;
    QPushButton *ButtonTrusted = nullptr;
    QPushButton *ButtonUpdateLists = nullptr;
    QLabel *SummaryLabel = nullptr;
    QLabel *ListsLabel = nullptr;

Q_SIGNALS:
    void choiceChanged(const ClientAddressChoice &choice);
    // What the list update says for status panel 2.
    void progressText(const QString &text);
    // The proxies in force changed (a dialog's OK, an update).
    void proxiesChanged();

private:
    void showLists();
    void onChoice();

    ProxyListDownloader *m_downloader = nullptr;
    bool m_filling = false;
};
