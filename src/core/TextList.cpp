#include "TextList.h"

#include "Failure.h"

const QString &TextList::at(qsizetype index) const
{
    if (index < 0 || index >= m_items.size())
        throw listIndexFailure(index);
    return m_items.at(index);
}

void TextList::removeAt(qsizetype index)
{
    if (index < 0 || index >= m_items.size())
        throw listIndexFailure(index);
    m_items.removeAt(index);
}
