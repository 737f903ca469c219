// The views: the column set-up and width refresh of the two result tables, the range view with its
// paging, the keyword search and the crawler filter. Every loop over lines is in the core; these
// handlers read the fields, call it in time slices, and show what comes back.
#include "ui/form/Unit1.h"

#include "core/base/Failure.h"
#include "core/base/IntegerText.h"
#include "core/crawlers/CrawlerTable.h"
#include "core/views/LogRules.h"
#include "core/views/RangeRules.h"
#include "core/views/TextSearch.h"
#include "ui/common/CommandGuard.h"
#include "ui/common/Dialogs.h"
#include "ui/common/EventSlices.h"
#include "ui/common/PaintPause.h"
#include "ui/common/UiTexts.h"
#include "ui/tables/LogTableModel.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>

#include <functional>

namespace {

// Column widths that the set-up gives and the refresh puts back.
constexpr int FieldColumnWidth = 120;
constexpr int CrawlerRefreshWidth = 100;
// Text of one scan step: about a millisecond of work, so that a slice overruns its time by little
// and the clock is still read rarely.
constexpr qint64 ScanStepBytes = 1024 * 1024;
// Rows that a view adds to its table between two looks at the slice clock (a few milliseconds).
constexpr qint64 FillStepRows = 64 * 1024;
// Lines that the range view examines between two looks at the slice clock.
constexpr qint64 RangeStepLines = 4096;

LogTableModel *modelOf(QTableView *table)
{
    return static_cast<LogTableModel *>(table->model());
}

// Switches `table` to its report look and gives it one column per caption.
void setUpColumns(QTableView *table, const QStringList &captions)
{
    table->horizontalHeader()->show();
    table->setShowGrid(true);
    modelOf(table)->setColumns(captions);
    for (int i = 0; i < captions.size(); ++i)
        table->setColumnWidth(i, FieldColumnWidth);
}

// Puts columns 0..count-1 of `table` back to `width`; a column that the table lacks is a failure.
void refreshWidths(QTableView *table, qsizetype count, int width)
{
    const int columns = modelOf(table)->columnCount();
    for (qsizetype i = 0; i < count; ++i) {
        if (i >= columns)
            throw argumentOutOfRangeFailure();
        table->setColumnWidth(int(i), width);
    }
}

} // namespace

void TForm1::Button_ChuShiHuaClick()
{
    // Exactly one column per field name of the log just loaded, so no caption of another log stays
    // above these records; with no names, one blank column keeps the row captions visible.
    const QStringList captions = FieldNames.isEmpty() ? QStringList { QString() } : FieldNames;
    setUpColumns(ListView1, captions);
    setUpColumns(ListView2, captions);
}

void TForm1::Button_ShuaXinClick()
{
    refreshWidths(ListView1, FieldNames.size(), FieldColumnWidth);
    refreshWidths(ListView2, FieldNames.size(), CrawlerRefreshWidth);
}

void TForm1::ButtonReadIDClick()
{
    if (LogFileName.isEmpty()) {
        showInformationBox(UiTexts::NoLogLoaded);
        return;
    }
    // Both fields are read before the table is touched: a field that is no number leaves the table
    // as it was and says so, and that failure never reaches a command that ran this one.
    qint32 to = 0;
    qint32 from = 0;
    try {
        to = StrToInt(Edit_EID->text());
        from = StrToInt(Edit_FID->text());
    } catch (const Failure &failure) {
        showErrorBox(failure.message());
        return;
    }

    const LogStorePtr store = LogLines;
    LogTableModel *model = modelOf(ListView1);
    const LineRange range = rangeToExamine(store->lineCount(), from, to);
    model->clearRows(store);
    try {
        EventSlices slices;
        RowList batch;
        for (qint64 first = range.first; first < range.end; first += RangeStepLines) {
            const qint64 end = qMin(range.end, first + RangeStepLines);
            appendRecordLines(*store, first, end, batch);
            if (!slices.due() && end < range.end)
                continue;
            if (!batch.isEmpty()) {
                model->appendRows(store, batch, 0, batch.size());
                batch.clear();
                statusPanel(2)->setText(UiTexts::RangeCount.arg(model->rowCount()));
            }
            Button_ShuaXinClick();
            slices.yield();
            // A load started meanwhile has replaced the log and shown its own range.
            if (LogLines != store)
                return;
        }
    } catch (const Failure &) {
        // The range view ends silently where it fails; what it showed stays.
    }
}

void TForm1::Button5Click()
{
    if (Edit_FID->text().isEmpty() || Edit_EID->text().isEmpty()) {
        showInformationBox(UiTexts::MissingRange);
        return;
    }
    const qint32 to = StrToInt(Edit_EID->text());
    Edit_FID->setText(IntToStr(to));
    Edit_EID->setText(IntToStr(wrappingAdd(to, PageStep)));
    clickButton(ButtonReadID);
}

void TForm1::Button6Click()
{
    if (Edit_FID->text().isEmpty() || Edit_EID->text().isEmpty()) {
        showInformationBox(UiTexts::MissingRange);
        return;
    }
    // Only the text "0" itself stops here: "00" or "+0" go back to a negative start.
    if (Edit_FID->text() == u"0") {
        showInformationBox(UiTexts::NoPreviousPage);
        return;
    }
    Edit_FID->setText(IntToStr(wrappingAdd(StrToInt(Edit_FID->text()), -PageStep)));
    Edit_EID->setText(IntToStr(wrappingAdd(StrToInt(Edit_EID->text()), -PageStep)));
    clickButton(ButtonReadID);
}

void TForm1::Button3Click()
{
    if (Edit_SearchKey->text().isEmpty() || LogFileName.isEmpty()) {
        showInformationBox(UiTexts::KeywordGuard);
        return;
    }
    filterRecords(ListView1, [this] { return QStringList { Edit_SearchKey->text() }; },
                  [this](int count) { return UiTexts::KeywordCount.arg(Edit_SearchKey->text(), QString::number(count)); });
}

void TForm1::Button_ReadSpiderClick()
{
    if (LogFileName.isEmpty()) {
        showInformationBox(UiTexts::NoLogLoaded);
        return;
    }
    const std::optional<QStringList> tokens = crawlerTokens(ComboBoxSpiderName->currentText());
    if (!tokens)
        return; // the list holds only the crawlers of the table
    filterRecords(ListView2, [tokens] { return *tokens; },
                  [this](int count) {
                      return UiTexts::CrawlerCount.arg(ComboBoxSpiderName->currentText(), QString::number(count));
                  });
}

namespace {

std::vector<FoldedNeedle> foldedNeedles(const QStringList &texts)
{
    std::vector<FoldedNeedle> needles;
    for (const QString &text : texts)
        needles.emplace_back(text);
    return needles;
}

} // namespace

void TForm1::filterRecords(QTableView *table, const std::function<QStringList()> &needleTexts,
                           const std::function<QString(int)> &statusText)
{
    const LogStorePtr store = LogLines;
    QStringList needles = needleTexts();
    std::vector<FoldedNeedle> folded = foldedNeedles(needles);
    RowList selection;
    EventSlices slices;

    // First pass: select the records that hold the needle. The table keeps its rows meanwhile.
    ScanStep step;
    while (!step.finished) {
        step = scanRecordsForAny(*store, folded, step.nextLine, ScanStepBytes,
                                 [&](qint64 line) { selection.append(line); });
        if (!slices.due() && !step.finished)
            continue;
        slices.yield();
        // A load started meanwhile has replaced the log: this search belongs to the old one.
        if (LogLines != store)
            return;
        // The keyword is read anew after every slice, as the user may have typed meanwhile.
        if (const QStringList now = needleTexts(); now != needles) {
            needles = now;
            folded = foldedNeedles(needles);
        }
    }

    // Second pass: one row per selected line, in the table cleared only now. The table takes the
    // selection as it is and shows millions of rows step by step, so the window stays alive and
    // the count rises while they arrive. A command that clears the table meanwhile drops the rest.
    LogTableModel *model = modelOf(table);
    model->clearRows(store);
    model->takeRows(store, std::move(selection));
    qint64 waiting = model->showTakenRows(0);
    // A paint or layout of a table whose rows changed goes over every row (the positions of the
    // rows), tens of milliseconds at millions of rows. Once the first rows are shown, the rows that
    // arrive below them are laid out and painted once, when all are in, in a slice of their own;
    // the count in the panel goes on rising meanwhile.
    PaintPause pause(table);
    RowLayoutPause layoutPause(table);
    while (waiting > 0) {
        waiting = model->showTakenRows(FillStepRows);
        if (waiting > 0 && !slices.due())
            continue;
        statusPanel(2)->setText(statusText(model->rowCount()));
        slices.yield();
        if (LogLines != store)
            return;
        waiting = model->showTakenRows(0);
        if (waiting > 0) {
            pause.start();
            layoutPause.start();
        }
    }
    layoutPause.end();
    const bool paused = pause.end();
    Button_ShuaXinClick();
    if (paused) {
        table->repaint();
        slices.yield();
    }
}
