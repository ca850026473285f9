// The sound player window (see sndplayer.h).
#include "ui/sndplayer.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/error.h"
#include "core/mem.h"
#include "core/restext.h"
#include "core/status.h"
#include "core/str.h"
#include "core/window.h"
#include "media/viewerrules.h"
#include "media/wave.h"
#include "net/filewriter.h"
#include "net/request.h"
#include "ui/app.h"
#include "ui/framecmd.h"
#include "ui/toolbar.h"

namespace {

std::vector<SoundRecord *> g_players;  // newest last; entered once the window exists
int g_warned;                          // the one warning of a run was given

const WaveOps &Wave()
{
    return *WAVE_Ops();
}

// The browser window that asked for the sound may be closed while the player lives on, so the
// stored pointer is checked before each use. Null means there is no window to report to.
BrowserWindow *ReportWindow(const SoundRecord *record)
{
    return record && WIN_IsLive(record->requester) ? record->requester : nullptr;
}

void Forget(SoundRecord *record)
{
    for (size_t i = 0; i < g_players.size(); ++i) {
        if (g_players[i] == record) {
            g_players.erase(g_players.begin() + static_cast<long>(i));
            return;
        }
    }
}

// Limits a value to the largest 32-bit signed number, since message numbers and scroll positions
// are no wider.
long Clamped(uint64_t value)
{
    return value > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<long>(value);
}

// Splits tenths into whole seconds and one decimal for the message text: 125 gives 12 and 5.
void ShowTenths(HWND control, int text, uint64_t tenths)
{
    const long numbers[2] = {Clamped(tenths / 10), static_cast<long>(tenths % 10)};
    char line[64];
    ERR_FormatMessage(line, sizeof line, text, nullptr, 0, numbers, 2);
    SetWindowTextA(control, line);
}

// The scroll bar itself holds the current position in tenths. SND_Play starts from it, so whoever
// moves the bar also decides where the next play begins.
int SeekPosition(const SoundRecord *record)
{
    return GetScrollPos(record->seekBar, SB_CTL);
}

void ShowPosition(SoundRecord *record, uint64_t tenths)
{
    ShowTenths(record->positionText, SND_TEXT_POSITION, tenths);
    SetScrollPos(record->seekBar, SB_CTL, static_cast<int>(Clamped(tenths)), TRUE);
}

void StopTimer(SoundRecord *record)
{
    if (record->timerRunning && record->window)
        KillTimer(record->window, SND_POSITION_TIMER);
    record->timerRunning = 0;
}

// The device stopped and closed; its notice, which the reset brings, names
// a play that is over and is ignored.
void CloseDevice(SoundRecord *record)
{
    if (!record->device)
        return;
    // Counted up before the reset, so that a notice caused by it carries an old number. If play 3
    // is cut short here, its notice says 3 while the record says 4, and OnDone drops it.
    ++record->play;
    Wave().reset(record->device);
    Wave().close(record->device);
    record->device = nullptr;
}

void OnTimer(SoundRecord *record)
{
    if (!record->device)
        return;
    int kind = 0;
    uint64_t value = 0;
    if (Wave().position(record->device, &kind, &value) != 0)
        return;
    // The device was given only the samples from the start point on, so startTenths goes along to
    // turn its count into a place in the whole sound.
    ShowPosition(record, SND_PositionTenths(record->startTenths, kind, value, record->lengthTenths,
                                            record->pcm.pcmBytes, record->format.sampleRate));
}

// The samples ran out by themselves. The bar is put at the very end, and SND_Play takes a start at
// the end as 0, so the next Play begins the sound again.
void OnDone(SoundRecord *record, WPARAM play)
{
    if (!record->device || play != record->play)
        return;  // the program's own stop, or an earlier play
    SND_Stop(record);
    ShowPosition(record, record->lengthTenths);
}

// Handles the seek bar. An arrow moves a tenth of a second and a page one second. The first real
// move during a play closes the device, and SB_ENDSCROLL starts it again from the new place.
void OnSeek(SoundRecord *record, int code)
{
    if (record->setupFailed)
        return;
    const int64_t length = Clamped(record->lengthTenths);
    const int64_t at = SeekPosition(record);
    int64_t to = at;
    switch (code) {
    case SB_LINELEFT: to = at - 1; break;
    case SB_LINERIGHT: to = at + 1; break;
    case SB_PAGELEFT: to = at - 10; break;
    case SB_PAGERIGHT: to = at + 10; break;
    case SB_THUMBTRACK: {
        // The position inside the scroll message has only 16 bits. Asking the bar for its track
        // position gives the full 32 bits, which a sound longer than 6553.5 seconds needs.
        SCROLLINFO info = {};
        info.cbSize = sizeof info;
        info.fMask = SIF_TRACKPOS;
        GetScrollInfo(record->seekBar, SB_CTL, &info);
        to = info.nTrackPos;
        break;
    }
    case SB_ENDSCROLL:
        // A play that the drag interrupted goes on at once. A paused sound stays silent instead:
        // SND_Stop clears `paused`, and restartPending makes the next Pause click play from
        // wherever the bar now stands.
        if (record->seekInterrupted) {
            record->seekInterrupted = 0;
            SND_Play(record);
        } else if (record->paused) {
            SND_Stop(record);
            record->restartPending = 1;
        }
        return;
    default:
        return;
    }
    // Keeps the target within the sound: a page left from 5 gives -5 and becomes 0.
    to = to < 0 ? 0 : to > length ? length : to;
    // A message that moves nothing must not interrupt the sound.
    if (to == at)
        return;
    ShowPosition(record, static_cast<uint64_t>(to));
    if (record->device) {
        SND_Stop(record);
        // Set after the stop and kept until SB_ENDSCROLL. Later moves of the same drag find no
        // device and only shift the bar.
        record->seekInterrupted = 1;
    }
}

void SaveAs(SoundRecord *record)
{
    const bool au = record->pcm.kind == SND_KIND_AU;
    char name[MAX_PATH + 8];
    VIEWER_ProposedName(name, sizeof name, record->url, au ? "audio/basic" : "audio/x-aiff");
    const int filter = APP_SaveAsDialog(record->window, nullptr, name, sizeof name, au ? 6 : 7,
                                        RES_GetString(VIEWER_TEXT_SAVE_AS));
    // A negative filter ends the command with no copy and no message.
    if (filter < 0)
        return;
    // The copy is tried only when the action says so. Another action and a failed copy end in the
    // same message, which names the file.
    if (VIEWER_SaveAsAction(name, sizeof name, au ? VIEWER_KIND_AU : VIEWER_KIND_AIFF, filter)
            != VIEWER_SAVE_COPY
        || !VIEWER_CopyFile(record->path, name))
        ERR_Report(ReportWindow(record), FILEWRITER_TEXT_CANNOT_SAVE, name, nullptr);
}

// ---- The buttons ------------------------------------------------------------------

void Glyph(HDC dc, int id, int cx, int cy, int h)
{
    HBRUSH brush = GetSysColorBrush(COLOR_BTNTEXT);
    if (id == SND_ID_PLAY) {
        // A triangle pointing right: columns h, h, h-2, h-2, ... 1.
        const int repeat = h == 1 ? 1 : 2;
        // The columns number h + 1 when h is odd and above 1, so this centres them. For h = 5 the
        // heights are 5, 5, 3, 3, 1, 1, from cx - 3 to cx + 2.
        int x = cx - (h + 1) / 2;
        for (int height = h; height >= 1; height -= 2) {
            for (int k = 0; k < repeat; ++k, ++x) {
                RECT line = {x, cy - height / 2, x + 1, cy - height / 2 + height};
                FillRect(dc, &line, brush);
            }
        }
    } else if (id == SND_ID_STOP) {
        RECT square = {cx - h / 2, cy - h / 2, cx - h / 2 + h, cy - h / 2 + h};
        FillRect(dc, &square, brush);
    } else {
        // Two bars with a slightly narrower gap, neither below one pixel. For h = 11 the bars are
        // 3 wide and the gap 2, 8 in all, so the first starts at cx - 4.
        const int bar = h / 3 > 0 ? h / 3 : 1;
        const int gap = h / 3 - 1 > 0 ? h / 3 - 1 : 1;
        const int left = cx - (2 * bar + gap) / 2;
        RECT first = {left, cy - h / 2, left + bar, cy - h / 2 + h};
        RECT second = {left + bar + gap, cy - h / 2, left + 2 * bar + gap, cy - h / 2 + h};
        FillRect(dc, &first, brush);
        FillRect(dc, &second, brush);
    }
}

// Paints from the outside in: a one pixel frame, the face, then edges two pixels wide. Pressed,
// only the left and top edges are drawn, in the shadow colour, and the glyph moves one pixel right
// and down.
void DrawButton(const DRAWITEMSTRUCT *item)
{
    HDC dc = item->hDC;
    RECT r = item->rcItem;
    const bool pressed = (item->itemState & ODS_SELECTED) != 0;
    FillRect(dc, &r, GetSysColorBrush(COLOR_WINDOWFRAME));
    RECT face = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    FillRect(dc, &face, GetSysColorBrush(COLOR_BTNFACE));
    HBRUSH light = GetSysColorBrush(pressed ? COLOR_BTNSHADOW : COLOR_BTNHIGHLIGHT);
    RECT left = {face.left, face.top, face.left + 2, face.bottom};
    RECT top = {face.left, face.top, face.right, face.top + 2};
    FillRect(dc, &left, light);
    FillRect(dc, &top, light);
    if (!pressed) {
        HBRUSH shadow = GetSysColorBrush(COLOR_BTNSHADOW);
        RECT right = {face.right - 2, face.top, face.right, face.bottom};
        RECT bottom = {face.left, face.bottom - 2, face.right, face.bottom};
        FillRect(dc, &right, shadow);
        FillRect(dc, &bottom, shadow);
    }
    const COLORREF white = RGB(255, 255, 255);
    SetPixel(dc, r.left, r.top, white);
    SetPixel(dc, r.right - 1, r.top, white);
    SetPixel(dc, r.left, r.bottom - 1, white);
    SetPixel(dc, r.right - 1, r.bottom - 1, white);
    TEXTMETRICA metrics = {};
    HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
    GetTextMetricsA(dc, &metrics);
    SelectObject(dc, old);
    // The glyph is as high as the system font above its base line, so it grows with the font.
    int h = metrics.tmHeight - metrics.tmDescent;
    if (h < 1)
        h = 1;
    // An odd height gives the glyph a middle row, and lets the triangle shrink by twos down to a
    // point of 1. A height of 14 becomes 13.
    if (h % 2 == 0)
        --h;
    const int shift = pressed ? 1 : 0;
    Glyph(dc, static_cast<int>(item->CtlID), (r.left + r.right) / 2 + shift,
          (r.top + r.bottom) / 2 + shift, h);
    if (item->itemState & ODS_FOCUS) {
        RECT focus = {r.left + 6 + shift, r.top + 5 + shift, r.right - 6 + shift, r.bottom - 5 + shift};
        DrawFocusRect(dc, &focus);
    }
}

// ---- The dialog -----------------------------------------------------------------------

void OnInitDialog(HWND dialog, SoundRecord *record)
{
    // From here on the window owns the record: SND_FreeRecord destroys the window, and WM_DESTROY
    // does the freeing.
    record->window = dialog;
    g_app.modelessDialog = dialog;
    record->positionText = GetDlgItem(dialog, SND_ID_POSITION);
    record->seekBar = GetDlgItem(dialog, SND_ID_SEEK);
    // Counts as failed until the format and the bar are ready. After the early return the window
    // still opens, but Play, Pause and seeking do nothing, and SND_OpenPlayer gives the warning.
    record->setupFailed = 1;
    if (!SND_WaveFormatOf(&record->pcm, &record->format))
        return;
    record->lengthTenths = SND_LengthTenths(record->pcm.pcmBytes, record->format.blockAlign,
                                            record->format.sampleRate);
    ShowTenths(GetDlgItem(dialog, SND_ID_LENGTH), SND_TEXT_LENGTH, record->lengthTenths);
    SetScrollRange(record->seekBar, SB_CTL, 0, static_cast<int>(Clamped(record->lengthTenths)),
                   FALSE);
    SetScrollPos(record->seekBar, SB_CTL, 0, TRUE);
    record->setupFailed = 0;
    // Posted rather than called, because CreateDialogParamA has not returned yet. The sound starts
    // once messages are handled again.
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(SND_ID_PLAY, BN_CLICKED), 0);
}

// The order matters. The timer and the dialog pointer still need record->window, and the device
// must be closed before its samples are freed. The window is cleared last, since SND_FreeRecord
// would otherwise destroy it again instead of freeing.
void OnDestroy(SoundRecord *record)
{
    StopTimer(record);
    CloseDevice(record);
    Forget(record);
    if (g_app.modelessDialog == record->window)
        g_app.modelessDialog = nullptr;
    SetWindowLongPtrA(record->window, DWLP_USER, 0);
    record->window = nullptr;
    SND_FreeRecord(record);
}

void OnCommand(SoundRecord *record, int id, int code)
{
    // Buttons click with code 0; menus and keys give 0 and 1.
    if (code != 0 && code != 1)
        return;
    switch (id) {
    case SND_ID_PLAY:
        if (code == 0)
            SND_Play(record);
        return;
    case SND_ID_STOP:
        // Unlike SND_Stop alone, the button also rewinds the bar and drops a pending restart, so a
        // Pause click afterwards does nothing.
        if (code == 0) {
            SND_Stop(record);
            record->restartPending = 0;
            ShowTenths(record->positionText, SND_TEXT_AT_START, 0);
            SetScrollPos(record->seekBar, SB_CTL, 0, TRUE);
        }
        return;
    case SND_ID_PAUSE:
        if (code == 0)
            SND_OnPause(record);
        return;
    case GDOC_CMD_SAVE_AS:
        SaveAs(record);
        return;
    default:
        VIEWER_CommonCommand(record->window, id, record->url, ReportWindow(record));
        return;
    }
}

INT_PTR CALLBACK PlayerProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Null before WM_INITDIALOG has stored the record and again after OnDestroy has cleared it.
    // The cases that use the record therefore test it first.
    auto *record = reinterpret_cast<SoundRecord *>(GetWindowLongPtrA(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        OnInitDialog(dialog, reinterpret_cast<SoundRecord *>(lParam));
        return TRUE;
    case WM_ACTIVATE:
        CC_NoteDialogActive(dialog, wParam);
        if (LOWORD(wParam) != WA_INACTIVE && !IsWindowEnabled(dialog))
            FRAME_ShowActivePopup(dialog);
        return FALSE;
    case WM_COMMAND:
        if (record)
            OnCommand(record, LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    case WM_HSCROLL:
        if (record && reinterpret_cast<HWND>(lParam) == record->seekBar)
            OnSeek(record, LOWORD(wParam));
        return TRUE;
    case WM_TIMER:
        if (record && wParam == SND_POSITION_TIMER)
            OnTimer(record);
        return TRUE;
    case WAVE_MSG_DONE:
        if (record)
            OnDone(record, wParam);
        return TRUE;
    case WM_DRAWITEM:
        DrawButton(reinterpret_cast<const DRAWITEMSTRUCT *>(lParam));
        return TRUE;
    case WM_INITMENUPOPUP:
        VIEWER_FillWindowMenu(reinterpret_cast<HMENU>(wParam));
        return FALSE;
    case WM_PAINT:
        // A minimized player shows the program's icon. At any other size, painting is left to the
        // dialog manager.
        if (IsIconic(dialog)) {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(dialog, &paint);
            DrawIcon(dc, 0, 0, LoadIconA(g_app.instance, MAKEINTRESOURCEA(APP_RES_ICON)));
            EndPaint(dialog, &paint);
            return TRUE;
        }
        return FALSE;
    case WM_QUERYDRAGICON:
        return reinterpret_cast<INT_PTR>(LoadIconA(g_app.instance, MAKEINTRESOURCEA(APP_RES_ICON)));
    case WM_CLOSE:
        APP_DestroyTopLevel(dialog);
        return TRUE;
    case WM_ENTERIDLE:
        APP_PumpThreadsWhileIdle(dialog, wParam);
        return FALSE;
    case WM_DESTROY:
        if (record)
            OnDestroy(record);
        return FALSE;
    default:
        return FALSE;
    }
}

// Reads the whole file, decodes it into record->pcm and opens the window. On 0 the record still
// belongs to the caller, which frees it.
int Load(SoundRecord *record, const char *url, int kind)
{
    std::vector<unsigned char> bytes;
    bool noMemory = false;
    if (!VIEWER_ReadWholeFile(record->path, &bytes, &noMemory)) {
        if (noMemory)
            ERR_Report(ReportWindow(record), ERR_ID_NO_MEMORY, nullptr, nullptr);
        return 0;  // an unreadable file fails without a word
    }
    BrowserWindow *window = ReportWindow(record);
    // The status text is pushed only when there is a window. -1 marks that nothing was pushed, so
    // nothing is popped later.
    const int pushed = window
        ? PROG_Push(window, PROG_LEVEL_BUSY,
                    RES_GetString(kind == SND_KIND_AU ? SND_TEXT_AU_STATUS : SND_TEXT_AIFF_STATUS))
        : -1;
    const int result = kind == SND_KIND_AU ? AU_Decode(bytes.data(), bytes.size(), &record->pcm)
                                           : AIFF_Decode(bytes.data(), bytes.size(), &record->pcm);
    if (pushed >= 0 && WIN_IsLive(window))
        PROG_Pop(window);
    if (result != 0) {
        // The decoder's nonzero result is itself the number of the message to show.
        ERR_Report(ReportWindow(record), result, nullptr, nullptr);
        return 0;
    }
    return SND_OpenPlayer(record, url);
}

}  // namespace

// ---- Presenting ------------------------------------------------------------------------

Stream *SND_Present(BrowserWindow *window, Request *request, void *, int inputType, int, Stream *)
{
    // Tested before anything is allocated or downloaded, as a sound could not be played anyway.
    if (Wave().deviceCount() == 0) {
        ERR_Report(window, SND_TEXT_NO_DEVICE, nullptr, nullptr);
        return nullptr;
    }
    int kind = 0;
    if (inputType == ATOM_Get("audio/basic"))
        kind = SND_KIND_AU;
    else if (inputType == ATOM_Get("audio/x-aiff"))
        kind = SND_KIND_AIFF;
    if (!kind || !request)
        return nullptr;
    auto *record = static_cast<SoundRecord *>(MEM_Alloc(sizeof(SoundRecord)));
    if (!record) {
        ERR_Report(window, ERR_ID_NO_MEMORY, nullptr, nullptr);
        return nullptr;
    }
    // Remembered now, because SND_OnDownloaded later picks the decoder by it.
    record->pcm.kind = kind;
    record->requester = window;
    record->setupFailed = 1;
    if (!VIEWER_MakeBodyFile(request, &record->path, &record->localFile)) {
        // A path that was set means the file could not be made. A null one means there was no
        // memory even for the name.
        ERR_Report(window, record->path ? FILEWRITER_TEXT_CANNOT_SAVE : ERR_ID_NO_MEMORY,
                   record->path, nullptr);
        SND_FreeRecord(record);
        return nullptr;
    }
    Stream *stream = VIEWER_NotifyWriter(window, request, record->path, record->localFile, record,
                                         inputType, SND_OnDownloaded);
    // With a stream, the record waits for SND_OnDownloaded, which receives it as `data`. Without
    // one no such call will come, so it is freed here.
    if (!stream)
        SND_FreeRecord(record);
    return stream;
}

// Takes over the record when the download ends. It is freed if the download, the decoding or the
// window failed. Otherwise the player window keeps it until it is destroyed.
void SND_OnDownloaded(void *data, const char *url, int failed)
{
    auto *record = static_cast<SoundRecord *>(data);
    if (!record)
        return;
    STR_CopyN(record->url, url ? url : "", sizeof record->url - 1);
    const int kind = record->pcm.kind;
    if (failed || !(kind == SND_KIND_AU ? AU_Load(record, url) : AIFF_Load(record, url))) {
        SND_FreeRecord(record);
        return;
    }
    VIEWER_AddToHistory(record->requester, url);
}

int AU_Load(SoundRecord *record, const char *url)
{
    SND_CheckDeviceFormats();
    return record ? Load(record, url, SND_KIND_AU) : 0;
}

int AIFF_Load(SoundRecord *record, const char *url)
{
    SND_CheckDeviceFormats();
    return record ? Load(record, url, SND_KIND_AIFF) : 0;
}

int SND_OpenPlayer(SoundRecord *record, const char *url)
{
    // Compares the pointers, not the text, so that the record's own buffer is not copied onto
    // itself.
    if (url && record->url != url)
        STR_CopyN(record->url, url, sizeof record->url - 1);
    // OnInitDialog runs inside this call, so record->window and setupFailed are settled when it
    // returns.
    HWND dialog = CreateDialogParamA(g_app.instance, MAKEINTRESOURCEA(SND_RES_DIALOG),
                                     g_app.appWindow, PlayerProc, reinterpret_cast<LPARAM>(record));
    if (!dialog) {
        ERR_ShowSystemError(ReportWindow(record), APP_TEXT_NO_WINDOW, "Sound Player", nullptr);
        return 0;
    }
    POINT at;
    if (VIEWER_PlaceBesideFrame(&at))
        SetWindowPos(dialog, nullptr, static_cast<int>(at.x), static_cast<int>(at.y), 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowTextA(dialog, STR_ShortenUrl(record->url));
    ShowWindow(dialog, SW_SHOW);
    g_players.push_back(record);
    // One warning at most until SND_ResetWarning, however many players open. A missing device is
    // reported in preference to a failed setup.
    if (!g_warned) {
        if (Wave().deviceCount() == 0) {
            g_warned = 1;
            ERR_Report(ReportWindow(record), SND_TEXT_NO_DEVICE, nullptr, nullptr);
        } else if (record->setupFailed) {
            g_warned = 1;
            ERR_Report(ReportWindow(record), SND_TEXT_NO_PLAY_MEMORY, nullptr, nullptr);
        }
    }
    return 1;
}

// Works in two rounds while a window exists: the first call only destroys it, and OnDestroy clears
// record->window and calls again to free the memory. The caller must not touch the record
// afterwards.
void SND_FreeRecord(SoundRecord *record)
{
    if (!record)
        return;
    if (record->window) {  // its WM_DESTROY frees it
        DestroyWindow(record->window);
        return;
    }
    // Only the temporary file of a download is deleted. A file that was local from the start
    // belongs to the user.
    if (record->path && !record->localFile)
        DeleteFileA(record->path);
    SND_FreePcm(&record->pcm);
    MEM_Free(record->path);
    MEM_Free(record);
}

// ---- Playing -----------------------------------------------------------------------------

void SND_Play(SoundRecord *record)
{
    // A non-null device means that a play is running, so a second Play click changes nothing.
    if (!record || record->device || record->setupFailed)
        return;
    if (Wave().deviceCount() == 0) {
        ERR_Report(ReportWindow(record), SND_TEXT_NO_DEVICE, nullptr, nullptr);
        return;
    }
    void *device = nullptr;
    if (Wave().open(&device, &record->format, record->window) != 0) {
        ERR_Report(ReportWindow(record), SND_TEXT_BUSY, nullptr, nullptr);
        return;
    }
    uint64_t start = static_cast<uint64_t>(SeekPosition(record));
    // With a length of 125 tenths, a bar at 125 starts again from 0, while 124 plays the last
    // tenth.
    if (start >= record->lengthTenths)
        start = 0;  // at the end: over again
    const uint64_t offset = SND_StartOffset(start, record->lengthTenths, record->pcm.pcmBytes,
                                            record->format.blockAlign);
    record->startTenths = start;
    // Stored before the write, so that CloseDevice can close it if the write fails. The new play
    // number goes along with the samples and comes back in WAVE_MSG_DONE.
    record->device = device;
    ++record->play;
    if (Wave().write(device, record->pcm.samples + offset,
                     static_cast<size_t>(record->pcm.pcmBytes - offset), record->play)
        != 0) {
        CloseDevice(record);
        ERR_Report(ReportWindow(record), SND_TEXT_BUSY, nullptr, nullptr);
        return;
    }
    // Cleared only after the write succeeded. If the device was busy, a paused record stays paused
    // and the next Pause click tries again.
    record->paused = 0;
    record->restartPending = 0;
    ShowPosition(record, start);
    if (!record->timerRunning)
        record->timerRunning = SetTimer(record->window, SND_POSITION_TIMER, 100, nullptr) ? 1 : 0;
}

// Leaves the seek bar alone, so a following SND_Play goes on from the last position shown there.
void SND_Stop(SoundRecord *record)
{
    if (!record)
        return;
    StopTimer(record);
    CloseDevice(record);
    record->paused = 0;
}

// The device is not held during a pause but closed, and the bar keeps the place. A second click
// therefore opens it anew and writes the samples from there.
void SND_OnPause(SoundRecord *record)
{
    if (!record || record->setupFailed)
        return;
    if (!record->device && record->restartPending) {
        record->restartPending = 0;
        SND_Play(record);
        return;
    }
    // At position 0 the button has no effect, whether the sound is stopped or still in its first
    // tenth.
    if (SeekPosition(record) == 0)
        return;
    if (record->paused) {
        SND_Play(record);
    } else if (record->device) {
        SND_Stop(record);
        // Must follow SND_Stop, which clears the flag.
        record->paused = 1;
    }
}

// ---- The list -------------------------------------------------------------------------------

SoundRecord *SND_RecordOf(HWND window)
{
    for (SoundRecord *record : g_players)
        if (window && record->window == window)
            return record;
    return nullptr;
}

int SND_IsSoundWindow(HWND window)
{
    return SND_RecordOf(window) != nullptr;
}

// Brings forward the oldest player whose address matches exactly, case included. 0 when none does.
int SND_ActivateWindow(const char *url)
{
    if (!url)
        return 0;
    for (SoundRecord *record : g_players) {
        if (record->window && std::strcmp(record->url, url) == 0) {
            VIEWER_BringForward(record->window);
            return 1;
        }
    }
    return 0;
}

size_t SND_EnumWindows(HWND *windows, size_t max)
{
    size_t n = 0;
    // Walks from the newest player back and stops at `max`: with three windows and room for two,
    // it gives the third and then the second.
    for (size_t i = g_players.size(); i > 0 && n < max; --i)
        if (g_players[i - 1]->window)
            windows[n++] = g_players[i - 1]->window;
    return n;
}

void SND_DestroyAllWindows()
{
    // Destroying a window shortens the list through Forget, so the last entry is fetched afresh
    // each round instead of stepping through with an index.
    while (!g_players.empty()) {
        SoundRecord *record = g_players.back();
        if (record->window && IsWindow(record->window))
            APP_DestroyTopLevel(record->window);  // WM_DESTROY frees the record
        // The record is still listed, so WM_DESTROY did not free it. Taking it out by hand makes
        // sure the loop ends, and clearing the window makes SND_FreeRecord free the memory
        // directly.
        if (!g_players.empty() && g_players.back() == record) {
            g_players.pop_back();
            record->window = nullptr;
            SND_FreeRecord(record);
        }
    }
}

void SND_OnSysColorChange()
{
    for (SoundRecord *record : g_players)
        if (record->window)
            InvalidateRect(record->window, nullptr, TRUE);
}

void SND_EnableAll(int enable)
{
    for (SoundRecord *record : g_players)
        if (record->window)
            EnableWindow(record->window, enable ? TRUE : FALSE);
}

int SND_CheckDeviceFormats()
{
    // The routine is optional in the table. Without it the answer is 0.
    return Wave().supports16Bit ? Wave().supports16Bit() : 0;
}

void SND_ResetWarning()
{
    g_warned = 0;
}
