#include "ui/form/OpenFiles.h"

#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

using namespace Qt::StringLiterals;

QStringList droppedFiles(const QMimeData *data)
{
    QStringList files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl &url : data->urls()) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        if (!QFileInfo(path).isDir())
            files.append(path);
    }
    return files;
}

QStringList commandLineFiles(const QStringList &raw, const QStringList &afterQt)
{
    QStringList files;
    for (qsizetype i = 1; i < afterQt.size() && afterQt.at(i) != u"--"_s; ++i)
        files.append(afterQt.at(i));
    const qsizetype end = raw.indexOf(u"--"_s, 1);
    if (end > 0)
        files += raw.mid(end + 1);
    return files;
}
