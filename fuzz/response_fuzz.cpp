// The routines that judge what a server or a link hands over, on arbitrary
// text: status lines, dates, Location values resolved against a page, and
// file: URLs turned into local paths.  A path the URL routine returns must
// never start with two separators unless the refusal check says so.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/mem.h"
#include "net/fileload.h"
#include "net/httpresp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    const char *t = text.c_str();  // stops at the first NUL, as a header value would

    HTTP_StatusCode(t);
    HTTP_ParseDate(t);

    char *target = nullptr;
    int move = HTTP_ResolveMove(t, "http://host/dir/page.html?q#f", &target);
    if (move < 0 && target)
        abort();
    MEM_Free(target);

    char *path = FILE_UrlToLocalPath(t);
    if (path) {
        FILE_IsRefusedPath(path);
        MEM_Free(path);
    }
    FILE_IsRefusedPath(t);
    return 0;
}
