// The document routines that work on window records (Windows build only:
// the window record needs <windows.h>).
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/hash.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/str.h"
#include "core/window.h"
#include "html/document.h"
#include "net/request.h"

namespace {

// What the document code reported through its hooks, in call order. The hook functions take no
// context argument, so the tests read the calls from one global record, which SetUp empties.
struct Calls {
    // Addresses for comparing; the documents behind them are going away and must not be read.
    std::vector<const Document *> destroyed;
    std::vector<const ImageInfo *> removedImages;
    std::vector<std::pair<BrowserWindow *, int>> controls;  // window, show
    std::vector<BrowserWindow *> titles;
    std::vector<BrowserWindow *> bars;
    std::vector<std::string> navEntries;
    std::vector<std::string> historyEntries;
    std::vector<BrowserWindow *> reformats;
    std::vector<BrowserWindow *> nudges;
};
Calls g_calls;

// One image per load, so that a destroyed document is told from a later one
// that the allocator placed at the same address.
char g_images[64], g_sheet;
// Runs on across tests and is not reset. Load takes it modulo 64, so an image marker is distinct
// among the latest 64 loads.
int g_nextImage;
// An address with no style sheet behind it, used to check that a new document receives exactly
// what the currentStyleSheet hook returns.
StyleSheet *const kSheet = reinterpret_cast<StyleSheet *>(&g_sheet);

// The tests take the removal of a document's image user as the sign of its destruction, so a
// document without an image element would leave no trace here.
void RemoveUser(ImageInfo *image, Document *document, int32_t)
{
    g_calls.destroyed.push_back(document);
    g_calls.removedImages.push_back(image);
}
void ShowControls(BrowserWindow *window, Document *, int show) { g_calls.controls.emplace_back(window, show); }
void UpdateTitle(BrowserWindow *window) { g_calls.titles.push_back(window); }
void RefreshBars(BrowserWindow *window) { g_calls.bars.push_back(window); }
// Flattens the entry to "url METHOD body" so that one string comparison covers all three. A null
// body adds nothing, which leaves a GET entry ending in a space.
void AddNav(BrowserWindow *, const char *url, int isPost, const char *postData)
{
    g_calls.navEntries.push_back(std::string(url) + (isPost ? " POST " : " GET ") +
                                 (postData ? postData : ""));
}
// The entry is made while the document is being created, before a title is known, hence the null
// title. The time must be positive.
void AddHistory(const char *url, const char *title, int64_t when)
{
    EXPECT_EQ(nullptr, title);
    EXPECT_GT(when, 0);
    g_calls.historyEntries.push_back(url);
}
void Reformat(BrowserWindow *window) { g_calls.reformats.push_back(window); }
void Nudge(BrowserWindow *window) { g_calls.nudges.push_back(window); }
StyleSheet *CurrentSheet() { return kSheet; }

class DocumentWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_calls = Calls{};
        // Zeroed first, so a hook that is not assigned below is null rather than garbage.
        DocumentHooks hooks = {};
        hooks.removeImageUser = RemoveUser;
        hooks.showFormControls = ShowControls;
        hooks.updateTitle = UpdateTitle;
        hooks.refreshBars = RefreshBars;
        hooks.addNavEntry = AddNav;
        hooks.addGlobalHistory = AddHistory;
        hooks.reformatAll = Reformat;
        hooks.nudgeCursor = Nudge;
        hooks.currentStyleSheet = CurrentSheet;
        DOC_SetHooks(&hooks);
        PREF_SetDefaults();
        // Set after the defaults so that they cannot overwrite it. The eviction test counts on
        // exactly four places.
        g_prefs.documentCacheSize = 4;
        a = WIN_NewRecord(WIN_KIND_DOCUMENT);
        b = WIN_NewRecord(WIN_KIND_DOCUMENT);
        ASSERT_NE(nullptr, a);
        ASSERT_NE(nullptr, b);
    }
    void TearDown() override
    {
        // Ends a simulated allocation failure that a test may have left on when it stopped early.
        MEM_FailAfter(-1);
        // Both caches go while both records still exist, because a document cached in one window
        // may be shown in the other. The hooks are removed last, so destructions during this
        // cleanup still have them.
        DOC_FreeWindowCache(a);
        DOC_FreeWindowCache(b);
        WIN_FreeRecord(a);
        WIN_FreeRecord(b);
        DOC_SetHooks(nullptr);
    }

    // A load of the URL into the window, as the builder starts it; the
    // document gets one image element so that its destruction shows.
    Document *Load(BrowserWindow *window, const char *url, uint32_t flags = 0,
                   const char *postData = nullptr, int complete = 1)
    {
        LoadTarget target = {};
        target.currentUrl = const_cast<char *>(url);
        Request request = {};
        request.target = &target;
        request.flags = flags;
        // The body alone selects the method: a null postData means GET, any other pointer, even to
        // an empty string, means POST.
        request.method = postData ? REQ_METHOD_POST : REQ_METHOD_GET;
        request.postData = postData;
        Document *document = DOC_Create(window, &request, nullptr);
        // Creation can fail, and the allocation failure test needs that null handed back, so the
        // preparation is skipped then.
        if (document) {
            // The result is the index of the new entry in imageLinks.items; a negative one means
            // failure.
            const int links = DOC_AddImageLinks(document);
            EXPECT_GE(links, 0);
            document->elements[0].type = ELEM_IMAGE;
            document->elements[0].imageLinks = links;
            document->imageLinks.items[links].image =
                reinterpret_cast<ImageInfo *>(&g_images[g_nextImage++ % 64]);
            document->elementCount = 1;
            // Decides what happens when the document is replaced: a complete one can stay in the
            // cache, an incomplete one is destroyed.
            document->complete = complete;
        }
        return document;
    }
    // The image of the latest load; its document is alive until the image
    // user is removed.
    static const ImageInfo *LastImage()
    {
        // Adding 63 steps back one slot without going negative: after the fifth load the counter
        // is 5 and (5 + 63) % 64 gives slot 4; at 64 it gives slot 63.
        return reinterpret_cast<ImageInfo *>(&g_images[(g_nextImage + 63) % 64]);
    }
    static bool ImageRemoved(const ImageInfo *image)
    {
        for (const ImageInfo *i : g_calls.removedImages)
            if (i == image)
                return true;
        return false;
    }
    static bool Destroyed(const Document *document)
    {
        // Compares addresses, so the answer can mislead once a later document reuses one. Tests
        // with many loads ask ImageRemoved instead, or clear the list between rounds.
        for (const Document *d : g_calls.destroyed)
            if (d == document)
                return true;
        return false;
    }
    static Document *Cached(BrowserWindow *window, const char *key)
    {
        void *data = nullptr;
        // A negative result means the key is absent; otherwise the stored document comes back
        // through the out parameter.
        return HASH_Find(&window->documentCache, key, nullptr, &data) >= 0
                   ? static_cast<Document *>(data)
                   : nullptr;
    }

    BrowserWindow *a = nullptr;
    BrowserWindow *b = nullptr;
};

TEST_F(DocumentWindowTest, CreateMakesTheWindowsCurrentDocument)
{
    // Three different colours, so that a mix-up between the anchor fields would show.
    g_prefs.anchorColor = 0x0000ff;
    g_prefs.visitedAnchorColor = 0x00ff00;
    g_prefs.activeAnchorColor = 0x123456;
    g_prefs.displayTextSize = 3;
    // Set away from the top first; otherwise the check for a reset position would pass without any
    // reset.
    a->scrollX = 40;
    a->scrollY = 50;
    ByteBuffer *source = BUF_Create();
    LoadTarget target = {};
    target.currentUrl = const_cast<char *>("http://h/a.htm");
    Request request = {};
    request.target = &target;
    request.method = REQ_METHOD_GET;
    // The first flag asks for the history entries, the second must reappear as a document flag.
    // The exact comparison of document->flags below shows that the history request leaves no bit
    // there.
    request.flags = REQ_FLAG_HISTORY | REQ_FLAG_FROM_CACHE;

    Document *document = DOC_Create(a, &request, source);
    ASSERT_NE(nullptr, document);
    EXPECT_STREQ("http://h/a.htm", document->url);
    EXPECT_EQ(source, document->source);
    EXPECT_EQ(document, a->document);
    EXPECT_EQ(1, document->refCount);
    // The key joins the URL, the method and two numbers, which are 0 and 0x0 for a request without
    // a body.
    EXPECT_EQ(document, Cached(a, "http://h/a.htm:GET:0:0x0"));
    EXPECT_EQ(0, a->scrollX);  // a new document starts at the top
    EXPECT_EQ(0x0000ffu, document->anchorColor);
    EXPECT_EQ(0x00ff00u, document->visitedColor);
    EXPECT_EQ(0x123456u, document->activeColor);
    EXPECT_EQ(PREF_GetTextColor(), document->textColor);
    EXPECT_EQ(PREF_GetBackgroundColor(), document->backgroundColor);
    // Display size setting 3 gives 14; the font change test uses setting 4, which gives 18.
    EXPECT_EQ(14, document->textSize);
    EXPECT_EQ(ATOM_Get("iso-8859-1"), document->charset);
    EXPECT_GT(document->pixelsPerInch, 0);
    EXPECT_EQ(kSheet, document->styleSheet);
    EXPECT_EQ(DOC_FLAG_FROM_CACHE, document->flags);
    EXPECT_EQ(0, document->complete);
    EXPECT_EQ(std::vector<std::string>{"http://h/a.htm GET "}, g_calls.navEntries);
    EXPECT_EQ(std::vector<std::string>{"http://h/a.htm"}, g_calls.historyEntries);
    EXPECT_EQ(std::vector<BrowserWindow *>{a}, g_calls.bars);
    // No title yet: the caption waits for it, or for the page's first paint.
    EXPECT_TRUE(g_calls.titles.empty());
    EXPECT_EQ(1, a->titleDue);
    // Fatal on a mismatch, because the next line indexes the vector.
    ASSERT_EQ(1u, g_calls.controls.size());
    EXPECT_EQ(1, g_calls.controls[0].second);

    // Without flag 1 nothing enters the histories.
    Load(a, "http://h/b.htm");
    EXPECT_EQ(1u, g_calls.navEntries.size());

    // The global history never keeps a login; Back and Forward need it.
    Load(a, "http://user:secret@h/c.htm", REQ_FLAG_HISTORY);
    EXPECT_EQ("http://h/c.htm", g_calls.historyEntries.back());
    EXPECT_EQ("http://user:secret@h/c.htm GET ", g_calls.navEntries.back());
    // The document's own URL keeps the login as well; it is left out just for the global history.
    EXPECT_STREQ("http://user:secret@h/c.htm", a->document->url);
}

TEST_F(DocumentWindowTest, ShowFileAddressIsTakenOverOnlyOnSuccess)
{
    // A pending override takes the place of the request's URL. It is a heap copy because the
    // window record owns it until a load takes it over.
    a->urlOverride = STR_Dup("file:///C|/show.htm");
    // Zero makes the creation below fail for want of memory; -1 switches the simulation off again.
    MEM_FailAfter(0);
    EXPECT_EQ(nullptr, Load(a, "http://h/ignored"));
    MEM_FailAfter(-1);
    // The failed load must leave the override in place, so that the next attempt can still use it,
    // and must not make a document current.
    ASSERT_NE(nullptr, a->urlOverride);
    EXPECT_EQ(nullptr, a->document);

    Document *document = Load(a, "http://h/ignored");
    ASSERT_NE(nullptr, document);
    EXPECT_STREQ("file:///C|/show.htm", document->url);
    // Cleared once used, or the following load in this window would get the same address again.
    EXPECT_EQ(nullptr, a->urlOverride);
    EXPECT_EQ(document, Cached(a, "file:///C|/show.htm:GET:0:0x0"));
}

// A document shown by two windows lives while either shows it.
TEST_F(DocumentWindowTest, TwoWindowsShowOneDocument)
{
    // The same steps run twice because the outcome differs at the end: once nobody shows it, the
    // complete document survives in the cache and the incomplete one does not.
    for (int complete : {1, 0}) {
        SCOPED_TRACE(complete ? "complete" : "incomplete");
        g_calls.destroyed.clear();  // addresses come round again
        Document *shared = Load(a, "http://h/shared", 0, nullptr, complete);
        ASSERT_NE(nullptr, shared);
        // Stands for a position saved earlier; attaching must copy it into B.
        shared->savedScrollY = 77;
        DOC_AttachToWindow(shared, b);
        EXPECT_EQ(2, shared->refCount);
        EXPECT_EQ(77, b->scrollY);
        DOC_AttachToWindow(shared, b);  // already current: no second reference
        EXPECT_EQ(2, shared->refCount);

        // Replaced in A: B still shows it.
        Document *next = Load(a, "http://h/next");
        // Loading the next page dropped A's reference, from 2 to 1. B's remaining reference keeps
        // even the incomplete document alive.
        EXPECT_EQ(1, shared->refCount);
        EXPECT_FALSE(Destroyed(shared));
        EXPECT_EQ(shared, b->document);

        // B leaves it too: a complete one stays in A's cache, an incomplete
        // one goes.
        b->scrollY = 5;
        DOC_DetachFromWindow(shared, b);
        EXPECT_EQ(nullptr, b->document);
        EXPECT_EQ(complete ? 0 : 1, Destroyed(shared) ? 1 : 0);
        EXPECT_EQ(complete ? shared : nullptr, Cached(a, "http://h/shared:GET:0:0x0"));
        // The fields may be read just in the complete case; the incomplete document has been
        // destroyed by now.
        if (complete) {
            // The cache holds its documents without counting a reference, so zero means "not
            // shown", not "gone".
            EXPECT_EQ(0, shared->refCount);
            EXPECT_EQ(5, shared->savedScrollY);
        }
        EXPECT_EQ(next, a->document);
        DOC_FreeWindowCache(a);
        // The table is set up anew because the second round loads into this window again.
        ASSERT_EQ(0, HASH_Init(&a->documentCache));
    }
}

TEST_F(DocumentWindowTest, ReplacedIncompleteDocumentIsDestroyedAtOnce)
{
    Document *loading = Load(a, "http://h/slow", 0, nullptr, 0);
    ASSERT_NE(nullptr, loading);
    Document *next = Load(a, "http://h/next");
    EXPECT_TRUE(Destroyed(loading));
    EXPECT_EQ(nullptr, Cached(a, "http://h/slow:GET:0:0x0"));
    // Just the new page is left; the abandoned load must not take up one of the cache places.
    EXPECT_EQ(1, HASH_Count(&a->documentCache));
    EXPECT_EQ(next, a->document);
}

TEST_F(DocumentWindowTest, CacheKeepsNumberDocumentsAndEvictsTheFirstNotShown)
{
    // With four places, loads 0 to 3 fill the cache, load 4 pushes out page 0 and load 5 page 1,
    // leaving pages 2 to 5.
    std::vector<Document *> pages;
    std::vector<const ImageInfo *> images;  // pages may reuse a destroyed one's address
    for (int i = 0; i < 6; ++i) {
        std::string url = "http://h/" + std::to_string(i);
        pages.push_back(Load(a, url.c_str()));
        ASSERT_NE(nullptr, pages.back());
        images.push_back(LastImage());
        // Checked after each load: the limit counts the new document too, so room is made for it
        // rather than trimmed later.
        EXPECT_LE(HASH_Count(&a->documentCache), 4);
    }
    EXPECT_EQ(4, HASH_Count(&a->documentCache));
    EXPECT_TRUE(ImageRemoved(images[0]));
    EXPECT_TRUE(ImageRemoved(images[1]));
    for (int i = 2; i < 6; ++i)
        EXPECT_FALSE(ImageRemoved(images[static_cast<size_t>(i)])) << i;

    // Page 2 is shown in B: the next load passes over it.
    DOC_AttachToWindow(pages[2], b);
    // Page 2 is now the oldest entry but has a reference from B, so the search goes on to page 3,
    // the first with none.
    Load(a, "http://h/6");
    EXPECT_FALSE(ImageRemoved(images[2]));
    EXPECT_TRUE(ImageRemoved(images[3]));
    DOC_DetachFromWindow(pages[2], b);
}

TEST_F(DocumentWindowTest, SameUrlAgainReplacesTheCachedEntry)
{
    // Another page is loaded in between, so at the reload the first document is cached but no
    // longer shown.
    Document *first = Load(a, "http://h/page");
    Load(a, "http://h/other");
    Document *again = Load(a, "http://h/page");  // a reload
    EXPECT_TRUE(Destroyed(first));
    EXPECT_EQ(again, Cached(a, "http://h/page:GET:0:0x0"));
    // The other page and the new copy. The old copy had the same key and had to go although it was
    // complete.
    EXPECT_EQ(2, HASH_Count(&a->documentCache));
}

// "ab" and "ba" both have length 2 and XOR 0x03, so a key built from those two values alone would
// return one form's answer for the other.
TEST_F(DocumentWindowTest, PostBodiesOfEqualLengthAndXorAreDifferentEntries)
{
    Document *ab = Load(a, "http://h/form", 0, "ab");
    Document *ba = Load(a, "http://h/form", 0, "ba");
    EXPECT_FALSE(Destroyed(ab));
    EXPECT_EQ(2, HASH_Count(&a->documentCache));
    // The 1 asks for a POST key. The caller owns the returned string and frees it with MEM_Free.
    char *keyAb = DOC_MakeCacheKey("http://h/form", 1, "ab");
    char *keyBa = DOC_MakeCacheKey("http://h/form", 1, "ba");
    EXPECT_EQ(ab, Cached(a, keyAb));
    EXPECT_EQ(ba, Cached(a, keyBa));
    MEM_Free(keyAb);
    MEM_Free(keyBa);
}

TEST_F(DocumentWindowTest, SourceViewIsNeverCachedAndGoesWhenReplaced)
{
    Document *source = Load(a, "http://h/src", REQ_FLAG_SOURCE_WINDOW);
    ASSERT_NE(nullptr, source);
    EXPECT_EQ(0, HASH_Count(&a->documentCache));
    // The request flag is carried over as a document flag, which marks the document as a source
    // view afterwards.
    EXPECT_EQ(DOC_FLAG_SOURCE_VIEW, source->flags & DOC_FLAG_SOURCE_VIEW);
    Load(a, "http://h/next");
    EXPECT_TRUE(Destroyed(source));  // complete, but in no cache: not leaked
}

TEST_F(DocumentWindowTest, DetachSavesPositionAndHidesControlsOnlyWithAView)
{
    Document *page = Load(a, "http://h/p");
    Document *other = Load(b, "http://h/o");
    // The two loads above already reported controls; they would spoil the counts below.
    g_calls.controls.clear();
    DOC_DetachFromWindow(other, a);  // not a's document: nothing happens
    EXPECT_EQ(1, other->refCount);
    EXPECT_EQ(page, a->document);

    a->scrollX = 3;
    a->scrollY = 9;
    DOC_DetachFromWindow(page, a);
    // The window has no view yet, so there are no controls to hide, but the scroll position is
    // saved all the same.
    EXPECT_TRUE(g_calls.controls.empty());
    EXPECT_EQ(3, page->savedScrollX);
    EXPECT_EQ(9, page->savedScrollY);
    // No window shows the page now, yet A's cache keeps it, which is why it can be attached again
    // below.
    EXPECT_EQ(0, page->refCount);

    DOC_AttachToWindow(page, a);
    EXPECT_EQ(3, a->scrollX);
    EXPECT_EQ(9, a->scrollY);
    // A made-up handle that makes the window count as having a view. It is set back to null right
    // after the detach, so that nothing later takes it for a real window.
    a->view = reinterpret_cast<HWND>(static_cast<LONG_PTR>(1));  // only compared
    DOC_DetachFromWindow(page, a);
    a->view = nullptr;
    // The show comes from the attach, which reports it even without a view; the hide comes from
    // the detach with one.
    ASSERT_EQ(2u, g_calls.controls.size());
    EXPECT_EQ(1, g_calls.controls[0].second);
    EXPECT_EQ(0, g_calls.controls[1].second);

    // Attaching over a current document releases it.
    DOC_AttachToWindow(page, a);
    DOC_AttachToWindow(other, a);
    EXPECT_EQ(0, page->refCount);
    // Shown in both windows now, so two references; the page it replaced in A dropped to zero.
    EXPECT_EQ(2, other->refCount);
}

TEST_F(DocumentWindowTest, FreeWindowCacheDestroysEveryDocument)
{
    Document *first = Load(a, "http://h/1");
    Document *current = Load(a, "http://h/2");
    // Must reach both the document that is merely cached and the one still shown, and must clear
    // the window's pointer to the latter.
    DOC_FreeWindowCache(a);
    EXPECT_TRUE(Destroyed(first));
    EXPECT_TRUE(Destroyed(current));
    EXPECT_EQ(nullptr, a->document);
    EXPECT_EQ(0, HASH_Count(&a->documentCache));
}

TEST_F(DocumentWindowTest, FontChangeReachesCachedAndShownDocuments)
{
    Document *cached = Load(a, "http://h/1");
    Document *shown = Load(a, "http://h/2");
    // A source view is in no cache, so the font change can find this one just through window B's
    // current document.
    Document *source = Load(b, "http://h/src", REQ_FLAG_SOURCE_WINDOW);
    for (Document *d : {cached, shown, source}) {
        d->elements[1].type = ELEM_TEXT;
        // Stale layout values, so that the resets checked below are visible.
        d->elements[1].fontIndex = 3;
        d->elementCount = 2;
        d->lastValidLine = 8;
    }
    // A window without a document: the font change must pass over it and not ask for a reformat.
    BrowserWindow *empty = WIN_NewRecord(WIN_KIND_DOCUMENT);
    ASSERT_NE(nullptr, empty);
    g_prefs.displayTextSize = 4;
    // Takes no window: it has to go through the open windows itself, covering both their caches
    // and their current documents.
    DOC_ApplyFontChange();
    for (Document *d : {cached, shown, source}) {
        EXPECT_EQ(18, d->textSize);
        EXPECT_EQ(-1, d->lastValidLine);
        EXPECT_EQ(ELEM_NO_FONT, d->elements[1].fontIndex);
    }
    // One call for each window that shows a document, A and B, and not one for each of the three
    // documents.
    EXPECT_EQ(2u, g_calls.reformats.size());
    EXPECT_EQ(2u, g_calls.nudges.size());
    for (BrowserWindow *w : g_calls.reformats)
        EXPECT_NE(empty, w);
    WIN_FreeRecord(empty);
}

TEST_F(DocumentWindowTest, DefaultCharset)
{
    // An empty preference falls back to iso-8859-1; a name that is set is used as given. Atoms for
    // equal names compare equal, so no string comparison is needed.
    g_prefs.defaultCharset[0] = '\0';
    EXPECT_EQ(ATOM_Get("iso-8859-1"), DOC_DefaultCharset());
    STR_CopyN(g_prefs.defaultCharset, "koi8-r", sizeof g_prefs.defaultCharset - 1);
    EXPECT_EQ(ATOM_Get("koi8-r"), DOC_DefaultCharset());
}

}  // namespace

#endif  // _WIN32
