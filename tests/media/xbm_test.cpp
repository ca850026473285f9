// XBM parsing: netpbm's X11 and X10 bitmaps parse to the pixels of the PBM
// they were made from; headers, declarations and odd texts parse or fail as
// the format's readers expect; the collector keeps a body of any size.
#include "media/xbm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/mem.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Gives an empty string when the file cannot be opened. Callers assert that the text, or what was
// made from it, is not empty, so a missing fixture fails the test and does not compare nothing
// with nothing.
std::string ReadFixture(const std::string &name)
{
    std::string path = std::string(EVANTOR_SOURCE_TREE) + "/tests/fixtures/xbm/" + name;
#ifdef _WIN32
    // Wine by default maps drive Z: to the root of the host's file system, which makes an absolute
    // host path usable from a Windows build.
    path = "Z:" + path;
#endif
    std::string data;
    // Binary mode keeps line ends as they are in the file, so the parser sees the fixture's own
    // bytes.
    FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        return data;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        data.append(buffer, n);
    std::fclose(file);
    return data;
}

// A plain PBM as the bitmap the parser makes: bottom-up rows, leftmost pixel
// in the top bit, 1 for black (the foreground).
Bytes BitsOfPbm(const std::string &pbm, int32_t *width, int32_t *height)
{
    int w = 0, h = 0, used = 0;
    // %n stores how many characters were read but does not count as a conversion, so success is 2,
    // not 3. On failure the result is empty and the caller's width and height are untouched.
    if (std::sscanf(pbm.c_str(), "P1 %d %d%n", &w, &h, &used) != 2)
        return {};
    // The stride comes from the parser's own rule, so the padding at the end of each row lines up
    // when whole buffers are compared.
    int32_t stride = XBM_RowStride(w);
    // The bytes start at 0, so only black pixels need writing, and the padding stays 0.
    Bytes bits(size_t(stride) * size_t(h));
    size_t at = size_t(used);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Plain PBM lets digits stand together or apart, so whatever is neither 0 nor 1 is
            // passed over.
            while (at < pbm.size() && pbm[at] != '0' && pbm[at] != '1')
                ++at;
            // The increment uses up a 0 as well as a 1. If the text ends early, the remaining
            // pixels stay white. For x = 10 in the top row of 5, the bit is 0x80 >> 2 = 0x20 in
            // byte 1 of buffer row 4.
            if (at < pbm.size() && pbm[at++] == '1')
                bits[size_t(h - 1 - y) * size_t(stride) + size_t(x / 8)] |= 0x80 >> (x % 8);
        }
    *width = w;
    *height = h;
    return bits;
}

TEST(XbmParse, NetpbmBitmapsParseToTheirPixels)
{
    // Both forms of a picture are held against one PBM. Widths 20, 37 and 29 end inside a byte. At
    // 20 and 37 a row also has an odd number of bytes, so in the X10 form half of its last 16-bit
    // value is unused.
    for (const char *name : {"p20x5", "p37x9", "p29x4", "p48x3"}) {
        int32_t pw = 0, ph = 0;
        Bytes expected = BitsOfPbm(ReadFixture(std::string(name) + ".pbm"), &pw, &ph);
        ASSERT_FALSE(expected.empty()) << name;
        for (const char *form : {".xbm", "-x10.xbm"}) {
            SCOPED_TRACE(std::string(name) + form);
            std::string text = ReadFixture(std::string(name) + form);
            ASSERT_FALSE(text.empty());
            int32_t w = -1, h = -1;
            unsigned char *bits = XBM_Parse(text.c_str(), &w, &h);
            ASSERT_NE(bits, nullptr);
            EXPECT_EQ(w, pw);
            EXPECT_EQ(h, ph);
            // The parser returns a bare pointer, so the length comes from the expected bitmap.
            // That is why the width and height are checked as well. Padding bytes are part of the
            // comparison.
            EXPECT_EQ(Bytes(bits, bits + expected.size()), expected);
            MEM_Free(bits);
        }
    }
}

TEST(XbmParse, TextsParseOrFailAsReadersExpect)
{
    // A case with width 0 expects failure, and then the row is left empty. Otherwise the row lists
    // the full stride, padding included.
    struct Case {
        const char *name;
        const char *text;
        int32_t width, height;  // 0: the parse fails
        std::vector<unsigned char> firstRow;  // the top image row's bytes (the last buffer row)
        int failure = XBM_NOT_A_BITMAP;       // why it fails
    };
    // XBM puts the leftmost pixel in the lowest bit and the bitmap in the highest, so each byte
    // comes out mirrored: 0x01 gives 0x80 and 0x0f gives 0xF0. X10 values are 16 bits with the low
    // byte first, so 0x8001 gives 0x80, 0x01. At 20 pixels a row needs 3 bytes, which is why
    // 0xff03 adds only 0xC0.
    const Case cases[] = {
        {"name without underscore, 0x01 is the leftmost pixel",
         "#define width 8\n#define height 1\nstatic char b[] = {\n0x01 };\n", 8, 1, {0x80, 0, 0, 0}},
        {"the part after the last underscore",
         "#define my_icon_width 16\n#define my_icon_height 1\nstatic unsigned char my_icon_bits[] = {\n"
         "0x0f, 0xf0};\n",
         16, 1, {0xF0, 0x0F, 0, 0}},
        {"values on the declaration line are not read",
         "#define a_width 8\n#define a_height 1\nstatic char a_bits[] = { 0xff,\n 0x03 };\n", 8, 1,
         {0xC0, 0, 0, 0}},
        {"X10, 20 wide: the second value's high byte is dropped",
         "#define a_width 20\n#define a_height 1\nstatic short a_bits[] = {\n0x8001, 0xff03 };\n", 20, 1,
         {0x80, 0x01, 0xC0, 0}},
        {"X10, 32 wide: both bytes of both values",
         "#define a_width 32\n#define a_height 1\nstatic short a_bits[] = {\n0x0201, 0x0804 };\n", 32, 1,
         {0x80, 0x40, 0x20, 0x10}},
        {"CR LF line ends, hex without 0x, ncolors and pixel ignored",
         "#define a_ncolors 2\r\n#define a_width 8\r\n#define a_height 1\r\n#define a_pixel 1\r\n"
         "static char a_bits[] = {\r\nff};\r\n",
         8, 1, {0xFF, 0, 0, 0}},
        {"an empty line after a line end is part of it",
         "#define a_width 8\n\n#define a_height 1\nstatic char a_bits[] = {\n0x80};\n", 8, 1,
         {0x01, 0, 0, 0}},
        {"text ending inside the array: missing values are 0",
         "#define a_width 16\n#define a_height 2\nstatic char a_bits[] = {\n0xff, 0x01", 16, 2,
         {0xFF, 0x80, 0, 0}},
        {"other lines are skipped",
         "/* made by hand */\n#define a_width 8\n#define a_x_hot 3\n#define a_height 1\n"
         "static int other[] = {\nstatic char a_bits[] = {\n0x01};\n",
         8, 1, {0x80, 0, 0, 0}},
        {"a blank line before the defines", "\n#define a_width 8\n#define a_height 1\n"
                                            "static char a_bits[] = {\n0x01};\n", 0, 0, {}},
        {"a line of blanks before the array", "#define a_width 8\n#define a_height 1\n \t \n"
                                              "static char a_bits[] = {\n0x01};\n", 0, 0, {}},
        {"a pointer declaration", "#define a_width 8\n#define a_height 1\n"
                                  "static char *a_bits[] = {\n0x01};\n", 0, 0, {}},
        {"no height", "#define a_width 8\nstatic char a_bits[] = {\n0x01};\n", 0, 0, {}},
        {"no array", "#define a_width 8\n#define a_height 1\n", 0, 0, {}},
        {"const is not a known type", "#define a_width 8\n#define a_height 1\n"
                                      "static const char a_bits[] = {\n0x01};\n", 0, 0, {}},
        {"negative width", "#define a_width -8\n#define a_height 1\nstatic char a_bits[] = {\n0x01};\n",
         0, 0, {}},
        {"width past the limit",
         "#define a_width 4294967304\n#define a_height 1\nstatic char a_bits[] = {\n0x01};\n", 0, 0, {},
         XBM_TOO_LARGE},
        {"65535 x 65535",
         "#define a_width 65535\n#define a_height 65535\nstatic char a_bits[] = {\n0x01};\n", 0, 0, {},
         XBM_TOO_LARGE},
        {"too many pixels",
         "#define a_width 32767\n#define a_height 32767\nstatic char a_bits[] = {\n0x01};\n", 0, 0, {},
         XBM_TOO_LARGE},
        {"empty text", "", 0, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starting at -1 shows that the parser writes both sizes even when it fails, since failing
        // cases expect 0.
        int32_t w = -1, h = -1;
        int failure = -1;
        unsigned char *bits = XBM_Parse(c.text, &w, &h, &failure);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        if (!c.width) {
            EXPECT_EQ(bits, nullptr);
            // The reason matters as much as the failure. The width 4294967304 is 2^32 + 8, so a
            // number cut to 32 bits would read as 8 and be accepted.
            EXPECT_EQ(failure, c.failure);
            continue;
        }
        // A success must overwrite the -1 with 0, so callers can rely on the reason after either
        // outcome.
        EXPECT_EQ(failure, 0);
        ASSERT_NE(bits, nullptr);
        int32_t stride = XBM_RowStride(w);
        // This has to stop the case when it fails, because the stride decides how many bytes are
        // read below.
        ASSERT_EQ(size_t(stride), c.firstRow.size());
        // Rows are stored bottom-up, so the top image row is the last one. In the 16 x 2 case it
        // starts at byte 4.
        const unsigned char *top = bits + size_t(h - 1) * size_t(stride);
        EXPECT_EQ(Bytes(top, top + stride), c.firstRow);
        MEM_Free(bits);
    }
}

TEST(XbmParse, LongLinesAreReadInPieces)
{
    // 600 characters of comment: its second piece starts mid-comment and is
    // skipped like the first.
    std::string text = "/*" + std::string(598, 'x') + "\n#define a_width 8\n#define a_height 1\n"
                       "static char a_bits[] = {\n0x01};\n";
    int32_t w = 0, h = 0;
    unsigned char *bits = XBM_Parse(text.c_str(), &w, &h);
    // The piece without the opening comment mark must not be taken for a blank or broken line,
    // which would end the parse before the defines.
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(w, 8);
    MEM_Free(bits);
    // A piece that holds only blanks is a blank line.
    text = std::string(XBM_MAX_LINE, 'x') + "    \n#define a_width 8\n#define a_height 1\n"
           "static char a_bits[] = {\n0x01};\n";
    // The x's fill the first piece, so the second has only the blanks. It counts as a blank line
    // ahead of the defines and fails the parse, just as a truly empty line does.
    EXPECT_EQ(XBM_Parse(text.c_str(), &w, &h), nullptr);
}

TEST(XbmCollector, KeepsBodiesOfAnySizeAndOnlyCountsAfterMemoryRunsOut)
{
    // A body past its announced length, a byte at a time, and one far
    // larger than the reserve ahead of its length.
    struct Case {
        // The announced length, the bytes that really come, and how many are passed per write.
        size_t expected, actual, piece;
    };
    for (const Case &c : {Case {10, 70000, 1}, Case {0, 100000, 333}, Case {SIZE_MAX / 2, 5000, 100}}) {
        XbmCollector collector;
        ASSERT_EQ(XBM_CollectorStart(&collector, c.expected), 0);
        // The announced length is only a hint. For SIZE_MAX / 2 the first buffer must stay within
        // the cap, or the start would fail for a body of 5000 bytes.
        EXPECT_LE(collector.capacity, XBM_MAX_RESERVE);
        // Kept because a first buffer may already be larger than twice a small body, which the
        // bound on growth below has to allow.
        size_t first = collector.capacity;
        std::string body;
        // The pattern repeats every 23 characters, which divides none of the larger piece sizes,
        // so a lost or misplaced piece changes the text. It has no NUL, so the comparison as a C
        // string covers the whole body.
        for (size_t i = 0; i < c.actual; ++i)
            body.push_back(static_cast<char>('a' + i % 23));
        // The last piece may be shorter: 100000 bytes in pieces of 333 leave 100 for the end.
        for (size_t at = 0; at < body.size(); at += c.piece)
            EXPECT_TRUE(XBM_CollectorWrite(&collector, body.data() + at,
                                           std::min(c.piece, body.size() - at)));
        const char *text = XBM_CollectorText(&collector);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::string(text), body);
        // Growth may at most about double what is needed, so a long body does not tie up far more
        // memory than it has bytes.
        EXPECT_LE(collector.capacity, std::max(2 * body.size() + 2, first));
        XBM_CollectorFree(&collector);
    }

    // No first buffer, and a growth that fails: bytes are counted, the text
    // is gone.
    XbmCollector collector;
    MEM_FailAfter(0);
    // A failed start still leaves a collector that can be written to, asked for its text and
    // freed.
    EXPECT_EQ(XBM_CollectorStart(&collector, 0), -1);
    MEM_FailAfter(-1);
    EXPECT_FALSE(XBM_CollectorWrite(&collector, "abc", 3));
    EXPECT_EQ(collector.held, 3u);
    EXPECT_EQ(XBM_CollectorText(&collector), nullptr);
    XBM_CollectorFree(&collector);

    // A freed collector can be started again. This time the first buffer exists and the later
    // growth is what fails.
    ASSERT_EQ(XBM_CollectorStart(&collector, 4), 0);
    EXPECT_TRUE(XBM_CollectorWrite(&collector, "abc", 3));
    MEM_FailAfter(0);
    EXPECT_FALSE(XBM_CollectorWrite(&collector, "defgh", 5));
    MEM_FailAfter(-1);
    // Memory is available again, but the collector does not resume: the lost bytes would leave a
    // gap in the text.
    EXPECT_FALSE(XBM_CollectorWrite(&collector, "i", 1));
    // 3 + 5 + 1: the refused writes count too, so the length of the body is still known.
    EXPECT_EQ(collector.held, 9u);
    EXPECT_EQ(XBM_CollectorText(&collector), nullptr);
    XBM_CollectorFree(&collector);
}

}  // namespace
