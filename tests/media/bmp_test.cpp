// The .BMP writer: the file layout per depth, and a write that fails at any
// point leaves no file behind.
#include "media/bmp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "media/dibheader.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A file in memory that fails once `limit` bytes have been written.
struct FakeFile {
    Bytes data;
    long limit = -1;  // -1: never fails
    bool opened = false, closed = false, removed = false, refuseOpen = false;
    bool failClose = false;
};
// The fakes get no context of their own, so they all act on this one object. It has to be reset to
// a fresh FakeFile before each write, or bytes and flags of the previous one would carry over.
FakeFile g_file;

void *FakeOpen(const char *)
{
    if (g_file.refuseOpen)
        return nullptr;
    g_file.opened = true;
    return &g_file;
}

// Stores byte by byte, so a failing call keeps what came before the limit, much as a full disk
// would. With a limit of 13 the first 13 bytes are kept and the 14th makes the call return 0.
int FakeWrite(void *file, const void *data, size_t size)
{
    auto *f = static_cast<FakeFile *>(file);
    const auto *bytes = static_cast<const unsigned char *>(data);
    for (size_t i = 0; i < size; ++i) {
        if (f->limit >= 0 && static_cast<long>(f->data.size()) >= f->limit)
            return 0;
        f->data.push_back(bytes[i]);
    }
    return 1;
}

// The file is marked closed even when failure is reported, so a test can tell a close that failed
// from one that was not tried. Nonzero means success.
int FakeClose(void *file)
{
    static_cast<FakeFile *>(file)->closed = true;
    return !static_cast<FakeFile *>(file)->failClose;
}

void FakeRemove(const char *)
{
    g_file.removed = true;
}

const BmpFileOps kFake = {FakeOpen, FakeWrite, FakeClose, FakeRemove};

// The top byte is widened to unsigned before its shift, since 0x80 or more shifted by 24 would
// reach the sign bit of an int.
uint32_t Le32(const Bytes &b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

struct Image {
    DibInfoHeader header = {};
    std::vector<DibRgb> colors;
    Bytes bits;
    Image(int32_t width, int32_t height, int bitCount, int colorCount)
    {
        header.size = 40;
        header.width = width;
        header.height = height;
        header.planes = 1;
        header.bitCount = static_cast<uint16_t>(bitCount);
        header.colorsUsed = static_cast<uint32_t>(colorCount);
        for (int i = 0; i < colorCount; ++i)
            colors.push_back(DibRgb{static_cast<uint8_t>(i), static_cast<uint8_t>(i + 1),
                                    static_cast<uint8_t>(i + 2), 0});
        const int64_t stride = DIB_RowBytes(width, bitCount);
        for (int64_t i = 0; i < stride * height; ++i)
            bits.push_back(static_cast<unsigned char>(i * 7));
    }
    // The view only borrows the header, colours and pixels, so the Image must outlive it. An empty
    // table goes out as a null pointer with a count of 0.
    BmpImage View() const
    {
        return BmpImage{reinterpret_cast<const unsigned char *>(&header),
                        colors.empty() ? nullptr : reinterpret_cast<const unsigned char *>(colors.data()),
                        static_cast<int32_t>(colors.size()), bits.data()};
    }
};

int Write(const Image &image)
{
    const BmpImage view = image.View();
    return BMP_WriteFile("x.bmp", &view, &kFake);
}

}  // namespace

TEST(BmpWriter, LayoutPerDepth)
{
    // Pixels start after 14 bytes of file header, 40 of info header and 4 per table entry: 54 +
    // 256 * 4 = 1078, and 54 + 2 * 4 = 62. Rows are padded to 4 bytes, so 5 pixels of 24 bits need
    // 15 bytes and fill 16.
    struct Case {
        int32_t width, height;
        int bits, colors;
        uint32_t offset;  // of the pixels
        int stride;
        int tableOwn;  // entries of the image's own colours written
    } cases[] = {
        {5, 3, 8, 256, 1078, 8, 256},
        {5, 3, 8, 16, 1078, 8, 16},  // a 16-colour table is padded, never read past
        {5, 3, 24, 0, 54, 16, 0},
        {20, 2, 1, 2, 62, 4, 2},     // two entries keep a 1-bit file readable
        {4, 1, 24, 0, 54, 12, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bits);
        g_file = FakeFile{};
        const Image image(c.width, c.height, c.bits, c.colors);
        ASSERT_EQ(Write(image), BMP_WRITTEN);
        const Bytes &f = g_file.data;
        ASSERT_EQ(f.size(), c.offset + static_cast<size_t>(c.stride) * c.height);
        EXPECT_EQ(f[0], 'B');
        EXPECT_EQ(f[1], 'M');
        EXPECT_EQ(Le32(f, 2), f.size());
        EXPECT_EQ(Le32(f, 6), 0u);
        EXPECT_EQ(Le32(f, 10), c.offset);
        EXPECT_EQ(std::memcmp(&f[14], &image.header, 40), 0);
        const size_t tableBytes = c.offset - 54;
        // Dividing by 4 turns a byte position into its table entry. With 16 own colours, bytes 0
        // to 63 must come from the image and bytes 64 to 1023 must be zero.
        for (size_t i = 0; i < tableBytes; ++i) {
            const unsigned char own = i / 4 < static_cast<size_t>(c.tableOwn)
                                          ? reinterpret_cast<const unsigned char *>(image.colors.data())[i]
                                          : 0;
            ASSERT_EQ(f[54 + i], own) << i;
        }
        EXPECT_EQ(Bytes(f.begin() + c.offset, f.end()), image.bits);
        EXPECT_TRUE(g_file.closed);
        EXPECT_FALSE(g_file.removed);
    }
}

TEST(BmpWriter, AFailedWriteAnywhereRemovesTheFile)
{
    const Image image(6, 4, 8, 256);
    g_file = FakeFile{};
    ASSERT_EQ(Write(image), BMP_WRITTEN);
    const long size = static_cast<long>(g_file.data.size());
    // The whole file is 1078 + 4 * 8 = 1110 bytes. The limits stop the write in the file header
    // (0, 1, 13), the info header (14, 53), the table (54, 600) and the pixels (1078 and the last
    // byte, 1109).
    for (long limit : {0L, 1L, 13L, 14L, 53L, 54L, 600L, 1078L, size - 1}) {
        SCOPED_TRACE(limit);
        g_file = FakeFile{};
        g_file.limit = limit;
        EXPECT_EQ(Write(image), BMP_WRITE_FAILED);
        EXPECT_TRUE(g_file.closed);
        EXPECT_TRUE(g_file.removed);
    }
    // The data went out but closing (flushing) failed: cut short as well.
    g_file = FakeFile{};
    g_file.failClose = true;
    EXPECT_EQ(Write(image), BMP_WRITE_FAILED);
    EXPECT_TRUE(g_file.removed);
}

TEST(BmpWriter, UnopenableFileAndBadHeaders)
{
    const Image image(6, 4, 8, 256);
    g_file = FakeFile{};
    g_file.refuseOpen = true;
    EXPECT_EQ(Write(image), BMP_CANNOT_OPEN);
    EXPECT_FALSE(g_file.removed);

    struct Case {
        int32_t width, height;
        int bits;
    } bad[] = {{0, 4, 8}, {-3, 4, 8}, {6, 0, 8}, {6, 4, 0}, {6, 4, 40}, {70000, 70000, 24}};
    for (const Case &c : bad) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bits);
        // Only the header is spoiled; the buffers stay those of a 6x4 picture. The writer must
        // therefore refuse on the header alone, before it opens a file or reads pixels by the
        // wrong size.
        Image broken(6, 4, 8, 256);
        broken.header.width = c.width;
        broken.header.height = c.height;
        broken.header.bitCount = static_cast<uint16_t>(c.bits);
        g_file = FakeFile{};
        EXPECT_EQ(Write(broken), BMP_BAD_IMAGE);
        EXPECT_FALSE(g_file.opened);
    }
}

TEST(BmpWriter, RealFileReplacesAnOldOne)
{
    const std::string path = testing::TempDir() + "bmp_writer_test.bmp";
    if (FILE *old = std::fopen(path.c_str(), "wb")) {
        std::fputs(std::string(5000, 'x').c_str(), old);
        std::fclose(old);
    }
    const Image image(3, 2, 24, 0);
    const BmpImage view = image.View();
    ASSERT_EQ(BMP_WriteFile(path.c_str(), &view, BMP_StdioOps()), BMP_WRITTEN);
    FILE *in = std::fopen(path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    // The buffer is larger than the 5000 bytes of the old file, so a leftover tail would show in
    // the size check. A clean result is 54 + 2 * 12 = 78 bytes.
    Bytes back(6000);
    back.resize(std::fread(back.data(), 1, back.size(), in));
    std::fclose(in);
    std::remove(path.c_str());
    ASSERT_EQ(back.size(), 54u + 2 * 12);
    EXPECT_EQ(Bytes(back.begin() + 54, back.end()), image.bits);
}
