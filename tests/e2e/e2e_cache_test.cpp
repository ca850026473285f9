// End-to-end: the disk cache of evantor.exe.  A page loaded from nginx is
// kept in the cache directory and named in MAIN.NDX at exit; the next start
// shows the kept copy without asking nginx (the server's page has changed
// meanwhile, so the colour tells which copy shows), Reload asks nginx; a
// read-only cache with an "R" rule serves a host that does not exist.
#ifdef _WIN32
#include "tests/e2e/e2e_support.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace e2e;

// Written as 0xRRGGBB, the order Page prints into bgcolor, so the same constant can be compared
// with the background read from the screen.
constexpr uint32_t kKeptColour = 0xC0FFC0;
constexpr uint32_t kNewColour = 0xFFC0C0;
constexpr uint32_t kRuleColour = 0xC0C0FF;

// The title is the same whatever the colour and words, so waiting for the caption works for the
// old and the new copy alike and does not tell them apart.
std::string Page(uint32_t colour, const char *words)
{
    char hex[16];
    std::snprintf(hex, sizeof hex, "#%06X", colour);
    return std::string("<title>Cache page</title>\n<body bgcolor=\"") + hex
           + "\" text=\"#000000\">\n<h1>" + words + "</h1>\n<p>" + words + " " + words + "\n";
}

// Stays empty when the variable is not set, which the test checks before it builds any path from
// it.
std::string NginxState()
{
    const std::string state = Env("EVANTOR_NGINX_STATE");
    return state.empty() ? std::string() : WindowsPath(state);
}

// Whether the read succeeded is not passed on. Callers judge by the text: an empty port file
// becomes port 0, which the test refuses.
std::string ReadAll(const std::string &path)
{
    std::string text;
    ReadWholeFile(path, &text);
    return text;
}

int Count(const std::string &text, const std::string &what)
{
    int n = 0;
    // Moves on by one character, not by the length of the match, so overlapping matches count too:
    // "aa" is found twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Works depth first, because RemoveDirectoryA takes only an empty directory. A directory that does
// not exist is no error, so tests also call this before they start.
void RemoveTree(const std::string &directory)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((directory + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = found.cFileName;
            // Without this the recursion would enter the directory itself again and climb into its
            // parent.
            if (name == "." || name == "..")
                continue;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(directory + "\\" + name);
            else
                DeleteFileA((directory + "\\" + name).c_str());
        } while (FindNextFileA(search, &found));
        // Closed before the removal below, since an open search can keep the directory in use.
        FindClose(search);
    }
    RemoveDirectoryA(directory.c_str());
}

class DiskCache : public ProgramTest {
protected:
    // The view's settled background once it is that colour, else the last seen.
    static uint32_t BackgroundBecomes(HWND frame, uint32_t colour, const char *shot)
    {
        // No 24-bit colour has this value, so a view that never settles cannot pass for a match.
        uint32_t seen = 0xFFFFFFFF;
        Picture picture;
        WaitUntil(kLoadBound, [&] {
            if (!SettledPicture(ViewOf(frame), &picture, kLoadBound))
                return false;
            seen = Background(picture);
            return seen == colour;
        });
        if (seen != colour)
            SavePicture(picture, shot);
        return seen;
    }
};

TEST_F(DiskCache, PageKeptAcrossStartsIsShownWithoutTheServerAndReloadAsksIt)
{
    const std::string state = NginxState();
    ASSERT_FALSE(state.empty()) << "EVANTOR_NGINX_STATE is not set: no nginx";
    const int port = std::atoi(ReadAll(state + "\\port").c_str());
    ASSERT_GT(port, 0) << "nginx is not running";
    const std::string name = "cache-e2e-" + GateKey("page") + ".html";
    const std::string docroot = state + "\\www\\" + name;
    ASSERT_TRUE(WriteWholeFile(docroot, Page(kKeptColour, "Kept")));
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/" + name;
    const std::string cache = TempPath("evantor-e2e-cache");
    // A run that stopped at an ASSERT skips the cleanup at the end, and its leftover copy could be
    // shown in place of a fresh fetch.
    RemoveTree(cache);
    const std::string ini = "[Main]\nEnable_Disk_Cache=yes\n[MainDiskCache]\nDirectory=" + cache
                            + "\nSize_Kilobytes=2048\nVerify_Policy=0\n";
    const std::string log = state + "\\access.log";
    // The space after the name ends the path in the log line, so a longer name with the same start
    // is not counted.
    const std::string asked = "GET /" + name + " ";
    // The log may hold earlier requests, so later checks are relative: one more after the first
    // start, two more after Reload.
    const int before = Count(ReadAll(log), asked);

    // First start: from nginx into the cache.
    WriteIni(kFrameX, kFrameY, kFrameWidth, kFrameHeight, ini);
    {
        // The block ends this Program before the index is read and the second one starts.
        Program program;
        HWND frame = StartOn(program, "-nosplash " + url, Caption("Cache page"));
        ASSERT_NE(nullptr, frame);
        EXPECT_EQ(kKeptColour, BackgroundBecomes(frame, kKeptColour, "e2e-cache-first.ppm"));
        CloseAndExpectExit(program, frame);
    }
    std::string index;
    ASSERT_TRUE(ReadWholeFile(cache + "\\MAIN.NDX", &index)) << "no index written";
    // Position 0 means that the page's entry opens the index: F, a tab, the URL, a tab.
    EXPECT_EQ(0u, index.find("F\t" + url + "\t")) << index;
    // Waited for here, or a late log line of the first start would look like a request by the
    // second.
    ASSERT_TRUE(WaitUntil(kExitBound, [&] { return Count(ReadAll(log), asked) == before + 1; }));

    // The server's page changes; the next start shows the kept copy and
    // sends nothing, Reload fetches the new one.
    ASSERT_TRUE(WriteWholeFile(docroot, Page(kNewColour, "New")));
    WriteIni(kFrameX, kFrameY, kFrameWidth, kFrameHeight, ini);
    {
        Program program;
        HWND frame = StartOn(program, "-nosplash " + url, Caption("Cache page"));
        ASSERT_NE(nullptr, frame);
        EXPECT_EQ(kKeptColour, BackgroundBecomes(frame, kKeptColour, "e2e-cache-kept.ppm"));
        // A request that must not come cannot be waited for, so one gets a moment to reach the
        // log.
        Sleep(300);
        EXPECT_EQ(before + 1, Count(ReadAll(log), asked)) << "the server was asked";

        // Key input goes to the focused window, so the view is clicked before Ctrl+R.
        ClickWindow(ViewOf(frame));
        PressKey('R', VK_CONTROL);
        EXPECT_EQ(kNewColour, BackgroundBecomes(frame, kNewColour, "e2e-cache-reload.ppm"));
        EXPECT_TRUE(WaitUntil(kExitBound, [&] { return Count(ReadAll(log), asked) == before + 2; }));
        CloseAndExpectExit(program, frame);
    }
    DeleteFileA(docroot.c_str());
    RemoveTree(cache);
}

TEST_F(DiskCache, ReadOnlyCacheRuleServesPagesWithoutAServer)
{
    const std::string site = TempPath("evantor-e2e-site");
    RemoveTree(site);
    ASSERT_TRUE(CreateDirectoryA(site.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((site + "\\pages").c_str(), nullptr));
    // The blank in the file name is matched by %20 in the URL below, so the test also covers the
    // decoding of the path.
    ASSERT_TRUE(WriteWholeFile(site + "\\pages\\a b.htm", Page(kRuleColour, "Prepared")));
    // The rule's directory through the cache's own path variable.
    ASSERT_TRUE(WriteWholeFile(site + "\\SITE.NDX", "R\thttp://prepared.invalid/\t$(SITE)\\pages\n"));
    // The key under [DiskCaches] names the index file, and the section of the same name defines
    // SITE, which the rule uses as $(SITE).
    WriteIni(kFrameX, kFrameY, kFrameWidth, kFrameHeight,
             "[Main]\nEnable_Disk_Cache=yes\n[DiskCaches]\nsite=" + site + "\\SITE.NDX\n[site]\nSITE="
                 + site + "\n");
    Program program;
    // The .invalid domain is reserved and never resolves, so the page can only come from the
    // rule's directory: /a%20b.htm is served from pages\a b.htm.
    HWND frame = StartOn(program, "-nosplash http://prepared.invalid/a%20b.htm", Caption("Cache page"));
    ASSERT_NE(nullptr, frame);
    EXPECT_EQ(kRuleColour, BackgroundBecomes(frame, kRuleColour, "e2e-cache-rule.ppm"));
    EXPECT_TRUE(program.Dialogs().empty()) << program.Describe();
    CloseAndExpectExit(program, frame);
    RemoveTree(site);
}

}  // namespace
#endif
