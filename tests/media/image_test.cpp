// The image cache: entries are shared by URL, evicted only when nothing
// holds them and no fetch writes into them, and the decoders' hand-off
// settles who owns the pixels.
#include "media/image.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/list.h"
#include "core/mem.h"
#include "html/document.h"
#include "net/request.h"

namespace {

int g_capacity = 50;
std::vector<std::string> g_freed;  // URLs whose data was freed, in order

int Capacity()
{
    return g_capacity;
}

void FreeData(ImageInfo *entry)
{
    if (entry->bits || entry->header)
        g_freed.push_back(entry->url);
    MEM_Free(entry->bits);
    MEM_Free(entry->header);
    entry->bits = nullptr;
    entry->header = nullptr;
    entry->palette = nullptr;
}

class ImageCache : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_capacity = 50;
        g_freed.clear();
        ImageCacheHooks hooks = {};
        hooks.freeImageData = FreeData;
        hooks.capacity = Capacity;
        IMG_SetCacheHooks(&hooks);
    }
    void TearDown() override
    {
        IMG_FreeCache();
        IMG_SetCacheHooks(nullptr);
        for (Document *d : documents_) {
            DOC_Destroy(nullptr, d);
            MEM_Free(d);
        }
    }

    static unsigned char *Bits(size_t size = 16)
    {
        return static_cast<unsigned char *>(MEM_Alloc(size));
    }

    // A request aimed at the URL, as the fetch makes it.
    struct Aimed {
        Request request = {};
        LoadTarget target = {};
        Aimed(const char *url, const char *fragment = nullptr)
        {
            target.requestedUrl = const_cast<char *>(url);
            target.requestedFragment = const_cast<char *>(fragment);
            request.target = &target;
        }
    };

    // A document whose elements 0 .. n-1 are images of the given entries.
    Document *PageOf(const std::vector<ImageInfo *> &images)
    {
        Document *d = DOC_New("http://host/page.html");
        EXPECT_NE(nullptr, d);
        for (size_t i = 0; i < images.size(); i++) {
            d->elements[i].type = ELEM_IMAGE;
            const int links = DOC_AddImageLinks(d);
            EXPECT_GE(links, 0);
            d->elements[i].imageLinks = links;
            d->imageLinks.items[links].image = images[i];
        }
        d->elementCount = static_cast<int32_t>(images.size());
        documents_.push_back(d);
        return d;
    }

    std::vector<Document *> documents_;
};

TEST_F(ImageCache, OneEntryPerUrlWithEveryUserAndReference)
{
    Document a = {}, b = {};
    ImageInfo *first = IMG_GetEntry("http://host/a.gif", 0, 0, &a, 3);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(IMG_NEEDS_FETCH, first->flags);
    EXPECT_EQ(-1, first->transparent);
    // The first user that gives both hints sizes an entry of unknown size.
    EXPECT_EQ(first, IMG_GetEntry("http://host/a.gif", 40, 0, &b, 5));
    EXPECT_EQ(0, first->width);
    EXPECT_EQ(first, IMG_GetEntry("http://host/a.gif", 40, 30, &b, 7));
    EXPECT_EQ(first, IMG_GetEntry("http://host/a.gif", 10, 10, nullptr, -1));  // a background
    EXPECT_EQ(40, first->width);
    EXPECT_EQ(30, first->height);
    EXPECT_EQ(4, first->referenceCount);
    EXPECT_EQ(3, LIST_Count(first->users));
    EXPECT_EQ(1, IMG_CacheCount());
    // URLs are exact bytes.
    EXPECT_NE(first, IMG_GetEntry("http://host/A.gif", 0, 0, &a, 4));

    // Only the exact pair goes, once.
    EXPECT_EQ(-1, IMG_RemoveUser(first, &a, 5));
    EXPECT_EQ(0, IMG_RemoveUser(first, &b, 5));
    EXPECT_EQ(-1, IMG_RemoveUser(first, &b, 5));
    EXPECT_EQ(3, first->referenceCount);
    EXPECT_EQ(2, LIST_Count(first->users));
    IMG_Release(first);
    EXPECT_EQ(2, first->referenceCount);
}

TEST_F(ImageCache, AFragmentNamesTheEntryOfItsUrl)
{
    Document page = {};
    // The fragment picks no other picture: one entry, one fetch, every box
    // a user of it.
    ImageInfo *plain = IMG_GetEntry("http://host/n.gif", 0, 0, &page, 1);
    ASSERT_NE(nullptr, plain);
    EXPECT_EQ(plain, IMG_GetEntry("http://host/n.gif#b", 0, 0, &page, 2));
    EXPECT_EQ(plain, IMG_GetEntry("http://host/n.gif#", 0, 0, &page, 3));
    ImageInfo *later = IMG_GetEntry("http://host/m.gif#x#y", 0, 0, &page, 4);
    ASSERT_NE(nullptr, later);
    EXPECT_EQ(later, IMG_GetEntry("http://host/m.gif", 0, 0, &page, 5));
    EXPECT_EQ(2, IMG_CacheCount());
    EXPECT_STREQ("http://host/n.gif", plain->url);
    EXPECT_STREQ("http://host/m.gif", later->url);
    EXPECT_EQ(3, LIST_Count(plain->users));
    EXPECT_EQ(3, plain->referenceCount);
    EXPECT_EQ(plain, IMG_FindEntry("http://host/n.gif#c"));

    // The fetch of either asks for the URL without its fragment; its rows
    // go to that one entry.
    Aimed aimed("http://host/n.gif", "b");
    unsigned char *bits = Bits();
    EXPECT_EQ(plain, IMG_SetDecodedImage(&aimed.request, bits, 2, 2, nullptr, -1, 0));
    EXPECT_EQ(bits, plain->bits);
    EXPECT_EQ(nullptr, later->bits);
}

TEST_F(ImageCache, UrlsOverTheBoundGetNoEntry)
{
    std::string url = "http://host/" + std::string(IMG_MAX_URL - 12, 'x');
    ASSERT_EQ(static_cast<size_t>(IMG_MAX_URL), url.size());
    EXPECT_NE(nullptr, IMG_GetEntry(url.c_str(), 0, 0, nullptr, -1));
    std::string longer = url + "y";
    EXPECT_EQ(nullptr, IMG_GetEntry(longer.c_str(), 0, 0, nullptr, -1));
    // Nor does its cut form answer for it.
    EXPECT_EQ(1, IMG_CacheCount());
    EXPECT_EQ(nullptr, IMG_GetEntry("", 0, 0, nullptr, -1));
    EXPECT_EQ(nullptr, IMG_GetEntry(nullptr, 0, 0, nullptr, -1));
}

TEST_F(ImageCache, EvictsTheOldestFreeEntryOnePerInsertion)
{
    g_capacity = 2;
    Document page = {};
    ImageInfo *a = IMG_GetEntry("http://host/a.gif", 0, 0, &page, 1);
    ImageInfo *b = IMG_GetEntry("http://host/b.gif", 0, 0, &page, 2);
    ImageInfo *c = IMG_GetEntry("http://host/c.gif", 0, 0, &page, 3);
    ASSERT_TRUE(a && b && c);
    // Every entry is held: the cache grows past its number.
    EXPECT_EQ(3, IMG_CacheCount());

    // b and c become free; c's fetch is running.
    IMG_RemoveUser(b, &page, 2);
    IMG_RemoveUser(c, &page, 3);
    c->flags |= IMG_FETCHING;
    ASSERT_NE(nullptr, IMG_GetEntry("http://host/d.gif", 0, 0, nullptr, -1));
    EXPECT_EQ(3, IMG_CacheCount());  // b went, only b
    EXPECT_EQ(nullptr, IMG_FindEntry("http://host/b.gif"));
    EXPECT_EQ(a, IMG_FindEntry("http://host/a.gif"));
    EXPECT_EQ(c, IMG_FindEntry("http://host/c.gif"));

    // Once its fetch has ended c is the oldest free one.
    c->flags &= ~IMG_FETCHING;
    ASSERT_NE(nullptr, IMG_GetEntry("http://host/e.gif", 0, 0, nullptr, -1));
    EXPECT_EQ(nullptr, IMG_FindEntry("http://host/c.gif"));
    EXPECT_EQ(3, IMG_CacheCount());
}

TEST_F(ImageCache, HandOffOutcomes)
{
    struct Case {
        const char *name;
        int32_t width, height;
        uint32_t flags;
        bool taken;
        uint32_t flagsAfter;
    };
    const Case cases[] = {
        {"GIF rows", 4, 3, 0, true, 0},
        {"JPEG rows", 4, 3, IMG_DISPLAY_READY, true, IMG_DISPLAY_READY},
        {"XBM rows", 4, 3, IMG_ONE_BIT, true, IMG_ONE_BIT},
        {"stopped before any rows", 0, static_cast<int32_t>(IMG_NEEDS_FETCH), 0, false,
         IMG_NEEDS_FETCH},
        {"decoding failed", 0, static_cast<int32_t>(IMG_FAILED), 0, false, IMG_FAILED},
        {"no failure kind", 0, 0, 0, false, IMG_FAILED},
        {"an unknown kind", 0, 0x40, 0, false, IMG_FAILED},
        {"height 0", 4, 0, 0, false, IMG_FAILED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ImageInfo *entry = IMG_GetEntry("http://host/p.gif", 0, 0, nullptr, -1);
        ASSERT_NE(nullptr, entry);
        // Old rows of a finished load, and the fetch that runs now.
        entry->bits = Bits();
        entry->width = entry->height = 9;
        entry->rowsReady = entry->rowsShown = 9;
        entry->flags = IMG_FETCHING;
        Aimed aimed("http://host/p.gif");
        unsigned char *bits = Bits();
        ImageInfo *result = IMG_SetDecodedImage(&aimed.request, bits, c.width, c.height,
                                                nullptr, 2, c.flags);
        EXPECT_EQ(c.taken ? entry : nullptr, result);
        EXPECT_EQ(c.flagsAfter | IMG_FETCHING, entry->flags);
        EXPECT_EQ(0, entry->rowsReady);
        EXPECT_EQ(0, entry->rowsShown);
        if (c.taken) {
            EXPECT_EQ(bits, entry->bits);
            EXPECT_EQ(c.width, entry->width);
            EXPECT_EQ(2, entry->transparent);
        } else {
            EXPECT_EQ(nullptr, entry->bits);
            EXPECT_EQ(0, entry->width);
            EXPECT_EQ(0, entry->height);
            EXPECT_EQ(-1, entry->transparent);
            MEM_Free(bits);  // refused: still the decoder's
        }
        ASSERT_EQ(1u, g_freed.size());  // the old rows went, the new were kept
        g_freed.clear();
        IMG_FreeCache();
        g_freed.clear();
    }
}

TEST_F(ImageCache, HandOffFindsItsEntryOrDrops)
{
    ImageInfo *entry = IMG_GetEntry("http://host/p.gif#part", 0, 0, nullptr, -1);
    ASSERT_NE(nullptr, entry);
    unsigned char *bits = Bits();
    Aimed elsewhere("http://host/other.gif");
    EXPECT_EQ(nullptr, IMG_SetDecodedImage(&elsewhere.request, bits, 2, 2, nullptr, -1, 0));
    EXPECT_EQ(nullptr, IMG_SetDecodedImage(nullptr, bits, 2, 2, nullptr, -1, 0));
    EXPECT_EQ(nullptr, entry->bits);
    Aimed aimed("http://host/p.gif", "part");
    ASSERT_EQ(entry, IMG_SetDecodedImage(&aimed.request, bits, 2, 2, nullptr, -1, 0));
    // The same rows handed over again stay the entry's, not freed.
    ASSERT_EQ(entry, IMG_SetDecodedImage(&aimed.request, bits, 2, 2, nullptr, -1, 0));
    EXPECT_EQ(bits, entry->bits);
    EXPECT_TRUE(g_freed.empty());
}

TEST_F(ImageCache, AResetEntryNeedsAFetchAgain)
{
    ImageInfo *done = IMG_GetEntry("http://host/done.gif", 0, 0, nullptr, -1);
    ImageInfo *waiting = IMG_GetEntry("http://host/waiting.gif", 0, 0, nullptr, -1);
    ASSERT_TRUE(done && waiting);
    done->bits = Bits();
    done->width = 5;
    done->height = 2;
    done->transparent = 3;
    done->flags = IMG_DISPLAY_READY;
    EXPECT_EQ(0, IMG_NeedsData(done));
    IMG_ResetEntry(done);
    EXPECT_EQ(IMG_NEEDS_FETCH, done->flags);
    EXPECT_EQ(nullptr, done->bits);
    EXPECT_EQ(0, done->width);
    EXPECT_EQ(-1, done->transparent);
    EXPECT_EQ(std::vector<std::string> {"http://host/done.gif"}, g_freed);
    EXPECT_EQ(1, IMG_NeedsData(done));
    EXPECT_EQ(1, IMG_NeedsData(waiting));
    waiting->flags = IMG_FETCHING;
    EXPECT_EQ(0, IMG_NeedsData(waiting));
    waiting->flags = IMG_PARTIAL;
    EXPECT_EQ(1, IMG_NeedsData(waiting));
}

}  // namespace
