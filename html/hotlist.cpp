// The hotlist tree, its file form and the "HTMLToHotList" reader.
#include "html/hotlist.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/buffer.h"
#include "core/mem.h"
#include "core/str.h"
#include "html/dtd.h"
#include "html/htmlstream.h"
#include "html/listtext.h"
#include "net/request.h"
#include "net/url.h"

namespace {

// Holds a tree of link folders, the path of folders the user has entered, and the code that writes
// the tree as nested HTML lists and rebuilds it from them. The reader's callbacks work as a small
// state machine: a heading supplies the title for the folder that the next DL opens, and a
// finished anchor waits as a pending link until the next relevant element or the end of input.
// HOT_Add, HOT_DeleteAt and HOT_EditLink change the tree and then call the save hook. HOT_Init
// must have made the top folder before links can be stored; HOT_CurrentFolder and HOT_NewStream do
// that on demand.
HotlistFolder *g_top;
// Slot 0 is the top folder and g_pathIndex the slot in use. The pointers are borrowed from the
// tree, so freeing folders has to be followed by ResetPath.
HotlistFolder *g_path[HOT_MAX_DEPTH + 1];
int g_pathIndex;
HotlistHooks g_hooks;
int g_readerOutcome = -1;
// Never reset, so that each folder's key stays unique for the whole run, even after deletions.
unsigned long g_folderSerial;

bool IsBlank(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The child knows its parent, but the parent's table does not hold it yet; HOT_AddFolder makes
// that entry.
HotlistFolder *NewFolder(HotlistFolder *parent)
{
    auto *folder = static_cast<HotlistFolder *>(MEM_Alloc(sizeof(HotlistFolder)));
    if (!folder)
        return nullptr;
    if (HASH_Init(&folder->entries) < 0) {
        MEM_Free(folder);
        return nullptr;
    }
    folder->parent = parent;
    return folder;
}

void ResetPath()
{
    std::memset(g_path, 0, sizeof g_path);
    g_path[0] = g_top;
    g_pathIndex = 0;
}

int Save()
{
    return g_hooks.save ? g_hooks.save() : 0;
}

void Refresh()
{
    if (g_hooks.refresh)
        g_hooks.refresh();
}

// ---- The reader ---------------------------------------------------------------

HotlistFolder *ReaderFolder(HotlistReader *r)
{
    return r->folders[r->depth];
}

// Stores the finished anchor in the folder being read. It has to run before address, text or depth
// change, since all three decide what is stored and where. A link without text or address is
// dropped, and clearing the flag keeps a link from being added twice.
void AddPending(HotlistReader *r)
{
    if (r->linkPending && r->textLength > 0 && r->address[0])
        HOT_AddLink(ReaderFolder(r), r->address, r->text);
    r->linkPending = 0;
}

void ClearText(HotlistReader *r)
{
    r->text[0] = '\0';
    r->textLength = 0;
}

void PutCharacter(StructuredStream *target, int c)
{
    auto *r = reinterpret_cast<HotlistReader *>(target);
    if (r->inAnchor || r->inHeading)
        LIST_AppendChar(r->text, &r->textLength, static_cast<int>(HOT_TEXT_MAX), c, true);
}

void PutEntity(StructuredStream *target, int entity)
{
    auto *r = reinterpret_cast<HotlistReader *>(target);
    if (r->inAnchor || r->inHeading)
        LIST_AppendEntity(r->text, &r->textLength, static_cast<int>(HOT_TEXT_MAX), r->dtd, entity,
                          true);
}

void PutString(StructuredStream *, const char *) {}
void PutBlock(StructuredStream *, const char *, int) {}

// A DL after a titled heading opens a folder: <h3>News</h3><dl> at depth 0 makes "News" and moves
// to depth 1. A DL without a heading is only a plain list and stays in the folder. At depth 15 no
// folder is made either, and the links inside go to the folder already open.
void OpenList(HotlistReader *r)
{
    int opened = 0;
    if (r->folderTitleReady) {
        if (r->textLength > 0 && r->depth < HOT_MAX_DEPTH) {
            if (HotlistFolder *child = HOT_AddFolder(ReaderFolder(r), r->text)) {
                r->folders[++r->depth] = child;
                opened = 1;
            }
        }
        r->folderTitleReady = 0;
    } else {
        AddPending(r);
    }
    if (r->listCount < static_cast<int>(sizeof r->listOpened))
        r->listOpened[r->listCount++] = static_cast<unsigned char>(opened);
    else if (opened)
        --r->depth;  // cannot be matched with its end: stay where we were
    else
        ++r->listOverflow;
}

void CloseList(HotlistReader *r)
{
    // Before depth drops, so that the last link of a list lands in the folder being closed and not
    // in its parent.
    AddPending(r);
    if (r->listOverflow > 0) {
        --r->listOverflow;
        return;
    }
    // Only a list marked 1 leaves its folder. An end tag with no open list finds listCount 0 and
    // changes nothing.
    if (r->listCount > 0 && r->listOpened[--r->listCount] && r->depth > 0)
        --r->depth;
}

void StartElement(StructuredStream *target, int element, const int *present,
                  const char *const *values)
{
    auto *r = reinterpret_cast<HotlistReader *>(target);
    switch (element) {
    case HTML_A: {
        // The previous link still sits in address and text, which are overwritten next.
        AddPending(r);
        const int href = DTD_FindAttribute(&r->dtd->elements[HTML_A], "HREF");
        r->address[0] = '\0';
        if (href >= 0 && present[href] && values[href]) {
            STR_CopyN(r->address, values[href], HOT_ADDRESS_MAX);
            URL_Simplify(r->address);
        }
        ClearText(r);
        r->inAnchor = 1;
        break;
    }
    case HTML_H3:
        AddPending(r);
        // A new heading replaces an earlier one that no DL followed.
        r->folderTitleReady = 0;
        ClearText(r);
        r->inHeading = 1;
        break;
    case HTML_DL:
        OpenList(r);
        break;
    case HTML_DT:
        AddPending(r);
        break;
    default:
        break;
    }
}

void EndElement(StructuredStream *target, int element)
{
    auto *r = reinterpret_cast<HotlistReader *>(target);
    switch (element) {
    case HTML_A: {
        if (!r->inAnchor)
            break;
        r->inAnchor = 0;
        char *address = URL_Strip(r->address);
        char *resolved = address && address[0] ? HTML_ResolveURL(address, r->baseUrl) : nullptr;
        // A resolved address over 1024 characters is dropped rather than cut, as a shortened URL
        // would lead elsewhere. linkPending then stays 0 and the anchor's text is never stored.
        if (resolved && std::strlen(resolved) <= HOT_ADDRESS_MAX) {
            STR_CopyN(r->address, resolved, HOT_ADDRESS_MAX);
            r->linkPending = 1;
        }
        MEM_Free(resolved);
        break;
    }
    case HTML_H3:
        // An empty heading does not count, so the DL after it is treated as a plain list.
        if (r->textLength > 0)
            r->folderTitleReady = 1;
        r->inHeading = 0;
        break;
    case HTML_DL:
        CloseList(r);
        break;
    default:
        break;
    }
}

void FreeReader(StructuredStream *target)
{
    // The last link of the file may have no element after it, so it is stored here before the
    // reader goes.
    AddPending(reinterpret_cast<HotlistReader *>(target));
    g_readerOutcome = 1;
    MEM_Free(target);
}

void AbortReader(StructuredStream *target, int)
{
    // An aborted load keeps what it has read, the pending link included.
    AddPending(reinterpret_cast<HotlistReader *>(target));
    g_readerOutcome = 0;
    MEM_Free(target);
}

const StructuredClass kHotlistClass = {
    "HTMLToHotList", FreeReader, AbortReader, PutCharacter, PutString, PutBlock,
    StartElement,    EndElement, PutEntity,   nullptr,      nullptr,
};

// ---- Writing ----------------------------------------------------------------------

bool Put(ByteBuffer *out, const char *text)
{
    return BUF_Write(out, text, std::strlen(text)) == 0;
}

bool PutEscaped(ByteBuffer *out, const char *text)
{
    return BUF_AppendHtmlEscaped(out, text ? text : "", text ? std::strlen(text) : 0) == 0;
}

// Level 1, the top folder, gets no indent; level 3 gets eight spaces.
bool Indent(ByteBuffer *out, int level)
{
    for (int i = 1; i < level; ++i)
        if (!Put(out, "    "))
            return false;
    return true;
}

}  // namespace

void HOT_SetHooks(const HotlistHooks *hooks)
{
    g_hooks = hooks ? *hooks : HotlistHooks{};
}

const HotlistHooks *HOT_GetHooks()
{
    return &g_hooks;
}

// May be called again: an existing tree is kept, and only the folder path returns to the top.
int HOT_Init()
{
    if (!g_top) {
        g_top = NewFolder(nullptr);
        if (!g_top)
            return -1;
    }
    ResetPath();
    return 0;
}

HotlistFolder *HOT_Top()
{
    return g_top;
}

HotlistFolder *HOT_CurrentFolder()
{
    if (!g_top && HOT_Init() < 0)
        return nullptr;
    return g_path[g_pathIndex] ? g_path[g_pathIndex] : g_top;
}

// The path holds at most 15 folders below the top; at that depth it is left unchanged.
int HOT_EnterFolder(HotlistFolder *folder)
{
    if (!folder || g_pathIndex >= HOT_MAX_DEPTH)
        return -1;
    g_path[++g_pathIndex] = folder;
    return 0;
}

void HOT_LeaveFolder()
{
    // Slot 0 is never left, so the top folder remains current.
    if (g_pathIndex > 0)
        g_path[g_pathIndex--] = nullptr;
}

HotlistFolder *HOT_FolderAt(const HotlistFolder *folder, int index)
{
    const char *key = nullptr;
    void *data = nullptr;
    if (!folder || HASH_GetEntry(&folder->entries, index, &key, nullptr, &data) != 0)
        return nullptr;
    // The key's first character tells folder from link, so data is cast only when it really is a
    // folder.
    return key && key[0] == HOT_FOLDER_KEY_MARK ? static_cast<HotlistFolder *>(data) : nullptr;
}

int HOT_FindLink(const HotlistFolder *folder, const char *url)
{
    // A URL starting with the mark could match a folder's key, so it is refused here and in
    // HOT_AddLink.
    if (!folder || !url || url[0] == HOT_FOLDER_KEY_MARK)
        return -1;
    return HASH_Find(&folder->entries, url, nullptr, nullptr);
}

int HOT_AddLink(HotlistFolder *folder, const char *url, const char *title)
{
    if (!folder || !url || !url[0] || url[0] == HOT_FOLDER_KEY_MARK)
        return 0;
    // NULL as title becomes the URL, but an empty title is stored as given; HOT_Add and
    // HOT_EditLink replace blank titles themselves.
    return HASH_AddEntry(&folder->entries, url, title ? title : url, nullptr) >= 0 ? 1 : 0;
}

HotlistFolder *HOT_AddFolder(HotlistFolder *parent, const char *title)
{
    if (!parent)
        return nullptr;
    HotlistFolder *child = NewFolder(parent);
    if (!child)
        return nullptr;
    char key[32];
    // The mark, "folder " and up to 20 digits with the final zero take 29 of the 32 bytes.
    std::snprintf(key, sizeof key, "%cfolder %lu", HOT_FOLDER_KEY_MARK, ++g_folderSerial);
    if (HASH_AddEntry(&parent->entries, key, title ? title : "", child) < 0) {
        HASH_FreeContents(&child->entries);
        MEM_Free(child);
        return nullptr;
    }
    return child;
}

int HOT_Add(const char *title, const char *url)
{
    HotlistFolder *folder = HOT_CurrentFolder();
    if (!url || !url[0] || !folder)
        return 0;
    // The file is plain text: a login in the page's URL stays out of it.
    std::vector<char> shown(std::strlen(url) + 1);
    // Done before the duplicate check in HOT_AddLink, so two URLs that differ only in their login
    // count as the same link. `shown` must live until the link is added, because url and perhaps
    // title point into it.
    URL_HideCredentials(shown.data(), shown.size(), url);
    url = shown.data();
    const char *p = title;
    while (p && IsBlank(static_cast<unsigned char>(*p)))
        ++p;
    // Only a wholly blank title is replaced; leading blanks of any other title are kept.
    if (!p || !*p)
        title = url;
    if (!HOT_AddLink(folder, url, title))
        return 0;
    Save();
    Refresh();
    return 1;
}

int HOT_DeleteAt(int index)
{
    HotlistFolder *folder = HOT_CurrentFolder();
    // The range is checked here because HOT_FolderAt returns NULL both for a link and for a bad
    // index.
    if (!folder || index < 0 || index >= folder->entries.count)
        return -1;
    if (HotlistFolder *child = HOT_FolderAt(folder, index)) {
        // HOT_FreeTree also resets the folder path to the top, so the delete below has to use
        // `folder` as fetched before and not ask for the current folder again.
        HOT_FreeTree(child);
        HASH_FreeContents(&child->entries);
        MEM_Free(child);
    }
    HASH_Delete(&folder->entries, index);
    Save();
    return 0;
}

int HOT_EditLink(HotlistFolder *folder, const char *oldUrl, const char *url, const char *title)
{
    const int index = HOT_FindLink(folder, oldUrl);
    if (index < 0)
        return -1;
    // An empty URL or one starting with the folder mark also gives -3, not only a lack of memory.
    if (!url || !url[0] || url[0] == HOT_FOLDER_KEY_MARK)
        return -3;
    const int holder = HOT_FindLink(folder, url);
    if (holder >= 0 && holder != index)
        return -2;
    const char *p = title;
    while (p && IsBlank(static_cast<unsigned char>(*p)))
        ++p;
    if (!p || !*p)
        title = url;
    // With the URL unchanged the link finds itself as holder and only its title is set; a new URL
    // needs the entry's key changed.
    int result = holder == index ? HASH_SetValue(&folder->entries, index, title)
                                 : HASH_Rekey(&folder->entries, index, url, title, nullptr);
    if (result != 0)
        return -3;
    // Unlike HOT_Add, neither this nor HOT_DeleteAt calls the refresh hook, so the caller has to
    // update the window.
    Save();
    return 0;
}

void HOT_FreeTree(HotlistFolder *folder)
{
    if (!folder)
        folder = g_top;
    if (!folder)
        return;
    // Every folder below, found without recursion; freed deepest first.
    std::vector<HotlistFolder *> below;
    for (size_t at = 0;; ++at) {
        // `below` serves as queue and result: step 0 looks at the folder itself, step n at below[n
        // - 1], while new children are appended. With A and B at the top and C inside A it becomes
        // A, B, C.
        HotlistFolder *f = at == 0 ? folder : (at - 1 < below.size() ? below[at - 1] : nullptr);
        if (!f)
            break;
        for (int i = 0; i < f->entries.count; ++i) {
            if (HotlistFolder *child = HOT_FolderAt(f, i)) {
                try {
                    below.push_back(child);
                } catch (...) {
                    // Out of memory: the subtree is lost but nothing is freed twice.
                }
            }
        }
    }
    // Parents stand before their children in the list, so going backwards frees C, B, A. Nothing
    // may be freed during the search, which still reads the folders' tables.
    for (size_t i = below.size(); i-- > 0;) {
        HASH_FreeContents(&below[i]->entries);
        MEM_Free(below[i]);
    }
    HASH_FreeContents(&folder->entries);
    // The folder itself survives, empty and usable; a caller that wants it gone frees it
    // afterwards, as HOT_DeleteAt and HOT_Free do.
    HASH_Init(&folder->entries);
    ResetPath();
}

void HOT_Free()
{
    if (!g_top)
        return;
    HOT_FreeTree(g_top);
    HASH_FreeContents(&g_top->entries);
    MEM_Free(g_top);
    g_top = nullptr;
    // After g_top is cleared, so that slot 0 becomes NULL instead of pointing to the freed folder.
    ResetPath();
}

int HOT_Format(ByteBuffer *out, const char *title, const char *heading)
{
    if (!out || !Put(out, title) || !Put(out, heading))
        return -1;
    if (!g_top)
        return 0;
    struct Place {
        const HotlistFolder *folder;
        int next;
    };
    // Replaces recursion: each Place remembers a folder and its next entry, and the stack's size
    // is the nesting level, 1 for the top folder.
    std::vector<Place> stack;
    try {
        stack.push_back({g_top, 0});
        while (!stack.empty()) {
            Place &place = stack.back();
            const int level = static_cast<int>(stack.size());
            if (place.next >= place.folder->entries.count) {
                stack.pop_back();
                // The end tag is indented like the folder's heading, one level up. When the top
                // folder itself is finished the stack is empty and nothing is written, as no DL
                // was opened for it.
                if (!stack.empty() && (!Indent(out, level - 1) || !Put(out, "</dl><br>\n")))
                    return -1;
                continue;
            }
            const HashEntry &e = place.folder->entries.entries[place.next];
            HotlistFolder *child = HOT_FolderAt(place.folder, place.next);
            // Must come before the push below: growing the vector can move its elements and leave
            // `place` dangling.
            ++place.next;
            if (!Indent(out, level) || (level > 1 && !Put(out, "<dt>")))
                return -1;
            if (child) {
                if (!Put(out, "<h3>") || !PutEscaped(out, e.value) || !Put(out, "</h3>\n")
                    || !Indent(out, level) || !Put(out, "<dl><br>\n"))
                    return -1;
                stack.push_back({child, 0});  // `place` is not used after this
            } else if (!Put(out, "<a href=\"") || !PutEscaped(out, e.key) || !Put(out, "\">")
                       || !PutEscaped(out, e.value ? e.value : e.key) || !Put(out, "</a><br>\n")) {
                return -1;
            }
        }
    } catch (...) {
        // Growing the stack can throw; what was written until then stays in the buffer.
        return -1;
    }
    return 0;
}

Stream *HOT_NewStream(BrowserWindow *window, Request *request, void *, int, int, Stream *)
{
    if (!g_top && HOT_Init() < 0)
        return nullptr;
    // Depth, flags and list counts are not set here and are taken to be zero from MEM_Alloc.
    auto *r = static_cast<HotlistReader *>(MEM_Alloc(sizeof(HotlistReader)));
    if (!r)
        return nullptr;
    r->base.structuredClass = &kHotlistClass;
    r->dtd = DTD_Html();
    const char *url = request && request->target && request->target->currentUrl
                          ? request->target->currentUrl
                          : "";
    STR_CopyN(r->baseUrl, url, HOT_ADDRESS_MAX);
    // The reader starts at the top folder whatever folder the user has entered. It keeps plain
    // pointers to folders, so the tree must not be emptied while it runs.
    r->folders[0] = g_top;
    Stream *parser = SGML_New(window, r->dtd, &r->base, request);
    if (!parser)
        MEM_Free(r);
    return parser;
}

int HOT_ReaderOutcome()
{
    return g_readerOutcome;
}

void HOT_ForgetReader()
{
    g_readerOutcome = -1;
}
