// Windows build: connects the network engine to the core's error reports,
// string table, status stack and preferences, and gives the window record
// its three requests.
#include "net/nethost.h"

#include <windows.h>

#include <climits>

#include "core/error.h"
#include "core/prefs.h"
#include "core/restext.h"
#include "core/status.h"
#include "core/window.h"
#include "net/inbuf.h"
#include "net/request.h"

static_assert(sizeof(NetSocket) == sizeof(SOCKET), "a NetSocket must hold a SOCKET");
static_assert(REQ_ROLE_PAGE == WIN_REQUEST_PAGE && REQ_ROLE_POST == WIN_REQUEST_POST
                  && REQ_ROLE_INLINE == WIN_REQUEST_INLINE,
              "request roles must match the window record's");

namespace {

int ClampInt(long value)
{
    if (value > INT_MAX)
        return INT_MAX;
    return value < 0 ? 0 : static_cast<int>(value);
}

void SetText(BrowserWindow *window, const char *text)
{
    PROG_SetText(window, -1, text);  // the busy level stays
}

void SetRange(BrowserWindow *window, long units)
{
    if (units > 0)
        PROG_SetRange(window, 0, 100, ClampInt(units));
}

void SetPosition(BrowserWindow *window, long position)
{
    PROG_SetPosition(window, ClampInt(position));
}

}  // namespace

void NET_InstallPlatform()
{
    NetHost host = {};
    host.reportError = ERR_Report;
    host.getString = RES_GetString;
    host.setStatusText = SetText;
    host.setProgressRange = SetRange;
    host.setProgressPosition = SetPosition;
    host.prefs = &g_prefs;
    NET_SetHost(&host);

    WindowHooks hooks = {};
    hooks.newRequest = REQ_NewForRole;
    hooks.freeRequest = REQ_Free;
    WIN_SetHooks(&hooks);
}
