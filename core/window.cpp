/*
 * Keeps the linked list of window records, makes and frees them, and adds Win32 helpers that skip
 * needless repaints and moves. WIN_NewRecord has the registered hooks make a record's requests and
 * links it once it is complete; the lookups walk that list, and WIN_FreeRecord undoes the work,
 * handing a parked connection to the closer of its kind. Hooks must therefore be set before the
 * first record that needs requests. List, hooks and closers are plain shared state without
 * locking, so the code counts on being called from one thread.
 */
#include "core/window.h"

#include <cstring>
#include <string>

#include "core/error.h"
#include "core/mem.h"
#include "core/status.h"
#include "core/str.h"

namespace {

BrowserWindow *g_records;  // newest first
int32_t g_nextId = 1;
WindowHooks g_hooks;
// Indexed by the kind itself, 1 to 4, so entry 0 stays unused.
KeptConnectionCloser g_closers[WIN_KEPT_HTTP + 1];

void FreeRequest(Request *request)
{
    if (request && g_hooks.freeRequest)
        g_hooks.freeRequest(request);
}

// 0, or -1 when the network engine could not make it.
int MakeRequest(BrowserWindow *record, int role, Request **slot)
{
    // This counts as success: the slot stays NULL, and WIN_NewRecord gives up only when a
    // registered routine returns NULL.
    if (!g_hooks.newRequest)
        return 0;
    *slot = g_hooks.newRequest(record, role);
    return *slot ? 0 : -1;
}

// Frees what a record owns, not the record; it is not linked.
void FreeParts(BrowserWindow *record)
{
    FreeRequest(record->pageRequest);
    FreeRequest(record->postRequest);
    FreeRequest(record->inlineRequest);
    record->pageRequest = record->postRequest = record->inlineRequest = nullptr;
    LIST_Destroy(record->history);
    record->history = nullptr;
    HASH_FreeContents(&record->documentCache);
    MEM_Free(record->urlOverride);
    record->urlOverride = nullptr;
    MEM_Free(record->firstLoadUrl);
    record->firstLoadUrl = nullptr;
    PROG_FreeAll(record);
}

// The size counts the terminator, so the limit passed on is one less: 49 for the 50-byte
// progressServer field.
void CopyField(char *field, size_t size, const char *text)
{
    STR_CopyN(field, text, size - 1);
}

}  // namespace

void WIN_SetHooks(const WindowHooks *hooks)
{
    g_hooks = hooks ? *hooks : WindowHooks{};
}

void WIN_SetKeptConnectionCloser(int kind, KeptConnectionCloser close)
{
    if (kind >= WIN_KEPT_FTP && kind <= WIN_KEPT_HTTP)
        g_closers[kind] = close;
}

BrowserWindow *WIN_NewRecord(int kind)
{
    auto *record = static_cast<BrowserWindow *>(MEM_Alloc(sizeof(BrowserWindow)));
    if (!record) {
        ERR_Report(nullptr, ERR_ID_NO_MEMORY, nullptr, nullptr);
        return nullptr;
    }
    record->kind = static_cast<int16_t>(kind);
    record->magic = WIN_MAGIC_LIVE;
    // Zero is a real percent and a real element index; both start as none.
    record->statusPercent = -1;
    record->menuElement = -1;
    record->nextImageElement = -1;

    if (kind == WIN_KIND_DOCUMENT || kind == WIN_KIND_DDE_LOAD) {
        // The chain stops at the first part that fails. FreeParts then also passes over the parts
        // not reached, whose pointers are still NULL from the zeroed record.
        if (HASH_Init(&record->documentCache) < 0
            || MakeRequest(record, WIN_REQUEST_PAGE, &record->pageRequest) < 0
            || MakeRequest(record, WIN_REQUEST_POST, &record->postRequest) < 0
            || MakeRequest(record, WIN_REQUEST_INLINE, &record->inlineRequest) < 0
            || !(record->history = LIST_Create())) {
            FreeParts(record);
            record->magic = WIN_MAGIC_FREED;
            MEM_Free(record);
            ERR_Report(nullptr, ERR_ID_NO_MEMORY, nullptr, nullptr);
            return nullptr;
        }
    }
    // Numbers are taken only by records that exist, so ids have no gaps.
    if (kind == WIN_KIND_DOCUMENT)
        record->id = g_nextId++;

    // Linked last, so a record that failed half-way never enters the list; while the request hook
    // runs, WIN_IsLive still answers 0 for it.
    record->next = g_records;
    g_records = record;
    return record;
}

BrowserWindow *WIN_FirstRecord()
{
    return g_records;
}

int WIN_IsLive(const BrowserWindow *record)
{
    if (!record)
        return 0;
    for (const BrowserWindow *r = g_records; r; r = r->next) {
        if (r == record)
            return 1;
    }
    return 0;
}

BrowserWindow *WIN_FindById(int32_t id)
{
    // Records that are not document windows keep id 0, so 0 must not match anything.
    if (id <= 0)
        return nullptr;
    for (BrowserWindow *r = g_records; r; r = r->next) {
        if (r->id == id && r->kind == WIN_KIND_DOCUMENT)
            return r;
    }
    return nullptr;
}

int WIN_IsOnlyDocumentWindow(const BrowserWindow *record)
{
    // The list check comes first because kind may be read only once the record is known to exist.
    if (!WIN_IsLive(record) || record->kind != WIN_KIND_DOCUMENT)
        return 0;
    for (const BrowserWindow *r = g_records; r; r = r->next) {
        if (r != record && r->kind == WIN_KIND_DOCUMENT)
            return 0;
    }
    return 1;
}

int WIN_Unlink(BrowserWindow *record)
{
    if (!record)
        return 0;
    // Walks the links rather than the records: link is the address of g_records or of some next
    // field, so removing the newest record needs no special case.
    for (BrowserWindow **link = &g_records; *link; link = &(*link)->next) {
        if (*link == record) {
            *link = record->next;
            record->next = nullptr;
            return 1;
        }
    }
    return 0;
}

void WIN_FreeRecord(BrowserWindow *record)
{
    if (!record)
        return;
    // Unlinked before its parts go, so a routine called during the teardown cannot meet a
    // half-freed record in the list. The result is ignored, as the record may already have been
    // taken out.
    WIN_Unlink(record);
    FreeParts(record);
    WIN_CloseKeptConnection(&record->kept);
    record->magic = WIN_MAGIC_FREED;
    MEM_Free(record);
}

void WIN_CloseKeptConnection(KeptConnection *connection)
{
    if (!connection)
        return;
    int kind = connection->kind;
    if (kind >= WIN_KEPT_FTP && kind <= WIN_KEPT_HTTP && g_closers[kind])
        g_closers[kind](connection);
    // The buffers are just forgotten here, so releasing them is up to the closer, while the text
    // sent ahead is freed below.
    connection->buffers = nullptr;
    MEM_Free(connection->sentAhead);
    connection->sentAhead = nullptr;
}

void WIN_SetStatusOverride(BrowserWindow *window, const char *text)
{
    if (window)
        CopyField(window->statusOverride, sizeof window->statusOverride, text);
}

void WIN_SetFindText(BrowserWindow *window, const char *text)
{
    if (window)
        CopyField(window->findText, sizeof window->findText, text);
}

void WIN_SetProgressServer(BrowserWindow *window, const char *service)
{
    if (window)
        CopyField(window->progressServer, sizeof window->progressServer, service);
}

void WIN_SetTextIfChanged(HWND window, const char *text)
{
    if (!window)
        return;
    if (!text)
        text = "";
    const size_t length = std::strlen(text);
    // The cheap length test comes first; the text is fetched and compared only when the lengths
    // agree. For "Done" the buffer gets 5 bytes, as the size passed to GetWindowTextA includes the
    // terminator while its result, 4, does not.
    if (GetWindowTextLengthA(window) == static_cast<int>(length)) {
        std::string current(length + 1, '\0');
        if (GetWindowTextA(window, current.data(), static_cast<int>(current.size())) ==
                static_cast<int>(length) &&
            std::memcmp(current.data(), text, length) == 0)
            return;
    }
    SetWindowTextA(window, text);
}

LRESULT WIN_DefChildProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCPAINT) {
        RECT outer, inner;
        if (GetWindowRect(window, &outer) && GetClientRect(window, &inner)) {
            // The client rectangle is relative to the window, so its two corners are mapped to the
            // screen before comparing. If both rectangles match there is no border to paint; if
            // either query fails, the default handling runs.
            MapWindowPoints(window, nullptr, reinterpret_cast<POINT *>(&inner), 2);
            if (EqualRect(&outer, &inner))
                return 0;
        }
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void WIN_MoveIfChanged(HWND window, int x, int y, int width, int height)
{
    if (!window)
        return;
    RECT placed;
    HWND parent = GetParent(window);
    if (GetWindowRect(window, &placed)) {
        // GetWindowRect gives screen coordinates, but a child is placed relative to its parent's
        // client area. With that area starting at (100, 50), a child at screen (110, 70) to (210,
        // 95) maps to (10, 20) to (110, 45), which matches a request for 10, 20, 100, 25.
        if (parent)
            MapWindowPoints(nullptr, parent, reinterpret_cast<POINT *>(&placed), 2);
        if (placed.left == x && placed.top == y && placed.right - placed.left == width
            && placed.bottom - placed.top == height)
            return;
    }
    MoveWindow(window, x, y, width, height, TRUE);
}

namespace {

struct GlyphKeeper {
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ oldBitmap;
    HGDIOBJ oldFont;
};

}  // namespace

void *WIN_KeepGlyphs(HFONT font)
{
    if (!font)
        return nullptr;
    auto *keeper = static_cast<GlyphKeeper *>(MEM_Alloc(sizeof(GlyphKeeper)));
    if (!keeper)
        return nullptr;
    keeper->dc = CreateCompatibleDC(nullptr);
    // Glyphs are kept per font and smoothing, and a context of 8 bits or
    // fewer draws them unsmoothed: the keeper has 32 bits, as windows do.
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = 1;
    info.bmiHeader.biHeight = 1;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    // A failed context also leaves the bitmap NULL, so the one test below covers both failures.
    keeper->bitmap =
        keeper->dc ? CreateDIBSection(keeper->dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    if (!keeper->bitmap) {
        if (keeper->dc)
            DeleteDC(keeper->dc);
        MEM_Free(keeper);
        return nullptr;
    }
    keeper->oldBitmap = SelectObject(keeper->dc, keeper->bitmap);
    // This selection is what holds the font; the font itself stays the caller's and is not deleted
    // with the keeper.
    keeper->oldFont = SelectObject(keeper->dc, font);
    return keeper;
}

void WIN_ReleaseGlyphs(void *held)
{
    auto *keeper = static_cast<GlyphKeeper *>(held);
    if (!keeper)
        return;
    // The original objects go back first: GDI does not delete a bitmap still selected into a
    // context, and the caller's font must be let go before it can be deleted.
    if (keeper->oldFont)
        SelectObject(keeper->dc, keeper->oldFont);
    if (keeper->oldBitmap)
        SelectObject(keeper->dc, keeper->oldBitmap);
    DeleteDC(keeper->dc);
    DeleteObject(keeper->bitmap);
    MEM_Free(keeper);
}
