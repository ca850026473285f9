// The sound player on a stand-in sound device that records what it is
// given, can be busy, and comes back done when the test says (or when it
// is reset, as a device does).
#include <windows.h>
#include <mmsystem.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/hash.h"
#include "core/mem.h"
#include "core/str.h"
#include "media/sound.h"
#include "media/wave.h"
#include "tests/ui/reportlines.h"
#include "ui/app.h"
#include "ui/sndplayer.h"

namespace {

// Exercises the sound player through real window messages while a table of fake wave functions
// takes the place of the sound hardware. The fixture installs that table, builds a record whose
// samples lie in memory, opens a player on it and then sends button and scroll messages to the
// player's window. Each successful open adds a FakeDevice to g_fake, so tests count plays by the
// devices opened and read from the newest one which bytes it was given. A fake play ends when the
// device is reset or when a test posts the done message, which takes effect once the queue is
// pumped.
std::vector<std::string> &g_lines = TEST_ReportLines();

struct FakeDevice {
    HWND notify;
    const unsigned char *data;
    size_t bytes;
    // The number given to Write, sent back as the wParam of the done message so that a late notice
    // of an earlier play can be told from the current one.
    WPARAM play;
    int playing;
    // Set by the tests and returned by Position in milliseconds, so the position shown does not
    // depend on a clock.
    uint64_t playedMs;
    // Close just sets this flag; the object lives on until TearDown, so tests can still look at a
    // closed device.
    int closed;
};

struct FakeWave {
    UINT devices = 1;
    // Makes Open fail before it records anything, so opened stays empty.
    bool busy = false;
    // Grows together with formats: formats[i] is the format opened[i] was opened with. The devices
    // are deleted in TearDown.
    std::vector<FakeDevice *> opened;
    std::vector<SoundWaveFormat> formats;
} g_fake;

UINT Count()
{
    return g_fake.devices;
}

int Supports16()
{
    return 1;
}

UINT Open(void **device, const SoundWaveFormat *format, HWND notify)
{
    if (g_fake.busy)
        return MMSYSERR_ALLOCATED;
    auto *d = new FakeDevice{notify, nullptr, 0, 0, 0, 0, 0};
    g_fake.opened.push_back(d);
    g_fake.formats.push_back(*format);
    *device = d;
    return MMSYSERR_NOERROR;
}

UINT Write(void *device, const void *data, size_t bytes, WPARAM play)
{
    auto *d = static_cast<FakeDevice *>(device);
    // Keeps the pointer and copies nothing, so LastOffset can subtract the start of the record's
    // samples from it.
    d->data = static_cast<const unsigned char *>(data);
    d->bytes = bytes;
    d->play = play;
    d->playing = 1;
    return MMSYSERR_NOERROR;
}

UINT Reset(void *device)
{
    auto *d = static_cast<FakeDevice *>(device);
    // An idle device posts nothing, so resetting one whose play already ended gives no second
    // notice.
    if (d->playing) {
        d->playing = 0;
        // Posted, not sent: the notice waits in the queue and can arrive after the next play has
        // begun.
        PostMessageA(d->notify, WAVE_MSG_DONE, d->play, 0);
    }
    return MMSYSERR_NOERROR;
}

UINT Position(void *device, int *kind, uint64_t *value)
{
    *kind = SND_POSITION_MS;
    *value = static_cast<FakeDevice *>(device)->playedMs;
    return MMSYSERR_NOERROR;
}

UINT Close(void *device)
{
    static_cast<FakeDevice *>(device)->closed = 1;
    return MMSYSERR_NOERROR;
}

// The initialisers are positional, so they must keep the order of the members of WaveOps.
const WaveOps kFake = {Count, Supports16, Open, Write, Reset, Position, Close};

void Pump()
{
    MSG message;
    // Stops when the queue is empty; the limit of 1000 keeps a window that goes on posting from
    // hanging the test.
    for (int i = 0; i < 1000 && PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE); ++i) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

std::string Text(HWND dialog, int id)
{
    char text[128] = "";
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

class SoundPlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_app.instance = GetModuleHandleA(nullptr);
        TEST_CatchReports();
        g_fake = FakeWave{};
        WAVE_SetOps(&kFake);
        SND_ResetWarning();
    }
    void TearDown() override
    {
        // The windows go first, while the fake table is installed and the devices exist, because
        // destroying a player closes its device and that writes to the FakeDevice.
        SND_DestroyAllWindows();
        WAVE_SetOps(nullptr);
        for (FakeDevice *d : g_fake.opened)
            delete d;
        g_fake = FakeWave{};
        ERR_SetHooks(nullptr);
    }
    // A player of `bytes` bytes of samples.
    SoundRecord *Player(uint64_t bytes, int bytesPerSample, uint32_t channels, uint32_t rate,
                        const char *url)
    {
        auto *record = static_cast<SoundRecord *>(MEM_Alloc(sizeof(SoundRecord)));
        record->localFile = 1;
        record->pcm.kind = SND_KIND_AU;
        record->pcm.bytesPerSample = bytesPerSample;
        record->pcm.header.channels = channels;
        record->pcm.header.sampleRate = rate;
        record->pcm.samples = static_cast<unsigned char *>(MEM_Alloc(static_cast<size_t>(bytes)));
        record->pcm.pcmBytes = bytes;
        STR_CopyN(record->url, url, sizeof record->url - 1);
        // A record that gets no player is still the caller's, so it is freed here. After success
        // the tests leave it alone once its window is destroyed.
        if (!SND_OpenPlayer(record, url)) {
            SND_FreeRecord(record);
            return nullptr;
        }
        Pump();
        return record;
    }
    // Null until a device has been opened. LastOffset does not check for that, so it may be called
    // only after a play has begun.
    static FakeDevice *Last() { return g_fake.opened.empty() ? nullptr : g_fake.opened.back(); }
    // Where the last play began, in bytes of the samples.
    static size_t LastOffset(const SoundRecord *record)
    {
        return static_cast<size_t>(Last()->data - record->pcm.samples);
    }
    static void Command(SoundRecord *record, int id)
    {
        // Sent as the button itself would send it; the pump then delivers the notice of a reset
        // before the test goes on.
        SendMessageA(record->window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
        Pump();
    }
    static void Seek(SoundRecord *record, int code)
    {
        // A scroll bar control passes its own handle in lParam, so the player gets the same here.
        SendMessageA(record->window, WM_HSCROLL, MAKEWPARAM(code, 0),
                     reinterpret_cast<LPARAM>(record->seekBar));
        Pump();
    }
    static void Finish(FakeDevice *d)
    {
        // Cleared before the notice is posted, so that a later Reset of this device does not post
        // another one.
        d->playing = 0;
        PostMessageA(d->notify, WAVE_MSG_DONE, d->play, 0);
        Pump();
    }
};

}  // namespace

// Lengths in tenths, and the format the device is opened with; playing
// starts at once from the beginning.
TEST_F(SoundPlayerTest, LengthsAndTheFormatPlayed)
{
    // 80000 bytes at 1 byte, 1 channel and 8000 samples a second last 10 seconds.
    SoundRecord *mono = Player(80000, 1, 1, 8000, "http://h/mono.au");
    ASSERT_NE(nullptr, mono);
    EXPECT_EQ("10.0 seconds", Text(mono->window, SND_ID_LENGTH));
    ASSERT_EQ(1u, g_fake.opened.size());
    EXPECT_EQ(80000u, Last()->bytes);
    EXPECT_EQ(0u, LastOffset(mono));
    EXPECT_EQ(8000u, g_fake.formats[0].averageBytesPerSecond);
    // 2 bytes times 2 channels is a block of 4, and 4 times 44100 is 176400 bytes a second, so
    // this lasts one second.
    SoundRecord *stereo = Player(176400, 2, 2, 44100, "http://h/stereo.au");
    ASSERT_NE(nullptr, stereo);
    EXPECT_EQ("1.0 seconds", Text(stereo->window, SND_ID_LENGTH));
    EXPECT_EQ(176400u, g_fake.formats[1].averageBytesPerSecond);
    EXPECT_EQ(4u, g_fake.formats[1].blockAlign);
    // Each shows its own position; closing one leaves the other playing.
    g_fake.opened[0]->playedMs = 2500;
    g_fake.opened[1]->playedMs = 500;
    SendMessageA(mono->window, WM_TIMER, SND_POSITION_TIMER, 0);
    SendMessageA(stereo->window, WM_TIMER, SND_POSITION_TIMER, 0);
    EXPECT_EQ("2.5 second", Text(mono->window, SND_ID_POSITION));
    EXPECT_EQ("0.5 second", Text(stereo->window, SND_ID_POSITION));
    DestroyWindow(mono->window);
    Pump();
    EXPECT_TRUE(g_fake.opened[0]->closed);
    EXPECT_FALSE(g_fake.opened[1]->closed);
    EXPECT_EQ(1, SND_ActivateWindow("http://h/stereo.au"));
    EXPECT_EQ(0, SND_ActivateWindow("http://h/mono.au"));
}

// The end shows the length; Play at the end starts over.
TEST_F(SoundPlayerTest, PlayAtTheEndStartsOver)
{
    SoundRecord *record = Player(80000, 1, 1, 8000, "http://h/a.au");
    ASSERT_NE(nullptr, record);
    Finish(Last());
    EXPECT_TRUE(Last()->closed);
    EXPECT_EQ("10.0 second", Text(record->window, SND_ID_POSITION));
    // 10.0 seconds are 100 tenths.
    EXPECT_EQ(100, GetScrollPos(record->seekBar, SB_CTL));
    Command(record, SND_ID_PLAY);
    ASSERT_EQ(2u, g_fake.opened.size());
    EXPECT_EQ(0u, LastOffset(record));
    EXPECT_EQ(80000u, Last()->bytes);
}

// Seeking while playing stops the sound and resumes from the new place.
TEST_F(SoundPlayerTest, SeekWhilePlayingResumesThere)
{
    SoundRecord *record = Player(80000, 1, 1, 8000, "http://h/a.au");
    ASSERT_NE(nullptr, record);
    for (int i = 0; i < 5; ++i)
        Seek(record, SB_PAGERIGHT);
    EXPECT_TRUE(g_fake.opened[0]->closed);
    EXPECT_EQ("5.0 second", Text(record->window, SND_ID_POSITION));
    Seek(record, SB_ENDSCROLL);
    ASSERT_EQ(2u, g_fake.opened.size());
    // 5.0 of 10.0 seconds is byte 40000 of 80000, which leaves 40000 to play.
    EXPECT_EQ(40000u, LastOffset(record));
    EXPECT_EQ(40000u, Last()->bytes);
    EXPECT_FALSE(Last()->closed) << "the stale notice of the stopped play ended the new one";
}

// Pause, seek, pause again: playing resumes from the new position.
TEST_F(SoundPlayerTest, PauseSeekPause)
{
    SoundRecord *record = Player(176400, 2, 2, 44100, "http://h/s.au");
    ASSERT_NE(nullptr, record);
    Seek(record, SB_LINERIGHT);
    Seek(record, SB_ENDSCROLL);  // playing from 0.1
    ASSERT_EQ(2u, g_fake.opened.size());
    Command(record, SND_ID_PAUSE);
    EXPECT_TRUE(Last()->closed);
    Seek(record, SB_PAGERIGHT);  // to 1.0, the end: clamped
    Seek(record, SB_LINELEFT);   // 0.9
    Seek(record, SB_ENDSCROLL);
    EXPECT_EQ(2u, g_fake.opened.size()) << "a paused sound played on seeking";
    Command(record, SND_ID_PAUSE);
    ASSERT_EQ(3u, g_fake.opened.size());
    EXPECT_EQ(158760u, LastOffset(record));  // 0.9 of 176400, a multiple of 4
    EXPECT_EQ(0u, LastOffset(record) % 4);
}

// Stop while idle, then a natural end: the end is seen and Play works again.
TEST_F(SoundPlayerTest, StopWhileIdleThenANaturalEnd)
{
    SoundRecord *record = Player(80000, 1, 1, 8000, "http://h/a.au");
    ASSERT_NE(nullptr, record);
    // Stopped while playing: the reset's notice, which arrives after the
    // next Play, does not end that play.
    SendMessageA(record->window, WM_COMMAND, MAKEWPARAM(SND_ID_STOP, BN_CLICKED), 0);
    EXPECT_EQ("0.0 second", Text(record->window, SND_ID_POSITION));
    // Sent directly, like the Stop above, because Command would pump and deliver the reset's
    // notice before this Play.
    SendMessageA(record->window, WM_COMMAND, MAKEWPARAM(SND_ID_PLAY, BN_CLICKED), 0);
    Pump();
    ASSERT_EQ(2u, g_fake.opened.size());
    EXPECT_FALSE(Last()->closed);
    Command(record, SND_ID_STOP);
    // There is no play to reset here, so no notice comes; a player that waited for one would
    // swallow the natural end below.
    Command(record, SND_ID_STOP);  // idle
    Command(record, SND_ID_PLAY);
    ASSERT_EQ(3u, g_fake.opened.size());
    EXPECT_FALSE(Last()->closed);
    Finish(Last());
    EXPECT_TRUE(Last()->closed) << "the natural end was ignored";
    EXPECT_EQ("10.0 second", Text(record->window, SND_ID_POSITION));
    Command(record, SND_ID_PLAY);
    EXPECT_EQ(4u, g_fake.opened.size()) << "Play stayed dead";
}

// A busy device: 20096, and Play works once it is free.
TEST_F(SoundPlayerTest, BusyDeviceIsReported)
{
    // Set before the player is opened, because opening starts the first play at once.
    g_fake.busy = true;
    SoundRecord *record = Player(8000, 1, 1, 8000, "http://h/a.au");
    ASSERT_NE(nullptr, record);
    EXPECT_TRUE(g_fake.opened.empty());
    ASSERT_EQ(1u, g_lines.size());
    EXPECT_EQ("The sound device is currently busy.", g_lines[0]);
    g_fake.busy = false;
    Command(record, SND_ID_PLAY);
    EXPECT_EQ(1u, g_fake.opened.size());
}

// No device: the document is not even fetched.
TEST_F(SoundPlayerTest, NoDeviceAtPresentation)
{
    g_fake.devices = 0;
    EXPECT_EQ(nullptr, SND_Present(nullptr, nullptr, nullptr, ATOM_Get("audio/basic"), 0, nullptr));
    ASSERT_EQ(1u, g_lines.size());
    EXPECT_EQ("There is no sound device in the system.", g_lines[0]);
}

// A downloaded file that does not decode: 20095, no player, its file gone.
TEST_F(SoundPlayerTest, FailedDecodeFreesTheRecordAndItsFile)
{
    char dir[MAX_PATH];
    GetTempPathA(sizeof dir, dir);
    const std::string path = std::string(dir) + "evantor-bad-sound.au";
    FILE *file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, file);
    std::fputs(".snd\0\0\0\x14 not a sound", file);
    std::fclose(file);
    auto *record = static_cast<SoundRecord *>(MEM_Alloc(sizeof(SoundRecord)));
    record->path = STR_Dup(path.c_str());
    record->pcm.kind = SND_KIND_AU;
    // Takes the record over: the test does not touch it after this call.
    SND_OnDownloaded(record, "http://h/bad.au", 0);
    ASSERT_EQ(1u, g_lines.size());
    EXPECT_EQ("This sound file is corrupt or has unrecognized format.", g_lines[0]);
    // With no array to fill, the call is used for its count alone.
    EXPECT_EQ(0u, SND_EnumWindows(nullptr, 0));
    EXPECT_EQ(0, SND_ActivateWindow("http://h/bad.au"));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(path.c_str()));
}
