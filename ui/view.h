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
#include <string>

#include "html/document.h"
#include "ui/command.h"

struct BrowserWindow;
struct ImageInfo;
struct Request;

constexpr char GDOC_VIEW_CLASS[] = "Vantor_HTML";
constexpr int GDOC_VIEW_ID = 0x7f72;          // child id of the view in its frame
constexpr int GDOC_VIEW_ICON = 0x7f11;
constexpr int GDOC_LINK_CURSOR = 0x145;
constexpr int GDOC_TEXT_NO_WINDOW = 146;      // "Cannot create a window of class '%s'."
constexpr int GDOC_TEXT_NO_MEMORY = 20055;

// Private messages.
constexpr UINT GDOC_MSG_HSCROLL = 1343;       // to the view: wParam a scroll code
constexpr UINT GDOC_MSG_VSCROLL = 1344;
constexpr UINT GDOC_MSG_COLORS_CHANGED = 1351;


// Texts of the view's mouse and commands.
constexpr int GDOC_TEXT_LINK_MAP = 124;        // "Link: (Image map)"
constexpr int GDOC_TEXT_LINK = 125;            // "Link: "
constexpr int GDOC_TEXT_NO_LINK = 126;         // "(No Link)"
constexpr int GDOC_TEXT_NO_SOURCE = 133;       // "HTML source is not available for this document"
constexpr int GDOC_TEXT_SAVE_AS = 88;          // "Save As"
constexpr int GDOC_TEXT_CANNOT_SAVE = 20074;   // "Unable to save '%s'.  Disk may be full."
constexpr int GDOC_TEXT_MAP_NOT_LOADED = 20076;
constexpr int GDOC_TEXT_HOTLIST_HAS_URL = 20078;
constexpr int GDOC_TEXT_NO_CLIPBOARD = 20080;  // "The program could not copy to the clipboard."

// The selection drag's auto-scroll timer on the view.
constexpr UINT_PTR GDOC_DRAG_TIMER = 43969;
constexpr UINT GDOC_DRAG_TIMER_MS = 150;

// Save As choices (the dialog's filter kinds and its answer).
constexpr int GDOC_SAVE_KIND_HTML_OR_TEXT = 3;
constexpr int GDOC_SAVE_KIND_TEXT = 8;
constexpr int GDOC_SAVE_CANCEL = 0;
constexpr int GDOC_SAVE_HTML = 1;
constexpr int GDOC_SAVE_TEXT = 2;

// Picture state flags as the image cache keeps them.
constexpr uint32_t PAINT_IMAGE_FAILED = 0x1;
constexpr uint32_t PAINT_IMAGE_NEEDS_FETCH = 0x4;
constexpr uint32_t PAINT_IMAGE_FETCHING = 0x100;
constexpr uint32_t PAINT_IMAGE_PARTIAL = 0x200;

// What painting needs to know of a picture.
// The document URL set as the page request's referrer for the length of a
// link command, then the old one put back.  A download asks for a file
// name first: the window is found again by its id afterwards, as the
// dialog may have outlived it and its request.
struct ReferrerScope {
    int32_t id;
    Request *request;
    const char *saved;
    std::string url;
    explicit ReferrerScope(BrowserWindow *window);
    ~ReferrerScope();
    ReferrerScope(const ReferrerScope &) = delete;
    ReferrerScope &operator=(const ReferrerScope &) = delete;
};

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

// A picture's device-independent form (the image cache's): the header and
// colour table, and the rows bottom up.
struct PictureDib {
    // biWidth, biHeight, biBitCount; the start of the picture's BITMAPINFO,
    // its own colour table (program-palette indices on 8-bit displays)
    // right behind it.
    const BITMAPINFOHEADER *header;
    const RGBQUAD *colors;           // colorCount colours, NULL for none
    int32_t colorCount;
    const void *bits;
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
    // Forms: the element's form back to its initial values.
    void (*resetForm)(BrowserWindow *window, int32_t element);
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
    // The document's background image tiled over `area` (document
    // coordinates; the context's origin is the view's top-left corner).
    void (*tileBackground)(BrowserWindow *window, HDC dc, const RECT *area);
    // The program palette realised in the context (8-bit displays).
    int (*realizePalette)(HDC dc);

    // Image cache: the picture's DIB; 0 when it has none.
    int (*pictureDib)(const ImageInfo *image, PictureDib *dib);
    // Image cache: the picture's URL; NULL when none.
    const char *(*pictureUrl)(const ImageInfo *image);
    // Images: one picture of the page fetched again (a cooperative thread).
    void (*loadOneImage)(BrowserWindow *window, int32_t element);
    // The display depth in bits per pixel (0: the screen's).
    int (*displayBits)();
    // Client-side image maps: the HREF of the area at the point (image
    // coordinates); NULL for none.
    const char *(*mapHitTest)(ImageMap *map, int x, int y);
    // Status bar: the window's status text ("" gives the busy frame's text back).
    void (*setStatusText)(BrowserWindow *window, const char *text);
    // URL bar: an abandoned edit gets the document URL back; the bars'
    // buttons are brought up to date before a menu opens; 1 when the focus
    // lies in the toolbar frame.
    void (*endUrlEdit)(BrowserWindow *window, int restore);
    void (*notifyBars)(BrowserWindow *window);
    int (*focusInToolbar)(BrowserWindow *window);
    // Save As dialog: GDOC_SAVE_* with the chosen path.
    int (*saveAsDialog)(HWND frame, int kind, char *path, size_t size);
    // Find dialog, and the next match of the window's search text (1 found).
    void (*showFind)(BrowserWindow *window);
    int (*findNext)(BrowserWindow *window);
    // Printing and its page setup.
    void (*printDocument)(BrowserWindow *window);
    void (*pageSetup)(BrowserWindow *window);
    // Hotlist: 1 added, 0 already there.
    int (*addToHotlist)(const char *title, const char *url);
    // Back/forward list and downloads.
    int (*canGoBack)(BrowserWindow *window);
    int (*canGoForward)(BrowserWindow *window);
    void (*goBack)(BrowserWindow *window);
    void (*goForward)(BrowserWindow *window);
    void (*reloadCurrent)(BrowserWindow *window);
    void (*setHomeToCurrent)(BrowserWindow *window);
    // The document's source in a new window.
    void (*viewSource)(BrowserWindow *window);
    void (*downloadUrl)(BrowserWindow *window, const char *url, const char *referrer);
};

// Copies the routines; NULL clears them.  Fill in by reading GDOC_GetHooks,
// changing your routines and setting the record again.
void GDOC_SetHooks(const ViewHooks *hooks);
const ViewHooks *GDOC_GetHooks();  // never NULL

// At start-up, before any window: the view's routines go into the layout's
// view hooks, the builder's scroll hook and navigation's view hooks.
void GDOC_InstallHooks();
// The picture drawing and palette hooks, through the DIB routines.
void GDOC_InstallDibHooks();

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
// Paints the views whose new page has laid out its first screen.
void GDOC_PaintFirstScreens();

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
// Closes the list of a combo box that has the focus (before the page moves
// under it, or on a click on the frame).
void GDOC_CloseDropDown();
// Scroll-bar codes of WM_VSCROLL / WM_HSCROLL (and the frame's keys).
void GDOC_OnVScroll(HWND view, int code, int thumb);
void GDOC_OnHScroll(HWND view, int code, int thumb);
void GDOC_ScrollTo(HWND view, int x, int y);
void GDOC_InvalidateAll(BrowserWindow *window);
void GDOC_InvalidateRect(BrowserWindow *window, const RECT *rect);
// 1331 to the URL bar and the button bar, and the cursor re-evaluated.
void GDOC_RefreshBars(BrowserWindow *window);

// ---- Selection (viewselect.cpp) ---------------------------------------------------

// The text position at a document point: forward gives the character the
// point lies on (a point before a run: its start), backward the one before
// it (a point after a run: its last character).  {-1} without text.
void GDOC_HitTestForward(BrowserWindow *window, Document *document, POINT point,
                         TextPosition *position);
void GDOC_HitTestBackward(BrowserWindow *window, Document *document, POINT point,
                          TextPosition *position);
// -1 when a comes first, 0 when equal, 1 when b does; a position of
// element -1 comes after every real one.
int GDOC_ComparePositions(const Document *document, TextPosition a, TextPosition b);
// Scrolls by (dx, dy) first; then the selection runs between the anchor
// and the moving position, and only what changed is repainted.
void GDOC_SetSelection(BrowserWindow *window, TextPosition anchor, TextPosition moving, int dx,
                       int dy);
void GDOC_ClearSelection(BrowserWindow *window);
int GDOC_HasSelection(BrowserWindow *window);
// From the first element to the last character of the last one.
void GDOC_SelectAll(BrowserWindow *window);

// ---- Mouse (viewmouse.cpp) --------------------------------------------------------

void GDOC_OnLButtonDown(HWND view, int x, int y);
void GDOC_OnLButtonUp(HWND view, int x, int y);
void GDOC_OnMouseMove(HWND view, int x, int y);
void GDOC_OnRButtonUp(HWND view, int x, int y);
void GDOC_OnTimer(HWND view, UINT_PTR id);
void GDOC_OnCancelMode(HWND view);
// 1 when the pointer moved more than 5 pixels from where the button went down.
int GDOC_DragStarts(int downX, int downY, int x, int y);

// ---- Commands and menu state (viewcmd.cpp) --------------------------------------

void GDOC_OnCommand(HWND view, int id, HWND control, int code);
// The document items of the frame's menu enabled by the busy level.
void GDOC_ViewOnInitMenu(HWND view, HMENU menu);
// The frame's menu before it opens: while fetching the document items are
// greyed here, else the view decides.
void GDOC_OnInitMenu(BrowserWindow *window, HMENU menu);
HBITMAP GDOC_ImageToBitmap(HWND window, const ImageInfo *image);
void GDOC_CopyImageToClipboard(HWND view, const ImageInfo *image);
// The picture written as a BMP file by the display's writer
// (DIB_WriteBmpFile): 1, or 0 after reporting 20074 with the path to
// `window` (none: without a window) when it has no DIB or the file cannot
// be written whole.
int GDOC_SaveImageAsBmp(const char *path, const ImageInfo *image, BrowserWindow *window = nullptr);
// The picture as the desktop wallpaper, from a new BMP file in the Windows
// directory: 1, or 0 after reporting 20074.
int GDOC_SetWallpaper(BrowserWindow *window, const ImageInfo *image);
// Test seam: the wallpaper's system call (NULL: SystemParametersInfoA).
void GDOC_SetWallpaperRoutine(BOOL (*install)(const char *path));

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
// The size the control window of an element of that type gets from
// GDOC_CreateControl (a drop-down list's is set at its end): 1, or 0 for
// a type without a window.  Known before the window exists.
int GDOC_MeasureControl(int type, const char *text, int columns, int rows, int *width,
                        int *height);
// The font of the controls: its average character width and height; 1.
int GDOC_ControlFont(int *averageWidth, int *height);
// The control window of an element, NULL when none.
HWND GDOC_ControlWindow(const Document *document, int32_t element);
// A text of the document's pool (to a NUL within it, if any), "" when it
// lies outside the pool.
std::string GDOC_PoolText(const Document *document, int32_t offset, int32_t length);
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
// The two halves of it: the frame and the view made but not shown (1, or 0
// as above), then shown with the early errors handed over.
int GDOC_BuildWindows(BrowserWindow *window);
void GDOC_ShowWindows(BrowserWindow *window);
// A new browser window opened on the URL (NULL: the home page, else the
// initial page).  The POST data is owned by the call.  NAV_OpenURL's
// result, or -1 (the new window is closed again).
int GDOC_OpenInNewWindow(const char *url, const char *referrer, long serial, int reload,
                         int reloadImages, char *postData, const char *progressListener);
// The URL opened in the window, or in a new one when the window is NULL.
int GDOC_OpenUrlInWindow(BrowserWindow *window, const char *url, const char *referrer);
