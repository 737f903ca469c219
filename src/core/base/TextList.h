#pragma once

#include <QStringList>

// An ordered list of texts indexed from 0. Reading or removing outside 0..count-1 throws the
// "List index out of bounds" failure instead of reading past the end.
class TextList
{
public:
    TextList() = default;
    explicit TextList(QStringList items) : m_items(std::move(items)) { }

    qsizetype count() const { return m_items.size(); }
    bool isEmpty() const { return m_items.isEmpty(); }
    void append(const QString &text) { m_items.append(text); }

    // The text at `index`; throws when there is none.
    const QString &at(qsizetype index) const;
    // Removes the text at `index`; throws when there is none.
    void removeAt(qsizetype index);

    const QStringList &items() const { return m_items; }

private:
    QStringList m_items;
};
