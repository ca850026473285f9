// Waveform output, the one way the sound player reaches the sound device:
// open, write, reset, position, close, and the completion notice.  The
// platform's multimedia output is the default; tests put a stand-in of
// their own in its place (no machine here has a sound device).
//
// The completion notice of a play is the message WAVE_MSG_DONE posted to
// the window given at opening, with the play's number (given at writing)
// as its wParam; it is all the completion does, whatever thread it runs on.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

struct SoundWaveFormat;

constexpr UINT WAVE_MSG_DONE = WM_USER + 100;  // 1124

struct WaveOps {
    UINT (*deviceCount)();
    // 1 when device 0 plays 16-bit samples.
    int (*supports16Bit)();
    // MMSYSERR_NOERROR with *device set, else the failure.
    UINT (*open)(void **device, const SoundWaveFormat *format, HWND notify);
    // Prepares and writes one block; `play` comes back with its notice.
    UINT (*write)(void *device, const void *data, size_t bytes, WPARAM play);
    // Stops: a written block comes back done (its notice follows).
    UINT (*reset)(void *device);
    // The position played; *kind one of SND_POSITION_*.
    UINT (*position)(void *device, int *kind, uint64_t *value);
    // Unprepares what was written and closes.
    UINT (*close)(void *device);
};

// The routines in use (never NULL), and the test seam: NULL restores the
// platform's.
const WaveOps *WAVE_Ops();
void WAVE_SetOps(const WaveOps *ops);

// The platform's own devices, whatever the routines in use: their number,
// and device 0's capabilities in *first (zeroed when there is none).
UINT WAVE_PlatformDevices(WAVEOUTCAPSA *first);

// Test seam of the real program: a device that plays in real time into a
// file (every written block appended as it is, the completion posted once
// its playing time has passed), installed when the environment names the
// file in EVANTOR_TEST_WAVE_FILE.  1 when installed.
int WAVE_InstallRecorderFromEnvironment();
