// A stand-in for another program that handles a URL scheme over DDE: it
// serves the service named on its command line, writes every transaction
// it gets ("topic|item" lines) into the log file named after it, answers
// "WWW_OpenURL" with the transaction number 4242 and "WWW_CancelTransaction"
// with 1, and ends after a minute at the latest.  With "silent" after the
// log file it stands in for a listener that never answers: it takes every
// conversation, logs each transaction and leaves it waiting (for five
// minutes at the latest).
#include <windows.h>
#include <ddeml.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

DWORD g_instance;
HSZ g_service;
std::string g_log;
bool g_silent;
UINT_PTR g_timer;
bool g_ending;

// Takes messages until the stand-in's time is up.
void TakeMessages()
{
    MSG message;
    while (!g_ending && GetMessageA(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_TIMER && !message.hwnd && message.wParam == g_timer)
            g_ending = true;
        else
            DispatchMessageA(&message);
    }
}

void Log(const char *topic, const char *item)
{
    if (FILE *file = std::fopen(g_log.c_str(), "ab")) {
        std::fprintf(file, "%s|%s\n", topic, item);
        std::fclose(file);
    }
}

HDDEDATA Number(HSZ item, int32_t value)
{
    unsigned char bytes[4];
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>(static_cast<uint32_t>(value) >> (8 * i));
    return DdeCreateDataHandle(g_instance, bytes, sizeof bytes, 0, item, CF_TEXT, 0);
}

HDDEDATA CALLBACK Callback(UINT type, UINT, HCONV, HSZ topic, HSZ item, HDDEDATA data, ULONG_PTR,
                           ULONG_PTR)
{
    if (type == XTYP_CONNECT)
        return reinterpret_cast<HDDEDATA>(
            static_cast<INT_PTR>(DdeCmpStringHandles(item, g_service) == 0));
    if (type != XTYP_REQUEST && type != XTYP_POKE)
        return nullptr;
    char topicText[128] = "";
    char itemText[2048] = "";
    DdeQueryStringA(g_instance, topic, topicText, sizeof topicText, CP_WINANSI);
    DdeQueryStringA(g_instance, item, itemText, sizeof itemText, CP_WINANSI);
    if (type == XTYP_POKE && data) {
        DWORD got = DdeGetData(data, reinterpret_cast<LPBYTE>(itemText), sizeof itemText - 1, 0);
        itemText[got < sizeof itemText ? got : sizeof itemText - 1] = '\0';
    }
    Log(topicText, itemText);
    if (g_silent) {
        // A blocked callback is answered at once by some systems' DDE: this
        // one keeps the transaction by not returning, and still takes other
        // conversations meanwhile.
        TakeMessages();
        return nullptr;
    }
    if (type == XTYP_POKE)
        return reinterpret_cast<HDDEDATA>(static_cast<INT_PTR>(DDE_FACK));
    if (std::strcmp(topicText, "WWW_OpenURL") == 0)
        return Number(item, 4242);
    if (std::strcmp(topicText, "WWW_CancelTransaction") == 0)
        return Number(item, 1);
    return nullptr;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    g_log = argv[2];
    g_silent = argc > 3 && std::strcmp(argv[3], "silent") == 0;
    if (DdeInitializeA(&g_instance, Callback, APPCLASS_STANDARD, 0) != DMLERR_NO_ERROR)
        return 1;
    g_service = DdeCreateStringHandleA(g_instance, argv[1], CP_WINANSI);
    if (!g_service || !DdeNameService(g_instance, g_service, nullptr, DNS_REGISTER))
        return 1;
    Log("ready", argv[1]);
    // A silent one stays longer than any wait of the program's own.
    g_timer = SetTimer(nullptr, 0, g_silent ? 300000 : 60000, nullptr);
    TakeMessages();
    DdeNameService(g_instance, g_service, nullptr, DNS_UNREGISTER);
    DdeFreeStringHandle(g_instance, g_service);
    DdeUninitialize(g_instance);
    return 0;
}
