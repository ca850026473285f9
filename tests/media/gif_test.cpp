// The GIF decoder: the fixtures decode to ImageMagick's pixels whether they
// arrive whole, byte by byte or in random chunks; rows show as they arrive;
// truncated and broken files keep what they have or fail cleanly.
#include "media/gif.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/mem.h"
#include "media/dibheader.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Feeds GIF bytes to the streaming decoder and checks the 8-bit pixel indices, colours, counters
// and text reports that come out. Most tests call Decode, which starts a GifReader, puts the data
// in the chosen pieces and lets Finish copy the result into a Decoded before the reader is freed.
// Tests that must look at the decoder between bytes, or test ownership of the bits, drive a
// GifReader themselves. Input comes from fixture files or is built byte by byte with Encode,
// Header and WithImage. Reports collect in this shared vector, so it must be cleared before each
// expectation on it.
std::vector<int> g_reports;

void RecordReport(int textId)
{
    g_reports.push_back(textId);
}

// The arguments follow the member order of GifOptions, display depth, dither, progressive, then
// the report callback. Two swapped ints would still compile, so check the order when adding a
// call.
GifOptions Options(int depth, int dither, int progressive)
{
    return GifOptions {depth, dither, progressive, RecordReport};
}

// The output modes a display can ask for.
struct Mode {
    const char *name;
    GifOptions options;
};
// The order matters: even entries are progressive and the odd entry after each is the same mode
// without progressive display. Tests pick entries by number (0 and 2) and kSameEnd pairs them by
// position, so add new modes with those tables in mind.
const Mode kModes[] = {
    {"own palette", {24, 1, 1, RecordReport}},
    {"own palette, not progressive", {24, 1, 0, RecordReport}},
    {"cube, nearest", {8, 0, 1, RecordReport}},
    {"cube, nearest, not progressive", {8, 0, 0, RecordReport}},
    {"cube, dithered", {8, 1, 1, RecordReport}},
    {"cube, dithered, not progressive", {8, 1, 0, RecordReport}},
};

std::string FixturePath(const std::string &name)
{
    std::string path = std::string(EVANTOR_SOURCE_TREE) + "/tests/fixtures/gif/" + name;
#ifdef _WIN32
    path = "Z:" + path;  // Wine maps the Unix root as drive Z:
#endif
    return path;
}

// A file that can't be opened and an empty file both come back as an empty vector, so a caller
// that depends on the content has to check for it first.
Bytes ReadFixture(const std::string &name)
{
    Bytes data;
    // Binary mode is needed on Windows, where text mode would turn CR LF pairs into LF and stop at
    // a 0x1A byte, both of which can occur in image data.
    FILE *file = std::fopen(FixturePath(name).c_str(), "rb");
    if (!file)
        return data;
    unsigned char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        data.insert(data.end(), buffer, buffer + n);
    std::fclose(file);
    return data;
}

struct Expected {
    std::string name;
    int width = 0, height = 0;
    unsigned long long checksum = 0;
};

// Each line holds a name, a width, a height and a checksum in hex. Blank lines and lines starting
// with # are skipped, and so is a line that doesn't give all four values, without any message; the
// caller's check on the number of entries is what notices a missing or unreadable manifest.
std::vector<Expected> ReadManifest()
{
    std::vector<Expected> out;
    Bytes text = ReadFixture("expected.txt");
    std::string all(text.begin(), text.end());
    size_t at = 0;
    while (at < all.size()) {
        // The last line may lack a newline; then the line runs to the end of the text, and at
        // becomes size + 1, which ends the loop.
        size_t end = all.find('\n', at);
        if (end == std::string::npos)
            end = all.size();
        std::string line = all.substr(at, end - at);
        at = end + 1;
        if (line.empty() || line[0] == '#')
            continue;
        // The scan width of 127 leaves room for the terminating null, so a longer name is split
        // and its line fails to parse instead of running over the buffer.
        char name[128];
        Expected e;
        if (std::sscanf(line.c_str(), "%127s %d %d %llx", name, &e.width, &e.height, &e.checksum) == 4) {
            e.name = name;
            out.push_back(e);
        }
    }
    return out;
}

// FNV-1a in 64 bits: the byte is xored in before the multiplication. The other order gives a
// different hash, and the checksums in the manifest would no longer match.
unsigned long long Fnv64(const Bytes &data)
{
    unsigned long long h = 0xCBF29CE484222325ull;
    for (unsigned char b : data) {
        h ^= b;
        h *= 0x100000001B3ull;
    }
    return h;
}

// ---- Decoding through the reader ----

enum class Feed { Whole, ByteByByte, Chunks };

// A copy of what the reader held at the end, so tests can look at it after the reader is gone.
// When the start fails the other members keep their defaults, accepted included, so started has to
// be looked at before accepted means anything.
struct Decoded {
    int started = -1;   // GIF_ReaderStart
    int accepted = 1;   // every put returned non-zero
    int delivered = 0;  // GIF_ReaderEnd
    int state = 0;
    int32_t width = 0, height = 0, stride = 0, transparent = -1;
    Bytes bits;         // bottom-up rows as the decoder left them
    GifRgbQuad colors[256] = {};
};

// Ends the stream, then copies everything out before GIF_ReaderFree, since d points into the
// reader's own decoder and bits that were never handed off are freed with it. The bits are copied
// only when the end reports a delivered image, so an empty bits vector means failure.
void Finish(GifReader *reader, Decoded *out)
{
    out->delivered = GIF_ReaderEnd(reader);
    const GifDecoder *d = reader->state;
    out->state = d->state;
    out->width = d->width;
    out->height = d->height;
    out->stride = d->stride;
    out->transparent = d->transparent;
    if (out->delivered)
        out->bits.assign(d->bits, d->bits + size_t(d->stride) * size_t(d->height));
    std::memcpy(out->colors, reader->colors, sizeof out->colors);
    GIF_ReaderFree(reader);
}

// Runs one file through a new reader. The same seed gives the same cuts for Chunks, so a failing
// seed can be run again; the other feeds ignore it.
Decoded Decode(const Bytes &data, const GifOptions &options, Feed feed = Feed::Whole,
               unsigned seed = 1)
{
    Decoded out;
    GifReader reader {};
    out.started = GIF_ReaderStart(&reader, &options);
    if (out.started != 0)
        return out;
    const char *bytes = reinterpret_cast<const char *>(data.data());
    int size = static_cast<int>(data.size());
    std::mt19937 random(seed);
    int at = 0;
    while (at < size) {
        int n = size - at;
        if (feed == Feed::ByteByByte) {
            n = 1;
        } else if (feed == Feed::Chunks) {
            // At least 2, so that the modulo below is never by zero and sizes of both 1 and 2 can
            // occur even in tiny files. A file of 600 bytes gets chunks of 1 to 100 bytes.
            int most = std::max(2, size / 6);
            n = std::min(n, 1 + static_cast<int>(random() % unsigned(most)));
        }
        // A piece of one byte goes through the single-character entry point, so random chunks mix
        // both entry points on the same stream.
        int ok = n == 1 ? GIF_ReaderPutCharacter(&reader, static_cast<unsigned char>(bytes[at]))
                        : GIF_ReaderWrite(&reader, bytes + at, n);
        // The loop goes on after a refusal, so the reader also has to cope with data that keeps
        // coming after it failed.
        if (!ok)
            out.accepted = 0;
        at += n;
    }
    Finish(&reader, &out);
    return out;
}

// Rows are stored bottom-up: with height 40, row 0 starts at 39 strides and row 39 at offset 0. y
// must be below the height and the bits must have been delivered.
const unsigned char *Row(const Decoded &d, int32_t y)
{
    return d.bits.data() + size_t(d.height - 1 - y) * size_t(d.stride);
}

// The image as ImageMagick writes it: RGBA rows from the top, transparent
// pixels 0,0,0,0.
Bytes Rgba(const Decoded &d)
{
    Bytes out;
    for (int32_t y = 0; y < d.height; y++) {
        for (int32_t x = 0; x < d.width; x++) {
            int i = Row(d, y)[x];
            // With no transparent colour the member is -1, which no index from 0 to 255 equals, so
            // every pixel then comes out opaque.
            if (i == d.transparent) {
                out.insert(out.end(), {0, 0, 0, 0});
            } else {
                const GifRgbQuad &q = d.colors[i];
                out.insert(out.end(), {q.red, q.green, q.blue, 255});
            }
        }
    }
    return out;
}

// Only the pixels, not the padding at the end of each row.
Bytes Pixels(const Decoded &d)
{
    Bytes out;
    for (int32_t y = 0; y < d.height; y++)
        out.insert(out.end(), Row(d, y), Row(d, y) + d.width);
    return out;
}

// Where the pixel data of a fixture begins: just past its LZW code size byte.
size_t PixelDataStart(const Bytes &data)
{
    GifRgbQuad colors[256];
    GifDecoder *d = GIF_NewDecoder(nullptr, colors);
    size_t at = 0;
    while (at < data.size() && d->state != GIF_STATE_PIXELS) {
        GifInput in = {data.data() + at, 1, 0, 0};
        GIF_Step(d, &in);
        at++;
    }
    GIF_FreeDecoder(d);
    return at;
}

// ---- GIF files built here ----

struct Image {
    int width, height;
    std::vector<GifRgb> palette;  // up to 256 colours
    Bytes pixels;                 // rows from the top
    int transparent = -1;
};

// Codes of at most 9 bits with no compression: only single pixels, and a
// clear code before the table would make the codes grow.
Bytes Encode(const Image &image, int minCodeSize = 8)
{
    // Pixel values must be below the clear code, 1 << minCodeSize, because each is written as a
    // code of its own. The offsets used by other tests follow from this layout: 6 signature bytes,
    // 7 of screen descriptor, 768 of colour table, 8 of graphic control if there is a transparent
    // index, then the image descriptor.
    Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
    auto word = [&](int v) { out.push_back(v & 255); out.push_back((v >> 8) & 255); };
    word(image.width);
    word(image.height);
    out.insert(out.end(), {0xF7, 0, 0});  // a global table of 256 colours
    // The table size is fixed at 256 by the flags above, so a shorter palette is filled up with
    // black.
    for (int i = 0; i < 256; i++) {
        GifRgb c = i < int(image.palette.size()) ? image.palette[i] : GifRgb {0, 0, 0};
        out.insert(out.end(), {c.red, c.green, c.blue});
    }
    // A graphic control extension: 4 bytes of content with the transparency flag set, no delay and
    // the index, closed by an empty block.
    if (image.transparent >= 0)
        out.insert(out.end(), {0x21, 0xF9, 4, 1, 0, 0, uint8_t(image.transparent), 0});
    out.push_back(0x2C);
    word(0);
    word(0);
    word(image.width);
    word(image.height);
    out.push_back(0);
    out.push_back(uint8_t(minCodeSize));
    int clear = 1 << minCodeSize, size = minCodeSize + 1;
    Bytes packed;
    uint32_t acc = 0;
    int bits = 0;
    // Codes are packed from the lowest bit up and may straddle bytes. With 9-bit codes, clear 256
    // writes 0x00 and leaves one bit set; the literal 1 then joins it as bit 1, so the next byte
    // is 0x03 and two bits are left over.
    auto put = [&](int code) {
        acc |= uint32_t(code) << bits;
        for (bits += size; bits >= 8; bits -= 8) {
            packed.push_back(acc & 255);
            acc >>= 8;
        }
    };
    // For code size 8 this is 512 - 256 - 2 = 254. After a clear code the first literal adds no
    // table entry and each later one adds one from 258 on, so 254 literals bring the next free
    // code to 511, the last that fits 9 bits. A longer run would make the decoder read wider codes
    // than are written here.
    int run = (1 << size) - clear - 2;  // literals before the codes would grow
    for (size_t i = 0; i < image.pixels.size(); i++) {
        if (i % size_t(run) == 0)
            put(clear);
        put(image.pixels[i]);
    }
    put(clear + 1);
    // The last code rarely ends on a byte boundary; its remaining bits go out in a byte padded
    // with zeros.
    if (bits)
        packed.push_back(acc & 255);
    // A sub-block's length is a single byte, so the data is cut every 255 bytes. The zero pushed
    // after the loop is the empty block that ends the pixel data.
    for (size_t i = 0; i < packed.size(); i += 255) {
        size_t n = std::min<size_t>(255, packed.size() - i);
        out.push_back(uint8_t(n));
        out.insert(out.end(), packed.begin() + i, packed.begin() + i + n);
    }
    out.push_back(0);
    out.push_back(';');
    return out;
}

// 19 bytes in all: signature, screen descriptor and a global table of two colours, black and
// white. Sizes are stored low byte first and must fit 16 bits.
Bytes Header(int width, int height)
{
    return {'G', 'I', 'F', '8', '9', 'a', uint8_t(width), uint8_t(width >> 8), uint8_t(height),
            uint8_t(height >> 8), 0x80, 0, 0, 0, 0, 0, 255, 255, 255};
}

// A descriptor of the given size using the global table, then the code size
// byte and one sub-block of pixel data.
Bytes WithImage(Bytes file, int width, int height, int codeSize)
{
    // At code size 2 the bytes 0x4C 0x01 hold the 3-bit codes 4, 1, 5: clear, one pixel of index
    // 1, end. Whatever size the descriptor claims, just one pixel arrives and the rest of the
    // image keeps the fill.
    Bytes image = {0x2C, 0, 0, 0, 0, uint8_t(width), uint8_t(width >> 8), uint8_t(height),
                   uint8_t(height >> 8), 0, uint8_t(codeSize), 2, 0x4C, 0x01, 0, ';'};
    file.insert(file.end(), image.begin(), image.end());
    return file;
}

class GifTest : public ::testing::Test {
protected:
    void SetUp() override { g_reports.clear(); }
    // Runs even when an ASSERT left the test early, so a failure injected for one test can't reach
    // the allocations of the next.
    void TearDown() override { MEM_FailAfter(-1); }
};

// ---- Fixtures against ImageMagick ----

TEST_F(GifTest, FixturesDecodeToImageMagicksPixelsInEveryFeedingAndMode)
{
    std::vector<Expected> manifest = ReadManifest();
    // A manifest that can't be read comes back empty, and the loop below would then pass without
    // testing anything.
    ASSERT_GE(manifest.size(), 10u) << "tests/fixtures/gif/expected.txt";
    for (const Expected &e : manifest) {
        SCOPED_TRACE(e.name);
        Bytes data = ReadFixture(e.name);
        ASSERT_FALSE(data.empty());
        Decoded whole = Decode(data, kModes[0].options);
        EXPECT_EQ(whole.started, 0);
        EXPECT_TRUE(whole.accepted);
        EXPECT_TRUE(whole.delivered);
        EXPECT_EQ(whole.state, GIF_STATE_FINISHED);
        ASSERT_EQ(whole.width, e.width);
        ASSERT_EQ(whole.height, e.height);
        EXPECT_EQ(whole.stride % 4, 0);
        Bytes rgba = Rgba(whole);
        EXPECT_EQ(Fnv64(rgba), e.checksum);

        // On an 8-bit display without dithering every pixel is the cube
        // entry nearest to ImageMagick's colour, transparent ones 216.
        Decoded cube = Decode(data, Options(8, 0, 1));
        // The expected indices come from the RGBA just checked against the manifest, not from the
        // decoder's palette, so a palette error can't cancel itself out here.
        Bytes nearest;
        for (size_t i = 0; i < rgba.size(); i += 4)
            nearest.push_back(rgba[i + 3] == 0 ? GIF_BACKGROUND_INDEX
                                               : GIF_NearestCubeIndex(rgba[i], rgba[i + 1], rgba[i + 2]));
        EXPECT_EQ(Pixels(cube), nearest);

        // Progressive display changes what shows on the way, never the end.
        const int kSameEnd[] = {0, 0, 2, 2, 4, 4};
        for (int m = 0; m < 6; m++) {
            const Mode &mode = kModes[m];
            SCOPED_TRACE(mode.name);
            Decoded reference = Decode(data, mode.options);
            if (kSameEnd[m] != m) {
                EXPECT_EQ(reference.bits, Decode(data, kModes[kSameEnd[m]].options).bits);
            }
            Decoded bytes = Decode(data, mode.options, Feed::ByteByByte);
            EXPECT_TRUE(bytes.accepted);
            EXPECT_EQ(bytes.bits, reference.bits);
            // Different seeds move the cuts to other places in the file, through headers and codes
            // alike.
            for (unsigned seed = 1; seed <= 3; seed++) {
                Decoded chunks = Decode(data, mode.options, Feed::Chunks, seed);
                EXPECT_EQ(chunks.bits, reference.bits) << "seed " << seed;
            }
        }
    }
    EXPECT_TRUE(g_reports.empty());
}

TEST_F(GifTest, TruncatedFilesGiveTheSameRowsHoweverTheyArrive)
{
    for (const char *name : {"plain.gif", "interlaced.gif", "interlaced-transparent.gif",
                             "deferred-clear.gif"}) {
        SCOPED_TRACE(name);
        Bytes data = ReadFixture(name);
        size_t start = PixelDataStart(data);
        ASSERT_LT(start, data.size());
        // The cuts leave no pixel data at all, just the length byte of the first sub-block, about
        // a third, about two thirds, and all but the last three bytes. Even with no pixel data the
        // image must be delivered.
        for (size_t cut : {start, start + 1, start + (data.size() - start) / 3,
                           start + (data.size() - start) * 2 / 3, data.size() - 3}) {
            SCOPED_TRACE(cut);
            Bytes part(data.begin(), data.begin() + long(cut));
            for (const Mode &mode : kModes) {
                SCOPED_TRACE(mode.name);
                Decoded whole = Decode(part, mode.options);
                EXPECT_TRUE(whole.delivered);
                Decoded bytes = Decode(part, mode.options, Feed::ByteByByte);
                EXPECT_TRUE(bytes.delivered);
                EXPECT_EQ(bytes.bits, whole.bits);
                Decoded chunks = Decode(part, mode.options, Feed::Chunks, unsigned(cut));
                EXPECT_EQ(chunks.bits, whole.bits);
            }
        }
    }
}

// Image rows in the order the file holds them.
std::vector<int32_t> RowOrder(int32_t height, bool interlaced)
{
    std::vector<int32_t> rows;
    static const int32_t kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < (interlaced ? 4 : 1); pass++)
        for (int32_t y = interlaced ? kStart[pass] : 0; y < height; y += interlaced ? kStep[pass] : 1)
            rows.push_back(y);
    return rows;
}

// A file cut inside its pixel data shows the pixels that arrived; every
// other pixel keeps the fill: the transparent index, or 216 (the page
// background) in cube mode, never the raw transparent index there.
TEST_F(GifTest, TruncatedFileShowsThePixelsItHas)
{
    struct {
        const char *name;
        std::vector<GifOptions> modes;
    } cases[] = {
        {"plain.gif", {Options(24, 1, 1), Options(8, 0, 1), Options(8, 1, 1)}},
        {"transparent.gif", {Options(24, 1, 1), Options(8, 0, 1), Options(8, 1, 1)}},
        {"deferred-clear.gif", {Options(24, 1, 1), Options(8, 1, 1)}},
        // Interlaced without progressive display: no rows stand in for others.
        {"interlaced.gif", {Options(24, 1, 0), Options(8, 0, 0), Options(8, 1, 0)}},
    };
    for (const auto &c : cases) {
        Bytes data = ReadFixture(c.name);
        size_t start = PixelDataStart(data);
        for (const GifOptions &options : c.modes) {
            SCOPED_TRACE(std::string(c.name) + (options.displayDepth == 8 ? ", cube" : ", own palette") +
                         (options.dither ? ", dithered" : ""));
            Decoded whole = Decode(data, options);
            bool cube = options.displayDepth == 8;
            // Without a transparent colour the member is -1, and the fill is then index 0.
            int fill = cube ? GIF_BACKGROUND_INDEX : std::max(0, whole.transparent);
            // Error diffusion only reaches pixels to the right and below, so
            // dithered pixels that arrived are those of the whole file, but
            // an interlaced image is dithered over its rows from the top.
            bool same = !(options.dither && cube && c.name == std::string("interlaced.gif"));
            std::vector<int32_t> order = RowOrder(whole.height, c.name == std::string("interlaced.gif"));
            size_t lastArrived = 0;
            for (int eighth = 1; eighth < 8; eighth++) {
                // Cuts at one to seven eighths of the bytes that follow the code size. With 800
                // such bytes they lie 100 apart.
                size_t cut = start + (data.size() - start) * size_t(eighth) / 8;
                Decoded part = Decode(Bytes(data.begin(), data.begin() + long(cut)), options,
                                      Feed::ByteByByte);
                ASSERT_TRUE(part.delivered) << cut;
                Bytes pixels, full;
                for (int32_t y : order) {
                    pixels.insert(pixels.end(), Row(part, y), Row(part, y) + part.width);
                    full.insert(full.end(), Row(whole, y), Row(whole, y) + whole.width);
                }
                // What arrived is the start of the image in the file's order.
                size_t arrived = 0;
                // Finds the longest start that looks decoded. Where values can be compared, a
                // missing pixel whose final value happens to be the fill counts as arrived too, so
                // this is an upper estimate; the loop below then insists that everything after it
                // is fill. For the dithered interlaced case any value but the fill counts.
                while (arrived < pixels.size() &&
                       (same ? pixels[arrived] == full[arrived] : pixels[arrived] != fill))
                    arrived++;
                for (size_t i = arrived; i < pixels.size(); i++)
                    ASSERT_EQ(pixels[i], fill) << "pixel " << i << " of a file cut at " << cut;
                EXPECT_GE(arrived, lastArrived);
                EXPECT_LT(arrived, pixels.size());
                lastArrived = arrived;
            }
            // Checks that the last cut, at seven eighths, really showed most of the image;
            // otherwise a decoder that kept nothing but fill could pass the checks above.
            EXPECT_GT(lastArrived, size_t(whole.width) * size_t(whole.height) / 2);
        }
    }
}

// ---- Rows as they arrive ----

// The row an interlaced image shows at y during a pass: the nearest row at
// or above it that this pass or an earlier one decodes.
int32_t ShownRow(int32_t y, int pass)
{
    static const int kPassOfRow[8] = {0, 3, 2, 3, 1, 3, 2, 3};
    // Row 7 shows row 0 in pass 0, row 4 in pass 1, row 6 in pass 2 and itself in pass 3. The loop
    // ends at the latest on a multiple of 8, which belongs to pass 0, so y never goes below 0.
    while (kPassOfRow[y % 8] > pass)
        y--;
    return y;
}

TEST_F(GifTest, RowsShowAsTheyComplete)
{
    for (const char *name : {"plain.gif", "interlaced.gif", "interlaced-transparent.gif"}) {
        // Both modes are progressive and neither dithers into the cube, so a row on show can be
        // compared byte for byte with a row of the finished image.
        for (int m : {0, 2}) {
            SCOPED_TRACE(std::string(name) + ", " + kModes[m].name);
            Bytes data = ReadFixture(name);
            Decoded final = Decode(data, kModes[m].options);
            GifReader reader {};
            ASSERT_EQ(GIF_ReaderStart(&reader, &kModes[m].options), 0);
            // Before the first row, lastRow is 0 too.
            int32_t lastRow = 0, pass = 0, checks = 0;
            for (unsigned char byte : data) {
                ASSERT_TRUE(GIF_ReaderPutCharacter(&reader, byte));
                const GifDecoder *d = reader.state;
                // Work is done just when the row counter has moved. One byte can complete several
                // rows, so the counter may jump by more than one.
                if (d->state != GIF_STATE_PIXELS || d->lastRow == lastRow)
                    continue;
                // The counters only move on, the pass restarting at the top.
                if (d->pass == pass) {
                    EXPECT_GT(d->lastRow, lastRow);
                } else {
                    EXPECT_EQ(d->pass, pass + 1);
                }
                // firstPass must stay set throughout a plain image and be clear from the second
                // pass of an interlaced one. Its value during pass 0 of an interlaced image is
                // left unchecked here.
                if (d->pass > 0 || !d->interlaced) {
                    EXPECT_EQ(d->firstPass, !d->interlaced);
                }
                pass = d->pass;
                lastRow = d->lastRow;
                // Rows through lastRow must already show this pass. The rows below it still hold
                // what the previous pass left and aren't compared.
                for (int32_t y = 0; y <= lastRow; y++) {
                    const unsigned char *row = d->bits + size_t(d->height - 1 - y) * size_t(d->stride);
                    ASSERT_EQ(0, std::memcmp(row, Row(final, d->interlaced ? ShownRow(y, pass) : y),
                                             size_t(d->width)))
                        << "row " << y << " with rows through " << lastRow << " shown in pass " << pass;
                }
                checks++;
            }
            // Guards against a fixture or decoder that never reports a row, which would leave the
            // loop above without a single comparison.
            EXPECT_GT(checks, 3);
            EXPECT_TRUE(GIF_ReaderEnd(&reader));
            // At the end the counter equals the height, one past the index of the last row.
            EXPECT_EQ(reader.state->lastRow, final.height);
            GIF_ReaderFree(&reader);
        }
    }
}

TEST_F(GifTest, InterlacedImageThreeRowsHighDecodesRowsZeroTwoOne)
{
    // In cube mode rows not received are 216, a colour no pixel maps to.
    Bytes data = ReadFixture("three-rows.gif");
    GifOptions options = Options(8, 0, 0);
    GifReader reader {};
    ASSERT_EQ(GIF_ReaderStart(&reader, &options), 0);
    std::vector<int32_t> rows;
    for (unsigned char byte : data) {
        GIF_ReaderPutCharacter(&reader, byte);
        const GifDecoder *d = reader.state;
        // The bits are null until the decoder has made the image, so the loop does nothing during
        // the headers.
        for (int32_t y = 0; d->bits && y < d->height; y++) {
            const unsigned char *row = d->bits + size_t(d->height - 1 - y) * size_t(d->stride);
            // A row is noted the first time it has no 216 left. Rows are scanned from the top
            // after each byte, so if rows 2 and 1 filled up on the same byte, 1 would be noted
            // first; the expected order also proves that row 2 was complete earlier.
            if (std::find(rows.begin(), rows.end(), y) == rows.end() &&
                std::find(row, row + d->width, GIF_BACKGROUND_INDEX) == row + d->width)
                rows.push_back(y);
        }
    }
    EXPECT_EQ(rows, (std::vector<int32_t> {0, 2, 1}));
    EXPECT_TRUE(GIF_ReaderEnd(&reader));
    GIF_ReaderFree(&reader);
}

// ---- The decoder's own cases ----

TEST_F(GifTest, CubeEntryNearestToAColour)
{
    // The index is 36 * red + 6 * green + blue with levels 0 to 5, 51 apart. The last two cases
    // sit on either side of the midpoints: 25 goes to level 0 but 26 to 1, 76 to 1, 229 to 4 but
    // 230 to 5, 178 to 3.
    struct {
        int r, g, b, index;
    } cases[] = {{255, 0, 0, 180}, {128, 128, 128, 129}, {0, 0, 0, 0}, {255, 255, 255, 215},
                 {51, 102, 102, 50}, {25, 26, 76, 7}, {230, 229, 178, 36 * 5 + 6 * 4 + 3}};
    for (const auto &c : cases)
        EXPECT_EQ(GIF_NearestCubeIndex(c.r, c.g, c.b), c.index) << c.r << "," << c.g << "," << c.b;
}

TEST_F(GifTest, DitheringSpreadsTheErrorAndLeavesTransparentPixelsToTheBackground)
{
    // Eight rows of a colour of the cube, then grey 128 with transparent
    // columns 0-3 and 19-22.
    Image image {48, 40, {{51, 102, 153}, {128, 128, 128}, {9, 9, 9}}, {}, 2};
    for (int y = 0; y < image.height; y++)
        for (int x = 0; x < image.width; x++)
            image.pixels.push_back(y < 8 ? 0 : x < 4 || (x >= 19 && x < 23) ? 2 : 1);
    for (bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced);
        Bytes data = Encode(image);
        if (interlaced) {
            // The same pixels stored in interlaced order.
            Image copy = image;
            copy.pixels.clear();
            for (int32_t y : RowOrder(image.height, true))
                copy.pixels.insert(copy.pixels.end(), image.pixels.begin() + y * image.width,
                                   image.pixels.begin() + (y + 1) * image.width);
            data = Encode(copy);
            // Byte 798 is the flags byte of the image descriptor, 9 bytes into it, and 0x40 marks
            // the image as interlaced. The 8 counts the graphic control extension, which is there
            // because the image has a transparent index.
            data[6 + 7 + 768 + 8 + 9] |= 0x40;
        }
        Decoded d = Decode(data, Options(8, 1, 1));
        ASSERT_EQ(d.height, image.height);
        // Greys of the cube have three equal levels, so their indices are multiples of 36 + 6 + 1
        // = 43: 86 is 102 and 129 is 153. Dividing by 36 gives the level back, and a coloured
        // entry or 216 fails the check.
        auto level = [&](int x, int y) {
            int p = Row(d, y)[x];
            EXPECT_EQ(p, 43 * (p / 36)) << "grey stays grey at " << x << "," << y;
            return p / 36;
        };
        for (int y = 0; y < image.height; y++) {
            long sum = 0, greys = 0;
            for (int x = 0; x < image.width; x++) {
                int p = Row(d, y)[x];
                if (y < 8) {
                    ASSERT_EQ(p, 36 * 1 + 6 * 2 + 3) << x << "," << y;  // no error to spread
                } else if (image.pixels[size_t(y * image.width + x)] == 2) {
                    ASSERT_EQ(p, GIF_BACKGROUND_INDEX) << x << "," << y;
                } else {
                    int l = level(x, y);
                    ASSERT_TRUE(l == 2 || l == 3) << p;
                    sum += l * 51;
                    greys++;
                }
            }
            // Each row's mix of 102 and 153 averages to the grey.
            if (greys > 0) {
                // A full row has 40 grey pixels, so one pixel changing between 102 and 153 moves
                // the mean by about 1.3. The tolerance allows for four such pixels, which leaves
                // room for the errors passed on to the row below.
                EXPECT_NEAR(double(sum) / double(greys), 128.0, 6.0) << "row " << y;
            }
        }
        // The first grey row: 128 becomes 153 (error -25), the -11 carried
        // right makes the next 102, and so on; after transparent pixels the
        // carried errors start again from 0.
        EXPECT_EQ(level(4, 8), 3);
        // 117 is nearer to 102 than to 153 and leaves +15; the part carried right lifts the next
        // pixel over the midpoint of 127.5, back to 153.
        EXPECT_EQ(level(5, 8), 2);
        EXPECT_EQ(level(6, 8), 3);
        EXPECT_EQ(level(18, 8), 3);
        EXPECT_EQ(level(23, 8), 3);
        EXPECT_EQ(level(24, 8), 2);
    }
}

// A single-pixel code must follow a clear code: anything else is corrupt,
// and the pixel data ends there with the pixels decoded so far.  So does an
// end code in the middle of a row.
TEST_F(GifTest, ACorruptCodeEndsThePixelData)
{
    // Code size 2: clear 4, end 5; codes of 3 bits.
    auto file = [](std::vector<int> codes) {
        Bytes data = Header(5, 1);
        // The flags now announce four entries instead of two, so the blue and red added next
        // become indices 2 and 3 after black and white.
        data[10] = 0x81;  // four colours
        data.insert(data.end(), {0, 0, 255, 255, 0, 0});
        data.insert(data.end(), {0x2C, 0, 0, 0, 0, 5, 0, 1, 0, 0, 2});
        uint32_t acc = 0;
        int bits = 0;
        Bytes packed;
        for (int code : codes) {
            acc |= uint32_t(code) << bits;
            for (bits += 3; bits >= 8; bits -= 8) {
                packed.push_back(acc & 255);
                acc >>= 8;
            }
        }
        // Written even if no bits are left: eight codes fill exactly 24 bits, and a zero byte
        // follows them. It lies behind the code that ends the data, so it has no effect on the
        // pixels.
        packed.push_back(acc & 255);
        data.push_back(uint8_t(packed.size()));
        data.insert(data.end(), packed.begin(), packed.end());
        data.insert(data.end(), {0, ';'});
        return data;
    };
    struct {
        const char *what;
        std::vector<int> codes;
    } cases[] = {
        {"an undefined code after a clear code", {4, 1, 2, 4, 7, 1, 1, 1}},
        {"an end code", {4, 1, 2, 5, 1, 1, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        for (Feed feed : {Feed::Whole, Feed::ByteByByte}) {
            Decoded own = Decode(file(c.codes), Options(24, 0, 1), feed);
            ASSERT_TRUE(own.delivered);
            // The pixels 1 and 2 came before the bad or ending code. The valid codes after it must
            // not be decoded, so the other three keep the fill, which is 0 without a transparent
            // colour and 216 in the cube.
            EXPECT_EQ(Pixels(own), (Bytes {1, 2, 0, 0, 0}));
            Decoded cube = Decode(file(c.codes), Options(8, 0, 1), feed);
            EXPECT_EQ(Pixels(cube), (Bytes {215, 5, 216, 216, 216}));  // white, blue
        }
    }
}

TEST_F(GifTest, GraphicControlTransparency)
{
    Decoded opaque = Decode(ReadFixture("opaque-control.gif"), kModes[0].options);
    EXPECT_EQ(opaque.transparent, -1);
    Decoded animation = Decode(ReadFixture("animation.gif"), kModes[0].options);
    EXPECT_EQ(animation.transparent, 2);
    Decoded cube = Decode(ReadFixture("animation.gif"), Options(8, 0, 1));
    EXPECT_EQ(Row(cube, 0)[8], GIF_BACKGROUND_INDEX);  // a 'u' pixel of index 2
    EXPECT_EQ(Row(cube, 0)[0], GIF_NearestCubeIndex(250, 10, 10));
}

TEST_F(GifTest, OnlyTheFirstImageOfAFileIsDecoded)
{
    Bytes data = ReadFixture("kwkwk.gif");
    Decoded first = Decode(data, kModes[0].options);
    // A second image whose code size is out of range is never read.
    data.pop_back();
    Bytes second = WithImage({}, 3, 3, 13);
    data.insert(data.end(), second.begin(), second.end());
    Decoded both = Decode(data, kModes[0].options, Feed::ByteByByte);
    EXPECT_TRUE(both.accepted);
    EXPECT_TRUE(both.delivered);
    EXPECT_EQ(both.bits, first.bits);
    EXPECT_EQ(both.width, 7);
}

TEST_F(GifTest, BytesBetweenBlocksAreSkipped)
{
    Bytes data = ReadFixture("kwkwk.gif");
    Decoded clean = Decode(data, kModes[0].options);
    // Signature, screen descriptor and a table of four colours. The assertion below catches a
    // changed fixture before bytes are inserted in the wrong place.
    size_t descriptor = 6 + 7 + 12;
    ASSERT_EQ(data[descriptor], 0x2C);
    // None of the three is a byte that opens a block (0x21, 0x2C) or ends the file (0x3B).
    data.insert(data.begin() + long(descriptor), {'x', 0, 0xFF});
    Decoded skipped = Decode(data, kModes[0].options, Feed::ByteByByte);
    EXPECT_TRUE(skipped.delivered);
    EXPECT_EQ(skipped.bits, clean.bits);
}

TEST_F(GifTest, BrokenFilesFail)
{
    Bytes good = Encode(Image {2, 2, {{1, 2, 3}}, {0, 0, 0, 0}, -1});
    auto version = [&](const char *v) {
        Bytes d = good;
        for (int i = 0; i < 3; i++)
            d.at(size_t(3 + i)) = uint8_t(v[i]);
        return d;
    };
    struct {
        const char *what;
        Bytes data;
    } cases[] = {
        {"an empty file", {}},
        {"version 88a", version("88a")},
        {"version 89b", version("89b")},
        {"no signature", Bytes {'G', 'I', 'G', '8', '9', 'a'}},
        {"only a trailer", [] { Bytes d = Header(4, 4); d.push_back(';'); return d; }()},
        {"code size 1", WithImage(Header(4, 4), 4, 4, 1)},
        {"code size 9", WithImage(Header(4, 4), 4, 4, 9)},
        {"code size 12", WithImage(Header(4, 4), 4, 4, 12)},
        {"code size 13", WithImage(Header(4, 4), 4, 4, 13)},
        {"code size 255", WithImage(Header(4, 4), 4, 4, 255)},
        {"width 0", WithImage(Header(4, 4), 0, 4, 2)},
        {"height 0", WithImage(Header(4, 4), 4, 0, 2)},
        {"cut in the screen descriptor", Bytes(good.begin(), good.begin() + 9)},
        {"cut in the colour table", Bytes(good.begin(), good.begin() + 400)},
        {"cut before the code size", Bytes(good.begin(), good.begin() + 6 + 7 + 768 + 10)},
    };
    // The cut cases are made from this file, so it must decode when whole for their failures to
    // mean anything.
    EXPECT_TRUE(Decode(good, kModes[0].options).delivered);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        for (Feed feed : {Feed::Whole, Feed::ByteByByte}) {
            Decoded d = Decode(c.data, Options(8, 1, 1), feed);
            EXPECT_FALSE(d.delivered);
            EXPECT_TRUE(d.bits.empty());
        }
    }
    // Broken data fails without a report; the tests expect reports just for images that are too
    // large and for lack of memory.
    EXPECT_TRUE(g_reports.empty());
    // A failed decoder refuses the data that follows.
    Decoded refused = Decode(version("88a"), kModes[0].options);
    EXPECT_FALSE(refused.accepted);
    EXPECT_EQ(refused.state, GIF_STATE_FAILED);
}

TEST_F(GifTest, ImagesAboveThePixelCapReportTheyAreTooLarge)
{
    struct {
        int width, height;
        bool fits;
    } cases[] = {{65535, 65535, false}, {8193, 8192, false}, {65535, 1024, true}, {3, 1, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        // The product is taken in 64 bits, as 65535 * 65535 is over 4 billion and overflows an
        // int. The middle cases lie close to the limit: 8193 * 8192 is 67117056 and 65535 * 1024
        // is 67107840.
        ASSERT_EQ(int64_t(c.width) * c.height <= GIF_MAX_PIXELS, c.fits);
        g_reports.clear();
        Decoded d = Decode(WithImage(Header(c.width, c.height), c.width, c.height, 2), kModes[0].options);
        EXPECT_EQ(d.delivered, c.fits);
        EXPECT_EQ(g_reports, c.fits ? std::vector<int> {} : std::vector<int> {GIF_TEXT_TOO_LARGE});
    }
}

TEST_F(GifTest, LowMemoryFailsCleanlyAndReportsOnce)
{
    // The second file's strings outgrow the decoder's first history, which
    // grows while its pixels are decoded.
    for (const char *name : {"interlaced-transparent.gif", "deferred-clear.gif"}) {
        SCOPED_TRACE(name);
        Bytes data = ReadFixture(name);
        Decoded reference = Decode(data, Options(8, 1, 1));
        int failures = 0;
        // Raising n moves the injected failure to a later allocation. Once n is past the last one
        // nothing is injected, and the decode must match the reference.
        for (long n = 0; n < 12; n++) {
            SCOPED_TRACE(n);
            g_reports.clear();
            MEM_FailAfter(n);
            Decoded d = Decode(data, Options(8, 1, 1), Feed::Chunks, unsigned(n));
            long injected = MEM_InjectedFailures();
            MEM_FailAfter(-1);
            if (injected == 0) {
                EXPECT_EQ(d.bits, reference.bits);
                continue;
            }
            failures++;
            if (d.started != 0) {
                EXPECT_TRUE(g_reports.empty());  // the stream is not made: its caller reports
                continue;
            }
            EXPECT_FALSE(d.accepted);
            EXPECT_FALSE(d.delivered);
            EXPECT_EQ(g_reports, std::vector<int> {GIF_TEXT_NO_MEMORY});
        }
        // At least four different points of failure must have been hit, or the loop would prove
        // little.
        EXPECT_GE(failures, 4);
    }
}

// The bits go to the image cache once; the decoder frees only bits it kept.
TEST_F(GifTest, BitsHandedOffStayWithTheirNewOwner)
{
    Bytes data = ReadFixture("plain.gif");
    Decoded reference = Decode(data, kModes[0].options);
    size_t half = data.size() / 2;
    GifReader reader {};
    ASSERT_EQ(GIF_ReaderStart(&reader, &kModes[0].options), 0);
    EXPECT_FALSE(GIF_ReaderHasImage(&reader));
    ASSERT_TRUE(GIF_ReaderWrite(&reader, reinterpret_cast<const char *>(data.data()), int(half)));
    ASSERT_TRUE(GIF_ReaderHasImage(&reader));
    unsigned char *bits = reader.state->bits;
    // Only the address is used, as something to pass for the cache entry that takes over the bits.
    int entry;
    GIF_ReaderHandedOff(&reader, reinterpret_cast<ImageInfo *>(&entry));
    EXPECT_FALSE(GIF_ReaderHasImage(&reader));
    // Decoding goes on into the same bits.
    ASSERT_TRUE(GIF_ReaderWrite(&reader, reinterpret_cast<const char *>(data.data() + half),
                                int(data.size() - half)));
    EXPECT_TRUE(GIF_ReaderEnd(&reader));
    // The address must not change after the hand-off, since the new owner holds this pointer and
    // would be left with a stale one if the decoder made new bits.
    EXPECT_EQ(reader.state->bits, bits);
    size_t size = reference.bits.size();
    GIF_ReaderFree(&reader);
    EXPECT_EQ(reader.state, nullptr);
    // Read after the reader was freed on purpose: the bits must outlive it and hold the whole
    // image, including the rows decoded after the hand-off. Freeing them is now up to the test.
    EXPECT_EQ(0, std::memcmp(bits, reference.bits.data(), size));
    DIB_FreeBits(bits);

    // Bits never handed off go with the decoder, whether it finished, was
    // stopped or failed (the leak checker of the host build watches).
    for (size_t cut : {data.size(), half}) {
        GifReader kept {};
        GifOptions dithered = Options(8, 1, 1);
        ASSERT_EQ(GIF_ReaderStart(&kept, &dithered), 0);
        GIF_ReaderWrite(&kept, reinterpret_cast<const char *>(data.data()), int(cut));
        if (cut == half)
            GIF_ReaderStop(&kept);
        GIF_ReaderFree(&kept);
    }
}

TEST_F(GifTest, StoppingKeepsTheRowsShown)
{
    Bytes data = ReadFixture("interlaced.gif");
    size_t start = PixelDataStart(data);
    // The first cut stops before any pixel has arrived, the second close to the end of the file.
    for (size_t cut : {start, data.size() - 20}) {
        GifReader reader {};
        ASSERT_EQ(GIF_ReaderStart(&reader, &kModes[0].options), 0);
        GIF_ReaderWrite(&reader, reinterpret_cast<const char *>(data.data()), int(cut));
        // Noted before the stop, because a stop must leave the counters as they were and not
        // finish the image the way GIF_ReaderEnd does.
        int32_t pass = reader.state->pass, lastRow = reader.state->lastRow;
        // Stopping reports an image worth keeping only if rows had been shown, so the cut without
        // pixel data must give 0.
        EXPECT_EQ(GIF_ReaderStop(&reader), cut != start);
        EXPECT_EQ(reader.state->state, GIF_STATE_FAILED);
        EXPECT_EQ(reader.state->pass, pass);
        EXPECT_EQ(reader.state->lastRow, lastRow);
        EXPECT_FALSE(GIF_ReaderWrite(&reader, reinterpret_cast<const char *>(data.data() + cut), 1));
        EXPECT_FALSE(GIF_ReaderEnd(&reader));
        GIF_ReaderFree(&reader);
    }
}

TEST_F(GifTest, DecodeBufferDecodesAWholeFile)
{
    Bytes data = ReadFixture("interlaced-transparent.gif");
    GifOptions dithered = Options(8, 1, 1);
    Decoded reference = Decode(data, dithered);
    int32_t width = 0, height = 0, transparent = 0;
    GifRgbQuad colors[256];
    unsigned char *bits = GIF_DecodeBuffer(data.data(), data.size(), &width, &height, colors,
                                           &transparent, &dithered);
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(width, reference.width);
    EXPECT_EQ(height, reference.height);
    EXPECT_EQ(transparent, 2);
    EXPECT_EQ(0, std::memcmp(bits, reference.bits.data(), reference.bits.size()));
    EXPECT_EQ(0, std::memcmp(colors, reference.colors, sizeof colors));
    DIB_FreeBits(bits);

    // 20 bytes end long before the pixel data, and the result is null with no report. These calls
    // also pass a null pointer for the transparent index, which is allowed.
    EXPECT_EQ(GIF_DecodeBuffer(data.data(), 20, &width, &height, colors, nullptr, &kModes[0].options),
              nullptr);
    Bytes huge = WithImage(Header(65535, 65535), 65535, 65535, 2);
    EXPECT_EQ(GIF_DecodeBuffer(huge.data(), huge.size(), &width, &height, colors, nullptr,
                               &kModes[0].options),
              nullptr);
    // One entry for the two failures above: the oversized image reports, the truncated file
    // doesn't.
    EXPECT_EQ(g_reports, std::vector<int> {GIF_TEXT_TOO_LARGE});
}

}  // namespace
