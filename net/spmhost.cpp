// The security protocol module host (see net/spmhost.h).
#include "net/spmhost.h"

#include <cstdint>
#include <cstring>

#include "core/error.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/restext.h"
#include "core/str.h"
#include "core/window.h"
#include "net/httpmsg.h"
#include "net/httpreq.h"

namespace {

constexpr char kSection[] = "SecurityProtocols";

// The record is a block of its own because the module and the scheme registrations know it by
// pointer. ReleaseModule frees both blocks and the library.
struct SpmModule {
    SpmModule *next;
    SpmRecord *record;
    HMODULE library;
    // Sixteen bits, as a menu command arrives in a 16-bit word; SPM_LoadOne refuses a module once
    // the numbers run past 0xFFFF.
    uint16_t menuId;
};

// The loops below follow this order, so the module loaded last is asked first.
SpmModule *g_modules = nullptr;  // newest first
UINT g_nextMenuId = SPM_FIRST_MENU_ID;
// Both overrides keep the caller's pointer without copying, so the strings must outlive their use
// here.
const char *g_iniOverride = nullptr;
const char *g_dirOverride = nullptr;

// ---- The guard ------------------------------------------------------------------------
//
// mingw has no __try: the call runs under a frame-based handler of the
// guard's own (a registration record on i686, the unwind data of a small
// trampoline on x86_64).  Handlers nearer the fault see it first, so one the
// module or the system code it calls handles itself (IsBadReadPtr) never
// reaches the guard.  The guard takes only an access violation raised inside
// the module's image and jumps back to the call's start, abandoning the
// module's frames; a fault in the browser's own code, even one run from a
// module's dialog, goes on as if no guard were there.

struct GuardFrame {
#if defined(__i386__)
    // On i686 the system passes this record's address as the establisher, so the handler can cast
    // it straight to the GuardFrame.
    EXCEPTION_REGISTRATION_RECORD registration;  // first: the handler gets its address
#endif
    void *jump[5];     // __builtin_setjmp's buffer
    void *chain;       // the thread's handler chain at the call
    // The end is exclusive. When both are 0 no address matches and the guard takes no fault at
    // all.
    uintptr_t imageStart, imageEnd;  // the called module's image
};

}  // namespace

extern "C" EXCEPTION_DISPOSITION NTAPI SPM_GuardHandler(EXCEPTION_RECORD *record, void *establisher,
                                                        CONTEXT *, void *);

#if defined(__x86_64__)
// SPM_GuardedInvoke(routine, argument, frame) calls routine(argument) with
// SPM_GuardHandler as the language handler of its own frame, which keeps
// the GuardFrame at 32 bytes above the frame's stack pointer.
extern "C" void SPM_GuardedInvoke(void (*routine)(void *), void *argument, GuardFrame *frame);
// The 40 bytes are 32 of home space for the callee plus one word for the GuardFrame pointer; with
// the return address that makes 48, which keeps the stack aligned to 16. The nop keeps the return
// address out of the epilogue, where the unwinder would not look for a handler. Offset 32 must
// agree with SPM_GuardHandler.
asm(".text\n"
    ".def SPM_GuardedInvoke; .scl 3; .type 32; .endef\n"
    "SPM_GuardedInvoke:\n"
    ".seh_proc SPM_GuardedInvoke\n"
    "    subq $40, %rsp\n"
    ".seh_stackalloc 40\n"
    ".seh_endprologue\n"
    ".seh_handler SPM_GuardHandler, @except\n"
    "    movq %r8, 32(%rsp)\n"
    "    movq %rcx, %rax\n"
    "    movq %rdx, %rcx\n"
    "    callq *%rax\n"
    "    nop\n"
    "    addq $40, %rsp\n"
    "    ret\n"
    ".seh_endproc\n");
#endif

EXCEPTION_DISPOSITION NTAPI SPM_GuardHandler(EXCEPTION_RECORD *record, void *establisher, CONTEXT *,
                                             void *)
{
    // The handler is also called while frames are being unwound; it must not jump then.
    if ((record->ExceptionFlags & EXCEPTION_UNWIND)
        || record->ExceptionCode != EXCEPTION_ACCESS_VIOLATION)
        return ExceptionContinueSearch;
#if defined(__x86_64__)
    // The establisher is the trampoline's stack pointer after its prologue, so the slot it stored
    // the frame in lies 32 bytes above.
    GuardFrame *frame = *reinterpret_cast<GuardFrame **>(static_cast<char *>(establisher) + 32);
#else
    auto *frame = reinterpret_cast<GuardFrame *>(establisher);
#endif
    // This is where the faulting instruction lies, not the memory it tried to reach.
    const auto at = reinterpret_cast<uintptr_t>(record->ExceptionAddress);
    if (at < frame->imageStart || at >= frame->imageEnd)
        return ExceptionContinueSearch;
    // Control reappears at the setjmp in RunGuardedCall. Nothing in the abandoned frames is
    // cleaned up: locks and memory the module held stay as they were.
    __builtin_longjmp(frame->jump, 1);
}

namespace {

}  // namespace

// The thread's chain of handler records (the TEB's first word).  Frame
// handlers are called below records that the system pushes on it (Wine does
// so on x86_64 as well), and the module may have pushed its own: the jump
// back abandons them all, so the chain goes back to what it was at the call.
void *SPM_ThreadChain()
{
    void *chain;
#if defined(__x86_64__)
    asm volatile("movq %%gs:0, %0" : "=r"(chain));
#else
    asm volatile("movl %%fs:0, %0" : "=r"(chain));
#endif
    return chain;
}

void SPM_SetThreadChain(void *chain)
{
#if defined(__x86_64__)
    // The memory clobber keeps the compiler from moving stores across this one; a registration
    // record must be complete before it joins the chain.
    asm volatile("movq %0, %%gs:0" : : "r"(chain) : "memory");
#else
    asm volatile("movl %0, %%fs:0" : : "r"(chain) : "memory");
#endif
}

namespace {

// The image a routine lies in; an empty range when it lies in none.
void ImageOf(const void *routine, uintptr_t *start, uintptr_t *end)
{
    *start = *end = 0;
    HMODULE image = nullptr;
    // The reference count is left alone, so the handle needs no FreeLibrary.
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS
                                | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<const char *>(routine), &image)
        || !image)
        return;
    // A module handle is the image's base address; the DOS header there leads to the NT headers,
    // which give the size in memory.
    const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(image);
    const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(
        reinterpret_cast<const char *>(image) + dos->e_lfanew);
    *start = reinterpret_cast<uintptr_t>(image);
    *end = *start + nt->OptionalHeader.SizeOfImage;
}

// Everything for one call behind a single pointer, the only argument the trampoline passes on. The
// result is kept here too, outside RunGuardedCall's frame, so it can still be set after the jump
// back.
struct GuardedCall {
    SpmLoadEntry entry;  // the load entry, else the dispatch routine with `code`
    uint32_t code;
    HttpHostContext *context;
    SpmRecord *record;
    SpmWord *block;
    SpmResult result;
};

void CallModule(void *argument)
{
    auto *call = static_cast<GuardedCall *>(argument);
    if (call->entry)
        call->result = call->entry(SPM_HostCallback, call->context, call->record);
    else
        call->result = call->record->dispatch(call->code, SPM_HostCallback, call->context,
                                              call->record, call->block);
}

// Out of line, so the jump buffer, and on i686 the registration record, belong to a frame that
// lasts exactly as long as the call.
__attribute__((noinline)) void RunGuardedCall(GuardedCall *call)
{
    GuardFrame frame = {};
    const void *routine = call->entry ? reinterpret_cast<const void *>(call->entry)
                                      : reinterpret_cast<const void *>(call->record->dispatch);
    // The range has to be filled before the call starts, since the handler decides by it.
    ImageOf(routine, &frame.imageStart, &frame.imageEnd);
    frame.chain = SPM_ThreadChain();
    // Zero on the way in, 1 when the handler jumps back. The chain is restored first, because its
    // head may still point at a record in an abandoned frame.
    if (__builtin_setjmp(frame.jump)) {
        SPM_SetThreadChain(frame.chain);
        call->result = SPM_RESULT_FAULT;
        return;
    }
#if defined(__x86_64__)
    SPM_GuardedInvoke(CallModule, call, &frame);
#else
    // The old head becomes the next record, so faults the guard declines go on to the handlers
    // installed earlier.
    frame.registration.Next = static_cast<EXCEPTION_REGISTRATION_RECORD *>(frame.chain);
    frame.registration.Handler = SPM_GuardHandler;
    SPM_SetThreadChain(&frame.registration);
    CallModule(call);
    // The record lives in this stack frame and has to leave the chain before the function returns.
    SPM_SetThreadChain(frame.chain);
#endif
}

void ReportText(const char *text)
{
    ERR_Report(nullptr, ERR_ID_CARRIER, text, "");
}

// Runs the call; on a fault reports 134 (no operation name) or 141.
SpmResult Guarded(GuardedCall *call, const char *operation)
{
    call->result = SPM_RESULT_FAILED;
    RunGuardedCall(call);
    // A module that returns this value itself is reported the same way as a fault that was caught.
    if (call->result == SPM_RESULT_FAULT) {
        char text[ERR_TEXT_MAX + 1];
        const char *name = call->record ? call->record->name : "";
        // With an operation the message takes two texts, operation and module name; without one it
        // takes just the name.
        const char *texts[] = {operation ? operation : name, name};
        ERR_FormatMessage(text, sizeof text, operation ? SPM_TEXT_ACCESS_OP : SPM_TEXT_ACCESS_LOAD,
                          texts, operation ? 2 : 1, nullptr, 0);
        ReportText(text);
    }
    return call->result;
}

SpmResult Dispatch(uint32_t code, HttpHostContext *context, SpmRecord *record, SpmWord *block,
                   const char *operation)
{
    // SPM_ListAbilities passes over this result, so a module without a dispatch routine doesn't
    // stop the load.
    if (!record || !record->dispatch)
        return SPM_RESULT_UNSUPPORTED;
    GuardedCall call = {nullptr, code, context, record, block, 0};
    return Guarded(&call, operation);
}

// A replacement slot that holds a block the load owns already (the request
// or the response) is emptied, so nothing is freed twice; a replacement of
// the request by itself means the edited request goes out.
SpmResult KeepReplacementSound(SpmResult result, SpmWord *slot, const HeaderBlock *request,
                               const HeaderBlock *response, SpmResult sameResult)
{
    // When the slot names the request and the result is SPM_RESULT_REPLACE, SPM_CallPreprocess
    // returns SPM_RESULT_OK and SPM_CallProcessResponse SPM_RESULT_RESEND. Other results pass
    // unchanged, but the slot is emptied all the same.
    auto *block = reinterpret_cast<HeaderBlock *>(*slot);
    if (block && (block == request || block == response)) {
        *slot = 0;
        if (result == SPM_RESULT_REPLACE)
            return sameResult;
    }
    return result;
}

// ---- Host codes -------------------------------------------------------------------------

SpmResult Allocate(void *argument, void **out, bool zeroed)
{
    // The argument points at the size, not at a block; a size of 0 is refused.
    auto *size = static_cast<SpmWord *>(argument);
    if (!size || !*size || !out)
        return SPMH_BAD_ARGUMENT;
    (void)zeroed;  // MEM_Alloc zeroes every block
    *out = MEM_Alloc(*size);
    return *out ? SPMH_DONE : SPMH_NO_MEMORY;
}

// A begin and an end belong together: begin hands out a block through *out, and end expects that
// same block in *out.
SpmResult DialogParent(HttpHostContext *context, void *argument, void **out)
{
    auto *begin = static_cast<int *>(argument);
    if (!begin || !out)
        return SPMH_BAD_ARGUMENT;
    if (!*begin) {
        // The load may have ended while the dialog was up and taken its
        // window from the context: the block comes back all the same.
        MEM_Free(*out);
        *out = nullptr;
        return SPMH_DONE;
    }
    // Only the begin needs a window, so this test comes after the end has been dealt with.
    if (!context || !context->window)
        return SPMH_BAD_ARGUMENT;
    auto *parent = static_cast<SpmDialogParent *>(MEM_Alloc(sizeof(SpmDialogParent)));
    if (!parent)
        return SPMH_NO_MEMORY;
    parent->instance = GetModuleHandleA(nullptr);
    parent->parentWindow = context->window->frame;
    *out = parent;
    return SPMH_DONE;
}

// ---- Loading ------------------------------------------------------------------------------

void ReportLoadFailure(int reason, const char *line)
{
    char text[256];
    RES_GetStringInto(reason, text, sizeof text);
    ERR_Report(nullptr, ERR_ID_CARRIER, text, line);
}

// Takes a module at any stage of loading, as the parts not reached yet are NULL. The registrations
// go first because they refer to the record, which is freed afterwards.
void ReleaseModule(SpmModule *module)
{
    if (!module)
        return;
    if (module->record)
        SPM_ForgetSchemes(module->record);
    if (module->library)
        FreeLibrary(module->library);
    MEM_Free(module->record);
    MEM_Free(module);
}

size_t ReadIniSection(void *context, char *buffer, size_t size)
{
    const auto *path = static_cast<const char *>(context);
    // Returns size - 2 when the section did not fit, so a cut section can be told from a whole
    // one.
    const DWORD length = GetPrivateProfileSectionA(kSection, buffer,
                                                   static_cast<DWORD>(size), path);
    return length;
}

const char *IniPath()
{
    return g_iniOverride ? g_iniOverride : g_prefs.iniPath;
}

}  // namespace

// NULL for either goes back to the configured INI file or the program's own directory.
void SPM_SetSources(const char *iniPath, const char *programDir)
{
    g_iniOverride = iniPath;
    g_dirOverride = programDir;
}

// Runs inside a module's guarded call, but a fault here lies in the browser's image, so the guard
// lets it pass. The context may be NULL except for beginning a dialog and for SPMH_RETARGET.
SpmResult SPM_HostCallback(void *contextWord, uint32_t code, void *argument, void **out)
{
    auto *context = static_cast<HttpHostContext *>(contextWord);
    switch (code) {
    case SPMH_CLEAR:
        if (!argument)
            return SPMH_BAD_ARGUMENT;
        *static_cast<SpmWord *>(argument) = 0;
        return SPMH_DONE;
    case SPMH_ALLOC:
        return Allocate(argument, out, false);
    case SPMH_ALLOC_ZEROED:
        return Allocate(argument, out, true);
    case SPMH_FREE:
        MEM_Free(argument);
        return SPMH_DONE;
    case SPMH_SHOW_ERROR:
        if (argument)
            ReportText(static_cast<const char *>(argument));
        return SPMH_DONE;
    case SPMH_NOP:
        return SPMH_DONE;
    case SPMH_REGISTER_KEYWORD:
        return SPM_RegisterScheme(static_cast<const SpmWord *>(argument));
    case SPMH_DIALOG_PARENT:
        return DialogParent(context, argument, out);
    case SPMH_PARSE_HEADER:
        if (!argument || !out)
            return SPMH_BAD_ARGUMENT;
        *out = HDR_ParseParams(static_cast<const HeaderNode *>(argument));
        // The parsed node belongs to the module from here on; a NULL result is reported as a
        // failure, with *out NULL too.
        return *out ? SPMH_DONE : SPMH_FAILED;
    case SPMH_RETARGET: {
        auto *block = static_cast<const SpmWord *>(argument);
        // Retargeting changes a running load, so both its window and its request must still be in
        // the context.
        if (!context || !context->window || !context->request || !block)
            return SPMH_BAD_ARGUMENT;
        const auto *url = reinterpret_cast<const char *>(block[SPM_RETARGET_URL]);
        auto *request = reinterpret_cast<HeaderBlock *>(block[SPM_RETARGET_REQUEST]);
        if (!url || !request)
            return SPMH_BAD_ARGUMENT;
        return HTTP_RetargetRequest(context->window, context->request, url, request)
                   ? SPMH_DONE
                   : SPMH_FAILED;
    }
    default:
        return SPMH_UNKNOWN_CODE;
    }
}

int SPM_LoadAll(HttpHostContext *context)
{
    // The cast only fits the path through the reader's untyped context; ReadIniSection treats it
    // as const again.
    char *section = SPM_ReadSection(ReadIniSection, const_cast<char *>(IniPath()));
    if (!section)
        return 0;
    // The section is a row of strings closed by an empty one: "a=1" is 3 characters, so the next
    // line starts 4 further on. A refused line doesn't stop the rest, and the return value 1 says
    // that a section was read, not that anything loaded.
    for (char *line = section; *line; line += std::strlen(line) + 1)
        if (*line != ';')
            SPM_LoadOne(context, line);
    MEM_Free(section);
    return 1;
}

int SPM_LoadOne(HttpHostContext *context, const char *line)
{
    SpmLine parsed;
    const int how = SPM_ParseLine(line, &parsed);
    if (how == SPM_LINE_SKIP) {
        // No "Name=" part, yet the user meant a module: said like any refusal.
        if (line && *line)
            ReportLoadFailure(SPM_TEXT_LOAD_FAILED, line);
        return 0;
    }
    auto *module = static_cast<SpmModule *>(MEM_Alloc(sizeof(SpmModule)));
    // The blocks come zeroed, so ReleaseModule can be called at any of the exits below.
    if (module)
        module->record = static_cast<SpmRecord *>(MEM_Alloc(sizeof(SpmRecord)));
    int reason = SPM_TEXT_LOAD_FAILED;
    char path[MAX_PATH];
    char programDir[MAX_PATH] = "";
    if (g_dirOverride)
        STR_CopyN(programDir, g_dirOverride, sizeof programDir);
    else
        PREF_GetProgramDir(programDir, sizeof programDir);
    // The path is resolved only for a line that parsed fully; the tests before it guard the use of
    // parsed.path.
    if (!module || !module->record || how != SPM_LINE_OK
        || !SPM_ResolvePath(parsed.path, programDir, path, sizeof path)) {
        ReleaseModule(module);
        ReportLoadFailure(reason, line);
        return 0;
    }
    // Has to precede the load entry, as a fault there is reported with the name in the record.
    std::memcpy(module->record->name, parsed.name, sizeof parsed.name);

    // The error mode holds for the whole process, so it is put back right after the load.
    // Meanwhile a missing file brings no system message box; the failure is reported below
    // instead.
    const UINT previous = SetErrorMode(SEM_NOOPENFILEERRORBOX | SEM_FAILCRITICALERRORS);
    // The flag makes the loader look for the DLL's own dependencies beside the DLL rather than
    // beside the program.
    module->library = LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    SetErrorMode(previous);
    SpmResult result = SPM_RESULT_FAILED;
    if (!module->library) {
        reason = SPM_TEXT_NO_DLL;
    } else if (auto entry = reinterpret_cast<SpmLoadEntry>(
                   reinterpret_cast<void *>(GetProcAddress(module->library, parsed.entry)));
               !entry) {
        reason = SPM_TEXT_NO_ENTRY;
    } else {
        result = SPM_CallLoadEntry(entry, context, module->record);
        if (result == SPM_RESULT_VERSION)
            reason = SPM_TEXT_VERSION;
    }
    // The result still reads SPM_RESULT_FAILED when the entry was missing. SPM_RESULT_VERSION,
    // 0x4103, masks to 0x4100 and is refused; SPM_RESULT_DECLINED, 0x4003, masks to 0x4000, so
    // that module stays loaded.
    if (!module->library || SPM_IsFailure(result) || g_nextMenuId > 0xFFFF) {
        // Keywords it registered before failing go with it.
        ReleaseModule(module);
        ReportLoadFailure(reason, line);
        return 0;
    }
    module->menuId = static_cast<uint16_t>(g_nextMenuId++);
    module->next = g_modules;
    g_modules = module;
    return 1;
}

void SPM_UnloadAll(HttpHostContext *context)
{
    while (g_modules) {
        SpmModule *module = g_modules;
        // Taken off the list before its unload call, so anything that walks the list meanwhile no
        // longer finds it.
        g_modules = module->next;
        // The library and the record must both still be there, since the dispatch routine lives in
        // the one and gets the other.
        SPM_CallUnload(context, module->record);
        SPM_ForgetSchemes(module->record);
        ReleaseModule(module);
    }
    // With no module left, the numbers can be given out again without clashing.
    g_nextMenuId = SPM_FIRST_MENU_ID;
}

// Index 0 is the newest module; an index past the last gives NULL.
SpmRecord *SPM_ModuleAt(int index)
{
    for (SpmModule *module = g_modules; module; module = module->next)
        if (index-- == 0)
            return module->record;
    return nullptr;
}

// ---- Guarded single calls ---------------------------------------------------------------------

SpmResult SPM_CallLoadEntry(SpmLoadEntry entry, HttpHostContext *context, SpmRecord *record)
{
    if (!entry || !record)
        return SPM_RESULT_UNSUPPORTED;
    // Set before the call so that the module can compare it and answer SPM_RESULT_VERSION.
    record->version = SPM_INTERFACE_VERSION;
    GuardedCall call = {entry, 0, context, record, nullptr, 0};
    return Guarded(&call, nullptr);
}

SpmResult SPM_CallUnload(HttpHostContext *context, SpmRecord *record)
{
    // A module without a dispatch routine has nothing to be told, which counts as success.
    if (!record || !record->dispatch)
        return SPM_RESULT_OK;
    return Dispatch(SPM_OP_UNLOAD, context, record, nullptr, nullptr);
}

SpmResult SPM_CallListAbilities(HttpHostContext *context, SpmRecord *record, HeaderBlock *request)
{
    SpmWord block[SPM_LIST_WORDS] = {reinterpret_cast<SpmWord>(request)};
    return Dispatch(SPM_OP_LIST_ABILITIES, context, record, block, "ListAbilities");
}

SpmResult SPM_CallPreprocess(HttpHostContext *context, SpmRecord *record, HeaderBlock *request,
                             HeaderBlock **replacement, int quick)
{
    // The slot starts as 0, so a module that leaves it alone offers no replacement.
    SpmWord block[SPM_PRE_WORDS] = {reinterpret_cast<SpmWord>(request), 0,
                                    static_cast<SpmWord>(quick)};
    SpmResult result = Dispatch(SPM_OP_PREPROCESS, context, record, block, nullptr);
    // Has to run before the slot is handed out or freed: otherwise the HDR_Free below could free
    // the request its caller still owns.
    result = KeepReplacementSound(result, &block[SPM_PRE_REPLACEMENT], request, nullptr,
                                  SPM_RESULT_OK);
    // The replacement passes to the caller; when none is wanted it is freed here.
    if (replacement)
        *replacement = reinterpret_cast<HeaderBlock *>(block[SPM_PRE_REPLACEMENT]);
    else
        HDR_Free(reinterpret_cast<HeaderBlock *>(block[SPM_PRE_REPLACEMENT]));
    return result;
}

SpmResult SPM_CallProcessResponse(HttpHostContext *context, SpmRecord *record,
                                  HeaderNode *challenge, HeaderBlock *request,
                                  HeaderBlock *response, HeaderBlock **replacement, int quick)
{
    SpmWord block[SPM_RESPONSE_WORDS] = {
        reinterpret_cast<SpmWord>(challenge), reinterpret_cast<SpmWord>(request),
        reinterpret_cast<SpmWord>(response), 0, static_cast<SpmWord>(quick)};
    SpmResult result = Dispatch(SPM_OP_PROCESS_RESPONSE, context, record, block, nullptr);
    // The response is checked as well as the request, since the module was given both blocks and
    // could put either in the slot.
    result = KeepReplacementSound(result, &block[SPM_RESPONSE_REPLACEMENT], request, response,
                                  SPM_RESULT_RESEND);
    if (replacement)
        *replacement = reinterpret_cast<HeaderBlock *>(block[SPM_RESPONSE_REPLACEMENT]);
    else
        HDR_Free(reinterpret_cast<HeaderBlock *>(block[SPM_RESPONSE_REPLACEMENT]));
    return result;
}

SpmResult SPM_CallCheck200(HttpHostContext *context, SpmRecord *record, HeaderNode *match,
                           HeaderBlock *request, HeaderBlock *response)
{
    SpmWord block[SPM_CHECK_WORDS] = {reinterpret_cast<SpmWord>(match),
                                      reinterpret_cast<SpmWord>(request),
                                      reinterpret_cast<SpmWord>(response)};
    return Dispatch(SPM_OP_CHECK200, context, record, block, "Check200");
}

SpmResult SPM_CallMenuCommand(HttpHostContext *context, SpmRecord *record, SpmWord *block)
{
    return Dispatch(SPM_OP_MENU_COMMAND, context, record, block, "MenuCommand");
}

// ---- Loops ------------------------------------------------------------------------------------------

SpmResult SPM_ListAbilities(HttpHostContext *context, HeaderBlock *request)
{
    for (SpmModule *module = g_modules; module; module = module->next) {
        const SpmResult result = SPM_CallListAbilities(context, module->record, request);
        // SPM_RESULT_UNSUPPORTED has the failure bits, 0x4101, but only means that the module
        // takes no part; any other failure ends the round and is returned.
        if (SPM_IsFailure(result) && result != SPM_RESULT_UNSUPPORTED)
            return result;
    }
    return SPM_RESULT_OK;
}

// The first module to give one of the listed results takes the request, and older modules are not
// asked. When none does, *replacement and *chosen are left untouched, so the caller must set them
// beforehand.
SpmResult SPM_PreprocessRequest(HttpHostContext *context, HeaderBlock *request,
                                HeaderBlock **replacement, SpmRecord **chosen)
{
    for (SpmModule *module = g_modules; module; module = module->next) {
        HeaderBlock *offered = nullptr;
        // Quick is 1 in this round; a module that needs the user answers SPM_RESULT_NEED_DIALOG
        // and *chosen then names the one to call again.
        const SpmResult result = SPM_CallPreprocess(context, module->record, request, &offered, 1);
        switch (result) {
        case SPM_RESULT_OK:
        case SPM_RESULT_REPLACE:
        case SPM_RESULT_RESEND:
        case SPM_RESULT_NEED_DIALOG:
        case SPM_RESULT_ENVELOPE:
            if (chosen)
                *chosen = module->record;
            if (replacement)
                *replacement = offered;
            else
                HDR_Free(offered);
            return result;
        default:
            HDR_Free(offered);  // a module that passes keeps nothing it offered
            break;
        }
    }
    return SPM_RESULT_OK;
}

SpmRecord *SPM_FindSchemeModule(int status, HeaderBlock *response, HeaderNode **match)
{
    int report = 0;
    SpmRecord *record = SPM_MatchScheme(status, response, match, &report);
    // The text number is reported only when no module was found.
    if (!record && report)
        ERR_Report(nullptr, report, nullptr, nullptr);
    return record;
}

// ---- Menu -----------------------------------------------------------------------------------------------

void SPM_BuildMenu(HMENU menuBar)
{
    if (!menuBar || !g_modules)
        return;
    HMENU popup = CreatePopupMenu();
    if (!popup)
        return;
    int items = 0;
    for (SpmModule *module = g_modules; module; module = module->next) {
        char text[SPM_DISPLAY_NAME_SIZE + 4];
        // The buffer has 32 + 4 = 36 bytes; a limit of 33 leaves three for the dots.
        STR_CopyN(text, module->record->displayName, sizeof text - 3);
        std::strcat(text, "...");
        if (AppendMenuA(popup, MF_STRING, module->menuId, text))
            ++items;
    }
    // Once inserted, the popup belongs to the menu bar and goes with it. An empty or refused popup
    // has no owner and is destroyed here.
    if (!items || !InsertMenuA(menuBar, SPM_MENU_BEFORE, MF_BYCOMMAND | MF_POPUP | MF_STRING,
                               reinterpret_cast<UINT_PTR>(popup), "&Security"))
        DestroyMenu(popup);
}

const char *SPM_MenuHelpText(UINT id)
{
    // An empty help text gives NULL, the same as an id that is no module's. The pointer leads into
    // the record and ends with the module.
    for (SpmModule *module = g_modules; module; module = module->next)
        if (module->menuId == id)
            return module->record->helpText[0] ? module->record->helpText : nullptr;
    return nullptr;
}

SpmResult SPM_MenuCommand(HttpHostContext *context, UINT id, SpmWord *block)
{
    for (SpmModule *module = g_modules; module; module = module->next)
        if (module->menuId == id)
            return SPM_CallMenuCommand(context, module->record, block);
    // Reached for an id that no loaded module holds.
    return SPM_RESULT_UNSUPPORTED;
}

// ---- HttpLoadHooks ---------------------------------------------------------------------------------------

namespace {

int HookListAbilities(HttpHostContext *context, HeaderBlock *request)
{
    // The hook table passes results as int; the SPM_RESULT values fit, so the caller can compare
    // them unchanged.
    return static_cast<int>(SPM_ListAbilities(context, request));
}

int HookPreprocess(HttpHostContext *context, HeaderBlock *request, HeaderBlock **replacement,
                   SpmRecord **module)
{
    return static_cast<int>(SPM_PreprocessRequest(context, request, replacement, module));
}

int HookCallPreprocess(HttpHostContext *context, SpmRecord *module, HeaderBlock *request,
                       HeaderBlock **replacement, int quick)
{
    return static_cast<int>(SPM_CallPreprocess(context, module, request, replacement, quick));
}

int HookProcessResponse(HttpHostContext *context, SpmRecord *module, HeaderNode *challenge,
                        HeaderBlock *request, HeaderBlock *response, HeaderBlock **replacement,
                        int quick)
{
    return static_cast<int>(SPM_CallProcessResponse(context, module, challenge, request, response,
                                                    replacement, quick));
}

int HookCheck200(HttpHostContext *context, SpmRecord *module, HeaderNode *match,
                 HeaderBlock *request, HeaderBlock *response)
{
    return static_cast<int>(SPM_CallCheck200(context, module, match, request, response));
}

const char *HookModuleName(const SpmRecord *module)
{
    // Points into the record, so it is good only while the module stays loaded.
    return module ? module->name : nullptr;
}

}  // namespace

void SPM_InstallHooks()
{
    // Starts from the hooks in force, so the entries not set below keep their routines.
    HttpLoadHooks hooks = *HTTP_GetLoadHooks();
    hooks.listAbilities = HookListAbilities;
    hooks.preprocessRequest = HookPreprocess;
    // Looks at the list on each call, so the hooks may be installed before any module is loaded.
    hooks.modulesLoaded = [] { return g_modules ? 1 : 0; };
    hooks.callPreprocess = HookCallPreprocess;
    hooks.findSchemeModule = SPM_FindSchemeModule;
    hooks.callProcessResponse = HookProcessResponse;
    hooks.callCheck200 = HookCheck200;
    hooks.moduleName = HookModuleName;
    HTTP_SetLoadHooks(&hooks);
}
