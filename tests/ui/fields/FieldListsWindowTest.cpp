// The window on two daily logs whose field lists differ: every cell under its own caption, and the
// crawler report's figures as the log holds them.
#include "FakeDialogs.h"

#include "ui/common/CommandGuard.h"
#include "ui/form/Unit1.h"
#include "ui/report/CrawlerReportModel.h"
#include "ui/report/CrawlerReportPage.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTableView>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Two generated days; the second logs other fields in another order (see make-two-days).
const QStringList TwoDays = { QStringLiteral(OSTREVAN_TWO_DAYS "/u_ex240301.log"),
                              QStringLiteral(OSTREVAN_TWO_DAYS "/u_ex240302.log") };

// A record as the log itself names its values: by the field line above it in its own file.
using Record = QHash<QString, QString>;

std::vector<Record> recordsOf(const QStringList &paths)
{
    std::vector<Record> records;
    for (const QString &path : paths) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        QStringList names;
        for (const QString &line : QString::fromUtf8(file.readAll()).split(u"\r\n"_s)) {
            if (line.startsWith(u"#Fields: "_s)) {
                names = line.split(u' ').mid(1);
            } else if (!line.isEmpty() && !line.startsWith(u'#')) {
                const QStringList values = line.split(u' ');
                Record record;
                for (qsizetype k = 0; k < names.size(); ++k)
                    record.insert(names[k], values.value(k));
                records.push_back(record);
            }
        }
    }
    return records;
}

TEST(FieldListsWindow, TwoDaysWithOtherFieldsShowEachValueUnderItsOwnCaption)
{
    FakeDialogs boxes;
    TForm1 form;
    form.show();
    ASSERT_TRUE(runGuarded([&] { form.openFiles(TwoDays); }));
    ASSERT_TRUE(boxes.errors.isEmpty()) << boxes.errors.join(u'\n').toStdString();

    // The first day's columns stay as they were; the second day brings none of its own.
    const QStringList columns = { u"date"_s, u"time"_s, u"s-ip"_s, u"cs-method"_s, u"cs-uri-stem"_s, u"cs-uri-query"_s,
                                  u"s-port"_s, u"cs-username"_s, u"c-ip"_s, u"cs(User-Agent)"_s, u"cs(Referer)"_s,
                                  u"sc-status"_s, u"sc-substatus"_s, u"sc-win32-status"_s, u"time-taken"_s,
                                  u"cs-host"_s, u"sc-bytes"_s, u"cs-bytes"_s };
    EXPECT_EQ(form.FieldNames, columns);
    QAbstractItemModel *table = form.ListView1->model();
    ASSERT_EQ(table->columnCount(), columns.size());
    for (int c = 0; c < columns.size(); ++c)
        EXPECT_EQ(table->headerData(c, Qt::Horizontal).toString(), columns[c]);

    // The range view over the last hundred lines: the second day's records.
    const std::vector<Record> records = recordsOf(TwoDays);
    const qint64 lines = form.LogLines->lineCount();
    form.Edit_FID->setText(QString::number(lines - 100));
    form.Edit_EID->setText(QString::number(lines));
    form.ButtonReadID->click();
    ASSERT_EQ(table->rowCount(), 100);
    for (int row = 0; row < 100; ++row) {
        const Record &record = records[records.size() - 100 + size_t(row)];
        for (int c = 0; c < columns.size(); ++c) {
            // A field that the second day does not log is empty.
            EXPECT_EQ(table->index(row, c).data().toString(), record.value(columns[c])) << row << " " << c;
        }
    }

    // The report counts what the log holds, by the field line of each record.
    qint64 baidu = 0;
    qint64 baidu2xx = 0;
    QSet<QString> baiduIps;
    for (const Record &record : records) {
        if (!record.value(u"cs(User-Agent)"_s).contains(u"baiduspider"_s, Qt::CaseInsensitive))
            continue;
        ++baidu;
        baidu2xx += record.value(u"sc-status"_s).startsWith(u'2');
        baiduIps.insert(record.value(u"c-ip"_s));
    }
    ASSERT_GT(baidu, 0);
    CrawlerReportPage *page = form.ReportPage;
    page->ButtonReport->click();
    ASSERT_TRUE(page->waitForReport());
    enum Column { Name, Kind, Records, Share, Urls, Ips, S2xx };
    EXPECT_EQ(page->summaryModel()->index(0, Records).data().toString(), QString::number(baidu));
    EXPECT_EQ(page->summaryModel()->index(0, S2xx).data().toString(), QString::number(baidu2xx));
    EXPECT_EQ(page->summaryModel()->index(0, Ips).data().toString(), QString::number(baiduIps.size()));
}

} // namespace
