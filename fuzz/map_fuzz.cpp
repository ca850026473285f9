// Input: a map file.  It is read through the "HTMLToMap" stream as a fetch
// delivers it; every map it fills is then hit-tested over a grid of points
// and at the extremes, and each HREF found must lie in its map's pool.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/hash.h"
#include "core/mem.h"
#include "html/map.h"
#include "html/sgml.h"
#include "net/request.h"

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

void Probe(const ImageMap *map, int x, int y)
{
    const char *href = MAP_HitTest(map, x, y);
    if (href)
        Check(href >= map->hrefPool && href < map->hrefPool + map->poolUsed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Request *request = REQ_New();
    if (!request)
        return 0;
    request->target = REQ_NewLoadTarget("http://h/maps.html");
    Stream *parser = request->target ? MAP_NewStream(nullptr, request, nullptr, 0, 0, nullptr)
                                     : nullptr;
    if (parser) {
        SGML_PutBlock(parser, reinterpret_cast<const char *>(data), static_cast<int>(size));
        SGML_Free(parser);
    }
    for (const char *name : {"m", "a", "nav"}) {
        const ImageMap *map = MAP_Find((std::string("http://h/maps.html#") + name).c_str());
        if (!map)
            continue;
        Check(!map->filling && map->state == MAP_STATE_LOADED);
        for (int y = -64; y <= 256; y += 16)
            for (int x = -64; x <= 256; x += 16)
                Probe(map, x, y);
        for (int extreme : {INT32_MIN, -32768, 32767, INT32_MAX}) {
            Probe(map, extreme, extreme);
            Probe(map, 0, extreme);
        }
    }
    MAP_FreeAll();
    REQ_FreeLoadTarget(request->target);
    REQ_Free(request);
    return 0;
}
