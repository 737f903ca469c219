#pragma once

#include <QByteArray>
#include <QtGlobal>

// Forces the form of the stores that loads build (OSTREVAN_STORE_FORM: "index" keeps logs on
// disk, "memory" reads them in) until it goes, whichever form the run asks for.
class StoreForm
{
public:
    explicit StoreForm(const char *form) : m_before(qgetenv("OSTREVAN_STORE_FORM"))
    {
        qputenv("OSTREVAN_STORE_FORM", form);
    }
    ~StoreForm()
    {
        if (m_before.isNull())
            qunsetenv("OSTREVAN_STORE_FORM");
        else
            qputenv("OSTREVAN_STORE_FORM", m_before);
    }
    StoreForm(const StoreForm &) = delete;
    StoreForm &operator=(const StoreForm &) = delete;

private:
    QByteArray m_before;
};

// Forces how many parts a load reads a file or a set in at once (OSTREVAN_LOAD_PARTS) until it goes.
class LoadParts
{
public:
    explicit LoadParts(int parts) : m_before(qgetenv("OSTREVAN_LOAD_PARTS"))
    {
        qputenv("OSTREVAN_LOAD_PARTS", QByteArray::number(parts));
    }
    ~LoadParts()
    {
        if (m_before.isNull())
            qunsetenv("OSTREVAN_LOAD_PARTS");
        else
            qputenv("OSTREVAN_LOAD_PARTS", m_before);
    }
    LoadParts(const LoadParts &) = delete;
    LoadParts &operator=(const LoadParts &) = delete;

private:
    QByteArray m_before;
};
