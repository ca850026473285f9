// Input: a global-history or hotlist file.  The first byte picks the
// reader; the rest is read as a fetch delivers it.  The list is then
// written out, and the hotlist's folders must nest within the bound with
// each folder knowing its parent.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/buffer.h"
#include "core/hash.h"
#include "html/history.h"
#include "html/hotlist.h"
#include "html/sgml.h"
#include "net/request.h"

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

void CheckTree()
{
    struct Place {
        const HotlistFolder *folder;
        int depth;
    };
    std::vector<Place> stack = {{HOT_Top(), 0}};
    while (!stack.empty()) {
        Place place = stack.back();
        stack.pop_back();
        Check(place.depth <= HOT_MAX_DEPTH);
        for (int i = 0; i < place.folder->entries.count; ++i) {
            const HashEntry &e = place.folder->entries.entries[i];
            Check(e.key && e.key[0]);
            if (const HotlistFolder *child = HOT_FolderAt(place.folder, i)) {
                Check(child->parent == place.folder);
                stack.push_back({child, place.depth + 1});
            } else {
                Check(e.key[0] != HOT_FOLDER_KEY_MARK);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const bool hotlist = data[0] & 1;
    Request *request = REQ_New();
    if (!request)
        return 0;
    request->target = REQ_NewLoadTarget("file:///C:/data/list.htm");
    HOT_Init();
    Stream *parser = nullptr;
    if (request->target)
        parser = hotlist ? HOT_NewStream(nullptr, request, nullptr, 0, 0, nullptr)
                         : HIST_NewStream(nullptr, request, nullptr, 0, 0, nullptr);
    if (parser) {
        SGML_PutBlock(parser, reinterpret_cast<const char *>(data + 1), static_cast<int>(size - 1));
        SGML_Free(parser);
    }
    ByteBuffer out = {};
    if (BUF_Init(&out) == 0) {
        if (hotlist) {
            CheckTree();
            Check(HOT_Format(&out, "", "") == 0);
        } else {
            Check(HIST_SortOldestFirst() == 0);
            Check(HIST_Format(&out, -1, 1700000000, "", "") == 0);
        }
        BUF_Release(&out);
    }
    HIST_Free();
    HOT_Free();
    REQ_FreeLoadTarget(request->target);
    REQ_Free(request);
    return 0;
}
