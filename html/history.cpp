// The global history store, its file form and the "HTMLToGlobalHistory" reader.
#include "html/history.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/buffer.h"
#include "core/hash.h"
#include "core/mem.h"
#include "core/str.h"
#include "html/dtd.h"
#include "html/htmlstream.h"
#include "html/listtext.h"
#include "net/request.h"
#include "net/url.h"

namespace {

// Keeps visited URLs in one hash table whose order is the order of visits, writes them out as HTML
// anchors and reads such anchors back. A visit and an anchor from the file both go through Add,
// which prepares URL and title and then appends the entry or moves it to the end. The reader's
// callbacks gather one anchor at a time: StartElement takes address and time, the character
// callbacks the title, and EndElement stores the result. The file lists the newest visits first,
// so a table filled from it needs HIST_SortOldestFirst to regain its order.
HashTable *g_history;
HistoryHooks g_hooks;
int g_readerOutcome = -1;

bool IsBlank(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The visit time is stored in the entry's data pointer itself, not in memory it points to, so data
// must never be dereferenced or freed.
uint32_t TimeOf(void *data)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
}

// Counterpart of TimeOf. Only the low 32 bits of the time survive, so `when` has to lie between 0
// and 4294967295.
void *DataOf(int64_t when)
{
    return reinterpret_cast<void *>(static_cast<uintptr_t>(static_cast<uint32_t>(when)));
}

// Made on first use by Add alone; the functions that only read use g_history directly and must
// cope with NULL.
HashTable *Table()
{
    if (!g_history)
        g_history = HASH_Create();
    return g_history;
}

void Tell(int removedIndex, int added)
{
    if (g_hooks.changed)
        g_hooks.changed(removedIndex, added);
}

// The entry at the end; *removed the index the URL had (-1 none).
int Add(const char *url, const char *title, int64_t when, int *removed, bool keepLater)
{
    *removed = -1;
    if (!url || !url[0])
        return -1;
    HashTable *table = Table();
    if (!table)
        return -1;
    const size_t size = std::strlen(url) + 1;
    auto *shown = static_cast<char *>(MEM_Alloc(size));
    if (!shown)
        return -1;
    // The key is the URL in this form, so the lookup below and the stored entry agree, and a title
    // falling back to the URL shows no login either.
    URL_HideCredentials(shown, size, url);
    while (title && IsBlank(static_cast<unsigned char>(*title)))
        ++title;
    if (!title || !title[0])
        title = shown;
    void *data = nullptr;
    const int old = HASH_Find(table, shown, nullptr, &data);
    int result = 0;
    // Only the reader sets keepLater. With 200 in the table and 100 in the file the entry stays
    // untouched and *removed stays -1; with equal times the file's title is taken.
    if (old >= 0 && keepLater && TimeOf(data) > static_cast<uint32_t>(when)) {
        result = 0;  // this run's visit is newer than the file's
    } else if (old >= 0 && old == table->count - 1) {
        // Already last: new title and time in place.
        result = HASH_SetValue(table, old, title) == 0 && HASH_SetData(table, old, DataOf(when)) == 0
                     ? 0
                     : -1;
        // Reported as removed although it stayed in place: the window drops that row and adds the
        // new one at the end, just as for a moved entry.
        if (result == 0)
            *removed = old;
    } else if (old >= 0) {
        // Moved to the end; when memory fails the old entry goes back.
        const char *oldTitle = nullptr;
        HASH_GetEntry(table, old, nullptr, &oldTitle, &data);
        // The title is copied before the delete because oldTitle belongs to the entry about to go,
        // and the fallback below needs it.
        char *keptTitle = oldTitle ? STR_Dup(oldTitle) : nullptr;
        HASH_Delete(table, old);
        if (HASH_Add(table, shown, title, DataOf(when)) == 0) {
            *removed = old;
        } else {
            HASH_Add(table, shown, keptTitle, data);
            result = -1;
        }
        MEM_Free(keptTitle);
    } else if (HASH_Add(table, shown, title, DataOf(when)) != 0) {
        result = -1;
    }
    MEM_Free(shown);
    return result;
}

// ---- The reader -------------------------------------------------------------

void PutCharacter(StructuredStream *target, int c)
{
    // The cast holds because `base` is the first member of HistoryReader. Text outside an anchor,
    // such as the page heading, is dropped.
    auto *r = reinterpret_cast<HistoryReader *>(target);
    if (r->inAnchor)
        LIST_AppendChar(r->text, &r->textLength, static_cast<int>(HIST_TEXT_MAX), c, false);
}

// Files of this program write & < > " as entities.
void PutEntity(StructuredStream *target, int entity)
{
    auto *r = reinterpret_cast<HistoryReader *>(target);
    if (r->inAnchor)
        LIST_AppendEntity(r->text, &r->textLength, static_cast<int>(HIST_TEXT_MAX), r->dtd, entity,
                          false);
}

void PutString(StructuredStream *, const char *) {}
void PutBlock(StructuredStream *, const char *, int) {}

// Reads leading decimal digits after blanks: "12ab" gives 12, no digits or NULL gives 0. The check
// after each digit caps 4294967296 at 4294967295 and keeps the 64-bit value from overflowing.
uint32_t ReadTime(const char *text)
{
    uint64_t value = 0;
    while (text && IsBlank(static_cast<unsigned char>(*text)))
        ++text;
    for (; text && *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + static_cast<unsigned>(*text - '0');
        if (value > UINT32_MAX)
            return UINT32_MAX;
    }
    return static_cast<uint32_t>(value);
}

void StartElement(StructuredStream *target, int element, const int *present,
                  const char *const *values)
{
    auto *r = reinterpret_cast<HistoryReader *>(target);
    if (element != HTML_A)
        return;
    const DtdElement &a = r->dtd->elements[HTML_A];
    const int href = DTD_FindAttribute(&a, "HREF");
    const int name = DTD_FindAttribute(&a, "NAME");
    // An anchor without HREF must not give the one before a second title.
    r->address[0] = '\0';
    if (href >= 0 && present[href] && values[href]) {
        STR_CopyN(r->address, values[href], HIST_ADDRESS_MAX);
        URL_Simplify(r->address);
    }
    // The NAME attribute carries the visit time that HIST_Format wrote. Without it the time is 0,
    // so an entry already in the table with a real time wins over this one.
    r->time = name >= 0 && present[name] ? ReadTime(values[name]) : 0;
    r->text[0] = '\0';
    r->textLength = 0;
    r->inAnchor = 1;
}

void EndElement(StructuredStream *target, int element)
{
    auto *r = reinterpret_cast<HistoryReader *>(target);
    if (element != HTML_A || !r->inAnchor)
        return;
    // Cleared before the early returns, so text after the anchor is not gathered and a second end
    // tag does nothing.
    r->inAnchor = 0;
    char *address = URL_Strip(r->address);
    if (!address || !address[0])
        return;
    char *resolved = HTML_ResolveURL(address, r->baseUrl);
    int removed = -1;
    // The removed index is not passed on: the window is not told of each link read, and
    // HIST_Refresh can report the whole load at once.
    if (resolved)
        Add(resolved, r->text, r->time, &removed, true);
    MEM_Free(resolved);
}

void FreeReader(StructuredStream *target)
{
    g_readerOutcome = 1;
    MEM_Free(target);
}

// Entries added before the abort stay in the history; only the outcome differs from a normal end.
void AbortReader(StructuredStream *target, int)
{
    g_readerOutcome = 0;
    MEM_Free(target);
}

const StructuredClass kHistoryClass = {
    "HTMLToGlobalHistory", FreeReader, AbortReader, PutCharacter, PutString, PutBlock,
    StartElement,          EndElement, PutEntity,   nullptr,      nullptr,
};

}  // namespace

void HIST_SetHooks(const HistoryHooks *hooks)
{
    // The hooks are copied, so the caller's struct need not outlive the call.
    g_hooks = hooks ? *hooks : HistoryHooks{};
}

void HIST_Refresh()
{
    Tell(-1, 0);
}

HashTable *HIST_Table()
{
    return g_history;
}

int HIST_Count()
{
    return HASH_Count(g_history);
}

int HIST_Add(const char *url, const char *title, int64_t when)
{
    int removed = -1;
    return Add(url, title, when, &removed, false);
}

int HIST_AddAndRefresh(const char *url, const char *title, int64_t when)
{
    int removed = -1;
    if (Add(url, title, when, &removed, false) < 0)
        return -1;
    Tell(removed, 1);
    return 0;
}

int HIST_Lookup(const char *url, long long *lastVisit)
{
    // *lastVisit is written only when the URL is found; otherwise the caller's value stays.
    void *data = nullptr;
    if (!g_history || !url || HASH_Find(g_history, url, nullptr, &data) < 0)
        return 0;
    if (lastVisit)
        *lastVisit = TimeOf(data);
    return 1;
}

int HIST_DeleteAt(int index)
{
    return HASH_Delete(g_history, index) == 0 ? 0 : -1;
}

void HIST_Free()
{
    HASH_Destroy(g_history);
    // Back to NULL so that the next Add makes a new table.
    g_history = nullptr;
}

// Sorts indices, then builds a second table in that order and swaps it in. Times 30, 10, 20 give
// the index order 1, 2, 0. The old table is untouched until the new one is complete, which is what
// lets a failure leave the order alone. After success, pointers got from HIST_Table or its entries
// are stale.
int HIST_SortOldestFirst()
{
    if (!g_history || g_history->count < 2)
        return 0;
    std::vector<int> order;
    try {
        order.resize(static_cast<size_t>(g_history->count));
    } catch (...) {
        return -1;
    }
    for (int i = 0; i < g_history->count; ++i)
        order[static_cast<size_t>(i)] = i;
    const HashEntry *entries = g_history->entries;
    std::stable_sort(order.begin(), order.end(), [entries](int a, int b) {
        return TimeOf(entries[a].data) < TimeOf(entries[b].data);
    });
    HashTable *sorted = HASH_Create();
    if (!sorted)
        return -1;
    for (int index : order) {
        const HashEntry &e = entries[index];
        if (HASH_Add(sorted, e.key, e.value, e.data) != 0) {
            HASH_Destroy(sorted);
            return -1;
        }
    }
    HASH_Destroy(g_history);
    g_history = sorted;
    return 0;
}

int HIST_Format(ByteBuffer *out, int days, int64_t now, const char *title, const char *heading)
{
    if (!out)
        return -1;
    if (BUF_Write(out, title, std::strlen(title)) < 0
        || BUF_Write(out, heading, std::strlen(heading)) < 0)
        return -1;
    const int count = HIST_Count();
    // Also keeps the code below from reading entries through a NULL g_history.
    if (days == 0 || count == 0)
        return 0;
    std::vector<int> order;
    try {
        order.resize(static_cast<size_t>(count));
    } catch (...) {
        return -1;
    }
    // The reversed start matters for equal times: the sort is stable, so of two visits in the same
    // second the one later in the table comes first.
    for (int i = 0; i < count; ++i)
        order[static_cast<size_t>(i)] = count - 1 - i;  // newest visits first
    const HashEntry *entries = g_history->entries;
    std::stable_sort(order.begin(), order.end(), [entries](int a, int b) {
        return TimeOf(entries[a].data) > TimeOf(entries[b].data);
    });
    for (int index : order) {
        const HashEntry &e = entries[index];
        const int64_t time = TimeOf(e.data);
        // Whole days, rounded down: with days = 60 an entry 60 days and 23 hours old has age 60
        // and is kept, one 61 days old is left out.
        const int64_t age = now > time ? (now - time) / 86400 : 0;
        if (days > 0 && age > days)
            continue;
        char number[16];
        // ReadTime reads this number back from NAME. The largest time, 4294967295, has ten digits
        // and fits.
        std::snprintf(number, sizeof number, "%lu", static_cast<unsigned long>(time));
        const char *value = e.value ? e.value : e.key;
        if (BUF_Write(out, "<a href=\"", 9) < 0
            || BUF_AppendHtmlEscaped(out, e.key, std::strlen(e.key)) < 0
            || BUF_Write(out, "\" name=\"", 8) < 0
            || BUF_Write(out, number, std::strlen(number)) < 0 || BUF_Write(out, "\">", 2) < 0
            || BUF_AppendHtmlEscaped(out, value, std::strlen(value)) < 0
            || BUF_Write(out, "</a><p>\n", 8) < 0)
            return -1;
    }
    return 0;
}

Stream *HIST_NewStream(BrowserWindow *window, Request *request, void *, int, int, Stream *)
{
    // inAnchor and the text fields are not set here; the reader relies on MEM_Alloc giving zeroed
    // memory.
    auto *r = static_cast<HistoryReader *>(MEM_Alloc(sizeof(HistoryReader)));
    if (!r)
        return nullptr;
    r->base.structuredClass = &kHistoryClass;
    r->dtd = DTD_Html();
    const char *url = request && request->target && request->target->currentUrl
                          ? request->target->currentUrl
                          : "";
    STR_CopyN(r->baseUrl, url, HIST_ADDRESS_MAX);
    Stream *parser = SGML_New(window, r->dtd, &r->base, request);
    // Once SGML_New succeeds, the reader is released through FreeReader or AbortReader; only on
    // failure is it still ours to free.
    if (!parser)
        MEM_Free(r);
    return parser;
}

int HIST_ReaderOutcome()
{
    return g_readerOutcome;
}

void HIST_ForgetReader()
{
    g_readerOutcome = -1;
}
