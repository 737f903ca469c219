#pragma once

#include "core/store/LogStore.h"

#include <QString>
#include <QStringList>

#include <string>
#include <string_view>

// How the client address of a record is chosen.
struct ClientAddressChoice
{
    enum class Mode : quint8 { Auto, CIp, Field };
    Mode mode = Mode::Auto;
    // With Mode::Field: the forwarding field's name as the log writes it.
    QString field;
    // With Mode::Field: every hop is trusted, for a server that only the proxy can reach.
    bool trustAllProxies = false;
};

// How a record's client address was found.
enum class ClientSource : quint8 {
    Direct,       // its c-ip, with no trusted proxy in between (or c-ip was chosen)
    Forwarded,    // from a forwarding field, reached through a trusted proxy
    Unverifiable, // through a trusted proxy with no forwarding value to read: the text is the c-ip,
                  // and no verdict may be given on it
    None,         // no address at all
};

// A record's client address.
struct ClientAddress
{
    std::string_view text;
    ClientSource source = ClientSource::None;
};

// Reads records' client addresses from one store; one per thread, cheap to copy.
class ClientAddressReader
{
public:
    explicit ClientAddressReader(const LogStore &store, ClientAddressChoice choice = {});

    // The client address of record `line` under `block`; its text stays valid until the next call
    // and as long as the line's bytes.
    ClientAddress of(std::string_view line, const FieldBlock &block);

    // The forwarding fields among the store's columns, in column order.
    static QStringList forwardingFields(const LogStore &store);

private:
    ClientAddressChoice m_choice;
    int m_ipColumn = -1;
    std::string m_scratch;
};
