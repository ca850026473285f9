// The HTML view: the child window of a browser window's frame in which the
// current Document is painted, scrolled and filled in.
//
// view.cpp       the window class and procedure, erasing and painting
// viewscroll.cpp the view's geometry, the scroll bars and scrolling
// viewform.cpp   the live form controls: creation, moving, keys, Tab, radios
// viewopen.cpp   making a browser window's windows and opening URLs in them
//
// Window word 0 of the frame, the view and the bars holds the BrowserWindow.
// What the view calls in subsystems that come later (mouse and links, view
// commands, forms submission, tables, images, the toolbar, the Errors
// window) goes through ViewHooks; a NULL routine is a subsystem that is not
// there.
#pragma once

#include <windows.h>

#include <cstdint>

#include "html/document.h"

struct BrowserWindow;
struct ImageInfo;

constexpr char GDOC_VIEW_CLASS[] = "Vantor_HTML";
constexpr int GDOC_VIEW_ID = 0x7f72;          // child id of the view in its frame
constexpr int GDOC_VIEW_ICON = 0x7f11;
constexpr int GDOC_LINK_CURSOR = 0x145;
constexpr int GDOC_TEXT_NO_WINDOW = 146;      // "Cannot create a window of class '%s'."
constexpr int GDOC_TEXT_NO_MEMORY = 20055;

// Private messages.
constexpr UINT GDOC_MSG_REFRESH_BARS = 1331;  // to the URL bar and the button bar
constexpr UINT GDOC_MSG_HSCROLL = 1343;       // to the view: wParam a scroll code
constexpr UINT GDOC_MSG_VSCROLL = 1344;
constexpr UINT GDOC_MSG_COLORS_CHANGED = 1351;

// Menu commands the accelerators send to a focused text field.
constexpr int GDOC_CMD_CUT = 11;
constexpr int GDOC_CMD_COPY = 12;
constexpr int GDOC_CMD_PASTE = 13;
constexpr int GDOC_CMD_SELECT_ALL = 14;
constexpr int GDOC_CMD_UNDO = 153;

// Picture state flags as the image cache keeps them.
constexpr uint32_t PAINT_IMAGE_FAILED = 0x1;
constexpr uint32_t PAINT_IMAGE_NEEDS_FETCH = 0x4;
constexpr uint32_t PAINT_IMAGE_FETCHING = 0x100;
constexpr uint32_t PAINT_IMAGE_PARTIAL = 0x200;

// What painting needs to know of a picture.
struct PaintPicture {
    uint32_t flags;      // PAINT_IMAGE_* and the cache's other bits
    int32_t width;
    int32_t height;
    int hasPixels;       // it has pixel rows and a display header
    int firstPass;       // 1 while the first (or only) pass is decoded
    int32_t rowsReady;   // rows from the top that hold data now
    int32_t rowsShown;   // rowsReady at the last progressive redraw
    int32_t pass;        // interlace pass of rowsReady
    int32_t passShown;   // pass at the last progressive redraw
};

struct ViewHooks {
    // Mouse: links, selection drags, hover help, context menu.  x and y
    // are client coordinates.
    void (*mouseMove)(HWND view, int x, int y);
    void (*leftButtonDown)(HWND view, int x, int y);
    void (*leftButtonUp)(HWND view, int x, int y);
    void (*rightButtonUp)(HWND view, int x, int y);
    void (*timer)(HWND view, UINT_PTR id);
    void (*cancelMode)(HWND view);
    // View commands (menu, context menu, form control notices) and their
    // menu state.
    void (*command)(HWND view, int id, HWND control, int code);
    void (*initMenu)(HWND view, HMENU menu);
    // URL bar: the logo after the system colours changed.
    void (*resetLogo)(BrowserWindow *window);
    // Frame: the cursor shape is evaluated again.
    void (*nudgeCursor)(BrowserWindow *window);
    // Errors window: the reports collected before any window existed.
    void (*flushEarlyMessages)(BrowserWindow *window);
    // Forms: submits the element's form (point: a click on an image input,
    // document coordinates, or NULL); sends an ISINDEX query.
    void (*submitForm)(BrowserWindow *window, int32_t element, const POINT *point);
    void (*submitIsIndex)(BrowserWindow *window, int32_t element);
    // Table layout: the outline of a table or of a cell in document
    // coordinates; 0 when there is none.
    int (*tableRect)(Document *document, int32_t element, DocRect *rect);
    int (*cellRect)(Document *document, int32_t element, DocRect *rect);
    // Image cache: 1 and the state of the entry, 0 when it cannot be told.
    int (*picture)(const ImageInfo *image, PaintPicture *state);
    // DIB drawing: the picture's rows [firstRow, endRow) counted from its
    // top, into their places in `inner` (view coordinates), keeping its
    // transparent colour.
    void (*drawImage)(HDC dc, ImageInfo *image, const RECT *inner, int32_t firstRow,
                      int32_t endRow);
    // The whole picture stretched into `inner` (printing).
    void (*stretchImage)(HDC dc, ImageInfo *image, const RECT *inner);
    // Progressive display: what was drawn so far.
    void (*setRowsShown)(ImageInfo *image, int32_t rowsShown, int32_t passShown);
    // The document's background image tiled over `area` (document
    // coordinates; the context's origin is the view's top-left corner).
    void (*tileBackground)(BrowserWindow *window, HDC dc, const RECT *area);
    // The program palette realised in the context (8-bit displays).
    int (*realizePalette)(HDC dc);
};

// Copies the routines; NULL clears them.  Fill in by reading GDOC_GetHooks,
// changing your routines and setting the record again.
void GDOC_SetHooks(const ViewHooks *hooks);
const ViewHooks *GDOC_GetHooks();  // never NULL

// At start-up, before any window: the view's routines go into the layout's
// view hooks, the builder's scroll hook and navigation's view hooks.
void GDOC_InstallHooks();

// ---- The window (view.cpp) ----------------------------------------------------

// Registers "Vantor_HTML" and loads the link and arrow cursors; non-zero on
// success (also when the class is registered already).
int GDOC_RegisterClass();
HCURSOR GDOC_LinkCursor();
HCURSOR GDOC_ArrowCursor();
// Creates the window's view over the frame's view area: 1, or 0 after
// reporting 146 with the class name.
int GDOC_CreateView(BrowserWindow *window);
LRESULT CALLBACK GDOC_WndProc(HWND view, UINT message, WPARAM wParam, LPARAM lParam);
// The record in window word 0 of a frame, view or bar; NULL when none.
BrowserWindow *GDOC_GetRecord(HWND window);
// Reformats first when the window is marked for it, then paints the
// document over the view rectangle into the context (kept in the record's
// viewDC while painting).
void GDOC_PaintView(HWND view, HDC dc);

// ---- Geometry and scrolling (viewscroll.cpp) -------------------------------------

// The frame's client area between the toolbar and the status bar.
RECT GDOC_GetViewArea(HWND frame);
// {0, 0, view width less a scroll-bar arrow, view height} from the view's
// outer rectangle; all 0 without a view.
void GDOC_GetViewRect(BrowserWindow *window, RECT *rect);
// Places the view over the view area of the frame (after WM_SIZE).
void GDOC_ResizeView(HWND frame);
void GDOC_SetScrollRange(HWND window, int bar, int minimum, int maximum, int page, BOOL redraw);
// The scroll ranges, unit and maxima from the document's size (after each
// layout); the offsets are cut to the maxima and the controls moved.
void GDOC_UpdateScrollBars(BrowserWindow *window);
// Scrolls the element's top to the top of the view: 1 when it got there,
// 0 when the offset was held at the maximum or nothing scrolls.
int GDOC_ScrollToElement(BrowserWindow *window, int32_t element);
// Scroll-bar codes of WM_VSCROLL / WM_HSCROLL (and the frame's keys).
void GDOC_OnVScroll(HWND view, int code, int thumb);
void GDOC_OnHScroll(HWND view, int code, int thumb);
void GDOC_ScrollTo(HWND view, int x, int y);
void GDOC_InvalidateAll(BrowserWindow *window);
void GDOC_InvalidateRect(BrowserWindow *window, const RECT *rect);
// 1331 to the URL bar and the button bar, and the cursor re-evaluated.
void GDOC_RefreshBars(BrowserWindow *window);

// ---- Form controls (viewform.cpp) ------------------------------------------------

// The hidden child control of a form element (types 9 to 17 and 22) in the
// window's view: class and styles by type, the document's next command id,
// the element index as its user data, subclassed by kind, and sized from
// its font: text and password fields `columns` (0: 20) by `rows` (0: 1;
// more make a multi-line field), text areas `columns` (0: 40) by `rows`
// (0: 4), lists `rows` high (their width is the caller's), buttons to fit
// `text` (the caption).  `text` is the initial text or caption, may be
// NULL.  NULL without a view or when the window cannot be made.
HWND GDOC_CreateControl(BrowserWindow *window, Document *document, int32_t element,
                        const char *text, int columns, int rows);
// The control window of an element, NULL when none.
HWND GDOC_ControlWindow(const Document *document, int32_t element);
void GDOC_MoveControls(BrowserWindow *window);
void GDOC_ScrollControlIntoView(BrowserWindow *window, int32_t element);
// Tab (and Shift+Tab) from a control: the next control of its form gets the focus.
void GDOC_CycleFormFocus(HWND control);
// The clicked radio button checked, every other of the same NAME unchecked.
void GDOC_CheckRadio(Document *document, int32_t element);
void GDOC_SubclassEdit(HWND control);
void GDOC_SubclassButton(HWND control);
void GDOC_SubclassList(HWND control);
void GDOC_SubclassCombo(HWND control);

// ---- Browser windows (viewopen.cpp) -----------------------------------------------

// The frame and the view, then the frame shown and the early errors handed
// over: 1, or 0 when the record is NULL or a window cannot be made.
int GDOC_CreateWindows(BrowserWindow *window);
// A new browser window opened on the URL (NULL: the home page, else the
// initial page).  The POST data is owned by the call.  NAV_OpenURL's
// result, or -1 (the new window is closed again).
int GDOC_OpenInNewWindow(const char *url, const char *referrer, long serial, int reload,
                         int reloadImages, char *postData, const char *progressListener);
// The URL opened in the window, or in a new one when the window is NULL.
int GDOC_OpenUrlInWindow(BrowserWindow *window, const char *url, const char *referrer);
