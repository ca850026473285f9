// AU and AIFF decoding against sox's own decoding of the same files, and
// hand-made headers that claim more than the file holds or make no sound.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "media/sound.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A file that cannot be opened gives an empty vector, since the stream iterator is at its end at
// once. The test that uses fixtures therefore asserts that they are not empty.
Bytes ReadFixture(const std::string &name)
{
    std::ifstream in(std::string(EVANTOR_SOURCE_TREE) + "/tests/fixtures/sound/" + name,
                     std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// High byte first: 8000 is 0x1F40 and becomes 00 00 1F 40. The shift count must be signed, as the
// loop ends when it drops below 0.
void Be32(Bytes *b, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        b->push_back(static_cast<unsigned char>(v >> s));
}

// The mirror of Be32, low byte first: 24 becomes 18 00 00 00.
void Le32(Bytes *b, uint32_t v)
{
    for (int s = 0; s <= 24; s += 8)
        b->push_back(static_cast<unsigned char>(v >> s));
}

void Be16(Bytes *b, uint16_t v)
{
    b->push_back(static_cast<unsigned char>(v >> 8));
    b->push_back(static_cast<unsigned char>(v));
}

// Takes exactly four characters and no terminator, so the string must have at least four.
void Text(Bytes *b, const char *four)
{
    for (int i = 0; i < 4; ++i)
        b->push_back(static_cast<unsigned char>(four[i]));
}

// Builds an AU file whose header fields are written as given, whether or not they match the data.
// That lets a test claim sizes and offsets the file does not have. The data bytes count up from 0.
Bytes Au(uint32_t offset, uint32_t size, uint32_t encoding, uint32_t rate, uint32_t channels,
         size_t dataBytes)
{
    Bytes b;
    Text(&b, ".snd");
    for (uint32_t v : {offset, size, encoding, rate, channels})
        Be32(&b, v);
    // The header is 24 bytes long, so an offset of 20 or 24 adds nothing. The limit of 64 keeps a
    // false offset from growing the file: an offset of 4000 with 10 data bytes gives 74 bytes, and
    // the offset then points past the end.
    while (b.size() < offset && b.size() < 64)
        b.push_back(0);
    for (size_t i = 0; i < dataBytes; ++i)
        b.push_back(static_cast<unsigned char>(i));
    return b;
}

struct Chunk {
    const char *id;
    Bytes body;
};

// The 18-byte body of a COMM chunk: 2 for channels, 4 for frames, 2 for bits and 10 for the rate.
// The rate is written by the library's own converter, which the ExtendedNumbers test holds against
// fixed bytes.
Bytes Common(uint16_t channels, uint32_t frames, uint16_t bits, double rate)
{
    Bytes b;
    Be16(&b, channels);
    Be32(&b, frames);
    Be16(&b, bits);
    unsigned char extended[10];
    AIFF_DoubleToExtended(rate, extended);
    b.insert(b.end(), extended, extended + 10);
    return b;
}

// The body of an SSND chunk: two 32-bit fields, offset and block size, both 0 here, and then the
// samples. Sound(400) is therefore 408 bytes long.
Bytes Sound(size_t bytes)
{
    Bytes b;
    Be32(&b, 0);
    Be32(&b, 0);
    for (size_t i = 0; i < bytes; ++i)
        b.push_back(static_cast<unsigned char>(i * 7));
    return b;
}

Bytes Aiff(const std::vector<Chunk> &chunks)
{
    Bytes b;
    Text(&b, "FORM");
    // The form's size is left at 0, so the cases that decode show that the decoder does not depend
    // on it.
    Be32(&b, 0);
    Text(&b, "AIFF");
    for (const Chunk &c : chunks) {
        Text(&b, c.id);
        Be32(&b, static_cast<uint32_t>(c.body.size()));
        b.insert(b.end(), c.body.begin(), c.body.end());
        // Chunks start at even offsets. The padding byte is not counted in the size: a 3-byte NAME
        // body is written with size 3 but takes 4 bytes, and a reader that missed the padding
        // would lose the next chunk.
        if (c.body.size() % 2)
            b.push_back(0);
    }
    return b;
}

// Returns 0 on success or the id of a message text. On success the caller has to release the
// samples with SND_FreePcm.
int Decode(const Bytes &file, SoundPcm *pcm, bool aiff)
{
    return aiff ? AIFF_Decode(file.data(), file.size(), pcm) : AU_Decode(file.data(), file.size(), pcm);
}

Bytes Samples(const SoundPcm &pcm)
{
    return Bytes(pcm.samples, pcm.samples + pcm.pcmBytes);
}

}  // namespace

// Each file decodes to sox's samples; mu-law by the 8-bit rule from sox's
// 16-bit expansion (the 16-bit value / 256, toward zero, + 128).
TEST(SoundDecode, FilesMadeBySoxGiveSoxsSamples)
{
    struct Case {
        const char *file;
        bool aiff;
        int bytesPerSample;
        uint32_t rate, channels;
    } cases[] = {
        {"ulaw.au", false, 1, 8000, 1},         {"lin8.au", false, 1, 8000, 1},
        {"lin16be.au", false, 2, 8000, 2},      {"lin16le.au", false, 2, 8000, 2},
        {"mono8.aiff", true, 1, 44100, 1},      {"stereo8.aiff", true, 1, 44100, 2},
        {"mono16.aiff", true, 2, 44100, 1},     {"stereo16.aiff", true, 2, 44100, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const Bytes file = ReadFixture(c.file);
        ASSERT_FALSE(file.empty());
        std::string name = c.file;
        // The reference has the fixture's name up to the first dot, with .raw in place of the
        // extension.
        Bytes expected = ReadFixture(name.substr(0, name.find('.')) + ".raw");
        ASSERT_FALSE(expected.empty());
        if (name == "ulaw.au") {
            Bytes eight;
            for (size_t i = 0; i + 1 < expected.size(); i += 2) {
                // The low byte comes first, and the cast restores the sign. The division truncates
                // toward zero: -32124 / 256 is -125, which gives 3, the value the next test
                // expects for the mu-law byte 0x00.
                const auto v = static_cast<int16_t>(expected[i] | expected[i + 1] << 8);
                eight.push_back(static_cast<unsigned char>((v / 256 + 128) & 0xFF));
            }
            expected = eight;
        }
        SoundPcm pcm = {};
        ASSERT_EQ(0, Decode(file, &pcm, c.aiff));
        EXPECT_EQ(c.bytesPerSample, pcm.bytesPerSample);
        EXPECT_EQ(c.rate, pcm.header.sampleRate);
        EXPECT_EQ(c.channels, pcm.header.channels);
        EXPECT_EQ(expected, Samples(pcm));
        SND_FreePcm(&pcm);
    }
}

TEST(SoundDecode, MulawAndEightBitEdges)
{
    EXPECT_EQ(128, AU_MulawToPcm8(0xFF));
    EXPECT_EQ(3, AU_MulawToPcm8(0x00));
    EXPECT_EQ(-32124, AU_MulawToLinear(0x00));
    EXPECT_EQ(0, AU_MulawToLinear(0xFF));
    SoundPcm pcm = {};
    // The header announces one data byte, which is added by hand so that its value is 0. Signed
    // 8-bit silence must come out as 0x80, the midpoint of unsigned samples.
    Bytes file = Au(24, 1, 2, 8000, 1, 0);
    file.push_back(0x00);
    ASSERT_EQ(0, Decode(file, &pcm, false));
    ASSERT_EQ(1u, pcm.pcmBytes);
    EXPECT_EQ(0x80, pcm.samples[0]);
    SND_FreePcm(&pcm);
}

// "dns." and "\0ds." headers are little-endian; their 16-bit samples stay.
TEST(SoundDecode, LittleEndianAuKeepsItsSamples)
{
    Bytes file;
    Text(&file, "dns.");
    // Offset, data size, encoding, rate and channels. The offset is 24 because the tag and these
    // five fields take 4 + 5 * 4 bytes.
    for (uint32_t v : {24u, 4u, 3u, 8000u, 1u})
        Le32(&file, v);
    for (unsigned char c : {0x01, 0x02, 0x03, 0x04})
        file.push_back(c);
    SoundPcm pcm = {};
    ASSERT_EQ(0, Decode(file, &pcm, false));
    EXPECT_EQ((Bytes{0x01, 0x02, 0x03, 0x04}), Samples(pcm));
    EXPECT_EQ(8000u, pcm.header.sampleRate);
    SND_FreePcm(&pcm);
}

// Sizes that pass the file are cut to it; headers that make no sound, or
// none that fits a wave format, are refused.
TEST(SoundDecode, HandMadeHeaders)
{
    // Refused files expect 0 bytes. Accepted ones are cut to what is there and then to whole
    // frames: 7 bytes of 16-bit mono leave 6, 10 bytes of 16-bit stereo leave 8, and 11 bytes in
    // an AIFF leave 10. The case past 32 bits has 0xF0000000 frames a second at 4 bytes each.
    struct Case {
        const char *what;
        bool aiff;
        Bytes file;
        int result;
        uint64_t pcmBytes;
    } cases[] = {
        {"AU offset 20", false, Au(20, 0, 2, 8000, 1, 10), SND_TEXT_CORRUPT, 0},
        {"AU size 0xFFFFFFFF: to the end", false, Au(24, 0xFFFFFFFFu, 2, 8000, 1, 10), 0, 10},
        {"AU size 0: to the end", false, Au(24, 0, 2, 8000, 1, 10), 0, 10},
        {"AU size 0x80000001", false, Au(24, 0x80000001u, 3, 8000, 1, 10), 0, 10},
        {"AU 16-bit odd size", false, Au(24, 7, 3, 8000, 1, 10), 0, 6},
        {"AU stereo 16-bit partial frame", false, Au(24, 0, 3, 8000, 2, 10), 0, 8},
        {"AU offset past the end", false, Au(4000, 0, 2, 8000, 1, 10), SND_TEXT_CORRUPT, 0},
        {"AU 0 channels", false, Au(24, 0, 2, 8000, 0, 10), SND_TEXT_CORRUPT, 0},
        {"AU rate 0", false, Au(24, 0, 2, 0, 1, 10), SND_TEXT_CORRUPT, 0},
        {"AU 70000 channels", false, Au(24, 0, 2, 8000, 70000, 10), SND_TEXT_CORRUPT, 0},
        {"AU bytes per second past 32 bits", false, Au(24, 0, 3, 0xF0000000u, 2, 10),
         SND_TEXT_CORRUPT, 0},
        {"AU encoding 27", false, Au(24, 0, 27, 8000, 1, 10), SND_TEXT_CORRUPT, 0},
        {"AU short header", false, Bytes{'.', 's', 'n', 'd', 0, 0}, SND_TEXT_CORRUPT, 0},
        {"AIFF", true, Aiff({{"COMM", Common(2, 1000, 16, 44100)}, {"SSND", Sound(4000)}}), 0,
         4000},
        {"AIFF SSND first", true, Aiff({{"SSND", Sound(400)}, {"COMM", Common(1, 400, 8, 8000)}}),
         0, 400},
        {"AIFF odd chunk skipped", true,
         Aiff({{"NAME", Bytes{'a', 'b', 'c'}}, {"COMM", Common(1, 4, 8, 8000)}, {"SSND", Sound(4)}}),
         0, 4},
        {"AIFF frames past the chunk", true,
         Aiff({{"COMM", Common(1, 0xFFFFFFFFu, 16, 8000)}, {"SSND", Sound(11)}}), 0, 10},
        {"AIFF infinite rate", true,
         Aiff({{"COMM", Common(1, 4, 8, HUGE_VAL)}, {"SSND", Sound(4)}}), SND_TEXT_CORRUPT, 0},
        {"AIFF NaN rate", true,
         Aiff({{"COMM", Common(1, 4, 8, std::numeric_limits<double>::quiet_NaN())},
               {"SSND", Sound(4)}}),
         SND_TEXT_CORRUPT, 0},
        {"AIFF rate 0.5", true, Aiff({{"COMM", Common(1, 4, 8, 0.5)}, {"SSND", Sound(4)}}),
         SND_TEXT_CORRUPT, 0},
        {"AIFF 0 channels", true, Aiff({{"COMM", Common(0, 4, 8, 8000)}, {"SSND", Sound(4)}}),
         SND_TEXT_CORRUPT, 0},
        {"AIFF 12-bit", true, Aiff({{"COMM", Common(1, 4, 12, 8000)}, {"SSND", Sound(8)}}),
         SND_TEXT_CORRUPT, 0},
        {"AIFF without SSND", true, Aiff({{"COMM", Common(1, 4, 8, 8000)}}), SND_TEXT_CORRUPT, 0},
        {"AIFF chunk past the end", true,
         [] {
             // The added chunk is a bare header that claims far more bytes than follow. There is
             // no SSND chunk before it, so the search for one runs into the false size.
             Bytes b = Aiff({{"COMM", Common(1, 4, 8, 8000)}});
             Text(&b, "JUNK");
             Be32(&b, 0x7FFFFFF0u);
             return b;
         }(),
         SND_TEXT_CORRUPT, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Zeroed for every case, so that the 0 bytes expected of a refused file are not left over
        // from an earlier one.
        SoundPcm pcm = {};
        EXPECT_EQ(c.result, Decode(c.file, &pcm, c.aiff));
        EXPECT_EQ(c.pcmBytes, pcm.pcmBytes);
        SND_FreePcm(&pcm);
    }
}

TEST(SoundDecode, ExtendedNumbers)
{
    // The exponent 0x400E is 16383 + 15 and the mantissa starts with 0xAC44, which is 44100. Its
    // top bit stands for 2^15, so the value is exactly 44100.
    const unsigned char rate44100[10] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(44100.0, AIFF_ExtendedToDouble(rate44100));
    // The 64-bit mantissa holds all 53 bits of a double, so the way there and back must be exact,
    // and the values are compared without a tolerance.
    for (double value : {1.0, 8000.0, 22050.0, 44100.0, 48000.0, 0.5, -3.25, 1e300}) {
        unsigned char bytes[10];
        AIFF_DoubleToExtended(value, bytes);
        EXPECT_EQ(value, AIFF_ExtendedToDouble(bytes)) << value;
    }
    unsigned char bytes[10];
    AIFF_DoubleToExtended(44100.0, bytes);
    EXPECT_EQ(0, std::memcmp(bytes, rate44100, 10));
    const unsigned char zero[10] = {};
    EXPECT_EQ(0.0, AIFF_ExtendedToDouble(zero));
    // An exponent of all ones with nothing but the top mantissa bit set is infinity in this
    // format.
    const unsigned char infinite[10] = {0x7F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(std::isinf(AIFF_ExtendedToDouble(infinite)));
}

// The player's figures.
TEST(SoundFigures, LengthsOffsetsAndPositions)
{
    EXPECT_EQ(100u, SND_LengthTenths(80000, 1, 8000));     // 10.0 seconds
    EXPECT_EQ(10u, SND_LengthTenths(176400, 4, 44100));    // 1.0 seconds
    EXPECT_EQ(0u, SND_LengthTenths(400, 1, 8000));         // under a tenth
    // Rounded down to the block alignment, never past the end.
    EXPECT_EQ(88200u, SND_StartOffset(5, 10, 176400, 4));
    EXPECT_EQ(0u, SND_StartOffset(10, 10, 176400, 4));     // at the end: over again
    EXPECT_EQ(0u, SND_StartOffset(3, 0, 400, 1));          // a length of 0 tenths
    EXPECT_EQ(17636u, SND_StartOffset(1, 10, 176399, 4));  // 17639.9 down to 4
    // A length beyond 32 bits shows that the offset is worked out in 64: half of 2^40 is 2^39,
    // already a multiple of the block alignment of 4.
    const uint64_t big = uint64_t(1) << 40;
    EXPECT_EQ(big / 2, SND_StartOffset(500000, 1000000, big, 4));
    // Positions: by the device's kind, never past the length.
    EXPECT_EQ(35u, SND_PositionTenths(30, SND_POSITION_MS, 500, 100, 80000, 8000));
    // The start of 30 tenths plus 8000 samples at 8000 a second, which is 10 tenths. The byte
    // count on the next line gives the same here.
    EXPECT_EQ(40u, SND_PositionTenths(30, SND_POSITION_SAMPLES, 8000, 100, 80000, 8000));
    EXPECT_EQ(40u, SND_PositionTenths(30, SND_POSITION_BYTES, 8000, 100, 80000, 8000));
    // 90 tenths plus 5000 ms would be 140, which is held to the length of 100.
    EXPECT_EQ(100u, SND_PositionTenths(90, SND_POSITION_MS, 5000, 100, 80000, 8000));
    // Bytes per second follow the block alignment alone.
    SoundPcm pcm = {};
    // Two bytes for each of two channels make a block of 4, and 4 * 44100 = 176400 bytes a second.
    // With one byte and one channel, further down, the rate alone remains.
    pcm.bytesPerSample = 2;
    pcm.header.channels = 2;
    pcm.header.sampleRate = 44100;
    SoundWaveFormat format = {};
    ASSERT_TRUE(SND_WaveFormatOf(&pcm, &format));
    EXPECT_EQ(176400u, format.averageBytesPerSecond);
    EXPECT_EQ(4u, format.blockAlign);
    EXPECT_EQ(16u, format.bitsPerSample);
    pcm.bytesPerSample = 1;
    pcm.header.channels = 1;
    ASSERT_TRUE(SND_WaveFormatOf(&pcm, &format));
    EXPECT_EQ(44100u, format.averageBytesPerSecond);
}
