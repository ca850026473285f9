/*
 * Exercises the document record and its helpers: cache keys, local paths, the integer vector,
 * table copies, the printing copy and the document cache. Hooks installed by the fixture write
 * what a destroyed document gives back into one shared record, which is reset before a fixture
 * test runs. Page() puts an image element into its documents, so their destruction leaves a trace
 * there that Destroyed() can find. Allocation failures are switched on with MEM_FailAfter(n),
 * which lets n allocations through first, and off again with -1. Cache tests drive lifetime
 * through refCount, DOC_Release and the cache calls, while tests of a lone document call
 * DOC_Destroy and then free the record themselves.
 */
#include "html/document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/mem.h"
#include "core/str.h"

namespace {

// ---- Hooks that record what a destroyed document gave back ----------------------

struct Released {
    // The document pointers may be dangling by the time a test reads them, so they are compared by
    // address and not followed.
    std::vector<std::pair<const Document *, int32_t>> imageUsers;
    std::vector<const ImageInfo *> images;
    std::vector<const ImageMap *> maps;
    std::vector<std::pair<BrowserWindow *, FormControl *>> controls;
    // An input rather than a record: ImageFlags answers with this value whichever image it is
    // asked about, so a test sets it to choose the loading state.
    uint32_t imageFlags = 0;
};
Released g_released;

void RecordImageUser(ImageInfo *, Document *document, int32_t index)
{
    g_released.imageUsers.emplace_back(document, index);
}
void RecordImage(ImageInfo *image) { g_released.images.push_back(image); }
uint32_t ImageFlags(const ImageInfo *) { return g_released.imageFlags; }
void RecordMap(ImageMap *map) { g_released.maps.push_back(map); }
void RecordControl(BrowserWindow *window, FormControl *control)
{
    // The pair is stored before the control is freed. The hook has to free it, because the tests
    // hand in controls from MEM_Alloc and do not free them afterwards; the stored pointer is good
    // for comparison only.
    g_released.controls.emplace_back(window, control);
    MEM_Free(control);
}

// Stand-ins: only their addresses are used.
char g_imageA, g_imageB, g_map;
// These pointers lead to single chars, not to real objects, so reading a field through them would
// run out of bounds. The hooks above therefore compare or store them and look no further.
ImageInfo *const kImageA = reinterpret_cast<ImageInfo *>(&g_imageA);
ImageInfo *const kImageB = reinterpret_cast<ImageInfo *>(&g_imageB);
ImageMap *const kMap = reinterpret_cast<ImageMap *>(&g_map);
char g_windowA, g_windowB;
BrowserWindow *const kWindowA = reinterpret_cast<BrowserWindow *>(&g_windowA);
BrowserWindow *const kWindowB = reinterpret_cast<BrowserWindow *>(&g_windowB);

// Makes the element an image of the type, with its own ImageLinks record.
ImageLinks *MakeImage(Document *document, int32_t index, int8_t type, ImageInfo *image)
{
    // The element refers to its record by index, not by pointer. The returned pointer leads into
    // the document's array, so use it at once: a later DOC_AddImageLinks may grow and move that
    // array.
    const int links = DOC_AddImageLinks(document);
    // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns one.
    EXPECT_GE(links, 0);
    document->elements[index].type = type;
    document->elements[index].imageLinks = links;
    document->imageLinks.items[links].image = image;
    return &document->imageLinks.items[links];
}

class DocumentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without this reset, documents destroyed in an earlier test would still count in
        // Destroyed() and in the size checks.
        g_released = Released{};
        DocumentHooks hooks = {};
        hooks.removeImageUser = RecordImageUser;
        hooks.releaseImage = RecordImage;
        hooks.imageFlags = ImageFlags;
        hooks.releaseImageMap = RecordMap;
        hooks.freeFormControl = RecordControl;
        DOC_SetHooks(&hooks);
    }
    void TearDown() override
    {
        // A failed ASSERT leaves a test early, perhaps while allocations are set to fail.
        // Switching that off here keeps it from spreading to the next test.
        MEM_FailAfter(-1);
        DOC_SetHooks(nullptr);
    }

    // A document with one image element at index 0, so that its destruction
    // shows as an image user removed for it.
    static Document *Page(const char *url, int complete = 1)
    {
        Document *document = DOC_New(url);
        EXPECT_NE(nullptr, document);
        MakeImage(document, 0, ELEM_IMAGE, kImageA);
        // MakeImage does not touch the count, so it is set here; elements from elementCount on are
        // not part of the document.
        document->elementCount = 1;
        document->lastElement = 0;
        // Decides what happens on the last release: a complete document in a cache stays there, an
        // incomplete one is destroyed.
        document->complete = complete;
        return document;
    }
    // Works for documents that hold an image element, as those from Page() do. A bare DOC_New
    // document would report no image user and look alive after its destruction.
    static bool Destroyed(const Document *document)
    {
        for (const auto &user : g_released.imageUsers)
            if (user.first == document)
                return true;
        return false;
    }
    static Document *Cached(HashTable *cache, const char *key)
    {
        void *data = nullptr;
        // HASH_Find gives an index, so 0 is a hit and a negative value means that the key is
        // absent.
        return HASH_Find(cache, key, nullptr, &data) >= 0 ? static_cast<Document *>(data)
                                                          : nullptr;
    }
};

// ---- Cache keys and local paths ------------------------------------------------------

TEST(DocumentKey, KeysOfMethodAndBody)
{
    struct Case {
        const char *url;
        int isPost;
        const char *data;
        const char *expected;
    };
    // The key is address, method, body length and the XOR of the body bytes, followed by 32 hex
    // digits when the body is not empty. "ab" and "ba" both have length 2 and XOR 0x61 ^ 0x62 =
    // 0x3, so the digits alone tell them apart. A null address counts as an empty one.
    const Case cases[] = {
        {"file:///x.htm", 0, nullptr, "file:///x.htm:GET:0:0x0"},
        {"http://h/f", 1, "", "http://h/f:POST:0:0x0"},
        {"http://h/f", 1, "ab", "http://h/f:POST:2:0x3:187ef4436122d1cc2f40dc2b92f0eba0"},
        {"http://h/f", 1, "ba", "http://h/f:POST:2:0x3:07159c47ee1b19ae4fb9c40d480856c4"},
        // XOR 0x90 is a negative byte: printed as a 32-bit value.
        {"http://h/f", 1, "\x90", "http://h/f:POST:1:0xffffff90:bc9abf1be59ffce180251d4cce755fe2"},
        {nullptr, 0, nullptr, ":GET:0:0x0"},
    };
    for (const Case &c : cases) {
        char *key = DOC_MakeCacheKey(c.url, c.isPost, c.data);
        ASSERT_NE(nullptr, key);
        EXPECT_STREQ(c.expected, key);
        MEM_Free(key);
    }
}

TEST(DocumentKey, LongAddressesAndFailure)
{
    std::string url = "http://h/" + std::string(20000, 'p');
    std::string body(5000, 'q');
    char *key = DOC_MakeCacheKey(url.c_str(), 1, body.c_str());
    ASSERT_NE(nullptr, key);
    // The suffix ":POST:5000:0x0:" is 15 characters long. The XOR is 0 because an even number of
    // equal bytes cancels out, and the 32 digits checked next come on top of these 15.
    EXPECT_EQ(url + ":POST:5000:0x0:", std::string(key, url.size() + 15));
    EXPECT_EQ(url.size() + 15 + 32, std::strlen(key));
    MEM_Free(key);

    MEM_FailAfter(0);
    EXPECT_EQ(nullptr, DOC_MakeCacheKey("http://h/", 0, nullptr));
    MEM_FailAfter(-1);
}

TEST(DocumentPath, LocalPathsInUrlForm)
{
    struct Case {
        const char *path;
        const char *expected;
    };
    // A drive colon becomes '|', a backslash becomes '/', and space, '%', '#' and the byte 0xE9
    // become a percent sign with two hex digits, while '+' stays as it is. An empty path gives an
    // empty string, not null.
    const Case cases[] = {
        {"C:\\dir name\\x.htm", "C|/dir%20name/x.htm"},
        {"", ""},
        {"a:b\\c", "a|b/c"},
        {"C:\\caf\xE9\\100%.htm", "C|/caf%E9/100%25.htm"},
        {"C:\\a+b\\#x", "C|/a+b/%23x"},
    };
    for (const Case &c : cases) {
        char *url = DOC_LocalPathToUrl(c.path);
        ASSERT_NE(nullptr, url);
        EXPECT_STREQ(c.expected, url);
        MEM_Free(url);
    }
    // Escaping lengthens the text three times over: a new string holds it.
    std::string spaces(300, ' ');
    char *url = DOC_LocalPathToUrl(spaces.c_str());
    ASSERT_NE(nullptr, url);
    // 300 spaces become 300 times "%20", which makes 900 characters.
    EXPECT_EQ(900u, std::strlen(url));
    MEM_Free(url);
    EXPECT_EQ(nullptr, DOC_LocalPathToUrl(nullptr));
}

// ---- Integer vector ---------------------------------------------------------------------

TEST(IntVectorTest, GrowthAndPlainOperations)
{
    IntVector v = {};
    // A zeroed vector is a valid empty one and needs no init call. Top and pop report emptiness as
    // -1.
    EXPECT_EQ(1, IVEC_IsEmpty(&v));
    EXPECT_EQ(-1, IVEC_Top(&v));
    EXPECT_EQ(-1, IVEC_Pop(&v));
    for (int i = 0; i < 25; ++i)
        ASSERT_EQ(i, IVEC_Push(&v, i * 3));
    EXPECT_EQ(40, v.capacity);  // 10, 20, 40
    // The last of the 25 pushes stored 24 * 3 = 72. Top leaves it in place, and the pop on the
    // next line takes it off, so the count drops to 24.
    EXPECT_EQ(72, IVEC_Top(&v));
    EXPECT_EQ(72, IVEC_Pop(&v));
    EXPECT_EQ(24, v.count);
    int32_t value = -5;
    // Index 23 is now the last valid one and holds 23 * 3 = 69. The two reads outside the range
    // return 0 and leave the caller's value alone, which is why it is still 69 after them.
    EXPECT_EQ(1, IVEC_Get(&v, 23, &value));
    EXPECT_EQ(69, value);
    EXPECT_EQ(0, IVEC_Get(&v, 24, &value));
    EXPECT_EQ(0, IVEC_Get(&v, -1, &value));
    EXPECT_EQ(69, value);

    // A set past the count fills with zeros, also where a pop left old values.
    ASSERT_EQ(0, IVEC_Set(&v, 30, 7));
    // Setting index 30 makes the count 30 + 1 = 31.
    EXPECT_EQ(31, v.count);
    // Index 24 is where the popped 72 was stored; without the fill it would show up again as a
    // live value.
    for (int i = 24; i < 30; ++i) {
        ASSERT_EQ(1, IVEC_Get(&v, i, &value));
        EXPECT_EQ(0, value) << i;
    }
    // A set below the count overwrites one item and must not shorten the vector.
    ASSERT_EQ(0, IVEC_Set(&v, 2, 99));
    EXPECT_EQ(31, v.count);
    EXPECT_EQ(-1, IVEC_Set(&v, -1, 1));
    // Clear drops the items but keeps the buffer for reuse; IVEC_Free is what gives the memory
    // back.
    IVEC_Clear(&v);
    EXPECT_EQ(1, IVEC_IsEmpty(&v));
    EXPECT_EQ(40, v.capacity);
    IVEC_Free(&v);
    EXPECT_EQ(nullptr, v.items);
}

TEST(IntVectorTest, FailedGrowthKeepsTheVector)
{
    IntVector v = {};
    MEM_FailAfter(0);
    EXPECT_EQ(-1, IVEC_Push(&v, 1));
    EXPECT_EQ(0, v.count);
    EXPECT_EQ(nullptr, v.items);
    MEM_FailAfter(-1);
    // Ten items fill the first capacity of 10 exactly, so the push after them has to grow and
    // meets the failure.
    for (int i = 0; i < 10; ++i)
        ASSERT_GE(IVEC_Push(&v, i), 0);
    MEM_FailAfter(0);
    EXPECT_EQ(-1, IVEC_Push(&v, 10));
    // Index 1000 also lies past the capacity. A count raised before the failed growth would show
    // in the checks below.
    EXPECT_EQ(-1, IVEC_Set(&v, 1000, 1));
    MEM_FailAfter(-1);
    EXPECT_EQ(10, v.count);
    EXPECT_EQ(9, IVEC_Top(&v));
    IVEC_Free(&v);
}

// ---- The record ---------------------------------------------------------------------------

TEST_F(DocumentTest, NewDocumentStartsEmpty)
{
    Document *document = DOC_New("http://h/");
    ASSERT_NE(nullptr, document);
    EXPECT_STREQ("http://h/", document->url);
    EXPECT_EQ(1024, document->elementCapacity);
    EXPECT_EQ(0, document->elementCount);
    // 0 is a valid element index, so "none" is written as -1 here and in the link, line and
    // selection fields below.
    EXPECT_EQ(-1, document->lastElement);
    EXPECT_EQ(-1, document->elements[0].next);
    EXPECT_EQ(-1, document->lastValidLine);
    EXPECT_EQ(-1, document->selectionStart.element);
    EXPECT_EQ(-1, document->selectionEnd.offset);
    EXPECT_EQ(1, document->selectionChanged);
    EXPECT_EQ(1, document->scrollUnit);
    EXPECT_EQ(8192, document->nextControlId);
    EXPECT_EQ(8192, document->pool.capacity);
    EXPECT_EQ(0, document->complete);
    // DOC_Destroy frees what the record holds but not the record, hence the MEM_Free that follows
    // it for a document that is in no cache.
    DOC_Destroy(nullptr, document);
    MEM_Free(document);

    // Every allocation failing in turn leaves nothing behind.
    for (int i = 0; i < 4; ++i) {
        // i allocations succeed before one fails, so i = 3 hits the fourth. DOC_New must free
        // whatever it had obtained by then and return null.
        MEM_FailAfter(i);
        Document *failed = DOC_New("http://h/");
        MEM_FailAfter(-1);
        EXPECT_EQ(nullptr, failed) << i;
    }
}

TEST_F(DocumentTest, DestroyGivesBackEverythingItHolds)
{
    Document *document = DOC_New("http://h/");
    ASSERT_NE(nullptr, document);
    document->title = STR_Dup("Title");
    document->source = BUF_Create();
    BUF_Write(document->source, "<p>", 3);
    // The background image is given back through releaseImage, while images of elements go through
    // removeImageUser. That is why kImageB appears once in the images list below although an
    // element uses it as well.
    document->backgroundImage = kImageB;
    document->lines = static_cast<LineRecord *>(MEM_Calloc(8, sizeof(LineRecord)));
    document->lineCount = 3;
    document->lineCapacity = 8;
    document->lineState = reinterpret_cast<LineState *>(MEM_Alloc(64));
    FloatNode *node = static_cast<FloatNode *>(MEM_Alloc(sizeof(FloatNode)));
    node->element = 1;
    document->floats = node;
    ASSERT_EQ(0, DOC_AddTable(document));
    // A vector nested in a table record has a buffer of its own, so freeing the array of tables
    // alone would leak it.
    IVEC_Push(&document->tables.items[0].rowCover, 1);
    IVEC_Push(&document->containers, 0);

    // 0 image, 1 text, 2 image input with a control, 3 image unlinked from
    // the chain (as a table leaves blank elements), 4 text with a control.
    Element *e = document->elements;
    MakeImage(document, 0, ELEM_IMAGE, kImageA)->imageMap = kMap;
    e[0].next = 1;
    e[1].type = ELEM_TEXT;
    e[1].next = 2;
    MakeImage(document, 2, ELEM_INPUT_IMAGE, kImageB);
    e[2].next = 4;
    MakeImage(document, 3, ELEM_IMAGE, kImageA);
    e[4].type = ELEM_INPUT_TEXT;
    e[4].next = -1;
    // Covers indexes 0 to 4, including element 3, which no next link reaches.
    document->elementCount = 5;
    FormControl *control2 = static_cast<FormControl *>(MEM_Alloc(16));
    // From here on the document owns the control and gives it back through the freeFormControl
    // hook, which does the freeing.
    ASSERT_EQ(0, DOC_SetControl(document, 2, control2));
    ASSERT_EQ(0, DOC_SetControl(document, 4, static_cast<FormControl *>(MEM_Alloc(16))));

    DOC_Destroy(kWindowA, document);
    // Element 3 is listed although the chain runs 0, 1, 2, 4: destruction has to cover the element
    // array and not just follow the next links, or that image would keep a user that is gone.
    std::vector<std::pair<const Document *, int32_t>> users = {
        {document, 0}, {document, 2}, {document, 3}};
    EXPECT_EQ(users, g_released.imageUsers);
    EXPECT_EQ(std::vector<const ImageInfo *>{kImageB}, g_released.images);
    EXPECT_EQ(std::vector<const ImageMap *>{kMap}, g_released.maps);
    ASSERT_EQ(2u, g_released.controls.size());
    // The window given to DOC_Destroy is handed on to the hook, and the control of element 2 comes
    // before that of element 4.
    EXPECT_EQ(kWindowA, g_released.controls[0].first);
    EXPECT_EQ(control2, g_released.controls[0].second);
    // The record is cleared; the sanitizer checks that nothing leaked.
    EXPECT_EQ(nullptr, document->url);
    EXPECT_EQ(nullptr, document->elements);
    EXPECT_EQ(0, document->lineCount);
    EXPECT_EQ(0, document->tables.count);
    MEM_Free(document);
}

TEST_F(DocumentTest, LoadingImages)
{
    EXPECT_EQ(0, DOC_HasLoadingImages(nullptr));
    Document *document = Page("http://h/");
    document->elements[1].type = ELEM_TEXT;
    document->elementCount = 2;
    struct Case {
        uint32_t flags;
        int expected;
    };
    // Either 0x4 or 0x200 is enough to count as loading, while 0x8 | 0x1 = 0x9 has neither bit.
    // 0x204 expects 1, so the answer is a plain 0 or 1 and not the masked flags.
    const Case cases[] = {{0, 0}, {0x4, 1}, {0x200, 1}, {0x8 | 0x1, 0}, {0x204, 1}};
    for (const Case &c : cases) {
        g_released.imageFlags = c.flags;
        EXPECT_EQ(c.expected, DOC_HasLoadingImages(document)) << std::hex << c.flags;
    }
    g_released.imageFlags = 0x4;
    // The element keeps its imageLinks index; the type alone takes it out of the search.
    document->elements[0].type = ELEM_TEXT;  // no image element any more
    EXPECT_EQ(0, DOC_HasLoadingImages(document));
    document->elements[0].type = ELEM_INPUT_IMAGE;
    EXPECT_EQ(1, DOC_HasLoadingImages(document));
    DOC_Destroy(nullptr, document);
    MEM_Free(document);
}

TEST_F(DocumentTest, ForgettingFontsResetsEveryTextRun)
{
    Document *document = Page("http://h/");
    document->elements[1].type = ELEM_TEXT;
    document->elements[1].fontIndex = 5;
    document->elements[2].type = ELEM_RULE;
    // The rule has the same font index as the text run, so that a reset applied to all elements
    // would show.
    document->elements[2].fontIndex = 5;
    document->elementCount = 3;
    document->lastValidLine = 12;
    DOC_ForgetFonts(document, 14);
    EXPECT_EQ(14, document->textSize);
    // With -1 no line counts as valid any longer, since the old lines were measured with the old
    // fonts.
    EXPECT_EQ(-1, document->lastValidLine);
    EXPECT_EQ(ELEM_NO_FONT, document->elements[1].fontIndex);
    EXPECT_EQ(5, document->elements[2].fontIndex);
    DOC_Destroy(nullptr, document);
    MEM_Free(document);
}

// ---- Tables -------------------------------------------------------------------------------

TEST_F(DocumentTest, TablesGrowAndCopyDeeply)
{
    Document *document = DOC_New("http://h/");
    for (int i = 0; i < 11; ++i)
        ASSERT_EQ(i, DOC_AddTable(document));
    // Eleven tables no longer fit a capacity of 10, which doubles to 20.
    EXPECT_EQ(20, document->tables.capacity);
    // This reference leads into the growable array, so no table may be added to the document while
    // it is in use.
    TableRecord &table = document->tables.items[3];
    EXPECT_EQ(-1, table.currentRow);
    EXPECT_EQ(255, table.rowAlign);
    table.columnCount = 2;
    // Row state and frame kind get values other than 0 so that the checks on the copy can tell
    // "left out" from "copied".
    table.rowState = 2;
    table.frameKind = 1;
    IVEC_Push(&table.columnPositions, 10);
    IVEC_Push(&table.columnPositions, 20);
    IVEC_Push(&document->containers, 4);

    Document copy = {};
    ASSERT_EQ(1, TABLE_CopyDocumentTables(&copy, document));
    ASSERT_EQ(11, copy.tables.count);
    TableRecord &copied = copy.tables.items[3];
    EXPECT_EQ(2, copied.columnCount);
    EXPECT_EQ(0, copied.rowState);   // not carried over
    EXPECT_EQ(0, copied.frameKind);
    ASSERT_EQ(2, copied.columnPositions.count);
    // Separate buffers are what make the copy deep: writing 99 into the copy below must leave the
    // 10 in the original, and each side can be freed alone.
    EXPECT_NE(table.columnPositions.items, copied.columnPositions.items);
    copied.columnPositions.items[0] = 99;
    EXPECT_EQ(10, table.columnPositions.items[0]);
    EXPECT_EQ(4, IVEC_Top(&copy.containers));
    TABLE_FreeDocumentTables(&copy);

    // The same copy is used for all six rounds, so freeing it must leave it ready to be filled
    // again, after a failed copy as well as after a good one.
    for (int i = 0; i < 6; ++i) {
        MEM_FailAfter(i);
        int ok = TABLE_CopyDocumentTables(&copy, document);
        MEM_FailAfter(-1);
        // For a larger i the copy may finish before the failure is reached, so success is allowed.
        // A failed copy must report no tables, not a partly filled array.
        if (!ok) {
            EXPECT_EQ(0, copy.tables.count);
        }
        TABLE_FreeDocumentTables(&copy);
    }
    DOC_Destroy(nullptr, document);
    MEM_Free(document);
}

TEST_F(DocumentTest, TableLinksGrowAndCopy)
{
    Document *document = DOC_New("http://h/");
    for (int i = 0; i < 11; ++i)
        ASSERT_EQ(i, DOC_AddTableLinks(document));
    EXPECT_EQ(20, document->tableLinks.capacity);
    TableLinks &links = document->tableLinks.items[7];
    EXPECT_EQ(0, links.cellEnd);
    // Values other than 0 in one record past the start show that the contents are copied, and not
    // just an array of the right size.
    links.tableEnd = 40;
    links.endRow = 3;
    links.cellCharFlags = ELEM_CHAR_BOLD;

    Document copy = {};
    ASSERT_EQ(1, TABLE_CopyDocumentTables(&copy, document));
    ASSERT_EQ(11, copy.tableLinks.count);
    EXPECT_NE(document->tableLinks.items, copy.tableLinks.items);
    EXPECT_EQ(40, copy.tableLinks.items[7].tableEnd);
    EXPECT_EQ(3, copy.tableLinks.items[7].endRow);
    EXPECT_EQ(ELEM_CHAR_BOLD, copy.tableLinks.items[7].cellCharFlags);
    TABLE_FreeDocumentTables(&copy);
    EXPECT_EQ(0, copy.tableLinks.count);
    EXPECT_EQ(nullptr, copy.tableLinks.items);

    MEM_FailAfter(0);  // no room for the links
    EXPECT_EQ(0, TABLE_CopyDocumentTables(&copy, document));
    MEM_FailAfter(-1);
    EXPECT_EQ(0, copy.tableLinks.count);
    TABLE_FreeDocumentTables(&copy);
    DOC_Destroy(nullptr, document);
    MEM_Free(document);
}

// ---- The printing copy ---------------------------------------------------------------------

TEST_F(DocumentTest, PrintCopySharesTextsAndHoldsAReference)
{
    Document *document = Page("http://h/page");
    document->title = STR_Dup("Page");
    document->pool.ops->append(&document->pool, "text", 0);
    document->textColor = 0x112233;
    document->backgroundColor = 0x445566;
    document->backgroundImage = kImageB;
    document->pixelsPerInch = 96;
    document->refCount = 1;  // one window shows it
    for (int i = 1; i < 8; ++i)
        document->elements[i].type = ELEM_TEXT;
    document->elementCount = 8;
    ASSERT_EQ(0, DOC_AddTable(document));

    Document *copy = DOC_CloneForPrint(document);
    ASSERT_NE(nullptr, copy);
    // The copy counts as one more user of the original, so the count goes from 1 to 2. That keeps
    // the shared address, title and pool alive as long as the copy needs them.
    EXPECT_EQ(2, document->refCount);
    EXPECT_EQ(document->url, copy->url);
    EXPECT_EQ(document->title, copy->title);
    EXPECT_EQ(document->pool.data, copy->pool.data);
    // Unlike the texts, the elements, image links and tables are duplicated, so work on the copy
    // does not write into the original.
    EXPECT_NE(document->elements, copy->elements);
    EXPECT_EQ(10, copy->elementCapacity);  // 8 + 8/4
    EXPECT_EQ(8, copy->elementCount);
    // The copied element still holds an index, which is resolved in the copy's own image links.
    EXPECT_EQ(kImageA, DOC_ImageOf(copy, 0));
    EXPECT_NE(document->imageLinks.items, copy->imageLinks.items);
    EXPECT_EQ(1, copy->tables.count);
    EXPECT_EQ(0x112233u, copy->textColor);
    // Text colour is carried over, but the background colour 0x445566 and the background image are
    // left out of the printing copy.
    EXPECT_EQ(0u, copy->backgroundColor);
    EXPECT_EQ(nullptr, copy->backgroundImage);
    EXPECT_EQ(-1, copy->lastValidLine);
    // The copy's pool cannot move the original's buffer.
    EXPECT_EQ(0, copy->pool.ops->append(&copy->pool, "more", 0));

    // Layout of the copy makes its own lines; freeing the copy frees them
    // and only them (the sanitizer sees leaks and double frees).
    copy->lines = static_cast<LineRecord *>(MEM_Calloc(4, sizeof(LineRecord)));
    copy->lineCapacity = 4;
    copy->lineState = reinterpret_cast<LineState *>(MEM_Alloc(32));
    DOC_FreeClone(copy);
    EXPECT_EQ(1, document->refCount);
    // The copy never registered as a user of the images, so freeing it must not report any
    // removed; the original still uses them.
    EXPECT_TRUE(g_released.imageUsers.empty());
    EXPECT_TRUE(g_released.images.empty());
    EXPECT_STREQ("http://h/page", document->url);
    EXPECT_EQ(0, document->pool.ops->compare(&document->pool, "text", 0, 4));

    // Whether the clone fails or succeeds, the count must end at 1. A reference left behind by a
    // failed clone would keep the original from ever being destroyed.
    for (int i = 0; i < 4; ++i) {
        MEM_FailAfter(i);
        Document *failed = DOC_CloneForPrint(document);
        MEM_FailAfter(-1);
        if (failed)
            DOC_FreeClone(failed);
        EXPECT_EQ(1, document->refCount);
    }
    // No copy of a copy: its texts would outlive their owner's references.
    Document *first = DOC_CloneForPrint(document);
    EXPECT_EQ(nullptr, DOC_CloneForPrint(first));
    DOC_FreeClone(first);
    DOC_Destroy(nullptr, document);
    MEM_Free(document);
}

// A page still loading grows its pool and changes its title: the copy made
// meanwhile keeps texts of its own.
TEST_F(DocumentTest, PrintCopyOfAPageStillLoadingHasItsOwnTexts)
{
    Document *document = Page("http://h/loading", 0);
    document->title = STR_Dup("Early");
    document->pool.ops->append(&document->pool, "text", 0);
    document->refCount = 1;
    // The count must come back to 1 here too, also when the failure falls on one of the extra
    // allocations for the copy's own texts.
    for (int i = 0; i < 5; ++i) {
        MEM_FailAfter(i);
        Document *failed = DOC_CloneForPrint(document);
        MEM_FailAfter(-1);
        if (failed)
            DOC_FreeClone(failed);
        EXPECT_EQ(1, document->refCount);
    }
    Document *copy = DOC_CloneForPrint(document);
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(0, copy->complete);
    EXPECT_NE(document->pool.data, copy->pool.data);
    EXPECT_NE(document->title, copy->title);

    // The load goes on: the pool moves, the title is replaced.
    const std::string more(3 * TEXT_POOL_FIRST_SIZE, 'm');
    ASSERT_EQ(static_cast<int>(more.size()), document->pool.ops->append(&document->pool, more.c_str(), 0));
    // The old title is freed here, so a copy that shared the pointer would read freed memory in
    // the check for "Early".
    MEM_Free(document->title);
    document->title = STR_Dup("Late");
    EXPECT_EQ(0, copy->pool.ops->compare(&copy->pool, "text", 0, 4));
    // Just the four characters of "text": what the load appended later does not reach the copy.
    EXPECT_EQ(4, copy->pool.length);
    EXPECT_STREQ("Early", copy->title);
    EXPECT_STREQ("http://h/loading", copy->url);

    DOC_FreeClone(copy);  // its own texts go with it, the original's stay
    EXPECT_EQ(1, document->refCount);
    EXPECT_STREQ("Late", document->title);
    DOC_Destroy(nullptr, document);
    MEM_Free(document);
}

TEST_F(DocumentTest, PrintCopyKeepsItsOriginalAliveInTheCache)
{
    HashTable cache;
    ASSERT_EQ(0, HASH_Init(&cache));
    Document *printed = Page("http://h/printed");
    printed->pool.ops->append(&printed->pool, "kept", 0);
    // The limit is one document, so the next insert has to look for something to evict.
    ASSERT_EQ(0, DOC_CacheInsertKey(&cache, kWindowA, 1, "k0", printed));
    // The original was shown by no window, so the reference of the copy is the only thing that
    // protects it from here on.
    Document *copy = DOC_CloneForPrint(printed);
    ASSERT_NE(nullptr, copy);

    // Full cache: the printed document is not evicted while its copy lives.
    Document *next = Page("http://h/next");
    ASSERT_EQ(0, DOC_CacheInsertKey(&cache, kWindowA, 1, "k1", next));
    EXPECT_FALSE(Destroyed(printed));
    // Two entries in a cache limited to one: the limit gives way when nothing can be evicted.
    EXPECT_EQ(2, HASH_Count(&cache));

    // The window closes while printing: the original outlives the cache and
    // goes with the copy.
    DOC_CacheFreeAll(&cache, kWindowA);
    EXPECT_TRUE(Destroyed(next));
    EXPECT_FALSE(Destroyed(printed));
    EXPECT_EQ(0, copy->pool.ops->compare(&copy->pool, "kept", 0, 4));
    EXPECT_STREQ("http://h/printed", copy->url);
    // Dropping the last reference destroys the original, which is in no cache any more. No
    // MEM_Free follows, since the release frees the record as well.
    DOC_FreeClone(copy);
    EXPECT_TRUE(Destroyed(printed));
}

// ---- The cache ---------------------------------------------------------------------------------

TEST_F(DocumentTest, CacheEvictsTheOldestDocumentNoWindowShows)
{
    HashTable cache;
    ASSERT_EQ(0, HASH_Init(&cache));
    Document *pages[6];
    const char *keys[6] = {"k0", "k1", "k2", "k3", "k4", "k5"};
    for (int i = 0; i < 4; ++i) {
        pages[i] = Page(keys[i]);
        ASSERT_EQ(0, DOC_CacheInsertKey(&cache, kWindowA, 4, keys[i], pages[i]));
        EXPECT_EQ(&cache, pages[i]->cache);
    }
    pages[0]->refCount = 1;  // the oldest is still shown somewhere

    pages[4] = Page(keys[4]);
    // The fifth insert goes over the limit of 4. The search starts at the oldest entry, passes
    // over k0 because it is shown, and evicts k1, so the count stays at 4.
    ASSERT_EQ(0, DOC_CacheInsertKey(&cache, kWindowA, 4, keys[4], pages[4]));
    EXPECT_EQ(4, HASH_Count(&cache));
    EXPECT_FALSE(Destroyed(pages[0]));
    EXPECT_TRUE(Destroyed(pages[1]));
    EXPECT_EQ(nullptr, Cached(&cache, "k1"));
    EXPECT_EQ(pages[0], Cached(&cache, "k0"));

    // With every document shown, the cache grows past its limit.
    for (int i : {2, 3, 4})
        pages[i]->refCount = 1;
    pages[5] = Page(keys[5]);
    pages[5]->refCount = 1;
    ASSERT_EQ(0, DOC_CacheInsertKey(&cache, kWindowA, 4, keys[5], pages[5]));
    EXPECT_EQ(5, HASH_Count(&cache));
    // Still just the one from k1: the insert that took the cache to five entries destroyed
    // nothing.
    EXPECT_EQ(1u, g_released.imageUsers.size());

    // A complete document whose last window leaves it stays cached.
    EXPECT_EQ(0, DOC_Release(kWindowA, pages[3]));
    EXPECT_EQ(pages[3], Cached(&cache, "k3"));
    // The references must go first, because freeing the cache leaves a document that is still in
    // use alive.
    for (int i : {0, 2, 4, 5})
        DOC_Release(kWindowA, pages[i]);
    DOC_CacheFreeAll(&cache, kWindowA);
    // k1 was evicted earlier and the other five go now, 1 + 5 = 6. The storage of the table is
    // freed too, so HASH_FreeContents is not needed after this call.
    EXPECT_EQ(6u, g_released.imageUsers.size());
    EXPECT_EQ(nullptr, cache.entries);
}

TEST_F(DocumentTest, SameKeyReplacesTheOlderEntry)
{
    HashTable cache;
    ASSERT_EQ(0, HASH_Init(&cache));
    Document *first = Page("http://h/");
    Document *second = Page("http://h/");
    ASSERT_EQ(0, DOC_CacheInsertKey(&cache, kWindowA, 4, "http://h/:GET:0:0x0", first));
    ASSERT_EQ(0, DOC_CacheInsertKey(&cache, kWindowA, 4, "http://h/:GET:0:0x0", second));
    EXPECT_EQ(1, HASH_Count(&cache));
    EXPECT_EQ(second, Cached(&cache, "http://h/:GET:0:0x0"));
    EXPECT_TRUE(Destroyed(first));  // not leaked

    // A replaced document still shown leaves the cache, and goes with its
    // last window.
    second->refCount = 1;
    Document *third = Page("http://h/");
    ASSERT_EQ(0, DOC_CacheInsertKey(&cache, kWindowA, 4, "http://h/:GET:0:0x0", third));
    EXPECT_FALSE(Destroyed(second));
    // The cleared cache pointer is what matters for the release below: a complete document still
    // in a cache would stay there and the call would return 0.
    EXPECT_EQ(nullptr, second->cache);
    EXPECT_EQ(1, DOC_Release(kWindowA, second));
    EXPECT_TRUE(Destroyed(second));
    DOC_CacheFreeAll(&cache, kWindowA);
    EXPECT_TRUE(Destroyed(third));
}

TEST_F(DocumentTest, ReinsertingMovesTheDocumentToTheNewestEntry)
{
    HashTable a, b;
    ASSERT_EQ(0, HASH_Init(&a));
    ASSERT_EQ(0, HASH_Init(&b));
    Document *page = Page("p");
    Document *other = Page("o");
    ASSERT_EQ(0, DOC_CacheInsertKey(&a, kWindowA, 4, "old", page));
    ASSERT_EQ(0, DOC_CacheInsertKey(&a, kWindowA, 4, "other", other));
    ASSERT_EQ(0, DOC_CacheInsertKey(&a, kWindowA, 4, "new", page));
    // "old" is gone and "other" and "new" remain: a document has at most one entry, so inserting
    // it again moves it and does not destroy it.
    EXPECT_EQ(2, HASH_Count(&a));
    EXPECT_EQ(nullptr, Cached(&a, "old"));
    const char *key = nullptr;
    // Entries stay in order of insertion, so index 1 of two is the newest. Eviction goes by this
    // order, and moving the page to the end makes "other" the next candidate.
    HASH_GetEntry(&a, 1, &key, nullptr, nullptr);
    EXPECT_STREQ("new", key);

    // One cache at a time.
    ASSERT_EQ(0, DOC_CacheInsertKey(&b, kWindowB, 4, "moved", page));
    // Inserting into b took the page out of a, which keeps "other". An entry left in both caches
    // would have the page freed twice below.
    EXPECT_EQ(1, HASH_Count(&a));
    EXPECT_EQ(&b, page->cache);
    DOC_CacheFreeAll(&a, kWindowA);
    DOC_CacheFreeAll(&b, kWindowB);
    EXPECT_TRUE(Destroyed(page));
    EXPECT_TRUE(Destroyed(other));
}

TEST_F(DocumentTest, IncompleteDocumentGoesWithItsLastWindow)
{
    HashTable cache;
    ASSERT_EQ(0, HASH_Init(&cache));
    Document *loading = Page("http://h/slow", 0);
    ASSERT_EQ(0, DOC_CacheInsertKey(&cache, kWindowA, 4, "slow", loading));
    // Two windows show the page, so the first release returns 0 and changes nothing but the count;
    // the second returns 1 and also removes the cache entry, which would otherwise point to a
    // freed document.
    loading->refCount = 2;
    EXPECT_EQ(0, DOC_Release(kWindowA, loading));
    EXPECT_FALSE(Destroyed(loading));
    EXPECT_EQ(1, DOC_Release(kWindowA, loading));
    EXPECT_TRUE(Destroyed(loading));
    EXPECT_EQ(0, HASH_Count(&cache));

    // A document in no cache (a source view) goes with its last window too.
    Document *source = Page("http://h/src");
    source->refCount = 1;
    EXPECT_EQ(1, DOC_Release(kWindowA, source));
    EXPECT_TRUE(Destroyed(source));
    EXPECT_EQ(0, DOC_Release(kWindowA, nullptr));
    // Frees the table itself, which is enough here because no document is left in it.
    HASH_FreeContents(&cache);
}

TEST_F(DocumentTest, CacheRemoveAndFailedInsert)
{
    HashTable cache;
    ASSERT_EQ(0, HASH_Init(&cache));
    Document *shown = Page("s");
    Document *idle = Page("i");
    ASSERT_EQ(0, DOC_CacheInsertKey(&cache, kWindowA, 4, "s", shown));
    ASSERT_EQ(0, DOC_CacheInsertKey(&cache, kWindowA, 4, "i", idle));
    shown->refCount = 1;
    // The result tells whether the document was destroyed, not whether an entry was removed: the
    // shown document below gives 0 and yet leaves the cache, to be destroyed by its last release.
    EXPECT_EQ(1, DOC_CacheRemove(kWindowA, idle));
    EXPECT_TRUE(Destroyed(idle));
    EXPECT_EQ(0, DOC_CacheRemove(kWindowA, shown));
    EXPECT_FALSE(Destroyed(shown));
    EXPECT_EQ(0, HASH_Count(&cache));
    EXPECT_EQ(1, DOC_Release(kWindowA, shown));

    // No memory for the entry: the document is in no cache, so its last
    // release frees it.
    Document *page = Page("p");
    MEM_FailAfter(0);
    // A key of twice the pool block size cannot fit the space the table already has, so the insert
    // must allocate and runs into the failure.
    std::string key(HASH_POOL_BLOCK * 2, 'k');
    EXPECT_EQ(-1, DOC_CacheInsertKey(&cache, kWindowA, 4, key.c_str(), page));
    MEM_FailAfter(-1);
    EXPECT_EQ(nullptr, page->cache);
    page->refCount = 1;
    EXPECT_EQ(1, DOC_Release(kWindowA, page));
    // A null document is refused with -1 and leaves no entry.
    EXPECT_EQ(-1, DOC_CacheInsertKey(&cache, kWindowA, 4, "x", nullptr));
    HASH_FreeContents(&cache);
}

}  // namespace
