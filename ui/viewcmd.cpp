// The document commands of a browser window (menu, accelerators, context
// menu, form control notices), the menu state by busy level, and the image
// commands: copy, save as BMP, set as wallpaper.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/buffer.h"
#include "core/error.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/restext.h"
#include "core/status.h"
#include "core/thread.h"
#include "core/window.h"
#include "html/formcontrol.h"
#include "html/plaintext.h"
#include "media/dib.h"
#include "media/dibheader.h"
#include "net/filewriter.h"
#include "net/request.h"
#include "ui/app.h"
#include "ui/nav.h"
#include "ui/view.h"

namespace {

// Null at start, and then GDOC_SetWallpaper uses the system call instead.
BOOL (*g_installWallpaper)(const char *path);

// The table can be replaced by GDOC_SetHooks, so it is fetched anew at each use. An entry may be
// null when its subsystem is not installed, so callers here test the entry before they call it.
const ViewHooks &Hooks()
{
    return *GDOC_GetHooks();
}

// Tells whether the focus is in a standard edit control by comparing its class name without regard
// to case, so "Edit" matches too. A longer name cut to fit the buffer has 32 characters and can
// never match by accident. No focus window gives false.
bool FocusIsEdit()
{
    HWND focus = GetFocus();
    char name[33] = "";
    return focus && GetClassNameA(focus, name, sizeof name) > 0 && lstrcmpiA(name, "EDIT") == 0;
}

// Guards the code that indexes the elements array: true only when there is a document with at
// least one element.
bool HasElements(const BrowserWindow *window)
{
    return window && window->document && window->document->elementCount > 0;
}

// The optional text fills the first text argument of the message; the second is not used here.
void Report(BrowserWindow *window, int id, const char *text = nullptr)
{
    ERR_Report(window, id, text, nullptr);
}

// Writes the bytes with each line end as CR LF (text mode), so that a
// source with bare LF lines reads well in any editor.  false when the file
// cannot be written whole.
bool WriteTextFile(const char *path, const char *data, size_t length)
{
    // Opened in binary mode, because the loop below adds the CR itself; a text mode stream would
    // add another one.
    FILE *file = FMT_OpenForSaving(path, "wb", nullptr);
    if (!file)
        return false;
    bool ok = true;
    for (size_t i = 0; i < length && ok; ++i) {
        const char c = data[i];
        // A CR goes in only where the LF has none before it, so existing CR LF pairs stay as they
        // are. For example "a\nb\r\nc", 6 bytes, is written as "a\r\nb\r\nc", 7 bytes. The test on
        // i keeps the look back from reading before the buffer.
        if (c == '\n' && (i == 0 || data[i - 1] != '\r'))
            ok = std::fputc('\r', file) != EOF;
        if (ok)
            ok = std::fputc(c, file) != EOF;
    }
    // The stream is buffered, so a full disk may show up only when the last bytes are flushed
    // here. The file is closed even after a failed write.
    if (std::fclose(file) != 0)
        ok = false;
    return ok;
}

// Says what stood in the way: a device's name, a missing folder, a file
// that may not be written, else a full disk.
void ReportSaveFailure(BrowserWindow *window, const char *path)
{
    Report(window, FMT_SaveFailureText(path), path);
}

// Asks for a path and a format, then writes either the source bytes or the page laid out as plain
// text. Without a document or a dialog hook nothing happens; a cancelled dialog or an empty path
// also ends quietly.
void SaveAs(BrowserWindow *window)
{
    if (!window->document || !Hooks().saveAsDialog)
        return;
    // Decided before the dialog opens, since it sets which formats the dialog offers: HTML needs a
    // source to write.
    const int kind = window->document->source ? GDOC_SAVE_KIND_HTML_OR_TEXT : GDOC_SAVE_KIND_TEXT;
    // The id is kept across the dialog because the pointer may no longer be valid when it returns.
    const int32_t id = window->id;
    char path[MAX_PATH] = "";
    int choice = Hooks().saveAsDialog(window->frame, kind, path, sizeof path);
    // While the dialog was open the window may have closed, or shown
    // another page: what is saved is what it shows now.
    window = WIN_FindById(id);
    if (!window || window->closing || !window->document || choice == GDOC_SAVE_CANCEL || !path[0])
        return;
    const Document *document = window->document;
    // When only text was on offer the answer is text, even if the page now shown does have a
    // source.
    if (kind == GDOC_SAVE_KIND_TEXT)
        choice = GDOC_SAVE_TEXT;
    if (choice == GDOC_SAVE_HTML) {
        // Tested again although the dialog offered HTML: the page may have been replaced by one
        // without a source, and an empty source would give an empty file.
        if (!document->source || BUF_Length(document->source) == 0) {
            Report(window, GDOC_TEXT_NO_SOURCE);
            return;
        }
        if (!WriteTextFile(path, BUF_Data(document->source),
                           static_cast<size_t>(BUF_Length(document->source))))
            ReportSaveFailure(window, path);
        return;
    }
    ByteBuffer *text = DOC_ToPlainText(window);
    if (!text) {
        Report(window, ERR_ID_NO_MEMORY);  // nothing written: not a text cut short
        return;
    }
    // The outcome is kept so that the buffer, which belongs to this function, is freed on both
    // paths before any message appears.
    const bool ok = WriteTextFile(path, BUF_Data(text), static_cast<size_t>(BUF_Length(text)));
    BUF_Free(text);
    if (!ok)
        ReportSaveFailure(window, path);
}

// Puts a copy of the text on the clipboard as CF_TEXT. Until SetClipboardData succeeds the block
// belongs to this function and each failure path frees it; afterwards the system owns it and it
// must not be touched.
bool PutTextOnClipboard(const char *text, size_t length)
{
    // One byte more than the text, for the closing zero that CF_TEXT needs. The block has to be
    // movable, as the clipboard requires.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, length + 1);
    if (!block)
        return false;
    char *bytes = static_cast<char *>(GlobalLock(block));
    if (!bytes) {
        GlobalFree(block);
        return false;
    }
    std::memcpy(bytes, text, length);
    bytes[length] = '\0';
    // Unlocked before the handover, because the clipboard expects a block that is not locked.
    GlobalUnlock(block);
    if (!OpenClipboard(nullptr)) {
        GlobalFree(block);
        return false;
    }
    bool ok = EmptyClipboard() && SetClipboardData(CF_TEXT, block);
    if (!ok)
        GlobalFree(block);
    CloseClipboard();
    return ok;
}

// A selection that yields no buffer and a clipboard that refuses the text are reported with the
// same message.
void CopySelection(BrowserWindow *window)
{
    ByteBuffer *text = DOC_SelectionToPlainText(window);
    if (!text || !PutTextOnClipboard(BUF_Data(text), static_cast<size_t>(BUF_Length(text))))
        Report(window, GDOC_TEXT_NO_CLIPBOARD);
    BUF_Free(text);
}

void AddToHotlist(BrowserWindow *window, const char *title, const char *url)
{
    if (!url || !url[0] || !Hooks().addToHotlist)
        return;
    // The hook answers 0 when the list already holds the URL, and the user is told so; other
    // answers pass without a message.
    if (Hooks().addToHotlist(title, url) == 0)
        Report(window, GDOC_TEXT_HOTLIST_HAS_URL);
}

// Carries out a context menu command on the link under the menu, found through
// window->menuElement. That index was set when the menu opened, so it is checked against the
// present document before use.
void LinkCommand(BrowserWindow *window, int id)
{
    Document *document = window->document;
    if (!HasElements(window) || window->menuElement < 0 || window->menuElement >= document->elementCount)
        return;
    if (window->frame)
        SetFocus(window->frame);
    // A reference into the document's array. Link and title are copied into strings from it before
    // any command runs, because opening a page may replace the document.
    const Element &e = document->elements[window->menuElement];
    // The whole link: one past the bound is refused where it is opened,
    // never fetched cut short.
    std::string link = GDOC_PoolText(document, e.anchorOffset, e.anchorLength);
    std::string title = GDOC_PoolText(document, e.textOffset, e.textLength);
    // Only the title is cut, to 1024 bytes; a shortened title is still usable, a shortened link is
    // not.
    if (title.size() > 1024)
        title.resize(1024);
    // Has to live until the switch is done: the referrer pointer below points into the string it
    // holds.
    ReferrerScope scope(window);
    const char *referrer = scope.url.c_str();
    switch (id) {
    case GDOC_CMD_OPEN_LINK:
        NAV_OpenURL(window, link.c_str(), 1, 0, 1, 1, nullptr, referrer);
        break;
    case GDOC_CMD_OPEN_LINK_NEW:
        // A link such as "#notes" means a place in the current page. The new window has no page to
        // resolve it against, so the page's URL is put in front.
        if (!link.empty() && link[0] == '#')
            link = scope.url + link;
        GDOC_OpenInNewWindow(link.c_str(), referrer, 0, 1, 1, nullptr, nullptr);
        break;
    case GDOC_CMD_DOWNLOAD_LINK:
        if (Hooks().downloadUrl)
            Hooks().downloadUrl(window, link.c_str(), referrer);
        break;
    case GDOC_CMD_LINK_TO_HOTLIST:
        AddToHotlist(window, title.c_str(), link.c_str());
        break;
    default:
        break;
    }
}

// The picture under the context menu, or null when there is no document.
ImageInfo *MenuImage(BrowserWindow *window)
{
    return window->document ? DOC_ImageOf(window->document, window->menuElement) : nullptr;
}

// Null when there is no picture or no hook to name it. The text is not owned by the caller, so
// commands that start a load copy it first.
const char *ImageUrl(const ImageInfo *image)
{
    return image && Hooks().pictureUrl ? Hooks().pictureUrl(image) : nullptr;
}

// The home page setting names a file of the program directory, a local
// path or a URL: its URL is made as for a new window.  A load that fails
// (now, or once it ends) falls back to the initial page.
void Home(BrowserWindow *window)
{
    const char *referrer = window->pageRequest ? window->pageRequest->referrer : nullptr;
    char home[NAV_URL_BUFFER] = "";
    PREF_GetHomePageURL(home, sizeof home);
    // Taken before the load starts, since window->document may already be the new page when
    // NAV_OpenURL returns. The watch is given it as the page that was shown before.
    const Document *before = window->document;
    // A negative result means that the load failed at once, which leads to the fallback below.
    // Otherwise it may still fail later, so it is watched while the window has threads running.
    if (NAV_OpenURL(window, home, 1, 0, 0, 0, nullptr, referrer) >= 0) {
        if (THR_OwnerHasThreads(window))
            APP_WatchStartWindow(window, home, before);
        return;
    }
    char initial[NAV_URL_BUFFER] = "";
    // When the initial page is the same as the home page, compared without regard to case, it is
    // not tried a second time.
    if (PREF_GetInitialPageURL(initial, sizeof initial) && lstrcmpiA(initial, home) != 0)
        NAV_OpenURL(window, initial, 1, 0, 0, 0, nullptr, referrer);
}

// Starts a thread to load the pictures. The job is on the heap because it must outlive this call:
// once the thread exists the job is handed over to it, and only when no thread could be created is
// it freed here.
void LoadMissingImages(BrowserWindow *window)
{
    auto *job = static_cast<NavImageJob *>(MEM_Alloc(sizeof(NavImageJob)));
    if (!job)
        return;
    *job = NavImageJob{window, 1, 0};
    if (!THR_Create(NAV_StartImageLoading, job, window))
        MEM_Free(job);
}

// Handles a notice from a form control by finding the element whose control has that window
// handle. A command without a control handle is ignored, and so are notices other than a click.
void FormCommand(BrowserWindow *window, HWND control, int code)
{
    Document *document = window->document;
    if (!HasElements(window) || !control)
        return;
    int32_t found = -1;
    for (int32_t i = 0; i < document->elementCount; ++i) {
        const FormControl *c = DOC_ControlOf(document, i);
        if (c && c->window == control) {
            found = i;
            break;
        }
    }
    if (found < 0 || code != BN_CLICKED)
        return;
    switch (document->elements[found].type) {
    case ELEM_INPUT_RADIO:
        GDOC_CheckRadio(document, found);
        break;
    case ELEM_INPUT_SUBMIT:
        // The focus leaves the button before the form is submitted.
        if (window->frame)
            SetFocus(window->frame);
        if (Hooks().submitForm)
            Hooks().submitForm(window, found, nullptr);
        break;
    case ELEM_INPUT_RESET:
        if (Hooks().resetForm)
            Hooks().resetForm(window, found);
        break;
    default:
        break;
    }
}

void NotImplemented(BrowserWindow *window, int id)
{
    char text[256];
    const char *texts[] = {"GDOC_OnCommand"};
    const long numbers[] = {id};
    // The template takes one text and one number, here the routine's name and the command's id;
    // the counts passed must match the arrays.
    ERR_FormatMessage(text, sizeof text, APP_TEXT_NOT_IMPLEMENTED, texts, 1, numbers, 1);
    ERR_ShowSystemError(window, 20054, text, nullptr);
}

// The item is found by command id, so it may sit in a submenu of the given menu.
void Enable(HMENU menu, int id, bool on)
{
    EnableMenuItem(menu, static_cast<UINT>(id), MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED));
}

// ---- Pictures ------------------------------------------------------------------

int DisplayBits()
{
    // The hook's answer wins when it is positive; otherwise the screen is asked directly.
    if (Hooks().displayBits) {
        const int bits = Hooks().displayBits();
        if (bits > 0)
            return bits;
    }
    HDC screen = GetDC(nullptr);
    // Depth is bits per pixel times planes: a planar display with 1 bit and 4 planes counts as 4
    // bits. Without a screen context 24 is assumed, which keeps callers off the 8-bit palette
    // path.
    const int bits = screen ? GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES) : 24;
    if (screen)
        ReleaseDC(nullptr, screen);
    return bits;
}

// The DIB of a picture with its sizes checked: header, colours and pixel
// bytes.  false when the picture has none or its sizes do not fit.
struct DibParts {
    // Its pointers are borrowed from the picture; nothing here frees them.
    PictureDib dib;
    int64_t colorBytes;
    int64_t pixelBytes;
};

// Every export of a picture (bitmap, clipboard, file) goes through this check first, so those
// functions can use the sizes without testing them again. On false the contents of parts must not
// be used.
bool GetDib(const ImageInfo *image, DibParts *parts)
{
    *parts = DibParts{};
    if (!image || !Hooks().pictureDib || !Hooks().pictureDib(image, &parts->dib) ||
        !parts->dib.header || !parts->dib.bits)
        return false;
    const BITMAPINFOHEADER &h = *parts->dib.header;
    const int64_t row = DIB_RowBytes(h.biWidth, h.biBitCount);
    // A negative height marks rows stored from the top down. It is widened before the sign
    // changes, because -2147483648 has no positive counterpart in 32 bits.
    const int64_t height = h.biHeight < 0 ? -static_cast<int64_t>(h.biHeight) : h.biHeight;
    // The limit keeps the byte count within a signed 32-bit value, and a height of zero is refused
    // as there would be no pixels.
    if (row < 0 || height <= 0 || row * height > INT32_MAX)
        return false;
    // A count without a colour table is taken as no colours, so the copies below never read from a
    // null pointer.
    const int32_t colors = parts->dib.colors ? parts->dib.colorCount : 0;
    if (colors < 0 || colors > 256)
        return false;
    // At most 256 entries of 4 bytes, 1024 bytes in all. The clipboard copy relies on this bound
    // for its 8-bit table.
    parts->colorBytes = static_cast<int64_t>(colors) * sizeof(RGBQUAD);
    parts->pixelBytes = row * height;
    return true;
}

}  // namespace

// For as long as the scope lives, the window's current request carries the page's own URL as
// referrer. The request gets a pointer into this object's string, not a copy, so the scope must
// outlast the calls that read it. Without a document the URL is empty.
ReferrerScope::ReferrerScope(BrowserWindow *window)
    : id(window->id), request(window->pageRequest), saved(request ? request->referrer : nullptr),
      url(window->document && window->document->url ? window->document->url : "")
{
    if (request)
        request->referrer = url.c_str();
}

ReferrerScope::~ReferrerScope()
{
    // The calls made inside the scope may have closed the window or replaced its request, so the
    // window is looked up by id and the request compared before it is touched. The referrer is
    // compared by address: if someone else has set it meanwhile, that value stays.
    const BrowserWindow *window = WIN_FindById(id);
    if (window && request && window->pageRequest == request && request->referrer == url.c_str())
        request->referrer = saved;
}

// Makes a device bitmap that suits the window's display. The caller owns the result and must
// delete it; null means that the picture has no usable DIB or that the system refused.
HBITMAP GDOC_ImageToBitmap(HWND window, const ImageInfo *image)
{
    DibParts parts;
    if (!GetDib(image, &parts))
        return nullptr;
    HDC dc = GetDC(window);
    if (!dc)
        return nullptr;
    const BITMAPINFOHEADER &h = *parts.dib.header;
    // The header and its colours in one block, as CreateDIBitmap takes them.
    std::string info(sizeof(BITMAPINFOHEADER) + static_cast<size_t>(parts.colorBytes), '\0');
    std::memcpy(&info[0], &h, sizeof h);
    if (parts.colorBytes)
        std::memcpy(&info[sizeof h], parts.dib.colors, static_cast<size_t>(parts.colorBytes));
    // The cache hands colours, never palette indices; on 8-bit displays
    // they map to the realised program palette.
    if (h.biBitCount == 8 && DisplayBits() == 8 && Hooks().realizePalette)
        Hooks().realizePalette(dc);
    // CBM_INIT fills the new bitmap from the pixels, so it does not depend on the picture's memory
    // afterwards. The palette must be realised in the context before this call, as the colours are
    // matched against it here.
    HBITMAP bitmap = CreateDIBitmap(dc, &h, CBM_INIT, parts.dib.bits,
                                    reinterpret_cast<const BITMAPINFO *>(info.data()),
                                    DIB_RGB_COLORS);
    ReleaseDC(window, dc);
    return bitmap;
}

// Offers a device bitmap on 8-bit displays and a packed DIB on others. The picture is checked
// before the clipboard is opened, so one that cannot be copied leaves the old contents alone.
void GDOC_CopyImageToClipboard(HWND view, const ImageInfo *image)
{
    DibParts parts;
    if (!GetDib(image, &parts))
        return;
    if (!OpenClipboard(view))
        return;
    EmptyClipboard();
    if (DisplayBits() == 8) {
        if (HBITMAP bitmap = GDOC_ImageToBitmap(view, image)) {
            // The system owns the bitmap once this succeeds; only a refused one is deleted here.
            if (!SetClipboardData(CF_BITMAP, bitmap))
                DeleteObject(bitmap);
        }
    } else {
        const BITMAPINFOHEADER &h = *parts.dib.header;
        // An 8-bit picture gets a full table even if it has fewer colours. With 16 colours, 64
        // bytes are copied, the rest of the 1024 stay zero from GMEM_ZEROINIT, and the pixels
        // start at 40 + 1024 = 1064.
        const int64_t colorBytes = h.biBitCount == 8 ? 1024 : parts.colorBytes;
        const int64_t total = static_cast<int64_t>(sizeof h) + colorBytes + parts.pixelBytes;
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<SIZE_T>(total));
        char *bytes = block ? static_cast<char *>(GlobalLock(block)) : nullptr;
        if (bytes) {
            // Changed in a copy, since the header itself belongs to the picture.
            BITMAPINFOHEADER header = h;
            // The colour table as it lies in the block: 256 entries for 8 bits.
            header.biClrUsed = static_cast<DWORD>(colorBytes / sizeof(RGBQUAD));
            std::memcpy(bytes, &header, sizeof header);
            if (parts.colorBytes)
                std::memcpy(bytes + sizeof h, parts.dib.colors, static_cast<size_t>(parts.colorBytes));
            // A packed DIB has no pointer to its pixels: readers find them from the header size
            // and the colour count, so this offset must agree with biClrUsed.
            std::memcpy(bytes + sizeof h + colorBytes, parts.dib.bits,
                        static_cast<size_t>(parts.pixelBytes));
            GlobalUnlock(block);
            if (!SetClipboardData(CF_DIB, block))
                GlobalFree(block);
        } else if (block) {
            GlobalFree(block);
        }
    }
    CloseClipboard();
}

// Returns 0 when nothing could be written. A null path fails silently; a picture without a usable
// DIB is reported with the path.
int GDOC_SaveImageAsBmp(const char *path, const ImageInfo *image, BrowserWindow *window)
{
    DibParts parts;
    if (!path)
        return 0;
    if (!GetDib(image, &parts)) {
        Report(window, GDOC_TEXT_CANNOT_SAVE, path);
        return 0;
    }
    // The picture's header is the start of its BITMAPINFO: the writer reads
    // the colour table behind it, as the image cache keeps it.
    return DIB_WriteBmpFile(path, reinterpret_cast<const BITMAPINFO *>(parts.dib.header),
                            parts.dib.bits, window);
}

// Passing null brings back the system call.
void GDOC_SetWallpaperRoutine(BOOL (*install)(const char *path))
{
    g_installWallpaper = install;
}

// Writes the picture to a new BMP file in the Windows directory and makes that file the desktop.
// The file is left in place on success, because the wallpaper setting refers to it by path.
int GDOC_SetWallpaper(BrowserWindow *window, const ImageInfo *image)
{
    char directory[MAX_PATH] = "";
    PREF_GetWindowsDir(directory, sizeof directory);
    char path[MAX_PATH] = "";
    // With 0 as the number the system picks a free name and creates the file at once, so it exists
    // even if the save then fails. Only the first three letters of the prefix are used.
    if (!GetTempFileNameA(directory, "kztwall", 0, path)) {
        Report(window, GDOC_TEXT_CANNOT_SAVE, directory);
        return 0;
    }
    if (!GDOC_SaveImageAsBmp(path, image, window)) {
        // A cut file must never become the desktop.
        DeleteFileA(path);
        return 0;
    }
    // SPIF_UPDATEINIFILE also stores the setting in the user's profile, so it lasts beyond this
    // session.
    if (g_installWallpaper)
        g_installWallpaper(path);
    else
        SystemParametersInfoA(SPI_SETDESKWALLPAPER, 0, path, SPIF_UPDATEINIFILE);
    return 1;
}

// Sends each command to its handler; a view without a window record is ignored. Edit commands go
// to a focused edit control first, and only Copy and Select All fall back to the page.
void GDOC_OnCommand(HWND view, int id, HWND control, int code)
{
    BrowserWindow *window = GDOC_GetRecord(view);
    if (!window)
        return;
    // Control ids lie above the command ids, so form notices must be sorted out before the switch;
    // there they would end as unknown commands.
    if (id >= DOC_FIRST_CONTROL_ID) {
        FormCommand(window, control, code);
        return;
    }
    Document *document = window->document;
    switch (id) {
    case GDOC_CMD_SAVE_AS:
        SaveAs(window);
        return;
    case GDOC_CMD_PRINT:
        if (document && Hooks().printDocument)
            Hooks().printDocument(window);
        return;
    case GDOC_CMD_CUT:
        if (FocusIsEdit())
            SendMessageA(GetFocus(), WM_CUT, 0, 0);
        return;
    case GDOC_CMD_COPY:
        if (FocusIsEdit())
            SendMessageA(GetFocus(), WM_COPY, 0, 0);
        else
            CopySelection(window);
        return;
    case GDOC_CMD_PASTE:
        if (FocusIsEdit())
            SendMessageA(GetFocus(), WM_PASTE, 0, 0);
        return;
    case GDOC_CMD_UNDO:
        if (FocusIsEdit())
            SendMessageA(GetFocus(), WM_UNDO, 0, 0);
        return;
    case GDOC_CMD_SELECT_ALL:
        // The range from 0 to -1 selects the whole text of an edit control.
        if (FocusIsEdit())
            SendMessageA(GetFocus(), EM_SETSEL, 0, -1);
        else
            GDOC_SelectAll(window);
        return;
    case GDOC_CMD_FIND:
        if (Hooks().showFind)
            Hooks().showFind(window);
        return;
    case GDOC_CMD_FIND_AGAIN:
        if (document && Hooks().findNext) {
            const TextPosition start = document->selectionStart;
            const TextPosition end = document->selectionEnd;
            // A search that finds nothing may have moved the selection, so the old one is put
            // back. The hook may also have closed the window or changed the page, hence both tests
            // before the document is written to.
            if (!Hooks().findNext(window) && WIN_IsLive(window) && window->document == document) {
                document->selectionStart = start;
                document->selectionEnd = end;
            }
        }
        return;
    case GDOC_CMD_VIEW_SOURCE:
        if (document && Hooks().viewSource)
            Hooks().viewSource(window);
        return;
    case GDOC_CMD_BACK:
        if (Hooks().goBack)
            Hooks().goBack(window);
        return;
    case GDOC_CMD_FORWARD:
        if (Hooks().goForward)
            Hooks().goForward(window);
        return;
    case GDOC_CMD_HOME:
        Home(window);
        return;
    case GDOC_CMD_ADD_TO_HOTLIST:
        if (document) {
            // A page with a missing or empty title is listed under its URL.
            const char *title = document->title && document->title[0] ? document->title : document->url;
            AddToHotlist(window, title, document->url);
        }
        return;
    case GDOC_CMD_LOAD_IMAGES:
        LoadMissingImages(window);
        return;
    case GDOC_CMD_RELOAD:
        if (Hooks().reloadCurrent)
            Hooks().reloadCurrent(window);
        return;
    case GDOC_CMD_LOAD_IMAGE:
        if (Hooks().loadOneImage && window->menuElement >= 0)
            Hooks().loadOneImage(window, window->menuElement);
        return;
    case GDOC_CMD_OPEN_IMAGE:
    case GDOC_CMD_VIEW_BACKGROUND: {
        const ImageInfo *image =
            id == GDOC_CMD_OPEN_IMAGE ? MenuImage(window) : (document ? document->backgroundImage : nullptr);
        if (const char *url = ImageUrl(image)) {
            // Copied because the text comes from the picture, which may go away with its page
            // during the load.
            const std::string copy = url;
            NAV_OpenURL(window, copy.c_str(), 1, 0, 1, 1, nullptr, nullptr);
        }
        return;
    }
    case GDOC_CMD_COPY_IMAGE:
        GDOC_CopyImageToClipboard(view, MenuImage(window));
        return;
    case GDOC_CMD_IMAGE_WALLPAPER:
        GDOC_SetWallpaper(window, MenuImage(window));
        return;
    case GDOC_CMD_BACKGROUND_WALLPAPER:
        GDOC_SetWallpaper(window, document ? document->backgroundImage : nullptr);
        return;
    case GDOC_CMD_DOWNLOAD_IMAGE:
        if (const char *url = ImageUrl(MenuImage(window))) {
            const std::string copy = url;
            ReferrerScope scope(window);
            if (Hooks().downloadUrl)
                Hooks().downloadUrl(window, copy.c_str(), scope.url.c_str());
        }
        return;
    case GDOC_CMD_OPEN_LINK:
    case GDOC_CMD_OPEN_LINK_NEW:
    case GDOC_CMD_DOWNLOAD_LINK:
    case GDOC_CMD_LINK_TO_HOTLIST:
        LinkCommand(window, id);
        return;
    case GDOC_CMD_CLONE_WINDOW:
        if (document && document->url) {
            // Copied so that the new window does not depend on this document's string while it
            // opens.
            const std::string url = document->url;
            GDOC_OpenInNewWindow(url.c_str(), nullptr, 0, 0, 0, nullptr, nullptr);
        }
        return;
    case GDOC_CMD_SET_HOME:
        if (Hooks().setHomeToCurrent)
            Hooks().setHomeToCurrent(window);
        return;
    case GDOC_CMD_PAGE_SETUP:
        if (Hooks().pageSetup)
            Hooks().pageSetup(window);
        return;
    case GDOC_CMD_NEW_WINDOW:
    case GDOC_CMD_OPEN_URL:
    case GDOC_CMD_OPEN_LOCAL:
    case GDOC_CMD_CLOSE:
    case GDOC_CMD_FRAME_SPARE:
    case GDOC_CMD_EXIT:
    case GDOC_CMD_PREFERENCES:
    case GDOC_CMD_HELPERS:
    case GDOC_CMD_HISTORY:
    case GDOC_CMD_HOTLIST:
    case GDOC_CMD_TILE:
    case GDOC_CMD_CASCADE:
    case GDOC_CMD_HELP:
    case GDOC_CMD_ABOUT:
    case GDOC_CMD_STOP:
    case GDOC_CMD_NEXT_WINDOW:
        // The frame's own commands: its routine carries them out (those of
        // later dialogs come to nothing until they exist).
        return;
    default:
        NotImplemented(window, id);
        return;
    }
}

// Sets the items that depend on the page, the focus and the busy level. A higher level leaves
// fewer items: most page commands need 1 or less, while moving to another page is still allowed at
// 2.
void GDOC_ViewOnInitMenu(HWND view, HMENU menu)
{
    BrowserWindow *window = GDOC_GetRecord(view);
    if (!window || !menu)
        return;
    const int level = PROG_GetLevel(window);
    const Document *document = window->document;
    if (Hooks().notifyBars)
        Hooks().notifyBars(window);
    const bool inToolbar = Hooks().focusInToolbar && Hooks().focusInToolbar(window);
    if (!FocusIsEdit()) {
        // With the focus in the toolbar the editing items are enabled as a group, without asking
        // about a selection or the clipboard.
        const bool editing = inToolbar && level <= 2;
        Enable(menu, GDOC_CMD_PASTE, editing);
        Enable(menu, GDOC_CMD_CUT, editing);
        Enable(menu, GDOC_CMD_UNDO, editing);
        // Copy has two sources: a selection in the page, allowed below level 2, or the toolbar,
        // allowed up to level 2.
        Enable(menu, GDOC_CMD_COPY, (GDOC_HasSelection(window) && level < 2) || editing);
    } else if (level > 1) {
        for (int id : {GDOC_CMD_UNDO, GDOC_CMD_PASTE, GDOC_CMD_CUT, GDOC_CMD_COPY})
            Enable(menu, id, false);
    } else {
        HWND edit = GetFocus();
        DWORD from = 0, to = 0;
        // The positions are asked for through pointers because the packed return value has only 16
        // bits for each. Equal positions mean that nothing is selected, so Cut and Copy are
        // greyed.
        SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
        Enable(menu, GDOC_CMD_PASTE, IsClipboardFormatAvailable(CF_TEXT));
        Enable(menu, GDOC_CMD_CUT, from != to);
        Enable(menu, GDOC_CMD_COPY, from != to);
        Enable(menu, GDOC_CMD_UNDO, SendMessageA(edit, EM_CANUNDO, 0, 0) != 0);
    }
    const bool doc = document != nullptr;
    Enable(menu, GDOC_CMD_BACK, Hooks().canGoBack && Hooks().canGoBack(window) && level <= 2);
    Enable(menu, GDOC_CMD_FORWARD, Hooks().canGoForward && Hooks().canGoForward(window) && level <= 2);
    Enable(menu, GDOC_CMD_LOAD_IMAGES, doc && document->imagesMissing > 0 && level < 2);
    Enable(menu, GDOC_CMD_SELECT_ALL, doc && level <= 1);
    Enable(menu, GDOC_CMD_PRINT, doc && level <= 1);
    Enable(menu, GDOC_CMD_FIND, doc && level <= 1);
    // Find Again also needs a text from an earlier search.
    Enable(menu, GDOC_CMD_FIND_AGAIN, doc && level <= 1 && window->findText[0]);
    Enable(menu, GDOC_CMD_HOME, doc && level <= 2);
    Enable(menu, GDOC_CMD_ADD_TO_HOTLIST, doc && level <= 2);
    Enable(menu, GDOC_CMD_RELOAD, doc && !(document->flags & DOC_FLAG_SOURCE_VIEW) && level <= 2);
    Enable(menu, GDOC_CMD_SAVE_AS, doc && level <= 1);
    Enable(menu, GDOC_CMD_VIEW_SOURCE, doc && document->source && level <= 1);
    for (int id : {GDOC_CMD_CLOSE, GDOC_CMD_NEW_WINDOW, GDOC_CMD_EXIT})
        Enable(menu, id, true);
    for (int id : {GDOC_CMD_OPEN_URL, GDOC_CMD_OPEN_LOCAL, GDOC_CMD_HELP})
        Enable(menu, id, level <= 1);
}

// The entry for the whole menu. Below the busy level it enables the items that depend on nothing
// else and leaves the others to the view; without a view those keep their state.
void GDOC_OnInitMenu(BrowserWindow *window, HMENU menu)
{
    if (!window || !menu)
        return;
    if (PROG_GetLevel(window) < PROG_LEVEL_BUSY) {
        // Greyed while a page was fetched, and decided by nothing else:
        // Page Setup, Preferences, History, Hotlist and About.
        for (int id : {GDOC_CMD_PAGE_SETUP, GDOC_CMD_PREFERENCES, GDOC_CMD_HISTORY, GDOC_CMD_HOTLIST,
                       GDOC_CMD_ABOUT})
            Enable(menu, id, true);
        if (window->view)
            GDOC_ViewOnInitMenu(window->view, menu);
        return;
    }
    // While a page is fetched only Stop (its button) stays.
    static const int kGreyed[] = {
        GDOC_CMD_SELECT_ALL, GDOC_CMD_HOME,        GDOC_CMD_BACK,        GDOC_CMD_FORWARD,
        GDOC_CMD_COPY,       GDOC_CMD_PASTE,       GDOC_CMD_FIND,        GDOC_CMD_FIND_AGAIN,
        GDOC_CMD_LOAD_IMAGES, GDOC_CMD_RELOAD,     GDOC_CMD_SAVE_AS,     GDOC_CMD_PRINT,
        GDOC_CMD_VIEW_SOURCE, GDOC_CMD_ADD_TO_HOTLIST, GDOC_CMD_CLOSE,   GDOC_CMD_NEW_WINDOW,
        GDOC_CMD_OPEN_URL,   GDOC_CMD_OPEN_LOCAL,  GDOC_CMD_PAGE_SETUP,  GDOC_CMD_EXIT,
        GDOC_CMD_PREFERENCES, GDOC_CMD_HISTORY,    GDOC_CMD_HOTLIST,     GDOC_CMD_HELP,
        GDOC_CMD_ABOUT};
    for (int id : kGreyed)
        Enable(menu, id, false);
}
