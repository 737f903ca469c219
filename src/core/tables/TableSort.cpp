#include "core/tables/TableSort.h"

#include "core/base/TextArena.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <memory>

namespace {

// Rows read between two looks at the cancel flag.
constexpr size_t CancelStep = 64 * 1024;

bool cancelled(const std::atomic<bool> *cancel)
{
    return cancel && cancel->load(std::memory_order_relaxed);
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Rows sorted by comparison rather than by radix: below this a radix pass costs more than it saves.
constexpr size_t SmallRun = 64;

// The bytes 8*depth.. of `value` as a big-endian number, zeros past its end: numbers that compare as
// those bytes do.
quint64 headAt(std::string_view value, size_t depth)
{
    const size_t offset = depth * 8;
    unsigned char bytes[8] = {};
    if (offset < value.size())
        std::memcpy(bytes, value.data() + offset, std::min<size_t>(8, value.size() - offset));
    quint64 head = 0;
    for (unsigned char b : bytes)
        head = (head << 8) | b;
    return head;
}

// A double as an unsigned number that orders as the double does, above 0, which "no value" takes.
quint64 orderedBits(double value)
{
    if (value == 0)
        value = 0; // -0 and 0 are the same number
    const auto bits = std::bit_cast<quint64>(value);
    return (bits & (quint64(1) << 63)) ? ~bits : bits | (quint64(1) << 63);
}

// Uninitialised room for `count` values: the sort writes every one before reading it, and zeroing
// would cost a pass over fresh memory.
template<typename T>
std::unique_ptr<T[]> room(size_t count)
{
    return std::unique_ptr<T[]>(new T[count]);
}

// Sorts keys[0..count) as a stable least-significant-digit radix sort, one byte a pass, skipping the
// bytes that all keys share; `payload` moves with its keys. The scratch arrays are made only when a
// pass needs them.
template<typename Payload>
void radixSort(quint64 *keys, Payload *payload, size_t count)
{
    std::unique_ptr<quint64[]> spareKeys;
    std::unique_ptr<Payload[]> spare;
    std::vector<std::array<size_t, 256>> counts(8);
    for (auto &c : counts)
        c.fill(0);
    for (size_t i = 0; i < count; ++i) {
        for (int d = 0; d < 8; ++d)
            ++counts[size_t(d)][(keys[i] >> (8 * d)) & 0xFF];
    }
    for (int d = 0; d < 8; ++d) {
        std::array<size_t, 256> &c = counts[size_t(d)];
        if (std::any_of(c.begin(), c.end(), [count](size_t n) { return n == count; }))
            continue; // every key has the same byte here
        size_t start = 0;
        for (size_t &n : c)
            start += std::exchange(n, start);
        if (!spare) {
            spareKeys = room<quint64>(count);
            spare = room<Payload>(count);
        }
        for (size_t i = 0; i < count; ++i) {
            const size_t to = c[(keys[i] >> (8 * d)) & 0xFF]++;
            spareKeys[to] = keys[i];
            spare[to] = payload[i];
        }
        std::memcpy(keys, spareKeys.get(), count * sizeof(quint64));
        std::memcpy(payload, spare.get(), count * sizeof(Payload));
    }
}

// Sorts positions[first..last), which are in ascending order of position, by the bytes from
// 8*depth on of their values, stably: by radix on eight bytes at a time, going deeper only into the
// runs of equal bytes that still have more to compare.
void sortTextRun(const std::vector<std::string_view> &values, quint32 *positions, size_t count, size_t depth)
{
    const size_t offset = depth * 8;
    if (count < SmallRun) {
        std::stable_sort(positions, positions + count, [&](quint32 a, quint32 b) {
            const std::string_view va = values[a].size() > offset ? values[a].substr(offset) : std::string_view();
            const std::string_view vb = values[b].size() > offset ? values[b].substr(offset) : std::string_view();
            return va < vb;
        });
        return;
    }
    const std::unique_ptr<quint64[]> runKeys = room<quint64>(count);
    for (size_t i = 0; i < count; ++i)
        runKeys[i] = headAt(values[positions[i]], depth);
    radixSort(runKeys.get(), positions, count);
    for (size_t first = 0; first < count;) {
        size_t end = first + 1;
        bool longer = values[positions[first]].size() > offset + 8;
        while (end < count && runKeys[end] == runKeys[first]) {
            longer = longer || values[positions[end]].size() > offset + 8;
            ++end;
        }
        if (end - first > 1) {
            if (longer) {
                // Radix left the run in position order, as the next level needs.
                sortTextRun(values, positions + first, end - first, depth + 1);
            } else {
                // Equal up to their ends, so they differ only in trailing zero bytes: shorter first.
                std::stable_sort(positions + first, positions + end,
                                 [&](quint32 a, quint32 b) { return values[a].size() < values[b].size(); });
            }
        }
        first = end;
    }
}

} // namespace

std::optional<double> sortNumber(std::string_view value)
{
    size_t i = value.starts_with('-') ? 1 : 0;
    const size_t digitsStart = i;
    while (i < value.size() && isDigit(value[i]))
        ++i;
    if (i == digitsStart)
        return std::nullopt;
    const size_t integerEnd = i;
    if (i < value.size() && value[i] == '.') {
        const size_t fractionStart = ++i;
        while (i < value.size() && isDigit(value[i]))
            ++i;
        if (i == fractionStart)
            return std::nullopt;
    }
    if (i != value.size())
        return std::nullopt;
    double number = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (error == std::errc::result_out_of_range) {
        // Too small for a double rounds to zero; too large counts as infinite.
        const std::string_view integer = value.substr(digitsStart, integerEnd - digitsStart);
        if (integer.find_first_not_of('0') == std::string_view::npos)
            return 0.0;
        return value.starts_with('-') ? -std::numeric_limits<double>::infinity()
                                      : std::numeric_limits<double>::infinity();
    }
    if (error != std::errc() || end != value.data() + value.size())
        return std::nullopt;
    return number;
}

SortResult sortLines(const LogStore &store, std::vector<qint64> lines, int column, int fieldCount, SortOrder order,
                     const std::atomic<bool> *cancel)
{
    SortResult result;
    const size_t count = lines.size();
    const bool descending = order == SortOrder::Descending;

    // Numbers first, one pass: the first value that is no number turns the column to text.
    result.kind = SortKind::Numbers;
    const std::unique_ptr<quint64[]> keys = room<quint64>(count);
    LineReader reader = store.reader();
    // Each line's value is read by the field list in force for it; the rows come in log order.
    FieldBlockCursor blocks(store);
    const bool logged = column == 0 || column < fieldCount;
    const auto valueOf = [&](qint64 line) {
        return logged ? fieldValue(reader.line(line), blocks.at(line), column) : std::string_view();
    };
    for (size_t i = 0; i < count; ++i) {
        if (i % CancelStep == 0 && cancelled(cancel)) {
            result.cancelled = true;
            return result;
        }
        const std::string_view value = valueOf(lines[i]);
        if (isNoValue(value)) {
            keys[i] = 0;
            continue;
        }
        const std::optional<double> number = sortNumber(value);
        if (!number) {
            result.kind = SortKind::Text;
            break;
        }
        keys[i] = orderedBits(*number);
    }

    if (result.kind == SortKind::Numbers) {
        if (descending) {
            for (size_t i = 0; i < count; ++i)
                keys[i] = ~keys[i];
        }
        // The lines travel with their keys; they start in log order, which the radix sort keeps
        // among equal keys.
        radixSort(keys.get(), lines.data(), count);
        if (cancelled(cancel)) {
            result.cancelled = true;
            return result;
        }
        result.lines = std::move(lines);
        return result;
    }

    // A log kept on disk hands out lines only for a moment: its values are copied.
    std::vector<std::string_view> values(count);
    TextArena copies;
    const bool inMemory = store.text().inMemory();
    for (size_t i = 0; i < count; ++i) {
        if (i % CancelStep == 0 && cancelled(cancel)) {
            result.cancelled = true;
            return result;
        }
        const std::string_view value = valueOf(lines[i]);
        values[i] = inMemory ? value : copies.keep(value);
    }
    std::vector<quint32> positions(count);
    for (size_t i = 0; i < count; ++i)
        positions[i] = quint32(i);
    sortTextRun(values, positions.data(), count, 0);
    if (descending) {
        // Reverse the runs of equal values, then the whole: equal values keep their log order.
        for (size_t first = 0; first < count;) {
            size_t end = first + 1;
            while (end < count && values[positions[end]] == values[positions[first]])
                ++end;
            std::reverse(positions.begin() + qsizetype(first), positions.begin() + qsizetype(end));
            first = end;
        }
        std::reverse(positions.begin(), positions.end());
    }
    if (cancelled(cancel)) {
        result.cancelled = true;
        return result;
    }
    result.lines.resize(count);
    for (size_t i = 0; i < count; ++i)
        result.lines[i] = lines[positions[i]];
    return result;
}
