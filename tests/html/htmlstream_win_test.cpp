// The "text/html" stream with the window's real documents: local pages and
// directory listings loaded through the "file" protocol into a window.
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/hash.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/thread.h"
#include "core/window.h"
#include "html/builder.h"
#include "html/document.h"
#include "html/htmlstream.h"
#include "html/sgml.h"
#include "net/fileload.h"
#include "net/mime.h"
#include "net/nethost.h"
#include "net/request.h"
#include "net/stream.h"

namespace {

// Ids from both reporting hooks below, in the order reported, so back() is the latest error.
std::vector<int> g_errors;

void ReportWindow(BrowserWindow *, int id)
{
    g_errors.push_back(id);
}

void ReportNet(BrowserWindow *, int id, const char *, const char *)
{
    g_errors.push_back(id);
}

std::string g_dir;  // with a trailing '\'

// Binary mode keeps the "\r\n" of the page as given. A failed ASSERT leaves only this function, so
// the caller carries on with its next step.
void PutFile(const std::string &name, const std::string &bytes)
{
    FILE *f = std::fopen((g_dir + name).c_str(), "wb");
    ASSERT_NE(f, nullptr) << name;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

std::string UrlOf(const std::string &path)
{
    char *url = DOC_LocalPathToUrl(path.c_str());
    std::string text = "file:///" + std::string(url ? url : "");
    MEM_Free(url);
    return text;
}

// Several elements in a row can belong to one link and share its anchorOffset. Comparing with the
// last offset taken lists such a link once.
std::vector<std::string> Anchors(const Document *d)
{
    std::vector<std::string> out;
    int32_t lastOffset = -1;
    // Follows the chain of next indexes from element 0, not the array order. An empty document
    // starts at -1 and ends the loop at once.
    for (int32_t i = d->elementCount > 0 ? 0 : -1; i >= 0 && i < d->elementCount;
         i = d->elements[i].next) {
        const Element &e = d->elements[i];
        if (!(e.flags & ELEM_FLAG_ANCHOR) || e.anchorOffset == lastOffset)
            continue;
        lastOffset = e.anchorOffset;
        out.emplace_back(d->pool.data + e.anchorOffset, static_cast<size_t>(e.anchorLength));
    }
    return out;
}

// Joins the text runs in chain order with '|' between them, so the expected strings show where one
// run ends and the next begins.
std::string Runs(const Document *d)
{
    std::string out;
    for (int32_t i = d->elementCount > 0 ? 0 : -1; i >= 0 && i < d->elementCount;
         i = d->elements[i].next) {
        const Element &e = d->elements[i];
        if (e.type != ELEM_TEXT)
            continue;
        if (!out.empty())
            out += '|';
        out.append(d->pool.data + e.textOffset, static_cast<size_t>(e.textLength));
    }
    return out;
}

class HtmlStreamWindow : public ::testing::Test {
protected:
    BrowserWindow *window = nullptr;
    Request *request = nullptr;
    LoadTarget *target = nullptr;

    static void SetUpTestSuite()
    {
        char temp[MAX_PATH];
        ASSERT_GT(GetTempPathA(sizeof temp, temp), 0u);
        // The process id keeps test processes running at the same time out of each other's
        // directory.
        g_dir = std::string(temp) + "evantor html " + std::to_string(GetCurrentProcessId()) + "\\";
        CreateDirectoryA(g_dir.c_str(), nullptr);
        CreateDirectoryA((g_dir + "list").c_str(), nullptr);
        CreateDirectoryA((g_dir + "list\\sub").c_str(), nullptr);
        PutFile("list\\a b.txt", "");
        PutFile("page.htm", "<TITLE>Local</TITLE><H1>Hello</H1>\r\n<P>world\r\n");
    }

    // RemoveDirectoryA removes only empty directories, so the files go first and then the
    // directories from the innermost outwards.
    static void TearDownTestSuite()
    {
        DeleteFileA((g_dir + "list\\a b.txt").c_str());
        DeleteFileA((g_dir + "page.htm").c_str());
        RemoveDirectoryA((g_dir + "list\\sub").c_str());
        RemoveDirectoryA((g_dir + "list").c_str());
        RemoveDirectoryA(g_dir.c_str());
    }

    void SetUp() override
    {
        g_errors.clear();
        PREF_SetDefaults();
        HtmlBuilderHooks builder = {};
        builder.reportError = ReportWindow;
        HTML_SetBuilderHooks(&builder);
        SgmlHost sgml = {};
        sgml.reportError = ReportWindow;
        SGML_SetHost(&sgml);
        NetHost net = {};
        net.reportError = ReportNet;
        NET_SetHost(&net);
        MIME_InstallRegistry();  // presents a window's HTML by its built-in routine
        HTML_InstallStreamPlatform();
        FILE_InstallProtocol();
        THR_Init();
        window = WIN_NewRecord(WIN_KIND_DOCUMENT);
        ASSERT_NE(window, nullptr);
        request = REQ_NewWithFormat(0);
        ASSERT_NE(request, nullptr);
    }

    void TearDown() override
    {
        // Ends the failure injection before the cleanup, whatever state the test left it in.
        MEM_FailAfter(-1);
        THR_Init();
        // The document cache is a member of the window record, so it has to be emptied before the
        // record is freed.
        DOC_FreeWindowCache(window);
        WIN_FreeRecord(window);
        REQ_Free(request);
        REQ_FreeLoadTarget(target);
        HTML_SetStreamHooks(nullptr);
        FMT_SetConverter("MIME_PresentByType", nullptr);
        FILE_SetTypeHooks(nullptr);
        PREF_SetFileTypeOps(nullptr);
        MIME_FreeTypes();
        HTML_SetBuilderHooks(nullptr);
        SGML_SetHost(nullptr);
        NET_SetHost(nullptr);
    }

    // Runs one load to its end on a thread of its own and returns the outcome written through
    // args. If none is written, the initial 12345 comes back and the caller's comparison fails.
    int Load(const std::string &url)
    {
        REQ_FreeLoadTarget(target);
        target = REQ_NewLoadTarget(url.c_str());
        request->target = target;
        int outcome = 12345;
        auto *args = static_cast<LoadArgs *>(MEM_Alloc(sizeof(LoadArgs)));
        args->request = request;
        args->outcome = &outcome;
        Thread *thread = THR_Create(PROTO_StartLoad, args, window);
        EXPECT_NE(thread, nullptr);
        // The load advances only as this loop gives it turns. The cap keeps a load that never ends
        // from hanging the test.
        for (int turns = 0; THR_IsAlive(thread) && turns < 10000; ++turns)
            THR_RunOnce();
        return outcome;
    }

    // No document that never completed is left shown or cached.
    void ExpectNoEmptyDocument(long n)
    {
        if (window->document) {
            EXPECT_TRUE(window->document->complete) << n;
        }
        for (int i = 0; i < HASH_Count(&window->documentCache); ++i) {
            void *data = nullptr;
            HASH_GetEntry(&window->documentCache, i, nullptr, nullptr, &data);
            const auto *d = static_cast<const Document *>(data);
            ASSERT_NE(d, nullptr);
            EXPECT_TRUE(d->complete) << n << " " << d->url;
        }
    }
};

TEST_F(HtmlStreamWindow, LocalPageBecomesTheWindowsDocument)
{
    const std::string url = UrlOf(g_dir + "page.htm");
    EXPECT_EQ(Load(url), REQ_DONE);
    const Document *d = window->document;
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->url, url.c_str());
    EXPECT_STREQ(d->title, "Local");
    EXPECT_TRUE(d->complete);
    // The line end after "world" survives as the run's final blank, while the one between the
    // heading and the paragraph adds no run. The title is not among the runs.
    EXPECT_EQ(Runs(d), "Hello|world ");
    EXPECT_TRUE(g_errors.empty());
}

TEST_F(HtmlStreamWindow, DirectoryListingIsADocumentOfLinks)
{
    const std::string url = UrlOf(g_dir + "list");
    // With a trailing slash the directory answers REQ_MOVED; the listing itself comes from the URL
    // without it.
    EXPECT_EQ(Load(url + "/"), REQ_MOVED);
    EXPECT_EQ(Load(url), REQ_DONE);
    const Document *d = window->document;
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->title, "list directory");
    EXPECT_TRUE(d->complete);
    const std::string parent = UrlOf(g_dir);  // ends with '/'
    // Drops the trailing '\' and keeps what follows the last one left: "C:\Temp\evantor html 42\"
    // gives "evantor html 42".
    const std::string parentName = g_dir.substr(0, g_dir.size() - 1).substr(
        g_dir.substr(0, g_dir.size() - 1).rfind('\\') + 1);
    // The line end after each link is an ordinary blank of the text.
    EXPECT_EQ(Runs(d), "list|Up to " + parentName + "| |a b.txt| |sub| ");
    // The blank in the file name is escaped in the link, though the run checked above shows it as
    // it is.
    EXPECT_EQ(Anchors(d), (std::vector<std::string>{parent, url + "/a%20b.txt", url + "/sub"}));
}

TEST_F(HtmlStreamWindow, FailedParserLeavesNoEmptyDocument)
{
    // Gives the window a complete document first, so the failures below strike while one is
    // already shown.
    ASSERT_EQ(Load(UrlOf(g_dir + "page.htm")), REQ_DONE);
    Document *first = window->document;
    ASSERT_NE(first, nullptr);
    bool parserFailed = false;
    // Each pass lets the injected failure strike one allocation later. If HTML_Present made 12
    // allocations, n from 0 to 11 would fail one of them, and n = 12 would pass untouched and end
    // the loop.
    for (long n = 0; n < 200; ++n) {
        g_errors.clear();
        MEM_FailAfter(n);
        Stream *parser = HTML_Present(window, request, nullptr, ATOM_Get("text/html"),
                                      ATOM_Get("www/present"), nullptr);
        // Taken before the parser is fed, so it tells only whether HTML_Present itself met a
        // failure.
        const bool injected = MEM_InjectedFailures() > 0;
        MEM_FailAfter(-1);
        // A stream may come back even though an allocation failed. It must then still produce a
        // whole document with the new title.
        if (parser) {
            STREAM_PutString(parser, "<TITLE>again</TITLE>");
            STREAM_Free(parser);
            ASSERT_NE(window->document, nullptr);
            EXPECT_STREQ(window->document->title, "again");
        } else {
            if (!g_errors.empty() && g_errors.back() == 20070)
                parserFailed = true;
        }
        ExpectNoEmptyDocument(n);
        if (!injected)
            break;
    }
    // Without this the test could pass with no failure ever having reached the parser's creation,
    // since other null results do not count.
    EXPECT_TRUE(parserFailed);
}

}  // namespace
#endif
