// The sound player: an AU or AIFF document opened as a page is saved to a
// file, decoded to PCM (media/sound.h) and played at once in a small
// modeless window (dialog 3872) with play, stop and pause buttons, a seek
// bar, and its position and length in tenths of a second.  Playing goes
// through the waveform-output seam (media/wave.h).  Opening the same URL
// again brings its player forward.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "media/sound.h"
#include "ui/viewer.h"

struct BrowserWindow;
struct Request;
struct Stream;

constexpr int SND_RES_DIALOG = 3872;
constexpr int SND_ID_POSITION = 102;
constexpr int SND_ID_LENGTH = 104;
constexpr int SND_ID_SEEK = 105;
constexpr int SND_ID_PLAY = 106;
constexpr int SND_ID_STOP = 107;
constexpr int SND_ID_PAUSE = 108;

constexpr int SND_TEXT_LENGTH = 114;       // "%d.%d seconds"
constexpr int SND_TEXT_POSITION = 115;     // "%d.%d second"
constexpr int SND_TEXT_AT_START = 116;     // "0.0 second"
constexpr int SND_TEXT_AIFF_STATUS = 20019;  // "Processing AIFF sound file"
constexpr int SND_TEXT_AU_STATUS = 20020;    // "Processing AU sound file"
constexpr int SND_TEXT_NO_DEVICE = 20093;  // "There is no sound device in the system."
constexpr int SND_TEXT_NO_PLAY_MEMORY = 20094;  // "There is not enough memory to play the sound."
constexpr int SND_TEXT_BUSY = 20096;       // "The sound device is currently busy."

constexpr UINT SND_POSITION_TIMER = 1;

struct SoundRecord {
    char *path;                // heap: the sound's file
    int localFile;             // the document's own file: never deleted
    SoundPcm pcm;
    BrowserWindow *requester;  // may be gone: checked with WIN_IsLive
    char url[VIEWER_URL_SIZE];

    HWND window;
    HWND positionText;
    HWND seekBar;
    SoundWaveFormat format;
    void *device;              // open while playing, else NULL
    uint64_t lengthTenths;
    uint64_t startTenths;      // where the current play began
    int paused;
    int restartPending;
    int timerRunning;
    int seekInterrupted;
    WPARAM play;               // number of the current play: a notice of another is stale
    int setupFailed;           // 1 until the player's setup completes
};

// The "www/present" routine of "audio/basic" and "audio/x-aiff".
Stream *SND_Present(BrowserWindow *window, Request *request, void *data, int inputType,
                    int outputFormat, Stream *sink);
void SND_OnDownloaded(void *record, const char *url, int failed);
// Decode the record's file and open its player: 1, else 0 (the record is
// the caller's still).
int AU_Load(SoundRecord *record, const char *url);
int AIFF_Load(SoundRecord *record, const char *url);
// Creates and shows the player: 1 when it exists.
int SND_OpenPlayer(SoundRecord *record, const char *url);
void SND_FreeRecord(SoundRecord *record);

int SND_ActivateWindow(const char *url);
size_t SND_EnumWindows(HWND *windows, size_t max);
int SND_IsSoundWindow(HWND window);
SoundRecord *SND_RecordOf(HWND window);
void SND_DestroyAllWindows();
void SND_OnSysColorChange();
void SND_EnableAll(int enable);
// 1 when device 0 plays 16-bit samples.
int SND_CheckDeviceFormats();

// The player's buttons (what the dialog's commands do).
void SND_Play(SoundRecord *record);
void SND_Stop(SoundRecord *record);
void SND_OnPause(SoundRecord *record);

// Test seam: the one-warning-per-run state cleared.
void SND_ResetWarning();
