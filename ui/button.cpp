// Push buttons and the animated logo of the toolbar.
#include "ui/button.h"

#include <cstdint>
#include <initializer_list>

#include "core/error.h"
#include "core/mem.h"
#include "core/restext.h"
#include "core/status.h"
#include "core/window.h"
#include "media/dib.h"
#include "ui/app.h"
#include "ui/command.h"
#include "ui/frame.h"
#include "ui/statusbar.h"

namespace {

// PUSHBTN_Create allocates the record and passes it as the creation parameter. WM_CREATE stores it
// in the window's extra bytes, and WM_NCDESTROY frees it with the faces it loaded, so it lives
// exactly as long as the window can use it.
struct PushButtonRecord {
    HWND window;
    // The button's own flag, set through PUSHBTN_MSG_ENABLE and not by EnableWindow: a disabled
    // button still gets mouse moves and shows its help.
    int enabled;
    // Used twice: as the WM_COMMAND id sent to the frame and as the string id of the help text.
    int command;
    // Loaded at the first drawing of their face: a window's buttons are made
    // before its first page is asked for, and most are never shown pressed.
    HBITMAP up;
    HBITMAP down;
    HBITMAP disabled;
    int upId;
    int downId;
    int disabledId;  // 0: the shared disabled face
    // Size of the face alone; the window is larger by the border on each side.
    int width;
    int height;
    // Its frame receives the command and its status bar shows the help.
    BrowserWindow *owner;
};

// Handed over and freed like a push button's record, except that the frames already go at
// WM_DESTROY.
struct AnimButtonRecord {
    HWND window;
    int enabled;
    // Frames have consecutive resource ids: with 200 here, frame 3 is loaded from 203.
    int firstBitmap;
    int frame;
    HBITMAP frames[ANIMBTN_FRAMES];
    // Nonzero while the animation runs; the start, stop and running calls all go by it.
    UINT_PTR timer;
    uint32_t rendered;  // bit i: frame i was made (or could not be)
};
static_assert(ANIMBTN_FRAMES <= 32, "a bit for each frame");

// Stands in for each button without a disabled face of its own. It belongs to no record, so only
// the exit routine deletes it.
HBITMAP g_sharedDisabled;
// One button at a time holds the capture or shows its help.
bool g_captured;
// Whether the pointer was over the captured button at the last look. It means something only
// together with g_captured.
bool g_inside;
// The button whose help the status bar shows, or null.
HWND g_hovered;
UINT_PTR g_helpTimer;
bool g_logoCaptured;

// Gives null before WM_CREATE has stored the record and after WM_NCDESTROY has cleared the slot;
// messages do arrive at both times, so callers test the result. Nothing checks the type: Record
// must be the one belonging to the window's class.
template <typename Record>
Record *RecordOf(HWND window)
{
    return window ? reinterpret_cast<Record *>(GetWindowLongPtrA(window, 0)) : nullptr;
}

void ReportBlitFailure()
{
    ERR_ShowSystemError(nullptr, ERR_ID_CARRIER, RES_GetString(PUSHBTN_TEXT_NO_BLIT), nullptr);
}

// One memory DC serves every button's drawing: each new DC costs Wine
// display checks, and a window's toolbar draws a dozen buttons at once.
HDC g_blitDC;

void DeleteBlitDC()
{
    if (g_blitDC)
        DeleteDC(g_blitDC);
    g_blitDC = nullptr;
}

// A missing bitmap counts as success, so a face that could not be loaded stays blank without an
// error box at each paint. False means that the context, the selection or the copy failed.
bool Blit(HDC dc, HBITMAP bitmap, int x, int y, int width, int height)
{
    if (!bitmap)
        return true;
    if (!g_blitDC) {
        g_blitDC = CreateCompatibleDC(dc);
        if (!g_blitDC)
            return false;
        // Reached once per context, because g_blitDC then stays set until the exit routine clears
        // it.
        APP_PushExitRoutine(DeleteBlitDC);
    }
    HGDIOBJ old = SelectObject(g_blitDC, bitmap);
    const bool done = old && BitBlt(dc, x, y, width, height, g_blitDC, 0, 0, SRCCOPY) != 0;
    // The bitmap must leave the shared context again: a bitmap still selected somewhere cannot be
    // deleted, nor be selected into another context.
    if (old)
        SelectObject(g_blitDC, old);
    return done;
}

void DeleteShared()
{
    if (g_sharedDisabled)
        DeleteObject(g_sharedDisabled);
    g_sharedDisabled = nullptr;
}

void NoExitWork() {}

// Mouse moves come in streams, so the text is loaded and set only when the pointer reaches another
// button.
void SetHelp(PushButtonRecord *record)
{
    if (g_hovered == record->window)
        return;
    g_hovered = record->window;
    char text[256];
    RES_GetStringInto(record->command, text, sizeof text);
    STATBAR_SetText(record->owner, text);
}

void ForgetHover(BrowserWindow *owner)
{
    if (g_hovered && g_helpTimer)
        KillTimer(g_hovered, g_helpTimer);
    g_helpTimer = 0;
    g_hovered = nullptr;
    STATBAR_SetText(owner, nullptr);
}

// UpdateWindow paints before it returns; a plain invalidation would wait until the queue had no
// other messages, and the pressed look would lag behind the mouse.
void Redraw(HWND button)
{
    InvalidateRect(button, nullptr, FALSE);
    UpdateWindow(button);
}

// The coordinates are signed: while the button holds the capture the pointer may be left of it or
// above it. An x of -3 arrives as 65533, and only the cast to short makes it negative again.
bool InsideClient(HWND button, LPARAM lParam)
{
    RECT client;
    GetClientRect(button, &client);
    return PUSHBTN_Inside(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)),
                          client.right, client.bottom);
}

// Loads on first use and keeps the handle in the record. Id 0 means there is no such face; a
// failed load leaves null, so the next drawing tries again.
HBITMAP Loaded(HBITMAP *bitmap, int id)
{
    if (!*bitmap && id)
        *bitmap = DIB_LoadSection(g_app.instance, id);
    return *bitmap;
}

// The bitmap of a face: 0 up, 1 down, 2 disabled.
HBITMAP FaceBitmap(PushButtonRecord *record, int face)
{
    if (face == 1)
        return Loaded(&record->down, record->downId);
    if (face == 2) {
        // The shared face also steps in when the button's own one fails to load.
        HBITMAP own = Loaded(&record->disabled, record->disabledId);
        return own ? own : g_sharedDisabled;
    }
    return Loaded(&record->up, record->upId);
}

// The shared disabled face is never stored in a record, so this cannot delete it under the other
// buttons.
void FreeFaces(PushButtonRecord *record)
{
    for (HBITMAP bitmap : {record->up, record->down, record->disabled})
        if (bitmap)
            DeleteObject(bitmap);
}

// Fills the whole client area with the frame colour and copies the face inside it, which leaves
// the border showing. With a border of 1 and a face 24 wide, the window is 26 wide, the face
// covers columns 1 to 24, and columns 0 and 25 stay frame-coloured.
void DrawFace(HWND button, PushButtonRecord *record, HDC dc)
{
    RECT client;
    GetClientRect(button, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOWFRAME));
    const int face = PUSHBTN_Face(button);
    HBITMAP bitmap = FaceBitmap(record, face);
    const int b = APP_BorderHeight();
    if (!Blit(dc, bitmap, b, b, record->width, record->height))
        ReportBlitFailure();
}

void PaintButton(HWND button, PushButtonRecord *record)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(button, &ps);
    if (dc && record)
        DrawFace(button, record, dc);
    // Runs even when nothing was drawn: without the BeginPaint and EndPaint pair the area stays
    // invalid and WM_PAINT comes again and again.
    EndPaint(button, &ps);
}

// A face that changed is drawn at once in the button's own context: an
// invalidation would cost a paint message and the system's preparing of a
// clipped context, a dozen round trips, and the buttons change at every
// load's start and end.  A paint still pending draws it again.  A button
// not on the screen yet (its window is being made) paints when it shows.
template <typename Record>
void DrawNow(HWND window, Record *record, void (*draw)(HWND, Record *, HDC))
{
    HDC dc = IsWindowVisible(window) ? GetDC(window) : nullptr;
    if (!dc) {
        InvalidateRect(window, nullptr, FALSE);
        return;
    }
    draw(window, record, dc);
    ReleaseDC(window, dc);
}

// Stops holding the mouse; a button drawn pressed comes up again.
void Release(HWND button, PushButtonRecord *record)
{
    // Kept before the flags are cleared. The redraw has to come after that, since PUSHBTN_Face
    // reads the flags and would otherwise draw the button pressed again.
    const bool wasDown = g_inside;
    g_captured = false;
    ReleaseCapture();
    g_inside = false;
    if (wasDown)
        Redraw(button);
    STATBAR_SetText(record->owner, nullptr);
}

// Works in two ways: with no button held it shows the help and starts the timer that notices the
// pointer leaving; with this button held it makes the face follow the pointer in and out.
void OnMouseMove(HWND button, PushButtonRecord *record, WPARAM keys, LPARAM lParam)
{
    BrowserWindow *owner = record->owner;
    // Only the foreground frame's buttons react, so passing over a window behind changes nothing.
    if (!owner || PROG_GetLevel(owner) > PROG_LEVEL_PARTS || GetForegroundWindow() != owner->frame)
        return;
    if (!g_captured) {
        SetHelp(record);
        if (!g_helpTimer)
            g_helpTimer = SetTimer(button, PUSHBTN_HELP_TIMER, PUSHBTN_HELP_MS, nullptr);
        return;
    }
    if (GetCapture() != button || !(keys & MK_LBUTTON))
        return;
    const bool inside = InsideClient(button, lParam);
    if (inside) {
        SetHelp(record);
    } else {
        // Cleared so that coming back shows the help again; SetHelp would otherwise take the
        // button for the one already shown.
        g_hovered = nullptr;
        STATBAR_SetText(owner, nullptr);
    }
    // Redraws only when the pointer crosses the edge, not at each move.
    if (inside != g_inside) {
        g_inside = inside;
        Redraw(button);
    }
}

// No mouse message tells a button that the pointer has left it, so the timer compares the pointer
// with the hovered button's rectangle, both in screen coordinates, and drops the help once it is
// outside.
void OnHelpTimer(HWND button, PushButtonRecord *record)
{
    // A drag off the button clears the hover but leaves the timer going; it ends itself here at
    // its next tick.
    if (!g_hovered) {
        KillTimer(button, PUSHBTN_HELP_TIMER);
        g_helpTimer = 0;
        return;
    }
    POINT at;
    RECT rect;
    GetCursorPos(&at);
    GetWindowRect(g_hovered, &rect);
    if (PtInRect(&rect, at))
        return;
    ForgetHover(record->owner);
}

LRESULT CALLBACK PushProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto *record = RecordOf<PushButtonRecord>(button);
    switch (message) {
    case WM_CREATE: {
        auto *create = reinterpret_cast<const CREATESTRUCTA *>(lParam);
        record = static_cast<PushButtonRecord *>(create->lpCreateParams);
        record->window = button;
        SetWindowLongPtrA(button, 0, reinterpret_cast<LONG_PTR>(record));
        return 0;
    }
    case WM_PAINT:
        PaintButton(button, record);
        return 0;
    case WM_ERASEBKGND:
        // Claims the background as erased: DrawFace covers the whole client area, and erasing
        // first would flicker.
        return 1;
    case PUSHBTN_MSG_ENABLE:
        // Any nonzero wParam counts as 1, so enabling an enabled button again draws nothing.
        if (record && record->enabled != (wParam ? 1 : 0)) {
            record->enabled = wParam ? 1 : 0;
            DrawNow(button, record, DrawFace);
        }
        return 0;
    case WM_LBUTTONDOWN:
        if (record && record->enabled) {
            // With the capture the button also gets the moves and the release that happen outside
            // it, which is how a press can be called off by dragging away.
            SetCapture(button);
            g_captured = true;
            g_inside = InsideClient(button, lParam);
            Redraw(button);
        }
        return 0;
    case WM_MOUSEMOVE:
        if (record)
            OnMouseMove(button, record, wParam, lParam);
        return 0;
    case WM_LBUTTONUP:
        if (record && g_captured && GetCapture() == button) {
            const bool inside = InsideClient(button, lParam);
            // The mouse state is settled before the command goes out. SendMessageA returns only
            // when the frame has handled it, which may take long, and the record is not touched
            // afterwards.
            Release(button, record);
            if (inside && record->owner && record->owner->frame)
                SendMessageA(record->owner->frame, WM_COMMAND, static_cast<WPARAM>(record->command),
                             0);
        }
        return 0;
    case WM_CANCELMODE:
        // The system takes the mouse away, for instance for a dialog: the button comes up and
        // sends no command.
        if (record && g_captured && GetCapture() == button)
            Release(button, record);
        return 0;
    case WM_TIMER:
        if (record && wParam == PUSHBTN_HELP_TIMER)
            OnHelpTimer(button, record);
        return 0;
    case WM_SETCURSOR:
        // Stop looks clickable while the frame shows the hourglass.
        if (record && record->command == GDOC_CMD_STOP) {
            SetCursor(LoadCursorA(nullptr, IDC_ARROW));
            return TRUE;
        }
        return WIN_DefChildProc(button, message, wParam, lParam);
    case WM_DESTROY:
        // The program-wide hover must not outlive its button.
        if (g_hovered == button) {
            if (g_helpTimer)
                KillTimer(button, g_helpTimer);
            g_helpTimer = 0;
            g_hovered = nullptr;
        }
        // Clears the flags itself instead of calling Release, which would redraw a window on its
        // way out.
        if (GetCapture() == button) {
            g_captured = false;
            g_inside = false;
            ReleaseCapture();
        }
        return 0;
    case WM_NCDESTROY:
        // This is the last message a window gets, so nothing needs the record after it.
        if (record) {
            FreeFaces(record);
            MEM_Free(record);
            SetWindowLongPtrA(button, 0, 0);
        }
        return WIN_DefChildProc(button, message, wParam, lParam);
    default:
        return WIN_DefChildProc(button, message, wParam, lParam);
    }
}

// ---- The logo ---------------------------------------------------------------

// A frame is made the first time it is shown: each is keyed onto the
// button face through several memory contexts, which the system makes ready
// with round trips of its own, and a start-up shows only the first.
void RenderFrame(HWND logo, AnimButtonRecord *record, int index)
{
    const uint32_t bit = 1u << index;
    if (record->rendered & bit)
        return;
    // Without a context the frame is tried again at its next showing.
    HDC screen = GetDC(logo);
    if (!screen)
        return;
    // Set before the picture is loaded: a frame that cannot be made is not tried again at each
    // tick, only after DropFrames.
    record->rendered |= bit;
    HBITMAP picture = DIB_LoadSection(g_app.instance, record->firstBitmap + index);
    BITMAP info = {};
    if (!picture || !GetObjectA(picture, sizeof info, &info)) {
        if (picture)
            DeleteObject(picture);
        ReleaseDC(logo, screen);
        return;
    }
    HBRUSH face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
    // Each object is made only if the one before it was, so a failure ends with a null frame, and
    // the clean-up below tests each handle.
    HDC memory = face ? CreateCompatibleDC(screen) : nullptr;
    HBITMAP frame = memory ? DIB_NewSection(info.bmWidth, info.bmHeight) : nullptr;
    if (frame) {
        HGDIOBJ old = SelectObject(memory, frame);
        RECT all = {0, 0, info.bmWidth, info.bmHeight};
        FillRect(memory, &all, face);
        // White is the key colour: the picture's white parts leave the face colour showing.
        DIB_BlitColorKey(memory, picture, 0, 0, RGB(255, 255, 255));
        // Taken out before Blit selects the frame into its own context; a bitmap fits into only
        // one at a time.
        SelectObject(memory, old);
    }
    DeleteObject(picture);
    record->frames[index] = frame;
    if (memory)
        DeleteDC(memory);
    if (face)
        DeleteObject(face);
    ReleaseDC(logo, screen);
}

// Clearing the bits as well makes RenderFrame build each frame anew, with the button-face colour
// of that moment.
void DropFrames(AnimButtonRecord *record)
{
    for (HBITMAP &frame : record->frames) {
        if (frame)
            DeleteObject(frame);
        frame = nullptr;
    }
    record->rendered = 0;
}

void DrawLogo(HWND logo, AnimButtonRecord *record, HDC dc)
{
    RenderFrame(logo, record, record->frame);
    if (!Blit(dc, record->frames[record->frame], 0, 0, ANIMBTN_SIZE, ANIMBTN_SIZE))
        ReportBlitFailure();
}

void PaintLogo(HWND logo, AnimButtonRecord *record)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(logo, &ps);
    if (dc && record)
        DrawLogo(logo, record, dc);
    EndPaint(logo, &ps);
}

// The next frame is drawn at once, as a button's changed face is.
void DrawLogoNow(HWND logo, AnimButtonRecord *record)
{
    DrawNow(logo, record, DrawLogo);
}

// Being the timer's callback, it is called by DispatchMessageA directly, so LogoProc has no
// WM_TIMER case. After frame ANIMBTN_FRAMES - 1 comes 0 again.
void CALLBACK LogoTick(HWND logo, UINT, UINT_PTR, DWORD)
{
    auto *record = RecordOf<AnimButtonRecord>(logo);
    if (!record)
        return;
    record->frame = (record->frame + 1) % ANIMBTN_FRAMES;
    DrawLogoNow(logo, record);
}

LRESULT CALLBACK LogoProc(HWND logo, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto *record = RecordOf<AnimButtonRecord>(logo);
    switch (message) {
    case WM_CREATE: {
        auto *create = reinterpret_cast<const CREATESTRUCTA *>(lParam);
        record = static_cast<AnimButtonRecord *>(create->lpCreateParams);
        record->window = logo;
        SetWindowLongPtrA(logo, 0, reinterpret_cast<LONG_PTR>(record));
        return 0;
    }
    case WM_PAINT:
        PaintLogo(logo, record);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_ENABLE:
        if (record)
            record->enabled = wParam ? 1 : 0;
        InvalidateRect(logo, nullptr, FALSE);
        return 0;
    case WM_LBUTTONDOWN:
        SetCapture(logo);
        g_logoCaptured = true;
        return 0;
    case WM_LBUTTONUP:
    case WM_CANCELMODE:
        if (g_logoCaptured && GetCapture() == logo)
            ReleaseCapture();
        g_logoCaptured = false;
        return 0;
    case WM_DESTROY:
        if (record) {
            // In this order, because stopping may go back to frame 0 and draw it, which can make a
            // new bitmap; DropFrames then deletes that one too.
            TBAR_AnimStop(logo);
            DropFrames(record);
        }
        return 0;
    case WM_NCDESTROY:
        MEM_Free(record);
        SetWindowLongPtrA(logo, 0, 0);
        return WIN_DefChildProc(logo, message, wParam, lParam);
    default:
        return WIN_DefChildProc(logo, message, wParam, lParam);
    }
}

int RegisterButtonClass(const char *name, WNDPROC procedure)
{
    WNDCLASSA wc = {};
    // A context of its own: the system makes a shared one ready again at
    // every paint, a dozen round trips, and buttons repaint at each load's
    // start and end.
    wc.style = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = procedure;
    // Room for the record pointer that RecordOf reads at offset 0.
    wc.cbWndExtra = sizeof(LONG_PTR);
    wc.hInstance = g_app.instance;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = name;
    // A class registered earlier counts as success, so registering twice does no harm.
    if (!RegisterClassA(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        ERR_ShowSystemError(nullptr, APP_TEXT_NO_CLASS, name, nullptr);
        return 0;
    }
    return 1;
}

// y of a child `height` high centred in the parent.
int CentredY(HWND parent, int height)
{
    RECT client = {};
    GetClientRect(parent, &client);
    // The added 1 rounds an odd remainder up: a child of 25 in a parent of 30 goes to 3, not 2. A
    // child taller than the parent gets a negative y.
    return (client.bottom - height + 1) / 2;
}

}  // namespace

// Row 0 and column 0 count as outside, while the last ones count as inside: with a width of 26, x
// from 1 to 25 is in.
bool PUSHBTN_Inside(int x, int y, int width, int height)
{
    return x > 0 && x < width && y > 0 && y < height;
}

int PUSHBTN_RegisterClass()
{
    if (!RegisterButtonClass(PUSHBTN_CLASS, PushProc))
        return 0;
    // Loaded once for the program. Doing without it is no failure: buttons lacking a disabled face
    // then show just the frame colour.
    if (!g_sharedDisabled) {
        g_sharedDisabled = DIB_LoadSection(g_app.instance, PUSHBTN_SHARED_DISABLED);
        if (g_sharedDisabled)
            APP_PushExitRoutine(DeleteShared);
    }
    return 1;
}

HWND PUSHBTN_Create(BrowserWindow *window, HWND parent, int x, int command, int upId, int downId,
                    int disabledId, int width, int height)
{
    // The bitmap handles are not set below, and Loaded takes any nonzero one as loaded, so the
    // block has to come zeroed.
    auto *record = static_cast<PushButtonRecord *>(MEM_Alloc(sizeof(PushButtonRecord)));
    if (!record) {
        ERR_ShowSystemError(nullptr, FRAME_TEXT_NO_WINDOW, PUSHBTN_CLASS, nullptr);
        return nullptr;
    }
    record->enabled = 1;
    record->command = command;
    record->upId = upId;
    record->downId = downId;
    record->disabledId = disabledId;
    record->width = width;
    record->height = height;
    record->owner = window;
    const int b = APP_BorderHeight();
    HWND button = CreateWindowExA(0, PUSHBTN_CLASS, "", WS_CHILD | WS_VISIBLE, x,
                                  CentredY(parent, height + 2 * b), width + 2 * b, height + 2 * b,
                                  parent, nullptr, g_app.instance, record);
    if (!button) {
        // Without a window no WM_NCDESTROY will free the record, so it is freed here.
        MEM_Free(record);
        ERR_ShowSystemError(nullptr, FRAME_TEXT_NO_WINDOW, PUSHBTN_CLASS, nullptr);
    }
    return button;
}

int PUSHBTN_IsEnabled(HWND button)
{
    auto *record = RecordOf<PushButtonRecord>(button);
    return record ? record->enabled : 0;
}

// Disabled wins over pressed. Pressed needs this very button to hold the capture with the pointer
// over it, since the two flags are shared by all buttons.
int PUSHBTN_Face(HWND button)
{
    auto *record = RecordOf<PushButtonRecord>(button);
    if (!record || !record->enabled)
        return 2;
    return g_captured && g_inside && GetCapture() == button ? 1 : 0;
}

HWND PUSHBTN_Hovered()
{
    return g_hovered;
}

void TBAR_EnableButton(HWND button, int enable)
{
    // Sent, not posted: a visible button has its new face by the time this returns.
    if (button)
        SendMessageA(button, PUSHBTN_MSG_ENABLE, enable ? 1 : 0, 0);
}

int TBAR_RegisterAnimButton()
{
    if (!RegisterButtonClass(ANIMBTN_CLASS, LogoProc))
        return 0;
    APP_PushExitRoutine(NoExitWork);
    return 1;
}

// The logo starts at rest on frame 0; TBAR_AnimStart sets it going.
HWND TBAR_CreateAnimButton(HWND parent, int x, int firstBitmap)
{
    auto *record = static_cast<AnimButtonRecord *>(MEM_Alloc(sizeof(AnimButtonRecord)));
    if (!record) {
        ERR_ShowSystemError(nullptr, FRAME_TEXT_NO_WINDOW, ANIMBTN_CLASS, nullptr);
        return nullptr;
    }
    record->enabled = 1;
    record->firstBitmap = firstBitmap;
    const int side = 2 * APP_BorderHeight() + ANIMBTN_SIZE;
    HWND logo = CreateWindowExA(0, ANIMBTN_CLASS, "", WS_CHILD | WS_VISIBLE, x,
                                CentredY(parent, side), side, side, parent, nullptr,
                                g_app.instance, record);
    if (!logo) {
        MEM_Free(record);
        ERR_ShowSystemError(nullptr, FRAME_TEXT_NO_WINDOW, ANIMBTN_CLASS, nullptr);
    }
    return logo;
}

// Returns whether it was already running: 0 from the call that starts it, 1 from a second one,
// which leaves the timer's pace alone. A window without a record also gives 0.
int TBAR_AnimStart(HWND logo)
{
    auto *record = RecordOf<AnimButtonRecord>(logo);
    if (!record)
        return 0;
    if (record->timer)
        return 1;
    record->timer = SetTimer(logo, ANIMBTN_TIMER, ANIMBTN_PERIOD_MS, LogoTick);
    return 0;
}

// Returns whether it was running, so a caller can restore that state later. The logo goes back to
// frame 0 and is drawn only if it showed another one.
int TBAR_AnimStop(HWND logo)
{
    auto *record = RecordOf<AnimButtonRecord>(logo);
    if (!record)
        return 0;
    const int wasRunning = record->timer ? 1 : 0;
    if (record->timer)
        KillTimer(logo, ANIMBTN_TIMER);
    record->timer = 0;
    if (record->frame != 0) {
        record->frame = 0;
        DrawLogoNow(logo, record);
    }
    return wasRunning;
}

// Only the bitmaps go: the timer and the frame number stay, so a running animation carries on with
// newly made frames.
void TBAR_AnimReloadFrames(HWND logo)
{
    auto *record = RecordOf<AnimButtonRecord>(logo);
    if (!record)
        return;
    DropFrames(record);
    InvalidateRect(logo, nullptr, FALSE);
}

int TBAR_AnimRunning(HWND logo)
{
    auto *record = RecordOf<AnimButtonRecord>(logo);
    return record && record->timer ? 1 : 0;
}

int TBAR_AnimFrame(HWND logo)
{
    auto *record = RecordOf<AnimButtonRecord>(logo);
    return record ? record->frame : 0;
}
