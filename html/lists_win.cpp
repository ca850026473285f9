// Loading and saving the global-history and hotlist files.
#include "html/lists.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/buffer.h"
#include "core/error.h"
#include "core/hash.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/restext.h"
#include "core/safefile.h"
#include "core/str.h"
#include "core/thread.h"
#include "html/document.h"
#include "html/history.h"
#include "html/hotlist.h"
#include "net/filewriter.h"
#include "net/request.h"
#include "net/stream.h"

namespace {

// Reads the global-history and hotlist files as "file:" loads and writes them back whole.
// HIST_Load and HOT_Load empty their list, then Load builds the request and starts a thread, where
// LoadStep runs the transfer and judges how it ended. The flags in the two ListFile records tie
// reading to writing: HIST_Save and HOT_Save ask MayWrite first, so a list that is still being
// read, or was not read whole, does not replace its file. HIST_Write and HOT_Write skip that test,
// since their caller names the path.
struct ListFile {
    const char *format;        // output format of the load
    int loading;
    int unreadable;            // the load failed: never overwrite the file
    int changedWhileLoading;
    char path[MAX_PATH];
    size_t (*getPath)(char *buffer, size_t size);
    int (*readerOutcome)();
    void (*forgetReader)();
    void (*loaded)();
};

void HistoryLoaded()
{
    HIST_SortOldestFirst();
    HIST_Refresh();
}

void HotlistLoaded() {}

// Filled by position, here and in g_hotlist, so both must follow a change in the order of
// ListFile's fields. The empty path is set by Load or, without a load, by PathOf.
ListFile g_history = {"www/global_history", 0, 0, 0, {}, PREF_GetGlobHistPath,
                      HIST_ReaderOutcome, HIST_ForgetReader, HistoryLoaded};
ListFile g_hotlist = {"www/hotlist", 0, 0, 0, {}, PREF_GetHotlistPath,
                      HOT_ReaderOutcome, HOT_ForgetReader, HotlistLoaded};

// Belongs to Load until THR_Create succeeds and to the thread from then on, which is why Load
// returns at that point without freeing it.
struct LoadJob {
    ListFile *list;
    Request *request;
    int result;
};

constexpr int kStateLoaded = 1;

// Clears job->request, so a second call does nothing. The target is freed and detached first, so
// REQ_Free does not meet a dangling pointer.
void FreeRequest(LoadJob *job)
{
    if (job->request) {
        REQ_FreeLoadTarget(job->request->target);
        job->request->target = nullptr;
        REQ_Free(job->request);
        job->request = nullptr;
    }
}

// Normally runs twice: state 0 pushes the transfer and returns kStateLoaded, which comes back as
// the state when the transfer is over. If the push fails, the step carries straight on with state
// still 0, and the test below takes that as a failed load.
int LoadStep(BrowserWindow *, int state, void **argument)
{
    auto *job = static_cast<LoadJob *>(*argument);
    if (!job)
        return THR_FINISHED;
    ListFile *list = job->list;
    if (state == 0) {
        list->loading = 1;
        auto *args = static_cast<RedirectArgs *>(MEM_Alloc(sizeof(RedirectArgs)));
        if (args) {
            args->request = job->request;
            args->result = &job->result;
            if (THR_Call(PROTO_LoadWithRedirect, args) == 0)
                return kStateLoaded;
            MEM_Free(args);
        }
        job->result = 0;
    }
    // Read to the end, or not at all: a file that was not read whole
    // must not be replaced by what this run adds.
    list->loading = 0;
    const int outcome = list->readerOutcome();
    // The transfer and the reader must both agree: a result of 1 with a reader outcome of 0 still
    // marks the file unreadable.
    if (state != kStateLoaded || job->result != 1 || outcome == 0
        || (job->request && (job->request->flags & REQ_FLAG_FAILED)))
        list->unreadable = 1;
    FreeRequest(job);
    // Runs after a failed load too, on whatever entries had arrived by then.
    list->loaded();
    // Makes up for a save that MayWrite turned down during the load. It has to follow the clearing
    // of loading, or HOT_Save would be turned down again. For the history the flag is only
    // cleared.
    if (!list->unreadable && list->changedWhileLoading) {
        list->changedWhileLoading = 0;
        if (list == &g_hotlist)
            HOT_Save();
    }
    return THR_FINISHED;
}

void Load(ListFile *list, const char *path)
{
    list->unreadable = 0;
    list->changedWhileLoading = 0;
    // Has to precede the thread, because LoadStep later asks readerOutcome and must not be given
    // the outcome of an earlier load.
    list->forgetReader();
    STR_CopyN(list->path, path, sizeof list->path - 1);
    char *local = DOC_LocalPathToUrl(path);
    // sizeof counts the terminating NUL, so a local part of 4 characters gives 4 + 9 = 13 bytes. A
    // size of 0 stands for a failed conversion and leads to the unreadable exit below.
    const size_t size = local ? std::strlen(local) + sizeof "file:///" : 0;
    auto *url = size ? static_cast<char *>(MEM_Alloc(size)) : nullptr;
    if (url)
        std::snprintf(url, size, "file:///%s", local);
    MEM_Free(local);
    auto *job = static_cast<LoadJob *>(MEM_Alloc(sizeof(LoadJob)));
    const int format = ATOM_Get(list->format);
    LoadTarget *target = url ? REQ_NewLoadTarget(url) : nullptr;
    MEM_Free(url);
    if (job && target && format) {
        job->list = list;
        job->request = REQ_NewWithFormat(format);
        if (job->request) {
            job->request->target = target;
            // The request owns the target now; clearing the local pointer keeps the clean-up at
            // the end from freeing it a second time.
            target = nullptr;
            if (THR_Create(LoadStep, job, nullptr))
                return;
            FreeRequest(job);
        }
    }
    // Not read: kept as it is.
    REQ_FreeLoadTarget(target);
    MEM_Free(job);
    list->unreadable = 1;
}

int Save(ByteBuffer *text, const char *path)
{
    if (SAFE_WriteFile(path, BUF_Data(text), static_cast<size_t>(BUF_Length(text))) != 0) {
        ERR_Report(nullptr, ERR_ID_DISK_FULL, path, nullptr);
        return -1;
    }
    return 0;
}

// The path the list is kept at.
const char *PathOf(ListFile *list)
{
    // Looked up on first need and kept. A failed lookup leaves the path empty, so the next call
    // tries again.
    if (!list->path[0] && !list->getPath(list->path, sizeof list->path))
        list->path[0] = '\0';
    return list->path;
}

// 1 when the list's own file may be written now; else the result to give.
bool MayWrite(ListFile *list, int *result, bool tell)
{
    // Tested before unreadable, because the outcome is not known until the load ends. The caller
    // gets 0, not an error, and the flag records that a save was wanted.
    if (list->loading) {
        list->changedWhileLoading = 1;
        *result = 0;
        return false;
    }
    if (list->unreadable) {
        // HOT_Save asks for the message; HIST_Save stays silent and just returns -1.
        if (tell)
            ERR_Report(nullptr, LISTS_TEXT_KEPT, PathOf(list), nullptr);
        *result = -1;
        return false;
    }
    return true;
}

void Text(int id, char *buffer, size_t size)
{
    RES_GetStringInto(id, buffer, size);
}

int WriteHistory(const char *path, int days)
{
    ByteBuffer text = {};
    char title[256];
    char heading[256];
    Text(HIST_TEXT_FILE_TITLE, title, sizeof title);
    Text(HIST_TEXT_FILE_HEADING, heading, sizeof heading);
    int result = -1;
    // Formats the complete file in memory before Save touches the disk, so running out of memory
    // leaves the old file alone.
    if (BUF_Init(&text) == 0
        && HIST_Format(&text, days, static_cast<int64_t>(std::time(nullptr)), title, heading) == 0)
        result = Save(&text, path);
    else
        ERR_Report(nullptr, ERR_ID_NO_MEMORY, nullptr, nullptr);
    BUF_Release(&text);
    return result;
}

int WriteHotlist(const char *path)
{
    ByteBuffer text = {};
    char title[256];
    char heading[256];
    Text(HOT_TEXT_FILE_TITLE, title, sizeof title);
    Text(HOT_TEXT_FILE_HEADING, heading, sizeof heading);
    int result = -1;
    if (BUF_Init(&text) == 0 && HOT_Format(&text, title, heading) == 0)
        result = Save(&text, path);
    else
        ERR_Report(nullptr, ERR_ID_NO_MEMORY, nullptr, nullptr);
    BUF_Release(&text);
    return result;
}

void AddDocument(const char *url, const char *title, int64_t when)
{
    HIST_AddAndRefresh(url, title, when);
}

void AddDownload(const char *url)
{
    HIST_AddAndRefresh(url, nullptr, static_cast<int64_t>(std::time(nullptr)));
}

}  // namespace

void LISTS_Install()
{
    FMT_SetConverter("HIST_NewStream", HIST_NewStream);
    FMT_SetConverter("HOT_NewStream", HOT_NewStream);
    HOT_Init();
    HotlistHooks hot = {};
    hot.save = HOT_Save;
    HOT_SetHooks(&hot);
    // Copied, changed in one member and set again, so the document hooks installed by others
    // survive; the writer hooks below are treated the same way.
    DocumentHooks document = *DOC_GetHooks();
    document.addGlobalHistory = AddDocument;
    DOC_SetHooks(&document);
    FileWriterHooks writer = *FMT_GetWriterHooks();
    writer.addHistory = AddDownload;
    FMT_SetWriterHooks(&writer);
    PREF_SetHistoryLookup(HIST_Lookup);
}

void HIST_Load(const char *path)
{
    HIST_Free();
    Load(&g_history, path);
}

void HOT_Load(const char *path)
{
    HOT_FreeTree(nullptr);
    Load(&g_hotlist, path);
}

int HIST_IsLoading()
{
    return g_history.loading;
}

int HOT_IsLoading()
{
    return g_hotlist.loading;
}

int HIST_Save()
{
    int result = 0;
    if (!MayWrite(&g_history, &result, false))
        return result;
    const char *path = PathOf(&g_history);
    return path[0] ? WriteHistory(path, g_prefs.historyExpireDays) : -1;
}

int HOT_Save()
{
    int result = 0;
    if (!MayWrite(&g_hotlist, &result, true))
        return result;
    const char *path = PathOf(&g_hotlist);
    return path[0] ? WriteHotlist(path) : -1;
}

// Does not consult MayWrite, so it writes the entries in memory even during a load or after a
// failed one.
int HIST_Write(const char *path, int days)
{
    return path && path[0] ? WriteHistory(path, days) : -1;
}

int HOT_Write(const char *path)
{
    return path && path[0] ? WriteHotlist(path) : -1;
}

void LISTS_FreeHistory()
{
    HIST_Free();
}

void LISTS_FreeHotlist()
{
    HOT_Free();
}
