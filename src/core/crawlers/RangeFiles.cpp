#include "core/crawlers/RangeFiles.h"

#include "core/base/ReadFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

QString rangeFileFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + u"/ip-ranges"_s;
}

bool isRangeFileName(const QString &name)
{
    static const QRegularExpression safe(u"^[a-z0-9_-][a-z0-9._-]{0,99}\\.json$"_s);
    return safe.match(name).hasMatch();
}

RangeFiles loadRangeFiles()
{
    RangeFiles files;
    const QDir folder(rangeFileFolder());
    for (const QFileInfo &info : folder.entryInfoList({ u"*.json"_s }, QDir::Files)) {
        if (!isRangeFileName(info.fileName()) || info.size() > MaxRangeFileBytes)
            continue;
        const std::optional<QByteArray> json = readWholeFile(info.filePath(), MaxRangeFileBytes);
        if (!json)
            continue;
        std::optional<IpRanges> ranges = IpRanges::parse(*json);
        if (!ranges)
            continue;
        QDateTime fetched = QDateTime::fromString(
                QJsonDocument::fromJson(*json).object().value("fetched"_L1).toString(), Qt::ISODate);
        if (!fetched.isValid())
            fetched = info.lastModified();
        files[info.fileName()] = StoredRangeFile { info.fileName(), fetched.toUTC(), std::move(*ranges) };
    }
    return files;
}

bool storeRangeFile(const QString &name, const IpRanges &ranges, const QDateTime &fetched, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (!isRangeFileName(name))
        return fail(u"not a range file name: "_s + name.left(100));
    if (!QDir().mkpath(rangeFileFolder()))
        return fail(u"cannot make "_s + rangeFileFolder());
    QSaveFile file(rangeFileFolder() + u'/' + name);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    file.write(ranges.toJson(fetched));
    if (!file.commit())
        return fail(file.errorString());
    return true;
}

QString assignedRangeFileName(const Crawler &crawler)
{
    return u"assigned-"_s + QString::fromLatin1(crawler.displayName.toUtf8().toHex()).left(80) + u".json"_s;
}

QStringList rangeFileNamesOf(const Crawler &crawler)
{
    QStringList names;
    for (const QString &address : crawler.rangeFiles) {
        const QString name = rangeFileName(address);
        if (isRangeFileName(name) && !names.contains(name))
            names.append(name);
    }
    names.append(assignedRangeFileName(crawler));
    return names;
}

std::shared_ptr<const IpRanges> rangesOf(const Crawler &crawler, const RangeFiles &files)
{
    std::shared_ptr<IpRanges> ranges;
    for (const QString &name : rangeFileNamesOf(crawler)) {
        const auto found = files.find(name);
        if (found == files.end())
            continue;
        if (!ranges)
            ranges = std::make_shared<IpRanges>();
        ranges->add(found->second.ranges);
    }
    return ranges;
}

std::vector<int> crawlersOfRangeFile(const CrawlerTable &table, const QString &fileName)
{
    std::vector<int> crawlers;
    const QString name = fileName.toLower();
    for (size_t c = 0; c < table.size(); ++c) {
        for (const QString &address : table[c].rangeFiles) {
            if (rangeFileName(address) == name) {
                crawlers.push_back(int(c));
                break;
            }
        }
    }
    return crawlers;
}

bool importRangeFile(const QString &path, const QString &storeAs, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    ReadFile::Status status;
    QString why;
    const std::optional<QByteArray> json = readWholeFile(path, MaxRangeFileBytes, &status, &why);
    if (!json)
        return fail(status == ReadFile::Status::TooLarge ? u"larger than %1 bytes"_s.arg(MaxRangeFileBytes) : why);
    const std::optional<IpRanges> ranges = IpRanges::parse(*json, &why);
    if (!ranges)
        return fail(why);
    return storeRangeFile(storeAs, *ranges, QFileInfo(path).lastModified().toUTC(), error);
}
