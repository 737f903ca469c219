// The field header and the store built from a file's bytes.
//
// Input: byte 0, bit 0 picks the code page (UTF-8 or windows-1252); bit 1 puts three header lines
// before the other bytes, so that these start at the field line. The other bytes are the file.
// They are also taken, as they are, for one field line.

#include "FuzzCheck.h"

#include "core/base/Failure.h"
#include "core/base/Texts.h"
#include "core/base/Unit_Vantrel_Function.h"
#include "core/store/LogSources.h"
#include "core/store/LogStore.h"
#include "core/views/LogRules.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Fields 1 to 50 of the line that are not empty, taken piece by piece from the text list; the
// list's failure for a missing field ends the taking.
QStringList referenceFieldNames(const QString &fieldLine)
{
    const TextList fields = SplitByDelimiter(fieldLine, u" ");
    QStringList names;
    try {
        for (int i = 1; i <= 50; ++i) {
            const QString &field = fields.at(i);
            if (!field.isEmpty())
                names.append(field);
        }
    } catch (const Failure &) {
    }
    return names;
}

void checkNames(const QStringList &names)
{
    FUZZ_CHECK(names.size() <= 50, "more than 50 field names");
    for (const QString &name : names) {
        FUZZ_CHECK(!name.isEmpty(), "an empty field name");
        FUZZ_CHECK(!name.contains(u' '), "a field name with a space: " + fuzz::describe(name));
    }
}

QString listIndexMessage(qint64 index)
{
    return Texts::ListIndexOutOfBounds.arg(index);
}

// The rules that every view applies to a line agree with the pieces of the line.
void checkLineRules(std::string_view line)
{
    const QString text = fuzz::textOf(line);
    const TextList pieces = SplitByDelimiter(text, u" ");
    FUZZ_CHECK(pieces.isEmpty() == line.empty(), "an empty line must have no field, any other one at least one");
    if (!pieces.isEmpty()) {
        const bool directive = LeftChars(pieces.at(0), 1) == u"#"_s;
        FUZZ_CHECK(IsDirectiveLine(line) == directive, "directive rule: " + fuzz::describe(line));
        FUZZ_CHECK(isRecordLine(line) == !directive, "record rule: " + fuzz::describe(line));
    } else {
        FUZZ_CHECK(!isRecordLine(line), "an empty line is no record");
    }
    const qsizetype checked = std::min<qsizetype>(pieces.count(), 60);
    for (qsizetype k = 0; k < checked; ++k) {
        const std::optional<std::string_view> field = fieldOf(line, int(k));
        FUZZ_CHECK(field && *field == pieces.at(k).toUtf8().toStdString(),
                   "field " + std::to_string(k) + " of " + fuzz::describe(line));
    }
    if (pieces.count() == checked)
        FUZZ_CHECK(!fieldOf(line, int(checked)), "a field past the last one of " + fuzz::describe(line));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const char *codePage = (data[0] & 1) ? "windows-1252" : "UTF-8";
    const std::string_view rest(reinterpret_cast<const char *>(data + 1), size - 1);

    // The raw bytes as a field line.
    const QStringList names = fieldNamesOf(rest);
    checkNames(names);
    if (fuzz::isValidUtf8(rest))
        FUZZ_CHECK(names == referenceFieldNames(fuzz::textOf(rest)),
                   "field names of " + fuzz::describe(rest));

    std::string file;
    if (data[0] & 2)
        file = "#Software: Microsoft Internet Information Services 10.0\r\n#Version: 1.0\r\n#Date: 2026-12-01 00:00:00\n";
    file.append(rest);

    // What the bytes read as, to compare the store with.
    std::optional<LogText> text;
    QString readFailure;
    try {
        text.emplace(decodeLogText(ByteBuffer::fromBytes(file), codePage));
    } catch (const Failure &f) {
        readFailure = f.message();
    }

    const LoadResult result = loadLogBytes(file, codePage, u"fuzz.log"_s);
    if (!text) {
        FUZZ_CHECK(!result.ok() && result.error == readFailure, result.error);
        return 0;
    }
    if (text->lineCount() < LogStore::HeaderLines) {
        // Removing the fourth header line fails at index 0.
        FUZZ_CHECK(!result.ok() && result.error == listIndexMessage(0), result.error);
        return 0;
    }
    FUZZ_CHECK(result.ok(), result.error);
    const LogStore &store = *result.store;
    FUZZ_CHECK(store.fileName() == u"fuzz.log"_s, store.fileName());

    const std::string_view fieldLine = text->line(LogStore::FieldLine);
    checkNames(store.fieldNames());
    const QStringList expected = referenceFieldNames(fuzz::textOf(fieldLine));
    // Later field lines only add columns behind the header's.
    bool laterFieldLines = false;
    for (qint64 i = LogStore::HeaderLines; i < text->lineCount() && !laterFieldLines; ++i) {
        const TextList pieces = SplitByDelimiter(fuzz::textOf(text->line(i)), u" ");
        laterFieldLines = !pieces.isEmpty() && pieces.at(0) == u"#Fields:"_s;
    }
    const QStringList columns = laterFieldLines ? store.fieldNames().mid(0, expected.size()) : store.fieldNames();
    FUZZ_CHECK(columns == expected,
               fuzz::describe(store.fieldNames().join(u'|')) + " instead of " + fuzz::describe(expected.join(u'|')));
    FUZZ_CHECK(store.fieldCount() == store.fieldNames().size(), "field count");

    // The blocks: the first at line 0, each later one at a field line, every column at one place.
    const std::span<const FieldBlock> blocks = store.fieldBlocks();
    FUZZ_CHECK(!blocks.empty() && blocks.front().firstLine == 0, "the first block starts at line 0");
    FUZZ_CHECK(laterFieldLines || blocks.size() == 1, "a block without a field line");
    for (size_t b = 0; b < blocks.size(); ++b) {
        FUZZ_CHECK(blocks[b].fieldOfColumn.size() == size_t(std::max(1, store.fieldCount())), "a block's columns");
        if (b > 0) {
            FUZZ_CHECK(blocks[b].firstLine > blocks[b - 1].firstLine, "blocks out of order");
            FUZZ_CHECK(blocks[b].fieldOfColumn != blocks[b - 1].fieldOfColumn, "a block that changes nothing");
            const TextList pieces = SplitByDelimiter(fuzz::textOf(text->line(blocks[b].firstLine + LogStore::HeaderLines)), u" ");
            FUZZ_CHECK(!pieces.isEmpty() && pieces.at(0) == u"#Fields:"_s, "a block that starts at no field line");
        }
        std::vector<int> places;
        for (const int field : blocks[b].fieldOfColumn) {
            if (field >= 0)
                places.push_back(field);
        }
        std::sort(places.begin(), places.end());
        FUZZ_CHECK(std::adjacent_find(places.begin(), places.end()) == places.end(), "two columns at one place");
    }

    FUZZ_CHECK(store.lineCount() == text->lineCount() - LogStore::HeaderLines, "line count");
    LineReader reader = store.reader();
    for (qint64 i = 0; i < store.lineCount(); ++i) {
        const std::string_view line = reader.line(i);
        FUZZ_CHECK(line == text->line(i + LogStore::HeaderLines), "line " + std::to_string(i));
        FUZZ_CHECK(store.lineText(i) == fuzz::textOf(line), "line " + std::to_string(i) + " as text: " + fuzz::describe(store.lineText(i)));
        checkLineRules(line);
    }
    for (const qint64 outside : { qint64(-1), store.lineCount() }) {
        QString message;
        try {
            store.lineText(outside);
        } catch (const Failure &f) {
            message = f.message();
        }
        FUZZ_CHECK(message == listIndexMessage(outside), "reading line " + std::to_string(outside) + ": " + fuzz::describe(message));
    }
    return 0;
}
