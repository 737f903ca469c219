#pragma once

#include <QByteArray>
#include <QtGlobal>

// Sets an environment variable until it goes, then puts back what it was.
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char *name, const QByteArray &value) : m_name(name), m_before(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnvironment()
    {
        if (m_before.isNull())
            qunsetenv(m_name);
        else
            qputenv(m_name, m_before);
    }
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

private:
    const char *m_name;
    QByteArray m_before;
};

// Forces the form of the stores that loads build (OSTREVAN_STORE_FORM: "index" keeps logs on
// disk, "memory" reads them in) until it goes, whichever form the run asks for.
class StoreForm : ScopedEnvironment
{
public:
    explicit StoreForm(const char *form) : ScopedEnvironment("OSTREVAN_STORE_FORM", form) {}
};

// Forces how many parts a load reads a file or a set in at once (OSTREVAN_LOAD_PARTS) until it goes.
class LoadParts : ScopedEnvironment
{
public:
    explicit LoadParts(int parts) : ScopedEnvironment("OSTREVAN_LOAD_PARTS", QByteArray::number(parts)) {}
};
