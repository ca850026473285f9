// vexo: the security protocol module for Virelo payment.
//
// A server that wants payment answers 402 (or 401) with a "Virelo" header
// whose parameters give the price; the module asks for the user's Virelo
// account id, adds it to the request as a "Virelo" header and has the
// browser send the request again.  It links nothing of the browser: memory,
// error display, the dialog parent, header parsing and retargeting all come
// through the host callback, and every block it hands over or frees is host
// memory.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "net/httpmsg.h"
#include "net/spmapi.h"
#include "paymod/vexo.h"

namespace {

constexpr char kScheme[] = "Virelo";
constexpr char kDisplayName[] = "Virelo";
constexpr char kHelpText[] = "About Virelo";
constexpr char kNoCopy[] = "Insufficient memory to copy buffer.";
constexpr char kNoAuth[] = "Unable to allocate memory to create authentication.";
constexpr char kCostFormat[] =
    "This document costs %s %s.\n\nTo purchase it, please enter your Virelo Account Id.";
// Amount and Currency come from the server: each is cut to this many
// characters, and a missing one shows as "?".
constexpr int kPriceWordMax = 40;
constexpr size_t kCostSize = 260;
constexpr size_t kHostMax = 128;

HINSTANCE g_instance = nullptr;
int g_remember = 1;

}  // namespace

// ---- Host memory ----------------------------------------------------------------

void *VEXO_HostAlloc(SpmHostCallback host, void *context, size_t size)
{
    SpmWord words = size;
    void *block = nullptr;
    if (!host || host(context, SPMH_ALLOC, &words, &block) != SPMH_DONE)
        return nullptr;
    return block;
}

void *VEXO_HostCalloc(SpmHostCallback host, void *context, size_t size)
{
    SpmWord words = size;
    void *block = nullptr;
    if (!host || host(context, SPMH_ALLOC_ZEROED, &words, &block) != SPMH_DONE)
        return nullptr;
    return block;
}

void VEXO_HostFree(SpmHostCallback host, void *context, void *block)
{
    if (host && block)
        host(context, SPMH_FREE, block, nullptr);
}

// ---- Small helpers ----------------------------------------------------------------

namespace {

int LowerByte(int c)
{
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

}  // namespace

int VEXO_StrICmp(const char *a, const char *b)
{
    for (;; ++a, ++b) {
        const int ca = LowerByte(static_cast<unsigned char>(*a));
        const int cb = LowerByte(static_cast<unsigned char>(*b));
        if (!*a || !*b)
            return *a ? 1 : *b ? -1 : 0;
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
}

int VEXO_SetString(SpmHostCallback host, void *context, char **field, const char *text)
{
    VEXO_HostFree(host, context, *field);
    *field = nullptr;
    if (!text || !*text)
        return 1;
    const size_t length = std::strlen(text);
    auto *copy = static_cast<char *>(VEXO_HostAlloc(host, context, length + 1));
    if (!copy) {
        host(context, SPMH_SHOW_ERROR, const_cast<char *>(kNoCopy), nullptr);
        return 0;
    }
    std::memcpy(copy, text, length + 1);
    *field = copy;
    return 1;
}

HeaderNode *VEXO_FindHeader(HeaderNode *first, const char *name)
{
    for (HeaderNode *node = first; node; node = node->next)
        if (node->name && VEXO_StrICmp(node->name, name) == 0)
            return node;
    return nullptr;
}

const char *VEXO_FindParamValue(const HeaderNode *node, const char *name)
{
    for (const HeaderParam *param = node ? node->firstParam : nullptr; param; param = param->next)
        if (param->name && VEXO_StrICmp(param->name, name) == 0)
            return param->value;
    return nullptr;
}

void VEXO_FreeParamTree(SpmHostCallback host, void *context, HeaderParam *param)
{
    while (param) {
        HeaderParam *next = param->next;
        VEXO_FreeParamTree(host, context, param->firstChild);
        VEXO_HostFree(host, context, param->separator);
        VEXO_HostFree(host, context, param->name);
        VEXO_HostFree(host, context, param->value);
        VEXO_HostFree(host, context, param);
        param = next;
    }
}

void VEXO_FreeHeaderChain(SpmHostCallback host, void *context, HeaderNode *node)
{
    while (node) {
        HeaderNode *next = node->next;
        VEXO_HostFree(host, context, node->name);
        VEXO_HostFree(host, context, node->value);
        VEXO_FreeParamTree(host, context, node->firstParam);
        VEXO_HostFree(host, context, node);
        node = next;
    }
}

HeaderNode *VEXO_AddHeader(SpmHostCallback host, void *context, HeaderBlock *block,
                           const char *name, const char *value)
{
    auto *node = static_cast<HeaderNode *>(VEXO_HostCalloc(host, context, sizeof(HeaderNode)));
    if (!node)
        return nullptr;
    if (!VEXO_SetString(host, context, &node->name, name)
        || !VEXO_SetString(host, context, &node->value, value)) {
        VEXO_FreeHeaderChain(host, context, node);
        return nullptr;
    }
    if (block->lastHeader)
        block->lastHeader->next = node;
    else
        block->firstHeader = node;
    block->lastHeader = node;
    return node;
}

// ---- Account store ------------------------------------------------------------------

PaymentAccountStore *VEXO_NewAccountStore(SpmHostCallback host, void *context)
{
    return static_cast<PaymentAccountStore *>(
        VEXO_HostCalloc(host, context, sizeof(PaymentAccountStore)));
}

void VEXO_FreeAccountStore(SpmHostCallback host, void *context, PaymentAccountStore *store)
{
    if (!store)
        return;
    for (PaymentAccountNode *node = store->first; node;) {
        PaymentAccountNode *next = node->next;
        VEXO_HostFree(host, context, node->account);
        VEXO_HostFree(host, context, node);
        node = next;
    }
    VEXO_HostFree(host, context, store);
}

void VEXO_RememberAccount(SpmHostCallback host, void *context, SpmRecord *record,
                          const char *account)
{
    auto *store = static_cast<PaymentAccountStore *>(record->moduleData);
    if (!g_remember || !store)
        return;
    if (!store->first) {
        store->first = static_cast<PaymentAccountNode *>(
            VEXO_HostCalloc(host, context, sizeof(PaymentAccountNode)));
        if (!store->first)
            return;
    }
    VEXO_SetString(host, context, &store->first->account, account);
}

int VEXO_AccountIdIsSound(const char *account)
{
    // The id goes between double quotes in a header line: a quote or a
    // backslash would end or escape it, a control byte break the line.
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(account); *p; ++p)
        if (*p == '"' || *p == '\\' || *p < 0x20 || *p == 0x7F)
            return 0;
    return 1;
}

void VEXO_SetRemember(int on)
{
    g_remember = on ? 1 : 0;
}

int VEXO_Remember()
{
    return g_remember;
}

// ---- Dialogs ------------------------------------------------------------------------------

namespace {

struct AccountDialogData {
    char *account;
    size_t size;
    const char *amount;
    const char *currency;
    const char *host;  // who asks for payment
};

struct AboutDialogData {
    HBITMAP picture;
    int width;
    int height;
    SpmHostCallback host;
    void *context;
    SpmRecord *record;
};

struct ConfigDialogData {
    int remember;
    SpmHostCallback host;
    void *context;
    SpmRecord *record;
};

constexpr int kIdAccount = 1217;
constexpr int kIdCost = 1218;
constexpr int kIdApply = 1219;
constexpr int kIdConfigure = 1233;
constexpr int kIdMoreInfo = 1234;
constexpr int kIdRemember = 1249;
constexpr int kIdForget = 1250;

INT_PTR CALLBACK AccountProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto *data = reinterpret_cast<AccountDialogData *>(GetWindowLongPtrA(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG: {
        data = reinterpret_cast<AccountDialogData *>(lParam);
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        char cost[kCostSize];
        std::snprintf(cost, sizeof cost, kCostFormat, data->amount ? data->amount : "?",
                      data->currency ? data->currency : "?");
        SetDlgItemTextA(dialog, kIdCost, cost);
        // The id goes to whoever asks, over plain HTTP: the caption says who.
        if (data->host && *data->host) {
            char caption[kHostMax + 16];
            std::snprintf(caption, sizeof caption, "%s - %s", kScheme, data->host);
            SetWindowTextA(dialog, caption);
        }
        SendDlgItemMessageA(dialog, kIdAccount, EM_LIMITTEXT, data->size - 1, 0);
        if (data->account[0])
            SetDlgItemTextA(dialog, kIdAccount, data->account);
        return TRUE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK: {
            char typed[VEXO_ACCOUNT_SIZE] = "";
            GetDlgItemTextA(dialog, kIdAccount, typed, static_cast<int>(sizeof typed));
            if (!VEXO_AccountIdIsSound(typed)) {
                MessageBeep(MB_ICONEXCLAMATION);
                SetFocus(GetDlgItem(dialog, kIdAccount));
                SendDlgItemMessageA(dialog, kIdAccount, EM_SETSEL, 0, -1);
                return TRUE;
            }
            std::snprintf(data->account, data->size, "%s", typed);
            EndDialog(dialog, 1);
            return TRUE;
        }
        case IDCANCEL:
            EndDialog(dialog, 0);
            return TRUE;
        case kIdApply:
            EndDialog(dialog, 2);
            return TRUE;
        }
        break;
    }
    return FALSE;
}

INT_PTR CALLBACK ConfigProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto *data = reinterpret_cast<ConfigDialogData *>(GetWindowLongPtrA(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        data = reinterpret_cast<ConfigDialogData *>(lParam);
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        CheckDlgButton(dialog, kIdRemember, data->remember ? BST_CHECKED : BST_UNCHECKED);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            data->remember = IsDlgButtonChecked(dialog, kIdRemember) == BST_CHECKED;
            EndDialog(dialog, 1);
            return TRUE;
        case IDCANCEL:
            EndDialog(dialog, 0);
            return TRUE;
        case kIdForget: {
            auto *store = static_cast<PaymentAccountStore *>(data->record->moduleData);
            VEXO_FreeAccountStore(data->host, data->context, store);
            data->record->moduleData = VEXO_NewAccountStore(data->host, data->context);
            return TRUE;
        }
        }
        break;
    }
    return FALSE;
}

void LayoutAbout(HWND dialog, const AboutDialogData *data)
{
    RECT window, client, ok;
    GetWindowRect(dialog, &window);
    GetClientRect(dialog, &client);
    HWND okButton = GetDlgItem(dialog, IDOK);
    GetClientRect(okButton, &ok);
    const int w = ok.right - ok.left;
    const int h = ok.bottom - ok.top;
    const int width = (window.right - window.left) - (client.right - client.left)
                    + data->width + w + 12;
    const int height = (window.bottom - window.top) - (client.bottom - client.top) + data->height;
    const int x = GetSystemMetrics(SM_CXSCREEN) / 2 - width / 2;
    const int y = GetSystemMetrics(SM_CYSCREEN) / 2 - height / 2;
    MoveWindow(dialog, x, y, width, height, FALSE);
    MoveWindow(okButton, data->width + 6, 6, w, h, FALSE);
    MoveWindow(GetDlgItem(dialog, kIdConfigure), data->width + 6, h + 12, w, h, FALSE);
    MoveWindow(GetDlgItem(dialog, kIdMoreInfo), data->width + 6, 2 * h + 18, w, h, FALSE);
}

INT_PTR CALLBACK AboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto *data = reinterpret_cast<AboutDialogData *>(GetWindowLongPtrA(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        data = reinterpret_cast<AboutDialogData *>(lParam);
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        LayoutAbout(dialog, data);
        return TRUE;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(dialog, &paint);
        RECT client;
        GetClientRect(dialog, &client);
        FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        if (data && data->picture) {
            HDC memory = CreateCompatibleDC(dc);
            if (memory) {
                HGDIOBJ old = SelectObject(memory, data->picture);
                BitBlt(dc, 0, 0, data->width, data->height, memory, 0, 0, SRCCOPY);
                SelectObject(memory, old);
                DeleteDC(memory);
            }
        }
        EndPaint(dialog, &paint);
        return TRUE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            EndDialog(dialog, 1);
            return TRUE;
        case IDCANCEL:
            EndDialog(dialog, 0);
            return TRUE;
        case kIdMoreInfo:
            EndDialog(dialog, 2);
            return TRUE;
        case kIdConfigure:
            VEXO_ConfigureDialog(dialog, data->host, data->context, data->record);
            return TRUE;
        }
        break;
    }
    return FALSE;
}

// The host of the request's URL (or its connect host): who gets the id.
void RequestHost(const HeaderBlock *request, char *out, size_t size)
{
    out[0] = '\0';
    const char *url = request ? request->startWord2 : nullptr;
    const char *from = nullptr;
    size_t length = 0;
    if (url) {
        const char *scheme = std::strstr(url, "://");
        if (scheme && scheme - url < 16) {
            from = scheme + 3;
            length = std::strcspn(from, "/?#");
            const char *at = static_cast<const char *>(std::memchr(from, '@', length));
            if (at) {
                length -= static_cast<size_t>(at + 1 - from);
                from = at + 1;
            }
        }
    }
    if (!from && request && request->connectHost) {
        from = request->connectHost;
        length = std::strlen(from);
    }
    if (!from)
        return;
    if (length >= size)
        length = size - 1;
    std::memcpy(out, from, length);
    out[length] = '\0';
}

// A price word from the server, cut so that the cost text never overflows.
void PriceWord(const char *value, char *out, size_t size)
{
    if (!value) {
        out[0] = '\0';
        return;
    }
    std::snprintf(out, size, "%.*s", kPriceWordMax, value);
}

}  // namespace

SpmResult VEXO_AccountDialog(SpmHostCallback host, void *context, char *account, size_t size,
                             const char *amount, const char *currency, const char *asker)
{
    int begin = 1;
    SpmDialogParent *parent = nullptr;
    if (host(context, SPMH_DIALOG_PARENT, &begin, reinterpret_cast<void **>(&parent)) != SPMH_DONE
        || !parent)
        return SPM_RESULT_FAILED;
    AccountDialogData data = {account, size, amount, currency, asker};
    const INT_PTR shown = DialogBoxParamA(g_instance, MAKEINTRESOURCEA(VEXO_DIALOG_ACCOUNT),
                                          static_cast<HWND>(parent->parentWindow), AccountProc,
                                          reinterpret_cast<LPARAM>(&data));
    int end = 0;
    host(context, SPMH_DIALOG_PARENT, &end, reinterpret_cast<void **>(&parent));
    switch (shown) {
    case 2:
        return SPM_RESULT_REPLACE;
    case 1:
        return SPM_RESULT_OK;
    case 0:
        return SPM_RESULT_DECLINED;
    default:
        return SPM_RESULT_FAILED;
    }
}

SpmResult VEXO_ConfigureDialog(HWND owner, SpmHostCallback host, void *context, SpmRecord *record)
{
    ConfigDialogData data = {g_remember, host, context, record};
    const INT_PTR shown = DialogBoxParamA(g_instance, MAKEINTRESOURCEA(VEXO_DIALOG_CONFIG), owner,
                                          ConfigProc, reinterpret_cast<LPARAM>(&data));
    if (shown == 1) {
        g_remember = data.remember;
        return SPM_RESULT_OK;
    }
    return shown == 0 ? SPM_RESULT_DECLINED : SPM_RESULT_FAILED;
}

// ---- Operations ---------------------------------------------------------------------------------

SpmResult VEXO_Unload(SpmHostCallback host, void *context, SpmRecord *record)
{
    VEXO_FreeAccountStore(host, context, static_cast<PaymentAccountStore *>(record->moduleData));
    record->moduleData = nullptr;
    return SPM_RESULT_OK;
}

SpmResult VEXO_ListAbilities(SpmHostCallback host, void *context, HeaderBlock *request)
{
    if (!request)
        return SPM_RESULT_FAILED;
    char value[64];
    std::snprintf(value, sizeof value, "%s/%s", "Payment", kScheme);
    return VEXO_AddHeader(host, context, request, "Extension", value) ? SPM_RESULT_OK
                                                                      : SPM_RESULT_FAILED;
}

SpmResult VEXO_Check200()
{
    return SPM_RESULT_OK;
}

SpmResult module__ProcessResponse(SpmHostCallback host, void *context, SpmRecord *record,
                                  SpmWord *block)
{
    auto *challenge = reinterpret_cast<HeaderNode *>(block[SPM_RESPONSE_CHALLENGE]);
    auto *request = reinterpret_cast<HeaderBlock *>(block[SPM_RESPONSE_REQUEST]);
    const SpmWord quick = block[SPM_RESPONSE_QUICK];
    if (!challenge || !request)
        return SPM_RESULT_FAILED;
    HeaderNode *parsed = nullptr;
    if (host(context, SPMH_PARSE_HEADER, challenge, reinterpret_cast<void **>(&parsed))
            != SPMH_DONE
        || !parsed)
        return SPM_RESULT_FAILED;
    char amount[kPriceWordMax + 1];
    char currency[kPriceWordMax + 1];
    const char *amountValue = VEXO_FindParamValue(parsed, "Amount");
    const char *currencyValue = VEXO_FindParamValue(parsed, "Currency");
    PriceWord(amountValue, amount, sizeof amount);
    PriceWord(currencyValue, currency, sizeof currency);
    HeaderNode *existing = VEXO_FindHeader(request->firstHeader, kScheme);
    if (quick) {
        VEXO_FreeHeaderChain(host, context, parsed);
        return SPM_RESULT_NEED_DIALOG;
    }
    char account[VEXO_ACCOUNT_SIZE] = "";
    auto *store = static_cast<PaymentAccountStore *>(record->moduleData);
    if (g_remember && store && store->first && store->first->account)
        std::snprintf(account, sizeof account, "%s", store->first->account);
    char asker[kHostMax];
    RequestHost(request, asker, sizeof asker);
    const SpmResult answer =
        VEXO_AskAccount(host, context, account, sizeof account, amountValue ? amount : nullptr,
                        currencyValue ? currency : nullptr, asker);
    if (answer == SPM_RESULT_REPLACE) {
        char url[256];
        std::snprintf(url, sizeof url, "http://%s%s", VEXO_SERVICE_HOST, VEXO_APPLY_PATH);
        SpmWord retarget[SPM_RETARGET_WORDS] = {reinterpret_cast<SpmWord>(url),
                                                reinterpret_cast<SpmWord>(request)};
        host(context, SPMH_RETARGET, retarget, nullptr);
        VEXO_FreeHeaderChain(host, context, parsed);
        return SPM_RESULT_RESEND;
    }
    if (answer != SPM_RESULT_OK) {
        VEXO_FreeHeaderChain(host, context, parsed);
        return answer;
    }
    VEXO_FreeHeaderChain(host, context, parsed);
    if (!VEXO_AccountIdIsSound(account))
        return SPM_RESULT_FAILED;
    VEXO_RememberAccount(host, context, record, account);
    const size_t length = std::strlen(account) + 6;  // id="..." and the NUL
    auto *value = static_cast<char *>(VEXO_HostAlloc(host, context, length));
    bool done = false;
    if (value) {
        std::snprintf(value, length, "id=\"%s\"", account);
        done = existing ? VEXO_SetString(host, context, &existing->value, value) != 0
                        : VEXO_AddHeader(host, context, request, kScheme, value) != nullptr;
        VEXO_HostFree(host, context, value);
    }
    if (!done) {
        host(context, SPMH_SHOW_ERROR, const_cast<char *>(kNoAuth), nullptr);
        return SPM_RESULT_FAILED;
    }
    return SPM_RESULT_RESEND;
}

SpmResult VEXO_MenuCommand(SpmHostCallback host, void *context, SpmRecord *record, SpmWord *block)
{
    int begin = 1;
    SpmDialogParent *parent = nullptr;
    if (host(context, SPMH_DIALOG_PARENT, &begin, reinterpret_cast<void **>(&parent)) != SPMH_DONE
        || !parent)
        return SPM_RESULT_FAILED;
    AboutDialogData data = {};
    data.picture = static_cast<HBITMAP>(LoadImageA(g_instance,
                                                   MAKEINTRESOURCEA(VEXO_BITMAP_ABOUT),
                                                   IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
    if (data.picture) {
        BITMAP info;
        if (GetObjectA(data.picture, sizeof info, &info)) {
            data.width = info.bmWidth;
            data.height = info.bmHeight;
        }
    }
    data.host = host;
    data.context = context;
    data.record = record;
    const INT_PTR shown = DialogBoxParamA(g_instance, MAKEINTRESOURCEA(VEXO_DIALOG_ABOUT),
                                          static_cast<HWND>(parent->parentWindow), AboutProc,
                                          reinterpret_cast<LPARAM>(&data));
    if (data.picture)
        DeleteObject(data.picture);
    int end = 0;
    host(context, SPMH_DIALOG_PARENT, &end, reinterpret_cast<void **>(&parent));
    if (shown == 2) {
        char url[256];
        const int length = std::snprintf(url, sizeof url, "http://%s%s", VEXO_SERVICE_HOST,
                                         VEXO_MORE_INFO_PATH);
        auto *copy = static_cast<char *>(VEXO_HostAlloc(host, context,
                                                        static_cast<size_t>(length) + 1));
        if (!copy)
            return SPM_RESULT_FAILED;
        std::memcpy(copy, url, static_cast<size_t>(length) + 1);
        if (block)
            block[SPM_MENU_URL] = reinterpret_cast<SpmWord>(copy);
        else
            VEXO_HostFree(host, context, copy);
        return SPM_RESULT_OPEN_URL;
    }
    return shown == -1 ? SPM_RESULT_FAILED : SPM_RESULT_OK;
}

SpmResult VEXO_AskAccount(SpmHostCallback host, void *context, char *account, size_t size,
                          const char *amount, const char *currency, const char *asker)
{
    return VEXO_AccountDialog(host, context, account, size, amount, currency, asker);
}

SpmResult VEXO_Dispatch(uint32_t code, SpmHostCallback host, void *context, SpmRecord *record,
                        SpmWord *block)
{
    if (!record)
        return SPM_RESULT_FAILED;
    switch (code) {
    case SPM_OP_UNLOAD:
        return VEXO_Unload(host, context, record);
    case SPM_OP_MENU_COMMAND:
        return VEXO_MenuCommand(host, context, record, block);
    case SPM_OP_LIST_ABILITIES:
        return block ? VEXO_ListAbilities(host, context,
                                          reinterpret_cast<HeaderBlock *>(block[SPM_LIST_REQUEST]))
                     : SPM_RESULT_FAILED;
    case SPM_OP_PROCESS_RESPONSE:
        return block ? module__ProcessResponse(host, context, record, block) : SPM_RESULT_FAILED;
    case SPM_OP_CHECK200:
        return VEXO_Check200();
    default:
        return SPM_RESULT_UNSUPPORTED;
    }
}

// ---- Exports -------------------------------------------------------------------------------------

extern "C" SpmResult vexo_Load(SpmHostCallback host, void *context, SpmRecord *record)
{
    if (!record || record->version != SPM_INTERFACE_VERSION)
        return SPM_RESULT_VERSION;
    record->moduleData = VEXO_NewAccountStore(host, context);
    record->dispatch = VEXO_Dispatch;
    std::snprintf(record->displayName, sizeof record->displayName, "%.31s", kDisplayName);
    std::snprintf(record->helpText, sizeof record->helpText, "%.79s", kHelpText);
    SpmWord registration[SPM_REGISTER_WORDS] = {reinterpret_cast<SpmWord>(record),
                                                reinterpret_cast<SpmWord>(kScheme), 0};
    if (host)
        host(context, SPMH_REGISTER_KEYWORD, registration, nullptr);
    return SPM_RESULT_OK;
}

// The run time's own entry, which starts and ends the C and C++ run time.
extern "C" BOOL WINAPI DllMainCRTStartup(HINSTANCE instance, DWORD reason, LPVOID reserved);

extern "C" BOOL WINAPI vexo_LibMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    if (!g_instance)
        g_instance = instance;
    DllMainCRTStartup(instance, reason, reserved);
    return TRUE;
}
