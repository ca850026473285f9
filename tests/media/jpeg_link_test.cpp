// The JPEG library the program links decodes: its version 6 interface, read
// from a file as the image stream's source does, gives the picture djpeg
// makes of the fixture, pixel for pixel.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

std::string FixturePath(const char *name)
{
    std::string path = std::string(EVANTOR_SOURCE_TREE) + "/tests/fixtures/jpeg/" + name;
#ifdef _WIN32
    path = "Z:" + path;  // Wine maps the Unix root as drive Z:
#endif
    return path;
}

std::string ReadAll(const char *name)
{
    std::string bytes;
    if (FILE *file = std::fopen(FixturePath(name).c_str(), "rb")) {
        char buffer[4096];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            bytes.append(buffer, got);
        std::fclose(file);
    }
    return bytes;
}

TEST(JpegLibrary, DecodesTheFixtureAsDjpegDoes)
{
    // djpeg -dct fast -pnm baseline.jpg: "P6\n61 45\n255\n" and the RGB rows.
    const std::string ppm = ReadAll("baseline.ppm");
    const std::string header = "P6\n61 45\n255\n";
    ASSERT_EQ(header, ppm.substr(0, header.size()));
    const std::string expected = ppm.substr(header.size());
    ASSERT_EQ(61u * 45u * 3u, expected.size());

    FILE *file = std::fopen(FixturePath("baseline.jpg").c_str(), "rb");
    ASSERT_NE(nullptr, file);
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    ASSERT_EQ(JPEG_HEADER_OK, jpeg_read_header(&cinfo, TRUE));
    cinfo.dct_method = JDCT_IFAST;
    cinfo.out_color_space = JCS_RGB;
    ASSERT_TRUE(jpeg_start_decompress(&cinfo));
    EXPECT_EQ(61u, cinfo.output_width);
    EXPECT_EQ(45u, cinfo.output_height);
    ASSERT_EQ(3, cinfo.output_components);
    std::string pixels;
    std::vector<JSAMPLE> row(cinfo.output_width * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[1] = {row.data()};
        ASSERT_EQ(1u, jpeg_read_scanlines(&cinfo, rows, 1));
        pixels.append(reinterpret_cast<const char *>(row.data()), row.size());
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(file);
    EXPECT_TRUE(pixels == expected) << "the decoded picture differs from djpeg's";
}

}  // namespace
