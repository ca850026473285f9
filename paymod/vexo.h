// vexo, the Virelo payment module: its records and routines.  The library
// exports only vexo_Load and _vexo_LibMain@12; the rest is internal.
#pragma once

#include <windows.h>

#include <cstddef>

#include "net/spmapi.h"

struct HeaderBlock;
struct HeaderNode;
struct HeaderParam;

constexpr size_t VEXO_ACCOUNT_SIZE = 64;
constexpr int VEXO_DIALOG_ACCOUNT = 1216;
constexpr int VEXO_DIALOG_ABOUT = 1232;
constexpr int VEXO_DIALOG_CONFIG = 1248;
constexpr int VEXO_BITMAP_ABOUT = 352;
constexpr int VEXO_ICON = 353;

// The payment service's web host and its two pages.
#define VEXO_SERVICE_HOST "www.virelo.com"
#define VEXO_MORE_INFO_PATH "/newacct/brightel_moreinfo.html"
#define VEXO_APPLY_PATH "/newacct/brightel.html"

// The remembered account: at most one node, in host memory.
struct PaymentAccountNode {
    PaymentAccountNode *next;
    char *account;
};

struct PaymentAccountStore {
    PaymentAccountNode *first;
};

void *VEXO_HostAlloc(SpmHostCallback host, void *context, size_t size);
void *VEXO_HostCalloc(SpmHostCallback host, void *context, size_t size);
void VEXO_HostFree(SpmHostCallback host, void *context, void *block);

int VEXO_StrICmp(const char *a, const char *b);
// Replaces *field by a host copy of text (empty or NULL: none); 0 after
// reporting when the copy cannot be made.
int VEXO_SetString(SpmHostCallback host, void *context, char **field, const char *text);
HeaderNode *VEXO_FindHeader(HeaderNode *first, const char *name);
const char *VEXO_FindParamValue(const HeaderNode *node, const char *name);
HeaderNode *VEXO_AddHeader(SpmHostCallback host, void *context, HeaderBlock *block,
                           const char *name, const char *value);
void VEXO_FreeHeaderChain(SpmHostCallback host, void *context, HeaderNode *node);
void VEXO_FreeParamTree(SpmHostCallback host, void *context, HeaderParam *param);

PaymentAccountStore *VEXO_NewAccountStore(SpmHostCallback host, void *context);
void VEXO_FreeAccountStore(SpmHostCallback host, void *context, PaymentAccountStore *store);
void VEXO_RememberAccount(SpmHostCallback host, void *context, SpmRecord *record,
                          const char *account);
// 0 for an id with '"', '\' or a control byte: it goes between quotes in a
// header line.
int VEXO_AccountIdIsSound(const char *account);
void VEXO_SetRemember(int on);
int VEXO_Remember();

// The account dialog: 0x4000 OK, 0x4001 Apply, 0x4003 Cancel, 0x4100 not shown.
SpmResult VEXO_AskAccount(SpmHostCallback host, void *context, char *account, size_t size,
                          const char *amount, const char *currency, const char *asker);
SpmResult VEXO_AccountDialog(SpmHostCallback host, void *context, char *account, size_t size,
                             const char *amount, const char *currency, const char *asker);
SpmResult VEXO_ConfigureDialog(HWND owner, SpmHostCallback host, void *context, SpmRecord *record);

SpmResult VEXO_Dispatch(uint32_t code, SpmHostCallback host, void *context, SpmRecord *record,
                        SpmWord *block);
SpmResult VEXO_Unload(SpmHostCallback host, void *context, SpmRecord *record);
SpmResult VEXO_ListAbilities(SpmHostCallback host, void *context, HeaderBlock *request);
SpmResult VEXO_Check200();
SpmResult VEXO_MenuCommand(SpmHostCallback host, void *context, SpmRecord *record, SpmWord *block);
SpmResult module__ProcessResponse(SpmHostCallback host, void *context, SpmRecord *record,
                                  SpmWord *block);

extern "C" SpmResult vexo_Load(SpmHostCallback host, void *context, SpmRecord *record);
extern "C" BOOL WINAPI vexo_LibMain(HINSTANCE instance, DWORD reason, LPVOID reserved);
