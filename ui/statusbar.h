// The status bar along the bottom of every frame: one line of text (a
// temporary override such as link or menu help, else the top status frame's
// text) and a progress meter on the right.  A window whose DDE client asked
// for progress notices sends text and meter to that client instead.
#pragma once

#include <windows.h>

#include <cstdint>

struct BrowserWindow;

constexpr char STATBAR_CLASS[] = "Vantor_BHBar";
constexpr int STATBAR_ID = 0x7f71;
constexpr int STATBAR_TEXT_NO_FONT = 148;  // "Cannot create size %d '%s' font."

// One sunken panel of the bar (pixels, client coordinates).
struct StatusPanel {
    RECT outer;
    RECT inner;
    int bevel;
    int textX;
    int textY;
};

// The bar's bold font (also the URL bar's): 1, or 0 after reporting 148.
int STATBAR_CreateFont();
HFONT STATBAR_Font();
int STATBAR_LineHeight();
int STATBAR_CharWidth();
// 9b + line height.
int STATBAR_BarHeight();

int STATBAR_RegisterClass();
// The bar across the bottom of the frame's client area: 1, or 0 after 146.
int STATBAR_Create(HWND frame);
void STATBAR_Resize(HWND frame);
// An override text (at most 255 characters kept); NULL or "" removes it and
// the top status frame's text shows again.  The same text again changes
// nothing.
void STATBAR_SetText(BrowserWindow *window, const char *text);
// The text and the meter are drawn at once after a quiet spell; changes
// that follow within 100 ms are drawn together when that time is up.
void STATBAR_Redraw(BrowserWindow *window);
void STATBAR_SetProgress(BrowserWindow *window, int percent);
// The millisecond clock of that limit (tests; NULL: GetTickCount).
void STATBAR_SetClock(DWORD (*clock)());
// What the bar shows: the override, else the top frame's text, else "".
const char *STATBAR_CurrentText(const BrowserWindow *window);

// Both panels of a bar of client width `width` and height `height`, with
// border b and a meter `meterWidth` wide.
void STATBAR_Layout(int width, int height, int b, int meterWidth, StatusPanel *text,
                    StatusPanel *meter);
// The meter's spans for a change from `last` to `percent` (held to 0..100)
// inside `inner`: the filled part, and the part cleared to the face colour
// (empty unless the meter went down).  Returns the held percentage.
int STATBAR_MeterSpans(const RECT &inner, int last, int percent, RECT *filled, RECT *cleared);

// Where the text and meter of a window with a DDE progress listener go
// (the DDE client fills it; NULL: nowhere).
void STATBAR_SetProgressSender(void (*send)(BrowserWindow *window, const char *text, int percent));
