// The status bar: font, class, layout of its two sunken panels, the text
// line, the progress meter, and the progress notices of DDE listeners.
#include "ui/statusbar.h"

#include <initializer_list>

#include <cstring>
#include <string>

#include "core/error.h"
#include "core/mem.h"
#include "core/status.h"
#include "core/str.h"
#include "core/window.h"
#include "ui/app.h"
#include "ui/frame.h"

namespace {

// Draws a child window along a frame's bottom edge, with a text panel and a percentage meter, and
// limits how often changes reach the screen. A BarState hangs on the bar's window; setters mark
// text or meter as waiting there, and DrawSoon either draws at once or sets a timer that does.
// WM_PAINT redraws everything from the same state and so settles what was waiting. A window with a
// DDE listener takes another path: its changes go to the sender callback and leave the bar alone.
// The font and class must exist before bars are created, since the bar's height comes from the
// font's metrics.
constexpr char kFace[] = "MS Sans Serif";

HFONT g_font;
int g_lineHeight;
int g_charWidth;
// Null until STATBAR_SetProgressSender is called; Notify then drops the notice.
void (*g_sendProgress)(BrowserWindow *window, const char *text, int percent);
DWORD SystemClock()
{
    return GetTickCount();
}
DWORD (*g_clock)() = SystemClock;

// A page of many pictures, or a fast download, changes the text and the
// meter hundreds of times a second: the bar draws at most once in this
// many milliseconds, and a timer draws the last change that had to wait.
constexpr DWORD kDrawGap = 100;
constexpr UINT_PTR kDrawTimer = 1;

struct BarState {
    BrowserWindow *window;
    StatusPanel text;
    StatusPanel meter;
    // The figure the meter on screen stands at; DrawMeter needs it to know whether a part must be
    // cleared.
    int lastPercent;
    char shown[WIN_STATUS_OVERRIDE_SIZE];  // also the bar's window text
    DWORD lastDraw;      // clock of the last drawing of a change
    bool drawn;          // a change was drawn since the bar was made
    bool textWaiting;    // the text changed since it was last drawn
    bool meterWaiting;   // the meter changed since it was last drawn
    int percentWaiting;  // its figure then; -1 hides it (drawn empty)
    bool timerSet;
};

BarState *StateOf(HWND bar)
{
    return bar ? reinterpret_cast<BarState *>(GetWindowLongPtrA(bar, GWLP_USERDATA)) : nullptr;
}

BarState *StateOf(const BrowserWindow *window)
{
    // Null for a window without a bar, so updates that come before STATBAR_Create has stored the
    // handle are dropped.
    return window && window->statusBar ? StateOf(window->statusBar) : nullptr;
}

void DeleteFont()
{
    if (g_font)
        DeleteObject(g_font);
    // Clearing the handle keeps later drawing from selecting a deleted font and lets
    // STATBAR_CreateFont make a new one.
    g_font = nullptr;
}

void Fill(HDC dc, const RECT &rect, int colorIndex)
{
    // STATBAR_MeterSpans reports "nothing to clear" as an empty rectangle, which is skipped here.
    if (rect.right > rect.left && rect.bottom > rect.top)
        FillRect(dc, &rect, GetSysColorBrush(colorIndex));
}

// The bar's window text follows what it shows, for tools that read it.
bool IsShown(const BarState &state, const char *text)
{
    // Compares no more than the buffer keeps, so a longer text counts as shown when its kept start
    // matches.
    return std::strncmp(state.shown, text, sizeof state.shown - 1) == 0;
}

void NoteShown(HWND bar, BarState &state, const char *text)
{
    if (IsShown(state, text))
        return;
    STR_CopyN(state.shown, text, sizeof state.shown - 1);
    SetWindowTextA(bar, state.shown);
}

void DrawText(HDC dc, const BarState &state, const char *text)
{
    HGDIOBJ oldFont = g_font ? SelectObject(dc, g_font) : nullptr;
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    const RECT &inner = state.text.inner;
    // ETO_OPAQUE paints the whole inner rectangle in the face colour along with the text, so a
    // shorter text leaves nothing of a longer one behind, and ETO_CLIPPED keeps a long one off the
    // bevel.
    ExtTextOutA(dc, inner.left + state.text.textX, inner.top + state.text.textY,
                ETO_CLIPPED | ETO_OPAQUE, &inner, text, static_cast<UINT>(std::strlen(text)),
                nullptr);
    if (oldFont)
        SelectObject(dc, oldFont);
}

void DrawMeter(HDC dc, BarState &state, int percent)
{
    RECT filled, cleared;
    state.lastPercent = STATBAR_MeterSpans(state.meter.inner, state.lastPercent, percent, &filled,
                                           &cleared);
    Fill(dc, filled, COLOR_WINDOWTEXT);
    Fill(dc, cleared, COLOR_BTNFACE);
}

// Shadow on the top and left, highlight on the right and bottom: sunken.
void DrawBevel(HDC dc, const StatusPanel &panel)
{
    const RECT &o = panel.outer;
    const int w = panel.bevel;
    Fill(dc, RECT{o.left, o.top, o.right, o.top + w}, COLOR_BTNSHADOW);
    Fill(dc, RECT{o.left, o.top, o.left + w, o.bottom}, COLOR_BTNSHADOW);
    // The highlights start one bevel width in, so the top right and bottom left corners keep their
    // shadow.
    Fill(dc, RECT{o.right - w, o.top + w, o.right, o.bottom}, COLOR_BTNHIGHLIGHT);
    Fill(dc, RECT{o.left + w, o.bottom - w, o.right, o.bottom}, COLOR_BTNHIGHLIGHT);
}

void Paint(HWND bar)
{
    // BeginPaint and EndPaint run even without a state: they validate the window, and without them
    // Windows would keep sending WM_PAINT.
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(bar, &ps);
    BarState *state = StateOf(bar);
    if (dc && state) {
        RECT client;
        GetClientRect(bar, &client);
        const int b = APP_BorderHeight();
        Fill(dc, RECT{0, 0, client.right, b}, COLOR_WINDOWTEXT);
        Fill(dc, RECT{0, b, client.right, 2 * b}, COLOR_BTNHIGHLIGHT);
        const char *text = STATBAR_CurrentText(state->window);
        DrawText(dc, *state, text);
        NoteShown(bar, *state, text);
        state->textWaiting = false;
        DrawBevel(dc, state->text);
        DrawBevel(dc, state->meter);
        // The whole meter: what a smaller figure would leave is face colour.
        const int percent = state->meterWaiting ? state->percentWaiting : state->lastPercent;
        state->meterWaiting = false;
        // Pretending the meter stood at 100 makes DrawMeter clear all that lies right of the new
        // figure: at 30, it fills 30 percent and clears the other 70.
        state->lastPercent = 100;
        DrawMeter(dc, *state, percent);
    }
    EndPaint(bar, &ps);
}

// Draws the changes that wait, if any.
void DrawWaiting(HWND bar, BarState &state)
{
    // SetTimer repeats until killed, so the timer is stopped here and serves for one delayed
    // drawing.
    if (state.timerSet) {
        KillTimer(bar, kDrawTimer);
        state.timerSet = false;
    }
    state.lastDraw = g_clock();
    state.drawn = true;
    // A status frame's push or pop redraws the meter before the text: the
    // text that changed with it goes now, not one gap later.
    const char *text = STATBAR_CurrentText(state.window);
    const bool textChanged = state.textWaiting || !IsShown(state, text);
    if (!textChanged && !state.meterWaiting)
        return;
    HDC dc = GetDC(bar);
    // The waiting flags stay set here, so the change is not forgotten: the next paint or update
    // picks it up.
    if (!dc)
        return;
    if (textChanged) {
        DrawText(dc, state, text);
        NoteShown(bar, state, text);
        state.textWaiting = false;
    }
    if (state.meterWaiting) {
        DrawMeter(dc, state, state.percentWaiting);
        state.meterWaiting = false;
    }
    ReleaseDC(bar, dc);
}

// A change is drawn at once after a quiet spell, else when the gap is over.
void DrawSoon(HWND bar, BarState &state)
{
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x00000010
    // gives 32. With 30 ms gone, the timer below gets the remaining 70.
    const DWORD since = g_clock() - state.lastDraw;
    if (!state.drawn || since >= kDrawGap) {
        DrawWaiting(bar, state);
        return;
    }
    if (!state.timerSet)
        state.timerSet = SetTimer(bar, kDrawTimer, kDrawGap - since, nullptr) != 0;
    // If no timer could be had, drawing now is better than leaving the change waiting with nothing
    // to wake it.
    if (!state.timerSet)
        DrawWaiting(bar, state);
}

void Resize(HWND bar, int width, int height)
{
    BarState *state = StateOf(bar);
    if (!state)
        return;
    STATBAR_Layout(width, height, APP_BorderHeight(), g_app.smallScreen ? 50 : 100, &state->text,
                   &state->meter);
    // The panels hang on the right edge, so a new width moves both and the whole bar must be
    // painted again.
    InvalidateRect(bar, nullptr, TRUE);
}

LRESULT CALLBACK BarProc(HWND bar, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE: {
        auto *create = reinterpret_cast<const CREATESTRUCTA *>(lParam);
        auto *state = static_cast<BarState *>(MEM_Alloc(sizeof(BarState)));
        if (!state)
            return -1;
        state->window = static_cast<BrowserWindow *>(create->lpCreateParams);
        SetWindowLongPtrA(bar, 0, reinterpret_cast<LONG_PTR>(state->window));
        // Must come before Resize, which finds the state through this slot.
        SetWindowLongPtrA(bar, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
        Resize(bar, create->cx, create->cy);
        return 0;
    }
    case WM_NCDESTROY:
        MEM_Free(StateOf(bar));
        // Later lookups through StateOf then give null instead of freed memory.
        SetWindowLongPtrA(bar, GWLP_USERDATA, 0);
        return WIN_DefChildProc(bar, message, wParam, lParam);
    case WM_SIZE:
        Resize(bar, LOWORD(lParam), HIWORD(lParam));
        return 0;
    case WM_PAINT:
        Paint(bar);
        return 0;
    case WM_TIMER:
        if (wParam == kDrawTimer) {
            if (BarState *state = StateOf(bar))
                DrawWaiting(bar, *state);
            else
                KillTimer(bar, kDrawTimer);
            return 0;
        }
        return WIN_DefChildProc(bar, message, wParam, lParam);
    default:
        return WIN_DefChildProc(bar, message, wParam, lParam);
    }
}

// The listener hears text and figure; repeats are the DDE client's to drop.
void Notify(BrowserWindow *window)
{
    const StatusFrame *top = window->statusTop;
    if (!top || !g_sendProgress)
        return;
    // The figure comes from the top status frame's position, not from the percentage given to
    // STATBAR_SetProgress.
    g_sendProgress(window, STATBAR_CurrentText(window), PROG_MapPosition(top, top->position));
}

// 1 when the window's progress goes to a DDE listener.
bool Listening(BrowserWindow *window)
{
    return window->progressServer[0] != '\0';
}

// A listener hears the change; else the bar draws it soon.
template <typename Note>
void UpdateBar(BrowserWindow *window, Note note)
{
    if (!window)
        return;
    if (Listening(window)) {
        Notify(window);
        return;
    }
    BarState *state = StateOf(window);
    if (!state)
        return;
    note(*state);
    DrawSoon(window->statusBar, *state);
}

}  // namespace

int STATBAR_CreateFont()
{
    if (g_font)
        return 1;
    const int points = g_app.smallScreen ? 6 : 8;
    HDC screen = GetDC(nullptr);
    // A negative height asks for character height without internal leading. 8 points at 96 dpi
    // give -11, and 6 points give -8.
    const int height = -MulDiv(points, screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96, 72);
    g_font = CreateFontA(height, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                         CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, VARIABLE_PITCH | FF_SWISS, kFace);
    if (g_font && screen) {
        HGDIOBJ old = SelectObject(screen, g_font);
        TEXTMETRICA metrics;
        if (GetTextMetricsA(screen, &metrics)) {
            g_lineHeight = metrics.tmHeight + metrics.tmExternalLeading;
            g_charWidth = metrics.tmAveCharWidth;
        }
        SelectObject(screen, old);
    }
    if (screen)
        ReleaseDC(nullptr, screen);
    if (!g_font) {
        char text[ERR_TEXT_MAX + 1];
        const char *texts[] = {kFace};
        const long numbers[] = {height};
        ERR_FormatMessage(text, sizeof text, STATBAR_TEXT_NO_FONT, texts, 1, numbers, 1);
        ERR_ShowSystemError(nullptr, ERR_ID_CARRIER, text, nullptr);
        return 0;
    }
    // Reached once per font made, as the early return above skips it when a font exists.
    APP_PushExitRoutine(DeleteFont);
    return 1;
}

HFONT STATBAR_Font()
{
    return g_font;
}

int STATBAR_LineHeight()
{
    // 13 stands in until a font has been measured, so the layout never gets a zero height.
    return g_lineHeight > 0 ? g_lineHeight : 13;
}

int STATBAR_CharWidth()
{
    return g_charWidth > 0 ? g_charWidth : 6;
}

int STATBAR_BarHeight()
{
    // Matches STATBAR_Layout, which takes 5b above and 4b below the inner panel: with b = 1 and a
    // 13 pixel line, the bar is 22 high and the text keeps 13.
    return 9 * APP_BorderHeight() + STATBAR_LineHeight();
}

int STATBAR_RegisterClass()
{
    WNDCLASSA wc = {};
    wc.style = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = BarProc;
    // Room for the BrowserWindow pointer that WM_CREATE stores at offset 0.
    wc.cbWndExtra = sizeof(LONG_PTR);
    wc.hInstance = g_app.instance;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    wc.lpszClassName = STATBAR_CLASS;
    // A class that is already registered counts as success, so a repeated call does no harm.
    if (!RegisterClassA(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        ERR_ShowSystemError(nullptr, APP_TEXT_NO_CLASS, STATBAR_CLASS, nullptr);
        return 0;
    }
    return 1;
}

int STATBAR_Create(HWND frame)
{
    BrowserWindow *window = FRAME_WindowOf(frame);
    if (!window)
        window = reinterpret_cast<BrowserWindow *>(GetWindowLongPtrA(frame, 0));
    if (!window)
        return 0;
    // Set before the bar is created, because its position and size are taken from it.
    window->statusBarHeight = STATBAR_BarHeight();
    RECT client;
    GetClientRect(frame, &client);
    HWND bar = CreateWindowExA(0, STATBAR_CLASS, "", WS_CHILD | WS_VISIBLE, 0,
                               client.bottom - window->statusBarHeight, client.right,
                               window->statusBarHeight, frame,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(STATBAR_ID)),
                               g_app.instance, window);
    if (!bar) {
        ERR_ShowSystemError(nullptr, FRAME_TEXT_NO_WINDOW, STATBAR_CLASS, nullptr);
        return 0;
    }
    window->statusBar = bar;
    return 1;
}

void STATBAR_Resize(HWND frame)
{
    BrowserWindow *window = reinterpret_cast<BrowserWindow *>(GetWindowLongPtrA(frame, 0));
    if (!window || !window->statusBar)
        return;
    RECT client;
    GetClientRect(frame, &client);
    // Keeps the bar at the bottom and as wide as the client area; its height stays as set at
    // creation.
    WIN_MoveIfChanged(window->statusBar, 0, client.bottom - window->statusBarHeight, client.right,
                      window->statusBarHeight);
}

const char *STATBAR_CurrentText(const BrowserWindow *window)
{
    if (!window)
        return "";
    // The result may point into the window's own buffer, so use it before the override changes.
    if (window->statusOverride[0])
        return window->statusOverride;
    const char *top = PROG_GetText(window);
    return top ? top : "";
}

void STATBAR_SetText(BrowserWindow *window, const char *text)
{
    if (!window)
        return;
    if (text && *text) {
        // Setting the same override again returns before any redraw is asked for.
        if (std::strncmp(text, window->statusOverride, WIN_STATUS_OVERRIDE_SIZE) == 0)
            return;
        WIN_SetStatusOverride(window, text);
    } else {
        WIN_SetStatusOverride(window, nullptr);
    }
    STATBAR_Redraw(window);
}

void STATBAR_Redraw(BrowserWindow *window)
{
    UpdateBar(window, [](BarState &state) { state.textWaiting = true; });
}

void STATBAR_SetProgress(BrowserWindow *window, int percent)
{
    UpdateBar(window, [percent](BarState &state) {
        state.meterWaiting = true;
        // A newer figure replaces one still waiting, so a burst ends in one drawing of the last
        // value.
        state.percentWaiting = percent;
    });
}

void STATBAR_SetClock(DWORD (*clock)())
{
    g_clock = clock ? clock : SystemClock;
}

void STATBAR_Layout(int width, int height, int b, int meterWidth, StatusPanel *text,
                    StatusPanel *meter)
{
    for (StatusPanel *panel : {text, meter}) {
        *panel = StatusPanel{};
        panel->bevel = b;
        panel->outer.top = 4 * b;
        panel->inner.top = 5 * b;
        panel->outer.bottom = height - 3 * b;
        panel->inner.bottom = height - 4 * b;
    }
    // Works from the right edge leftwards. Width 600, b = 1 and a meter of 100 give the meter
    // inner 495 to 595 and outer 494 to 596, then the text outer 4 to 490 and inner 5 to 489.
    meter->outer.right = width - 4 * b;
    meter->inner.right = meter->outer.right - meter->bevel;
    meter->inner.left = meter->inner.right - meterWidth;
    meter->outer.left = meter->inner.left - meter->bevel;

    text->outer.right = meter->outer.left - 4 * b;
    text->inner.right = text->outer.right - text->bevel;
    if (4 * b + text->bevel < text->inner.right) {
        text->outer.left = 4 * b;
        text->inner.left = 4 * b + text->bevel;
    } else {
        // Too narrow for both: the text panel keeps a width of 40b and slides off the left edge,
        // so its rectangle never turns inside out. At width 100 with the same meter it runs from
        // -51 to -11.
        text->inner.left = text->inner.right - 40 * b;
        text->outer.left = text->inner.left - text->bevel;
    }
}

int STATBAR_MeterSpans(const RECT &inner, int last, int percent, RECT *filled, RECT *cleared)
{
    if (percent < 0)
        percent = 0;
    if (percent > 100)
        percent = 100;
    // 64 bits keep the product with percent from overflowing, and an inverted panel counts as zero
    // wide.
    const int64_t span = inner.right > inner.left ? int64_t{inner.right} - inner.left : 0;
    *filled = inner;
    filled->right = static_cast<LONG>(inner.left + span * percent / 100);
    *cleared = RECT{};
    if (percent < last) {
        *cleared = inner;
        // Clears everything right of the new fill, not just the drop: from 80 to 30 in 495 to 595,
        // the fill ends at 525 and 525 to 595 is cleared.
        cleared->left = filled->right;
    }
    // The caller keeps this held value as the next `last`; the raw figure could be -1 or above
    // 100.
    return percent;
}

void STATBAR_SetProgressSender(void (*send)(BrowserWindow *window, const char *text, int percent))
{
    g_sendProgress = send;
}
