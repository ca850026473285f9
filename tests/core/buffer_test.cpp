/*
 * Exercises the two growing byte stores, the BUF_ routines on ByteBuffer and the CHUNK_ routines
 * on Chunk, through normal use, refused input and failed allocation. Most buffer tests share a
 * fixture that creates one buffer before the test and frees it afterwards, while the chunk tests
 * create and free their own. Allocation failure is injected through MEM_FailAfter, a process-wide
 * setting, so it is armed through a guard object that resets it. The buffer tests look for a zero
 * byte kept just past the counted length, whereas a chunk holds one only after CHUNK_Terminate,
 * which counts it.
 */
#include "core/buffer.h"
#include "core/mem.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Lets the given number of allocations succeed and makes the next one fail. Resetting in the
// destructor matters because a failed ASSERT returns from the test at once, and a limit left armed
// would break the tests after it.
struct FailGuard {
    explicit FailGuard(long successes) { MEM_FailAfter(successes); }
    ~FailGuard() { MEM_FailAfter(-1); }
};

// Builds the string from the counted length, so zero bytes inside the data take part in
// comparisons that a C string would cut short.
std::string Contents(ByteBuffer *buffer)
{
    return std::string(BUF_Data(buffer), static_cast<size_t>(BUF_Length(buffer)));
}

class BufferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        buffer = BUF_Create();
        ASSERT_NE(buffer, nullptr);
    }
    // Runs even when SetUp or the test body stopped at a failed ASSERT, so the buffer may be null
    // or already released here; BUF_Free has to accept both.
    void TearDown() override { BUF_Free(buffer); }
    ByteBuffer *buffer = nullptr;
};

TEST_F(BufferTest, StartsEmptyAndTerminated)
{
    EXPECT_EQ(BUF_Length(buffer), 0);
    ASSERT_NE(BUF_Data(buffer), nullptr);
    EXPECT_STREQ(BUF_Data(buffer), "");
    EXPECT_EQ(BUF_Data(nullptr), nullptr);
    EXPECT_EQ(BUF_Length(nullptr), 0);
}

TEST_F(BufferTest, WritesKeepATerminatingZero)
{
    ASSERT_EQ(BUF_Write(buffer, "abc", 3), 0);
    ASSERT_EQ(BUF_PutByte(buffer, 'd'), 0);
    EXPECT_EQ(BUF_Length(buffer), 4);
    EXPECT_STREQ(BUF_Data(buffer), "abcd");
    // An empty write succeeds and adds nothing, so the next write still starts at offset 4 and the
    // length ends at 4 + 3 = 7.
    ASSERT_EQ(BUF_Write(buffer, "", 0), 0);
    ASSERT_EQ(BUF_Write(buffer, "e\0f", 3), 0);  // bytes, not text: the NUL is kept
    EXPECT_EQ(BUF_Length(buffer), 7);
    EXPECT_EQ(Contents(buffer), std::string("abcde\0f", 7));
    EXPECT_EQ(BUF_Data(buffer)[7], '\0');
}

// Each round adds 36 + 1 bytes, so the loop stores 3,700,000 bytes and forces many growths; the
// single bytes run through all values, zero included.
TEST_F(BufferTest, LargeBufferBuiltFromSmallWritesAndBytes)
{
    std::string expected;
    const std::string piece = "0123456789abcdefghijklmnopqrstuvwxyz";
    for (int i = 0; i < 100000; ++i) {
        ASSERT_EQ(BUF_Write(buffer, piece.data(), piece.size()), 0);
        expected += piece;
        ASSERT_EQ(BUF_PutByte(buffer, i & 0xFF), 0);
        expected += static_cast<char>(i & 0xFF);
    }
    ASSERT_EQ(BUF_Length(buffer), static_cast<int>(expected.size()));
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing megabytes of text.
    EXPECT_TRUE(Contents(buffer) == expected);
    EXPECT_EQ(BUF_Data(buffer)[expected.size()], '\0');

    std::string big(3 << 20, 'q');  // one write much larger than the storage
    ASSERT_EQ(BUF_Write(buffer, big.data(), big.size()), 0);
    EXPECT_EQ(BUF_Length(buffer), static_cast<int>(expected.size() + big.size()));
    EXPECT_EQ(BUF_Data(buffer)[BUF_Length(buffer)], '\0');
}

TEST_F(BufferTest, FailedGrowthKeepsTheContents)
{
    std::string text(100, 't');
    ASSERT_EQ(BUF_Write(buffer, text.data(), text.size()), 0);
    // Pointer and capacity are both recorded, because a failed growth must leave the old block in
    // place and must not claim space that was never obtained.
    char *dataBefore = BUF_Data(buffer);
    int capacityBefore = buffer->capacity;
    {
        FailGuard fail(0);
        EXPECT_EQ(BUF_Grow(buffer), -1);
    }
    EXPECT_EQ(BUF_Data(buffer), dataBefore);
    EXPECT_EQ(buffer->capacity, capacityBefore);
    EXPECT_EQ(Contents(buffer), text);

    // A write that cannot grow stores nothing of its bytes: a caller that
    // goes on after the failure finds the buffer as it was, terminated.
    std::string more(static_cast<size_t>(buffer->capacity) * 2, 'm');
    {
        FailGuard fail(0);
        EXPECT_EQ(BUF_Write(buffer, more.data(), more.size()), -1);
    }
    int length = BUF_Length(buffer);
    EXPECT_EQ(Contents(buffer), text);
    EXPECT_EQ(BUF_Data(buffer)[length], '\0');
    // The new byte has to land exactly at the old length, which shows that the failed write did
    // not move the end.
    ASSERT_EQ(BUF_Write(buffer, "!", 1), 0);
    EXPECT_EQ(BUF_Data(buffer)[length], '!');
}

TEST_F(BufferTest, HugeCountsFailWithoutOverflow)
{
    ASSERT_EQ(BUF_Write(buffer, "ab", 2), 0);
    // The source is only two bytes: these must be refused before any read.
    EXPECT_EQ(BUF_Write(buffer, "ab", SIZE_MAX), -1);
    EXPECT_EQ(BUF_Write(buffer, "ab", static_cast<size_t>(INT_MAX)), -1);
    // With 2 bytes stored the sum is exactly INT_MAX, which fits an int but leaves no room for the
    // terminating zero; this is the boundary case of the length check.
    EXPECT_EQ(BUF_Write(buffer, "ab", static_cast<size_t>(INT_MAX) - 2), -1);
    EXPECT_EQ(BUF_Write(buffer, nullptr, 5), -1);
    EXPECT_EQ(Contents(buffer), "ab");
}

TEST_F(BufferTest, ClearZeroesAndReleaseEmpties)
{
    ASSERT_EQ(BUF_Write(buffer, "hello", 5), 0);
    BUF_Clear(buffer);
    EXPECT_EQ(BUF_Length(buffer), 0);
    // Six bytes cover the five letters and their terminator: clearing wipes the old contents, not
    // just the first byte.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(BUF_Data(buffer)[i], '\0');
    ASSERT_EQ(BUF_Write(buffer, "hi", 2), 0);
    EXPECT_STREQ(BUF_Data(buffer), "hi");

    EXPECT_EQ(BUF_Release(buffer), 0);
    // Release drops the storage but not the record, so the fields can still be read here and
    // TearDown still frees the record.
    EXPECT_EQ(buffer->data, nullptr);
    EXPECT_EQ(buffer->length, 0);
    EXPECT_EQ(buffer->capacity, 0);
    EXPECT_EQ(BUF_Release(nullptr), -1);
    BUF_Free(nullptr);
}

TEST(BufferSetUp, EmbeddedAndFailures)
{
    ByteBuffer embedded{};
    ASSERT_EQ(BUF_Init(&embedded), 0);
    EXPECT_GT(embedded.capacity, 0);
    EXPECT_EQ(BUF_PutByte(&embedded, 'z'), 0);
    EXPECT_STREQ(BUF_Data(&embedded), "z");
    EXPECT_EQ(BUF_Release(&embedded), 0);
    EXPECT_EQ(BUF_Init(nullptr), -1);

    // The embedded buffer was released above, so this failing second BUF_Init has no storage to
    // lose.
    FailGuard fail(0);
    EXPECT_EQ(BUF_Init(&embedded), -1);
    EXPECT_EQ(BUF_Create(), nullptr);
    MEM_FailAfter(1);  // the record succeeds, its storage does not
    EXPECT_EQ(BUF_Create(), nullptr);
}

// Values outside 0 to 15 give '0' instead of being masked: 255 masked to four bits would give 'F'.
TEST(BufferHex, Digits)
{
    const struct {
        int value;
        char digit;
    } cases[] = {{0, '0'}, {9, '9'}, {10, 'A'}, {15, 'F'}, {16, '0'}, {-1, '0'}, {255, '0'}};
    for (const auto &c : cases)
        EXPECT_EQ(BUF_HexDigit(c.value), c.digit) << c.value;
}

TEST_F(BufferTest, UrlEncodingCases)
{
    const struct {
        std::string in;
        const char *out;
    } cases[] = {
        {"a b&c", "a+b%26c"},
        {"\xe9", "%E9"},
        {"x.y@z_*-", "x.y@z_*-"},
        {"~", "%7E"},
        {"AZaz09", "AZaz09"},
        {std::string("\0\x1f\x7f\xff", 4), "%00%1F%7F%FF"},
        {"=/?+%", "%3D%2F%3F%2B%25"},
        {"", ""},
    };
    // The string inputs carry their own length, so the case that begins with a zero byte is
    // encoded whole, as four escapes. Clearing first keeps each result apart from the one before.
    for (const auto &c : cases) {
        BUF_Clear(buffer);
        ASSERT_EQ(BUF_AppendUrlEncoded(buffer, c.in.data(), c.in.size()), 0);
        EXPECT_STREQ(BUF_Data(buffer), c.out) << c.in;
        EXPECT_EQ(BUF_Length(buffer), static_cast<int>(std::strlen(c.out)));
    }
}

TEST_F(BufferTest, UrlEncodingOfEveryByteDecodesBack)
{
    unsigned char all[256];
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<unsigned char>(i);
    ASSERT_EQ(BUF_AppendUrlEncoded(buffer, all, sizeof all), 0);
    std::string encoded = Contents(buffer);
    std::string decoded;
    for (size_t i = 0; i < encoded.size(); ++i) {
        char c = encoded[i];
        if (c == '+') {
            decoded += ' ';
        } else if (c == '%') {
            // Both hex digits must be present before substr reads them; "%E9", for example,
            // decodes to 233 and the index then skips the two digits.
            ASSERT_LE(i + 2, encoded.size() - 1);
            decoded += static_cast<char>(std::stoi(encoded.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            ASSERT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || std::strchr("*-.@_", c)) << c;
            decoded += c;
        }
    }
    EXPECT_EQ(decoded, std::string(reinterpret_cast<char *>(all), sizeof all));
}

// The 20000 tildes need 60000 bytes, so the output outgrows the storage and the blocked growth
// stops it partway. Unlike BUF_Write, the encoder keeps what it has already stored, and a length
// divisible by 3 shows that no escape was split.
TEST_F(BufferTest, UrlEncodingStoresWholeEscapesOnly)
{
    std::string tildes(20000, '~');
    {
        FailGuard fail(0);
        EXPECT_EQ(BUF_AppendUrlEncoded(buffer, tildes.data(), tildes.size()), -1);
    }
    int length = BUF_Length(buffer);
    EXPECT_GT(length, 0);
    EXPECT_EQ(length % 3, 0);
    EXPECT_EQ(BUF_Data(buffer)[length], '\0');
    EXPECT_EQ(Contents(buffer).substr(0, 3), "%7E");
}

TEST(Chunk, GrowsByItsStepFirst)
{
    Chunk *chunk = CHUNK_Create(16);
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(chunk->size, 0);
    EXPECT_EQ(chunk->allocated, 0);
    EXPECT_EQ(chunk->data, nullptr);
    // Sixteen characters fill the first step exactly, so the seventeenth is the one that takes the
    // allocation to 32.
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(CHUNK_PutChar(chunk, static_cast<char>('a' + i)), 0);
    EXPECT_EQ(chunk->allocated, 16);
    ASSERT_EQ(CHUNK_PutChar(chunk, 'q'), 0);
    EXPECT_EQ(chunk->allocated, 32);
    EXPECT_EQ(std::string(chunk->data, 17), "abcdefghijklmnopq");
    CHUNK_Free(chunk);
}

TEST(Chunk, PutStringAndTerminate)
{
    Chunk *chunk = CHUNK_Create(4);
    ASSERT_NE(chunk, nullptr);
    ASSERT_EQ(CHUNK_PutString(chunk, "attribute text"), 0);
    EXPECT_EQ(chunk->size, 14);
    ASSERT_EQ(CHUNK_Terminate(chunk), 0);
    // The terminator counts towards size, 14 + 1 = 15, so anything put after it would follow the
    // zero byte.
    EXPECT_EQ(chunk->size, 15);
    EXPECT_STREQ(chunk->data, "attribute text");
    EXPECT_EQ(CHUNK_PutString(chunk, ""), 0);
    EXPECT_EQ(chunk->size, 15);

    CHUNK_Clear(chunk);
    EXPECT_EQ(chunk->size, 0);
    EXPECT_EQ(chunk->allocated, 0);
    EXPECT_EQ(chunk->data, nullptr);
    // The step survives the clearing, which is what allows the chunk to be filled again without a
    // new CHUNK_Create.
    EXPECT_EQ(chunk->growby, 4);
    ASSERT_EQ(CHUNK_PutChar(chunk, 'x'), 0);
    EXPECT_EQ(chunk->data[0], 'x');
    CHUNK_Free(chunk);
    CHUNK_Free(nullptr);
}

// If growth stayed at the step of 1, every character would need its own reallocation. Only the
// contents are checked, so such a slowdown would show in the running time alone.
TEST(Chunk, LongCollectionWithASmallStep)
{
    Chunk *chunk = CHUNK_Create(1);
    ASSERT_NE(chunk, nullptr);
    for (int i = 0; i < 2000000; ++i)
        ASSERT_EQ(CHUNK_PutChar(chunk, static_cast<char>('0' + i % 10)), 0);
    EXPECT_EQ(chunk->size, 2000000);
    EXPECT_EQ(chunk->data[1999999], '9');
    CHUNK_Free(chunk);
}

TEST(Chunk, FailedGrowthKeepsTheOldStorage)
{
    Chunk *chunk = CHUNK_Create(8);
    ASSERT_NE(chunk, nullptr);
    // Eight characters fill the step of 8, so each put below has to allocate and meets the armed
    // failure.
    ASSERT_EQ(CHUNK_PutString(chunk, "12345678"), 0);
    int allocated = chunk->allocated;
    {
        FailGuard fail(0);
        EXPECT_EQ(CHUNK_PutChar(chunk, '9'), -1);
        EXPECT_EQ(CHUNK_Terminate(chunk), -1);
        EXPECT_EQ(CHUNK_PutString(chunk, "more"), -1);
    }
    EXPECT_EQ(chunk->size, 8);
    EXPECT_EQ(chunk->allocated, allocated);
    EXPECT_EQ(std::string(chunk->data, 8), "12345678");
    EXPECT_EQ(CHUNK_PutChar(nullptr, 'x'), -1);
    EXPECT_EQ(CHUNK_PutString(nullptr, "x"), -1);
    CHUNK_Free(chunk);

    FailGuard fail(0);
    EXPECT_EQ(CHUNK_Create(8), nullptr);
}

}  // namespace
