// Writing the preferences back to their INI file, key by key, and freeing
// the tables the record owns.
#include "core/prefs.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "core/mem.h"

namespace {

const char *Ini()
{
    return g_prefs.iniPath;
}

bool IsQuoteOrBlank(char c)
{
    return c == '"' || c == '\'' || c == ' ' || c == '\t';
}

// Writes a text so that the profile read gives it back byte for byte.  The
// read strips one pair of enclosing quotes and the blanks around a value, so
// a value that begins or ends with a quote or a blank gets one more pair of
// double quotes.  A line break would end the line in the file and let the
// rest pose as keys of its own, so the value is cut there.
void WriteText(const char *section, const char *key, const char *value)
{
    if (!value)
        value = "";
    size_t len = std::strcspn(value, "\r\n");
    bool wrap = len > 0 && (IsQuoteOrBlank(value[0]) || IsQuoteOrBlank(value[len - 1]));
    char *text = static_cast<char *>(MEM_Alloc(len + 3));
    if (!text)
        return;  // write failures are not reported
    size_t at = 0;
    if (wrap)
        text[at++] = '"';
    std::memcpy(text + at, value, len);
    at += len;
    if (wrap)
        text[at++] = '"';
    text[at] = '\0';
    WritePrivateProfileStringA(section, key, text, Ini());
    MEM_Free(text);
}

void DeleteKey(const char *section, const char *key)
{
    if (key && key[0])  // a NULL key would delete the whole section
        WritePrivateProfileStringA(section, key, nullptr, Ini());
}

void WriteInt(const char *section, const char *key, int value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    WritePrivateProfileStringA(section, key, text, Ini());
}

void WriteBool(const char *section, const char *key, int value)
{
    WritePrivateProfileStringA(section, key, value ? "yes" : "no", Ini());
}

void WriteColour(const char *section, const char *key, uint32_t colour)
{
    char text[32];
    std::snprintf(text, sizeof text, "%d,%d,%d", GetRValue(colour), GetGValue(colour),
                  GetBValue(colour));
    WritePrivateProfileStringA(section, key, text, Ini());
}

void WriteMargin(const char *section, const char *key, float margin)
{
    char text[64];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(margin));
    WritePrivateProfileStringA(section, key, text, Ini());
}

void Flush()
{
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, Ini());
}

// A type name that can stand as a key: the profile file gives no way to
// write "=", brackets, line breaks or enclosing blanks in a key.
bool IsUsableKey(const char *name)
{
    if (!name || !name[0])
        return false;
    size_t len = std::strlen(name);
    if (name[0] == ' ' || name[0] == '\t' || name[0] == ';' || name[len - 1] == ' ' ||
        name[len - 1] == '\t')
        return false;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p; ++p) {
        if (*p < 0x20 || *p == 0x7f || *p == '=' || *p == '[' || *p == ']')
            return false;
    }
    return true;
}

void WriteTypes()
{
    const PrefFileTypeOps &ops = *PREF_GetFileTypeOps();
    HashTable *registry = g_prefs.fileTypes;
    if (!ops.describeType || !registry)
        return;  // no registry: the file's type sections stay as they are

    int n = 0;
    int count = HASH_Count(registry);
    for (int i = 0; i < count; ++i) {
        PrefFileTypeInfo info{};
        if (ops.describeType(registry, i, &info) != 0)
            continue;
        if (info.registeredByDde || !IsUsableKey(info.type))
            continue;
        const char *type = info.type;
        char key[32];
        std::snprintf(key, sizeof key, "TYPE%d", n);
        WriteText("Viewers", key, type);
        if (info.command && info.command[0])
            WriteText("Viewers", type, info.command);
        else
            DeleteKey("Viewers", type);
        WriteText("Suffixes", type, info.suffixes);
        WriteText("Encodings", type, info.encoding);
        // Not written when it says nothing more than the name; an older
        // description is removed so that it cannot come back.
        if (info.description && std::strcmp(info.description, type) == 0)
            DeleteKey("MIME Descriptions", type);
        else
            WriteText("MIME Descriptions", type, info.description);
        WriteText("XDI_Viewers", type, info.ddeServices);
        ++n;
    }
    char key[32];
    std::snprintf(key, sizeof key, "TYPE%d", n);
    DeleteKey("Viewers", key);
}

}  // namespace

void PREF_WriteViewers()
{
    WriteTypes();
    WriteText("Helpers", "telnet", g_prefs.telnetHelper);
    Flush();
}

void PREF_WriteAll()
{
    const Preferences &p = g_prefs;

    WriteInt("MainDiskCache", "Size_Kilobytes", p.diskCacheKilobytes);
    WriteInt("MainDiskCache", "Verify_Policy", p.cacheVerifyPolicy);
    WriteBool("MainDiskCache", "Clear_On_Exit", p.clearCacheOnExit);
    WriteText("MainDiskCache", "Directory", p.diskCacheDirectory);

    WriteBool("Main", "Use_System_Colors", p.useSystemColors);
    WriteBool("Main", "Ignore_Document_Attributes", p.ignoreDocumentAttributes);
    WriteInt("Main", "Reformat_Handling", p.reformatHandling);
    WriteInt("Main", "Max_Connections", p.maxConnections);
    WriteInt("Main", "Display_Text_Size", p.displayTextSize);
    WriteInt("Main", "Print_Text_Size", p.printTextSize);

    WriteText("Fonts", "Main", p.fontMain);
    WriteText("Fonts", "Header", p.fontHeader);
    WriteText("Fonts", "Monospace", p.fontMonospace);

    WriteBool("Main", "Show Server Errors", p.showServerErrors);
    WriteBool("Main", "Display Inline Images", p.displayInlineImages);
    WriteBool("Main", "Dither_Colors", p.ditherColors);
    WriteBool("Main", "Display_Images_Progressively", p.progressiveImages);
    WriteBool("Main", "Anchor Underline", p.anchorUnderline);
    WriteBool("Main", "Delete_Temp_Files_On_Exit", p.deleteTempFiles);
    WriteInt("Main", "History_Expire_Days", p.historyExpireDays);
    WriteInt("Main", "Anchor_Visitation_Horizon", p.visitationHorizon);
    WriteText("Main", "Accept_Language_Header", p.acceptLanguage);

    WriteText("Mailto", "Email_Address", p.emailAddress);
    WriteText("Mailto", "Email_Server", p.mailServer);
    WriteText("Mailto", "SMTP_Server", p.mailServer);

    WriteText("Services", "HTTP_Proxy_Server", p.httpProxy);
    WriteText("Services", "Gopher_Proxy_Server", p.gopherProxy);
    WriteText("Services", "FTP_Proxy_Server", p.ftpProxy);
    WriteText("Services", "NNTP_Server", p.newsServer);
    WriteText("Services", "No_Proxy", p.noProxy);

    WriteText("Main", "Home Page", p.homePage);

    WriteColour("Settings", "Anchor Color", p.anchorColor);
    WriteColour("Settings", "Anchor Color Visited", p.visitedAnchorColor);
    WriteColour("Settings", "Text_Color", p.textColor);
    WriteColour("Settings", "Background_Color", p.backgroundColor);

    WriteBool("Main", "Show Toolbar", p.showToolbar);

    const PageSetup &s = p.pageSetup;
    WriteMargin("PageSetup", "margin_left", s.marginLeft);
    WriteMargin("PageSetup", "margin_top", s.marginTop);
    WriteMargin("PageSetup", "margin_right", s.marginRight);
    WriteMargin("PageSetup", "margin_bottom", s.marginBottom);
    WriteText("PageSetup", "header_left", s.headerLeft);
    WriteText("PageSetup", "header_right", s.headerRight);
    WriteText("PageSetup", "footer_left", s.footerLeft);
    WriteText("PageSetup", "footer_right", s.footerRight);

    PREF_WriteViewers();
}

void PREF_SaveWindowPlacement(void *frameWindow)
{
    HWND frame = static_cast<HWND>(frameWindow);
    if (!frame || IsIconic(frame))
        return;  // a minimised window keeps the placement from before
    // The restored rectangle, not the maximised one: that one lies past the
    // work area's edges and would open there next time.
    WINDOWPLACEMENT placement = {};
    placement.length = sizeof placement;
    if (!GetWindowPlacement(frame, &placement))
        return;
    RECT rect = placement.rcNormalPosition;
    // The placement is in work-area coordinates; the INI holds screen ones.
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof monitor;
    if (!(GetWindowLongPtrA(frame, GWL_EXSTYLE) & WS_EX_TOOLWINDOW)
        && GetMonitorInfoA(MonitorFromWindow(frame, MONITOR_DEFAULTTONEAREST), &monitor))
        OffsetRect(&rect, monitor.rcWork.left - monitor.rcMonitor.left,
                   monitor.rcWork.top - monitor.rcMonitor.top);
    Preferences &p = g_prefs;
    p.windowWidth = rect.right - rect.left;
    p.windowHeight = rect.bottom - rect.top;
    p.windowX = rect.left;
    p.windowY = rect.top;
    p.windowMaximized = IsZoomed(frame) ? 1 : 0;
    WriteInt("Document Windows", "width", p.windowWidth);
    WriteInt("Document Windows", "height", p.windowHeight);
    WriteInt("Document Windows", "x", p.windowX);
    WriteInt("Document Windows", "y", p.windowY);
    WriteBool("Document Windows", "maximized", p.windowMaximized);
    Flush();
}

int PREF_DeleteTypeKeys(const char *type)
{
    if (!type || !type[0])
        return -1;
    static const char *const sections[] = {"Viewers",           "Suffixes",    "Encodings",
                                           "MIME Descriptions", "XDI_Viewers", "HowToPresent"};
    for (const char *section : sections)
        DeleteKey(section, type);
    Flush();
    return 0;
}

void PREF_FreeTables()
{
    Preferences &p = g_prefs;
    HASH_FreeContents(&p.customMenu);  // safe on a table never set up
    if (p.fileTypes) {
        const PrefFileTypeOps &ops = *PREF_GetFileTypeOps();
        if (ops.freeTypes)
            ops.freeTypes(p.fileTypes);
        else
            HASH_Destroy(p.fileTypes);  // the records are the registry's to free
        p.fileTypes = nullptr;
    }
}
