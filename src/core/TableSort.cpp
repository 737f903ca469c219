#include "TableSort.h"

#include "TableCells.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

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

// A number key with its row's position, which breaks ties so that the sort is stable.
struct NumberKey
{
    bool isNumber; // "no value" sorts below every number
    double value;
    quint32 position;
};

// A text key: its first eight bytes as a big-endian number decide most comparisons without
// touching the line again.
struct TextKey
{
    quint64 head;
    std::string_view value;
    quint32 position;
};

quint64 headOf(std::string_view value)
{
    unsigned char bytes[8] = {};
    std::memcpy(bytes, value.data(), std::min<size_t>(8, value.size()));
    quint64 head = 0;
    for (unsigned char b : bytes)
        head = (head << 8) | b;
    return head;
}

template<typename Key, typename Less>
std::vector<qint64> orderBy(std::vector<Key> &keys, const std::vector<qint64> &lines, Less less)
{
    std::sort(keys.begin(), keys.end(), less);
    std::vector<qint64> sorted;
    sorted.reserve(lines.size());
    for (const Key &key : keys)
        sorted.push_back(lines[key.position]);
    return sorted;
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
    // Read every row's value once; the store stays put, so the views stay valid.
    std::vector<std::string_view> values(count);
    bool numbers = true;
    for (size_t i = 0; i < count; ++i) {
        if (i % CancelStep == 0 && cancelled(cancel)) {
            result.cancelled = true;
            return result;
        }
        values[i] = wholeCell(store.line(lines[i]), column, fieldCount);
        if (numbers && !isNoValue(values[i]) && !sortNumber(values[i]))
            numbers = false;
    }
    const bool descending = order == SortOrder::Descending;

    if (numbers) {
        result.kind = SortKind::Numbers;
        std::vector<NumberKey> keys(count);
        for (size_t i = 0; i < count; ++i) {
            const bool none = isNoValue(values[i]);
            keys[i] = { !none, none ? 0.0 : *sortNumber(values[i]), quint32(i) };
        }
        std::vector<std::string_view>().swap(values);
        if (cancelled(cancel)) {
            result.cancelled = true;
            return result;
        }
        result.lines = orderBy(keys, lines, [descending](const NumberKey &a, const NumberKey &b) {
            if (a.isNumber != b.isNumber || a.value != b.value) {
                const bool less = a.isNumber != b.isNumber ? b.isNumber : a.value < b.value;
                return descending ? !less : less;
            }
            return a.position < b.position;
        });
        return result;
    }

    result.kind = SortKind::Text;
    std::vector<TextKey> keys(count);
    for (size_t i = 0; i < count; ++i)
        keys[i] = { headOf(values[i]), values[i], quint32(i) };
    std::vector<std::string_view>().swap(values);
    if (cancelled(cancel)) {
        result.cancelled = true;
        return result;
    }
    result.lines = orderBy(keys, lines, [descending](const TextKey &a, const TextKey &b) {
        int compared = a.head < b.head ? -1 : a.head > b.head ? 1 : 0;
        if (compared == 0)
            compared = a.value.compare(b.value); // std::string_view compares bytes unsigned
        if (compared != 0)
            return descending ? compared > 0 : compared < 0;
        return a.position < b.position;
    });
    return result;
}
