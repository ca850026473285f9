// A security protocol module of the tests' own, with load entries that
// behave well, fault on purpose or fail in the ways the host must survive.
#include <windows.h>

#include <cstring>

#include "net/httpmsg.h"
#include "net/spmapi.h"

namespace {

// Read through a volatile pointer so the compiler cannot see it is NULL.
volatile int *volatile g_nowhere = nullptr;

void *HostAlloc(SpmHostCallback host, void *context, size_t size)
{
    SpmWord words = size;
    void *block = nullptr;
    return host(context, SPMH_ALLOC_ZEROED, &words, &block) == SPMH_DONE ? block : nullptr;
}

char *HostCopy(SpmHostCallback host, void *context, const char *text)
{
    auto *copy = static_cast<char *>(HostAlloc(host, context, std::strlen(text) + 1));
    if (copy)
        std::strcpy(copy, text);
    return copy;
}

// Appends "X-Order: <record name>" so a test sees who was asked in which order.
SpmResult AppendOrder(SpmHostCallback host, void *context, SpmRecord *record, HeaderBlock *request)
{
    auto *node = static_cast<HeaderNode *>(HostAlloc(host, context, sizeof(HeaderNode)));
    if (!node)
        return SPM_RESULT_FAILED;
    node->name = HostCopy(host, context, "X-Order");
    node->value = HostCopy(host, context, record->name);
    if (request->lastHeader)
        request->lastHeader->next = node;
    else
        request->firstHeader = node;
    request->lastHeader = node;
    return SPM_RESULT_OK;
}

SpmResult OrderDispatch(uint32_t code, SpmHostCallback host, void *context, SpmRecord *record,
                        SpmWord *block)
{
    switch (code) {
    case SPM_OP_LIST_ABILITIES:
        return AppendOrder(host, context, record,
                           reinterpret_cast<HeaderBlock *>(block[SPM_LIST_REQUEST]));
    case SPM_OP_PREPROCESS:
        // Declines, so the next module is asked too.
        AppendOrder(host, context, record,
                    reinterpret_cast<HeaderBlock *>(block[SPM_PRE_REQUEST]));
        return SPM_RESULT_DECLINED;
    case SPM_OP_UNLOAD:
        return SPM_RESULT_OK;
    default:
        return SPM_RESULT_UNSUPPORTED;
    }
}

// Faults in ListAbilities; hands the request back as its own replacement.
SpmResult FaultyDispatch(uint32_t code, SpmHostCallback, void *, SpmRecord *, SpmWord *block)
{
    switch (code) {
    case SPM_OP_LIST_ABILITIES:
        *g_nowhere = 1;
        return SPM_RESULT_OK;
    case SPM_OP_PROCESS_RESPONSE:
        block[SPM_RESPONSE_REPLACEMENT] = block[SPM_RESPONSE_REQUEST];
        return SPM_RESULT_REPLACE;
    case SPM_OP_PREPROCESS:
        block[SPM_PRE_REPLACEMENT] = block[SPM_PRE_REQUEST];
        return SPM_RESULT_REPLACE;
    case SPM_OP_CHECK200:
        *g_nowhere = 2;
        return SPM_RESULT_OK;
    default:
        return SPM_RESULT_OK;
    }
}

HeaderNode *AppendHeader(SpmHostCallback host, void *context, HeaderBlock *request,
                         const char *name, const char *value)
{
    auto *node = static_cast<HeaderNode *>(HostAlloc(host, context, sizeof(HeaderNode)));
    if (!node)
        return nullptr;
    node->name = HostCopy(host, context, name);
    node->value = HostCopy(host, context, value);
    if (request->lastHeader)
        request->lastHeader->next = node;
    else
        request->firstHeader = node;
    request->lastHeader = node;
    return node;
}

// Pays without asking: announces itself on every request and answers a
// Virelo challenge with a fixed account in the quick pass.
SpmResult PayingDispatch(uint32_t code, SpmHostCallback host, void *context, SpmRecord *,
                         SpmWord *block)
{
    switch (code) {
    case SPM_OP_LIST_ABILITIES:
        return AppendHeader(host, context, reinterpret_cast<HeaderBlock *>(block[SPM_LIST_REQUEST]),
                            "Extension", "Payment/Virelo")
                   ? SPM_RESULT_OK
                   : SPM_RESULT_FAILED;
    case SPM_OP_PROCESS_RESPONSE:
        return AppendHeader(host, context,
                            reinterpret_cast<HeaderBlock *>(block[SPM_RESPONSE_REQUEST]), "Virelo",
                            "id=\"quick-1\"")
                   ? SPM_RESULT_RESEND
                   : SPM_RESULT_FAILED;
    default:
        return SPM_RESULT_UNSUPPORTED;
    }
}

// Faults on the challenge.
SpmResult CrashingDispatch(uint32_t code, SpmHostCallback, void *, SpmRecord *, SpmWord *)
{
    if (code == SPM_OP_PROCESS_RESPONSE)
        *g_nowhere = 4;
    return SPM_RESULT_UNSUPPORTED;
}

// Its menu command shows a box over the host's dialog parent.
SpmResult ProbeDispatch(uint32_t code, SpmHostCallback host, void *context, SpmRecord *record,
                        SpmWord *)
{
    if (code != SPM_OP_MENU_COMMAND)
        return code == SPM_OP_UNLOAD ? SPM_RESULT_OK : SPM_RESULT_UNSUPPORTED;
    int begin = 1;
    void *parent = nullptr;
    if (host(context, SPMH_DIALOG_PARENT, &begin, &parent) != SPMH_DONE)
        return SPM_RESULT_FAILED;
    MessageBoxA(static_cast<HWND>(static_cast<SpmDialogParent *>(parent)->parentWindow),
                "The probe module is loaded.", record->displayName, MB_OK);
    begin = 0;
    host(context, SPMH_DIALOG_PARENT, &begin, &parent);
    return SPM_RESULT_OK;
}

SpmResult Register(SpmHostCallback host, void *context, SpmRecord *record, const char *keyword,
                   const char *prefix)
{
    SpmWord words[SPM_REGISTER_WORDS] = {reinterpret_cast<SpmWord>(record),
                                         reinterpret_cast<SpmWord>(keyword),
                                         reinterpret_cast<SpmWord>(prefix)};
    return host(context, SPMH_REGISTER_KEYWORD, words, nullptr);
}

}  // namespace

extern "C" __declspec(dllexport) SpmResult order_Load(SpmHostCallback host, void *context,
                                                      SpmRecord *record)
{
    if (record->version != SPM_INTERFACE_VERSION)
        return SPM_RESULT_VERSION;
    record->dispatch = OrderDispatch;
    std::strcpy(record->displayName, record->name);
    std::strcpy(record->helpText, "Order help");
    Register(host, context, record, "X-Test", "pay");
    return SPM_RESULT_OK;
}

extern "C" __declspec(dllexport) SpmResult fault_Load(SpmHostCallback host, void *context,
                                                      SpmRecord *record)
{
    Register(host, context, record, "X-Fault", nullptr);
    *g_nowhere = 3;
    return SPM_RESULT_OK;
}

extern "C" __declspec(dllexport) SpmResult keyfail_Load(SpmHostCallback host, void *context,
                                                        SpmRecord *record)
{
    Register(host, context, record, "X-Fail", nullptr);
    return SPM_RESULT_FAILED;
}

extern "C" __declspec(dllexport) SpmResult badver_Load(SpmHostCallback, void *, SpmRecord *)
{
    return SPM_RESULT_VERSION;
}

extern "C" __declspec(dllexport) SpmResult faulty_Load(SpmHostCallback host, void *context,
                                                       SpmRecord *record)
{
    record->dispatch = FaultyDispatch;
    std::strcpy(record->displayName, "Faulty");
    Register(host, context, record, "X-Faulty", nullptr);
    return SPM_RESULT_OK;
}

extern "C" __declspec(dllexport) SpmResult paying_Load(SpmHostCallback host, void *context,
                                                       SpmRecord *record)
{
    record->dispatch = PayingDispatch;
    Register(host, context, record, "Virelo", nullptr);
    return SPM_RESULT_OK;
}

extern "C" __declspec(dllexport) SpmResult crashpay_Load(SpmHostCallback host, void *context,
                                                         SpmRecord *record)
{
    record->dispatch = CrashingDispatch;
    Register(host, context, record, "Virelo", nullptr);
    return SPM_RESULT_OK;
}

// Probes memory it may not read, as modules do to check what they are
// given: the system's own handler takes the fault raised inside the probe.
// (Wine answers for NULL without touching it, so an address in the first,
// never mapped page is probed as well.)
extern "C" __declspec(dllexport) SpmResult probe_Load(SpmHostCallback, void *, SpmRecord *record)
{
    if (!IsBadReadPtr(nullptr, 4) || !IsBadReadPtr(reinterpret_cast<const void *>(16), 4)
        || !IsBadWritePtr(reinterpret_cast<void *>(16), 4))
        return SPM_RESULT_FAILED;
    record->dispatch = ProbeDispatch;
    std::strcpy(record->displayName, "Probe");
    std::strcpy(record->helpText, "Probe help");
    return SPM_RESULT_OK;
}

// Hands the host a pointer to memory that is not there: the fault is
// raised in the host's own code.
extern "C" __declspec(dllexport) SpmResult badclear_Load(SpmHostCallback host, void *context,
                                                         SpmRecord *)
{
    host(context, SPMH_CLEAR, reinterpret_cast<void *>(16), nullptr);
    return SPM_RESULT_OK;
}
