// The security protocol module host against the tests' own module
// (spmtestmod.dll): loading from the INI section, the order modules are
// asked in, the guard around a module that faults (and what it leaves to
// others), and the failures the host must survive.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/mem.h"
#include "core/restext.h"
#include "core/window.h"
#include "net/httpmsg.h"
#include "net/spmhost.h"

namespace {

std::vector<std::string> g_lines;

std::string ExeDir()
{
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string text(path, n);
    return text.substr(0, text.find_last_of('\\'));
}

// The test's own last resort for an access violation that nothing else
// took: back into the test instead of the end of the program.
void *g_escape[5];

LONG WINAPI Escape(EXCEPTION_POINTERS *info)
{
    if (info->ExceptionRecord->ExceptionCode != EXCEPTION_ACCESS_VIOLATION)
        return EXCEPTION_CONTINUE_SEARCH;
    __builtin_longjmp(g_escape, 1);
}

// True when a fault in the guarded load entry went past the guard.
__attribute__((noinline)) bool FaultPassesTheGuard(SpmLoadEntry entry, SpmRecord *record)
{
    static void *chain;
    static LPTOP_LEVEL_EXCEPTION_FILTER previous;
    static bool passed;
    passed = false;
    chain = SPM_ThreadChain();
    previous = SetUnhandledExceptionFilter(Escape);
    if (__builtin_setjmp(g_escape)) {
        SPM_SetThreadChain(chain);
        passed = true;
    } else {
        SPM_CallLoadEntry(entry, nullptr, record);
    }
    SetUnhandledExceptionFilter(previous);
    return passed;
}

class SpmHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_lines.clear();
        ErrorHooks errors = {};
        errors.showLine = [](BrowserWindow *, const char *line) { g_lines.push_back(line); };
        ERR_SetHooks(&errors);
        dir_ = ExeDir();
        module_ = dir_ + "\\spmtestmod.dll";
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        ini_ = std::string(temp) + "spmhost_test_" + std::to_string(GetCurrentProcessId()) + ".ini";
        SPM_SetSources(ini_.c_str(), dir_.c_str());
    }
    void TearDown() override
    {
        SPM_FreeSchemes();
        SPM_UnloadAll(nullptr);
        SPM_SetSources(nullptr, nullptr);
        DeleteFileA(ini_.c_str());
        ERR_SetHooks(nullptr);
    }
    void WriteSection(const std::string &lines)
    {
        std::string text = "[SecurityProtocols]\r\n" + lines;
        HANDLE file = CreateFileA(ini_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        CloseHandle(file);
        WritePrivateProfileStringA(nullptr, nullptr, nullptr, ini_.c_str());  // flush the cache
    }
    std::string Line(const char *name, const char *entry)
    {
        return std::string(name) + "=" + entry + "," + module_;
    }
    // The X-Order values a ListAbilities or Preprocess pass left.
    static std::string Order(HeaderBlock *block)
    {
        std::string order;
        for (HeaderNode *h = block->firstHeader; h; h = h->next)
            order += std::string(h->value ? h->value : "") + " ";
        return order;
    }
    bool Reported(const std::string &text) const
    {
        for (const std::string &line : g_lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    std::string dir_, module_, ini_;
};

TEST_F(SpmHostTest, LongSectionIsReadWholeAndTheLastLoadedIsAskedFirst)
{
    // Comment lines push the modules past the first 2048 bytes of the section.
    std::string lines;
    for (int i = 0; i < 80; ++i)
        lines += ";" + std::string(60, 'c') + "\r\n";
    lines += Line("First", "order_Load") + "\r\n" + Line("Second", "order_Load") + "\r\n";
    WriteSection(lines);
    ASSERT_GT(lines.size(), 4096u);
    ASSERT_EQ(SPM_LoadAll(nullptr), 1);
    EXPECT_TRUE(g_lines.empty()) << g_lines.front();
    ASSERT_NE(SPM_ModuleAt(0), nullptr);
    EXPECT_STREQ(SPM_ModuleAt(0)->name, "Second");
    EXPECT_STREQ(SPM_ModuleAt(1)->name, "First");
    EXPECT_EQ(SPM_ModuleAt(2), nullptr);

    HeaderBlock block = {};
    EXPECT_EQ(SPM_ListAbilities(nullptr, &block), SPM_RESULT_OK);
    EXPECT_EQ(Order(&block), "Second First ");
    HDR_FreeHeaders(block.firstHeader);

    // Both decline preprocessing: both are asked, newest first, nothing chosen.
    block = {};
    SpmRecord *chosen = nullptr;
    HeaderBlock *replacement = nullptr;
    EXPECT_EQ(SPM_PreprocessRequest(nullptr, &block, &replacement, &chosen), SPM_RESULT_OK);
    EXPECT_EQ(Order(&block), "Second First ");
    EXPECT_EQ(chosen, nullptr);
    HDR_FreeHeaders(block.firstHeader);

    // The newest is the menu's first item, with its help text.
    HMENU bar = CreateMenu();
    HMENU edit = CreatePopupMenu();
    AppendMenuA(edit, MF_STRING, SPM_MENU_BEFORE, "P&references...");
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(edit), "&Edit");
    SPM_BuildMenu(bar);
    char text[64] = "";
    GetMenuStringA(edit, 0, text, sizeof text, MF_BYPOSITION);
    EXPECT_STREQ(text, "&Security");
    HMENU security = GetSubMenu(edit, 0);
    ASSERT_NE(security, nullptr);
    GetMenuStringA(security, 0, text, sizeof text, MF_BYPOSITION);
    EXPECT_STREQ(text, "Second...");
    EXPECT_EQ(GetMenuItemID(security, 0), SPM_FIRST_MENU_ID + 1);
    EXPECT_EQ(GetMenuItemID(security, 1), SPM_FIRST_MENU_ID);
    EXPECT_STREQ(SPM_MenuHelpText(SPM_FIRST_MENU_ID), "Order help");
    EXPECT_EQ(SPM_MenuHelpText(SPM_FIRST_MENU_ID + 2), nullptr);
    EXPECT_EQ(SPM_MenuCommand(nullptr, SPM_FIRST_MENU_ID + 5, nullptr), SPM_RESULT_UNSUPPORTED);
    DestroyMenu(bar);
}

TEST_F(SpmHostTest, EmptySectionLoadsNothingAndAddsNoMenu)
{
    WriteSection("");
    ASSERT_EQ(SPM_LoadAll(nullptr), 1);
    EXPECT_EQ(SPM_ModuleAt(0), nullptr);
    HMENU bar = CreateMenu();
    SPM_BuildMenu(bar);
    EXPECT_EQ(GetMenuItemCount(bar), 0);
    DestroyMenu(bar);
    EXPECT_TRUE(g_lines.empty());
}

TEST_F(SpmHostTest, RefusedLinesAreReportedWithTheirReasonAndLeaveNothing)
{
    struct Case {
        std::string line;
        const char *reason;
    };
    const Case cases[] = {
        {"Plain=order_Load", "Could not load Security Protocol Module: Plain=order_Load"},
        {"Plain=order_Load,", "Could not load Security Protocol Module: "},
        // No "Name=": still a module line the user wrote, not passed over.
        {"Lost,C:\\nowhere\\missing.dll", "Could not load Security Protocol Module: "},
        {"just words", "Could not load Security Protocol Module: just words"},
        {"Lost=order_Load,C:\\nowhere\\missing.dll", "Could not find DLL for Security Protocol Module: "},
        {Line("NoEntry", "absent_Load"), "Could not find Load Entry Point in Security Protocol Module: "},
        {Line("Old", "badver_Load"), "Version mismatch in Security Protocol Module: "},
        {Line("Fails", "keyfail_Load"), "Could not load Security Protocol Module: "},
        // Relative paths stay below the program directory.
        {"Climb=order_Load,..\\net\\spmtestmod.dll", "Could not load Security Protocol Module: "},
        {"Drive=order_Load,C:spmtestmod.dll", "Could not load Security Protocol Module: "},
    };
    for (const Case &c : cases) {
        g_lines.clear();
        EXPECT_EQ(SPM_LoadOne(nullptr, c.line.c_str()), 0) << c.line;
        ASSERT_EQ(g_lines.size(), 1u) << c.line;
        EXPECT_EQ(g_lines[0], c.reason + (c.line.find(',') == std::string::npos ? std::string()
                                                                                 : c.line))
            << c.line;
    }
    EXPECT_EQ(SPM_ModuleAt(0), nullptr);
    // The module that registered a keyword and then failed left no registration.
    HeaderBlock response = {};
    HeaderNode header = {nullptr, const_cast<char *>("X-Fail"), const_cast<char *>("x"), nullptr,
                         nullptr};
    response.firstHeader = response.lastHeader = &header;
    HeaderNode *match = nullptr;
    EXPECT_EQ(SPM_FindSchemeModule(0, &response, &match), nullptr);
    // A relative path without ".." loads from the program directory.
    g_lines.clear();
    EXPECT_EQ(SPM_LoadOne(nullptr, "Near=order_Load,spmtestmod.dll"), 1);
    EXPECT_TRUE(g_lines.empty());
}

TEST_F(SpmHostTest, ModuleThatFaultsWhileLoadingIsUnloadedAndReported)
{
    WriteSection(Line("Crash", "fault_Load") + "\r\n" + Line("After", "order_Load") + "\r\n");
    ASSERT_EQ(SPM_LoadAll(nullptr), 1);
    ASSERT_EQ(g_lines.size(), 2u);
    EXPECT_EQ(g_lines[0],
              "An ACCESS VIOLATION occurred while loading a Security Protocol Module 'Crash'.");
    EXPECT_EQ(g_lines[1], "Could not load Security Protocol Module: " + Line("Crash", "fault_Load"));
    // Loading went on with the next line; the faulty one is gone with its keyword.
    ASSERT_NE(SPM_ModuleAt(0), nullptr);
    EXPECT_STREQ(SPM_ModuleAt(0)->name, "After");
    EXPECT_EQ(SPM_ModuleAt(1), nullptr);
    HeaderNode header = {nullptr, const_cast<char *>("X-Fault"), nullptr, nullptr, nullptr};
    HeaderBlock response = {&header, &header, nullptr, nullptr, nullptr, nullptr, nullptr, 0};
    EXPECT_EQ(SPM_FindSchemeModule(0, &response, nullptr), nullptr);
}

// The guard takes only what is left of a fault in the module's own code:
// one the system handles inside the module's call (IsBadReadPtr) leaves the
// module loaded, one in the host's own code is no module fault.
TEST_F(SpmHostTest, GuardTakesOnlyUnhandledFaultsOfTheModulesOwnCode)
{
    ASSERT_EQ(SPM_LoadOne(nullptr, Line("Probe", "probe_Load").c_str()), 1)
        << (g_lines.empty() ? std::string() : g_lines.front());
    EXPECT_TRUE(g_lines.empty()) << g_lines.front();
    ASSERT_NE(SPM_ModuleAt(0), nullptr);
    EXPECT_STREQ(SPM_ModuleAt(0)->displayName, "Probe");

    HMODULE library = LoadLibraryA(module_.c_str());
    ASSERT_NE(library, nullptr);
    auto entry = reinterpret_cast<SpmLoadEntry>(
        reinterpret_cast<void *>(GetProcAddress(library, "badclear_Load")));
    ASSERT_NE(entry, nullptr);
    SpmRecord record = {};
    std::strcpy(record.name, "Clear");
    EXPECT_TRUE(FaultPassesTheGuard(entry, &record)) << "the host's own fault was taken for the module's";
    EXPECT_TRUE(g_lines.empty()) << g_lines.front();

    // The guard works as before after that.
    entry = reinterpret_cast<SpmLoadEntry>(
        reinterpret_cast<void *>(GetProcAddress(library, "fault_Load")));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(SPM_CallLoadEntry(entry, nullptr, &record), SPM_RESULT_FAULT);
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0],
              "An ACCESS VIOLATION occurred while loading a Security Protocol Module 'Clear'.");
    SPM_ForgetSchemes(&record);
    FreeLibrary(library);
}

// A module's dialog can outlast its load: the load's end clears the
// context's window, and the module's end of the dialog must still give the
// parent block back.
TEST_F(SpmHostTest, DialogParentIsTakenBackAfterTheLoadEnded)
{
    BrowserWindow window = {};
    HttpHostContext context = {&window, nullptr};
    int begin = 1;
    void *parent = nullptr;
    ASSERT_EQ(SPM_HostCallback(&context, SPMH_DIALOG_PARENT, &begin, &parent), SPMH_DONE);
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(static_cast<SpmDialogParent *>(parent)->instance, GetModuleHandleA(nullptr));

    context = HttpHostContext{};
    begin = 0;
    EXPECT_EQ(SPM_HostCallback(&context, SPMH_DIALOG_PARENT, &begin, &parent), SPMH_DONE);
    EXPECT_EQ(parent, nullptr) << "the parent block was kept";
    // Without any context at all, too; an end without a block is no fault.
    begin = 1;
    context.window = &window;
    ASSERT_EQ(SPM_HostCallback(&context, SPMH_DIALOG_PARENT, &begin, &parent), SPMH_DONE);
    begin = 0;
    EXPECT_EQ(SPM_HostCallback(nullptr, SPMH_DIALOG_PARENT, &begin, &parent), SPMH_DONE);
    EXPECT_EQ(parent, nullptr);
    EXPECT_EQ(SPM_HostCallback(nullptr, SPMH_DIALOG_PARENT, &begin, &parent), SPMH_DONE);
    EXPECT_EQ(SPM_HostCallback(nullptr, SPMH_DIALOG_PARENT, &begin, nullptr), SPMH_BAD_ARGUMENT);
    EXPECT_EQ(SPM_HostCallback(nullptr, SPMH_DIALOG_PARENT, nullptr, &parent), SPMH_BAD_ARGUMENT);
}

TEST_F(SpmHostTest, FaultInAnOperationIsReportedAndTheModuleStays)
{
    ASSERT_EQ(SPM_LoadOne(nullptr, Line("Shaky", "faulty_Load").c_str()), 1);
    HeaderBlock *request = static_cast<HeaderBlock *>(MEM_Alloc(sizeof(HeaderBlock)));
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(SPM_CallListAbilities(nullptr, SPM_ModuleAt(0), request), SPM_RESULT_FAULT);
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0],
              "An ACCESS VIOLATION occurred in 'ListAbilities' in Security Protocol Module 'Shaky'.");
    // The loop stops at the failure and hands it on.
    EXPECT_EQ(SPM_ListAbilities(nullptr, request), SPM_RESULT_FAULT);
    EXPECT_EQ(SPM_CallCheck200(nullptr, SPM_ModuleAt(0), nullptr, request, nullptr),
              SPM_RESULT_FAULT);
    EXPECT_NE(g_lines.back().find("'Check200'"), std::string::npos);
    // Still loaded, and still answering.
    ASSERT_NE(SPM_ModuleAt(0), nullptr);

    // A module that offers the request itself as its replacement: the slot
    // comes back empty and the request is sent as it stands, never freed twice.
    HeaderBlock *replacement = nullptr;
    HeaderBlock response = {};
    EXPECT_EQ(SPM_CallProcessResponse(nullptr, SPM_ModuleAt(0), nullptr, request, &response,
                                      &replacement, 1),
              SPM_RESULT_RESEND);
    EXPECT_EQ(replacement, nullptr);
    EXPECT_EQ(SPM_CallPreprocess(nullptr, SPM_ModuleAt(0), request, &replacement, 1),
              SPM_RESULT_OK);
    EXPECT_EQ(replacement, nullptr);
    HDR_Free(request);
}

TEST_F(SpmHostTest, HostCodesCheckTheirArguments)
{
    void *out = nullptr;
    SpmWord size = 0;
    EXPECT_EQ(SPM_HostCallback(nullptr, SPMH_ALLOC, &size, &out), SPMH_BAD_ARGUMENT);
    EXPECT_EQ(SPM_HostCallback(nullptr, SPMH_ALLOC, nullptr, &out), SPMH_BAD_ARGUMENT);
    size = 16;
    EXPECT_EQ(SPM_HostCallback(nullptr, SPMH_ALLOC, &size, nullptr), SPMH_BAD_ARGUMENT);
    EXPECT_EQ(SPM_HostCallback(nullptr, SPMH_ALLOC_ZEROED, &size, &out), SPMH_DONE);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(static_cast<char *>(out)[15], 0);
    EXPECT_EQ(SPM_HostCallback(nullptr, SPMH_FREE, out, nullptr), SPMH_DONE);
    EXPECT_EQ(SPM_HostCallback(nullptr, SPMH_FREE, nullptr, nullptr), SPMH_DONE);
    EXPECT_EQ(SPM_HostCallback(nullptr, SPMH_CLEAR, nullptr, nullptr), SPMH_BAD_ARGUMENT);
    SpmWord word = 7;
    EXPECT_EQ(SPM_HostCallback(nullptr, SPMH_CLEAR, &word, nullptr), SPMH_DONE);
    EXPECT_EQ(word, 0u);
    MEM_FailAfter(0);
    EXPECT_EQ(SPM_HostCallback(nullptr, SPMH_ALLOC, &size, &out), SPMH_NO_MEMORY);
    MEM_FailAfter(-1);
    int begin = 1;
    EXPECT_EQ(SPM_HostCallback(nullptr, SPMH_DIALOG_PARENT, &begin, &out), SPMH_BAD_ARGUMENT);
    SpmWord retarget[SPM_RETARGET_WORDS] = {};
    EXPECT_EQ(SPM_HostCallback(nullptr, SPMH_RETARGET, retarget, nullptr), SPMH_BAD_ARGUMENT);
    EXPECT_EQ(SPM_HostCallback(nullptr, SPMH_PARSE_HEADER, nullptr, &out), SPMH_BAD_ARGUMENT);
    EXPECT_EQ(SPM_HostCallback(nullptr, SPMH_NOP, nullptr, nullptr), SPMH_DONE);
    EXPECT_EQ(SPM_HostCallback(nullptr, 0x1007, nullptr, nullptr), SPMH_UNKNOWN_CODE);
    EXPECT_EQ(SPM_HostCallback(nullptr, SPMH_SHOW_ERROR, const_cast<char *>("module says"), nullptr),
              SPMH_DONE);
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0], "module says");
}

}  // namespace
