// Waveform output through the platform's multimedia system (see wave.h).
#include "media/wave.h"

#include <mmsystem.h>

#include "core/lazydll.h"
#include "core/mem.h"
#include "media/sound.h"

namespace {

// One open device and the one block it plays.
struct PlatformDevice {
    HWAVEOUT handle;
    // The multimedia system keeps a pointer to this header while the block is queued, so it lives
    // in the allocated device and not on a stack.
    WAVEHDR header;
    // Tells PlatformClose whether the header has to be unprepared.
    int prepared;
    HWND notify;
};

// The multimedia library's routines, bound at the first use of the device.
struct WinMm {
    // The types come from the system header's declarations; decltype does not evaluate its
    // operand, so no routine is linked in by being named here.
    decltype(&waveOutGetNumDevs) getNumDevs;
    decltype(&waveOutGetDevCapsA) getDevCaps;
    decltype(&waveOutOpen) open;
    decltype(&waveOutPrepareHeader) prepareHeader;
    decltype(&waveOutWrite) write;
    decltype(&waveOutReset) reset;
    decltype(&waveOutGetPosition) getPosition;
    decltype(&waveOutUnprepareHeader) unprepareHeader;
    decltype(&waveOutClose) close;
};

// NULL when the library or one of its routines is missing.
const WinMm *Mm()
{
    static WinMm mm;
    static int state;  // 0 not tried, 1 bound, -1 missing
    // Binding is tried once and the outcome kept, so a missing library is not searched for again
    // on each call.
    if (state == 0) {
        const char *dll = "winmm.dll";
        mm.getNumDevs = LAZY_Routine<decltype(mm.getNumDevs)>(dll, "waveOutGetNumDevs");
        mm.getDevCaps = LAZY_Routine<decltype(mm.getDevCaps)>(dll, "waveOutGetDevCapsA");
        mm.open = LAZY_Routine<decltype(mm.open)>(dll, "waveOutOpen");
        mm.prepareHeader = LAZY_Routine<decltype(mm.prepareHeader)>(dll, "waveOutPrepareHeader");
        mm.write = LAZY_Routine<decltype(mm.write)>(dll, "waveOutWrite");
        mm.reset = LAZY_Routine<decltype(mm.reset)>(dll, "waveOutReset");
        mm.getPosition = LAZY_Routine<decltype(mm.getPosition)>(dll, "waveOutGetPosition");
        mm.unprepareHeader = LAZY_Routine<decltype(mm.unprepareHeader)>(dll, "waveOutUnprepareHeader");
        mm.close = LAZY_Routine<decltype(mm.close)>(dll, "waveOutClose");
        // One missing routine makes the whole set unavailable, so callers test the returned
        // pointer and not the single entries.
        state = mm.getNumDevs && mm.getDevCaps && mm.open && mm.prepareHeader && mm.write && mm.reset
                        && mm.getPosition && mm.unprepareHeader && mm.close
                    ? 1
                    : -1;
    }
    return state > 0 ? &mm : nullptr;
}

// Runs on a thread of the multimedia system: it only posts the notice.
void CALLBACK Completion(HWAVEOUT, UINT message, DWORD_PTR instance, DWORD_PTR first, DWORD_PTR)
{
    // The instance value is the window handed to waveOutOpen; without a window no notice is
    // posted. Opening and closing the device also call this routine, and those messages are
    // dropped.
    if (message != WOM_DONE || !instance || !first)
        return;
    // dwUser carries the play's number from PlatformWrite, so the window learns which play ended.
    // Posting returns at once, as it must: wave routines called from inside this callback can
    // deadlock.
    const auto *header = reinterpret_cast<const WAVEHDR *>(first);
    PostMessageA(reinterpret_cast<HWND>(instance), WAVE_MSG_DONE,
                 static_cast<WPARAM>(header->dwUser), 0);
}

UINT PlatformCount()
{
    const WinMm *mm = Mm();
    return mm ? mm->getNumDevs() : 0;
}

int PlatformSupports16()
{
    const WinMm *mm = Mm();
    WAVEOUTCAPSA caps = {};
    // Device 0 alone is asked, although PlatformOpen leaves the choice to the wave mapper. A
    // single matching format bit is enough for a yes.
    if (!mm || mm->getDevCaps(0, &caps, sizeof caps) != MMSYSERR_NOERROR)
        return 0;
    return (caps.dwFormats & (0x4CC | 0x800)) != 0;
}

// On success *device owns an allocation that PlatformClose frees; on failure it is not written and
// nothing stays allocated.
UINT PlatformOpen(void **device, const SoundWaveFormat *format, HWND notify)
{
    const WinMm *mm = Mm();
    if (!mm)
        return MMSYSERR_NODRIVER;
    auto *d = static_cast<PlatformDevice *>(MEM_Alloc(sizeof(PlatformDevice)));
    if (!d)
        return MMSYSERR_NOMEM;
    // Zeroed first, so the size of extra format data is 0, as plain PCM has none.
    WAVEFORMATEX wave = {};
    wave.wFormatTag = WAVE_FORMAT_PCM;
    wave.nChannels = format->channels;
    wave.nSamplesPerSec = format->sampleRate;
    wave.nAvgBytesPerSec = format->averageBytesPerSecond;
    wave.nBlockAlign = format->blockAlign;
    wave.wBitsPerSample = format->bitsPerSample;
    // The window travels as the callback's instance value, which is how Completion knows where to
    // post.
    const UINT result = mm->open(&d->handle, WAVE_MAPPER, &wave,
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
    // The samples are not copied: the caller must keep them in place until the block is done or
    // the device has been reset.
    d->header.lpData = static_cast<LPSTR>(const_cast<void *>(data));
    d->header.dwBufferLength = static_cast<DWORD>(bytes);
    d->header.dwUser = static_cast<DWORD_PTR>(play);
    UINT result = Mm()->prepareHeader(d->handle, &d->header, sizeof d->header);
    if (result != MMSYSERR_NOERROR)
        return result;
    // Set before the write, so a block that was prepared but could not be queued is still
    // unprepared at close.
    d->prepared = 1;
    return Mm()->write(d->handle, &d->header, sizeof d->header);
}

UINT PlatformReset(void *device)
{
    // Mm() needs no test from here on, as a device exists only after PlatformOpen found the
    // library bound. A reset returns the queued block as done, so Completion posts its notice for
    // a stopped play too.
    return Mm()->reset(static_cast<PlatformDevice *>(device)->handle);
}

UINT PlatformPosition(void *device, int *kind, uint64_t *value)
{
    MMTIME time = {};
    // Bytes are only a request: a driver may answer in another unit and changes wType to say so.
    // The switch therefore reads the type that came back, and kind and value are set only on
    // success.
    time.wType = TIME_BYTES;
    const UINT result =
        Mm()->getPosition(static_cast<PlatformDevice *>(device)->handle, &time, sizeof time);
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
    // The header must be unprepared while the handle is open and before its memory goes. A running
    // play has to be ended with PlatformReset first, since a queued block makes both calls fail
    // and the device is freed whatever they answer.
    if (d->prepared)
        Mm()->unprepareHeader(d->handle, &d->header, sizeof d->header);
    const UINT result = Mm()->close(d->handle);
    MEM_Free(d);
    return result;
}

// The entries are positional and must follow the order of the members of WaveOps.
const WaveOps kPlatform = {PlatformCount, PlatformSupports16, PlatformOpen,    PlatformWrite,
                           PlatformReset, PlatformPosition,   PlatformClose};

const WaveOps *g_ops = &kPlatform;

}  // namespace

UINT WAVE_PlatformDevices(WAVEOUTCAPSA *first)
{
    *first = WAVEOUTCAPSA{};
    const WinMm *mm = Mm();
    const UINT count = mm ? mm->getNumDevs() : 0;
    // A count above 0 implies mm is not null. If the query fails the description is cleared again
    // but the count still stands. This asks the system directly, whatever table WAVE_SetOps has
    // installed.
    if (count && mm->getDevCaps(0, first, sizeof *first) != MMSYSERR_NOERROR)
        *first = WAVEOUTCAPSA{};
    return count;
}

const WaveOps *WAVE_Ops()
{
    return g_ops;
}

void WAVE_SetOps(const WaveOps *ops)
{
    // NULL brings back the platform's own table, so WAVE_Ops does not return NULL. Only the
    // pointer is kept, so a replacement table must outlive its use.
    g_ops = ops ? ops : &kPlatform;
}
