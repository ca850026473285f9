// The terminal schemes in the Windows build.
#include "net/telnet.h"

#include <cstring>
#include <initializer_list>

#include "core/exec.h"
#include "core/hash.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "net/nethost.h"
#include "net/request.h"
#include "net/url.h"

namespace {

enum Kind { kTelnet, kRlogin, kTn3270 };

}  // namespace

void TELNET_Connect(const char *scheme, const char *hostText)
{
    const Kind kind = scheme && std::strcmp(scheme, "rlogin") == 0   ? kRlogin
                      : scheme && std::strcmp(scheme, "tn3270") == 0 ? kTn3270
                                                                     : kTelnet;
    TerminalTarget target;
    TELNET_SplitHost(hostText, &target);
    const Preferences *prefs = NET_Prefs();
    const char *format = kind == kTelnet ? prefs->telnetHelper
                         : kind == kTn3270 ? prefs->telnetScript
                                           : "";
    // Only parts that cannot reach past their places go into a command
    // line: a link could otherwise add options or leave the script's quotes.
    if (format[0] && target.safe) {
        const char *texts[] = {target.host, target.port, target.user};
        char command[TELNET_COMMAND_MAX + 1];
        if (TELNET_FillTemplate(format, texts, 3, command, sizeof command) > 0) {
            EXEC_RunCommand(command);
            return;
        }
    }
    if (target.hasUser)
        NET_ReportError(nullptr, TELNET_TEXT_LOG_IN, target.shown, target.user);
    else
        NET_ReportError(nullptr, TELNET_TEXT_CONNECT, target.shown);
}

int TELNET_Load(Request *request, BrowserWindow *)
{
    // Only a link followed as a page starts a program; a download or an
    // inline part of a page does not.
    if (!request || request->sink || request->outputFormat != ATOM_Get("www/present"))
        return TELNET_NOT_A_PAGE;
    const char *url = REQ_CurrentUrl(request);
    char *scheme = URL_Parse(url ? url : "", "", URL_PART_SCHEME);
    char *host = URL_Parse(url ? url : "", "", URL_PART_HOST);
    TELNET_Connect(scheme && scheme[0] ? scheme : "file", host ? host : "");
    MEM_Free(scheme);
    MEM_Free(host);
    return REQ_DONE;
}

void TELNET_InstallProtocol()
{
    for (const char *scheme : {"telnet", "rlogin", "tn3270"})
        PROTO_SetBuiltin(scheme, TELNET_Load, nullptr);
}
