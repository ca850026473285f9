// The image cache: one entry per image URL, shared by every document and
// window, evicted only when nothing holds it.

#include "media/image.h"

#include <cstring>

#include "core/hash.h"
#include "core/list.h"
#include "core/mem.h"
#include "media/dibheader.h"
#include "net/request.h"

namespace {

constexpr int kDefaultCapacity = 50;

HashTable *g_cache;
ImageCacheHooks g_hooks;

int Capacity()
{
    return g_hooks.capacity ? g_hooks.capacity() : kDefaultCapacity;
}

void FreeData(ImageInfo *entry)
{
    if (g_hooks.freeImageData) {
        g_hooks.freeImageData(entry);
    } else {
        DIB_FreeBits(entry->bits);
        MEM_Free(entry->header);
    }
    entry->bits = nullptr;
    entry->header = nullptr;
    entry->palette = nullptr;
}

ImageInfo *EntryAt(int index)
{
    void *data = nullptr;
    if (HASH_GetEntry(g_cache, index, nullptr, nullptr, &data) < 0)
        return nullptr;
    return static_cast<ImageInfo *>(data);
}

// The oldest entry nothing holds goes, one per insertion; an entry whose
// fetch runs is never evicted (its decoder writes into its bits).
void EvictOne()
{
    const int count = HASH_Count(g_cache);
    for (int i = 0; i < count; i++) {
        ImageInfo *entry = EntryAt(i);
        if (entry && entry->referenceCount <= 0 && !(entry->flags & IMG_FETCHING)) {
            HASH_Delete(g_cache, i);
            IMG_FreeEntry(entry);
            return;
        }
    }
}

// An entry is the picture of its URL without the fragment: a fragment
// names no other picture, and the fetch asks for the URL without it.  The
// key is copied into `key`; false when it is empty or too long.
bool KeyOf(const char *url, char (&key)[IMG_MAX_URL + 1])
{
    const char *hash = std::strchr(url, '#');
    const size_t length = hash ? static_cast<size_t>(hash - url) : std::strlen(url);
    if (length == 0 || length > static_cast<size_t>(IMG_MAX_URL))
        return false;
    std::memcpy(key, url, length);
    key[length] = '\0';
    return true;
}

// The entry a hand-off is for: the request's requested URL.
ImageInfo *EntryOfRequest(const Request *request)
{
    if (!request || !request->target)
        return nullptr;
    return IMG_FindEntry(request->target->requestedUrl);
}

}  // namespace

void IMG_FreeEntry(ImageInfo *entry)
{
    if (!entry)
        return;
    if (entry->users) {
        while (void *user = LIST_RemoveFront(entry->users))
            MEM_Free(user);
        LIST_Destroy(entry->users);
    }
    FreeData(entry);
    MEM_Free(entry);
}

int IMG_InsertEntry(ImageInfo *entry)
{
    if (!g_cache && !(g_cache = HASH_Create()))
        return -1;
    if (HASH_Count(g_cache) >= Capacity())
        EvictOne();
    return HASH_Add(g_cache, entry->url, nullptr, entry);
}

void IMG_ResetEntry(ImageInfo *entry)
{
    FreeData(entry);
    entry->width = entry->height = 0;
    entry->flags = IMG_NEEDS_FETCH;
    entry->rowsReady = entry->rowsShown = entry->pass = entry->passShown = 0;
    entry->firstPass = 0;
    entry->transparent = -1;
}

void IMG_SetCacheHooks(const ImageCacheHooks *hooks)
{
    g_hooks = hooks ? *hooks : ImageCacheHooks{};
}

ImageInfo *IMG_FindEntry(const char *url)
{
    char key[IMG_MAX_URL + 1];
    if (!url || !g_cache || !KeyOf(url, key))
        return nullptr;
    void *data = nullptr;
    if (HASH_Find(g_cache, key, nullptr, &data) < 0)
        return nullptr;
    return static_cast<ImageInfo *>(data);
}

ImageInfo *IMG_GetEntry(const char *url, int32_t width, int32_t height, Document *document,
                        int32_t element)
{
    // A cut URL would fetch another picture: such a URL has no entry.
    char key[IMG_MAX_URL + 1];
    if (!url || !KeyOf(url, key))
        return nullptr;
    if (width < 0)
        width = 0;
    if (height < 0)
        height = 0;
    ImageInfo *entry = IMG_FindEntry(key);
    if (entry) {
        if (entry->width == 0 && width != 0 && height != 0) {
            entry->width = width;
            entry->height = height;
        }
    } else {
        entry = static_cast<ImageInfo *>(MEM_Alloc(sizeof(ImageInfo)));
        if (!entry)
            return nullptr;
        entry->flags = IMG_NEEDS_FETCH;
        std::memcpy(entry->url, key, std::strlen(key) + 1);
        entry->width = width;
        entry->height = height;
        entry->transparent = -1;
        if (IMG_InsertEntry(entry) < 0) {
            MEM_Free(entry);
            return nullptr;
        }
    }
    // A new entry nobody could be made a user of holds no reference: it
    // is the first to go at a later insertion.
    if (element >= 0 && IMG_AddUser(entry, document, element) < 0)
        return nullptr;
    entry->referenceCount++;
    return entry;
}

int IMG_AddUser(ImageInfo *entry, Document *document, int32_t element)
{
    if (!entry)
        return -1;
    if (!entry->users && !(entry->users = LIST_Create()))
        return -1;
    auto *user = static_cast<ImageUser *>(MEM_Alloc(sizeof(ImageUser)));
    if (!user)
        return -1;
    user->document = document;
    user->element = element;
    if (LIST_AddObject(entry->users, user) < 0) {
        MEM_Free(user);
        return -1;
    }
    return 0;
}

int IMG_RemoveUser(ImageInfo *entry, Document *document, int32_t element)
{
    if (!entry || !entry->users)
        return -1;
    for (ListNode *node = entry->users->first; node; node = node->next) {
        auto *user = static_cast<ImageUser *>(node->object);
        if (user && user->document == document && user->element == element) {
            LIST_RemoveObject(entry->users, user);
            MEM_Free(user);
            entry->referenceCount--;
            return 0;
        }
    }
    return -1;
}

void IMG_Release(ImageInfo *entry)
{
    if (entry && entry->referenceCount > 0)
        entry->referenceCount--;
}

ImageInfo *IMG_SetDecodedImage(Request *request, unsigned char *bits, int32_t width,
                               int32_t height, HPALETTE__ *palette, int32_t transparent,
                               uint32_t flags)
{
    ImageInfo *entry = EntryOfRequest(request);
    if (!entry)
        return nullptr;
    const uint32_t fetching = entry->flags & IMG_FETCHING;
    // A second hand-off of the same rows must not free what it hands over.
    if (bits && bits == entry->bits)
        entry->bits = nullptr;
    if (palette && palette == entry->palette)
        entry->palette = nullptr;
    FreeData(entry);
    entry->rowsReady = entry->rowsShown = entry->pass = entry->passShown = 0;
    entry->firstPass = 0;
    if (width > 0 && height > 0 && bits) {
        entry->width = width;
        entry->height = height;
        entry->bits = bits;
        entry->palette = palette;
        entry->transparent = transparent;
        entry->flags = (flags & (IMG_ONE_BIT | IMG_DISPLAY_READY)) | fetching;
        return entry;
    }
    // Only a stopped load or a decoder that could not be made asks for the
    // fetch again; every other failure, 0 included, is a broken image.
    const uint32_t kind =
        width == 0 && static_cast<uint32_t>(height) == IMG_NEEDS_FETCH ? IMG_NEEDS_FETCH : IMG_FAILED;
    entry->width = entry->height = 0;
    entry->transparent = -1;
    entry->flags = kind | fetching;
    return nullptr;
}

int IMG_NeedsData(const ImageInfo *entry)
{
    return entry && (entry->flags & (IMG_NEEDS_FETCH | IMG_PARTIAL)) ? 1 : 0;
}

int IMG_CacheCount()
{
    return HASH_Count(g_cache);
}

ImageInfo *IMG_CacheEntryAt(int index)
{
    return g_cache ? EntryAt(index) : nullptr;
}

void IMG_ForEachEntry(void (*visit)(ImageInfo *entry))
{
    const int count = HASH_Count(g_cache);
    for (int i = 0; visit && i < count; i++)
        visit(EntryAt(i));
}

void IMG_FreeCache()
{
    if (!g_cache)
        return;
    const int count = HASH_Count(g_cache);
    for (int i = 0; i < count; i++)
        IMG_FreeEntry(EntryAt(i));
    HASH_Destroy(g_cache);
    g_cache = nullptr;
}
