#include "core/store/LogSources.h"
#include "core/tables/TableSort.h"

#include "core/tables/TableCells.h"
#include "core/views/LogRules.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <string>

namespace {

// A store whose records are `records`, under the field names "a b c".
LogStorePtr storeOf(const std::vector<std::string> &records)
{
    std::string log = "#1\n#2\n#3\n#Fields: a b c\n";
    for (const std::string &record : records)
        log += record + "\n";
    const LoadResult loaded = loadLogBytes(log, "UTF-8");
    EXPECT_TRUE(loaded.ok()) << loaded.error.toStdString();
    return loaded.store;
}

std::vector<qint64> allLines(const LogStore &store)
{
    std::vector<qint64> lines(size_t(store.lineCount()));
    std::iota(lines.begin(), lines.end(), 0);
    return lines;
}

// Field 0 of each line in `lines`: the records name themselves there.
std::vector<std::string> namesOf(const LogStore &store, const std::vector<qint64> &lines)
{
    std::vector<std::string> names;
    LineReader reader = store.reader();
    for (const qint64 line : lines)
        names.emplace_back(wholeCell(reader.line(line), 0, store.fieldCount()));
    return names;
}

struct SortCase
{
    const char *name;
    std::vector<std::string> records; // field 0 names the record, field 1 is sorted
    SortKind kind;
    std::vector<std::string> ascending;
    std::vector<std::string> descending;
};

void PrintTo(const SortCase &c, std::ostream *out)
{
    *out << c.name;
}

class SortLines : public testing::TestWithParam<SortCase> { };

TEST_P(SortLines, OrdersByTheColumnStablyBothWays)
{
    const SortCase &c = GetParam();
    const LogStorePtr store = storeOf(c.records);
    const SortResult up = sortLines(*store, allLines(*store), 1, store->fieldCount(), SortOrder::Ascending);
    EXPECT_EQ(up.kind, c.kind);
    EXPECT_EQ(namesOf(*store, up.lines), c.ascending);
    const SortResult down = sortLines(*store, allLines(*store), 1, store->fieldCount(), SortOrder::Descending);
    EXPECT_EQ(namesOf(*store, down.lines), c.descending);
}

INSTANTIATE_TEST_SUITE_P(
        Cases, SortLines,
        testing::Values(
                // "-" and a missing field are no value and come before every number; equal values keep
                // their log order in both directions.
                SortCase { "NumbersWithDash",
                           { "r0 10", "r1 -", "r2 9", "r3 100", "r4 -3.5", "r5 9", "r6", "r7 0.25" },
                           SortKind::Numbers,
                           { "r1", "r6", "r4", "r7", "r2", "r5", "r0", "r3" },
                           { "r3", "r0", "r2", "r5", "r7", "r4", "r1", "r6" } },
                // One value that is no number turns the whole column to bytes: "10" < "9" < "x".
                SortCase { "TextAsBytes",
                           { "r0 9", "r1 x", "r2 10", "r3 -", "r4 9" },
                           SortKind::Text,
                           { "r3", "r2", "r0", "r4", "r1" },
                           { "r1", "r0", "r4", "r2", "r3" } },
                // UTF-8 bytes: ASCII before Chinese, a shared head of more than eight bytes, a prefix
                // before its extensions.
                SortCase { "Utf8BytesAndLongHeads",
                           { "r0 中文", "r1 /path/longer/b", "r2 /path/longer/a", "r3 /path/longer", "r4 Z" },
                           SortKind::Text,
                           { "r3", "r2", "r1", "r4", "r0" },
                           { "r0", "r4", "r1", "r2", "r3" } },
                SortCase { "AllEqualKeepLogOrder", { "r0 5", "r1 5", "r2 5" }, SortKind::Numbers,
                           { "r0", "r1", "r2" }, { "r0", "r1", "r2" } },
                SortCase { "Empty", {}, SortKind::Numbers, {}, {} }),
        [](const testing::TestParamInfo<SortCase> &param) { return std::string(param.param.name); });

TEST(SortLines, SortsTheCaptionColumnAndIgnoresColumnsPastTheFieldNames)
{
    const LogStorePtr store = storeOf({ "b 1", "a 2", "c 3" });
    EXPECT_EQ(namesOf(*store, sortLines(*store, allLines(*store), 0, 3, SortOrder::Ascending).lines),
              (std::vector<std::string> { "a", "b", "c" }));
    // Past the field names every cell is empty: nothing moves.
    EXPECT_EQ(namesOf(*store, sortLines(*store, allLines(*store), 5, 3, SortOrder::Descending).lines),
              (std::vector<std::string> { "b", "a", "c" }));
}

TEST(SortLines, SortsOnlyTheLinesGivenAndGivesUpWhenCancelled)
{
    const LogStorePtr store = storeOf({ "r0 3", "#directive", "r2 1", "r3 2" });
    const SortResult sorted = sortLines(*store, { 0, 2, 3 }, 1, 3, SortOrder::Ascending);
    EXPECT_EQ(sorted.lines, (std::vector<qint64> { 2, 3, 0 }));

    const std::atomic<bool> cancel { true };
    EXPECT_TRUE(sortLines(*store, { 0, 2, 3 }, 1, 3, SortOrder::Ascending, &cancel).cancelled);
}

// Thousands of rows take the radix paths: the order must be the one a plain stable sort gives.
TEST(SortLines, LargeTablesMatchAPlainStableSort)
{
    std::mt19937 random(7);
    const std::vector<std::string> prefixes { "/", "/product/", "/product/detail/long/path/", "-", "中文/" };
    std::vector<std::string> numbers, texts;
    for (int i = 0; i < 5000; ++i) {
        const int pick = int(random() % 10);
        numbers.push_back(pick == 0 ? "-" : pick == 1 ? "-" + std::to_string(random() % 50) + ".5"
                                                      : std::to_string(random() % 300));
        texts.push_back(prefixes[random() % prefixes.size()] + std::to_string(random() % 40));
    }
    for (const auto *column : { &numbers, &texts }) {
        std::vector<std::string> records;
        for (size_t i = 0; i < column->size(); ++i)
            records.push_back("r" + std::to_string(i) + " " + (*column)[i]);
        const LogStorePtr store = storeOf(records);
        const bool asNumbers = column == &numbers;
        auto key = [&](qint64 line) { return (*column)[size_t(line)]; };
        auto less = [&](qint64 a, qint64 b) {
            if (!asNumbers)
                return key(a) < key(b);
            const double x = key(a) == "-" ? -1e300 : *sortNumber(key(a));
            const double y = key(b) == "-" ? -1e300 : *sortNumber(key(b));
            return x < y;
        };
        std::vector<qint64> expected = allLines(*store);
        std::stable_sort(expected.begin(), expected.end(), less);
        EXPECT_EQ(sortLines(*store, allLines(*store), 1, 3, SortOrder::Ascending).lines, expected);
        expected = allLines(*store);
        std::stable_sort(expected.begin(), expected.end(), [&](qint64 a, qint64 b) { return less(b, a); });
        EXPECT_EQ(sortLines(*store, allLines(*store), 1, 3, SortOrder::Descending).lines, expected);
    }
}

TEST(SortNumber, ReadsOnlyPlainDecimals)
{
    EXPECT_EQ(sortNumber("15"), 15.0);
    EXPECT_EQ(sortNumber("-2.5"), -2.5);
    EXPECT_EQ(sortNumber("0.0001"), 0.0001);
    EXPECT_EQ(sortNumber("1" + std::string(400, '0')), std::numeric_limits<double>::infinity());
    EXPECT_EQ(sortNumber("0." + std::string(400, '0') + "1"), 0.0);
    for (const char *text : { "", "-", "+1", "1e5", "1.", ".5", "0x10", " 1", "1 ", "1.2.3", "NaN", "--1" })
        EXPECT_FALSE(sortNumber(text).has_value()) << text;
}

} // namespace

namespace {

// The fast field finder agrees with the views' rule on every field of lines of every length.
TEST(FieldAt, AgreesWithTheViewsFieldRule)
{
    std::mt19937 random(3);
    for (int n = 0; n < 2000; ++n) {
        std::string line;
        const size_t length = random() % 90;
        for (size_t i = 0; i < length; ++i)
            line.push_back(random() % 4 == 0 ? ' ' : char('a' + random() % 26));
        for (int index = 0; index < 40; ++index)
            ASSERT_EQ(fieldAt(line, index), fieldOf(line, index).value_or(std::string_view())) << line << " " << index;
    }
}

} // namespace
