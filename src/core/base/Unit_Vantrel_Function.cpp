#include "core/base/Unit_Vantrel_Function.h"

TextList SplitByDelimiter(QStringView text, QStringView delimiter)
{
    TextList pieces;
    const std::u16string_view t(text.utf16(), size_t(text.size()));
    const std::u16string_view d(delimiter.utf16(), size_t(delimiter.size()));
    Vantrel::forEachPiece(t, d, [&](std::u16string_view piece) {
        pieces.append(QString(reinterpret_cast<const QChar *>(piece.data()), qsizetype(piece.size())));
    });
    return pieces;
}

QString LeftChars(QStringView text, quint16 count)
{
    return text.left(count).toString();
}
