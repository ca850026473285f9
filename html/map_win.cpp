// Client-side image maps: the thread that fetches a map file, and the
// routines the program installs.
#include <windows.h>

#include <cstring>

#include "core/error.h"
#include "core/hash.h"
#include "core/mem.h"
#include "core/restext.h"
#include "core/status.h"
#include "core/str.h"
#include "core/thread.h"
#include "core/window.h"
#include "html/builder.h"
#include "html/document.h"
#include "html/htmlstream.h"
#include "html/map.h"
#include "net/nethost.h"
#include "net/request.h"
#include "net/stream.h"

namespace {

// Fetches a client-side image map file on a browser thread and puts the map routines into the HTML
// stream, builder and document hooks. MAP_CallLoad hands a job to MAP_LoadThread, which works in
// two steps: state 0 runs Start, which shows a status text, builds the request and calls
// PROTO_LoadWithRedirect, and state 1 judges the outcome. A map still needed at that point becomes
// failed, and Finish then releases what the job holds. The map may be dropped between the two
// steps, so the job carries its own copy of the key.
constexpr int kStateFetched = 1;
constexpr size_t kStatusMax = 512;

// Releases what the job holds at whatever point it stopped, clearing each pointer so that nothing
// stale stays behind. The request goes before the referrer, because request->referrer points at
// the job's own string.
void Finish(BrowserWindow *window, MapLoadJob *job)
{
    if (job->request) {
        REQ_FreeLoadTarget(job->request->target);
        job->request->target = nullptr;
        REQ_Free(job->request);
        job->request = nullptr;
    }
    // Start can fail before its push; popping then would take away a status text that is not this
    // job's.
    if (job->statusPushed)
        PROG_Pop(window);
    job->statusPushed = 0;
    MEM_Free(job->key);
    job->key = nullptr;
    MEM_Free(job->referrer);
    job->referrer = nullptr;
}

// The map of the job's key, NULL once the cache has let it go.
ImageMap *Cached(const MapLoadJob *job)
{
    return job->key ? MAP_Find(job->key) : nullptr;
}

int Start(BrowserWindow *window, MapLoadJob *job)
{
    // The map the job was given may be gone: its key decides, and only a
    // map still cached is read.
    const char *key = MAP_KeyOf(job->map);
    if (!key)
        return THR_FINISHED;
    ImageMap *map = job->map;
    // Another load is filling the map or has settled it already. The job holds nothing yet, so
    // Finish is not needed.
    if (map->state != MAP_STATE_NEEDED || map->filling)
        return THR_FINISHED;
    job->key = STR_Dup(key);
    LoadTarget *target = job->key ? REQ_NewLoadTarget(job->key) : nullptr;
    if (!target) {
        map->state = MAP_STATE_FAILED;
        Finish(window, job);
        return THR_FINISHED;
    }
    char text[kStatusMax + 1];
    STR_CopyN(text, RES_GetString(MAP_TEXT_LOADING), sizeof text);
    char shown[kStatusMax + 1];
    NET_ShownUrl(shown, sizeof shown, target->requestedUrl ? target->requestedUrl : "");
    STR_AppendN(text, sizeof text, shown, kStatusMax);
    PROG_Push(window, PROG_LEVEL_BUSY, text);
    job->statusPushed = 1;

    const int format = ATOM_Get("www/map");
    job->request = format ? REQ_NewWithFormat(format) : nullptr;
    auto *args = job->request ? static_cast<RedirectArgs *>(MEM_Alloc(sizeof(RedirectArgs)))
                              : nullptr;
    // The target is not attached to the request yet, so Finish would not reach it and it is freed
    // by hand here.
    if (!args) {
        REQ_FreeLoadTarget(target);
        ERR_Report(window, MAP_TEXT_NO_MEMORY, nullptr, nullptr);
        map->state = MAP_STATE_FAILED;
        Finish(window, job);
        return THR_FINISHED;
    }
    job->request->target = target;
    if (window && window->document && window->document->url)
        job->referrer = STR_Dup(window->document->url);
    job->request->referrer = job->referrer;
    args->request = job->request;
    // The result is written into the job, so the job has to outlive the load.
    args->result = &job->result;
    job->result = 0;
    // Only a failed call leaves args to be freed here.
    if (THR_Call(PROTO_LoadWithRedirect, args) < 0) {
        MEM_Free(args);
        map->state = MAP_STATE_FAILED;
        Finish(window, job);
        return THR_FINISHED;
    }
    return kStateFetched;
}

ImageMap *GetImageMap(const char *url)
{
    return MAP_Use(url);
}

}  // namespace

int MAP_LoadThread(BrowserWindow *window, int state, void **argument)
{
    auto *job = static_cast<MapLoadJob *>(*argument);
    if (!job)
        return THR_FINISHED;
    if (state == 0)
        return Start(window, job);
    if (state == kStateFetched) {
        // No MAP of that name in the file, or no file: not asked for again
        // until a reload releases the map.
        ImageMap *map = Cached(job);
        // Looked up afresh by key, since job->map may have gone during the load.
        if (map && map->state == MAP_STATE_NEEDED && !map->filling)
            map->state = MAP_STATE_FAILED;
    }
    Finish(window, job);
    return THR_FINISHED;
}

int MAP_CallLoad(ImageMap *map)
{
    auto *job = static_cast<MapLoadJob *>(MEM_Alloc(sizeof(MapLoadJob)));
    if (!job)
        return -1;
    job->map = map;
    if (THR_Call(MAP_LoadThread, job) < 0) {
        MEM_Free(job);
        return -1;
    }
    return 0;
}

void MAP_Install()
{
    FMT_SetConverter("MAP_NewStream", MAP_NewStream);
    // The hooks are copied, changed and set back, so that the entries not named here keep their
    // routines.
    HtmlStreamHooks stream = *HTML_GetStreamHooks();
    stream.openMap = MAP_OpenLoad;
    stream.addArea = MAP_AddArea;
    stream.closeMap = MAP_CloseLoad;
    stream.abortMap = MAP_AbortLoad;
    HTML_SetStreamHooks(&stream);
    HtmlBuilderHooks builder = *HTML_GetBuilderHooks();
    builder.getImageMap = GetImageMap;
    HTML_SetBuilderHooks(&builder);
    DocumentHooks document = *DOC_GetHooks();
    document.releaseImageMap = MAP_DropUse;
    DOC_SetHooks(&document);
}
