// The text the GIF decoder reports when an image cannot be had is in the
// program's string table.
#include <gtest/gtest.h>

#include "core/restext.h"
#include "media/gif.h"

TEST(GifText, LowMemoryTextIsInTheStringTable)
{
    EXPECT_STREQ(RES_GetString(GIF_TEXT_NO_MEMORY),
                 "The program was unable to load an image because of low system memory.");
}
