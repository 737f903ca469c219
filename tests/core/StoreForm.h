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
