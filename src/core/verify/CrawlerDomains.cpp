#include "core/verify/CrawlerDomains.h"

namespace {

char16_t foldAscii(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + (u'a' - u'A')) : c;
}

QStringView withoutTrailingDot(QStringView s)
{
    return s.endsWith(u'.') ? s.chopped(1) : s;
}

// Printable ASCII without the backslash, and no empty label: what a host name can be.
bool plausibleName(QStringView name)
{
    if (name.isEmpty() || name.front() == u'.')
        return false;
    QChar previous;
    for (QChar c : name) {
        const char16_t u = c.unicode();
        if (u <= 0x20 || u >= 0x7F || u == u'\\')
            return false;
        if (u == u'.' && previous == u'.')
            return false;
        previous = c;
    }
    return true;
}

bool equalFolded(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (foldAscii(a[i].unicode()) != foldAscii(b[i].unicode()))
            return false;
    }
    return true;
}

bool mustEscape(char32_t c)
{
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
        return true;
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format: // bidirectional overrides, zero-width joiners and spaces
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Other_Surrogate:
    case QChar::Other_NotAssigned:
    case QChar::Other_PrivateUse:
        return true;
    default:
        return false;
    }
}

} // namespace

bool nameInDomain(QStringView name, QStringView domain)
{
    name = withoutTrailingDot(name);
    domain = withoutTrailingDot(domain);
    if (!plausibleName(name) || !plausibleName(domain))
        return false;
    if (name.size() == domain.size())
        return equalFolded(name, domain);
    if (name.size() < domain.size() + 2) // at least one character and a dot before the domain
        return false;
    const qsizetype dot = name.size() - domain.size() - 1;
    return name[dot] == u'.' && equalFolded(name.sliced(dot + 1), domain);
}

bool nameInDomains(QStringView name, const QStringList &domains)
{
    for (const QString &domain : domains) {
        if (nameInDomain(name, domain))
            return true;
    }
    return false;
}

QString displaySafeName(QStringView name)
{
    QString shown;
    shown.reserve(qMin(name.size(), MaxHostNameChars) + 1);
    qsizetype characters = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (characters == MaxHostNameChars) {
            shown += u'…';
            break;
        }
        char32_t c = name[i].unicode();
        if (name[i].isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(name[i], name[i + 1]);
            ++i;
        }
        if (c < 0x100 && mustEscape(c))
            shown += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
        else if (mustEscape(c))
            shown += QStringLiteral("\\u{%1}").arg(uint(c), 4, 16, QLatin1Char('0'));
        else
            shown += QString::fromUcs4(&c, 1);
        ++characters;
    }
    return shown;
}

QString reverseLookupName(const QHostAddress &address)
{
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        const quint32 v4 = address.toIPv4Address();
        return QStringLiteral("%1.%2.%3.%4.in-addr.arpa")
                .arg(v4 & 0xFF).arg((v4 >> 8) & 0xFF).arg((v4 >> 16) & 0xFF).arg(v4 >> 24);
    }
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        const Q_IPV6ADDR v6 = address.toIPv6Address();
        static constexpr char16_t hex[] = u"0123456789abcdef";
        QString name;
        name.reserve(64 + 8);
        for (int i = 15; i >= 0; --i) {
            name += QChar(hex[v6[i] & 0xF]);
            name += u'.';
            name += QChar(hex[v6[i] >> 4]);
            name += u'.';
        }
        name += QStringLiteral("ip6.arpa");
        return name;
    }
    return {};
}

QHostAddress lookupAddress(QStringView text)
{
    QHostAddress address;
    if (text.isEmpty() || text.size() > 64)
        return {};
    // IPv4 in full dotted form only: the resolver's shorthands ("1.2.3" for 1.2.0.3) are no
    // address that a log writes.
    if (!text.contains(u':') && text.count(u'.') != 3)
        return {};
    if (!address.setAddress(text.toString()))
        return {};
    address.setScopeId({});
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped && address.protocol() == QAbstractSocket::IPv6Protocol)
        return QHostAddress(v4);
    return address;
}
