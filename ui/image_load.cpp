// Loading a page's pictures: the loading thread walks the page for entries
// that need data and fetches each once, one after another over a kept HTTP
// connection or with "Max_Connections" fetch threads of the window.

#include "ui/image_load.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "core/error.h"
#include "core/list.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/restext.h"
#include "core/status.h"
#include "core/thread.h"
#include "core/window.h"
#include "html/builder.h"
#include "html/document.h"
#include "html/layout.h"
#include "html/map.h"
#include "media/dib.h"
#include "media/dibheader.h"
#include "media/image.h"
#include "media/imagestream.h"
#include "net/httpload.h"
#include "net/nethost.h"
#include "net/protoload.h"
#include "net/request.h"
#include "ui/app.h"
#include "ui/nav.h"
#include "ui/paint.h"
#include "ui/view.h"

namespace {

// Loading thread states.
constexpr int kLoadStart = 0;
constexpr int kLoadElements = 1;
constexpr int kLoadBackground = 3;
constexpr int kLoadBackgroundDone = 4;
constexpr int kLoadWait = 5;

// Fetch states.
constexpr int kFetchLoaded = 1;
constexpr int kFetchMapLoaded = 2;

// The record of one fetch thread made by the throttle.  The worker is
// counted in the window when it is made and uncounted once, however it ends.
struct FetchWorker {
    ImageFetchJob *job;  // until handed to the fetch frame
    BrowserWindow *window;
    int parent;          // id of the loading thread
    void *waitObject;
    int counted;
};

void Prepare(BrowserWindow *window, ImageInfo *entry)
{
    DIB_PrepareImage(window, entry);
}

void NoMemory(BrowserWindow *window)
{
    ERR_Report(window, IMG_TEXT_NO_MEMORY, nullptr, nullptr);
}

int MaxConnections()
{
    return g_prefs.maxConnections;
}

// Every live browser window whose current document is the user's.
template <typename Visit>
void ForEachShowingWindow(const ImageUser *user, Visit visit)
{
    if (!user->document)
        return;
    for (BrowserWindow *w = WIN_FirstRecord(); w; w = w->next) {
        if (w->document == user->document && w->view)
            visit(w);
    }
}

bool UserElement(const ImageUser *user, const ImageInfo *entry)
{
    const Document *d = user->document;
    return d && user->element >= 0 && user->element < d->elementCount &&
           DOC_ImageOf(d, user->element) == entry;
}

// The element's box inset by its border, in view coordinates.
RECT InnerBox(const BrowserWindow *window, const Document *d, int32_t element)
{
    const Element &e = d->elements[element];
    const int32_t resolution = d->styleSheet ? d->styleSheet->resolution : 72;
    const int32_t border = ELEM_Scale(e.border, resolution);
    return RECT{e.box.left + border - window->scrollX, e.box.top + border - window->scrollY,
                e.box.right - border - window->scrollX, e.box.bottom - border - window->scrollY};
}

bool BoxFitsPicture(const Document *d, const RECT &inner, const ImageInfo *entry)
{
    const int32_t resolution = d->styleSheet ? d->styleSheet->resolution : 72;
    return inner.right - inner.left == ELEM_Scale(entry->width, resolution) &&
           inner.bottom - inner.top == ELEM_Scale(entry->height, resolution);
}

// Repaints the boxes of the entry's users in every window showing them;
// with onlyFitting, only the boxes that already have the picture's size
// (the others wait for the reformat at the end of the page load).
void RepaintUsers(ImageInfo *entry, bool onlyFitting)
{
    if (!entry->users)
        return;
    for (ListNode *node = entry->users->first; node; node = node->next) {
        const auto *user = static_cast<const ImageUser *>(node->object);
        if (!user || !UserElement(user, entry))
            continue;
        ForEachShowingWindow(user, [&](BrowserWindow *w) {
            const Document *d = user->document;
            const Element &e = d->elements[user->element];
            if (onlyFitting) {
                const RECT inner = InnerBox(w, d, user->element);
                if (BoxFitsPicture(d, inner, entry))
                    GDOC_InvalidateRect(w, &inner);
                return;
            }
            RECT box = {e.box.left - w->scrollX, e.box.top - w->scrollY, e.box.right - w->scrollX,
                        e.box.bottom - w->scrollY};
            GDOC_InvalidateRect(w, &box);
        });
    }
}

void FreeJob(ImageFetchJob *job)
{
    if (!job)
        return;
    REQ_Free(job->request);
    MEM_Free(job);
}

// A fetch job with its "www/inline_image" request; NULL when memory runs
// out (nothing left allocated).
ImageFetchJob *NewJob(BrowserWindow *window, ImageInfo *entry, int mode, int32_t element,
                      int reload)
{
    auto *job = static_cast<ImageFetchJob *>(MEM_Alloc(sizeof(ImageFetchJob)));
    if (!job)
        return nullptr;
    job->request = REQ_NewWithFormat(ATOM_Get("www/inline_image"));
    if (!job->request) {
        MEM_Free(job);
        return nullptr;
    }
    if (reload)
        job->request->flags |= REQ_FLAG_RELOAD;
    job->entry = entry;
    job->window = window;
    job->mode = mode;
    job->element = element;
    return job;
}

// Runs the job as a child of the running thread: 0, or -1 (the job is then
// freed).
int CallJob(ThreadStep step, ImageFetchJob *job)
{
    if (THR_Call(step, job) < 0) {
        FreeJob(job);
        return -1;
    }
    return 0;
}

void PopStatus(BrowserWindow *window, int *pushed)
{
    if (*pushed) {
        PROG_Pop(window);
        *pushed = 0;
    }
}

void EndFetch(BrowserWindow *window, ImageFetchJob *job)
{
    PopStatus(window, &job->statusPushed);
    if (job->request) {
        job->request->referrer = nullptr;
        LoadTarget *target = job->request->target;
        job->request->target = nullptr;
        REQ_FreeLoadTarget(target);
        REQ_Free(job->request);
        job->request = nullptr;
    }
}

bool IsImageElement(const Element &e)
{
    return e.type == ELEM_IMAGE || e.type == ELEM_INPUT_IMAGE;
}

// After a fetch: reformat when a box no longer fits, else repaint the
// users whose boxes already have the picture's size.
void ShowFetched(BrowserWindow *window, ImageFetchJob *job)
{
    ImageInfo *entry = job->entry;
    if (IMG_NeedsData(entry))
        return;
    Document *d = window ? window->document : nullptr;
    if (d && (job->mode == IMG_MODE_SINGLE || g_prefs.reformatHandling >= 2) &&
        LAYOUT_RestartAtResizedImage(d)) {
        LAYOUT_Reformat(window);
        return;
    }
    if (!g_prefs.progressiveImages)
        RepaintUsers(entry, true);
}

// The element's client-side map when its file still has to be read.
ImageMap *MapToLoad(BrowserWindow *window, const ImageFetchJob *job)
{
    Document *d = window ? window->document : nullptr;
    if (!d || IMG_NeedsData(job->entry) || job->element < 0 || job->element >= d->elementCount)
        return nullptr;
    ImageLinks *links = DOC_ElementImage(d, job->element);
    ImageMap *map = links ? links->imageMap : nullptr;
    return map && map->state == MAP_STATE_NEEDED && !map->filling ? map : nullptr;
}

void ShowPendingRows();

// The loading thread ends: nothing is fetched after its pictures (a
// request a fetch sent ahead for one of them is not answered to a later
// load: its connection goes), and the rows that came last show now, not
// when the next gap of the progressive display is over.
void EndLoading(BrowserWindow *window, ImageLoadArgs *args)
{
    if (window) {
        window->nextImageElement = -1;
        if (window->kept.sentAhead)
            PLOAD_CloseKept(&window->kept);
    }
    PopStatus(window, &args->statusPushed);
    ShowPendingRows();
}

void StoreLoadingState(BrowserWindow *window)
{
    if (window && window->document)
        window->document->imagesMissing = DOC_HasLoadingImages(window->document);
}

// The first element from the cursor on whose picture needs data.
int32_t NextMissing(const Document *d, int32_t from)
{
    int32_t steps = 0;
    for (int32_t i = from; i >= 0 && i < d->elementCount && steps <= d->elementCount;
         i = d->elements[i].next, steps++) {
        if (!IsImageElement(d->elements[i]))
            continue;
        const ImageInfo *entry = DOC_ImageOf(d, i);
        if (entry && IMG_NeedsData(entry) && !(entry->flags & IMG_FETCHING))
            return i;
    }
    return -1;
}

// ---- Hook routines ----

ImageInfo *GetImage(const char *url, int width, int height, Document *document, int32_t element)
{
    return IMG_GetEntry(url, width, height, document, element);
}

void RemoveUser(ImageInfo *entry, Document *document, int32_t element)
{
    IMG_RemoveUser(entry, document, element);
}

uint32_t ImageFlags(const ImageInfo *entry)
{
    return entry ? entry->flags : 0;
}

int ImageSize(const ImageInfo *entry, int32_t *width, int32_t *height)
{
    if (!entry || entry->width <= 0)
        return 0;
    *width = entry->width;
    *height = entry->height;
    return 1;
}

int Picture(const ImageInfo *entry, PaintPicture *state)
{
    if (!entry || !state)
        return 0;
    state->flags = entry->flags;
    state->width = entry->width;
    state->height = entry->height;
    state->hasPixels = entry->bits && entry->header ? 1 : 0;
    state->firstPass = entry->firstPass;
    state->rowsReady = entry->rowsReady;
    state->rowsShown = entry->rowsShown;
    state->pass = entry->pass;
    state->passShown = entry->passShown;
    return 1;
}

// The colours the program palette's indices stand for in a copy of a
// picture: the cube, and white where its transparent pixels lie.
const RGBQUAD *ProgramColors()
{
    static RGBQUAD colors[256];
    static bool made = false;
    if (!made) {
        for (int i = 0; i < PAL_BACKGROUND_ENTRY; i++) {
            const DibRgb c = PAL_CubeColor(i);
            colors[i] = RGBQUAD{c.blue, c.green, c.red, 0};
        }
        colors[PAL_BACKGROUND_ENTRY] = RGBQUAD{255, 255, 255, 0};
        made = true;
    }
    return colors;
}

// A 1-bit picture on the program palette: 0 bits in the page colour, 1
// bits in the text colour, as it is drawn.
const RGBQUAD *PageColors()
{
    static RGBQUAD colors[2];
    colors[0] = RGBQUAD{GetBValue(g_prefs.backgroundColor), GetGValue(g_prefs.backgroundColor),
                        GetRValue(g_prefs.backgroundColor), 0};
    colors[1] = RGBQUAD{GetBValue(g_prefs.textColor), GetGValue(g_prefs.textColor),
                        GetRValue(g_prefs.textColor), 0};
    return colors;
}

int PictureDibOf(const ImageInfo *entry, PictureDib *dib)
{
    if (!entry || !dib || !entry->bits || !entry->header || (entry->flags & IMG_NOT_DRAWABLE))
        return 0;
    const BITMAPINFOHEADER &h = entry->header->bmiHeader;
    *dib = PictureDib{};
    dib->header = &h;
    dib->bits = entry->bits;
    if (h.biBitCount <= 8) {
        dib->colorCount = h.biClrUsed ? static_cast<int32_t>(h.biClrUsed) : 1 << h.biBitCount;
        dib->colors = entry->header->bmiColors;
        // Program-palette headers hold 16-bit palette indices, not colours:
        // the colours they stand for are handed instead.
        if (entry->flags & IMG_PROGRAM_PALETTE) {
            if (h.biBitCount == 8) {
                dib->colors = ProgramColors();
                dib->colorCount = 256;
            } else if (h.biBitCount == 1) {
                dib->colors = PageColors();
                dib->colorCount = 2;
            } else {
                return 0;
            }
        }
    }
    return 1;
}

const char *PictureUrl(const ImageInfo *entry)
{
    return entry && entry->url[0] ? entry->url : nullptr;
}

// A reload reads a map file again, but a map of the page's own file was
// read with the page: released, it would be fetched back from the page.
void ReleaseMap(Document *document, ImageMap *map)
{
    const char *key = MAP_KeyOf(map);
    const size_t length = document && document->url ? std::strlen(document->url) : 0;
    if (key && length && std::strncmp(key, document->url, length) == 0 && key[length] == '#')
        return;
    MAP_ReleaseMap(map);
}


int CacheCapacity()
{
    return g_prefs.imageCacheSize;
}

}  // namespace

namespace {

void ResetImages(Document *document, int releaseMaps)
{
    IMG_ResetDocumentImages(document, releaseMaps);
}

}  // namespace

int IMG_ResetDocumentImages(Document *document, int releaseMaps)
{
    if (!document || !document->elements)
        return 0;
    int reset = 0;
    for (int32_t i = 0; i < document->elementCount; i++) {
        ImageLinks *links = DOC_ElementImage(document, i);
        if (!links)
            continue;
        ImageInfo *entry = links->image;
        if (entry && !(entry->flags & (IMG_NEEDS_FETCH | IMG_FETCHING))) {
            IMG_ResetEntry(entry);
            reset = 1;
        }
        if (releaseMaps && links->imageMap)
            ReleaseMap(document, links->imageMap);
    }
    return reset;
}

// ---- The loading threads ----------------------------------------------------

int IMG_LoadImagesThread(BrowserWindow *window, int state, void **argument)
{
    auto *args = static_cast<ImageLoadArgs *>(*argument);
    if (!args)
        return THR_FINISHED;
    if (!window)
        window = args->window;
    if (state == THR_ABORT) {
        StoreLoadingState(window);
        EndLoading(window, args);
        return THR_FINISHED;
    }
    Document *d = window ? window->document : nullptr;
    if (state == kLoadStart) {
        args->cursor = 0;
        if (window)
            window->nextImageElement = args->imagesOn ? 0 : -1;
        char text[256];
        RES_GetStringInto(IMG_TEXT_LOADING, text, sizeof text);
        PROG_Push(window, PROG_LEVEL_PARTS, text);
        args->statusPushed = 1;
        state = kLoadBackground;
    }
    if (state == kLoadBackground) {
        ImageInfo *background = d ? d->backgroundImage : nullptr;
        if (background && IMG_NeedsData(background) && !(background->flags & IMG_FETCHING)) {
            ImageFetchJob *job = NewJob(window, background, IMG_MODE_BACKGROUND, 0, args->reload);
            if (!job) {
                NoMemory(window);
                return THR_ABORT;
            }
            if (CallJob(IMG_FetchImageThread, job) < 0)
                return THR_ABORT;
            return kLoadBackgroundDone;
        }
        state = kLoadElements;
    }
    if (state == kLoadBackgroundDone) {
        GDOC_InvalidateAll(window);
        state = kLoadElements;
    }
    if (state == kLoadElements) {
        const int32_t element = args->imagesOn && d ? NextMissing(d, args->cursor) : -1;
        if (element >= 0) {
            ImageFetchJob *job =
                NewJob(window, DOC_ImageOf(d, element), IMG_MODE_ELEMENT, element, args->reload);
            if (!job) {
                NoMemory(window);
                return THR_ABORT;
            }
            args->cursor = d->elements[element].next;
            window->nextImageElement = args->cursor;
            const bool oneByOne = window->kept.kind == WIN_KEPT_HTTP || MaxConnections() <= 1;
            if (CallJob(oneByOne ? IMG_FetchImageThread : IMG_StartThrottledFetch, job) < 0)
                return THR_ABORT;
            return kLoadElements;
        }
        state = kLoadWait;
    }
    if (state == kLoadWait) {
        if (window && window->imageThreads > 0) {
            THR_BlockOn(THR_Current(), window);
            return kLoadWait;
        }
        StoreLoadingState(window);
        EndLoading(window, args);
        return THR_FINISHED;
    }
    EndLoading(window, args);
    return THR_FINISHED;
}

int IMG_LoadOneImageThread(BrowserWindow *window, int state, void **argument)
{
    auto *args = static_cast<ImageLoadArgs *>(*argument);
    if (!args)
        return THR_FINISHED;
    if (!window)
        window = args->window;
    if (state == 0) {
        Document *d = window ? window->document : nullptr;
        ImageInfo *entry = d ? DOC_ImageOf(d, args->cursor) : nullptr;
        if (!entry || (entry->flags & IMG_FETCHING))
            return THR_FINISHED;
        // A broken picture asked for again is fetched again: as it stands
        // it needs no data, and the fetch would end at once.
        if (entry->flags & IMG_FAILED)
            IMG_ResetEntry(entry);
        char text[256];
        RES_GetStringInto(IMG_TEXT_LOADING, text, sizeof text);
        PROG_Push(window, PROG_LEVEL_PARTS, text);
        args->statusPushed = 1;
        ImageFetchJob *job = NewJob(window, entry, IMG_MODE_SINGLE, args->cursor, args->reload);
        if (!job) {
            NoMemory(window);
            return THR_ABORT;
        }
        if (CallJob(IMG_FetchImageThread, job) < 0)
            return THR_ABORT;
        return 1;
    }
    StoreLoadingState(window);
    PopStatus(window, &args->statusPushed);
    ShowPendingRows();
    if (state != THR_ABORT && window && window->document && !window->document->imagesMissing)
        GDOC_RefreshBars(window);
    return THR_FINISHED;
}

int IMG_FetchImageThread(BrowserWindow *window, int state, void **argument)
{
    auto *job = static_cast<ImageFetchJob *>(*argument);
    if (!job)
        return THR_FINISHED;
    if (!window)
        window = job->window;
    ImageInfo *entry = job->entry;
    if (state == THR_ABORT) {
        EndFetch(window, job);
        if (entry)
            entry->flags &= ~IMG_FETCHING;
        return THR_FINISHED;
    }
    if (state == 0) {
        // Another window's fetch of the same entry runs, or it has data.
        if (!entry || !IMG_NeedsData(entry) || (entry->flags & IMG_FETCHING)) {
            REQ_Free(job->request);
            job->request = nullptr;
            return THR_FINISHED;
        }
        entry->flags |= IMG_FETCHING;
        LoadTarget *target = REQ_NewLoadTarget(entry->url);
        if (!target) {
            entry->flags = IMG_FAILED;
            REQ_Free(job->request);
            job->request = nullptr;
            return THR_FINISHED;
        }
        job->request->target = target;
        char format[256];
        char text[IMG_MAX_URL + 256];
        RES_GetStringInto(IMG_TEXT_FETCHING, format, sizeof format);
        char shown[IMG_MAX_URL + 1];
        NET_ShownUrl(shown, sizeof shown, entry->url);
        std::snprintf(text, sizeof text, format, shown);
        PROG_Push(window, PROG_LEVEL_PARTS, text);
        job->statusPushed = 1;
        // Borrowed: navigating away kills this thread before the page goes.
        job->request->referrer = window && window->document ? window->document->url : nullptr;
        auto *redirect = static_cast<RedirectArgs *>(MEM_Alloc(sizeof(RedirectArgs)));
        if (!redirect || THR_Call(PROTO_LoadWithRedirect, redirect) < 0) {
            MEM_Free(redirect);
            NoMemory(window);
            EndFetch(window, job);
            entry->flags = IMG_FAILED;
            return THR_FINISHED;
        }
        redirect->request = job->request;
        redirect->result = &job->result;
        return kFetchLoaded;
    }

    if (state == kFetchMapLoaded) {
        entry->flags &= ~IMG_FETCHING;
        return THR_FINISHED;
    }

    // The load has ended.  Rows a decoder delivered are shown even when the
    // transfer failed afterwards; with none, the box shows a broken image.
    PopStatus(window, &job->statusPushed);
    const bool rows = entry->width > 0 && entry->height > 0 && entry->bits;
    const uint32_t kind = entry->flags & ~IMG_FETCHING;
    if (rows) {
        Prepare(window, entry);
    } else {
        if (kind == 0 || (kind & IMG_NEEDS_FETCH)) {
            entry->flags = IMG_FAILED | IMG_FETCHING;
            entry->width = entry->height = 0;
        }
        // Also when the decoder itself said so: the boxes show it broken.
        if (entry->flags & IMG_FAILED)
            RepaintUsers(entry, false);
    }
    EndFetch(window, job);
    if (job->mode != IMG_MODE_BACKGROUND) {
        ShowFetched(window, job);
        // A map in another file is fetched once its picture is here, so
        // that a click on the picture finds its areas.
        if (ImageMap *map = MapToLoad(window, job); map && MAP_CallLoad(map) == 0)
            return kFetchMapLoaded;
    }
    entry->flags &= ~IMG_FETCHING;
    return THR_FINISHED;
}

int IMG_StartThrottledFetch(BrowserWindow *window, int state, void **argument)
{
    auto *job = static_cast<ImageFetchJob *>(*argument);
    if (!job)
        return THR_FINISHED;
    if (state == THR_ABORT) {
        REQ_Free(job->request);  // the slot frees the record
        job->request = nullptr;
        return THR_FINISHED;
    }
    if (!window)
        window = job->window;
    job->waitObject = window;
    const int limit = MaxConnections() < 1 ? 1 : MaxConnections();
    if (window->imageThreads >= limit) {
        THR_BlockOn(THR_Current(), job->waitObject);
        return 1;
    }
    auto *worker = static_cast<FetchWorker *>(MEM_Alloc(sizeof(FetchWorker)));
    Thread *parent = THR_Current();
    if (!worker) {
        NoMemory(window);
        REQ_Free(job->request);
        job->request = nullptr;
        return THR_FINISHED;
    }
    worker->job = job;
    worker->window = window;
    worker->parent = parent ? parent->id : 0;
    worker->waitObject = job->waitObject;
    worker->counted = 1;
    if (!THR_Create(IMG_FetchWorker, worker, window)) {
        MEM_Free(worker);
        NoMemory(window);
        REQ_Free(job->request);
        job->request = nullptr;
        return THR_FINISHED;
    }
    window->imageThreads++;
    *argument = nullptr;  // the worker has it
    return THR_FINISHED;
}

int IMG_FetchWorker(BrowserWindow *window, int state, void **argument)
{
    auto *worker = static_cast<FetchWorker *>(*argument);
    if (!worker)
        return THR_FINISHED;
    if (!window)
        window = worker->window;
    if (state == 0 && worker->job) {
        ImageFetchJob *job = worker->job;
        worker->job = nullptr;
        if (THR_Call(IMG_FetchImageThread, job) == 0)
            return 1;
        FreeJob(job);
    }
    // The fetch has ended, was aborted, or never started.
    if (worker->job) {
        FreeJob(worker->job);
        worker->job = nullptr;
    }
    if (worker->counted) {
        worker->counted = 0;
        if (window && window->imageThreads > 0)
            window->imageThreads--;
        Thread *parent = THR_Find(worker->parent);
        if (parent && parent->blocked && parent->waitObject == worker->waitObject)
            THR_WakeOn(parent, worker->waitObject);
    }
    return THR_FINISHED;
}

int IMG_PushImageLoad(BrowserWindow *window, int imagesOn, int reloadImages)
{
    auto *args = static_cast<ImageLoadArgs *>(MEM_Alloc(sizeof(ImageLoadArgs)));
    if (!args) {
        NoMemory(window);
        return -1;
    }
    args->window = window;
    args->imagesOn = imagesOn;
    args->reload = reloadImages;
    if (THR_Call(IMG_LoadImagesThread, args) < 0) {
        MEM_Free(args);
        return -1;
    }
    return 0;
}

void IMG_LoadOneImage(BrowserWindow *window, int32_t element)
{
    if (!window || !window->document || !DOC_ImageOf(window->document, element))
        return;
    auto *args = static_cast<ImageLoadArgs *>(MEM_Alloc(sizeof(ImageLoadArgs)));
    if (!args) {
        NoMemory(window);
        return;
    }
    args->window = window;
    args->imagesOn = 1;
    args->cursor = element;
    if (!THR_Create(IMG_LoadOneImageThread, args, window)) {
        MEM_Free(args);
        NoMemory(window);
    }
}

// ---- Progressive display ------------------------------------------------------

namespace {

// The new rows of an entry in every window that shows one of its users.
// New rows are not drawn as each block of the picture arrives: their bands
// are gathered per window and painted together at most this often, so a
// page of many pictures repaints a few times a second, not per block.
constexpr DWORD kRowsPaintGap = 50;
constexpr int kPendingWindows = 8;

struct PendingBand {
    int32_t windowId;  // 0: free
    RECT band;         // in page coordinates: the view may scroll meanwhile
};
PendingBand g_pending[kPendingWindows];
DWORD g_lastRowsPaint;
UINT_PTR g_rowsTimer;

// The gathered bands go to their views, painted at once (`update`) or at
// the views' next paint.
void InvalidatePendingRows(bool update)
{
    if (g_rowsTimer) {
        KillTimer(nullptr, g_rowsTimer);
        g_rowsTimer = 0;
    }
    g_lastRowsPaint = GetTickCount();
    for (PendingBand &p : g_pending) {
        if (!p.windowId)
            continue;
        BrowserWindow *w = WIN_FindById(p.windowId);
        p.windowId = 0;
        if (w && w->view) {
            RECT band = p.band;
            OffsetRect(&band, -w->scrollX, -w->scrollY);
            GDOC_InvalidateRect(w, &band);
            if (update)
                UpdateWindow(w->view);
        }
    }
}

void PaintPendingRows()
{
    InvalidatePendingRows(true);
}

// Bands still waiting for the gap to end: from a step, the views paint
// them at the next turn of the message loop.
void ShowPendingRows()
{
    if (g_rowsTimer)
        InvalidatePendingRows(false);
}

void CALLBACK RowsTimer(HWND, UINT, UINT_PTR, DWORD)
{
    PaintPendingRows();
}

void AddPendingBand(BrowserWindow *w, RECT band)
{
    OffsetRect(&band, w->scrollX, w->scrollY);
    PendingBand *slot = nullptr;
    for (PendingBand &p : g_pending) {
        if (p.windowId == w->id) {
            UnionRect(&p.band, &p.band, &band);
            return;
        }
        if (!p.windowId && !slot)
            slot = &p;
    }
    if (!slot) {
        // More windows than slots: draw what waits, then start again.
        PaintPendingRows();
        slot = &g_pending[0];
    }
    slot->windowId = w->id;
    slot->band = band;
}

void PaintNewRows(ImageInfo *entry)
{
    if (!entry->users)
        return;
    bool added = false;
    for (ListNode *node = entry->users->first; node; node = node->next) {
        const auto *user = static_cast<const ImageUser *>(node->object);
        if (!user || !UserElement(user, entry))
            continue;
        ForEachShowingWindow(user, [&](BrowserWindow *w) {
            Document *d = user->document;
            if (g_prefs.reformatHandling >= 2) {
                if (LAYOUT_ImageNeedsRelayout(d, user->element))
                    LAYOUT_Reformat(w);
            } else if (!BoxFitsPicture(d, InnerBox(w, d, user->element), entry)) {
                return;
            }
            const RECT band = IMG_NewRowsBand(InnerBox(w, d, user->element), entry);
            if (band.bottom <= band.top)
                return;
            AddPendingBand(w, band);
            added = true;
        });
    }
    if (!added)
        return;
    const DWORD since = GetTickCount() - g_lastRowsPaint;
    if (since >= kRowsPaintGap)
        PaintPendingRows();
    else if (!g_rowsTimer)
        g_rowsTimer = SetTimer(nullptr, 0, kRowsPaintGap - since, RowsTimer);
    if (!g_rowsTimer && since < kRowsPaintGap)
        PaintPendingRows();
}

}  // namespace

RECT IMG_NewRowsBand(const RECT &inner, const ImageInfo *entry)
{
    const int64_t height = entry->height > 0 ? entry->height : 1;
    const int64_t boxHeight = inner.bottom - inner.top;
    auto clampRow = [&](int64_t row) { return row < 0 ? 0 : row > height ? height : row; };
    if (!entry->firstPass && entry->pass != entry->passShown)
        return inner;
    const int64_t shown = clampRow(entry->rowsShown);
    const int64_t ready = clampRow(entry->rowsReady);
    RECT band = inner;
    band.top = static_cast<LONG>(inner.top + shown * boxHeight / height);
    band.bottom = static_cast<LONG>(inner.top + (ready * boxHeight + height - 1) / height);
    return band;
}

// ---- Installation -------------------------------------------------------------

void IMG_InstallHooks()
{
    ImageCacheHooks cache = {};
    cache.capacity = CacheCapacity;
    cache.freeImageData = IMG_FreeImageData;
    IMG_SetCacheHooks(&cache);
    IMG_SetRowsPainter(PaintNewRows);
    PAL_SetImageWalk(IMG_ForEachEntry);

    DocumentHooks document = *DOC_GetHooks();
    document.removeImageUser = RemoveUser;
    document.releaseImage = IMG_Release;
    document.imageFlags = ImageFlags;
    DOC_SetHooks(&document);

    HtmlBuilderHooks builder = *HTML_GetBuilderHooks();
    builder.getImage = GetImage;
    HTML_SetBuilderHooks(&builder);

    LayoutHooks layout = *LAYOUT_GetHooks();
    layout.imageSize = ImageSize;
    layout.imageFlags = ImageFlags;
    LAYOUT_SetHooks(&layout);

    NavHooks nav = *NAV_GetHooks();
    nav.resetDocumentImages = ResetImages;
    nav.pushImageLoad = IMG_PushImageLoad;
    NAV_SetHooks(&nav);

    ViewHooks view = *GDOC_GetHooks();
    view.picture = Picture;
    view.pictureDib = PictureDibOf;
    view.pictureUrl = PictureUrl;
    view.loadOneImage = IMG_LoadOneImage;
    GDOC_SetHooks(&view);

    AppSubsystemHooks app = *APP_Subsystems();
    app.freeImageCache = IMG_FreeCache;
    APP_SetSubsystemHooks(&app);

    HttpLoadHooks http = *HTTP_GetLoadHooks();
    http.nextUrl = IMG_NextFetchUrl;
    HTTP_SetLoadHooks(&http);
}

const char *IMG_NextFetchUrl(BrowserWindow *window)
{
    Document *d = window ? window->document : nullptr;
    // While fetches run side by side, the next picture may be on its way
    // already, on a connection of its own: only a thread that fetches one
    // picture after another knows which comes next on this one.
    if (!d || window->nextImageElement < 0 || !d->elements || window->imageThreads > 0)
        return nullptr;
    const int32_t element = NextMissing(d, window->nextImageElement);
    const ImageInfo *entry = element >= 0 ? DOC_ImageOf(d, element) : nullptr;
    return entry && entry->url[0] ? entry->url : nullptr;
}
