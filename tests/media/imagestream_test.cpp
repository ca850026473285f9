// The put string of the image streams feeds bytes as a block does.  The
// JPEG and XBM streams hand their pixels to the image cache: a JPEG
// entry gets the display's format as it arrives and keeps the rows of a
// stopped progressive load; failures after the hand-off leave the cache
// the only owner; XBM bodies become 1-bit entries, and "-grab" dumps them
// only when asked to; a picture too large to hold says so.
#include "media/gifstream.h"
#include "media/jpegstream.h"
#include "media/xbmstream.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "media/dib.h"
#include "media/gif.h"
#include "media/image.h"
#include "media/jpeg.h"
#include "media/xbm.h"
#include "media/dibheader.h"
#include "net/request.h"
#include "net/stream.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Gives an empty vector for a file that cannot be opened as well as for an empty one. The fixture
// users therefore check empty() before decoding, and the grab test reads an empty result as
// "nothing was dumped".
Bytes ReadFile(const std::string &path)
{
    Bytes data;
    FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        return data;
    unsigned char buffer[4096];
    size_t n;
    // The last read is usually short, so exactly n bytes are appended and not the whole buffer. A
    // count of 0 ends the loop at the end of the file or on a read error.
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        data.insert(data.end(), buffer, buffer + n);
    std::fclose(file);
    return data;
}

Bytes Fixture(const std::string &name)
{
    // The source tree's path is put on drive Z:, so the fixtures are found whatever the current
    // directory is.
    return ReadFile("Z:" + std::string(EVANTOR_SOURCE_TREE) + "/tests/fixtures/" + name);
}

// Far above the single entry a test here holds at a time, so no entry is evicted while a test
// still looks at it.
int CacheCapacity()
{
    return 50;
}

// A request aimed at the entry's URL, as the fetch makes it.
struct Aimed {
    Request request = {};
    LoadTarget target = {};
    // request points at the target inside the same object, and the target keeps the caller's
    // pointer to the URL. Keep the object in place, uncopied, and the URL alive until the stream
    // has been freed or aborted.
    explicit Aimed(const char *url)
    {
        target.requestedUrl = const_cast<char *>(url);
        request.target = &target;
    }
};

// Runs the streams against the real image cache with its real freeing function. Progressive
// display and a depth of 24 are the starting state, which a test may change for its own cases
// because TearDown resets both.
class ImageStreams : public ::testing::Test {
protected:
    void SetUp() override
    {
        ImageCacheHooks hooks = {};
        hooks.freeImageData = IMG_FreeImageData;
        hooks.capacity = CacheCapacity;
        IMG_SetCacheHooks(&hooks);
        // The preferences are global to the test program, so the old value is kept and put back
        // for the tests that follow.
        savedProgressive_ = g_prefs.progressiveImages;
        g_prefs.progressiveImages = 1;
        // The depth selects the pixel format of a JPEG entry. Setting it here keeps the results
        // independent of the display the tests run on.
        PAL_SetDisplayDepth(24);
    }
    void TearDown() override
    {
        // The cache goes first, while freeImageData is still installed, because the pixels of the
        // entries are freed through that hook.
        IMG_FreeCache();
        IMG_SetCacheHooks(nullptr);
        g_prefs.progressiveImages = savedProgressive_;
        PAL_SetDisplayDepth(0);
    }

    // Feeds the bytes [from, to) in pieces of block bytes, the last one shorter: 150 bytes in
    // blocks of 64 go as 64, 64 and 22. The stream's answers are ignored, so data keeps coming
    // after a decoder has failed. block must not be 0, or the loop would not advance.
    static void Put(Stream *stream, const Bytes &data, size_t from, size_t to, size_t block)
    {
        for (size_t at = from; at < to; at += block)
            STREAM_PutBlock(stream, reinterpret_cast<const char *>(&data[at]),
                            int(std::min(block, to - at)));
    }

    int savedProgressive_ = 0;
};

TEST_F(ImageStreams, JpegEntryTakesTheDisplaysPixelsAsTheyArrive)
{
    const char *url = "http://host/photo.jpg";
    Bytes file = Fixture("jpeg/baseline.jpg");
    ASSERT_FALSE(file.empty());
    struct Case {
        int depth;
        int mode;
        int progressive;
    };
    // Each depth is paired with the decoder mode whose pixels the entry must end up with. The
    // 4-bit case also turns progressive display off, to cover the late hand-off.
    for (const Case &c : {Case {24, JPEG_MODE_TRUE_COLOR, 1}, Case {8, JPEG_MODE_PALETTE, 1},
                          Case {4, JPEG_MODE_VGA, 0}}) {
        SCOPED_TRACE(c.depth);
        PAL_SetDisplayDepth(c.depth);
        g_prefs.progressiveImages = c.progressive;
        ImageInfo *entry = IMG_GetEntry(url, 0, 0, nullptr, -1);
        ASSERT_NE(entry, nullptr);
        // No fetch runs here, so the test sets the mark itself. The streams leave this bit alone,
        // which is why the flags expected below contain IMG_FETCHING.
        entry->flags = IMG_FETCHING;
        Aimed aimed(url);
        Stream *stream = JPEG_New(nullptr, &aimed.request, nullptr, 0, 0, nullptr);
        ASSERT_NE(stream, nullptr);
        // Handed over with the first rows and drawn as they come; without
        // progressive display only at the end.  (An 8-bit display's header
        // marks the entry IMG_PROGRAM_PALETTE.)
        bool partShown = false;
        // The entry is looked at after each 64 bytes. partShown becomes true only if some look
        // finds more than 0 but fewer than all rows ready, which proves that rows arrive before
        // the picture is complete.
        for (size_t at = 0; at < file.size(); at += 64) {
            Put(stream, file, at, std::min(at + 64, file.size()), 64);
            if (!c.progressive) {
                // This holds even after the last block: without progressive display the rows are
                // handed over by STREAM_Free.
                EXPECT_EQ(entry->bits, nullptr);
            } else if (entry->bits) {
                EXPECT_EQ(entry->flags & ~IMG_PROGRAM_PALETTE, IMG_FETCHING | IMG_DISPLAY_READY);
                partShown |= entry->rowsReady > 0 && entry->rowsReady < entry->height;
            }
        }
        EXPECT_EQ(partShown, c.progressive != 0);
        STREAM_Free(stream);
        ASSERT_EQ(entry->flags & ~IMG_PROGRAM_PALETTE, IMG_FETCHING | IMG_DISPLAY_READY);
        ASSERT_NE(entry->bits, nullptr);
        EXPECT_EQ(entry->width, 61);
        EXPECT_EQ(entry->height, 45);
        EXPECT_EQ(entry->rowsReady, 45);
        int32_t w = 0, h = 0;
        // The reference is the same file decoded in one go in the same mode, so feeding in small
        // pieces must not change a single byte.
        unsigned char *expected = JPEG_DecodeBuffer(file.data(), file.size(), &w, &h, c.mode, nullptr);
        ASSERT_NE(expected, nullptr);
        // Rows are padded to a multiple of 4 bytes: 61 pixels take 183 bytes in true colour,
        // rounded up to 184, and 61 rounded up to 64 in the other modes. The comparison covers the
        // padding too.
        size_t stride = (size_t(w) * (c.mode == JPEG_MODE_TRUE_COLOR ? 3 : 1) + 3) & ~size_t(3);
        EXPECT_EQ(std::memcmp(entry->bits, expected, stride * size_t(h)), 0);
        DIB_FreeBits(expected);
        // The next case uses the same URL and must start from a new entry, not from these rows.
        IMG_FreeCache();
    }
}

TEST_F(ImageStreams, JpegEndingsSettleTheEntry)
{
    const char *url = "http://host/scan.jpg";
    Bytes file = Fixture("jpeg/progressive.jpg");
    ASSERT_FALSE(file.empty());
    // The file up to its second scan: the first scan has shown.
    size_t second = 0;
    // Looks for the second FF DA, the marker that starts a scan. Within compressed scan data an FF
    // byte is followed by 00 or a restart marker, so picture data cannot be mistaken for it.
    for (size_t i = 0, scans = 0; i + 1 < file.size() && !second; ++i)
        if (file[i] == 0xFF && file[i + 1] == 0xDA && ++scans == 2)
            second = i;
    ASSERT_GT(second, 0u);
    // A Huffman table segment of 0x13 = 19 bytes: 2 for the length, 1 for the table's class and
    // number, 16 for the code counts. Each count is 255, which cannot be met, as there are only
    // two codes of 1 bit.
    Bytes brokenTable = {0xFF, 0xC4, 0x00, 0x13, 0x00};
    brokenTable.insert(brokenTable.end(), 16, 0xFF);

    struct Case {
        const char *name;
        size_t fed;
        bool breakIt;   // a broken table follows
        int abortCode;  // 1: the data ends normally
        uint32_t flags;
        bool keepsBits;
    };
    // The first two cases feed the same bytes and differ only in the abort code: a stop by the
    // user keeps the rows as a partial picture, another failure drops them. Data that merely ends
    // early counts as a finished picture. The flags are given without IMG_FETCHING.
    const Case cases[] = {
        {"stopped after the first scan", second, false, FMT_ABORT_BY_USER, IMG_PARTIAL, true},
        {"failed after the first scan", second, false, -1, IMG_FAILED, false},
        {"stopped before any rows", 40, false, FMT_ABORT_BY_USER, IMG_NEEDS_FETCH, false},
        {"a broken table after the hand-off", second, true, 1, IMG_FAILED, false},
        {"cut off after the first scan", second, false, 1, IMG_DISPLAY_READY, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ImageInfo *entry = IMG_GetEntry(url, 0, 0, nullptr, -1);
        ASSERT_NE(entry, nullptr);
        entry->flags = IMG_FETCHING;
        Aimed aimed(url);
        Stream *stream = JPEG_New(nullptr, &aimed.request, nullptr, 0, 0, nullptr);
        ASSERT_NE(stream, nullptr);
        Put(stream, file, 0, c.fed, 64);
        if (c.breakIt) {
            // The table fails the put although rows were already handed over. The stream then ends
            // through STREAM_Free like a good one, and the entry must still come out failed and
            // without bits.
            EXPECT_FALSE(STREAM_PutBlock(stream, reinterpret_cast<const char *>(brokenTable.data()),
                                         int(brokenTable.size())));
        }
        // A stream is ended by exactly one of the two calls.
        if (c.abortCode == 1)
            STREAM_Free(stream);
        else
            STREAM_Abort(stream, c.abortCode);
        EXPECT_EQ(entry->flags, IMG_FETCHING | c.flags);
        EXPECT_EQ(entry->bits != nullptr, c.keepsBits);
        if (c.keepsBits) {
            EXPECT_EQ(entry->width, 61);
            EXPECT_GE(entry->pass, 1);
        }
        IMG_FreeCache();  // frees what the entry holds, once
    }

    // A body for a URL the cache does not hold is dropped with its bits.
    Aimed stray("http://host/not-cached.jpg");
    // Nothing asked the cache for this URL, so the hand-off is refused, and it must not create an
    // entry either.
    Stream *stream = JPEG_New(nullptr, &stray.request, nullptr, 0, 0, nullptr);
    ASSERT_NE(stream, nullptr);
    Put(stream, file, 0, file.size(), 500);
    STREAM_Free(stream);
    EXPECT_EQ(IMG_FindEntry("http://host/not-cached.jpg"), nullptr);
}

// The put string of every image stream decodes the string's bytes as a
// block would, answers as the put block does (non-zero while the data is
// taken, 0 once the decoder has failed) and takes an empty string.
TEST_F(ImageStreams, PutStringFeedsItsBytesLikeABlock)
{
    const char *url = "http://host/pic";
    Bytes gif = Fixture("gif/plain.gif");
    Bytes xbm = Fixture("xbm/p37x9-x10.xbm");
    ASSERT_FALSE(gif.empty());
    ASSERT_FALSE(xbm.empty());
    int32_t w = 0, h = 0;
    GifRgbQuad quads[256];
    unsigned char *gifBits = GIF_DecodeBuffer(gif.data(), gif.size(), &w, &h, quads, nullptr, nullptr);
    ASSERT_NE(gifBits, nullptr);
    // One byte per pixel, each row padded to a multiple of 4 bytes.
    const size_t gifSize = ((size_t(w) + 3) & ~size_t(3)) * size_t(h);
    const std::string text(xbm.begin(), xbm.end());
    unsigned char *xbmBits = XBM_Parse(text.c_str(), &w, &h);
    ASSERT_NE(xbmBits, nullptr);
    const size_t xbmSize = size_t(XBM_RowStride(w)) * size_t(h);

    // GIF: the signature as strings, the rest as a block, bytes after the
    // image still taken.
    ImageInfo *entry = IMG_GetEntry(url, 0, 0, nullptr, -1);
    ASSERT_NE(entry, nullptr);
    Aimed aimed(url);
    Stream *stream = GIF_New(nullptr, &aimed.request, nullptr, 0, 0, nullptr);
    ASSERT_NE(stream, nullptr);
    // The six signature bytes arrive as 3, 0 and 3, so the decoder has to keep an incomplete
    // signature between calls.
    EXPECT_NE(STREAM_PutString(stream, "GIF"), 0);
    EXPECT_NE(STREAM_PutString(stream, ""), 0);
    EXPECT_NE(STREAM_PutString(stream, "89a"), 0);
    // Starts at 6 to skip the fixture's own signature, which the strings above have replaced.
    Put(stream, gif, 6, gif.size(), 4096);
    EXPECT_NE(STREAM_PutString(stream, "trailing"), 0);
    STREAM_Free(stream);
    ASSERT_NE(entry->bits, nullptr);
    EXPECT_EQ(std::memcmp(entry->bits, gifBits, gifSize), 0);
    IMG_FreeCache();

    // A signature the decoder refuses fails the put string and every put after.
    entry = IMG_GetEntry(url, 0, 0, nullptr, -1);
    Aimed bad(url);
    stream = GIF_New(nullptr, &bad.request, nullptr, 0, 0, nullptr);
    ASSERT_NE(stream, nullptr);
    // The failure sticks: a correct signature and a single character are refused afterwards as
    // well.
    EXPECT_EQ(STREAM_PutString(stream, "GIF88a"), 0);
    EXPECT_EQ(STREAM_PutString(stream, "GIF89a"), 0);
    EXPECT_EQ(STREAM_PutCharacter(stream, ','), 0);
    STREAM_Free(stream);
    // IMG_FETCHING was not set on this entry, so the failure stands alone and has replaced the
    // IMG_NEEDS_FETCH of a new entry.
    EXPECT_EQ(entry->flags, IMG_FAILED);
    IMG_FreeCache();

    // XBM: the text in two strings.
    entry = IMG_GetEntry(url, 0, 0, nullptr, -1);
    Aimed whole(url);
    stream = XBM_New(nullptr, &whole.request, nullptr, 0, 0, nullptr);
    ASSERT_NE(stream, nullptr);
    EXPECT_NE(STREAM_PutString(stream, text.substr(0, 10).c_str()), 0);
    EXPECT_NE(STREAM_PutString(stream, text.substr(10).c_str()), 0);
    STREAM_Free(stream);
    ASSERT_NE(entry->bits, nullptr);
    EXPECT_EQ(std::memcmp(entry->bits, xbmBits, xbmSize), 0);
    // The reference pixels belong to the test; those of the entries went with the cache.
    DIB_FreeBits(gifBits);
    DIB_FreeBits(xbmBits);
}

TEST_F(ImageStreams, XbmBodiesBecomeOneBitEntries)
{
    const char *url = "http://host/icon.xbm";
    Bytes text = Fixture("xbm/p37x9-x10.xbm");
    ASSERT_FALSE(text.empty());
    std::string body(text.begin(), text.end());
    int32_t w = 0, h = 0;
    unsigned char *expected = XBM_Parse(body.c_str(), &w, &h);
    ASSERT_NE(expected, nullptr);

    struct Case {
        const char *name;
        const char *body;  // NULL: the fixture
        int32_t contentLength;
        int abortCode;     // 1: the data ends normally
        uint32_t flags;
    };
    // A content length of 0 means that the size is not known beforehand, and the result must be
    // the same as with a known one. The text without a bits array is an ordinary body that ends
    // normally, yet yields no picture.
    const Case cases[] = {
        {"whole, length known", nullptr, int32_t(text.size()), 1, IMG_ONE_BIT},
        {"whole, length unknown", nullptr, 0, 1, IMG_ONE_BIT},
        {"no bitmap", "#define a_width 8\n", 0, 1, IMG_FAILED},
        {"stopped", nullptr, 0, FMT_ABORT_BY_USER, IMG_NEEDS_FETCH},
        {"failed", nullptr, 0, -1, IMG_FAILED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ImageInfo *entry = IMG_GetEntry(url, 0, 0, nullptr, -1);
        ASSERT_NE(entry, nullptr);
        entry->flags = IMG_FETCHING;
        Aimed aimed(url);
        aimed.request.contentLength = c.contentLength;
        Stream *stream = XBM_New(nullptr, &aimed.request, nullptr, 0, 0, nullptr);
        ASSERT_NE(stream, nullptr);
        Bytes data = c.body ? Bytes(c.body, c.body + std::strlen(c.body)) : text;
        // Single characters and blocks of up to 5 bytes.
        for (size_t at = 0, n; at < data.size(); at += n) {
            // The size follows from the position: 1 byte at 0, 2 at 1, 4 at 3, 3 at 7, then 1
            // again at 10. The minimum keeps the last piece inside the data.
            n = std::min<size_t>(1 + at % 5, data.size() - at);
            // Each put is accepted, even for the body without a bitmap: that failure shows only
            // once the stream ends.
            EXPECT_TRUE(n == 1 ? STREAM_PutCharacter(stream, data[at])
                               : STREAM_PutBlock(stream, reinterpret_cast<const char *>(&data[at]),
                                                 int(n)));
        }
        if (c.abortCode == 1)
            STREAM_Free(stream);
        else
            STREAM_Abort(stream, c.abortCode);
        EXPECT_EQ(entry->flags, IMG_FETCHING | c.flags);
        if (c.flags == IMG_ONE_BIT) {
            EXPECT_EQ(entry->width, 37);
            EXPECT_EQ(entry->height, 9);
            EXPECT_EQ(entry->rowsReady, 9);  // shown whole
            ASSERT_NE(entry->bits, nullptr);
            EXPECT_EQ(std::memcmp(entry->bits, expected, size_t(XBM_RowStride(w)) * size_t(h)), 0);
        } else {
            EXPECT_EQ(entry->bits, nullptr);
        }
        IMG_FreeCache();
    }
    DIB_FreeBits(expected);
}

// Global because the error hook below is a lambda without captures and has no other place to put
// its lines.
std::vector<std::string> g_reported;

// A GIF or JPEG whose header claims width x height, with a little data after it.
Bytes GifOfSize(int width, int height)
{
    // The size stands low byte first, once for the screen and again for the image after the comma:
    // 8193 = 0x2001 is written as 01 20. The few bytes of picture data come nowhere near the
    // claimed size.
    Bytes gif = {'G', 'I', 'F', '8', '9', 'a', uint8_t(width), uint8_t(width >> 8),
                 uint8_t(height), uint8_t(height >> 8), 0x80, 0, 0, 0, 0, 0, 255, 255, 255,
                 ',', 0, 0, 0, 0, uint8_t(width), uint8_t(width >> 8), uint8_t(height),
                 uint8_t(height >> 8), 0, 2, 2, 0x44, 0x01, 0};
    return gif;
}

// Returns a copy of base with the size in its frame header replaced. If no frame header is met
// before something that is not a marker, the copy keeps its old size.
Bytes JpegOfSize(const Bytes &base, int width, int height)
{
    Bytes jpeg = base;
    for (size_t i = 2; i + 9 < jpeg.size();) {
        if (jpeg[i] != 0xFF)
            break;
        // The length is stored high byte first and counts its own 2 bytes but not the 2 of the
        // marker, hence the step of 2 + length below.
        const size_t length = size_t(jpeg[i + 2]) << 8 | jpeg[i + 3];
        // C0 and C2 are the baseline and progressive frame headers. The height comes before the
        // width, after one byte of sample precision, and the loop's bound of i + 9 keeps all four
        // writes inside the data.
        if (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2) {
            jpeg[i + 5] = uint8_t(height >> 8), jpeg[i + 6] = uint8_t(height);
            jpeg[i + 7] = uint8_t(width >> 8), jpeg[i + 8] = uint8_t(width);
            break;
        }
        i += 2 + length;
    }
    return jpeg;
}

TEST_F(ImageStreams, PicturesTooLargeToHoldSaySo)
{
    ErrorHooks errors = {};
    errors.showLine = [](BrowserWindow *, const char *line) { g_reported.push_back(line); };
    ERR_SetHooks(&errors);
    const Bytes baseline = Fixture("jpeg/baseline.jpg");
    ASSERT_FALSE(baseline.empty());
    // Only one byte of bits follows, whatever size the text claims.
    auto xbm = [](int width, int height) {
        const std::string text = "#define a_width " + std::to_string(width) +
                                 "\n#define a_height " + std::to_string(height) +
                                 "\nstatic char a_bits[] = {\n0x01 };\n";
        return Bytes(text.begin(), text.end());
    };
    using Maker = Stream *(*)(BrowserWindow *, Request *, void *, int, int, Stream *);
    struct Case {
        const char *name;
        Maker make;
        Bytes body;
    };
    // 8193 x 8192 is 67,117,056 pixels, just 8192 more than 8192 x 8192. 65535 x 65535 is
    // 4,294,836,225, beyond a signed 32-bit number. At 1 bit per pixel, 32767 x 32767 still needs
    // rows of 4096 bytes, about 134 million bytes in all.
    const Case cases[] = {
        {"GIF 65535 x 65535", GIF_New, GifOfSize(65535, 65535)},
        {"GIF 8193 x 8192", GIF_New, GifOfSize(8193, 8192)},
        {"JPEG 65535 x 65535", JPEG_New, JpegOfSize(baseline, 65535, 65535)},
        {"JPEG 65500 x 65500", JPEG_New, JpegOfSize(baseline, 65500, 65500)},
        {"JPEG 8193 x 8192", JPEG_New, JpegOfSize(baseline, 8193, 8192)},
        {"XBM 65535 x 65535", XBM_New, xbm(65535, 65535)},
        {"XBM 32767 x 32767", XBM_New, xbm(32767, 32767)},
    };
    const char *url = "http://host/huge";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_reported.clear();
        ImageInfo *entry = IMG_GetEntry(url, 0, 0, nullptr, -1);
        ASSERT_NE(entry, nullptr);
        entry->flags = IMG_FETCHING;
        Aimed aimed(url);
        Stream *stream = c.make(nullptr, &aimed.request, nullptr, 0, 0, nullptr);
        ASSERT_NE(stream, nullptr);
        Put(stream, c.body, 0, c.body.size(), 64);
        STREAM_Free(stream);
        EXPECT_EQ(entry->flags, IMG_FETCHING | IMG_FAILED);
        EXPECT_EQ(entry->bits, nullptr);
        // Comparing the whole list demands exactly one line, so blocks that arrive after the
        // refusal must not report it again.
        EXPECT_EQ(g_reported, std::vector<std::string>{
                                  "The program was unable to load an image because it is too "
                                  "large."});
        IMG_FreeCache();
    }
    // The fixture resets only the cache hooks, so the test takes its error hook out itself.
    ERR_SetHooks(nullptr);
}

TEST_F(ImageStreams, GrabWritesDumpsOnlyWhenAsked)
{
    char temp[MAX_PATH];
    ASSERT_GT(GetTempPathA(sizeof temp, temp), 0u);
    std::string directory = std::string(temp) + "evantor-grab-test";
    // A directory left by an earlier run is fine, so the result is ignored. The files are deleted
    // next, as old dumps would look like new ones.
    CreateDirectoryA(directory.c_str(), nullptr);
    for (const char *name : {"img0.xbm", "img1.xbm", "img2.xbm", "images.txt"})
        DeleteFileA((directory + "\\" + name).c_str());

    // The second body is no bitmap at all: a dump holds what was received, whether or not it can
    // be decoded.
    const std::string bodies[] = {"#define a_width 8\n#define a_height 1\nstatic char a_bits[] = {\n0x01};\n",
                                  "not a bitmap at all", "#define b_width 8\n"};
    // The cache has no entry for this URL, so the pixels are dropped and only the dump can be
    // seen.
    auto receive = [&](const std::string &body) {
        Aimed aimed("http://host/grab.xbm");
        Stream *stream = XBM_New(nullptr, &aimed.request, nullptr, 0, 0, nullptr);
        ASSERT_NE(stream, nullptr);
        STREAM_PutBlock(stream, body.data(), int(body.size()));
        STREAM_Free(stream);
    };
    // Not asked for: nothing is written.
    XBM_SetGrabDirectory(nullptr);
    // This body takes no number: the first one received after the directory is set still becomes
    // img0.xbm.
    receive(bodies[2]);
    EXPECT_TRUE(ReadFile(directory + "\\img0.xbm").empty());
    EXPECT_TRUE(ReadFile(directory + "\\images.txt").empty());

    XBM_SetGrabDirectory(directory.c_str());
    receive(bodies[0]);
    receive(bodies[1]);
    XBM_SetGrabDirectory(nullptr);
    receive(bodies[2]);
    for (int i = 0; i < 2; ++i) {
        Bytes dump = ReadFile(directory + "\\img" + std::to_string(i) + ".xbm");
        // The line ends are compared as they stand, so the dumps must be written in binary, unlike
        // the index.
        EXPECT_EQ(std::string(dump.begin(), dump.end()), bodies[i]) << i;
    }
    EXPECT_TRUE(ReadFile(directory + "\\img2.xbm").empty());
    // The index names the latest dump (a text file: CR LF is its line end).
    Bytes index = ReadFile(directory + "\\images.txt");
    std::string line(index.begin(), index.end());
    line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
    // Two dumps were made but one name is expected, so the index is rewritten for each dump, not
    // appended to.
    EXPECT_EQ(line, "img1.xbm\n");
}

}  // namespace
