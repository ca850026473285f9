// The DDE argument parser and quoting over any item: each argument read as
// a string and as a number in turn until the item has none left.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/mem.h"
#include "dialogs/ddeargs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const int mode = data[0];
    std::string item(reinterpret_cast<const char *>(data + 1), size - 1);
    item = item.c_str();  // an item is text up to its NUL
    int32_t number = 0;
    const char *arg = DDE_NextArg(item.c_str(), &number, mode & 1);
    for (int i = 1; arg || DDE_ArgsLeft(); ++i) {
        if (arg) {
            char *quoted = DDE_Quote(arg);
            MEM_Free(quoted);
        }
        arg = DDE_NextArg(nullptr, &number, (mode >> (i % 8)) & 1);
    }
    DDE_IsArgFilePath(item.c_str(), "C:\\Temp\\");
    DDE_FreeArgs();
    return 0;
}
