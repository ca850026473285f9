#include "core/mem.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

// A block grown step by step past the size where it leaves the heap keeps
// its bytes at every step, and mostly stays where it is.
TEST(Area, GrowingKeepsTheBytesAndSeldomMoves)
{
    size_t size = 1000;
    auto *block = static_cast<unsigned char *>(MEM_GrowArea(nullptr, size));
    ASSERT_NE(block, nullptr);
    for (size_t i = 0; i < size; ++i)
        block[i] = static_cast<unsigned char>(i * 7);
    int moves = 0;
    while (size < (64u << 20)) {
        const size_t next = size + size / 2;
        auto *grown = static_cast<unsigned char *>(MEM_GrowArea(block, next));
        ASSERT_NE(grown, nullptr);
        moves += grown != block;
        for (size_t i = 0; i < size; i += 4093)
            ASSERT_EQ(grown[i], static_cast<unsigned char>(i * 7)) << size;
        for (size_t i = size; i < next; ++i)
            grown[i] = static_cast<unsigned char>(i * 7);
        block = grown;
        size = next;
    }
    EXPECT_EQ(block[size - 1], static_cast<unsigned char>((size - 1) * 7));
#ifdef _WIN32
    // On the heap up to 4 MiB, then in reserved room: a handful of moves
    // instead of one at every step.
    EXPECT_LT(moves, 20);
#endif
    MEM_FreeArea(block);
    MEM_FreeArea(nullptr);
    MEM_FreeArea(MEM_Alloc(16));  // a heap block is freed as such
}

TEST(Area, InjectedFailureKeepsTheBlock)
{
    auto *block = static_cast<char *>(MEM_GrowArea(nullptr, 8u << 20));
    ASSERT_NE(block, nullptr);
    block[0] = 'a';
    MEM_FailAfter(0);
    EXPECT_EQ(MEM_GrowArea(block, 80u << 20), nullptr);
    EXPECT_EQ(MEM_InjectedFailures(), 1);
    MEM_FailAfter(-1);
    EXPECT_EQ(block[0], 'a');
    MEM_FreeArea(block);
}

}  // namespace
