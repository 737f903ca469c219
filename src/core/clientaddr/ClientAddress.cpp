#include "core/clientaddr/ClientAddress.h"

ClientAddressReader::ClientAddressReader(const LogStore &store, ClientAddressChoice choice)
    : m_choice(std::move(choice)), m_ipColumn(store.columnOf(u"c-ip"))
{
}

ClientAddress ClientAddressReader::of(std::string_view line, const FieldBlock &block)
{
    const std::optional<std::string_view> ip = loggedValue(line, block, m_ipColumn);
    if (!ip || ip->empty() || *ip == "-")
        return {};
    return { *ip, ClientSource::Direct };
}

QStringList ClientAddressReader::forwardingFields(const LogStore &)
{
    return {};
}
