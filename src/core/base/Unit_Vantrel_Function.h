#pragma once

#include "core/base/TextList.h"

#include <QString>
#include <QStringView>

#include <string_view>

namespace Vantrel {

// Calls piece(begin, length) for every piece of `text` cut at each occurrence of `delimiter`, left
// to right and without overlap. An empty text has no piece at all; a non-empty text has one piece
// more than it holds delimiters. An empty delimiter, or one longer than the text, never occurs.
template<typename CodeUnit, typename PieceFn>
void forEachPiece(std::basic_string_view<CodeUnit> text, std::basic_string_view<CodeUnit> delimiter,
                  PieceFn &&piece)
{
    if (text.empty())
        return;
    if (delimiter.empty()) {
        piece(text);
        return;
    }
    size_t start = 0;
    for (;;) {
        const size_t hit = text.find(delimiter, start);
        if (hit == std::basic_string_view<CodeUnit>::npos)
            break;
        piece(text.substr(start, hit - start));
        start = hit + delimiter.size();
    }
    piece(text.substr(start));
}

} // namespace Vantrel

// The pieces of `text` cut at every occurrence of `delimiter`, as a new list owned by the caller.
TextList SplitByDelimiter(QStringView text, QStringView delimiter);

// The first min(count, length) UTF-16 code units of `text`.
QString LeftChars(QStringView text, quint16 count);
