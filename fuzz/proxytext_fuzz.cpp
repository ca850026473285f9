// Proxy settings as the INI file may hold them, split into host and port
// (into buffers of the sizes the Preferences page uses and smaller ones)
// and joined again; the language setting looked up.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "dialogs/dlgtext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t small = 1 + data[0] % 16;
    std::string setting(reinterpret_cast<const char *>(data + 1), size - 1);
    setting = setting.c_str();
    char host[1025], port[1025], shortHost[16], shortPort[16];
    PREFDLG_SplitProxy(setting.c_str(), host, sizeof host, port, sizeof port);
    PREFDLG_SplitProxy(setting.c_str(), shortHost, small, shortPort, small);
    char joined[1024];
    PREFDLG_JoinProxy(host, port, joined, sizeof joined);
    if (std::strlen(joined) >= sizeof joined)
        __builtin_trap();
    char cut[16];
    PREFDLG_JoinProxy(host, port, cut, small);
    PREFDLG_LanguageIndex(setting.c_str());
    return 0;
}
