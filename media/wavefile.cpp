// A stand-in sound device for tests of the whole program (see wave.h): it
// appends what it is given to a file and plays it in real time, so the
// player's position, seeking and completion are those of a device.
#include <windows.h>
#include <mmsystem.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/mem.h"
#include "media/sound.h"
#include "media/wave.h"

namespace {

std::string g_path;

struct Recorder {
    HWND notify;
    uint32_t bytesPerSecond;
    UINT_PTR timer;
    DWORD started;
    uint64_t bytes;
    WPARAM play;
    int playing;
};

// The one device open at a time (as the wave mapper of a single device).
Recorder *g_open;

void CALLBACK Finished(HWND, UINT, UINT_PTR timer, DWORD)
{
    KillTimer(nullptr, timer);
    Recorder *r = g_open;
    if (!r || r->timer != timer)
        return;
    r->timer = 0;
    r->playing = 0;
    PostMessageA(r->notify, WAVE_MSG_DONE, r->play, 0);
}

UINT Count()
{
    return 1;
}

int Supports16()
{
    return 1;
}

UINT Open(void **device, const SoundWaveFormat *format, HWND notify)
{
    if (g_open)
        return MMSYSERR_ALLOCATED;
    auto *r = static_cast<Recorder *>(MEM_Alloc(sizeof(Recorder)));
    if (!r)
        return MMSYSERR_NOMEM;
    r->notify = notify;
    r->bytesPerSecond = format->averageBytesPerSecond;
    g_open = r;
    *device = r;
    return MMSYSERR_NOERROR;
}

UINT Write(void *device, const void *data, size_t bytes, WPARAM play)
{
    auto *r = static_cast<Recorder *>(device);
    FILE *file = std::fopen(g_path.c_str(), "ab");
    if (!file)
        return MMSYSERR_ERROR;
    const bool written = bytes == 0 || std::fwrite(data, 1, bytes, file) == bytes;
    std::fclose(file);
    if (!written)
        return MMSYSERR_ERROR;
    r->bytes = bytes;
    r->play = play;
    r->started = GetTickCount();
    r->playing = 1;
    const uint64_t ms = r->bytesPerSecond ? bytes * 1000 / r->bytesPerSecond : 0;
    r->timer = SetTimer(nullptr, 0, static_cast<UINT>(ms < 0x7FFFFFFF ? ms + 1 : 0x7FFFFFFF),
                        Finished);
    return r->timer ? MMSYSERR_NOERROR : MMSYSERR_ERROR;
}

UINT Reset(void *device)
{
    auto *r = static_cast<Recorder *>(device);
    if (r->timer) {
        KillTimer(nullptr, r->timer);
        r->timer = 0;
    }
    if (r->playing) {  // the block comes back done, as a device's does
        r->playing = 0;
        PostMessageA(r->notify, WAVE_MSG_DONE, r->play, 0);
    }
    return MMSYSERR_NOERROR;
}

UINT Position(void *device, int *kind, uint64_t *value)
{
    auto *r = static_cast<Recorder *>(device);
    uint64_t ms = GetTickCount() - r->started;
    const uint64_t total = r->bytesPerSecond ? r->bytes * 1000 / r->bytesPerSecond : 0;
    if (!r->playing || ms > total)
        ms = total;
    *kind = SND_POSITION_MS;
    *value = ms;
    return MMSYSERR_NOERROR;
}

UINT Close(void *device)
{
    auto *r = static_cast<Recorder *>(device);
    if (r->timer)
        KillTimer(nullptr, r->timer);
    if (g_open == r)
        g_open = nullptr;
    MEM_Free(r);
    return MMSYSERR_NOERROR;
}

const WaveOps kRecorder = {Count, Supports16, Open, Write, Reset, Position, Close};

}  // namespace

int WAVE_InstallRecorderFromEnvironment()
{
    const char *path = std::getenv("EVANTOR_TEST_WAVE_FILE");
    if (!path || !*path)
        return 0;
    g_path = path;
    WAVE_SetOps(&kRecorder);
    return 1;
}
