#include "LogRules.h"

#include "LogText.h"
#include "TextSearch.h"

std::optional<std::string_view> fieldOf(std::string_view line, int index)
{
    if (line.empty() || index < 0)
        return std::nullopt;
    size_t start = 0;
    for (int i = 0; i < index; ++i) {
        const size_t space = line.find(' ', start);
        if (space == std::string_view::npos)
            return std::nullopt;
        start = space + 1;
    }
    const size_t space = line.find(' ', start);
    return line.substr(start, space == std::string_view::npos ? std::string_view::npos : space - start);
}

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
