#include "html/textpool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/mem.h"

namespace {

class PoolTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(0, TEXT_PoolInit(&pool, nullptr)); }
    void TearDown() override
    {
        MEM_FailAfter(-1);
        TEXT_PoolFree(&pool);
        TEXT_SetDeviceRoutines(nullptr);
    }
    int Append(const std::string &text)
    {
        return pool.ops->append(&pool, text.data(), static_cast<int>(text.size()));
    }
    std::string Run(int32_t offset, int32_t count)
    {
        return std::string(TEXT_PoolAddress(&pool, offset), static_cast<size_t>(count));
    }

    TextPool pool;
};

TEST(TextPoolInit, FirstBufferAndCharsetName)
{
    TextPool pool;
    ASSERT_EQ(0, TEXT_PoolInit(&pool, "iso-8859-1"));
    EXPECT_EQ(8192, pool.capacity);
    EXPECT_EQ(0, pool.length);
    EXPECT_STREQ("iso-8859-1", pool.charsetName);
    EXPECT_EQ(TEXT_SingleByteOps(), pool.ops);
    for (int i = 0; i < pool.capacity; ++i)
        ASSERT_EQ(0, pool.data[i]) << i;
    TEXT_PoolFree(&pool);
    EXPECT_EQ(nullptr, pool.data);
    EXPECT_EQ(0, pool.capacity);

    // A charset name longer than 32 characters is cut, never overruns.
    std::string longName(40, 'x');
    ASSERT_EQ(0, TEXT_PoolInit(&pool, longName.c_str()));
    EXPECT_EQ(std::string(32, 'x'), pool.charsetName);
    TEXT_PoolFree(&pool);

    EXPECT_EQ(-1, TEXT_PoolInit(nullptr, nullptr));
    MEM_FailAfter(0);
    EXPECT_EQ(-1, TEXT_PoolInit(&pool, nullptr));
    MEM_FailAfter(-1);
    EXPECT_EQ(nullptr, pool.data);
    EXPECT_EQ(0, pool.capacity);
}

TEST_F(PoolTest, AppendOfCountZeroTakesTheWholeText)
{
    EXPECT_EQ(5, pool.ops->append(&pool, "hello", 0));
    EXPECT_EQ(3, pool.ops->append(&pool, "abc", -7));
    EXPECT_EQ(8, TEXT_PoolLength(&pool));
    EXPECT_EQ("helloabc", Run(0, 8));
    // An explicit count stores exactly that many bytes, NUL included.
    EXPECT_EQ(2, pool.ops->append(&pool, "x\0y", 2));
    EXPECT_EQ(10, pool.length);
    EXPECT_EQ(0, pool.ops->append(&pool, "", 0));
    EXPECT_EQ(0, pool.ops->append(&pool, nullptr, 4));
    EXPECT_EQ(10, pool.length);
}

TEST_F(PoolTest, OffsetsStayValidWhenThePoolMoves)
{
    // Texts are found again by offset after several growths moved the buffer.
    std::vector<std::pair<int32_t, std::string>> placed;
    for (int i = 0; i < 400; ++i) {
        std::string text = "run" + std::to_string(i) + std::string(static_cast<size_t>(i % 97), '.');
        placed.emplace_back(pool.length, text);
        ASSERT_EQ(static_cast<int>(text.size()), Append(text));
    }
    EXPECT_GT(pool.capacity, 8192);
    for (const auto &[offset, text] : placed) {
        ASSERT_EQ(text, Run(offset, static_cast<int32_t>(text.size())));
        EXPECT_EQ(0, pool.ops->compare(&pool, text.c_str(), offset,
                                       static_cast<int32_t>(text.size())));
    }
    EXPECT_EQ(0, pool.data[pool.length]);
}

// One byte always stays free after the used part, so the pool reads as a
// terminated string right after its last text.
TEST_F(PoolTest, GrowthKeepsOneFreeByte)
{
    struct Case {
        int32_t before;
        int32_t added;
        int32_t capacityAfter;
    };
    const Case cases[] = {
        {0, 8191, 8192},      // fits: 8191 < 8192
        {0, 8192, 12288},     // does not fit: x 3/2
        {8191, 1, 12288},     // full pool, one more byte
        {8000, 500, 12288},
        {0, 20000, 20001},    // the text needs more than x 3/2
        {100, 12188, 12289},  // 100 + 12188 = 12288 used needs one byte more
    };
    for (const Case &c : cases) {
        TextPool p;
        ASSERT_EQ(0, TEXT_PoolInit(&p, nullptr));
        const std::string first(static_cast<size_t>(c.before), 'a');
        const std::string second(static_cast<size_t>(c.added), 'b');
        if (c.before > 0) {
            ASSERT_EQ(c.before, p.ops->append(&p, first.c_str(), c.before));
        }
        ASSERT_EQ(c.added, p.ops->append(&p, second.c_str(), c.added));
        EXPECT_EQ(c.capacityAfter, p.capacity) << c.before << "+" << c.added;
        EXPECT_EQ(c.before + c.added, p.length);
        EXPECT_EQ(0, p.data[p.length]);
        TEXT_PoolFree(&p);
    }
}

TEST_F(PoolTest, RoomIsStrictlyBelowTheCapacity)
{
    ASSERT_EQ(8191, Append(std::string(8191, 'a')));
    EXPECT_EQ(8192, pool.capacity);
    EXPECT_EQ(0, TEXT_PoolHasRoom(&pool, 1));
    EXPECT_EQ(1, TEXT_PoolHasRoom(&pool, 0));
    EXPECT_EQ(0, TEXT_PoolHasRoom(nullptr, 0));
}

TEST_F(PoolTest, FailedGrowthStoresNothing)
{
    ASSERT_EQ(5, Append("hello"));
    MEM_FailAfter(0);
    EXPECT_EQ(0, Append(std::string(9000, 'z')));
    EXPECT_EQ(-1, TEXT_PoolGrow(&pool, 10));
    MEM_FailAfter(-1);
    EXPECT_EQ(5, pool.length);
    EXPECT_EQ(8192, pool.capacity);
    EXPECT_EQ("hello", Run(0, 5));
    EXPECT_EQ(0, pool.data[5]);

    EXPECT_EQ(-1, TEXT_PoolGrow(&pool, -1));
    EXPECT_EQ(-1, TEXT_PoolGrow(&pool, INT32_MAX));
    EXPECT_EQ(8192, pool.capacity);
}

TEST_F(PoolTest, AddressCoversTheUsedPartAndItsEnd)
{
    ASSERT_EQ(3, Append("abc"));
    EXPECT_EQ(pool.data, TEXT_PoolAddress(&pool, 0));
    EXPECT_EQ(pool.data + 3, TEXT_PoolAddress(&pool, 3));
    EXPECT_EQ(nullptr, TEXT_PoolAddress(&pool, 4));
    EXPECT_EQ(nullptr, TEXT_PoolAddress(&pool, -1));
    EXPECT_EQ(nullptr, TEXT_PoolAddress(nullptr, 0));
}

// Copies never write past the destination and always terminate it.
TEST_F(PoolTest, CopySlotIsBoundedAndTerminated)
{
    ASSERT_EQ(11, Append("Hello world"));
    struct Case {
        size_t size;
        int32_t offset;
        int32_t count;
        const char *expected;
    };
    const Case cases[] = {
        {32, 0, 11, "Hello world"},
        {32, 0, 5, "Hello"},   // run exactly count bytes: still terminated
        {6, 0, 11, "Hello"},   // destination size wins
        {1, 0, 11, ""},
        {32, 6, 100, "world"}, // run cut at the end of the pool
        {32, 11, 5, ""},
        {32, 12, 5, ""},
        {32, -1, 5, ""},
        {32, 3, 0, ""},
    };
    for (const Case &c : cases) {
        char buffer[40];
        std::memset(buffer, '#', sizeof buffer);
        int copied = pool.ops->copy(&pool, buffer, c.size, c.offset, c.count);
        EXPECT_STREQ(c.expected, buffer) << c.size << " " << c.offset << " " << c.count;
        EXPECT_EQ(static_cast<int>(std::strlen(c.expected)), copied);
        for (size_t i = c.size; i < sizeof buffer; ++i)
            ASSERT_EQ('#', buffer[i]) << "wrote past the destination at " << i;
    }
    char untouched = '#';
    EXPECT_EQ(0, pool.ops->copy(&pool, &untouched, 0, 0, 5));
    EXPECT_EQ('#', untouched);
}

TEST_F(PoolTest, PoolCopyAppendsWithinTheBuffer)
{
    ASSERT_EQ(11, Append("Hello world"));
    char buffer[8] = "ab";
    EXPECT_EQ(5, TEXT_PoolCopy(buffer, 8, &pool, 0, 11));
    EXPECT_STREQ("abHello", buffer);
    EXPECT_EQ(0, TEXT_PoolCopy(buffer, 8, &pool, 6, 5));  // already full
    EXPECT_STREQ("abHello", buffer);

    // A destination that holds no terminator is terminated, nothing appended.
    char full[4] = {'x', 'y', 'z', 'w'};
    EXPECT_EQ(0, TEXT_PoolCopy(full, 4, &pool, 0, 3));
    EXPECT_STREQ("xyz", full);

    // A NUL inside the run ends the copy, as it would end the string.
    TextPool p;
    ASSERT_EQ(0, TEXT_PoolInit(&p, nullptr));
    ASSERT_EQ(5, p.ops->append(&p, "ab\0cd", 5));
    char out[16] = "";
    EXPECT_EQ(2, TEXT_PoolCopy(out, sizeof out, &p, 0, 5));
    EXPECT_STREQ("ab", out);
    TEXT_PoolFree(&p);

    EXPECT_EQ(-1, TEXT_PoolCopy(nullptr, 8, &pool, 0, 1));
    EXPECT_EQ(-1, TEXT_PoolCopy(buffer, 0, &pool, 0, 1));
}

TEST_F(PoolTest, IsSpaceIsTheBlankOnly)
{
    ASSERT_EQ(5, Append(std::string(" \t\xA0" "a\n")));
    const int expected[] = {1, 0, 0, 0, 0};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(expected[i], pool.ops->isSpace(&pool, i)) << i;
    // The zero-filled room beyond the text is no blank, nor is any offset outside.
    EXPECT_EQ(0, pool.ops->isSpace(&pool, 5));
    EXPECT_EQ(0, pool.ops->isSpace(&pool, -1));
    EXPECT_EQ(0, pool.ops->isSpace(&pool, 100000));
}

TEST_F(PoolTest, CompareIsStrncmpAgainstTheRun)
{
    ASSERT_EQ(8, Append("name\xE9top"));
    EXPECT_EQ(0, pool.ops->compare(&pool, "name", 0, 4));
    EXPECT_EQ(0, pool.ops->compare(&pool, "nameX", 0, 4));
    EXPECT_LT(pool.ops->compare(&pool, "namd", 0, 4), 0);
    EXPECT_GT(pool.ops->compare(&pool, "nan", 0, 3), 0);
    // Bytes compare as unsigned: 0xE9 sorts after 'e'.
    EXPECT_LT(pool.ops->compare(&pool, "e", 4, 1), 0);
    EXPECT_EQ(0, pool.ops->compare(&pool, "\xE9", 4, 1));
    // The run ends with the pool: a longer text is greater, a shorter one
    // ending inside the run is smaller.
    EXPECT_GT(pool.ops->compare(&pool, "tops", 5, 4), 0);
    EXPECT_EQ(0, pool.ops->compare(&pool, "top", 5, 10));
    EXPECT_LT(pool.ops->compare(&pool, "to", 5, 3), 0);
    EXPECT_GT(pool.ops->compare(&pool, "x", 50, 1), 0);
    EXPECT_EQ(0, pool.ops->compare(&pool, "anything", 0, 0));
    EXPECT_EQ(5, pool.ops->length(&pool, "hello"));
    EXPECT_EQ(0, pool.ops->length(&pool, nullptr));
}

TEST_F(PoolTest, SharedCopyReadsButNeverFreesOrGrows)
{
    ASSERT_EQ(5, Append("hello"));
    TextPool copy;
    TEXT_PoolShare(&pool, &copy);
    EXPECT_EQ(pool.data, copy.data);
    EXPECT_EQ(0, copy.ops->compare(&copy, "hello", 0, 5));
    // Growing the copy would move the owner's buffer under it.
    EXPECT_EQ(0, copy.ops->append(&copy, std::string(9000, 'x').c_str(), 9000));
    EXPECT_EQ(-1, TEXT_PoolGrow(&copy, 1));
    EXPECT_EQ(5, pool.length);
    TEXT_PoolFree(&copy);
    EXPECT_EQ(nullptr, copy.data);
    // The owner's buffer is still there (the sanitizer would catch a free).
    EXPECT_EQ("hello", Run(0, 5));
}

struct DeviceLog {
    std::vector<std::string> draws;
    std::vector<std::string> measures;
    std::vector<std::string> widths;
    const void *lastDc = nullptr;
    int32_t lastX = 0, lastY = 0;
    uint32_t lastOptions = 0;
    DocRect lastClip = {};
};
DeviceLog g_log;

int FakeDraw(void *dc, int32_t x, int32_t y, const DocRect *clip, uint32_t options,
             const char *text, int32_t count)
{
    g_log.draws.emplace_back(text, static_cast<size_t>(count));
    g_log.lastDc = dc;
    g_log.lastX = x;
    g_log.lastY = y;
    g_log.lastOptions = options;
    if (clip)
        g_log.lastClip = *clip;
    return 7;
}

int FakeMeasure(FontEntry *, LineState *, const char *text, int32_t count, TextSize *size)
{
    g_log.measures.emplace_back(text, static_cast<size_t>(count));
    size->cx = 10 * count;
    size->cy = 12;
    return 0;
}

int FakeWidth(FontEntry *, void *, const char *text, int32_t count)
{
    g_log.widths.emplace_back(text, static_cast<size_t>(count));
    return 10 * count;
}

TEST_F(PoolTest, DeviceSlotsGetTheRunCutToThePool)
{
    ASSERT_EQ(11, Append("Hello world"));
    TextSize size = {-1, -1};
    // Without device routines nothing is drawn and runs measure 0 by 0.
    EXPECT_EQ(0, pool.ops->draw(&pool, nullptr, 0, 5, nullptr, 0, 0, nullptr, 0));
    EXPECT_EQ(0, pool.ops->measure(&pool, nullptr, nullptr, 0, 5, &size));
    EXPECT_EQ(0, size.cx);
    EXPECT_EQ(0, size.cy);
    EXPECT_EQ(0, pool.ops->width(&pool, nullptr, nullptr, 0, 5));

    g_log = DeviceLog{};
    TextDeviceRoutines routines = {FakeDraw, FakeMeasure, FakeWidth, nullptr};
    TEXT_SetDeviceRoutines(&routines);
    int dc = 0;
    DocRect clip = {1, 2, 3, 4};
    EXPECT_EQ(0, pool.ops->draw(&pool, nullptr, 6, 99, &dc, 5, 9, &clip, 4));
    ASSERT_EQ(1u, g_log.draws.size());
    EXPECT_EQ("world", g_log.draws[0]);
    EXPECT_EQ(&dc, g_log.lastDc);
    EXPECT_EQ(5, g_log.lastX);
    EXPECT_EQ(9, g_log.lastY);
    EXPECT_EQ(4u, g_log.lastOptions);
    EXPECT_EQ(3, g_log.lastClip.right);
    // A run wholly outside the pool is not drawn.
    pool.ops->draw(&pool, nullptr, 40, 3, &dc, 0, 0, nullptr, 0);
    EXPECT_EQ(1u, g_log.draws.size());

    EXPECT_EQ(0, pool.ops->measure(&pool, nullptr, nullptr, 0, 5, &size));
    EXPECT_EQ(50, size.cx);
    EXPECT_EQ(12, size.cy);
    EXPECT_EQ(30, pool.ops->width(&pool, nullptr, nullptr, 8, 3));
    EXPECT_EQ("rld", g_log.widths.back());
    // Out of range: measured as empty (the font is still selected).
    EXPECT_EQ(0, pool.ops->width(&pool, nullptr, nullptr, -3, 3));
    EXPECT_EQ("", g_log.widths.back());
    pool.ops->measure(&pool, nullptr, nullptr, 20, 3, &size);
    EXPECT_EQ(0, size.cx);
}

}  // namespace
