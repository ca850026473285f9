// Outside text through the file-type registry and the names and commands of
// saved bodies: INI and DDE suffix lists, URLs, helper commands.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/hash.h"
#include "dialogs/ddeargs.h"
#include "net/mime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Exactly sized, so any overrun is a sanitizer report.
    char *text = static_cast<char *>(std::malloc(size + 1));
    if (!text)
        return 0;
    std::memcpy(text, data, size);
    text[size] = '\0';
    static bool ready = MIME_InitTypes() != nullptr;
    if (ready) {
        FileType *record = MIME_RegisterType("application/x-fuzz", text, text, nullptr, text,
                                             nullptr, text);
        if (record) {
            char suffix[MIME_SUFFIXES_SIZE];
            for (int i = 0; i < record->suffixCount; ++i)
                MIME_GetSuffix(suffix, sizeof suffix, record, i);
            MIME_TypeForSuffix(text);
            MIME_DeleteType(record);
        }
    }
    char name[16];
    FMT_MakeFileName(name, sizeof name, text, ATOM_Get("text/html"));
    const std::string command = FMT_FillCommand(text, "C:\\t\\a b.pdf");
    (void)command;
    DdeRepeatFilter filter = {};
    DDE_PassesRepeatFilter(&filter, text, 1);
    DDE_PassesRepeatFilter(&filter, text, 1);
    std::free(text);
    return 0;
}
