#pragma once

#include <QStringView>

#include <string>
#include <string_view>

// A needle sought with the letters a-z and A-Z taken as equal and every other byte exactly.
class FoldedNeedle
{
public:
    explicit FoldedNeedle(std::string_view needle);
    explicit FoldedNeedle(QStringView needle);

    // Offset of the first occurrence in `text`, or npos; the empty needle occurs nowhere.
    size_t findIn(std::string_view text) const;
    bool isEmpty() const { return m_folded.empty(); }
    // A needle with a line end or NUL can never stand inside one line.
    bool fitsInALine() const { return m_fitsInALine; }

private:
    std::string m_folded; // a-z as A-Z
    bool m_fitsInALine = true;
};
