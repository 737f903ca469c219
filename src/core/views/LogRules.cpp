#include "core/views/LogRules.h"

#include "core/store/LogText.h"
#include "core/views/FoldedNeedle.h"

QString shownText(std::string_view text, qsizetype maxBytes)
{
    if (qsizetype(text.size()) <= maxBytes)
        return textOfUtf8(text);
    size_t cut = size_t(maxBytes);
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut; // not inside a character
    return textOfUtf8(text.substr(0, cut)) + u'…';
}

QString cellText(std::string_view line, int column, int fieldCount, qsizetype maxBytes)
{
    if (column > 0 && column >= fieldCount)
        return {};
    const std::optional<std::string_view> field = fieldOf(line, column);
    return field ? shownText(*field, maxBytes) : QString();
}

QString foldAsciiLetters(QStringView text)
{
    QString folded = text.toString();
    for (QChar &c : folded) {
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - (u'a' - u'A'));
    }
    return folded;
}

bool containsFolded(QStringView text, QStringView needle)
{
    if (needle.isEmpty() || needle.size() > text.size())
        return false;
    const QString t = foldAsciiLetters(text);
    const QString n = foldAsciiLetters(needle);
    return t.contains(n, Qt::CaseSensitive);
}

bool containsFolded(std::string_view text, std::string_view needle)
{
    return FoldedNeedle(needle).findIn(text) != std::string_view::npos;
}

QStringList Crawler::tokenList() const
{
    QStringList list;
    for (const QStringView token : tokens) {
        if (!token.isEmpty())
            list.append(token.toString());
    }
    return list;
}

int crawlerIndex(QStringView displayName)
{
    for (size_t i = 0; i < CrawlerTable.size(); ++i) {
        if (CrawlerTable[i].displayName == displayName)
            return int(i);
    }
    return -1;
}

std::optional<QStringList> crawlerTokens(QStringView displayName)
{
    const int index = crawlerIndex(displayName);
    if (index < 0)
        return std::nullopt;
    return CrawlerTable[size_t(index)].tokenList();
}
