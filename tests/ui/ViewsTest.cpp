#include "FakeDialogs.h"
#include "TestLogs.h"

#include "ui/common/UiTexts.h"
#include "ui/form/Unit1.h"
#include "ui/tables/LogTableModel.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>

#include <string>

using namespace Qt::StringLiterals;

namespace {

using namespace TestLogs;

// A log of `records` records "r<i> 10.0.0.<i> GET agent<i>" under four field names.
std::string numberedLog(int records)
{
    std::string log = Header3 + Fields4;
    for (int i = 0; i < records; ++i)
        log += "r" + std::to_string(i) + " 10.0.0." + std::to_string(i) + " GET agent" + std::to_string(i) + "\r\n";
    return log;
}

class Views : public ::testing::Test
{
protected:
    // Writes `bytes` as a log file and loads it through the menu.
    QString loadBytes(const std::string &bytes, const QString &name = u"test.log"_s)
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes.data(), qint64(bytes.size()));
        file.close();
        boxes.logFileAnswers.push_back(path);
        form.IIS1->trigger();
        return path;
    }

    // Row r of `table` as its caption and cells joined with "|", up to the last column.
    static QString row(QTableView *table, int r)
    {
        QStringList cells;
        for (int c = 0; c < table->model()->columnCount(); ++c)
            cells.append(table->model()->index(r, c).data().toString());
        return cells.join(u'|');
    }

    static QStringList captions(QTableView *table)
    {
        QStringList result;
        for (int r = 0; r < table->model()->rowCount(); ++r)
            result.append(table->model()->index(r, 0).data().toString());
        return result;
    }

    static QStringList columns(QTableView *table)
    {
        return static_cast<LogTableModel *>(table->model())->columns();
    }

    void setRange(const QString &from, const QString &to)
    {
        form.Edit_FID->setText(from);
        form.Edit_EID->setText(to);
    }

    QStringList range() const { return { form.Edit_FID->text(), form.Edit_EID->text() }; }
    QString panel2() const { return form.statusPanel(2)->text(); }

    QTemporaryDir folder;
    FakeDialogs boxes;
    TForm1 form;
};

TEST_F(Views, ColumnSetUpGivesOneColumnPerFieldNameOfTheLastLog)
{
    EXPECT_TRUE(form.ListView1->horizontalHeader()->isHidden());
    EXPECT_FALSE(form.ListView1->showGrid());

    loadBytes(Header3 + "#Fields: a b c d e f g h i j k l m n\r\n");
    for (QTableView *table : { form.ListView1, form.ListView2 }) {
        EXPECT_FALSE(table->horizontalHeader()->isHidden());
        EXPECT_TRUE(table->showGrid());
        EXPECT_EQ(columns(table).size(), 14);
        EXPECT_EQ(columns(table).first(), u"a"_s);
        EXPECT_EQ(table->columnWidth(0), 120);
    }
    // Each later log leaves no caption of the one before above its records, whether it has fewer
    // names, as many other ones, or more; the header shows them all at the set-up's width.
    for (const char *names : { "p q r s t u v w x y", "P Q r s t u v w x Y", "a b c d e f g h i j k l" }) {
        loadBytes(Header3 + "#Fields: " + names + "\r\n");
        const QStringList expected = QString::fromLatin1(names).split(u' ');
        for (QTableView *table : { form.ListView1, form.ListView2 }) {
            EXPECT_EQ(columns(table), expected) << names;
            QStringList shown;
            for (int c = 0; c < table->model()->columnCount(); ++c) {
                shown.append(table->model()->headerData(c, Qt::Horizontal).toString());
                EXPECT_EQ(table->columnWidth(c), 120) << names << " column " << c;
            }
            EXPECT_EQ(shown, expected) << names;
        }
    }
    // No names at all: one blank column keeps the row captions in view.
    loadBytes(Header3 + "#Fields:\r\nrecord one\r\n");
    EXPECT_EQ(columns(form.ListView1), QStringList { QString() });
    EXPECT_EQ(row(form.ListView1, 0), u"record"_s);
}

TEST_F(Views, RangeViewSkipsDirectivesAndEmptyLinesAndShowsShortRecords)
{
    loadBytes(Header3 + Fields4 +
              "d0 1.1.1.1 GET ua0\r\n"
              "#Software: again\r\n"
              "\r\n"
              "d1 1.1.1.2\r\n"                       // short: blank cells, and the view goes on
              " #x 1.1.1.3 GET ua3\r\n"              // begins with a space: a record, empty caption
              "d2 1.1.1.4 GET ua4 extra fields\r\n"  // fields past the names are not shown
              "d3 1.1.1.5 POST ua5\r\n");
    ASSERT_EQ(form.ListView1->model()->rowCount(), 5);
    EXPECT_EQ(row(form.ListView1, 0), u"d0|1.1.1.1|GET|ua0"_s);
    EXPECT_EQ(row(form.ListView1, 1), u"d1|1.1.1.2||"_s);
    EXPECT_EQ(row(form.ListView1, 2), u"|#x|1.1.1.3|GET"_s);
    EXPECT_EQ(row(form.ListView1, 3), u"d2|1.1.1.4|GET|ua4"_s);
    EXPECT_EQ(row(form.ListView1, 4), u"d3|1.1.1.5|POST|ua5"_s);
    EXPECT_EQ(panel2(), u"加载日志共5条"_s);
    EXPECT_TRUE(boxes.errors.isEmpty());
    // Directive and empty lines still use up their place in the range.
    setRange(u"1"_s, u"5"_s);
    form.ButtonReadID->click();
    EXPECT_EQ(captions(form.ListView1), QStringList({ u"d1"_s, QString() }));
    EXPECT_EQ(panel2(), u"加载日志共2条"_s);
}

TEST_F(Views, PagingThroughTwoHundredFiftyRecords)
{
    loadBytes(numberedLog(250));
    EXPECT_EQ(form.ListView1->model()->rowCount(), 100);
    EXPECT_EQ(captions(form.ListView1).last(), u"r99"_s);
    EXPECT_EQ(panel2(), u"加载日志共100条"_s);

    form.Button5->click();
    EXPECT_EQ(range(), QStringList({ u"100"_s, u"200"_s }));
    EXPECT_EQ(captions(form.ListView1).first(), u"r100"_s);
    form.Button5->click();
    EXPECT_EQ(range(), QStringList({ u"200"_s, u"300"_s }));
    EXPECT_EQ(form.ListView1->model()->rowCount(), 50);
    EXPECT_EQ(captions(form.ListView1).last(), u"r249"_s);
    EXPECT_EQ(panel2(), u"加载日志共50条"_s);

    setRange(u"100"_s, u"200"_s);
    form.Button6->click();
    EXPECT_EQ(range(), QStringList({ u"0"_s, u"100"_s }));
    EXPECT_EQ(captions(form.ListView1).first(), u"r0"_s);
    form.Button6->click();
    EXPECT_EQ(boxes.informations, QStringList { u"没有上一页了！"_s });
    EXPECT_EQ(range(), QStringList({ u"0"_s, u"100"_s }));

    // Back past the start: the range begins at line 0 and the fields keep what paging wrote.
    setRange(u"0"_s, u"50"_s);
    form.Button5->click();
    EXPECT_EQ(range(), QStringList({ u"50"_s, u"150"_s }));
    form.Button6->click();
    EXPECT_EQ(range(), QStringList({ u"-50"_s, u"50"_s }));
    EXPECT_EQ(form.ListView1->model()->rowCount(), 50);
    EXPECT_EQ(captions(form.ListView1).first(), u"r0"_s);
    EXPECT_TRUE(boxes.errors.isEmpty());
}

TEST_F(Views, PagingReadsAndWritesNumbersByTheirRules)
{
    loadBytes(numberedLog(250));
    struct Case { QString from, to; QStringList after; int rows; };
    const Case next[] = {
        { u"0"_s, u"$10"_s, { u"16"_s, u"116"_s }, 100 },
        { u"0"_s, u" 100"_s, { u"100"_s, u"200"_s }, 100 },
        { u"0"_s, u"2147483647"_s, { u"2147483647"_s, u"-2147483549"_s }, 0 },
    };
    for (const Case &c : next) {
        setRange(c.from, c.to);
        form.Button5->click();
        EXPECT_EQ(range(), c.after);
        EXPECT_EQ(form.ListView1->model()->rowCount(), c.rows) << c.to.toStdString();
    }
    // "00" is not the text "0": previous page goes on to a negative start.
    setRange(u"00"_s, u"100"_s);
    form.Button6->click();
    EXPECT_EQ(range(), QStringList({ u"-100"_s, u"0"_s }));
    EXPECT_EQ(form.ListView1->model()->rowCount(), 0);
    EXPECT_TRUE(boxes.errors.isEmpty());
    EXPECT_TRUE(boxes.informations.isEmpty());

    // Empty fields: the information box and nothing changes.
    for (QPushButton *button : { form.Button5, form.Button6 }) {
        setRange(QString(), u"100"_s);
        button->click();
        EXPECT_EQ(range(), QStringList({ QString(), u"100"_s }));
    }
    EXPECT_EQ(boxes.informations, QStringList({ u"缺乏参数无法查询！"_s, u"缺乏参数无法查询！"_s }));
}

TEST_F(Views, ABrokenNumberShowsItsErrorAndChangesNothing)
{
    loadBytes(numberedLog(250));
    const QStringList shown = captions(form.ListView1);
    const QString status = panel2();

    // The range view reads both fields before it touches the table.
    for (const auto &[from, to, text] : { std::tuple { u"0"_s, u"100 "_s, u"100 "_s }, std::tuple { u"x"_s, u"100"_s, u"x"_s } }) {
        boxes.errors.clear();
        setRange(from, to);
        form.ButtonReadID->click();
        EXPECT_EQ(boxes.errors, QStringList { u"'%1' is not a valid integer value."_s.arg(text) });
        EXPECT_EQ(captions(form.ListView1), shown);
        EXPECT_EQ(panel2(), status);
    }
    // Next page fails on the to-field before it changes anything.
    boxes.errors.clear();
    setRange(u"0"_s, u"100 "_s);
    form.Button5->click();
    EXPECT_EQ(boxes.errors, QStringList { u"'100 ' is not a valid integer value."_s });
    EXPECT_EQ(range(), QStringList({ u"0"_s, u"100 "_s }));
    // Previous page has moved the from-field back when the to-field fails.
    boxes.errors.clear();
    setRange(u"300"_s, u"abc"_s);
    form.Button6->click();
    EXPECT_EQ(range(), QStringList({ u"200"_s, u"abc"_s }));
    EXPECT_EQ(boxes.errors, QStringList { u"'abc' is not a valid integer value."_s });
    EXPECT_EQ(captions(form.ListView1), shown);
}

TEST_F(Views, NoLogLoaded)
{
    // Next page moves the fields, then the range view finds no log.
    form.Button5->click();
    EXPECT_EQ(range(), QStringList({ u"100"_s, u"200"_s }));
    form.Button_ReadSpider->click();
    form.Edit_SearchKey->setText(u"GET"_s);
    form.Button3->click();
    EXPECT_EQ(boxes.informations, QStringList({ u"请加载日志文件！"_s, u"请加载日志文件！"_s,
                                                u"关键词不可为空或日志文件没有加载！"_s }));
    EXPECT_EQ(form.ListView1->model()->rowCount(), 0);
    EXPECT_TRUE(form.statusPanel(2)->text().isEmpty());
}

TEST_F(Views, WidthRefreshPutsDraggedFieldColumnsBack)
{
    loadBytes(numberedLog(3));
    // The range view has refreshed the widths: 120 in the first table, 100 in the crawler table.
    EXPECT_EQ(form.ListView1->columnWidth(3), 120);
    EXPECT_EQ(form.ListView2->columnWidth(3), 100);
    form.ListView1->setColumnWidth(2, 333);
    form.ButtonReadID->click();
    EXPECT_EQ(form.ListView1->columnWidth(2), 120);
    // A table with fewer columns than names fails the refresh, and the failure reaches the command.
    form.FieldNames.append(u"extra"_s);
    form.Edit_SearchKey->setText(u"r1"_s);
    form.Button3->click();
    EXPECT_EQ(boxes.errors, QStringList { u"Argument out of range."_s });
}

TEST_F(Views, KeywordSearchFoldsAsciiLettersOnly)
{
    loadBytes(Header3 + Fields4 +
              "d0 1.1.1.1 GET Mozilla\r\n"
              "d1 1.1.1.2 get ÄÖÜ\r\n"
              "#Remark: GET\r\n"
              "d2 1.1.1.3 Get+x ＡＢＣ\r\n"
              "d3 1.1.1.4 POST äöü\r\n"
              "d4 1.1.1.5 POST GET#x\r\n");
    struct Case { QString keyword; QStringList rows; };
    const Case cases[] = {
        { u"get"_s, { u"d0"_s, u"d1"_s, u"d2"_s, u"d4"_s } },
        { u"ä"_s, { u"d3"_s } },
        { u"ａｂｃ"_s, {} },
        { u"1.1.1.2 GET"_s, { u"d1"_s } },                   // across the field boundary
        { u" "_s, { u"d0"_s, u"d1"_s, u"d2"_s, u"d3"_s, u"d4"_s } },
    };
    for (const Case &c : cases) {
        form.statusPanel(2)->setText(u"before"_s);
        form.Edit_SearchKey->setText(c.keyword);
        form.Button3->click();
        EXPECT_EQ(captions(form.ListView1), c.rows) << c.keyword.toStdString();
        // The count shows only when rows were added; the keyword stands as typed.
        EXPECT_EQ(panel2(), c.rows.isEmpty() ? u"before"_s : u"%1相关日志共%2条"_s.arg(c.keyword).arg(c.rows.size()));
    }
    EXPECT_TRUE(boxes.errors.isEmpty());
    // A keyword with "%1" in it stays as typed in the status text.
    form.Edit_SearchKey->setText(u"%1"_s);
    form.Button3->click();
    EXPECT_EQ(form.ListView1->model()->rowCount(), 0);

    form.Edit_SearchKey->clear();
    form.Button3->click();
    EXPECT_EQ(boxes.informations, QStringList { u"关键词不可为空或日志文件没有加载！"_s });
}

TEST_F(Views, EachCrawlerFindsItsTokenAnywhereInTheLine)
{
    loadBytes(Header3 + Fields4 +
              "d0 1.1.1.1 GET Mozilla/5.0+(compatible;+BAIDUSPIDER/2.0)\r\n"
              "d1 1.1.1.2 GET /googlebot.html\r\n"                       // in the address
              "d2 1.1.1.3 GET Sogou+web+spider/4.0\r\n"
              "d3 1.1.1.4 GET Mozilla/5.0+(compatible;+360spider-image)\r\n" // inside a longer name
              "d4 1.1.1.5 GET Mozilla/5.0+(compatible;+BingBot/2.0)\r\n"
              "#Remark: Baiduspider Googlebot bingbot\r\n"
              "\r\n"
              "d5 1.1.1.6 GET Mozilla/5.0+(compatible;+Baiduspider-render)\r\n"
              "d6 1.1.1.7 GET Sogou+web\r\n");
    const QStringList expected[] = { { u"d0"_s, u"d5"_s }, { u"d1"_s }, { u"d2"_s }, { u"d3"_s }, { u"d4"_s } };
    ASSERT_GE(form.ComboBoxSpiderName->count(), 5);
    for (int i = 0; i < 5; ++i) {
        form.ComboBoxSpiderName->setCurrentIndex(i);
        form.Button_ReadSpider->click();
        EXPECT_EQ(captions(form.ListView2), expected[i]) << i;
        EXPECT_EQ(panel2(), u"%1抓取日志共%2条"_s.arg(form.ComboBoxSpiderName->currentText()).arg(expected[i].size()));
        EXPECT_EQ(form.ListView2->columnWidth(1), 100);
    }
    EXPECT_TRUE(boxes.errors.isEmpty());

    // The crawler table keeps its rows after another log is loaded, until the next crawler query.
    form.ComboBoxSpiderName->setCurrentIndex(0);
    form.Button_ReadSpider->click();
    loadBytes(numberedLog(3), u"other.log"_s);
    EXPECT_EQ(captions(form.ListView2), QStringList({ u"d0"_s, u"d5"_s }));
    EXPECT_EQ(row(form.ListView2, 0).section(u'|', 3, 3), u"Mozilla/5.0+(compatible;+BAIDUSPIDER/2.0)"_s);
    form.Button_ReadSpider->click();
    EXPECT_EQ(form.ListView2->model()->rowCount(), 0);
}

TEST_F(Views, ALoadDuringAViewEndsTheViewQuietly)
{
    loadBytes(numberedLog(250));
    const QString other = folder.filePath(u"other.log"_s);
    {
        QFile file(other);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(Header3 + Fields4 + "new0 a b c\r\nnew1 a b c\r\n"));
    }
    // The user picks a new log while the view hands the window its events.
    auto loadMeanwhile = [&] {
        boxes.logFileAnswers.push_back(other);
        QMetaObject::invokeMethod(&form, [&] { form.IIS1->trigger(); }, Qt::QueuedConnection);
    };

    loadMeanwhile();
    form.Edit_SearchKey->setText(u"GET"_s);
    form.Button3->click();
    EXPECT_EQ(captions(form.ListView1), QStringList({ u"new0"_s, u"new1"_s }));

    loadBytes(numberedLog(250));
    loadMeanwhile();
    form.ButtonReadID->click();
    EXPECT_EQ(captions(form.ListView1), QStringList({ u"new0"_s, u"new1"_s }));
    EXPECT_EQ(panel2(), u"加载日志共2条"_s);

    loadBytes(numberedLog(250));
    const QStringList before = captions(form.ListView2);
    loadMeanwhile();
    form.Button_ReadSpider->click();
    EXPECT_EQ(captions(form.ListView2), before);
    EXPECT_TRUE(boxes.errors.isEmpty());
}

// A search of many rows fills the table in steps and holds back its paints meanwhile: all rows
// arrive and the table paints again at the end.
TEST_F(Views, ASearchOfManyRowsShowsThemAllAndPaintsAgain)
{
    constexpr int Records = 1'000'000;
    loadBytes(numberedLog(Records));
    form.show();
    form.Edit_SearchKey->setText(u"GET"_s);
    form.Button3->click();
    EXPECT_EQ(form.ListView1->model()->rowCount(), Records);
    EXPECT_EQ(panel2(), UiTexts::KeywordCount.arg(u"GET"_s, QString::number(Records)));
    EXPECT_TRUE(form.ListView1->updatesEnabled());
    // Laid out for every row: the scroll bar reaches the last ones.
    EXPECT_FALSE(form.ListView1->verticalHeader()->signalsBlocked());
    EXPECT_GT(form.ListView1->verticalScrollBar()->maximum(), Records - 100);
}

TEST_F(Views, RowCaptionsCanBeEditedInPlace)
{
    loadBytes(numberedLog(3));
    QAbstractItemModel *model = form.ListView1->model();
    EXPECT_TRUE(model->flags(model->index(0, 0)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model->flags(model->index(0, 1)) & Qt::ItemIsEditable);
    EXPECT_TRUE(model->setData(model->index(1, 0), u"mine"_s));
    EXPECT_EQ(captions(form.ListView1), QStringList({ u"r0"_s, u"mine"_s, u"r2"_s }));
    EXPECT_EQ(form.LogLines->lineText(1), u"r1 10.0.0.1 GET agent1"_s);
    form.ButtonReadID->click();
    EXPECT_EQ(captions(form.ListView1), QStringList({ u"r0"_s, u"r1"_s, u"r2"_s }));
}

TEST_F(Views, RealLogsPageAndSearch)
{
    const QString real = QStringLiteral(OSTREVAN_REAL_LOGS "/");
    struct Case { const char *file; int firstPage; int bing; };
    const Case cases[] = {
        { "lnav_iis85_many_header_blocks_bots.log", 64, 8 },
        { "brianary_ex031118_iis50_crlf_short_record.log", 4, 0 },
        { "plaso_iis10_edge_cases_ipv6_double_space.log", 15, 0 },
        { "lnav_iis_advanced_logging_blank_lines_quoted.log", 3, 0 },
        { "beats_iis10_fields_redefined_mismatched_records.log", 5, 0 },
    };
    for (const Case &c : cases) {
        boxes.logFileAnswers.push_back(real + QString::fromUtf8(c.file));
        setRange(u"0"_s, u"100"_s);
        form.IIS1->trigger();
        EXPECT_EQ(form.ListView1->model()->rowCount(), c.firstPage) << c.file;
        form.Button5->click();
        form.Button6->click();
        EXPECT_EQ(form.ListView1->model()->rowCount(), c.firstPage) << c.file;
        form.ComboBoxSpiderName->setCurrentIndex(4);
        form.Button_ReadSpider->click();
        EXPECT_EQ(form.ListView2->model()->rowCount(), c.bing) << c.file;
    }
    EXPECT_TRUE(boxes.errors.isEmpty());
}

} // namespace
