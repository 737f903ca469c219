#include "core/tables/ResultTable.h"

#include "core/tables/TableTexts.h"

#include <QIODevice>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <limits>

namespace {

QString dateTimeText(const QDateTime &time, const CellFormat &format)
{
    return time.toTimeZone(format.zone).toString(TableTexts::DateTimeFormat);
}

// ISO 8601 with the zone's offset, "+00:00" rather than "Z" so that every row reads alike.
QString isoDateTime(const QDateTime &time, const CellFormat &format)
{
    const QDateTime local = time.toTimeZone(format.zone);
    const int offset = local.offsetFromUtc();
    const int minutes = (offset < 0 ? -offset : offset) / 60;
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
            + QStringLiteral("%1%2:%3")
                      .arg(offset < 0 ? QStringLiteral("-") : QStringLiteral("+"))
                      .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                      .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

double numberOf(const CellValue &value)
{
    if (const auto *i = std::get_if<qint64>(&value))
        return double(*i);
    if (const auto *d = std::get_if<double>(&value))
        return *d;
    return 0.0;
}

} // namespace

QString readableBytes(qint64 bytes)
{
    constexpr double Kilo = 1024.0;
    const double b = double(bytes);
    if (b >= Kilo * Kilo * Kilo)
        return TableTexts::Gigabytes.arg(b / (Kilo * Kilo * Kilo), 0, 'f', 2);
    if (b >= Kilo * Kilo)
        return TableTexts::Megabytes.arg(b / (Kilo * Kilo), 0, 'f', 2);
    return TableTexts::Kilobytes.arg(b / Kilo, 0, 'f', 2);
}

QString cellText(const TableColumn &column, const CellValue &value, const CellFormat &format)
{
    if (std::holds_alternative<std::monostate>(value))
        return TableTexts::NoValue;
    if (const auto *text = std::get_if<QString>(&value))
        return *text;
    if (const auto *time = std::get_if<QDateTime>(&value))
        return column.kind == CellKind::Date ? time->toTimeZone(format.zone).toString(TableTexts::DateFormat)
                                             : dateTimeText(*time, format);
    if (const auto *date = std::get_if<QDate>(&value))
        return date->toString(TableTexts::DateFormat);
    switch (column.kind) {
    case CellKind::Decimal1:
        return QString::number(numberOf(value), 'f', 1);
    case CellKind::Percent:
        return TableTexts::Percent.arg(100.0 * numberOf(value), 0, 'f', 2);
    case CellKind::Percent1:
        return TableTexts::Percent.arg(100.0 * numberOf(value), 0, 'f', 1);
    case CellKind::Bytes:
        return readableBytes(qint64(numberOf(value)));
    default:
        break;
    }
    if (const auto *i = std::get_if<qint64>(&value))
        return QString::number(*i);
    return QString::number(std::get<double>(value));
}

QJsonValue cellJson(const TableColumn &column, const CellValue &value, const CellFormat &format)
{
    if (std::holds_alternative<std::monostate>(value))
        return QJsonValue::Null;
    if (const auto *text = std::get_if<QString>(&value))
        return *text;
    if (const auto *time = std::get_if<QDateTime>(&value))
        return column.kind == CellKind::Date ? time->toTimeZone(format.zone).toString(TableTexts::DateFormat)
                                             : isoDateTime(*time, format);
    if (const auto *date = std::get_if<QDate>(&value))
        return date->toString(TableTexts::DateFormat);
    if (const auto *i = std::get_if<qint64>(&value))
        return *i;
    return std::get<double>(value);
}

QStringList rowTexts(const ResultTable &table, qint64 row, const CellFormat &format)
{
    const std::vector<TableColumn> &columns = table.columns();
    QStringList texts;
    texts.reserve(qsizetype(columns.size()));
    for (size_t c = 0; c < columns.size(); ++c)
        texts.append(cellText(columns[c], table.value(row, int(c)), format));
    return texts;
}

QStringList captionsOf(const ResultTable &table)
{
    QStringList captions;
    for (const TableColumn &column : table.columns())
        captions.append(column.caption);
    return captions;
}

ExportResult exportResultTableCsv(const ResultTable &table, const CellFormat &format, const QString &path,
                                  const std::atomic<bool> &cancel, std::atomic<qint64> &rowsWritten)
{
    return exportCsvRowSource(
            captionsOf(table), table.rowCount(), [&](qint64 row) { return rowTexts(table, row, format); }, path, cancel,
            rowsWritten);
}

QByteArray resultTableCsv(const ResultTable &table, const CellFormat &format)
{
    const std::string bytes =
            csvBytes(captionsOf(table), table.rowCount(), [&](qint64 row) { return rowTexts(table, row, format); });
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

namespace {

// Appends `text` as a JSON string: quotes, backslashes and control characters escaped, the rest
// as UTF-8.
void appendJsonString(QByteArray &out, const QString &text)
{
    out.append('"');
    const QByteArray bytes = text.toUtf8();
    for (const char c : bytes) {
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                static const char hex[] = "0123456789abcdef";
                out.append("\\u00");
                out.append(hex[(c >> 4) & 0xf]);
                out.append(hex[c & 0xf]);
            } else {
                out.append(c);
            }
        }
    }
    out.append('"');
}

void appendJsonValue(QByteArray &out, const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        appendJsonString(out, value.toString());
        break;
    case QJsonValue::Double: {
        const double d = value.toDouble();
        if (!std::isfinite(d))
            out.append("null");
        else if (value.toInteger(std::numeric_limits<qint64>::min()) != std::numeric_limits<qint64>::min())
            out.append(QByteArray::number(value.toInteger()));
        else
            out.append(QByteArray::number(d, 'g', QLocale::FloatingPointShortest));
        break;
    }
    case QJsonValue::Bool:
        out.append(value.toBool() ? "true" : "false");
        break;
    default:
        out.append("null");
    }
}

} // namespace

void appendJsonObject(QByteArray &out, const ResultTable &table, qint64 row, const CellFormat &format)
{
    const std::vector<TableColumn> &columns = table.columns();
    out.append('{');
    for (size_t c = 0; c < columns.size(); ++c) {
        if (c > 0)
            out.append(',');
        appendJsonString(out, columns[c].key);
        out.append(':');
        const ResultTable::JsonCell cell = table.jsonCell(row, int(c));
        // Integers straight, as a double would round those past 2^53.
        if (const auto *i = std::get_if<qint64>(&cell.value))
            out.append(QByteArray::number(*i));
        else
            appendJsonValue(out, cellJson({ columns[c].caption, columns[c].key, cell.kind }, cell.value, format));
    }
    out.append('}');
}

bool writeResultTableJson(const ResultTable &table, const CellFormat &format, bool lines, QIODevice &out)
{
    // Written in pieces, so that a table of millions of rows never lies whole in memory; keys in
    // the columns' order.
    QByteArray piece;
    if (!lines)
        piece.append('[');
    const qint64 count = table.rowCount();
    for (qint64 row = 0; row < count; ++row) {
        if (!lines)
            piece.append(row > 0 ? ",\n" : "\n");
        appendJsonObject(piece, table, row, format);
        if (lines)
            piece.append('\n');
        if (piece.size() >= (1 << 20)) {
            if (out.write(piece) != piece.size())
                return false;
            piece.clear();
        }
    }
    if (!lines)
        piece.append(count > 0 ? "\n]\n" : "]\n");
    return out.write(piece) == piece.size();
}

namespace {

// Appends rows [first, last) of `table` in `form`: by the table's own writer where it has one,
// else cell by cell as the page's export and writeResultTableJson make them. JSON objects are
// each followed by `separator`.
void appendBlock(std::string &out, const ResultTable &table, const CellFormat &format, TableForm form, qint64 first,
                 qint64 last)
{
    const ResultTable::RowForm rowForm = form == TableForm::Csv ? ResultTable::RowForm::Csv : ResultTable::RowForm::Json;
    const char *const separator = form == TableForm::Json ? ",\n" : "\n";
    if (form == TableForm::Csv) {
        if (table.appendRows(out, first, last, rowForm, format))
            return;
        const QStringList captions = captionsOf(table);
        const std::string rows = csvBytes(captions, last - first, [&](qint64 row) { return rowTexts(table, first + row, format); });
        out.append(rows, csvBytes(captions, 0, {}).size()); // without the mark and captions
        return;
    }
    // Row by row, so that the table's writer and the cells' may take turns.
    QByteArray object;
    for (qint64 row = first; row < last; ++row) {
        if (!table.appendRows(out, row, row + 1, rowForm, format)) {
            object.clear();
            appendJsonObject(object, table, row, format);
            out.append(object.constData(), size_t(object.size()));
        }
        out.append(separator);
    }
}

} // namespace

bool writeResultTable(const ResultTable &table, const CellFormat &format, TableForm form, QIODevice &out, int threads)
{
    constexpr qint64 BlockRows = 8192;
    const qint64 count = table.rowCount();
    const qint64 blocks = (count + BlockRows - 1) / BlockRows;
    const auto put = [&](std::string_view bytes) { return out.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size()); };

    std::string head;
    if (form == TableForm::Csv)
        head = csvBytes(captionsOf(table), 0, {});
    else if (form == TableForm::Json)
        head = count > 0 ? "[\n" : "[";
    if (!put(head))
        return false;
    // A JSON array's last object ends without the separator.
    const auto finish = [&](std::string &block, qint64 b) {
        if (form == TableForm::Json && b == blocks - 1 && block.size() >= 2)
            block.resize(block.size() - 2);
    };
    const auto make = [&](qint64 b) {
        std::string block;
        block.reserve(size_t(BlockRows) * 256);
        appendBlock(block, table, format, form, b * BlockRows, std::min(count, (b + 1) * BlockRows));
        finish(block, b);
        return block;
    };

    bool ok = true;
    const int workers = int(std::clamp<qint64>(threads, 1, std::max<qint64>(1, blocks)));
    if (workers <= 1) {
        for (qint64 b = 0; b < blocks && ok; ++b)
            ok = put(make(b));
    } else {
        // The workers make the blocks ahead of the writer, at most a few each, which this thread
        // writes in order as they are done.
        std::mutex lock;
        std::condition_variable changed;
        std::map<qint64, std::string> done;
        qint64 next = 0, writing = 0;
        bool stop = false;
        std::exception_ptr failure;
        const qint64 ahead = 2 * qint64(workers);
        const auto work = [&] {
            for (;;) {
                qint64 b;
                {
                    std::unique_lock guard(lock);
                    changed.wait(guard, [&] { return stop || next >= blocks || next < writing + ahead; });
                    if (stop || next >= blocks)
                        return;
                    b = next++;
                }
                try {
                    std::string block = make(b);
                    std::lock_guard guard(lock);
                    done.emplace(b, std::move(block));
                } catch (...) {
                    std::lock_guard guard(lock);
                    failure = std::current_exception();
                    stop = true;
                }
                changed.notify_all();
            }
        };
        std::vector<std::thread> pool;
        for (int w = 0; w < workers; ++w) {
            try {
                pool.emplace_back(work);
            } catch (const std::system_error &) {
                if (pool.empty())
                    throw;
                break; // fewer workers than asked: those there are make every block
            }
        }
        for (;;) {
            std::string block;
            {
                std::unique_lock guard(lock);
                if (writing >= blocks)
                    break;
                changed.wait(guard, [&] { return stop || done.count(writing) > 0; });
                if (stop)
                    break;
                block = std::move(done.extract(writing).mapped());
                ++writing; // under the lock: the workers read it
            }
            changed.notify_all();
            if (!put(block)) {
                ok = false;
                break;
            }
        }
        {
            std::lock_guard guard(lock);
            stop = true;
        }
        changed.notify_all();
        for (std::thread &worker : pool)
            worker.join();
        if (failure)
            std::rethrow_exception(failure);
    }
    if (ok && form == TableForm::Json)
        ok = put(count > 0 ? "\n]\n" : "]\n");
    return ok;
}
