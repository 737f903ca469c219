#include "core/clientaddr/ClientAddress.h"

#include "core/store/LineFields.h"
#include "core/views/FieldValues.h"

using namespace Qt::StringLiterals;

namespace {

// Letters a-z and A-Z taken as equal, nothing else folded.
bool equalAsciiFolded(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x >= u'A' && x <= u'Z')
            x = char16_t(x - u'A' + u'a');
        if (y >= u'A' && y <= u'Z')
            y = char16_t(y - u'A' + u'a');
        if (x != y)
            return false;
    }
    return true;
}

bool namesForwardingField(QStringView column, const QStringList &userFields)
{
    // "cs(NAME)" as other writers than IIS log a request header.
    QStringView bare = column;
    if (bare.size() > 4 && equalAsciiFolded(bare.left(3), u"cs(") && bare.back() == u')')
        bare = bare.mid(3, bare.size() - 4);
    for (const QStringList *names : { &knownForwardingFields(), &userFields }) {
        for (const QString &name : *names) {
            if (equalAsciiFolded(column, name) || equalAsciiFolded(bare, name))
                return true;
        }
    }
    return false;
}

} // namespace

const QStringList &knownForwardingFields()
{
    static const QStringList names { u"X-Forwarded-For"_s, u"CF-Connecting-IP"_s, u"True-Client-IP"_s,
                                     u"X-Real-IP"_s, u"X-Client-IP"_s };
    return names;
}

QStringList ClientAddressReader::forwardingFields(const LogStore &store)
{
    return forwardingFields(store, *currentTrustedProxies());
}

QStringList ClientAddressReader::forwardingFields(const LogStore &store, const TrustedProxies &proxies)
{
    QStringList fields;
    for (const QString &column : store.fieldNames()) {
        if (namesForwardingField(column, proxies.userFields))
            fields.append(column);
    }
    return fields;
}

ClientAddressReader::ClientAddressReader(const LogStore &store, ClientAddressChoice choice)
    : ClientAddressReader(store, std::move(choice), nullptr)
{
}

ClientAddressReader::ClientAddressReader(const LogStore &store, ClientAddressChoice choice, TrustedProxiesPtr proxies)
    : m_choice(std::move(choice)), m_proxies(proxies ? std::move(proxies) : currentTrustedProxies())
{
    m_ipColumn = store.columnOf(u"c-ip");
    switch (m_choice.mode) {
    case ClientAddressChoice::Mode::CIp:
        break;
    case ClientAddressChoice::Mode::Auto:
        for (int c = 0; c < store.fieldCount(); ++c) {
            if (namesForwardingField(store.fieldNames()[c], m_proxies->userFields))
                m_forwardColumns.push_back(c);
        }
        break;
    case ClientAddressChoice::Mode::Field:
        if (const int column = store.columnOf(m_choice.field); column >= 0)
            m_forwardColumns.push_back(column);
        m_trustAll = m_choice.trustAllProxies;
        break;
    }
}

void ClientAddressReader::plan(const FieldBlock &block)
{
    m_plan.block = &block;
    m_plan.firstLine = block.firstLine;
    m_plan.columns = block.fieldOfColumn.size();
    m_plan.ipField = block.fieldOf(m_ipColumn);
    m_plan.forwardFields.clear();
    int last = m_plan.ipField;
    for (const int column : m_forwardColumns) {
        if (const int field = block.fieldOf(column); field >= 0) {
            m_plan.forwardFields.push_back(field);
            last = std::max(last, field);
        }
    }
    m_plan.wanted = size_t(last + 1);
}

bool ClientAddressReader::walk(std::string_view value, ClientAddress &out)
{
    // From the right: each hop appended the address it received from. The first that is no
    // trusted proxy is the client; when every one is trusted, the leftmost.
    std::optional<AddressEntry> leftmost;
    size_t end = value.size();
    while (true) {
        const size_t comma = end == 0 ? std::string_view::npos : value.rfind(',', end - 1);
        const size_t start = comma == std::string_view::npos ? 0 : comma + 1;
        if (const std::optional<AddressEntry> entry = addressEntryOf(value.substr(start, end - start))) {
            leftmost = entry;
            if (!m_trustAll && !m_proxies->trusts(entry->value))
                break;
        }
        if (comma == std::string_view::npos)
            break;
        end = comma;
    }
    if (!leftmost)
        return false;
    out.source = ClientSource::Forwarded;
    if (!leftmost->text.empty()) {
        out.text = leftmost->text;
    } else {
        const int length = writeAddress(leftmost->value, m_text.data());
        out.text = std::string_view(m_text.data(), size_t(length));
    }
    return true;
}

ClientAddressReader::Places ClientAddressReader::placesIn(const FieldBlock &block) const
{
    Places places;
    places.ip = block.fieldOf(m_ipColumn);
    for (const int column : m_forwardColumns) {
        if (const int field = block.fieldOf(column); field >= 0) {
            if (places.forwarded >= 0)
                places.single = false;
            else
                places.forwarded = field;
        }
    }
    return places;
}

ClientAddress ClientAddressReader::of(std::optional<std::string_view> ip, std::optional<std::string_view> forwarded)
{
    return resolve(ip, std::span(&forwarded, 1));
}

ClientAddress ClientAddressReader::of(std::string_view line, const FieldBlock &block)
{
    if (m_plan.block != &block || m_plan.firstLine != block.firstLine || m_plan.columns != block.fieldOfColumn.size())
        plan(block);
    std::optional<std::string_view> ip;
    std::array<std::optional<std::string_view>, 8> forwarded {};
    const size_t forwardCount = std::min<size_t>(m_plan.forwardFields.size(), forwarded.size());
    if (m_plan.wanted > 0) {
        // Only the fields the line has are reached: a line too short for c-ip has none.
        size_t start = 0;
        forFieldEnds(line, m_plan.wanted, [&](size_t field, size_t end) {
            const std::string_view value = line.substr(start, end - start);
            if (int(field) == m_plan.ipField)
                ip = value;
            for (size_t k = 0; k < forwardCount; ++k) {
                if (int(field) == m_plan.forwardFields[k])
                    forwarded[k] = value;
            }
            start = end + 1;
        });
    }
    return resolve(ip, std::span(forwarded.data(), forwardCount));
}

ClientAddress ClientAddressReader::resolve(std::optional<std::string_view> ip,
                                           std::span<const std::optional<std::string_view>> forwarded)
{
    if (ip && (ip->empty() || *ip == "-"))
        ip.reset();
    if (!m_trustAll) {
        if (!ip)
            return {};
        if (m_choice.mode == ClientAddressChoice::Mode::CIp)
            return ClientAddress { *ip, ClientSource::Direct };
        const std::optional<AddressValue> hop = addressValueOf(*ip);
        if (!hop || !m_proxies->trusts(*hop))
            return ClientAddress { *ip, ClientSource::Direct };
    }
    ClientAddress address;
    for (const std::optional<std::string_view> &value : forwarded) {
        if (value && walk(*value, address))
            return address;
    }
    // Through a trusted proxy, and no forwarding value to read.
    if (ip)
        return ClientAddress { *ip, ClientSource::Unverifiable };
    return {};
}
