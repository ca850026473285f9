/*
 * Keeps the record of a page, with its elements, text pool, tables, image records and form
 * controls, from creation to destruction. The vectors here get their room from one growth helper,
 * and elements name image records and controls by index, so a vector may move when it grows. The
 * last release destroys a document unless it is complete and cached, in which case it waits in the
 * cache with no references until it is evicted or removed. A printing copy holds a reference to
 * its original and shares its texts or duplicates them. Images and controls are released through
 * hooks.
 */
#include "html/document.h"

#include <climits>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "core/mem.h"
#include "core/str.h"
#include "net/url.h"

namespace {

// Empty until DOC_SetHooks fills it, so each use in this code tests the pointer before calling it.
DocumentHooks g_hooks;

constexpr int32_t IVEC_FIRST = 10;
constexpr int32_t IVEC_STEP = 20;

// Room for at least `wanted` entries of `size` bytes: the first block holds
// IVEC_FIRST, a full one doubles, and when the doubled block cannot be had
// it grows by IVEC_STEP.  New room is zeroed.
int GrowVector(void **items, int32_t *capacity, int32_t wanted, size_t size)
{
    // On failure neither the items pointer nor the capacity has changed, so the caller's vector
    // stays usable. Both that and the second try count on a failed MEM_Realloc leaving the old
    // block alone.
    if (wanted <= *capacity)
        return 0;
    // Worked out in 64 bits so that doubling a large capacity cannot overflow. A full vector of 40
    // asks for 80 entries and then for 60; if 500 are wanted at once, both tries ask for 500.
    int64_t doubled = *capacity > 0 ? static_cast<int64_t>(*capacity) * 2 : IVEC_FIRST;
    int64_t stepped = static_cast<int64_t>(*capacity) + IVEC_STEP;
    if (doubled < wanted)
        doubled = wanted;
    if (stepped < wanted)
        stepped = wanted;
    const int64_t tries[] = {doubled, stepped};
    for (int64_t next : tries) {
        if (next > INT32_MAX || static_cast<uint64_t>(next) > SIZE_MAX / size)
            continue;
        void *block = MEM_Realloc(*items, static_cast<size_t>(next) * size);
        if (!block)
            continue;
        // Only room past the old capacity is cleared. Entries between a vector's count and its
        // capacity may still hold old values.
        std::memset(static_cast<char *>(block) + static_cast<size_t>(*capacity) * size, 0,
                    static_cast<size_t>(next - *capacity) * size);
        *items = block;
        *capacity = static_cast<int32_t>(next);
        return 0;
    }
    return -1;
}

void FreeTableRecord(TableRecord *table)
{
    // IVEC_Free leaves each vector empty, so this may run on a half-filled or already freed
    // record. The record itself is part of the document's table array and is not freed here.
    IVEC_Free(&table->columnPositions);
    IVEC_Free(&table->rowPositions);
    IVEC_Free(&table->narrowestWidths);
    IVEC_Free(&table->widestWidths);
    IVEC_Free(&table->rowHeights);
    IVEC_Free(&table->rowCover);
}

int CopyTableRecord(TableRecord *copy, const TableRecord *table)
{
    *copy = TableRecord{};
    // Field by field, because assigning the whole record would leave two records owning the same
    // vector blocks.
    copy->columnCount = table->columnCount;
    copy->rowCount = table->rowCount;
    copy->originX = table->originX;
    copy->originY = table->originY;
    copy->tableState = table->tableState;
    copy->widestPass = table->widestPass;
    copy->narrowestPass = table->narrowestPass;
    copy->currentColumn = table->currentColumn;
    copy->currentRow = table->currentRow;
    // The chain stops at the first failure. The vectors not reached are still empty from the reset
    // above, so freeing the whole record is correct at any point.
    if (IVEC_Copy(&copy->columnPositions, &table->columnPositions) < 0 ||
        IVEC_Copy(&copy->rowPositions, &table->rowPositions) < 0 ||
        IVEC_Copy(&copy->narrowestWidths, &table->narrowestWidths) < 0 ||
        IVEC_Copy(&copy->widestWidths, &table->widestWidths) < 0 ||
        IVEC_Copy(&copy->rowHeights, &table->rowHeights) < 0 ||
        IVEC_Copy(&copy->rowCover, &table->rowCover) < 0) {
        FreeTableRecord(copy);
        return -1;
    }
    return 0;
}

// The parts that only the document's own record owns, for a document and
// for a printing copy alike.
void FreeLayoutParts(Document *document)
{
    // Only the arrays go here, not the images or controls they name. DOC_Destroy releases those
    // first for a real document, and leaves them alone for a printing copy. It also clears the
    // whole record afterwards, which resets the element counts not touched here.
    MEM_FreeArea(document->lines);
    document->lines = nullptr;
    document->lineCount = 0;
    document->lineCapacity = 0;
    MEM_Free(document->lineState);
    document->lineState = nullptr;
    MEM_FreeArea(document->elements);
    document->elements = nullptr;
    MEM_Free(document->imageLinks.items);
    document->imageLinks = ImageLinksVector{};
    MEM_Free(document->controls.items);
    document->controls = ControlVector{};
    TABLE_FreeDocumentTables(document);
}

// The printing copy's own URL, title and pool, for an original that is
// still loading; false when memory runs out (nothing is left allocated).
bool CopyTexts(Document *copy, const Document *document)
{
    const TextPool &pool = document->pool;
    // Keeps at least one byte free behind the text: a pool with length 100 and capacity 100 is
    // copied into 101 bytes.
    const int32_t capacity = pool.capacity > pool.length ? pool.capacity : pool.length + 1;
    char *data = static_cast<char *>(MEM_Alloc(static_cast<size_t>(capacity)));
    char *url = STR_Dup(document->url ? document->url : "");
    char *title = document->title ? STR_Dup(document->title) : nullptr;
    // Nothing has been written to the copy yet, so on failure the caller has only its own
    // allocations to undo. A document without a title is no failure.
    if (!data || !url || (document->title && !title)) {
        MEM_Free(data);
        MEM_Free(url);
        MEM_Free(title);
        return false;
    }
    if (pool.data && pool.length > 0)
        std::memcpy(data, pool.data, static_cast<size_t>(pool.length));
    // Takes over the length and the character-set routines, then replaces what must differ: the
    // block, its size and the shared mark, since this block belongs to the copy alone.
    copy->pool = pool;
    copy->pool.data = data;
    copy->pool.capacity = capacity;
    copy->pool.shared = 0;
    copy->url = url;
    copy->title = title;
    return true;
}

void DestroyAndFree(BrowserWindow *window, Document *document)
{
    // DOC_Destroy empties the record but leaves its memory, so the block is freed separately.
    DOC_Destroy(window, document);
    MEM_Free(document);
}

// The entry's index in its own cache, -1 when none.
int CacheIndex(const Document *document)
{
    if (!document->cache)
        return -1;
    // Searched by the document's address, so the key it was stored under need not be known.
    return HASH_FindByData(document->cache, nullptr, nullptr, const_cast<Document *>(document));
}

void LeaveCache(Document *document)
{
    // Takes the entry out without destroying the document; what happens to it next is up to the
    // caller. The link is cleared even when no entry was found.
    int index = CacheIndex(document);
    if (index >= 0)
        HASH_Delete(document->cache, index);
    document->cache = nullptr;
}

// A document its cache gives up: destroyed now unless still referenced.
int LetGo(BrowserWindow *window, Document *document)
{
    // The caller has already deleted the table entry. Clearing the link means that a document
    // still in use is destroyed by its last DOC_Release instead of being kept for a cache that no
    // longer holds it. The result is 1 only when the document is gone and its pointer dead.
    document->cache = nullptr;
    if (document->refCount > 0)
        return 0;
    DestroyAndFree(window, document);
    return 1;
}

}  // namespace

// ---- Integer vector ------------------------------------------------------------

int IVEC_Push(IntVector *vector, int32_t value)
{
    // Returns the new entry's index, or -1 with the vector unchanged. The test against INT32_MAX
    // keeps count + 1 from overflowing.
    if (!vector || vector->count == INT32_MAX)
        return -1;
    // The growth helper works on untyped blocks, so the pointer passes through a local and is
    // stored back whether or not the block moved.
    void *items = vector->items;
    if (GrowVector(&items, &vector->capacity, vector->count + 1, sizeof(int32_t)) < 0)
        return -1;
    vector->items = static_cast<int32_t *>(items);
    vector->items[vector->count] = value;
    return vector->count++;
}

int32_t IVEC_Pop(IntVector *vector)
{
    // An empty vector gives -1, which looks the same as a stored -1; test IVEC_IsEmpty first where
    // that value can occur. The popped value stays in the block.
    if (IVEC_IsEmpty(vector))
        return -1;
    return vector->items[--vector->count];
}

int IVEC_IsEmpty(const IntVector *vector)
{
    return !vector || vector->count <= 0 ? 1 : 0;
}

void IVEC_Clear(IntVector *vector)
{
    // Keeps the block and its capacity for reuse; only IVEC_Free gives the memory back.
    if (vector)
        vector->count = 0;
}

int32_t IVEC_Top(const IntVector *vector)
{
    return IVEC_IsEmpty(vector) ? -1 : vector->items[vector->count - 1];
}

int IVEC_Get(const IntVector *vector, int32_t index, int32_t *value)
{
    // Success is the return value, so a stored -1 or 0 is not mistaken for a missing entry. Out of
    // range, the caller's value is left untouched.
    if (!vector || index < 0 || index >= vector->count)
        return 0;
    if (value)
        *value = vector->items[index];
    return 1;
}

int IVEC_Set(IntVector *vector, int32_t index, int32_t value)
{
    // Returns 0 on success, not an index as IVEC_Push does. INT32_MAX is refused because index + 1
    // would overflow.
    if (!vector || index < 0 || index == INT32_MAX)
        return -1;
    void *items = vector->items;
    if (GrowVector(&items, &vector->capacity, index + 1, sizeof(int32_t)) < 0)
        return -1;
    vector->items = static_cast<int32_t *>(items);
    // Entries between the old count and the index are zero: growth zeroes new
    // room, and a shrinking pop leaves old values that must not come back.
    for (int32_t i = vector->count; i < index; ++i)
        vector->items[i] = 0;
    vector->items[index] = value;
    // Writing inside the vector leaves the count alone. With a count of 2, setting index 5 zeroes
    // entries 2 to 4, stores entry 5 and makes the count 6.
    if (index >= vector->count)
        vector->count = index + 1;
    return 0;
}

void IVEC_Free(IntVector *vector)
{
    if (!vector)
        return;
    MEM_Free(vector->items);
    *vector = IntVector{};
}

int IVEC_Copy(IntVector *copy, const IntVector *vector)
{
    // The target is overwritten without being freed, so it must not own a block when it comes in.
    // A missing or empty source succeeds and gives an empty vector.
    if (!copy)
        return -1;
    *copy = IntVector{};
    if (!vector || vector->count <= 0)
        return 0;
    copy->items = static_cast<int32_t *>(MEM_Calloc(static_cast<size_t>(vector->count),
                                                    sizeof(int32_t)));
    if (!copy->items)
        return -1;
    std::memcpy(copy->items, vector->items, static_cast<size_t>(vector->count) * sizeof(int32_t));
    // The block is cut to the entries in use, so the first push onto the copy has to grow it.
    copy->capacity = vector->count;
    copy->count = vector->count;
    return 0;
}

// ---- Hooks -----------------------------------------------------------------------

void DOC_SetHooks(const DocumentHooks *hooks)
{
    // The record is copied, so the caller's may go out of scope. Null removes all hooks.
    g_hooks = hooks ? *hooks : DocumentHooks{};
}

const DocumentHooks *DOC_GetHooks()
{
    return &g_hooks;
}

void DOC_AddGlobalHistory(const char *url, const char *title)
{
    if (!g_hooks.addGlobalHistory || !url)
        return;
    const size_t size = std::strlen(url) + 1;
    char *shown = static_cast<char *>(MEM_Alloc(size));
    if (!shown)
        return;  // an entry less, never one with the password in it
    URL_HideCredentials(shown, size, url);
    // The hook gets a temporary string that is freed right after the call, so it must copy
    // whatever it wants to keep.
    g_hooks.addGlobalHistory(shown, title, static_cast<int64_t>(std::time(nullptr)));
    MEM_Free(shown);
}

// ---- The record --------------------------------------------------------------------

Document *DOC_New(const char *url)
{
    // Fields that start at something other than zero are set below. The rest, elementCount and
    // refCount among them, count on this block coming zeroed.
    Document *document = static_cast<Document *>(MEM_Alloc(sizeof(Document)));
    if (!document)
        return nullptr;
    document->url = STR_Dup(url ? url : "");
    document->elements = static_cast<Element *>(
        MEM_Calloc(static_cast<size_t>(DOC_FIRST_ELEMENTS), sizeof(Element)));
    if (!document->url || !document->elements || TEXT_PoolInit(&document->pool, nullptr) < 0) {
        TEXT_PoolFree(&document->pool);
        MEM_Free(document->elements);
        MEM_Free(document->url);
        MEM_Free(document);
        return nullptr;
    }
    document->elementCapacity = DOC_FIRST_ELEMENTS;
    // Zero is a valid index for elements and lines, so "none" has to be written out as -1 here and
    // in the fields below.
    document->lastElement = -1;
    document->elements[0].next = -1;
    document->lastValidLine = -1;
    document->selectionStart = {-1, -1};
    document->selectionEnd = {-1, -1};
    document->selectionChanged = 1;
    document->hoverElement = -1;
    document->scrollUnit = 1;
    document->nextControlId = DOC_FIRST_CONTROL_ID;
    return document;
}

void DOC_Destroy(BrowserWindow *window, Document *document)
{
    if (!document)
        return;
    // Copies part ways here: the images and controls in their arrays still belong to the original,
    // so the release loop further down must not run for them.
    if (document->original) {
        // A printing copy: the texts and the pool belong to the original,
        // unless it copied them (it was made while the page loaded).
        Document *original = document->original;
        // Equal pointers mean the text was borrowed. A copy made during loading has its own
        // strings, which differ by address even when the words are the same.
        if (document->url != original->url)
            MEM_Free(document->url);
        if (document->title != original->title)
            MEM_Free(document->title);
        TEXT_PoolFree(&document->pool);
        FreeLayoutParts(document);
        *document = Document{};
        // Comes last because it may destroy the original, whose URL and title are compared above.
        // The pointer was saved in a local since the copy's record has just been cleared.
        DOC_Release(nullptr, original);
        return;
    }
    MEM_Free(document->url);
    TEXT_PoolFree(&document->pool);
    if (document->backgroundImage && g_hooks.releaseImage)
        g_hooks.releaseImage(document->backgroundImage);
    // Every entry in use, not only those on the chain: a table unlinks blank
    // elements, and a damaged chain must not make us loop or miss one.
    int32_t used = document->elementCount;
    // A count larger than the array would send the loop past its end.
    if (used > document->elementCapacity)
        used = document->elementCapacity;
    // Runs before FreeLayoutParts, since the lookups below read the elements and the image and
    // control arrays.
    for (int32_t i = 0; document->elements && i < used; ++i) {
        if (ImageLinks *links = DOC_ElementImage(document, i)) {
            if (links->image && g_hooks.removeImageUser)
                g_hooks.removeImageUser(links->image, document, i);
            if (links->imageMap && g_hooks.releaseImageMap)
                g_hooks.releaseImageMap(links->imageMap);
        }
        // Also finds the control of an image input, which is kept in its image record and not in
        // the control array.
        FormControl *control = DOC_ControlOf(document, i);
        if (control && g_hooks.freeFormControl)
            g_hooks.freeFormControl(window, control);
    }
    FreeLayoutParts(document);
    IVEC_Free(&document->controlQueue);
    IVEC_Free(&document->controlWindows);
    MEM_Free(document->title);
    BUF_Free(document->source);
    for (FloatNode *node = document->floats; node;) {
        // Read before the node is freed, as the link is gone with it.
        FloatNode *next = node->next;
        MEM_Free(node);
        node = next;
    }
    *document = Document{};
}

int DOC_Release(BrowserWindow *window, Document *document)
{
    // A document without references is left alone, so a surplus release cannot push the count
    // below zero. A result of 1 means the document was destroyed and the pointer must not be used
    // again.
    if (!document || document->refCount <= 0)
        return 0;
    if (--document->refCount > 0)
        return 0;
    if (document->cache) {
        // With no references left, a complete page stays in the cache, where DOC_CacheInsertKey
        // may evict it. One that never finished loading is taken out and destroyed, so a later
        // visit cannot find half a page.
        if (document->complete)
            return 0;  // stays cached for a later visit
        LeaveCache(document);
    }
    DestroyAndFree(window, document);
    return 1;
}

size_t DOC_MemoryUse(const Document *d)
{
    if (!d)
        return 0;
    // Zero or negative counts give 0; a negative one cast to size_t would become enormous.
    auto bytes = [](int32_t count, size_t size) {
        return count > 0 ? static_cast<size_t>(count) * size : 0;
    };
    // Capacities are summed, not counts, because the unused room is held too. The result is an
    // estimate: the URL, the title and the vectors inside each table are left out.
    size_t sum = bytes(d->elementCapacity, sizeof(Element)) +
                 bytes(d->lineCapacity, sizeof(LineRecord)) + bytes(d->pool.capacity, 1) +
                 bytes(d->tables.capacity, sizeof(TableRecord)) +
                 bytes(d->tableLinks.capacity, sizeof(TableLinks)) +
                 bytes(d->imageLinks.capacity, sizeof(ImageLinks)) +
                 bytes(d->controls.capacity, sizeof(FormControl *)) +
                 bytes(d->containers.capacity, sizeof(int32_t));
    if (d->source)
        sum += bytes(d->source->capacity, 1);
    return sum;
}

int DOC_HasLoadingImages(const Document *document)
{
    // Without the imageFlags hook nothing can be asked, and the answer is no.
    if (!document || !document->elements || !g_hooks.imageFlags)
        return 0;
    int32_t used = document->elementCount;
    if (used > document->elementCapacity)
        used = document->elementCapacity;
    for (int32_t i = 0; i < used; ++i) {
        const ImageInfo *image = DOC_ImageOf(document, i);
        // A stopped image counts as well as one still waiting for data, and the first match ends
        // the search.
        if (image && (g_hooks.imageFlags(image) & (DOC_IMAGE_NEEDS_DATA | DOC_IMAGE_STOPPED)))
            return 1;
    }
    return 0;
}

Document *DOC_CloneForPrint(Document *document)
{
    // A copy of a copy is refused, so the original pointer never leads through more than one step.
    if (!document || document->original)
        return nullptr;
    int32_t count = document->elementCount;
    if (count < 0 || count > document->elementCapacity)
        return nullptr;
    // A quarter more than needed, because layout may split text runs into further elements: 100
    // elements get room for 125. With fewer than 4 there is no extra, and an empty document still
    // gets one entry.
    int64_t capacity = static_cast<int64_t>(count) + count / 4;
    if (capacity > INT32_MAX)
        capacity = INT32_MAX;
    if (capacity < 1)
        capacity = 1;
    Document *copy = static_cast<Document *>(MEM_Alloc(sizeof(Document)));
    if (!copy)
        return nullptr;
    copy->elements = static_cast<Element *>(
        MEM_Calloc(static_cast<size_t>(capacity), sizeof(Element)));
    if (!copy->elements) {
        MEM_Free(copy);
        return nullptr;
    }
    // A plain byte copy works because elements name their texts by pool offset and their images
    // and controls by index, and those are carried over in the same order.
    if (count > 0)
        std::memcpy(copy->elements, document->elements,
                    static_cast<size_t>(count) * sizeof(Element));
    // The image records go along: the copy reads its images through them
    // but, like the elements' other pointers, never releases them.
    const int32_t images = document->imageLinks.count;
    if (images > 0 && document->imageLinks.items) {
        copy->imageLinks.items = static_cast<ImageLinks *>(
            MEM_Alloc(static_cast<size_t>(images) * sizeof(ImageLinks)));
        if (!copy->imageLinks.items) {
            MEM_Free(copy->elements);
            MEM_Free(copy);
            return nullptr;
        }
        std::memcpy(copy->imageLinks.items, document->imageLinks.items,
                    static_cast<size_t>(images) * sizeof(ImageLinks));
        copy->imageLinks.capacity = images;
        copy->imageLinks.count = images;
    }
    // So do the controls, for their sizes.
    const int32_t controls = document->controls.count;
    if (controls > 0 && document->controls.items) {
        copy->controls.items = static_cast<FormControl **>(
            MEM_Calloc(static_cast<size_t>(controls), sizeof(FormControl *)));
        if (!copy->controls.items) {
            MEM_Free(copy->imageLinks.items);
            MEM_Free(copy->elements);
            MEM_Free(copy);
            return nullptr;
        }
        // Only pointers are copied. The reference taken at the end keeps the original, and with it
        // the controls, alive as long as the copy.
        std::memcpy(copy->controls.items, document->controls.items,
                    static_cast<size_t>(controls) * sizeof(FormControl *));
        copy->controls.capacity = controls;
        copy->controls.count = controls;
    }
    // Cleans up its own part when it fails, so only the earlier allocations are undone here. Each
    // failure branch frees everything obtained before it; a new allocation must be added to all
    // the branches that follow it.
    if (!TABLE_CopyDocumentTables(copy, document)) {
        MEM_Free(copy->controls.items);
        MEM_Free(copy->imageLinks.items);
        MEM_Free(copy->elements);
        MEM_Free(copy);
        return nullptr;
    }
    // The texts of a complete page are shared. DOC_Destroy recognises the borrowed URL and title
    // by these same pointers.
    if (document->complete) {
        copy->url = document->url;
        copy->title = document->title;
        TEXT_PoolShare(&document->pool, &copy->pool);
    } else if (!CopyTexts(copy, document)) {
        // A page still loading grows its pool and may change its title
        // under a copy that shared them: the copy has its own.
        TABLE_FreeDocumentTables(copy);
        MEM_Free(copy->controls.items);
        MEM_Free(copy->imageLinks.items);
        MEM_Free(copy->elements);
        MEM_Free(copy);
        return nullptr;
    }
    copy->elementCapacity = static_cast<int32_t>(capacity);
    copy->elementCount = count;
    copy->lastElement = document->lastElement;
    // The line records are not copied, so no line counts as valid and the copy has to be laid out
    // from the start.
    copy->lastValidLine = -1;
    copy->styleSheet = document->styleSheet;
    copy->selectionStart = {-1, -1};
    copy->selectionEnd = {-1, -1};
    copy->selectionChanged = 1;
    copy->hoverElement = -1;
    copy->scrollUnit = 1;
    copy->complete = document->complete;
    copy->textSize = document->textSize;
    copy->visitedColor = document->visitedColor;
    copy->activeColor = document->activeColor;
    copy->anchorColor = document->anchorColor;
    copy->textColor = document->textColor;
    copy->charset = document->charset;
    copy->pixelsPerInch = document->pixelsPerInch;
    copy->nextControlId = DOC_FIRST_CONTROL_ID;
    // Set only when nothing can fail any more. From here on DOC_Destroy treats the record as a
    // copy, and the reference keeps the original from being evicted or destroyed before it.
    copy->original = document;
    ++document->refCount;
    return copy;
}

void DOC_FreeClone(Document *copy)
{
    if (!copy)
        return;
    // This gives back the copy's reference, so the original may be destroyed along with it if
    // nothing else holds it.
    DOC_Destroy(nullptr, copy);
    MEM_Free(copy);
}

// ---- Tables ------------------------------------------------------------------------

int DOC_AddTable(Document *document)
{
    if (!document || document->tables.count == INT32_MAX)
        return -1;
    void *items = document->tables.items;
    // Growth may move the array, so a TableRecord pointer or reference taken before this call is
    // no longer valid. Keep the returned index instead.
    if (GrowVector(&items, &document->tables.capacity, document->tables.count + 1,
                   sizeof(TableRecord)) < 0)
        return -1;
    document->tables.items = static_cast<TableRecord *>(items);
    TableRecord &table = document->tables.items[document->tables.count];
    table = TableRecord{};
    // No row has begun yet; 0 would already name the first one.
    table.currentRow = -1;
    table.rowAlign = ELEM_ALIGN_NONE;
    table.rowVAlign = ELEM_ALIGN_NONE;
    return document->tables.count++;
}

int DOC_AddTableLinks(Document *document)
{
    if (!document || document->tableLinks.count == INT32_MAX)
        return -1;
    void *items = document->tableLinks.items;
    if (GrowVector(&items, &document->tableLinks.capacity, document->tableLinks.count + 1,
                   sizeof(TableLinks)) < 0)
        return -1;
    document->tableLinks.items = static_cast<TableLinks *>(items);
    document->tableLinks.items[document->tableLinks.count] = TableLinks{};
    return document->tableLinks.count++;
}

int DOC_AddImageLinks(Document *document)
{
    if (!document || document->imageLinks.count == INT32_MAX)
        return -1;
    void *items = document->imageLinks.items;
    // HTML_AddElement calls this before it makes the element, so when no record can be had no
    // image element is left without one.
    if (GrowVector(&items, &document->imageLinks.capacity, document->imageLinks.count + 1,
                   sizeof(ImageLinks)) < 0)
        return -1;
    document->imageLinks.items = static_cast<ImageLinks *>(items);
    document->imageLinks.items[document->imageLinks.count] = ImageLinks{};
    return document->imageLinks.count++;
}

FormControl *DOC_ControlOf(const Document *d, int32_t element)
{
    if (!d || element < 0 || element >= d->elementCount)
        return nullptr;
    const Element &e = d->elements[element];
    // An image input already has an image record, and its control is kept there.
    if (e.type == ELEM_INPUT_IMAGE) {
        const ImageLinks *links = DOC_ElementImage(d, element);
        return links ? links->control : nullptr;
    }
    // The stored number is the index plus one, so the zero of a freshly cleared element means no
    // control and 1 means items[0]. The range test also catches a number the array does not reach.
    if (!ELEM_HoldsControl(e.type) || e.controlLinks <= 0 || e.controlLinks > d->controls.count)
        return nullptr;
    return d->controls.items[e.controlLinks - 1];
}

int DOC_SetControl(Document *d, int32_t element, FormControl *control)
{
    if (!d || element < 0 || element >= d->elementCount)
        return -1;
    Element &e = d->elements[element];
    if (e.type == ELEM_INPUT_IMAGE) {
        // The image record must exist already; it is not created here.
        ImageLinks *links = DOC_ElementImage(d, element);
        if (!links)
            return -1;
        links->control = control;
        return 0;
    }
    if (!ELEM_HoldsControl(e.type))
        return -1;
    // An element that has a slot keeps it, and only the pointer is replaced. The control that was
    // there is not freed.
    if (e.controlLinks > 0 && e.controlLinks <= d->controls.count) {
        d->controls.items[e.controlLinks - 1] = control;
        return 0;
    }
    if (d->controls.count == INT32_MAX)
        return -1;
    void *items = d->controls.items;
    if (GrowVector(&items, &d->controls.capacity, d->controls.count + 1, sizeof(FormControl *)) < 0)
        return -1;
    d->controls.items = static_cast<FormControl **>(items);
    // The count goes up first and then serves as the one-based number: the first control lands in
    // items[0] and its element stores 1. If growth failed above, the element was not touched.
    d->controls.items[d->controls.count++] = control;
    e.controlLinks = d->controls.count;
    return 0;
}

void TABLE_FreeDocumentTables(Document *document)
{
    if (!document)
        return;
    IVEC_Free(&document->containers);
    // Each table owns vectors of its own, which must go before the array that holds the records.
    // The links array is freed as a single block.
    for (int32_t i = 0; document->tables.items && i < document->tables.count; ++i)
        FreeTableRecord(&document->tables.items[i]);
    MEM_Free(document->tables.items);
    document->tables = TableVector{};
    MEM_Free(document->tableLinks.items);
    document->tableLinks = TableLinksVector{};
}

int TABLE_CopyDocumentTables(Document *copy, const Document *document)
{
    if (!copy || !document)
        return 0;
    // The copies below overwrite without freeing, so whatever tables the target had go first. Its
    // table fields must therefore be valid or zero on entry.
    TABLE_FreeDocumentTables(copy);
    if (IVEC_Copy(&copy->containers, &document->containers) < 0)
        return 0;
    const int32_t links = document->tableLinks.count;
    if (links > 0 && document->tableLinks.items) {
        copy->tableLinks.items = static_cast<TableLinks *>(
            MEM_Alloc(static_cast<size_t>(links) * sizeof(TableLinks)));
        if (!copy->tableLinks.items) {
            TABLE_FreeDocumentTables(copy);
            return 0;
        }
        std::memcpy(copy->tableLinks.items, document->tableLinks.items,
                    static_cast<size_t>(links) * sizeof(TableLinks));
        copy->tableLinks.capacity = links;
        copy->tableLinks.count = links;
    }
    int32_t count = document->tables.count;
    // Having no tables is a success. The result is 1 or 0 here, not 0 or -1 as in CopyTableRecord.
    if (count <= 0 || !document->tables.items)
        return 1;
    copy->tables.items = static_cast<TableRecord *>(
        MEM_Calloc(static_cast<size_t>(count), sizeof(TableRecord)));
    if (!copy->tables.items) {
        TABLE_FreeDocumentTables(copy);
        return 0;
    }
    copy->tables.capacity = count;
    for (int32_t i = 0; i < count; ++i) {
        if (CopyTableRecord(&copy->tables.items[i], &document->tables.items[i]) < 0) {
            TABLE_FreeDocumentTables(copy);
            return 0;
        }
        // Raised only after a record is complete, so a failure frees exactly the finished ones. If
        // the third of five fails, the count is 2, and the third has already cleaned up after
        // itself.
        copy->tables.count = i + 1;
    }
    return 1;
}

// ---- Keys and paths -------------------------------------------------------------------

char *DOC_MakeCacheKey(const char *url, int isPost, const char *postData)
{
    // Without post data, a URL U gives "U:GET:0:0x0". Posting "AB" gives "U:POST:2:0x3:" and the
    // digest, since 0x41 ^ 0x42 is 3. The sum ignores byte order, so it is the digest that tells
    // "AB" from "BA".
    size_t length = postData ? std::strlen(postData) : 0;
    unsigned char sum = 0;
    for (size_t i = 0; i < length; ++i)
        sum ^= static_cast<unsigned char>(postData[i]);
    // The sum is widened as a signed byte, so 0x80 is printed as 0xffffff80.
    const int folded = static_cast<signed char>(sum);

    // The longest tail needs 37 characters, with a 20-digit length and 8 hex digits, so it is
    // never cut.
    char tail[64];
    std::snprintf(tail, sizeof tail, ":%s:%llu:0x%x", isPost ? "POST" : "GET",
                  static_cast<unsigned long long>(length), static_cast<unsigned>(folded));
    char digest[MD5_HEX_SIZE] = "";
    if (length > 0)
        MD5_HexDigest(postData, digest);

    size_t urlLength = url ? std::strlen(url) : 0;
    size_t tailLength = std::strlen(tail);
    // Counts the colon in front of the digest, which is why the copy below takes one byte less.
    size_t digestLength = length > 0 ? 1 + std::strlen(digest) : 0;
    // Written as a subtraction so that the test itself cannot overflow.
    if (urlLength > SIZE_MAX - tailLength - digestLength - 1)
        return nullptr;
    char *key = static_cast<char *>(MEM_Alloc(urlLength + tailLength + digestLength + 1));
    if (!key)
        return nullptr;
    char *at = key;
    if (urlLength)
        std::memcpy(at, url, urlLength);
    at += urlLength;
    std::memcpy(at, tail, tailLength);
    at += tailLength;
    if (digestLength) {
        *at++ = ':';
        std::memcpy(at, digest, digestLength - 1);
        at += digestLength - 1;
    }
    *at = '\0';
    return key;
}

char *DOC_LocalPathToUrl(const char *path)
{
    if (!path)
        return nullptr;
    char *copy = STR_Dup(path);
    if (!copy)
        return nullptr;
    // Turns "C:\dir\a.htm" into "C|/dir/a.htm" before escaping. The work is done on a duplicate,
    // so the caller's path stays as it was.
    for (char *c = copy; *c; ++c) {
        if (*c == ':')
            *c = '|';
        else if (*c == '\\')
            *c = '/';
    }
    char *url = URL_Escape(copy, URL_CLASS_PATH, '|');
    MEM_Free(copy);
    return url;
}

// ---- A document cache ------------------------------------------------------------------

int DOC_CacheInsertKey(HashTable *cache, BrowserWindow *window, int limit, const char *key,
                       Document *document)
{
    if (!cache || !key || !document)
        return -1;
    // At most one entry, in one cache: an older entry of this document goes.
    LeaveCache(document);

    void *data = nullptr;
    int index = HASH_Find(cache, key, nullptr, &data);
    // The newest document wins the key. The one it replaces is destroyed, or lives on uncached
    // while something still refers to it.
    if (index >= 0) {
        HASH_Delete(cache, index);
        LetGo(window, static_cast<Document *>(data));
    }

    // At most one document is evicted, the first without references. If every one is in use none
    // goes, and the cache grows past its limit: 10 busy entries with a limit of 10 become 11.
    if (HASH_Count(cache) >= limit) {
        for (int i = 0; i < HASH_Count(cache); ++i) {
            HASH_GetEntry(cache, i, nullptr, nullptr, &data);
            Document *old = static_cast<Document *>(data);
            if (old && old->refCount <= 0) {
                // The entry is deleted before the document is destroyed, so the table never holds
                // a dead pointer. The loop ends right after, since its indexes no longer fit the
                // changed table.
                HASH_Delete(cache, i);
                LetGo(window, old);
                break;
            }
        }
    }

    // On failure the document has no cache link, because LeaveCache cleared it above, and it still
    // belongs to the caller.
    if (HASH_Add(cache, key, nullptr, document) < 0)
        return -1;
    document->cache = cache;
    return 0;
}

int DOC_CacheRemove(BrowserWindow *window, Document *document)
{
    if (!document)
        return 0;
    // A document in no cache passes through this unchanged and is still destroyed below if nothing
    // refers to it.
    LeaveCache(document);
    return LetGo(window, document);
}

void DOC_CacheFreeAll(HashTable *cache, BrowserWindow *window)
{
    if (!cache)
        return;
    // Taken out one at a time from the front, so a destroy that reaches back
    // into the cache sees only entries still held.
    while (HASH_Count(cache) > 0) {
        void *data = nullptr;
        HASH_GetEntry(cache, 0, nullptr, nullptr, &data);
        HASH_Delete(cache, 0);
        // Documents still referenced survive with their cache link cleared, so their last release
        // does not reach into a table that has been emptied.
        if (data)
            LetGo(window, static_cast<Document *>(data));
    }
    HASH_FreeContents(cache);
}

void DOC_ForgetFonts(Document *document, uint8_t textSize)
{
    if (!document)
        return;
    document->textSize = textSize;
    // Lines laid out with the old fonts no longer fit, so all of them count as invalid.
    document->lastValidLine = -1;
    int32_t used = document->elementCount;
    if (used > document->elementCapacity)
        used = document->elementCapacity;
    // Goes by index and not along the chain, so unlinked text elements are reset too. ELEM_NO_FONT
    // is also what HTML_AddElement gives a new text run.
    for (int32_t i = 0; document->elements && i < used; ++i)
        if (document->elements[i].type == ELEM_TEXT)
            document->elements[i].fontIndex = ELEM_NO_FONT;
}
