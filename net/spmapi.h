// The interface between the browser and its security protocol modules
// (authentication and payment DLLs such as vexo).  Both sides include this
// header and nothing else of each other: a module links nothing of the
// browser.  Every block that crosses is host memory, allocated and freed
// through the host callback.
//
// Argument blocks are arrays of pointer-sized words, so the same block
// carries a pointer on both targets.  A "slot" is a word of the block that
// the callee fills in.
#pragma once

#include <cstddef>
#include <cstdint>

struct HeaderBlock;
struct HeaderNode;

using SpmWord = uintptr_t;
using SpmResult = uint32_t;

constexpr uint32_t SPM_INTERFACE_VERSION = 2;
constexpr size_t SPM_NAME_SIZE = 32;
constexpr size_t SPM_DISPLAY_NAME_SIZE = 32;
constexpr size_t SPM_HELP_TEXT_SIZE = 80;

// ---- Host codes (a module calls the host callback) --------------------------------
enum : uint32_t {
    SPMH_CLEAR = 0x1001,             // argument: SpmWord * set to 0
    SPMH_ALLOC = 0x1003,             // argument: SpmWord * {size}; out: the block
    SPMH_ALLOC_ZEROED = 0x1004,      // as SPMH_ALLOC, zeroed
    SPMH_FREE = 0x1005,              // argument: the block (may be NULL)
    SPMH_SHOW_ERROR = 0x1006,        // argument: const char * (may be NULL)
    SPMH_NOP = 0x1008,
    SPMH_REGISTER_KEYWORD = 0x1009,  // argument: SpmWord[3] {record, keyword, prefix or 0}
    SPMH_DIALOG_PARENT = 0x100A,     // argument: int * (1 begin, 0 end); out: SpmDialogParent *
    SPMH_PARSE_HEADER = 0x100B,      // argument: HeaderNode *; out: a new HeaderNode *
    SPMH_RETARGET = 0x100C,          // argument: SpmWord[2] {URL text, request HeaderBlock *}
};

// ---- Host results ---------------------------------------------------------------------
enum : uint32_t {
    SPMH_DONE = 0x2000,
    SPMH_FAILED = 0x2100,
    SPMH_UNKNOWN_CODE = 0x2101,
    SPMH_BAD_ARGUMENT = 0x2103,
    SPMH_NO_MEMORY = 0x2104,
};

// ---- Module operations (the host calls the dispatch routine) ----------------------------
enum : uint32_t {
    SPM_OP_UNLOAD = 0x3000,            // block: none
    SPM_OP_MENU_COMMAND = 0x3001,      // block: {URL slot}
    SPM_OP_LIST_ABILITIES = 0x3002,    // block: {request}
    SPM_OP_PROCESS_RESPONSE = 0x3003,  // block: {challenge, request, response, replacement slot, quick}
    SPM_OP_PREPROCESS = 0x3005,        // block: {request, replacement slot, quick}
    SPM_OP_CHECK200 = 0x3006,          // block: {match, request, response}
};

// Word indexes of the argument blocks.
enum {
    SPM_MENU_URL = 0,
    SPM_MENU_WORDS = 1,

    SPM_LIST_REQUEST = 0,
    SPM_LIST_WORDS = 1,

    SPM_RESPONSE_CHALLENGE = 0,
    SPM_RESPONSE_REQUEST = 1,
    SPM_RESPONSE_RESPONSE = 2,
    SPM_RESPONSE_REPLACEMENT = 3,
    SPM_RESPONSE_QUICK = 4,
    SPM_RESPONSE_WORDS = 5,

    SPM_PRE_REQUEST = 0,
    SPM_PRE_REPLACEMENT = 1,
    SPM_PRE_QUICK = 2,
    SPM_PRE_WORDS = 3,

    SPM_CHECK_MATCH = 0,
    SPM_CHECK_REQUEST = 1,
    SPM_CHECK_RESPONSE = 2,
    SPM_CHECK_WORDS = 3,

    SPM_REGISTER_RECORD = 0,
    SPM_REGISTER_KEYWORD = 1,
    SPM_REGISTER_PREFIX = 2,
    SPM_REGISTER_WORDS = 3,

    SPM_RETARGET_URL = 0,
    SPM_RETARGET_REQUEST = 1,
    SPM_RETARGET_WORDS = 2,
};

// ---- Module results ---------------------------------------------------------------------
enum : uint32_t {
    SPM_RESULT_OK = 0x4000,
    SPM_RESULT_REPLACE = 0x4001,      // use the block in the replacement slot
    SPM_RESULT_RESEND = 0x4002,       // send the request (edited in place) again
    SPM_RESULT_DECLINED = 0x4003,
    SPM_RESULT_UNWRAP = 0x4004,       // de-envelope the document
    SPM_RESULT_NEED_DIALOG = 0x4005,  // call again with quick 0 from the modal dialog step
    SPM_RESULT_OPEN_URL = 0x4006,     // open the URL left in the slot
    SPM_RESULT_ENVELOPE = 0x4008,     // envelope the request
    SPM_RESULT_FAILED = 0x4100,
    SPM_RESULT_UNSUPPORTED = 0x4101,
    SPM_RESULT_FAULT = 0x4102,
    SPM_RESULT_VERSION = 0x4103,
};

// Both bits 0x4000 and 0x0100 set.
constexpr bool SPM_IsFailure(SpmResult result)
{
    return (result & 0x4100u) == 0x4100u;
}

struct SpmRecord;

// Plain C routines.  The context is the host's own; a module hands it back
// untouched.
using SpmHostCallback = SpmResult (*)(void *context, uint32_t code, void *argument, void **out);
using SpmDispatch = SpmResult (*)(uint32_t code, SpmHostCallback host, void *context,
                                  SpmRecord *record, SpmWord *block);
using SpmLoadEntry = SpmResult (*)(SpmHostCallback host, void *context, SpmRecord *record);

// One per loaded module; allocated zeroed and freed by the host.
struct SpmRecord {
    uint32_t version;                          // set by the host before the load entry
    void *moduleData;                          // the module's own; the host never reads it
    SpmDispatch dispatch;                      // filled by the load entry
    char name[SPM_NAME_SIZE];                  // from the INI line, by the host
    char displayName[SPM_DISPLAY_NAME_SIZE];   // menu item text, by the module
    char helpText[SPM_HELP_TEXT_SIZE];         // status-line help, by the module
};

// What SPMH_DIALOG_PARENT begins: the program instance and the window a
// module's dialog goes over (HINSTANCE and HWND).
struct SpmDialogParent {
    void *instance;
    void *parentWindow;
};
