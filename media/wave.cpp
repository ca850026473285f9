// Waveform output through the platform's multimedia system (see wave.h).
#include "media/wave.h"

#include <mmsystem.h>

#include "core/mem.h"
#include "media/sound.h"

namespace {

// One open device and the one block it plays.
struct PlatformDevice {
    HWAVEOUT handle;
    WAVEHDR header;
    int prepared;
    HWND notify;
};

// Runs on a thread of the multimedia system: it only posts the notice.
void CALLBACK Completion(HWAVEOUT, UINT message, DWORD_PTR instance, DWORD_PTR first, DWORD_PTR)
{
    if (message != WOM_DONE || !instance || !first)
        return;
    const auto *header = reinterpret_cast<const WAVEHDR *>(first);
    PostMessageA(reinterpret_cast<HWND>(instance), WAVE_MSG_DONE,
                 static_cast<WPARAM>(header->dwUser), 0);
}

UINT PlatformCount()
{
    return waveOutGetNumDevs();
}

int PlatformSupports16()
{
    WAVEOUTCAPSA caps = {};
    if (waveOutGetDevCapsA(0, &caps, sizeof caps) != MMSYSERR_NOERROR)
        return 0;
    return (caps.dwFormats & (0x4CC | 0x800)) != 0;
}

UINT PlatformOpen(void **device, const SoundWaveFormat *format, HWND notify)
{
    auto *d = static_cast<PlatformDevice *>(MEM_Alloc(sizeof(PlatformDevice)));
    if (!d)
        return MMSYSERR_NOMEM;
    WAVEFORMATEX wave = {};
    wave.wFormatTag = WAVE_FORMAT_PCM;
    wave.nChannels = format->channels;
    wave.nSamplesPerSec = format->sampleRate;
    wave.nAvgBytesPerSec = format->averageBytesPerSecond;
    wave.nBlockAlign = format->blockAlign;
    wave.wBitsPerSample = format->bitsPerSample;
    const UINT result = waveOutOpen(&d->handle, WAVE_MAPPER, &wave,
                                    reinterpret_cast<DWORD_PTR>(Completion),
                                    reinterpret_cast<DWORD_PTR>(notify), CALLBACK_FUNCTION);
    if (result != MMSYSERR_NOERROR) {
        MEM_Free(d);
        return result;
    }
    d->notify = notify;
    *device = d;
    return MMSYSERR_NOERROR;
}

UINT PlatformWrite(void *device, const void *data, size_t bytes, WPARAM play)
{
    auto *d = static_cast<PlatformDevice *>(device);
    if (bytes > 0xFFFFFFFFu)
        bytes = 0xFFFFFFFFu;  // one header holds a DWORD of bytes
    d->header = WAVEHDR{};
    d->header.lpData = static_cast<LPSTR>(const_cast<void *>(data));
    d->header.dwBufferLength = static_cast<DWORD>(bytes);
    d->header.dwUser = static_cast<DWORD_PTR>(play);
    UINT result = waveOutPrepareHeader(d->handle, &d->header, sizeof d->header);
    if (result != MMSYSERR_NOERROR)
        return result;
    d->prepared = 1;
    return waveOutWrite(d->handle, &d->header, sizeof d->header);
}

UINT PlatformReset(void *device)
{
    return waveOutReset(static_cast<PlatformDevice *>(device)->handle);
}

UINT PlatformPosition(void *device, int *kind, uint64_t *value)
{
    MMTIME time = {};
    time.wType = TIME_BYTES;
    const UINT result =
        waveOutGetPosition(static_cast<PlatformDevice *>(device)->handle, &time, sizeof time);
    if (result != MMSYSERR_NOERROR)
        return result;
    switch (time.wType) {
    case TIME_MS: *kind = SND_POSITION_MS; *value = time.u.ms; break;
    case TIME_SAMPLES: *kind = SND_POSITION_SAMPLES; *value = time.u.sample; break;
    case TIME_BYTES: *kind = SND_POSITION_BYTES; *value = time.u.cb; break;
    default: return MMSYSERR_NOTSUPPORTED;
    }
    return MMSYSERR_NOERROR;
}

UINT PlatformClose(void *device)
{
    auto *d = static_cast<PlatformDevice *>(device);
    if (d->prepared)
        waveOutUnprepareHeader(d->handle, &d->header, sizeof d->header);
    const UINT result = waveOutClose(d->handle);
    MEM_Free(d);
    return result;
}

const WaveOps kPlatform = {PlatformCount, PlatformSupports16, PlatformOpen,    PlatformWrite,
                           PlatformReset, PlatformPosition,   PlatformClose};

const WaveOps *g_ops = &kPlatform;

}  // namespace

const WaveOps *WAVE_Ops()
{
    return g_ops;
}

void WAVE_SetOps(const WaveOps *ops)
{
    g_ops = ops ? ops : &kPlatform;
}
