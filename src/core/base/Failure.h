#pragma once

#include <QString>

#include <exception>

// A failure that ends a command and reaches the user with its message, as the error box shows it.
class Failure : public std::exception
{
public:
    explicit Failure(QString message);

    // The message as the user reads it.
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// "List index out of bounds (%d)" for the given index.
Failure listIndexFailure(qint64 index);

// "Argument out of range": a table asked for a column that it does not have.
Failure argumentOutOfRangeFailure();

// The message for running out of memory, the same wherever it happens.
Failure outOfMemoryFailure();
