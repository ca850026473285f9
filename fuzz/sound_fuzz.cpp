// Any bytes as a whole AU file (SOUND_FUZZ_AIFF 0) or AIFF file (1): the
// decoder either refuses them or gives whole sample frames that lie in its
// buffer (ASan reads the last byte), with a wave format that fits its fields.
#include <cstdint>
#include <cstdlib>

#include "media/sound.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    SoundPcm pcm = {};
    const int result = SOUND_FUZZ_AIFF ? AIFF_Decode(data, size, &pcm) : AU_Decode(data, size, &pcm);
    if (result == 0) {
        SoundWaveFormat format;
        if (!SND_WaveFormatOf(&pcm, &format) || pcm.pcmBytes % format.blockAlign != 0
            || pcm.pcmBytes > size)
            std::abort();
        if (pcm.pcmBytes) {
            volatile unsigned char last = pcm.samples[pcm.pcmBytes - 1];
            (void)last;
        }
        SND_LengthTenths(pcm.pcmBytes, format.blockAlign, format.sampleRate);
    } else if (result != SND_TEXT_CORRUPT && result != SND_TEXT_NO_MEMORY) {
        std::abort();
    }
    SND_FreePcm(&pcm);
    return 0;
}
