// The JPEG decoder: the fixtures decode to djpeg's pixels in every output
// mode whether they arrive whole, byte by byte or in random chunks;
// progressive files show scan by scan; cut-off files keep the rows they
// have; marker segments that are skipped or must be held whole cross block
// edges; broken files and failed allocations end cleanly.
#include "media/jpeg.h"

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

// Text ids handed to RecordReport, in call order, shared by the tests that pass that callback.
// Nothing empties it between decodes, so a test that checks it must clear it first, or it sees the
// reports of an earlier decode.
std::vector<int> g_reports;

// The decoder takes a plain function pointer, which can carry no captured state, so the reports
// have to go to a global list.
void RecordReport(int textId)
{
    g_reports.push_back(textId);
}

std::string FixturePath(const std::string &name)
{
    std::string path = std::string(EVANTOR_SOURCE_TREE) + "/tests/fixtures/jpeg/" + name;
#ifdef _WIN32
    path = "Z:" + path;  // Wine maps the Unix root as drive Z:
#endif
    return path;
}

// A file that cannot be opened gives an empty result, not a test failure, so a missing fixture
// shows only where the caller checks for emptiness or compares what came out.
Bytes ReadFixture(const std::string &name)
{
    Bytes data;
    FILE *file = std::fopen(FixturePath(name).c_str(), "rb");
    if (!file)
        return data;
    unsigned char buffer[4096];
    size_t n;
    // The last read is usually short, so n bytes are appended rather than the whole buffer. A
    // count of 0 ends the loop at the end of the file and on a read error alike.
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        data.insert(data.end(), buffer, buffer + n);
    std::fclose(file);
    return data;
}

// 64-bit FNV-1a: the byte is xored in before the multiplication, and the product wraps modulo
// 2^64. The checksums in expected.txt must come from the same order of steps. With n at 0 the data
// is not touched and the start value comes back.
unsigned long long Fnv64(const unsigned char *data, size_t n)
{
    unsigned long long h = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < n; ++i) {
        h ^= data[i];
        h *= 0x100000001B3ull;
    }
    return h;
}

// One line of expected.txt: the fixture, the output mode, the size in pixels and the hash of the
// whole bitmap, row padding included.
struct Expected {
    std::string name;
    int mode = 0;
    int width = 0, height = 0;
    unsigned long long checksum = 0;
};

// Blank lines, lines starting with # and lines that do not yield all five fields are passed over
// silently. A damaged manifest therefore comes back short rather than failing here, which is why
// the fixture test demands a minimum number of entries.
std::vector<Expected> ReadManifest()
{
    std::vector<Expected> out;
    Bytes text = ReadFixture("expected.txt");
    std::string all(text.begin(), text.end());
    size_t at = 0;
    while (at < all.size()) {
        // A last line without a newline gives npos: substr then takes the rest of the text, and
        // the position moves to the end so that the loop stops.
        size_t end = all.find('\n', at);
        std::string line = all.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? all.size() : end + 1;
        if (line.empty() || line[0] == '#')
            continue;
        // The %127s below leaves one byte of this buffer for the terminating null; the two sizes
        // must change together. The checksum is read as hexadecimal.
        char name[128];
        Expected e;
        if (std::sscanf(line.c_str(), "%127s %d %d %d %llx", name, &e.mode, &e.width, &e.height,
                        &e.checksum) == 5) {
            e.name = name;
            out.push_back(e);
        }
    }
    return out;
}

// Bits per pixel to ask of the reader, indexed by output mode: mode 0 gives 8, mode 1 gives 4,
// mode 2 gives 24. The table of entry points in the fixture test follows the same order.
const int kDepthOfMode[3] = {8, 4, 24};

// A copy of the decoder's progress fields taken after one put, so that a test can compare
// neighbouring steps once the reader is gone.
struct Progress {
    int32_t pass, lastRow;
    int firstPass;
};

// What is left of a decode after its reader is freed. Everything is copied out, and bits stays
// empty unless the picture was delivered.
struct Result {
    int accepted = 1;   // every put returned non-zero
    int delivered = 0;  // JPEG_ReaderEnd
    int state = 0;
    int32_t width = 0, height = 0, stride = 0;
    Bytes bits;
    std::vector<Progress> trace;  // after each put
};

// Feeds the file in blocks: 0 whole, 1 byte by byte, n fixed blocks of n,
// or random blocks of 1 to 700 bytes when `seed` is set.
Result Decode(const Bytes &data, int mode, size_t block, unsigned seed = 0)
{
    Result r;
    JpegOptions options = {kDepthOfMode[mode], RecordReport};
    JpegReader reader {};
    // A non-zero return means that the reader did not start. ADD_FAILURE is used because the
    // ASSERT macros return without a value and so cannot stand in a function that returns a
    // Result.
    if (JPEG_ReaderStart(&reader, &options) != 0) {
        ADD_FAILURE() << "the reader could not start";
        return r;
    }
    // The generator's sequence is fixed by the standard, so a given seed cuts a file at the same
    // places on every run and a failure can be repeated.
    std::mt19937 random(seed);
    size_t at = 0;
    while (at < data.size()) {
        // Starts as everything that is left, which is what a block and seed of 0 keep. A seed
        // takes precedence over the block size, and both are capped at the end of the file.
        size_t n = data.size() - at;
        if (seed)
            n = std::min<size_t>(n, 1 + random() % 700);
        else if (block)
            n = std::min(n, block);
        // A block of one byte goes through the single-character entry point. Byte-by-byte feeding
        // tests that path, and so does a tail of one byte, such as the end of a 4097-byte file fed
        // in blocks of 4096.
        int ok = n == 1 ? JPEG_ReaderPutCharacter(&reader, data[at])
                        : JPEG_ReaderWrite(&reader, reinterpret_cast<const char *>(&data[at]),
                                           static_cast<int>(n));
        // Feeding goes on after a refusal, so a failed reader is also tried with further data. One
        // refusal is enough to leave accepted at 0.
        if (!ok)
            r.accepted = 0;
        const JpegDecoder *d = reader.state;
        r.trace.push_back({d->pass, d->lastRow, d->firstPass});
        at += n;
    }
    // The end must be signalled before the final state is read, and the bits must be copied before
    // the reader is freed, because d points into the reader's state.
    r.delivered = JPEG_ReaderEnd(&reader);
    const JpegDecoder *d = reader.state;
    r.state = d->state;
    r.width = d->width;
    r.height = d->height;
    r.stride = d->stride;
    // Both factors are widened before multiplying so that the product is not formed in 32 bits.
    // The copy includes the padding at the end of the rows.
    if (r.delivered && d->bits)
        r.bits.assign(d->bits, d->bits + size_t(d->stride) * size_t(d->height));
    JPEG_ReaderFree(&reader);
    return r;
}

unsigned long long Checksum(const Bytes &bits)
{
    return Fnv64(bits.data(), bits.size());
}

// The marker segments of a file: offset of each 0xFF marker byte and its
// code, up to the first SOS.
struct Segment {
    // Offset of the 0xFF byte. The length leaves out the two marker bytes: a segment at offset 100
    // with length 31 has its 29-byte body at 104, and the next segment starts at 100 + 2 + 31 =
    // 133.
    size_t offset;
    int code;
    size_t length;  // with the two length bytes
};

// Starts at 2 to step over SOI, which has no length field. The walk stops after recording the
// first SOS, since the scan data behind it is not made of segments with lengths. A position that
// does not hold 0xFF, or fewer than four bytes left, also ends it.
std::vector<Segment> Segments(const Bytes &file)
{
    std::vector<Segment> out;
    size_t at = 2;
    while (at + 4 <= file.size() && file[at] == 0xFF) {
        int code = file[at + 1];
        size_t length = size_t(file[at + 2]) << 8 | file[at + 3];
        out.push_back({at, code, length});
        if (code == 0xDA)
            break;
        at += 2 + length;
    }
    return out;
}

TEST(JpegDecoder, FixturesDecodeToDjpegsPixelsHoweverTheyArrive)
{
    std::vector<Expected> manifest = ReadManifest();
    // Without this floor a missing or unreadable manifest would leave the loop below with nothing
    // to do, and the test would pass.
    ASSERT_GE(manifest.size(), 21u) << "tests/fixtures/jpeg/expected.txt";
    for (const Expected &e : manifest) {
        SCOPED_TRACE(e.name + " mode " + std::to_string(e.mode));
        Bytes file = ReadFixture(e.name);
        ASSERT_FALSE(file.empty());
        struct Feed {
            const char *name;
            size_t block;
            unsigned seed;
        };
        for (const Feed &feed : {Feed {"whole", 0, 0}, Feed {"byte by byte", 1, 0},
                                 Feed {"random chunks", 0, 17}, Feed {"other chunks", 0, 4242}}) {
            SCOPED_TRACE(feed.name);
            Result r = Decode(file, e.mode, feed.block, feed.seed);
            EXPECT_TRUE(r.accepted);
            ASSERT_TRUE(r.delivered);
            EXPECT_EQ(r.state, JPEG_STATE_FINISHED);
            EXPECT_EQ(r.width, e.width);
            EXPECT_EQ(r.height, e.height);
            EXPECT_EQ(r.stride % 4, 0);
            EXPECT_EQ(Checksum(r.bits), e.checksum);
        }
        // The same file again through the one-call interface, which must give the same checksum as
        // the reader and report nothing.
        int32_t w = 0, h = 0;
        g_reports.clear();
        unsigned char *bits = JPEG_DecodeBuffer(file.data(), file.size(), &w, &h, e.mode, RecordReport);
        ASSERT_NE(bits, nullptr);
        EXPECT_EQ(w, e.width);
        EXPECT_EQ(h, e.height);
        // Rounds the row up to a multiple of four bytes. A width of 61 gives 183 bytes in true
        // colour, and (183 + 3) & ~3 = 184; in the palette modes, with one byte a pixel, it gives
        // 64.
        size_t stride = (size_t(w) * (e.mode == JPEG_MODE_TRUE_COLOR ? 3 : 1) + 3) & ~size_t(3);
        EXPECT_EQ(Fnv64(bits, stride * size_t(h)), e.checksum);
        EXPECT_TRUE(g_reports.empty());
        DIB_FreeBits(bits);
    }
    // The per-mode entry points pick their modes.
    Bytes file = ReadFixture("gray.jpg");
    // Indexed by mode, so the 8-, 4- and 24-bit functions must stand in this order. The null
    // callback also shows that a decode without problems needs none.
    unsigned char *(*const entries[3])(const unsigned char *, size_t, int32_t *, int32_t *,
                                       void (*)(int)) = {JPEG_DecodeBuffer8, JPEG_DecodeBuffer4,
                                                         JPEG_DecodeBuffer24};
    for (int mode = 0; mode < 3; ++mode) {
        int32_t w = 0, h = 0;
        unsigned char *viaEntry = entries[mode](file.data(), file.size(), &w, &h, nullptr);
        unsigned char *viaMode = JPEG_DecodeBuffer(file.data(), file.size(), &w, &h, mode, nullptr);
        ASSERT_TRUE(viaEntry && viaMode);
        size_t stride = (size_t(w) * (mode == 2 ? 3 : 1) + 3) & ~size_t(3);
        EXPECT_EQ(std::memcmp(viaEntry, viaMode, stride * size_t(h)), 0) << mode;
        DIB_FreeBits(viaEntry);
        DIB_FreeBits(viaMode);
    }
}

TEST(JpegDecoder, PaletteModesUseOnlyTheirIndices)
{
    // A case uses either the list or the bound: when the list is filled, the bound is not looked
    // at and stands at 0.
    struct Case {
        const char *file;
        int mode;
        std::vector<int> allowed;  // empty: anything below the bound
        int below;
    };
    const Case cases[] = {
        {"baseline.jpg", JPEG_MODE_PALETTE, {}, 216},
        {"gray.jpg", JPEG_MODE_PALETTE, {0, 43, 86, 129, 172, 215}, 0},
        {"baseline.jpg", JPEG_MODE_VGA, {}, 16},
        {"gray-progressive.jpg", JPEG_MODE_VGA, {0, 7, 15}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " mode " + std::to_string(c.mode));
        Result r = Decode(ReadFixture(c.file), c.mode, 0);
        ASSERT_TRUE(r.delivered);
        // One flag for each possible byte value, so no pixel can index past the end. The x loop
        // stops at the width and leaves the padding bytes out. The 16-colour mode too is read as
        // one byte a pixel.
        std::vector<int> seen(256);
        for (int32_t y = 0; y < r.height; ++y)
            for (int32_t x = 0; x < r.width; ++x)
                seen[r.bits[size_t(y) * size_t(r.stride) + size_t(x)]] = 1;
        int distinct = 0;
        for (int v = 0; v < 256; ++v) {
            if (!seen[v])
                continue;
            ++distinct;
            if (c.allowed.empty())
                EXPECT_LT(v, c.below);
            else
                EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), v), c.allowed.end()) << v;
        }
        EXPECT_GE(distinct, 3);  // dithered, not one flat colour
    }
}

TEST(JpegDecoder, ProgressiveFilesShowScanByScanAndBaselineRowByRow)
{
    // Progressive: several output scans, each starting again from the top.
    Result p = Decode(ReadFixture("progressive.jpg"), JPEG_MODE_TRUE_COLOR, 48);
    ASSERT_TRUE(p.delivered);
    // The pass numbers above 0 in the order they appeared, each run of equal numbers entered once.
    // The file is fed in 48-byte blocks so that snapshots fall inside the scans; larger blocks
    // could run over whole scans and hide them.
    std::vector<int32_t> passes;
    int restarts = 0;
    bool firstPassEnded = false;
    for (size_t i = 0; i < p.trace.size(); ++i) {
        const Progress &t = p.trace[i];
        if (t.pass > 0 && (passes.empty() || passes.back() != t.pass))
            passes.push_back(t.pass);
        // A restart is a put after which the pass is higher but the last row lower, such as pass 1
        // at row 45 followed by pass 2 at row 8. A put that carries the new pass as far down as
        // the old one is not counted, so the test asks for just one restart.
        if (i > 0 && t.pass > p.trace[i - 1].pass && t.lastRow < p.trace[i - 1].lastRow)
            ++restarts;
        if (!t.firstPass && t.pass > 0)
            firstPassEnded = true;
        // Whatever the block boundaries, the pass number may not go back.
        if (i > 0) {
            EXPECT_GE(t.pass, p.trace[i - 1].pass);
        }
    }
    EXPECT_GE(passes.size(), 3u);
    EXPECT_GE(restarts, 1);
    EXPECT_TRUE(firstPassEnded);

    // Baseline: pass 0 throughout, rows growing in several steps to the
    // height.
    Result b = Decode(ReadFixture("baseline.jpg"), JPEG_MODE_TRUE_COLOR, 48);
    ASSERT_TRUE(b.delivered);
    std::vector<int32_t> rows;
    for (size_t i = 0; i < b.trace.size(); ++i) {
        EXPECT_EQ(b.trace[i].pass, 0);
        if (i > 0) {
            EXPECT_GE(b.trace[i].lastRow, b.trace[i - 1].lastRow);
        }
        // Collects the different values of lastRow. The first snapshot is among them, so the four
        // values asked for below mean at least three separate steps of growth.
        if (rows.empty() || rows.back() != b.trace[i].lastRow)
            rows.push_back(b.trace[i].lastRow);
    }
    EXPECT_GE(rows.size(), 4u);
    // The trace ends before JPEG_ReaderEnd is called, so the full height has to be reached by the
    // puts alone.
    EXPECT_EQ(b.trace.back().lastRow, b.height);
}

TEST(JpegDecoder, CutOffFileKeepsTheRowsItHas)
{
    Result full = Decode(ReadFixture("baseline.jpg"), JPEG_MODE_TRUE_COLOR, 0);
    Bytes cut = ReadFixture("baseline-cut.jpg");
    Result part = Decode(cut, JPEG_MODE_TRUE_COLOR, 100);
    ASSERT_TRUE(full.delivered);
    ASSERT_TRUE(part.delivered);
    EXPECT_EQ(part.state, JPEG_STATE_FINISHED);
    // The offsets below are computed from the full picture and applied to both buffers, so the
    // heights have to agree before anything is compared.
    ASSERT_EQ(part.height, full.height);
    // The first MCU row (16 rows of 2x2 subsampled colour) arrived whole.
    size_t top = 15;
    // For a picture 45 rows high with a stride of 184, this is 15 * 184 = 2760 bytes. They start
    // at 8280 - 2760 = 5520, because the bitmap is stored bottom row first.
    size_t bytes = top * size_t(full.stride);
    size_t from = size_t(full.height) * size_t(full.stride) - bytes;  // top rows are last
    EXPECT_EQ(std::memcmp(&part.bits[from], &full.bits[from], bytes), 0);
    // And the rest is the library's fill, not the picture.
    EXPECT_NE(std::memcmp(part.bits.data(), full.bits.data(), size_t(full.stride)), 0);

    // A file cut inside its header delivers nothing.
    Bytes header(cut.begin(), cut.begin() + 100);
    // Whether the puts are accepted is not checked, only that ending the file yields no picture.
    Result none = Decode(header, JPEG_MODE_TRUE_COLOR, 7);
    EXPECT_FALSE(none.delivered);
    EXPECT_TRUE(none.bits.empty());
}

TEST(JpegDecoder, MarkerSegmentsCrossBlockEdges)
{
    Bytes base = ReadFixture("baseline.jpg");
    std::vector<Expected> manifest = ReadManifest();
    // A manifest without the wanted entry gives 0, which then shows as a checksum mismatch in the
    // cases below.
    auto expected = [&](int mode) {
        for (const Expected &e : manifest)
            if (e.name == "baseline.jpg" && e.mode == mode)
                return e.checksum;
        return 0ull;
    };
    ASSERT_GT(base.size(), 4u);

    // A 60000-byte application segment right after SOI: the library skips it
    // through several blocks, dropping exactly its length.
    Bytes skipped(base.begin(), base.begin() + 2);
    // 60000 is 0xEA60, so the length bytes are 0xEA and 0x60. The length counts these two bytes
    // itself, which is why the filler loop starts at 2 and adds 59998 bytes.
    size_t appLength = 60000;
    skipped.push_back(0xFF);
    skipped.push_back(0xE5);
    skipped.push_back(static_cast<unsigned char>(appLength >> 8));
    skipped.push_back(static_cast<unsigned char>(appLength & 0xFF));
    // Since 7 is odd, the filler runs through all 256 byte values, 0xFF among them. Skipping that
    // looked for the next 0xFF instead of counting bytes would stop too early.
    for (size_t i = 2; i < appLength; ++i)
        skipped.push_back(static_cast<unsigned char>(i * 7));
    skipped.insert(skipped.end(), base.begin() + 2, base.end());

    // A Huffman table segment of nearly 64 KiB (the file's first table
    // defined again and again): the library reads it only whole, so the
    // buffer must grow to hold it.
    Bytes bigTable;
    for (const Segment &s : Segments(base)) {
        if (s.code != 0xC4)
            continue;
        // The body starts behind two marker bytes and two length bytes, and its size leaves out
        // the length bytes.
        const unsigned char *body = &base[s.offset + 4];
        size_t bodyLength = s.length - 2;
        // Whole copies only, so that the segment stays well formed and its length fits 16 bits. A
        // body of 29 bytes, for example, goes 65531 / 29 = 2259 times, and the total is 2 + 65511
        // = 65513.
        size_t copies = (65533 - 2) / bodyLength;
        size_t total = 2 + copies * bodyLength;
        bigTable.assign(base.begin(), base.begin() + long(s.offset));
        bigTable.push_back(0xFF);
        bigTable.push_back(0xC4);
        bigTable.push_back(static_cast<unsigned char>(total >> 8));
        bigTable.push_back(static_cast<unsigned char>(total & 0xFF));
        for (size_t c = 0; c < copies; ++c)
            bigTable.insert(bigTable.end(), body, body + bodyLength);
        // Carries on behind the original segment, which the big one replaces. Repeating a table
        // with the same contents leaves the decoded picture as it was, so the checksum of
        // baseline.jpg still applies.
        bigTable.insert(bigTable.end(), base.begin() + long(s.offset + 2 + s.length), base.end());
        EXPECT_GT(total, 60000u);
        break;
    }
    // Catches a fixture without a Huffman table segment, for which the loop builds nothing.
    ASSERT_FALSE(bigTable.empty());

    struct Case {
        const char *name;
        const Bytes *file;
        size_t block;
        unsigned seed;
    };
    const Case cases[] = {
        {"skip, 4096-byte blocks", &skipped, 4096, 0},
        {"skip, 1000-byte blocks", &skipped, 1000, 0},
        {"skip, random blocks", &skipped, 0, 5},
        {"skip, whole", &skipped, 0, 0},
        {"big table, 4096-byte blocks", &bigTable, 4096, 0},
        {"big table, random blocks", &bigTable, 0, 9},
        {"big table, whole", &bigTable, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (int mode : {JPEG_MODE_PALETTE, JPEG_MODE_TRUE_COLOR}) {
            Result r = Decode(*c.file, mode, c.block, c.seed);
            EXPECT_TRUE(r.accepted);
            ASSERT_TRUE(r.delivered);
            EXPECT_EQ(Checksum(r.bits), expected(mode)) << mode;
        }
    }
}

TEST(JpegDecoder, BrokenFilesFailWithoutDelivering)
{
    Bytes base = ReadFixture("baseline.jpg");
    ASSERT_GT(base.size(), 200u);
    std::vector<Segment> segments = Segments(base);

    // Start-of-frames claiming 65500 x 65500 (as large as the library
    // goes) and 65535 x 65535 (larger): refused before any bits.
    Bytes huge = base, larger = base;
    for (const Segment &s : segments)
        if (s.code == 0xC0) {
            // In a start-of-frame segment the size follows two marker bytes, two length bytes and
            // one precision byte, high byte first: 0xFF * 256 + 0xDC = 65500.
            huge[s.offset + 5] = 0xFF, huge[s.offset + 6] = 0xDC;  // height
            huge[s.offset + 7] = 0xFF, huge[s.offset + 8] = 0xDC;  // width
            for (int i = 5; i <= 8; ++i)
                larger[s.offset + size_t(i)] = 0xFF;
        }
    // A Huffman table whose counts add up to more than 256 codes.
    Bytes badTable = base;
    for (const Segment &s : segments)
        if (s.code == 0xC4) {
            // The sixteen counts follow the marker, the length and one byte naming the table,
            // hence the 5. Their sum becomes 16 * 255 = 4080.
            for (int i = 0; i < 16; ++i)
                badTable[s.offset + 5 + size_t(i)] = 0xFF;
            break;
        }
    Bytes notJpeg = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0};
    // Segments ends with the SOS, so cutting at the last entry keeps the tables and the frame
    // header but no scan. The two bytes added are the end-of-image marker.
    Bytes tablesOnly(base.begin(), base.begin() + long(segments.back().offset));
    tablesOnly.push_back(0xFF);
    tablesOnly.push_back(0xD9);

    struct Case {
        const char *name;
        const Bytes *file;
        bool tooLarge;  // reported so; the others report nothing
    };
    const Case cases[] = {
        {"no JPEG", &notJpeg, false},
        {"65500 x 65500", &huge, true},
        {"65535 x 65535", &larger, true},
        {"bad Huffman table", &badTable, false},
        {"tables, no image", &tablesOnly, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (size_t block : {size_t(0), size_t(1), size_t(64)}) {
            // Cleared for every feed, because the list is compared as a whole: an oversized
            // picture must be reported exactly once, even though Decode keeps putting data after
            // the refusal.
            g_reports.clear();
            Result r = Decode(*c.file, JPEG_MODE_TRUE_COLOR, block);
            EXPECT_FALSE(r.accepted);
            EXPECT_FALSE(r.delivered);
            EXPECT_EQ(r.state, JPEG_STATE_FAILED);
            EXPECT_TRUE(r.bits.empty());
            EXPECT_EQ(g_reports, c.tooLarge ? std::vector<int> {JPEG_TEXT_TOO_LARGE}
                                            : std::vector<int> {});
        }
        // Starting from 7 shows that the failing call itself sets both sizes to 0. The null
        // callback also takes the oversized files down the reporting path with nobody to report
        // to.
        int32_t w = 7, h = 7;
        EXPECT_EQ(JPEG_DecodeBuffer24(c.file->data(), c.file->size(), &w, &h, nullptr), nullptr);
        EXPECT_EQ(w, 0);
        EXPECT_EQ(h, 0);
    }
}

// After the hand-off the bits are the cache's: a library error later in the
// file leaves them alone (the cache frees them), and more data reaches
// nothing.
TEST(JpegDecoder, FailureAfterHandOffLeavesTheCachesBits)
{
    Bytes file = ReadFixture("progressive.jpg");
    // The file up to its second scan, then a Huffman table whose counts add
    // up to more than 256 codes.
    size_t second = 0;
    // Segments cannot be used here, as it stops at the first SOS. Within scan data a 0xFF byte
    // belonging to the data is followed by a stuffed 0x00, so the pair 0xFF 0xDA there is a real
    // marker.
    int scans = 0;
    for (size_t i = 0; i + 1 < file.size() && !second; ++i)
        if (file[i] == 0xFF && file[i + 1] == 0xDA && ++scans == 2)
            second = i;
    ASSERT_GT(second, 0u);
    Bytes broken(file.begin(), file.begin() + long(second));
    // The length 0x13 is 19: two length bytes, the table byte and sixteen counts. The counts are
    // added below as 0xFF each.
    const unsigned char table[] = {0xFF, 0xC4, 0x00, 0x13, 0x00};
    broken.insert(broken.end(), table, table + sizeof table);
    broken.insert(broken.end(), 16, 0xFF);

    JpegOptions options = {24, RecordReport};
    JpegReader reader {};
    ASSERT_EQ(JPEG_ReaderStart(&reader, &options), 0);
    unsigned char *cacheBits = nullptr;
    int failedAt = -1;
    for (size_t at = 0; at < broken.size(); at += 16) {
        int n = int(std::min<size_t>(16, broken.size() - at));
        if (!JPEG_ReaderWrite(&reader, reinterpret_cast<const char *>(&broken[at]), n)) {
            failedAt = int(at);
            break;
        }
        if (JPEG_ReaderHasImage(&reader)) {
            // The pointer has to be taken before the hand-off, because the reader gives up its
            // own; the checks below find it null.
            cacheBits = reader.state->bits;
            JPEG_ReaderHandedOff(&reader, nullptr);
            EXPECT_FALSE(JPEG_ReaderHasImage(&reader));
        }
    }
    ASSERT_NE(cacheBits, nullptr);
    // Blocks start at multiples of 16, so the one that holds the table's start can begin up to 15
    // bytes before it: with the table at 1000, that block starts at 992.
    EXPECT_GE(failedAt, int(second) - 16);  // at the table
    EXPECT_EQ(reader.state->state, JPEG_STATE_FAILED);
    EXPECT_EQ(reader.state->bits, nullptr);
    EXPECT_GE(reader.state->pass, 1);  // the first scan had shown
    // Stop still answers that rows had been shown, although the decoder has failed since. The
    // write and the end that follow must both be refused.
    EXPECT_TRUE(JPEG_ReaderStop(&reader));
    EXPECT_FALSE(JPEG_ReaderWrite(&reader, reinterpret_cast<const char *>(&file[0]), 64));
    EXPECT_FALSE(JPEG_ReaderEnd(&reader));
    JPEG_ReaderFree(&reader);
    // Still the cache's to read and free (ASan would catch a second free).
    cacheBits[0] ^= 1;
    DIB_FreeBits(cacheBits);
}

TEST(JpegDecoder, StopBeforeAndAfterRowsShowed)
{
    Bytes file = ReadFixture("baseline.jpg");
    JpegOptions options = {24, nullptr};
    // Nothing, a piece of the header too short for any row, and nearly the whole file. The
    // expected answers are 0, 0 and 1, which is what the comparison with 300 states.
    for (size_t fed : {size_t(0), size_t(300), file.size() - 10}) {
        SCOPED_TRACE(fed);
        JpegReader reader {};
        ASSERT_EQ(JPEG_ReaderStart(&reader, &options), 0);
        if (fed)
            JPEG_ReaderWrite(&reader, reinterpret_cast<const char *>(file.data()), int(fed));
        // Read before the stop, so that the answer is held against the state the stop found.
        int showed = reader.state->lastRow >= 1;
        EXPECT_EQ(JPEG_ReaderStop(&reader), showed);
        EXPECT_EQ(showed, fed > 300);
        JPEG_ReaderFree(&reader);  // bits never handed off: freed (ASan checks leaks)
    }
}

TEST(JpegDecoder, AllocationFailuresEndCleanly)
{
    Bytes file = ReadFixture("progressive.jpg");
    bool sawFailure = false, sawSuccess = false;
    // The argument moves the failing allocation along: small values stop the reader from starting,
    // later ones strike during decoding, and the largest let the decode finish.
    for (long n = 0; n < 8; ++n) {
        SCOPED_TRACE(n);
        g_reports.clear();
        MEM_FailAfter(n);
        JpegOptions options = {8, RecordReport};
        JpegReader reader {};
        if (JPEG_ReaderStart(&reader, &options) != 0) {
            // Failures are switched off before leaving the round, so that they do not reach
            // allocations outside the code under test. A reader that did not start is not freed.
            MEM_FailAfter(-1);
            sawFailure = true;
            continue;
        }
        // The results are ignored on purpose: data keeps coming after a failed allocation, and the
        // reader must bear it and still report the lack of memory just once.
        for (size_t at = 0; at < file.size(); at += 512)
            JPEG_ReaderWrite(&reader, reinterpret_cast<const char *>(&file[at]),
                             int(std::min<size_t>(512, file.size() - at)));
        int delivered = JPEG_ReaderEnd(&reader);
        MEM_FailAfter(-1);
        if (delivered) {
            sawSuccess = true;
        } else {
            sawFailure = true;
            EXPECT_EQ(reader.state->state, JPEG_STATE_FAILED);
            EXPECT_EQ(g_reports, std::vector<int> {JPEG_TEXT_NO_MEMORY});
        }
        JPEG_ReaderFree(&reader);

        // The count is set again because the reader has used it up. This part checks no result:
        // the one-call decoder has to come back from the same failures without crashing.
        MEM_FailAfter(n);
        int32_t w, h;
        unsigned char *bits = JPEG_DecodeBuffer8(file.data(), file.size(), &w, &h, RecordReport);
        MEM_FailAfter(-1);
        DIB_FreeBits(bits);
    }
    // Both outcomes must occur within the eight rounds. If the decoder comes to need more
    // allocations, the last rounds stop succeeding and the loop's limit has to be raised.
    EXPECT_TRUE(sawFailure);
    EXPECT_TRUE(sawSuccess);
}

}  // namespace
