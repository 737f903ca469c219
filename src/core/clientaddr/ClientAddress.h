#pragma once

#include "core/clientaddr/TrustedProxies.h"
#include "core/store/LogStore.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// The client address of a record: its c-ip, unless the record reached the server through a proxy
// the user trusts and its block logs a forwarding field; then the address that field names. A
// header is believed only from a trusted hop, so a visitor who sends a forged X-Forwarded-For
// straight to the server changes nothing.

struct ClientAddressChoice
{
    enum class Mode : quint8 { Auto, CIp, Field };
    Mode mode = Mode::Auto;
    QString field;                // Mode::Field: the forwarding field's name as the log writes it
    bool trustAllProxies = false; // Mode::Field: every hop trusted
    bool operator==(const ClientAddressChoice &) const = default;
};

enum class ClientSource : quint8 { Direct, Forwarded, Unverifiable, None };
//  Direct: c-ip (no trusted proxy in between, or the choice is c-ip); Forwarded: from a forwarding field
//  reached through a trusted proxy; Unverifiable: through a trusted proxy with no forwarding value to read
//  (text is then the c-ip, but no verdict may be given); None: no address at all.

struct ClientAddress
{
    std::string_view text;
    ClientSource source = ClientSource::None;
};

// The forwarding fields known by name (a-z case ignored), and each of them as "cs(NAME)".
const QStringList &knownForwardingFields();

class ClientAddressReader // one per thread; cheap to copy
{
public:
    // Reads under the proxies in force.
    explicit ClientAddressReader(const LogStore &store, ClientAddressChoice choice = {});
    // Reads under `proxies` (those in force when null).
    ClientAddressReader(const LogStore &store, ClientAddressChoice choice, TrustedProxiesPtr proxies);

    // The client address of record `line` under `block`; `text` stays valid until the next call or the line's end of life.
    ClientAddress of(std::string_view line, const FieldBlock &block);
    // For a scan that cuts the record's fields itself: where c-ip and the forwarding field stand in
    // `block`'s lines (-1 where the block lacks one), so that it cuts them with its own fields and
    // hands their values to of(ip, forwarded). `single` is false where the block logs more than one
    // forwarding field: its records go to of(line, block).
    struct Places
    {
        int ip = -1;
        int forwarded = -1;
        bool single = true;
    };
    Places placesIn(const FieldBlock &block) const;
    // The client address from the values of c-ip and of the forwarding field that placesIn() named
    // (nullopt where the line is too short for the field); `text` as of(line, block) keeps it.
    ClientAddress of(std::optional<std::string_view> ip, std::optional<std::string_view> forwarded);
    // The forwarding fields among the store's columns, in column order.
    static QStringList forwardingFields(const LogStore &store);
    // As forwardingFields, with the user's field names of `proxies` too.
    static QStringList forwardingFields(const LogStore &store, const TrustedProxies &proxies);

    // Whether every address is the c-ip as logged: callers may read it themselves.
    bool readsCIpOnly() const { return m_choice.mode == ClientAddressChoice::Mode::CIp; }
    const ClientAddressChoice &choice() const { return m_choice; }

private:
    // Where a block's fields stand: c-ip's field and the forwarding fields', in column order.
    struct Plan
    {
        const FieldBlock *block = nullptr;
        qint64 firstLine = 0;
        size_t columns = 0;
        int ipField = -1;
        std::vector<int> forwardFields;
        size_t wanted = 0;
    };
    void plan(const FieldBlock &block);
    bool walk(std::string_view value, ClientAddress &out);
    // The address from c-ip's value and the forwarding values, in column order.
    ClientAddress resolve(std::optional<std::string_view> ip, std::span<const std::optional<std::string_view>> forwarded);

    ClientAddressChoice m_choice;
    TrustedProxiesPtr m_proxies;
    int m_ipColumn = -1;
    std::vector<int> m_forwardColumns; // in column order
    bool m_trustAll = false;
    Plan m_plan;
    std::array<char, 48> m_text {};
};
