// The texts the decoders report when an image cannot be had are in the
// program's string table.
#include <gtest/gtest.h>

#include "core/restext.h"
#include "media/gif.h"
#include "media/jpeg.h"
#include "media/xbm.h"

TEST(GifText, LowMemoryTextIsInTheStringTable)
{
    EXPECT_STREQ(RES_GetString(GIF_TEXT_NO_MEMORY),
                 "The program was unable to load an image because of low system memory.");
}

TEST(GifText, TooLargeTextIsInTheStringTable)
{
    EXPECT_EQ(GIF_TEXT_TOO_LARGE, JPEG_TEXT_TOO_LARGE);
    EXPECT_EQ(GIF_TEXT_TOO_LARGE, XBM_TEXT_TOO_LARGE);
    EXPECT_STREQ(RES_GetString(GIF_TEXT_TOO_LARGE),
                 "The program was unable to load an image because it is too large.");
}
