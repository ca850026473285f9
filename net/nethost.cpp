/*
 * Passes the engine's reports, text lookups, status updates and URL checks on to the routines in
 * one shared record, g_host. NET_SetHost replaces that record as a whole, so routines left out of
 * the new one are gone. Each wrapper tests its routine before calling it, which lets a host fill
 * in just the part it supports.
 */
#include "net/nethost.h"

#include "core/prefs.h"
#include "net/url.h"

namespace {

NetHost g_host;
const Preferences g_noPrefs{};  // used until the real record is installed

}  // namespace

void NET_SetHost(const NetHost *host)
{
    // Copies the record but not the preferences it points to, so those must outlive their use
    // here.
    g_host = host ? *host : NetHost{};
}

const NetHost *NET_GetHost()
{
    return &g_host;
}

void NET_ReportError(BrowserWindow *window, int textId, const char *text1, const char *text2)
{
    if (g_host.reportError)
        g_host.reportError(window, textId, text1, text2);
}

const char *NET_GetString(int textId)
{
    const char *text = g_host.getString ? g_host.getString(textId) : nullptr;
    return text ? text : "";
}

void NET_SetStatusText(BrowserWindow *window, const char *text)
{
    if (g_host.setStatusText)
        g_host.setStatusText(window, text);
}

void NET_SetProgressRange(BrowserWindow *window, long units)
{
    if (g_host.setProgressRange)
        g_host.setProgressRange(window, units);
}

void NET_SetProgressPosition(BrowserWindow *window, long position)
{
    if (g_host.setProgressPosition)
        g_host.setProgressPosition(window, position);
}

const Preferences *NET_Prefs()
{
    return g_host.prefs ? g_host.prefs : &g_noPrefs;
}

int NET_IsSecretUrl(const char *url)
{
    return url && g_host.isSecretUrl && g_host.isSecretUrl(url) ? 1 : 0;
}

size_t NET_ShownUrl(char *buffer, size_t size, const char *url)
{
    return URL_ShownForm(buffer, size, url, NET_IsSecretUrl(url));
}
