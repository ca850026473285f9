// String-table texts come from the compiled resource linked into this program.
#include <gtest/gtest.h>

#include <cstring>

#include "core/restext.h"

TEST(StringTable, LooksUpTextsIntoTheSharedBuffer)
{
    const char *first = RES_GetString(20047);
    EXPECT_STREQ(first, "Untitled");
    const char *second = RES_GetString(20046);
    EXPECT_STREQ(second, "(No Document)");
    // One shared buffer: the first pointer now shows the second text.
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "(No Document)");
    EXPECT_STREQ(RES_GetString(20055),
                 "Insufficient memory for requested operation.  Close unused applications and try again.");
}

TEST(StringTable, MissingIdGivesEmptyText)
{
    EXPECT_STREQ(RES_GetString(19999), "");
}

TEST(StringTable, CopyIntoCallerBufferIsZeroedCutAndTerminated)
{
    char big[128];
    std::memset(big, 'x', sizeof big);
    RES_GetStringInto(20047, big, sizeof big);
    EXPECT_STREQ(big, "Untitled");
    for (size_t i = std::strlen("Untitled"); i < sizeof big; ++i)
        ASSERT_EQ(big[i], '\0') << i;

    char small[5];
    RES_GetStringInto(20047, small, sizeof small);
    EXPECT_STREQ(small, "Unti");
}
