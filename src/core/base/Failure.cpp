#include "core/base/Failure.h"

#include "core/base/Texts.h"

Failure::Failure(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) { }

Failure listIndexFailure(qint64 index)
{
    return Failure(Texts::ListIndexOutOfBounds.arg(index));
}

Failure argumentOutOfRangeFailure()
{
    return Failure(Texts::ArgumentOutOfRange);
}

Failure outOfMemoryFailure()
{
    return Failure(Texts::OutOfMemory);
}
