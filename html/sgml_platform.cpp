// The parser's window services in the Windows build: error reports, the
// window's progress meter and the "Strict_HTML" preference.
#include "html/sgml.h"

#include "core/error.h"
#include "core/prefs.h"
#include "core/status.h"

namespace {

void ReportError(BrowserWindow *window, int textId)
{
    ERR_Report(window, textId, nullptr, nullptr);
}

void SetProgressRange(BrowserWindow *window, int total)
{
    PROG_SetRange(window, 0, 100, total);
}

void SetProgressPosition(BrowserWindow *window, int position)
{
    PROG_SetPosition(window, position);
}

int StrictHtml()
{
    return g_prefs.strictHtml;
}

}  // namespace

void SGML_InstallPlatform()
{
    static const SgmlHost host = {ReportError, SetProgressRange, SetProgressPosition, StrictHtml};
    SGML_SetHost(&host);
}
