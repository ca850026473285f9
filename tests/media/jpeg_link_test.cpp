// The JPEG decoder links and starts: the library's version 6 interface is the
// one the image stream is written against.
#include <gtest/gtest.h>

#include <cstdio>

#include <jpeglib.h>

TEST(JpegLibrary, CreatesAndDestroysADecompressor)
{
    EXPECT_EQ(JPEG_LIB_VERSION, 62);
    jpeg_decompress_struct cinfo {};
    jpeg_error_mgr err {};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    EXPECT_EQ(cinfo.global_state, 200);  // DSTATE_START: ready for a source
    jpeg_destroy_decompress(&cinfo);
}
