#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

// A file that the program reads, opened so that nothing outside can make the read wait or run on
// for ever: regular files only (a named pipe would block the open or the read until some writer
// comes, a device such as /dev/zero never ends), opened without waiting, and its size checked
// against the reader's limit before a byte is read. Every reader of a file named from outside goes
// through here.
class ReadFile
{
public:
    enum class Status { Open, CannotOpen, NotRegular, TooLarge };

    // Opens `path`; `maxBytes` < 0 takes any size.
    explicit ReadFile(const QString &path, qint64 maxBytes = -1);
    ~ReadFile();
    ReadFile(const ReadFile &) = delete;
    ReadFile &operator=(const ReadFile &) = delete;

    Status status() const { return m_status; }
    bool isOpen() const { return m_status == Status::Open; }
    // Why it did not open or a read failed, in the system's words (or Texts::NotARegularFile); empty
    // for TooLarge, which each reader words with its own limit.
    const QString &errorString() const { return m_error; }
    // The system's error number of a failed open (ENOENT for a missing file), or 0.
    int errorNumber() const { return m_errno; }
    qint64 size() const { return m_size; }

    // Up to `length` bytes from where the last read ended: their count, 0 at the end, -1 with
    // errorString() set. Never more than the limit plus one byte in all, so that a file that grew
    // after the open shows as too large.
    qint64 read(char *buffer, qint64 length);
    // The descriptor, for a reader of its own; -1 unless open. release() hands it over.
    int fd() const { return m_fd; }
    int release();

private:
    int m_fd = -1;
    Status m_status = Status::CannotOpen;
    QString m_error;
    int m_errno = 0;
    qint64 m_size = 0;
    qint64 m_limit = -1;
    qint64 m_read = 0;
};

// The whole of the regular file at `path`, of at most `maxBytes` bytes; nothing with `status` (and
// `error`, as ReadFile words it) telling why.
std::optional<QByteArray> readWholeFile(const QString &path, qint64 maxBytes, ReadFile::Status *status = nullptr,
                                        QString *error = nullptr);

// What a file of the user's entries holds: the JSON array under one key of its object.
struct JsonListRead
{
    QJsonArray list;
    // Set when the file is there but cannot be used (unreadable, too large, not JSON, no such list).
    std::optional<QString> damage;
};

// The array under `key` of the JSON object in the regular file at `path`, of at most `maxBytes`
// bytes, read as readWholeFile reads; no file is an empty list, not damage.
JsonListRead readJsonList(const QString &path, qint64 maxBytes, const QString &key);

// The texts of an entry's JSON array of strings; an absent value is an empty list; nothing for
// anything else.
std::optional<QStringList> jsonTexts(const QJsonValue &value);

// Writes `list` as the array under `key` of a JSON object to `path`, atomically (readJsonList's
// counterpart); on failure `error`, when given, says why.
bool writeJsonList(const QString &path, const QString &key, const QJsonArray &list, QString *error);
