// The Document record: one loaded page in laid-out form, counted by the
// windows that show it, and the small per-window cache of recent documents.
//
// Ownership.  A document's reference count is the number of windows that
// show it plus the printing copies made from it.  A document is held by at
// most one window cache (`cache`).  It is destroyed when
//   - it is evicted, replaced under its key, or its cache is freed, and no
//     reference is left;
//   - its last reference goes while it is in no cache (it was never cached,
//     or its cache let it go while it was still shown or printed);
//   - its last window leaves it before it was complete.
// A complete document that no window shows stays in its cache for a later
// visit.  The routines here that destroy documents always follow these
// rules; DOC_Destroy itself frees unconditionally.
//
// This part needs no Win32: routines that read the window record, the
// preferences or the screen are in document_win.cpp (below, "Windows
// build").  What the document calls in higher modules (images, image maps,
// form controls, titles, history, layout) goes through DocumentHooks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/buffer.h"
#include "core/hash.h"
#include "html/element.h"
#include "html/textpool.h"

struct BrowserWindow;
struct LineState;
struct Request;
struct StyleSheet;

constexpr int32_t DOC_FIRST_ELEMENTS = 1024;      // element capacity at creation
constexpr int32_t DOC_FIRST_CONTROL_ID = 8192;    // child-window id of the first form control
constexpr int DOC_DEFAULT_CACHE_SIZE = 4;         // "Document Caching" "Number"

// DocumentFlags.
constexpr uint32_t DOC_FLAG_BGCOLOR = 0x1;   // BODY gave the colour
constexpr uint32_t DOC_FLAG_ALINK = 0x2;
constexpr uint32_t DOC_FLAG_LINK = 0x4;
constexpr uint32_t DOC_FLAG_VLINK = 0x8;
constexpr uint32_t DOC_FLAG_TEXT = 0x10;
constexpr uint32_t DOC_FLAG_FROM_CACHE = 0x20;   // loaded from the disk cache
constexpr uint32_t DOC_FLAG_SOURCE_VIEW = 0x40;  // never enters a document cache

// ImageInfo flags that count as still loading for DOC_HasLoadingImages.
constexpr uint32_t DOC_IMAGE_NEEDS_DATA = 0x4;
constexpr uint32_t DOC_IMAGE_STOPPED = 0x200;

// A growable vector of 32-bit integers.
struct IntVector {
    int32_t capacity;
    int32_t count;
    int32_t *items;
};

// Index of the new entry, or -1 when memory runs out.  Room for 10 first,
// then doubling, or 20 more when the doubled block cannot be had; new room
// is zeroed.
int IVEC_Push(IntVector *vector, int32_t value);
int32_t IVEC_Pop(IntVector *vector);        // the removed last entry; -1 when empty
int IVEC_IsEmpty(const IntVector *vector);  // 1 for a count of 0 or less (and NULL)
void IVEC_Clear(IntVector *vector);         // count 0, storage kept
int32_t IVEC_Top(const IntVector *vector);  // the last entry; -1 when empty
// 1 and the value when the index is below the count, else 0.
int IVEC_Get(const IntVector *vector, int32_t index, int32_t *value);
// Stores the value, growing with zero entries up to the index; 0, or -1 for
// a negative index or when memory runs out.
int IVEC_Set(IntVector *vector, int32_t index, int32_t value);
void IVEC_Free(IntVector *vector);          // storage released, record zeroed
// A copy with its own storage; 0, or -1 (copy empty) when memory runs out.
int IVEC_Copy(IntVector *copy, const IntVector *vector);

// Per-table grid and layout data (tables builder and table layout).
struct TableRecord {
    IntVector columnPositions;  // x of every column edge
    IntVector rowPositions;     // y of every row edge
    IntVector narrowestWidths;  // per column
    IntVector widestWidths;     // per column
    IntVector rowHeights;       // per row
    int32_t columnCount;
    int32_t rowCount;
    int32_t originX;
    int32_t originY;
    int32_t tableState;
    uint32_t widestPass;        // layout passes that measured the widths
    uint32_t narrowestPass;
    IntVector rowCover;         // per column: further rows a ROWSPAN still covers
    int32_t currentColumn;
    int32_t currentRow;         // -1 before the first row
    int32_t rowState;           // 0 no row yet, 1 last row closed, 2 a row is open
    uint8_t rowAlign;           // 4, 5, 11, or 255 for none
    uint8_t rowVAlign;          // 1, 2, 3, or 255 for none
    uint8_t frameKind;          // 0 default, 1 "all", 2 "none", 3 "frame"
};

struct TableVector {
    int32_t capacity;
    int32_t count;
    TableRecord *items;
};

// The TableLinks of the table, table-end and cell elements (`tableLinks`).
struct TableLinksVector {
    int32_t capacity;
    int32_t count;
    TableLinks *items;
};

// The ImageLinks of the image and image-input elements (`imageLinks`).
struct ImageLinksVector {
    int32_t capacity;
    int32_t count;
    ImageLinks *items;
};

// The form controls of the elements other than image inputs
// (`controlLinks`); the document owns them.
struct ControlVector {
    int32_t capacity;
    int32_t count;
    FormControl **items;
};

// One formatted line.
struct LineRecord {
    int32_t firstElement;
    int32_t lastElement;
    int32_t top;
    int32_t bottom;
};

// A place in the document's text: element index (-1 none) and character
// offset in that text element.
struct TextPosition {
    int32_t element;
    int32_t offset;
};

// An image aligned left or right; the list is newest first.
struct FloatNode {
    int32_t element;
    FloatNode *next;
};

struct Document {
    char *url;
    char *title;                // NULL when none
    TextPool pool;
    int32_t scrollMaxX;         // set by layout
    int32_t scrollMaxY;
    int32_t scrollUnit;         // pixels per scroll step, at least 1
    int32_t width;              // laid-out size
    int32_t height;
    int32_t elementCount;
    int32_t elementCapacity;
    int32_t lastElement;        // newest element, -1 when none
    Element *elements;          // room past the count holds nothing (not zeroed once grown)
    IntVector containers;       // open table and cell elements, innermost last
    TableVector tables;
    TableLinksVector tableLinks;
    ImageLinksVector imageLinks;
    ControlVector controls;
    int32_t tableWait;          // layout waits at an unfinished table
    LineRecord *lines;
    int32_t lineCount;
    int32_t lineCapacity;
    int32_t lastValidLine;      // -1 forces formatting from the start
    LineState *lineState;       // layout's working state, or NULL
    TextPosition selectionStart;  // -1, -1 when nothing is selected
    TextPosition selectionEnd;
    int32_t selectionChanged;   // 1 when the anchor of the selection is its start
    int32_t refCount;           // windows showing it, and printing copies of it
    ByteBuffer *source;         // the raw source text; owned
    int32_t imagesMissing;
    DocRect viewRect;           // the view rectangle of the last layout
    int32_t nextControlId;
    IntVector controlQueue;     // the elements whose control windows are to be made, in order
    IntVector controlWindows;   // the elements whose control windows exist, in order made
    int32_t controlsMade;       // how many of them have had their window made
    int32_t controlsShown;      // 1 while the document's controls are shown in its window
    int32_t controlMaker;       // id of the thread making the rest, 0 when none
    int32_t savedScrollX;       // the window's position when last hidden
    int32_t savedScrollY;
    StyleSheet *styleSheet;     // not owned
    int32_t complete;           // 1 once the whole body has been parsed
    int32_t ended;              // 1 once no more data comes (also a stopped load): all lines stand
    uint32_t visitedColor;      // Win32 RGB values
    uint32_t activeColor;
    uint32_t anchorColor;
    uint32_t textColor;
    uint32_t flags;             // DOC_FLAG_*
    uint32_t backgroundColor;
    ImageInfo *backgroundImage; // holds one reference
    int charset;                // atom
    uint8_t textSize;           // point size of the display text size
    int32_t pixelsPerInch;      // LOGPIXELSY of the screen
    FloatNode *floats;

    HashTable *cache;           // the window cache that holds it, NULL when none
    Document *original;         // a printing copy: the document it shares texts with
    int32_t hoverElement;       // element under the pointer for the hover help, -1 none
    uint32_t fontDevice;        // 0 the screen; a printing copy: its printer's (FONT_OpenDevice)
};

// What the document needs from higher modules.  Every routine may be NULL.
struct DocumentHooks {
    // Image cache: remove the {document, index} user and its reference.
    void (*removeImageUser)(ImageInfo *image, Document *document, int32_t index);
    // Image cache: release one reference (the background image).
    void (*releaseImage)(ImageInfo *image);
    // Image cache: the entry's state flags.
    uint32_t (*imageFlags)(const ImageInfo *image);
    // Image maps: release one use.
    void (*releaseImageMap)(ImageMap *map);
    // Forms: free the control and its option table; destroy its child
    // window when it has one.  The window is NULL when none is at hand.
    void (*freeFormControl)(BrowserWindow *window, FormControl *control);
    // Forms: show (1) or hide (0) the document's controls in the window.
    void (*showFormControls)(BrowserWindow *window, Document *document, int show);
    void (*updateTitle)(BrowserWindow *window);
    void (*refreshBars)(BrowserWindow *window);
    // Back/forward list and global history entries of a new load.
    void (*addNavEntry)(BrowserWindow *window, const char *url, int isPost, const char *postData);
    void (*addGlobalHistory)(const char *url, const char *title, int64_t when);
    // Layout after a font change.
    void (*reformatAll)(BrowserWindow *window);
    void (*nudgeCursor)(BrowserWindow *window);
    StyleSheet *(*currentStyleSheet)();
};

// Copies the routines; NULL clears them.
void DOC_SetHooks(const DocumentHooks *hooks);
const DocumentHooks *DOC_GetHooks();  // never NULL

// The global-history entry of a load (the hook, stamped now), under its URL
// without the user name and password, as navigation enters them.
void DOC_AddGlobalHistory(const char *url, const char *title);

// ---- The record -------------------------------------------------------------

// A zeroed document with its pool, 1024 zeroed elements, last element -1,
// element 0's next -1, last valid line -1, no selection, selection changed
// 1, scroll unit 1 and the first control id; the URL is copied (NULL:
// empty).  NULL when memory runs out (nothing is left allocated).
Document *DOC_New(const char *url);
// Frees everything the document owns and zeroes the record; the caller
// frees the record.  Image users, the background image, image maps and form
// controls are released through the hooks.  For a printing copy only the
// copy's own parts are freed, and its reference on the original goes.
// Unconditional: see DOC_Release for the counted way.
void DOC_Destroy(BrowserWindow *window, Document *document);
// Drops one reference.  At 0 the document is destroyed and freed when it is
// in no cache, or when it is incomplete (it then leaves its cache).
// Returns 1 when it was freed, else 0.
int DOC_Release(BrowserWindow *window, Document *document);

// Bytes the document's growing parts hold (elements, lines, text, source,
// the table, link and image records), as allocated; the small per-table
// vectors are left out so that the sum costs the same for any page.
size_t DOC_MemoryUse(const Document *document);

// 1 when an image element's ImageInfo needs data or stopped part-way.
int DOC_HasLoadingImages(const Document *document);

// The printing copy: shares the URL, title and pool (read-only) of a
// complete document and copies them from one still loading (whose pool
// grows and title changes), has its own elements (room for a quarter
// more), tables and layout, and holds a reference on the original, so
// neither frees what the other still uses.  NULL when memory runs out.
Document *DOC_CloneForPrint(Document *document);
// Frees the copy's own parts and the record, and drops its reference (which
// may free an original that its cache has let go).
void DOC_FreeClone(Document *copy);

// The document's tables: a new zeroed record (current row -1, row
// alignments none), its index or -1.  Room for 10 first, doubling, or 20
// more when the doubled block cannot be had.
int DOC_AddTable(Document *document);
// A new zeroed TableLinks record (grown like the tables), its index or -1.
int DOC_AddTableLinks(Document *document);
// A new zeroed ImageLinks record (grown like the tables), its index or -1.
// HTML_AddElement makes one for every image and image-input element.
int DOC_AddImageLinks(Document *document);

// The ImageLinks of an image or image-input element; NULL for any other
// element or index, or when the element has none.  The address is valid
// until the next record is added.
inline ImageLinks *DOC_ElementImage(Document *document, int32_t element)
{
    if (!document || element < 0 || element >= document->elementCount ||
        !ELEM_IsImageType(document->elements[element].type))
        return nullptr;
    const int32_t links = document->elements[element].imageLinks;
    if (links < 0 || links >= document->imageLinks.count)
        return nullptr;
    return &document->imageLinks.items[links];
}
inline const ImageLinks *DOC_ElementImage(const Document *document, int32_t element)
{
    return DOC_ElementImage(const_cast<Document *>(document), element);
}
// The element's ImageInfo, NULL when none.
inline ImageInfo *DOC_ImageOf(const Document *document, int32_t element)
{
    const ImageLinks *links = DOC_ElementImage(document, element);
    return links ? links->image : nullptr;
}

// The element's form control (an image input's in its ImageLinks), NULL
// when it has none.
FormControl *DOC_ControlOf(const Document *document, int32_t element);
// Gives a form-control element its control: 0, or -1 when the element is
// no form control or memory runs out (the control stays the caller's).
int DOC_SetControl(Document *document, int32_t element, FormControl *control);

// Frees the container stack, every record's vectors, the vector and the
// TableLinks records.
void TABLE_FreeDocumentTables(Document *document);
// Copies the container stack, the TableLinks records and every table record
// (vectors, grid counts, layout words; not the row state, row alignments and
// frame kind) into the copy, whose tables are replaced.  1 when all copies succeeded, else 0
// (the copy's tables are then empty).
int TABLE_CopyDocumentTables(Document *copy, const Document *document);

// ---- Keys and paths ----------------------------------------------------------

// The cache key "%s:%s:%d:0x%x" of URL, "POST" or "GET", the POST data's
// length and the XOR of its bytes (as a signed byte), followed by ":" and
// the MD5 digest of the data when there is any, so that bodies of the same
// length and XOR get different keys.  A heap text (MEM_Free), or NULL when
// memory runs out.
char *DOC_MakeCacheKey(const char *url, int isPost, const char *postData);

// A local path in URL form: ':' becomes '|', '\' becomes '/', then URL
// escaping (path class, keeping '|').  A heap text (MEM_Free), or NULL for
// a NULL path or when memory runs out.
char *DOC_LocalPathToUrl(const char *path);

// ---- A document cache (the window record's HashTable) ------------------------

// Puts the document in the cache under the key as its newest entry.  A
// document already in this cache loses its old entry first; another
// document under the same key is replaced (and destroyed unless it is still
// referenced).  When the cache then holds `limit` entries or more, the
// oldest document without references is destroyed.  0, or -1 when memory
// runs out: the document is then in no cache, and the caller attaches it
// (its last release then frees it) or frees it.
int DOC_CacheInsertKey(HashTable *cache, BrowserWindow *window, int limit, const char *key,
                       Document *document);
// Takes the document out of its cache; destroys it unless it is still
// referenced (then its last release does).  1 when it was freed, else 0.
int DOC_CacheRemove(BrowserWindow *window, Document *document);
// Lets every document of the cache go (destroying the unreferenced ones)
// and frees the table's contents.
void DOC_CacheFreeAll(HashTable *cache, BrowserWindow *window);
// Forgets the cached fonts and layout of a document (a font change):
// last valid line -1 and every text run's font index ELEM_NO_FONT.
void DOC_ForgetFonts(Document *document, uint8_t textSize);

// ---- Windows build (document_win.cpp) ---------------------------------------

// Creates the document of a load and makes it the window's current one:
// URL from the window's override (taken over) or the request's current URL;
// `source` becomes the document's (on failure it stays the caller's);
// preference colours, text size and charset; entered in the window's cache
// unless the request has flag 0x40; the window's old document detached;
// history entries for request flag 1.  NULL when memory runs out.
Document *DOC_Create(BrowserWindow *window, Request *request, ByteBuffer *source);
// Makes the document current in the window (detaching another current one),
// counting the reference; the window's scroll position comes from the
// document.  Title and form controls are refreshed in every case.
void DOC_AttachToWindow(Document *document, BrowserWindow *window);
// Takes the window's current document away from it: controls hidden,
// scroll position saved, reference dropped (DOC_Release).  Nothing when the
// document is not the window's current one.
void DOC_DetachFromWindow(Document *document, BrowserWindow *window);
// DOC_CacheInsertKey into the window's cache with the key of the URL, the
// method and the POST data, limited by "Document Caching" "Number".
int DOC_CacheInsert(BrowserWindow *window, const char *url, int isPost, const char *postData,
                    Document *document);
// At window close: detaches the current document, then DOC_CacheFreeAll.
void DOC_FreeWindowCache(BrowserWindow *window);
// The atom of "Default_Character_Set", else of "iso-8859-1".
int DOC_DefaultCharset();
// After the display text size changed: every document of every window
// (cached or shown) forgets its fonts; windows with a document reformat.
void DOC_ApplyFontChange();
