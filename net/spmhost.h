// The security protocol module host: the modules named in the INI file's
// SecurityProtocols section are loaded at start-up, asked at four points of
// every HTTP load (through HttpLoadHooks), offered an item each in the
// "&Security" menu and unloaded at exit.  Every call into a module runs
// under a guard that turns a memory access fault in the module's own code,
// one that no handler nearer the fault took, into result 0x4102 after
// reporting it.
#pragma once

#include <windows.h>

#include "net/httpload.h"
#include "net/spmapi.h"
#include "net/spmreg.h"

constexpr UINT SPM_FIRST_MENU_ID = 32577;
constexpr UINT SPM_LAST_MENU_ID = 32608;
constexpr UINT SPM_MENU_BEFORE = 18;  // "P&references...": the popup goes in front of it

// Start-up: the HTTP load's module hooks (the cache hooks are kept).
void SPM_InstallHooks();

// The host callback every module gets.  The context is an HttpHostContext
// or NULL.
SpmResult SPM_HostCallback(void *context, uint32_t code, void *argument, void **out);

// Loads every line of the section (context NULL at start-up); 1, or 0 when
// the section buffer cannot be had.
int SPM_LoadAll(HttpHostContext *context);
// One "Name=EntryPoint,LibraryPath" line; 1 when the module was loaded.
int SPM_LoadOne(HttpHostContext *context, const char *line);
void SPM_UnloadAll(HttpHostContext *context);
// The records in list order (newest first); NULL past the last.
SpmRecord *SPM_ModuleAt(int index);
// Test seam: the INI file and the program directory read from (NULL: the
// preferences' INI file and the program's own directory).
void SPM_SetSources(const char *iniPath, const char *programDir);

// ---- Guarded single calls ---------------------------------------------------------------
SpmResult SPM_CallLoadEntry(SpmLoadEntry entry, HttpHostContext *context, SpmRecord *record);
SpmResult SPM_CallUnload(HttpHostContext *context, SpmRecord *record);
SpmResult SPM_CallListAbilities(HttpHostContext *context, SpmRecord *record, HeaderBlock *request);
SpmResult SPM_CallPreprocess(HttpHostContext *context, SpmRecord *record, HeaderBlock *request,
                             HeaderBlock **replacement, int quick);
SpmResult SPM_CallProcessResponse(HttpHostContext *context, SpmRecord *record,
                                  HeaderNode *challenge, HeaderBlock *request,
                                  HeaderBlock *response, HeaderBlock **replacement, int quick);
SpmResult SPM_CallCheck200(HttpHostContext *context, SpmRecord *record, HeaderNode *match,
                           HeaderBlock *request, HeaderBlock *response);
SpmResult SPM_CallMenuCommand(HttpHostContext *context, SpmRecord *record, SpmWord *block);

// ---- Loops over all modules ------------------------------------------------------------------
SpmResult SPM_ListAbilities(HttpHostContext *context, HeaderBlock *request);
SpmResult SPM_PreprocessRequest(HttpHostContext *context, HeaderBlock *request,
                                HeaderBlock **replacement, SpmRecord **chosen);
// SPM_MatchScheme, reporting 20105 or 20106 when nothing matched a 401 or 402.
SpmRecord *SPM_FindSchemeModule(int status, HeaderBlock *response, HeaderNode **match);

// ---- The Security menu --------------------------------------------------------------------------
// Inserts "&Security" with one item per module in front of the menu bar's
// item SPM_MENU_BEFORE; nothing when no module is loaded.
void SPM_BuildMenu(HMENU menuBar);
// The help text of a module's item, NULL when none or empty.
const char *SPM_MenuHelpText(UINT id);
// The module's menu command; 0x4101 when no module has that id.
SpmResult SPM_MenuCommand(HttpHostContext *context, UINT id, SpmWord *block);

// ---- The thread's chain of exception handler records -----------------------------------------
// Its head (the thread block's first word), and setting it back after a jump
// out of a handler that left records of the system or a module on it.
void *SPM_ThreadChain();
void SPM_SetThreadChain(void *chain);
