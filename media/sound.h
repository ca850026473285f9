// Sounds opened as documents: Sun/NeXT AU (mu-law, 8-bit and 16-bit linear
// in either byte order) and AIFF (8-bit and 16-bit) read whole into PCM
// samples as waveform output plays them: unsigned 8-bit or signed 16-bit
// little-endian, channels interleaved.  The 80-bit extended numbers of
// AIFF, and the player's figures: its length and positions in tenths of a
// second and where a play from a position starts.  Pure.
//
// Every size from the file is checked against the bytes really there, in
// 64 bits: a header that claims more data than the file holds plays what
// the file holds.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int SND_TEXT_CORRUPT = 20095;    // "This sound file is corrupt or has unrecognized format."
constexpr int SND_TEXT_NO_MEMORY = 20055;  // "Insufficient memory for requested operation. ..."

constexpr int SND_FORMAT_LINEAR = 2;
constexpr int SND_FORMAT_MULAW = 3;

constexpr int SND_KIND_AU = 1;
constexpr int SND_KIND_AIFF = 2;

// The AU header as read (host order once read).  The AIFF reader fills the
// sample rate and the channel count.
struct AuHeader {
    uint32_t magic;
    uint32_t dataOffset;
    uint32_t dataSize;
    uint32_t encoding;
    uint32_t sampleRate;
    uint32_t channels;
};

// A decoded sound.
struct SoundPcm {
    int format;               // SND_FORMAT_*: the file's encoding
    int bytesPerSample;       // of the output: 1 or 2
    int swap;                 // the file's numbers were big-endian
    AuHeader header;
    unsigned char *samples;   // MEM_Alloc, pcmBytes long
    uint64_t pcmBytes;        // whole sample frames
    int kind;                 // SND_KIND_*
};

// Decodes the bytes of a whole file into *pcm (whose earlier samples are
// freed): 0, or the text id of why not (SND_TEXT_CORRUPT, SND_TEXT_NO_MEMORY).
int AU_Decode(const unsigned char *data, size_t length, SoundPcm *pcm);
int AIFF_Decode(const unsigned char *data, size_t length, SoundPcm *pcm);
void SND_FreePcm(SoundPcm *pcm);

// Reverse the bytes of n words in place.
void AU_Swap32(uint32_t *words, size_t n);
void AU_Swap16(uint16_t *words, size_t n);
// One mu-law byte as an unsigned 8-bit sample (0xFF gives 128, 0x00 3).
uint8_t AU_MulawToPcm8(uint8_t byte);
// The G.711 expansion of a mu-law byte to 16-bit linear.
int16_t AU_MulawToLinear(uint8_t byte);

// The 10 big-endian bytes of an IEEE 754 80-bit extended number.  The
// exponent 0x7FFF gives infinity (signed); a NaN bit pattern reads as
// infinity too, which no rate passes.
double AIFF_ExtendedToDouble(const unsigned char bytes[10]);
void AIFF_DoubleToExtended(double value, unsigned char bytes[10]);

// The wave format the samples play with.  0 when the figures do not fit
// its fields (channels and block alignment 16-bit, rate and bytes per
// second 32-bit) or are 0.
struct SoundWaveFormat {
    uint16_t channels;
    uint32_t sampleRate;
    uint32_t averageBytesPerSecond;  // rate x block alignment
    uint16_t blockAlign;             // bytes per sample x channels
    uint16_t bitsPerSample;
};
int SND_WaveFormatOf(const SoundPcm *pcm, SoundWaveFormat *format);

// The length in tenths of a second: PCM bytes x 10 / block alignment / rate.
uint64_t SND_LengthTenths(uint64_t pcmBytes, uint32_t blockAlign, uint32_t rate);
// Where a play from `start` tenths begins, in bytes: rounded down to the
// block alignment; a start at or past the end, or a length of 0, begins at 0.
uint64_t SND_StartOffset(uint64_t startTenths, uint64_t lengthTenths, uint64_t pcmBytes,
                         uint32_t blockAlign);
// The tenths a start offset plays from (the position a play really began at).
uint64_t SND_TenthsAtOffset(uint64_t offset, uint64_t lengthTenths, uint64_t pcmBytes);

// How a device told its position.
constexpr int SND_POSITION_MS = 1;
constexpr int SND_POSITION_SAMPLES = 2;
constexpr int SND_POSITION_BYTES = 4;
// The position in tenths: the play's start plus what the device played,
// never past the length.
uint64_t SND_PositionTenths(uint64_t startTenths, int kind, uint64_t value, uint64_t lengthTenths,
                            uint64_t pcmBytes, uint32_t rate);
