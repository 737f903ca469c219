#include "core/base/TextList.h"

#include "core/base/Failure.h"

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
