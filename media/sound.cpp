// AU and AIFF decoding (see sound.h).
#include "media/sound.h"

#include <cmath>
#include <cstring>

#include "core/mem.h"

namespace {

// The bytes are combined one by one, so the result is the same on a host of either byte order and
// p needs no alignment. Each byte is widened before its shift because p[0] << 24 as an int would
// run into the sign bit from 0x80 up.
uint32_t Be32(const unsigned char *p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16
        | static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}

uint32_t Le32(const unsigned char *p)
{
    return static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[2]) << 16
        | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[0]);
}

uint16_t Be16(const unsigned char *p)
{
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

// Frees the samples of an earlier decode first, so pcm must already be initialised: its samples
// pointer is either null or a block from MEM_Alloc. Both decoders call this before any check, so a
// failed decode leaves no old samples behind.
void Reset(SoundPcm *pcm, int kind)
{
    SND_FreePcm(pcm);
    *pcm = SoundPcm{};
    pcm->format = SND_FORMAT_LINEAR;
    pcm->header.dataSize = 0xFFFFFFFFu;
    pcm->kind = kind;
}

// Whole frames of the output only: the device plays blocks.
uint64_t WholeFrames(uint64_t bytes, uint64_t frame)
{
    // With 4-byte frames, 1003 bytes become 1000. A zero frame gives 0 instead of dividing by
    // zero.
    return frame ? bytes - bytes % frame : 0;
}

// Channels, rate and sample size must make a wave format.
bool Playable(const SoundPcm *pcm)
{
    SoundWaveFormat format;
    return SND_WaveFormatOf(pcm, &format) != 0;
}

// An empty sound still gets a one-byte block, so null from here means failure and not "no
// samples". The limit keeps a 64-bit count from being cut short by the cast where size_t is 32
// bits.
unsigned char *Allocate(uint64_t bytes)
{
    if (bytes > SIZE_MAX - 1)
        return nullptr;
    return static_cast<unsigned char *>(MEM_Alloc(bytes ? static_cast<size_t>(bytes) : 1));
}

}  // namespace

// Drops the samples and their count but keeps the header and format fields. Clearing the pointer
// lets Reset call this again on the same record.
void SND_FreePcm(SoundPcm *pcm)
{
    if (!pcm)
        return;
    MEM_Free(pcm->samples);
    pcm->samples = nullptr;
    pcm->pcmBytes = 0;
}

void AU_Swap32(uint32_t *words, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const uint32_t v = words[i];
        // 0x11223344 becomes 0x44332211: the outer bytes trade places by plain shifts, the inner
        // two are masked after theirs.
        words[i] = (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
    }
}

void AU_Swap16(uint16_t *words, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        words[i] = static_cast<uint16_t>(words[i] >> 8 | words[i] << 8);
}

// The stored byte is inverted; then bit 7 is the sign, bits 4 to 6 the shift and bits 0 to 3 the
// step. The bias 0x84 is added before the shift and taken off after it. Byte 0x00 inverts to 0xFF:
// (0x78 + 0x84) << 7 is 32256, giving -32124; byte 0xFF gives 0.
int16_t AU_MulawToLinear(uint8_t byte)
{
    const int u = ~byte & 0xFF;
    int t = ((u & 0x0F) << 3) + 0x84;
    t <<= (u & 0x70) >> 4;
    return static_cast<int16_t>((u & 0x80) ? 0x84 - t : t - 0x84);
}

// Scales the 16-bit value to unsigned 8-bit with silence at 128: -32124 / 256 is -125, giving 3,
// and 32124 gives 253.
uint8_t AU_MulawToPcm8(uint8_t byte)
{
    // Division truncates toward zero, as the 8-bit rule asks.
    return static_cast<uint8_t>((AU_MulawToLinear(byte) / 256 + 128) & 0xFF);
}

// Returns 0 with pcm owning the new samples, or a text id. The output is unsigned 8-bit or
// little-endian 16-bit, whichever byte order the file has. On failure pcm may hold header fields
// already read, but no samples.
int AU_Decode(const unsigned char *data, size_t length, SoundPcm *pcm)
{
    Reset(pcm, SND_KIND_AU);
    if (!data || length < 24)
        return SND_TEXT_CORRUPT;
    bool big;
    if (std::memcmp(data, ".snd", 4) == 0 || std::memcmp(data, ".sd\0", 4) == 0)
        big = true;
    else if (std::memcmp(data, "dns.", 4) == 0 || std::memcmp(data, "\0ds.", 4) == 0)
        big = false;
    else
        return SND_TEXT_CORRUPT;
    // Fills the header as six 32-bit words in file order, so its fields must stay adjacent and in
    // that order from magic on.
    uint32_t *fields = &pcm->header.magic;
    for (int i = 0; i < 6; ++i)
        fields[i] = big ? Be32(data + 4 * i) : Le32(data + 4 * i);
    pcm->swap = big ? 1 : 0;
    AuHeader &h = pcm->header;
    switch (h.encoding) {
    // The format keeps recording mu-law although the samples are expanded to 8-bit PCM below; the
    // copy step relies on it to pick the expansion.
    case 1: pcm->format = SND_FORMAT_MULAW; pcm->bytesPerSample = 1; break;
    case 2: pcm->bytesPerSample = 1; break;
    case 3: pcm->bytesPerSample = 2; break;
    default: return SND_TEXT_CORRUPT;
    }
    // The offset is bounded here so that the subtraction below cannot wrap. Playable needs
    // bytesPerSample, so it has to come after the encoding switch.
    if (h.dataOffset < 24 || h.dataOffset > length || h.channels == 0 || h.sampleRate == 0
        || !Playable(pcm))
        return SND_TEXT_CORRUPT;
    // The data runs to the end of the file, never past it.
    const uint64_t left = length - h.dataOffset;
    // Zero and all ones both count as an unknown size and take everything after the header.
    uint64_t size = h.dataSize == 0 || h.dataSize == 0xFFFFFFFFu ? left : h.dataSize;
    if (size > left)
        size = left;
    size = WholeFrames(size, static_cast<uint64_t>(pcm->bytesPerSample) * h.channels);
    unsigned char *out = Allocate(size);
    if (!out)
        return SND_TEXT_NO_MEMORY;
    const unsigned char *in = data + h.dataOffset;
    if (pcm->format == SND_FORMAT_MULAW) {
        for (uint64_t i = 0; i < size; ++i)
            out[i] = AU_MulawToPcm8(in[i]);
    } else if (pcm->bytesPerSample == 1) {
        // Flipping the top bit turns signed samples into unsigned ones: -128 becomes 0, 0 becomes
        // 128 and 127 becomes 255.
        for (uint64_t i = 0; i < size; ++i)
            out[i] = static_cast<unsigned char>(in[i] ^ 0x80);
    } else if (big) {
        for (uint64_t i = 0; i + 1 < size; i += 2) {
            out[i] = in[i + 1];
            out[i + 1] = in[i];
        }
    } else {
        std::memcpy(out, in, static_cast<size_t>(size));
    }
    pcm->samples = out;
    pcm->pcmBytes = size;
    return 0;
}

// Gathers what COMM and SSND say first and checks it afterwards, because either chunk may come
// first. The results match AU_Decode: unsigned 8-bit or little-endian 16-bit samples owned by pcm,
// or a text id.
int AIFF_Decode(const unsigned char *data, size_t length, SoundPcm *pcm)
{
    Reset(pcm, SND_KIND_AIFF);
    if (!data || length < 12 || std::memcmp(data, "FORM", 4) != 0
        || std::memcmp(data + 8, "AIFF", 4) != 0)
        return SND_TEXT_CORRUPT;
    bool haveCommon = false;
    uint16_t channels = 0, sampleBits = 0;
    uint32_t frames = 0;
    double rate = 0;
    const unsigned char *sound = nullptr;  // the sample frames of SSND
    uint64_t soundBytes = 0;
    // Chunks in any order; each is skipped by its size padded to even.
    uint64_t at = 12;
    // Stops once both chunks are found, so whatever follows them is not looked at. The test on at
    // also guarantees that the chunk's 8-byte header is in the file and that inFile cannot wrap.
    while ((!haveCommon || !sound) && at + 8 <= length) {
        const unsigned char *chunk = data + at;
        const uint64_t size = Be32(chunk + 4);
        const uint64_t body = at + 8;
        const uint64_t inFile = length - body;
        if (std::memcmp(chunk, "COMM", 4) == 0) {
            // The fields read below end 18 bytes into the body: channels 2, frames 4, sample bits
            // 2 and the 10-byte rate.
            if (size < 18 || inFile < 18)
                return SND_TEXT_CORRUPT;
            channels = Be16(chunk + 8);
            frames = Be32(chunk + 10);
            sampleBits = Be16(chunk + 14);
            rate = AIFF_ExtendedToDouble(chunk + 16);
            haveCommon = true;
        } else if (std::memcmp(chunk, "SSND", 4) == 0) {
            if (size < 8 || inFile < 8)
                return SND_TEXT_CORRUPT;
            const uint64_t offset = Be32(chunk + 8);
            if (Be32(chunk + 12) != 0)
                return SND_TEXT_CORRUPT;  // block-aligned data is not read
            // The frames lie within the chunk and within the file.
            uint64_t end = size < inFile ? size : inFile;
            // The 8 bytes are the offset and block size fields in front of the frames. Sums are
            // 64-bit, so a huge offset fails here instead of wrapping.
            if (8 + offset > end)
                return SND_TEXT_CORRUPT;
            sound = chunk + 16 + offset;
            soundBytes = end - 8 - offset;
        } else if (size > inFile) {
            // Another chunk that overruns the file is refused, while an SSND that does so is cut
            // to the bytes present.
            return SND_TEXT_CORRUPT;
        }
        at = body + size + (size & 1);
    }
    if (!haveCommon || !sound)
        return SND_TEXT_CORRUPT;
    if (sampleBits == 8)
        pcm->bytesPerSample = 1;
    else if (sampleBits == 16)
        pcm->bytesPerSample = 2;
    else
        return SND_TEXT_CORRUPT;
    // Rates from 1 to 2^32 - 1 samples a second; infinity and NaN fail.
    if (!(rate >= 1.0 && rate < 4294967296.0) || channels == 0)
        return SND_TEXT_CORRUPT;
    pcm->swap = 1;
    pcm->header.channels = channels;
    // A fractional rate loses its fraction.
    pcm->header.sampleRate = static_cast<uint32_t>(rate);
    pcm->header.dataSize = 0;
    if (!Playable(pcm))
        return SND_TEXT_CORRUPT;
    const uint64_t frame = static_cast<uint64_t>(channels) * pcm->bytesPerSample;
    uint64_t size = static_cast<uint64_t>(frames) * frame;
    // The frame count of COMM decides unless the chunk holds less. For 100 frames of 4 bytes with
    // only 398 bytes present, 396 are kept.
    if (size > soundBytes)
        size = WholeFrames(soundBytes, frame);
    unsigned char *out = Allocate(size);
    if (!out)
        return SND_TEXT_NO_MEMORY;
    if (pcm->bytesPerSample == 1) {
        for (uint64_t i = 0; i < size; ++i)
            out[i] = static_cast<unsigned char>(sound[i] ^ 0x80);
    } else {
        for (uint64_t i = 0; i + 1 < size; i += 2) {
            out[i] = sound[i + 1];
            out[i + 1] = sound[i];
        }
    }
    pcm->samples = out;
    pcm->pcmBytes = size;
    return 0;
}

// The 64-bit mantissa is read as two halves. The exponent bias is 16383 and the high half's lowest
// bit weighs 2^-31, hence 16414; the low half lies 32 bits further down. For 44100 the exponent is
// 16398 and high is 0xAC440000, so high x 2^-16 is 44100.
double AIFF_ExtendedToDouble(const unsigned char bytes[10])
{
    const int exponent = (bytes[0] & 0x7F) << 8 | bytes[1];
    const uint32_t high = Be32(bytes + 2);
    const uint32_t low = Be32(bytes + 6);
    double value;
    if (exponent == 0 && high == 0 && low == 0)
        value = 0;
    else if (exponent == 0x7FFF)
        value = HUGE_VAL;
    else
        value = std::ldexp(static_cast<double>(high), exponent - 16414)
            + std::ldexp(static_cast<double>(low), exponent - 16446);
    return (bytes[0] & 0x80) ? -value : value;
}

void AIFF_DoubleToExtended(double value, unsigned char bytes[10])
{
    std::memset(bytes, 0, 10);
    int sign = 0;
    if (std::signbit(value)) {
        sign = 0x80;
        value = -value;
    }
    if (value == 0) {
        bytes[0] = static_cast<unsigned char>(sign);
        return;
    }
    // Infinity and NaN are both written with a zero mantissa, so a NaN reads back as infinity.
    if (std::isinf(value) || std::isnan(value)) {
        bytes[0] = static_cast<unsigned char>(sign | 0x7F);
        bytes[1] = 0xFF;
        return;
    }
    int exponent = 0;
    double mantissa = std::frexp(value, &exponent);  // [0.5, 1)
    // frexp gives a mantissa below 1 where the format wants one from 1 up, so the bias is 16382
    // instead of 16383. 44100 has exponent 16 and is stored as 16398.
    exponent += 16382;
    if (exponent < 0) {  // below the range: 0
        bytes[0] = static_cast<unsigned char>(sign);
        return;
    }
    // The mantissa is at least one half, so the high word always has its top bit set, the explicit
    // leading one of this format.
    mantissa = std::ldexp(mantissa, 32);
    const double highPart = std::floor(mantissa);
    const auto high = static_cast<uint32_t>(highPart);
    const auto low = static_cast<uint32_t>(std::floor(std::ldexp(mantissa - highPart, 32)));
    bytes[0] = static_cast<unsigned char>(sign | (exponent >> 8));
    bytes[1] = static_cast<unsigned char>(exponent);
    for (int i = 0; i < 4; ++i) {
        bytes[2 + i] = static_cast<unsigned char>(high >> (24 - 8 * i));
        bytes[6 + i] = static_cast<unsigned char>(low >> (24 - 8 * i));
    }
}

// Returns 1 and fills format only if every figure fits its field; on 0 format is untouched. Both
// decoders use it through Playable, so it also bounds the frame size they divide by.
int SND_WaveFormatOf(const SoundPcm *pcm, SoundWaveFormat *format)
{
    if (!pcm || !format)
        return 0;
    const uint64_t channels = pcm->header.channels;
    const uint64_t rate = pcm->header.sampleRate;
    const uint64_t align = channels * static_cast<uint64_t>(pcm->bytesPerSample);
    if (channels == 0 || channels > 0xFFFF || rate == 0 || align == 0 || align > 0xFFFF
        || rate * align > 0xFFFFFFFFu)
        return 0;
    format->channels = static_cast<uint16_t>(channels);
    format->sampleRate = static_cast<uint32_t>(rate);
    format->blockAlign = static_cast<uint16_t>(align);
    format->averageBytesPerSecond = static_cast<uint32_t>(rate * align);
    format->bitsPerSample = static_cast<uint16_t>(pcm->bytesPerSample * 8);
    return 1;
}

// Multiplies before dividing to keep the tenths: 132300 bytes in 2-byte frames at 44100 give 15,
// where dividing first would give 10.
uint64_t SND_LengthTenths(uint64_t pcmBytes, uint32_t blockAlign, uint32_t rate)
{
    if (blockAlign == 0 || rate == 0)
        return 0;
    // Below 2^64 / 10 bytes nothing overflows; a larger count is divided first.
    if (pcmBytes > UINT64_MAX / 10)
        return pcmBytes / blockAlign / rate * 10;
    return pcmBytes * 10 / blockAlign / rate;
}

namespace {

// a x b / c without overflow for the figures a sound has (c > 0).
uint64_t MulDiv(uint64_t a, uint64_t b, uint64_t c)
{
    // The b == 0 test comes first because the overflow check divides by b.
    if (b == 0 || a <= UINT64_MAX / b)
        return a * b / c;
    // Beyond 64 bits (no sound is that long): near enough.
    const long double q = static_cast<long double>(a) * static_cast<long double>(b) / c;
    return q >= 18446744073709551615.0L ? UINT64_MAX : static_cast<uint64_t>(q);
}

}  // namespace

uint64_t SND_StartOffset(uint64_t startTenths, uint64_t lengthTenths, uint64_t pcmBytes,
                         uint32_t blockAlign)
{
    if (lengthTenths == 0 || startTenths >= lengthTenths || blockAlign == 0)
        return 0;
    // The offset is in proportion to the time, then rounded down to a frame start so that channels
    // and sample bytes stay aligned. Tenth 1 of 3 in 1000 bytes is 333, which becomes 332 with
    // 4-byte frames.
    const uint64_t offset = MulDiv(startTenths, pcmBytes, lengthTenths);
    return offset - offset % blockAlign;
}

uint64_t SND_TenthsAtOffset(uint64_t offset, uint64_t lengthTenths, uint64_t pcmBytes)
{
    if (pcmBytes == 0)
        return 0;
    return MulDiv(offset, lengthTenths, pcmBytes);
}

// Converts the played amount from milliseconds, samples or bytes to tenths and adds the start. An
// unknown kind, or a zero rate or byte count where one is needed, counts as nothing played.
uint64_t SND_PositionTenths(uint64_t startTenths, int kind, uint64_t value, uint64_t lengthTenths,
                            uint64_t pcmBytes, uint32_t rate)
{
    uint64_t played = 0;
    if (kind == SND_POSITION_MS)
        played = value / 100;
    else if (kind == SND_POSITION_SAMPLES && rate)
        played = MulDiv(value, 10, rate);
    else if (kind == SND_POSITION_BYTES && pcmBytes)
        played = MulDiv(lengthTenths, value, pcmBytes);
    const uint64_t at = startTenths + played;
    // A sum below startTenths has wrapped around; it is held at the length like any position past
    // the end.
    return at < startTenths || at > lengthTenths ? lengthTenths : at;
}
