#pragma once

#include "core/tables/CsvExport.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

class QIODevice;

// One description of a result table: its columns (caption, key, kind) and its rows' typed values.
// The page shows it, the export writes it and the command line prints it, so a caption or a
// figure exists in one place.

// What a column holds; it decides how the page shows a value and how JSON writes it.
enum class CellKind : quint8 {
    Text,     // as it stands; JSON string
    Integer,  // decimal; JSON number
    Decimal1, // one decimal (an average); JSON number
    Percent,  // a fraction shown as "12.34%"; JSON the fraction
    Bytes,    // bytes shown in KB, MB or GB; JSON the number of bytes
    DateTime, // shown in the chosen zone as "yyyy-MM-dd HH:mm:ss"; JSON ISO 8601 with its offset
    Date,     // "yyyy-MM-dd" in both
    Percent1, // a fraction shown with one decimal, "12.3%" (a directory's coverage); JSON the fraction
};

// A cell's value: none (shown as "—", JSON null), a number, a text or a time.
using CellValue = std::variant<std::monostate, qint64, double, QString, QDateTime, QDate>;

// A column: the caption the page and the CSV show, the JSON key (lower-case snake_case) and kind.
struct TableColumn
{
    QString caption;
    QString key;
    CellKind kind = CellKind::Text;
    // A text column of figures ("120 (3个IP)") that the page aligns to the right as well.
    bool figures = false;

    // Whether the page aligns the column to the right.
    bool numeric() const
    {
        return figures || (kind != CellKind::Text && kind != CellKind::DateTime && kind != CellKind::Date);
    }
};

// How values are shown: times in `zone`.
struct CellFormat
{
    QTimeZone zone = QTimeZone::utc();
};

// A result table, immutable once made: value() may be called from any thread.
class ResultTable
{
public:
    virtual ~ResultTable() = default;
    virtual const std::vector<TableColumn> &columns() const = 0;
    virtual qint64 rowCount() const = 0;
    virtual CellValue value(qint64 row, int column) const = 0;

    // What JSON writes for a cell where it differs from what the page shows (a verdict's cell shows
    // "120 (3个IP)" and gives its records): a kind and a value; by default the column's and value().
    struct JsonCell
    {
        CellKind kind;
        CellValue value;
    };
    virtual JsonCell jsonCell(qint64 row, int column) const { return { columns()[size_t(column)].kind, value(row, column) }; }

    // The forms a table is written in.
    enum class RowForm : quint8 { Csv, Json };
    // Appends rows [first, last) to `out` as CSV lines (each ended by CR LF) or JSON objects (with
    // nothing between them), straight from the table's own data, where a table can do that faster
    // than cell by cell: the same bytes as the writers make from value() and jsonCell(). False (the
    // default) when it cannot, `out` untouched. May be called from any thread.
    virtual bool appendRows(std::string &out, qint64 first, qint64 last, RowForm form, const CellFormat &format) const
    {
        Q_UNUSED(out) Q_UNUSED(first) Q_UNUSED(last) Q_UNUSED(form) Q_UNUSED(format)
        return false;
    }
};

using ResultTablePtr = std::shared_ptr<const ResultTable>;


// What the page shows and the CSV writes for `value` in `column`.
QString cellText(const TableColumn &column, const CellValue &value, const CellFormat &format);
// What JSON writes for `value` in `column`.
QJsonValue cellJson(const TableColumn &column, const CellValue &value, const CellFormat &format);
// The texts of `row`, one per column.
QStringList rowTexts(const ResultTable &table, qint64 row, const CellFormat &format);
// The captions of the columns, in order.
QStringList captionsOf(const ResultTable &table);

// `bytes` in KB, MB or GB with two decimals (1 KB = 1024 bytes).
QString readableBytes(qint64 bytes);

// A table over rows gathered in a vector, each cell made by `value(row, column)`.
template<typename Row>
class VectorResultTable final : public ResultTable
{
public:
    using Value = std::function<CellValue(const Row &row, int column)>;
    VectorResultTable(std::vector<TableColumn> columns, std::vector<Row> rows, Value value)
        : m_columns(std::move(columns)), m_rows(std::move(rows)), m_value(std::move(value))
    {
    }
    const std::vector<TableColumn> &columns() const override { return m_columns; }
    qint64 rowCount() const override { return qint64(m_rows.size()); }
    CellValue value(qint64 row, int column) const override { return m_value(m_rows[size_t(row)], column); }
    const std::vector<Row> &rows() const { return m_rows; }

private:
    std::vector<TableColumn> m_columns;
    std::vector<Row> m_rows;
    Value m_value;
};

template<typename Row>
ResultTablePtr makeResultTable(std::vector<TableColumn> columns, std::vector<Row> rows,
                               std::function<CellValue(const Row &row, int column)> value)
{
    return std::make_shared<const VectorResultTable<Row>>(std::move(columns), std::move(rows), std::move(value));
}

// Writes `table` to `path` as the page's export writes it (exportCsvRowSource's file), atomically.
ExportResult exportResultTableCsv(const ResultTable &table, const CellFormat &format, const QString &path,
                                  const std::atomic<bool> &cancel, std::atomic<qint64> &rowsWritten);
// The CSV bytes of `table` as exportResultTableCsv writes them.
QByteArray resultTableCsv(const ResultTable &table, const CellFormat &format);
// Appends row `row` of `table` as one JSON object keyed by the columns' keys, in their order.
void appendJsonObject(QByteArray &out, const ResultTable &table, qint64 row, const CellFormat &format);
// Writes `table` as JSON to `out`: one array of objects, or with `lines` one object a line, each
// keyed by the columns' keys. False when the device fails.
bool writeResultTableJson(const ResultTable &table, const CellFormat &format, bool lines, QIODevice &out);

// The forms writeResultTable writes: the page's CSV export, a JSON array, one JSON object a line.
enum class TableForm : quint8 { Csv, Json, JsonLines };
// Writes `table` to `out` in `form`, the rows made in blocks on `threads` threads and written in
// order as they come, so that a table of millions of rows streams and never lies whole in memory.
// The CSV is exportResultTableCsv's bytes, the JSON writeResultTableJson's. False when the device
// fails. Throws std::bad_alloc when memory runs out.
bool writeResultTable(const ResultTable &table, const CellFormat &format, TableForm form, QIODevice &out, int threads = 1);
