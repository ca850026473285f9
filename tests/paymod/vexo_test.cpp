// vexo.dll as the browser loads it, under a host callback of the tests'
// own that counts every block: leaks and double frees show, and so does a
// block the module frees that the host never gave it.  The module's dialogs
// are answered through window messages on this thread.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/mem.h"
#include "net/httpmsg.h"
#include "net/spmapi.h"

namespace {

struct CountingHost {
    std::set<void *> live;
    int badFrees = 0;
    int calls = 0;
    long failAt = -1;  // this allocation from now fails (-1: none)
    long allocations = 0;
    std::vector<std::string> errors;
    std::vector<std::string> keywords;
    std::vector<std::string> retargets;
};

void Track(CountingHost *host, void *block)
{
    if (block)
        host->live.insert(block);
}

void TrackParams(CountingHost *host, HeaderParam *param)
{
    for (; param; param = param->next) {
        Track(host, param);
        Track(host, param->separator);
        Track(host, param->name);
        Track(host, param->value);
        TrackParams(host, param->firstChild);
    }
}

void TrackHeader(CountingHost *host, HeaderNode *node)
{
    Track(host, node);
    Track(host, node->name);
    Track(host, node->value);
    TrackParams(host, node->firstParam);
}

void Untrack(CountingHost *host, void *block)
{
    host->live.erase(block);
}

SpmResult Host(void *context, uint32_t code, void *argument, void **out)
{
    auto *host = static_cast<CountingHost *>(context);
    ++host->calls;
    switch (code) {
    case SPMH_ALLOC:
    case SPMH_ALLOC_ZEROED: {
        if (!argument || !out)
            return SPMH_BAD_ARGUMENT;
        if (host->failAt >= 0 && host->allocations++ == host->failAt)
            return SPMH_NO_MEMORY;
        *out = MEM_Alloc(*static_cast<SpmWord *>(argument));
        Track(host, *out);
        return *out ? SPMH_DONE : SPMH_NO_MEMORY;
    }
    case SPMH_FREE:
        if (argument) {
            if (!host->live.erase(argument))
                ++host->badFrees;
            else
                MEM_Free(argument);
        }
        return SPMH_DONE;
    case SPMH_SHOW_ERROR:
        host->errors.push_back(argument ? static_cast<const char *>(argument) : "");
        return SPMH_DONE;
    case SPMH_REGISTER_KEYWORD: {
        auto *words = static_cast<SpmWord *>(argument);
        host->keywords.push_back(reinterpret_cast<const char *>(words[SPM_REGISTER_KEYWORD]));
        if (words[SPM_REGISTER_PREFIX])
            host->keywords.back() += "+prefix";
        return SPMH_DONE;
    }
    case SPMH_DIALOG_PARENT: {
        if (*static_cast<int *>(argument)) {
            if (host->failAt >= 0 && host->allocations++ == host->failAt)
                return SPMH_NO_MEMORY;
            auto *parent = static_cast<SpmDialogParent *>(MEM_Alloc(sizeof(SpmDialogParent)));
            parent->instance = GetModuleHandleA(nullptr);
            Track(host, parent);
            *out = parent;
        } else {
            if (!host->live.erase(*out))
                ++host->badFrees;
            MEM_Free(*out);
        }
        return SPMH_DONE;
    }
    case SPMH_PARSE_HEADER: {
        HeaderNode *parsed = HDR_ParseParams(static_cast<HeaderNode *>(argument));
        if (!parsed)
            return SPMH_FAILED;
        TrackHeader(host, parsed);
        *out = parsed;
        return SPMH_DONE;
    }
    case SPMH_RETARGET: {
        auto *words = static_cast<SpmWord *>(argument);
        host->retargets.push_back(reinterpret_cast<const char *>(words[SPM_RETARGET_URL]));
        return SPMH_DONE;
    }
    default:
        return SPMH_UNKNOWN_CODE;
    }
}

// ---- The dialog's answer ------------------------------------------------------------

struct DialogScript {
    std::string type;     // put into the account field (unless `keep`)
    bool keep = false;    // leave the field as the module filled it
    int button = IDOK;    // then pressed
    int refusedTries = 0; // OK presses the dialog refused before `button`
    // Seen in the dialog.
    std::string caption, cost, prefilled;
    int shown = 0;
};

DialogScript *g_script;
// The About and configuration dialogs: what to do with each as it opens.
std::function<void(HWND dialog, const std::string &caption)> g_onOther;

std::string Text(HWND window)
{
    char text[512] = "";
    GetWindowTextA(window, text, sizeof text);
    return text;
}

// Answers a dialog as soon as it is set up, by posted messages that its
// modal loop takes before it would show it (a shown window costs seconds
// under Wine when it goes again).
LRESULT CALLBACK Answer(int code, WPARAM wParam, LPARAM lParam)
{
    auto *message = reinterpret_cast<const CWPRETSTRUCT *>(lParam);
    if (code == HC_ACTION && message->message == WM_INITDIALOG && !GetDlgItem(message->hwnd, 1217)
        && g_onOther)
        g_onOther(message->hwnd, Text(message->hwnd));
    if (code == HC_ACTION && g_script && message->message == WM_INITDIALOG
        && GetDlgItem(message->hwnd, 1217)) {
        HWND dialog = message->hwnd;
        DialogScript &s = *g_script;
        ++s.shown;
        s.caption = Text(dialog);
        s.cost = Text(GetDlgItem(dialog, 1218));
        s.prefilled = Text(GetDlgItem(dialog, 1217));
        if (!s.keep)
            SetDlgItemTextA(dialog, 1217, s.type.c_str());
        for (int i = 0; i < s.refusedTries; ++i)
            PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(s.button, BN_CLICKED), 0);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// ---- The fixture ----------------------------------------------------------------------

std::string WindowsPath(std::string path)
{
    for (char &c : path)
        if (c == '/')
            c = '\\';
    return "Z:" + path;
}

class VexoTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        library_ = LoadLibraryA(WindowsPath(VEXO_DLL).c_str());
        ASSERT_NE(library_, nullptr);
        load_ = reinterpret_cast<SpmLoadEntry>(
            reinterpret_cast<void *>(GetProcAddress(library_, "vexo_Load")));
    }
    static void TearDownTestSuite()
    {
        FreeLibrary(library_);
        library_ = nullptr;
    }
    void SetUp() override
    {
        ASSERT_NE(load_, nullptr);
        record_.version = SPM_INTERFACE_VERSION;
        ASSERT_EQ(load_(Host, &host_, &record_), SPM_RESULT_OK);
        request_ = HDR_NewBlockForTest();
    }
    void TearDown() override
    {
        if (record_.dispatch)
            record_.dispatch(SPM_OP_UNLOAD, Host, &host_, &record_, nullptr);
        FreeRequest();
        HDR_FreeHeaders(response_.firstHeader);
        EXPECT_EQ(host_.badFrees, 0);
        EXPECT_TRUE(host_.live.empty()) << host_.live.size() << " blocks left";
    }
    static HeaderBlock *HDR_NewBlockForTest()
    {
        auto *block = static_cast<HeaderBlock *>(MEM_Alloc(sizeof(HeaderBlock)));
        HDR_SetStartLine(block, "GET", "http://127.0.0.1:8080/paid/page", "HTTP/1.0");
        HDR_SetConnectHost(block, "127.0.0.1:8080");
        HDR_NewHeader(block, "Accept", "*/*");
        return block;
    }
    // Blocks the module added to the request are the host's to free now.
    void FreeRequest()
    {
        if (!request_)
            return;
        for (HeaderNode *h = request_->firstHeader; h; h = h->next) {
            Untrack(&host_, h);
            Untrack(&host_, h->name);
            Untrack(&host_, h->value);
        }
        HDR_Free(request_);
        request_ = nullptr;
    }
    HeaderNode *Challenge(const char *value)
    {
        HDR_FreeHeaders(response_.firstHeader);
        response_ = {};
        return HDR_NewHeader(&response_, "Virelo", value);
    }
    SpmResult Process(HeaderNode *challenge, int quick, DialogScript *script = nullptr)
    {
        SpmWord block[SPM_RESPONSE_WORDS] = {reinterpret_cast<SpmWord>(challenge),
                                             reinterpret_cast<SpmWord>(request_),
                                             reinterpret_cast<SpmWord>(&response_), 0,
                                             static_cast<SpmWord>(quick)};
        g_script = script;
        HHOOK hook = SetWindowsHookExA(WH_CALLWNDPROCRET, Answer, nullptr, GetCurrentThreadId());
        SpmResult result = record_.dispatch(SPM_OP_PROCESS_RESPONSE, Host, &host_, &record_, block);
        UnhookWindowsHookEx(hook);
        g_script = nullptr;
        EXPECT_EQ(block[SPM_RESPONSE_REPLACEMENT], 0u);
        return result;
    }
    // The Security menu item, its dialogs handled by `onDialog`.
    SpmResult Menu(std::function<void(HWND, const std::string &)> onDialog, SpmWord *block)
    {
        g_onOther = std::move(onDialog);
        HHOOK hook = SetWindowsHookExA(WH_CALLWNDPROCRET, Answer, nullptr, GetCurrentThreadId());
        SpmResult result = record_.dispatch(SPM_OP_MENU_COMMAND, Host, &host_, &record_, block);
        UnhookWindowsHookEx(hook);
        g_onOther = nullptr;
        return result;
    }
    static void Press(HWND dialog, int id)
    {
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
    }
    // What the next payment dialog shows in its field.
    std::string NextPrefill()
    {
        DialogScript script;
        script.button = IDCANCEL;
        EXPECT_EQ(Process(Challenge("Amount=1; Currency=USD"), 0, &script), SPM_RESULT_DECLINED);
        return script.prefilled;
    }
    void Pay(const char *account)
    {
        DialogScript script;
        script.type = account;
        EXPECT_EQ(Process(Challenge("Amount=1; Currency=USD"), 0, &script), SPM_RESULT_RESEND);
    }
    std::vector<std::string> Headers(const char *name) const
    {
        std::vector<std::string> values;
        for (HeaderNode *h = request_->firstHeader; h; h = h->next)
            if (h->name && lstrcmpiA(h->name, name) == 0)
                values.push_back(h->value ? h->value : "");
        return values;
    }

    static HMODULE library_;
    static SpmLoadEntry load_;
    CountingHost host_;
    SpmRecord record_ = {};
    HeaderBlock *request_ = nullptr;
    HeaderBlock response_ = {};
};

HMODULE VexoTest::library_;
SpmLoadEntry VexoTest::load_;

constexpr char kCost[] =
    "This document costs 0.25 EUR.\n\nTo purchase it, please enter your Virelo Account Id.";

TEST_F(VexoTest, LoadFillsTheRecordAndRegistersTheKeyword)
{
    EXPECT_NE(record_.dispatch, nullptr);
    EXPECT_STREQ(record_.displayName, "Virelo");
    EXPECT_STREQ(record_.helpText, "About Virelo");
    ASSERT_EQ(host_.keywords.size(), 1u);
    EXPECT_EQ(host_.keywords[0], "Virelo");
    EXPECT_NE(record_.moduleData, nullptr);

    // Any other interface version: refused, nothing touched or asked.
    for (uint32_t version : {0u, 1u, 3u}) {
        CountingHost other;
        SpmRecord record = {};
        record.version = version;
        EXPECT_EQ(load_(Host, &other, &record), SPM_RESULT_VERSION) << version;
        EXPECT_EQ(other.calls, 0);
        EXPECT_EQ(record.dispatch, nullptr);
        EXPECT_EQ(record.moduleData, nullptr);
    }
    // Preprocess and unknown operations are not the module's.
    SpmWord block[SPM_PRE_WORDS] = {reinterpret_cast<SpmWord>(request_), 0, 1};
    EXPECT_EQ(record_.dispatch(SPM_OP_PREPROCESS, Host, &host_, &record_, block),
              SPM_RESULT_UNSUPPORTED);
    EXPECT_EQ(record_.dispatch(0x3007, Host, &host_, &record_, block), SPM_RESULT_UNSUPPORTED);
}

TEST_F(VexoTest, ListAbilitiesAppendsTheExtensionHeader)
{
    SpmWord block[SPM_LIST_WORDS] = {reinterpret_cast<SpmWord>(request_)};
    EXPECT_EQ(record_.dispatch(SPM_OP_LIST_ABILITIES, Host, &host_, &record_, block),
              SPM_RESULT_OK);
    ASSERT_NE(request_->lastHeader, nullptr);
    EXPECT_STREQ(request_->lastHeader->name, "Extension");
    EXPECT_STREQ(request_->lastHeader->value, "Payment/Virelo");
    // Without memory: failure, and nothing half-added stays behind.
    for (long at : {0L, 1L, 2L}) {
        host_.failAt = at;
        host_.allocations = 0;
        EXPECT_EQ(record_.dispatch(SPM_OP_LIST_ABILITIES, Host, &host_, &record_, block),
                  SPM_RESULT_FAILED)
            << at;
    }
    host_.failAt = -1;
    EXPECT_EQ(Headers("Extension").size(), 1u);
}

TEST_F(VexoTest, QuickPassAsksForTheDialogAndShowsNothing)
{
    DialogScript script;
    EXPECT_EQ(Process(Challenge("Amount=0.25, Currency=EUR"), 1, &script), SPM_RESULT_NEED_DIALOG);
    EXPECT_EQ(script.shown, 0);
    EXPECT_TRUE(Headers("Virelo").empty());
}

TEST_F(VexoTest, PaymentAddsTheAccountAndTheNextOneIsPrefilledAndReplacesIt)
{
    DialogScript first;
    first.type = "acct-42";
    ASSERT_EQ(Process(Challenge("Amount=0.25; Currency=EUR"), 0, &first), SPM_RESULT_RESEND);
    EXPECT_EQ(first.shown, 1);
    EXPECT_EQ(first.cost, kCost);
    EXPECT_EQ(first.caption, "Virelo - 127.0.0.1:8080");  // who gets the id
    EXPECT_EQ(first.prefilled, "");
    EXPECT_EQ(Headers("Virelo"), std::vector<std::string>{"id=\"acct-42\""});

    // The request already carries the header: its value is replaced.
    DialogScript second;
    second.keep = true;
    ASSERT_EQ(Process(Challenge("Amount=0.25; Currency=EUR"), 0, &second), SPM_RESULT_RESEND);
    EXPECT_EQ(second.prefilled, "acct-42");
    EXPECT_EQ(Headers("Virelo"), std::vector<std::string>{"id=\"acct-42\""});

    DialogScript empty;
    empty.type = "";
    ASSERT_EQ(Process(Challenge("Amount=1; Currency=USD"), 0, &empty), SPM_RESULT_RESEND);
    EXPECT_EQ(Headers("Virelo"), std::vector<std::string>{"id=\"\""});
}

TEST_F(VexoTest, AccountIdThatWouldBreakTheHeaderIsRefused)
{
    for (const char *bad : {"a\"b", "a\\b", "a\tb"}) {
        DialogScript script;
        script.type = bad;
        script.refusedTries = 2;  // OK twice, refused each time, then Cancel
        script.button = IDCANCEL;
        EXPECT_EQ(Process(Challenge("Amount=1; Currency=USD"), 0, &script), SPM_RESULT_DECLINED)
            << bad;
        EXPECT_EQ(script.shown, 1) << bad;
    }
    EXPECT_TRUE(Headers("Virelo").empty());
}

TEST_F(VexoTest, ApplyRetargetsToTheApplicationPage)
{
    DialogScript script;
    script.button = 1219;
    EXPECT_EQ(Process(Challenge("Amount=1; Currency=USD"), 0, &script), SPM_RESULT_RESEND);
    ASSERT_EQ(host_.retargets.size(), 1u);
    EXPECT_EQ(host_.retargets[0], "http://www.virelo.com/newacct/brightel.html");
    EXPECT_TRUE(Headers("Virelo").empty());
}

TEST_F(VexoTest, MoreInfoHandsTheBrowserThePageToOpen)
{
    SpmWord block[SPM_MENU_WORDS] = {0};
    std::vector<std::string> seen;
    EXPECT_EQ(Menu([&](HWND dialog, const std::string &caption) {
                  seen.push_back(caption);
                  Press(dialog, 1234);
              }, block),
              SPM_RESULT_OPEN_URL);
    EXPECT_EQ(seen, std::vector<std::string>{"About Virelo"});
    auto *url = reinterpret_cast<char *>(block[SPM_MENU_URL]);
    ASSERT_NE(url, nullptr);
    EXPECT_STREQ(url, "http://www.virelo.com/newacct/brightel_moreinfo.html");
    Host(&host_, SPMH_FREE, url, nullptr);  // the browser frees it, in host memory

    // OK ends it without a page; no dialog parent: failure, nothing shown.
    block[SPM_MENU_URL] = 0;
    EXPECT_EQ(Menu([&](HWND dialog, const std::string &) { Press(dialog, IDOK); }, block),
              SPM_RESULT_OK);
    EXPECT_EQ(block[SPM_MENU_URL], 0u);
    host_.failAt = 0;
    host_.allocations = 0;
    seen.clear();
    EXPECT_EQ(Menu([&](HWND, const std::string &caption) { seen.push_back(caption); }, block),
              SPM_RESULT_FAILED);
    host_.failAt = -1;
    EXPECT_TRUE(seen.empty());
}

TEST_F(VexoTest, ForgetAndTheRememberFlagDecideWhatIsPrefilled)
{
    Pay("acct-1");
    EXPECT_EQ(NextPrefill(), "acct-1");
    // Configure, Forget (acts at once), then Cancel: the account is gone.
    auto forget = [&](HWND dialog, const std::string &caption) {
        if (caption == "About Virelo") {
            Press(dialog, 1233);
            Press(dialog, IDOK);  // EndDialog only marks it: it ends after the configuration
        } else {
            Press(dialog, 1250);
            Press(dialog, IDCANCEL);
        }
    };
    EXPECT_EQ(Menu(forget, nullptr), SPM_RESULT_OK);
    EXPECT_EQ(NextPrefill(), "");

    // The flag off (OK): nothing is remembered from now on.
    auto remember = [&](bool on) {
        return [this, on](HWND dialog, const std::string &caption) {
            if (caption == "About Virelo") {
                Press(dialog, 1233);
                Press(dialog, IDOK);
            } else {
                EXPECT_EQ(IsDlgButtonChecked(dialog, 1249) == BST_CHECKED, !on);
                CheckDlgButton(dialog, 1249, on ? BST_CHECKED : BST_UNCHECKED);
                Press(dialog, IDOK);
            }
        };
    };
    EXPECT_EQ(Menu(remember(false), nullptr), SPM_RESULT_OK);
    Pay("acct-2");
    EXPECT_EQ(NextPrefill(), "");
    // Cancel in the configuration dialog changes nothing.
    EXPECT_EQ(Menu([&](HWND dialog, const std::string &caption) {
                  if (caption == "About Virelo") {
                      Press(dialog, 1233);
                      Press(dialog, IDOK);
                  } else {
                      CheckDlgButton(dialog, 1249, BST_CHECKED);
                      Press(dialog, IDCANCEL);
                  }
              }, nullptr),
              SPM_RESULT_OK);
    Pay("acct-3");
    EXPECT_EQ(NextPrefill(), "");
    EXPECT_EQ(Menu(remember(true), nullptr), SPM_RESULT_OK);
    Pay("acct-4");
    EXPECT_EQ(NextPrefill(), "acct-4");
}

TEST_F(VexoTest, MissingOrHugePriceStillShowsABoundedText)
{
    DialogScript none;
    none.button = IDCANCEL;
    EXPECT_EQ(Process(Challenge("Note=nothing"), 0, &none), SPM_RESULT_DECLINED);
    EXPECT_EQ(none.cost,
              "This document costs ? ?.\n\nTo purchase it, please enter your Virelo Account Id.");

    const std::string huge = "Amount=" + std::string(5000, '9') + "; Currency=" + std::string(3000, 'X');
    DialogScript big;
    big.button = IDCANCEL;
    EXPECT_EQ(Process(Challenge(huge.c_str()), 0, &big), SPM_RESULT_DECLINED);
    EXPECT_EQ(big.cost.rfind("This document costs " + std::string(40, '9') + " " +
                                 std::string(40, 'X') + ".",
                             0),
              0u)
        << big.cost;
}

TEST_F(VexoTest, RunningOutOfMemoryAnywhereFailsCleanly)
{
    // Each allocation of the paying pass fails in turn: the answer is a
    // failure or the payment, never a leak or a wrong free.
    for (long at = 0; at < 12; ++at) {
        FreeRequest();
        request_ = HDR_NewBlockForTest();
        host_.failAt = at;
        host_.allocations = 0;
        host_.errors.clear();
        DialogScript script;
        script.type = "acct-7";
        const SpmResult result = Process(Challenge("Amount=2; Currency=USD"), 0, &script);
        EXPECT_TRUE(result == SPM_RESULT_RESEND || result == SPM_RESULT_FAILED) << at;
        if (result == SPM_RESULT_RESEND) {
            EXPECT_EQ(Headers("Virelo"), std::vector<std::string>{"id=\"acct-7\""}) << at;
        }
        EXPECT_EQ(host_.badFrees, 0) << at;
    }
    host_.failAt = -1;
}

}  // namespace
