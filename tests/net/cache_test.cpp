// The disk cache over an in-memory file system: index lines, eviction,
// rules, path variables, the index write and the CacheWriter.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "core/hash.h"
#include "core/mem.h"
#include "core/str.h"
#include "net/cache.h"
#include "net/cachewriter.h"
#include "net_fakes.h"

namespace {

using nettest::CacheWriteFailsLater;
using nettest::g_cacheWritesLeft;
using nettest::NetFixture;

// Files are kept by path; directories are a set of paths without the '\'.
struct MemoryDisk {
    // Keys are compared exactly, case and slashes included, so a path the cache builds differently
    // counts as another file.
    std::map<std::string, std::string> files;
    std::set<std::string> directories;
    std::map<std::string, std::string> sections;  // name -> NUL-ended lines
    // Holds every path the cache asked to delete, even one with no file behind it, so a wrong
    // attempt shows too.
    std::set<std::string> deleted;
    // The clock stands still unless a test changes it, which keeps time stamps predictable.
    int64_t now = 1000000;
    // Starting at 0x10 makes the first new file kzt10.TMP, clear of the kzt1 to kzt3 that tests
    // place by hand.
    int nextTemp = 0x10;
    bool replaceFails = false;
};

// The callbacks below capture nothing, so they reach the current test's disk through this pointer.
// It must be set before the cache makes any call and stay set until after its shutdown.
MemoryDisk *g_disk;

// Makes a directory with and without its last backslash the same key. A lone backslash is kept.
std::string Trimmed(const char *path)
{
    std::string p = path;
    if (p.size() > 1 && p.back() == '\\')
        p.pop_back();
    return p;
}

// Lookups answer 1 or 0, while actions and reads answer 0 for success and -1 for failure. Output
// arguments are written only on success.
CacheFs MemoryFs()
{
    CacheFs fs = {};
    fs.fileSize = [](const char *path, uint64_t *size) {
        auto f = g_disk->files.find(path);
        if (f == g_disk->files.end())
            return 0;
        *size = f->second.size();
        return 1;
    };
    fs.isDirectory = [](const char *path) {
        return static_cast<int>(g_disk->directories.count(Trimmed(path)));
    };
    fs.makeDirectory = [](const char *path) {
        g_disk->directories.insert(Trimmed(path));
        return 0;
    };
    // The attempt is recorded before the erase, whether or not the file exists.
    fs.deleteFile = [](const char *path) {
        g_disk->deleted.insert(path);
        return g_disk->files.erase(path) ? 0 : -1;
    };
    // The name is joined straight to the directory, which must therefore end in a backslash. The
    // empty file exists from this moment, and the returned string is a heap copy that ends up as
    // the entry's path.
    fs.newTempFile = [](const char *directory) {
        char name[32];
        std::snprintf(name, sizeof name, "kzt%X.TMP", g_disk->nextTemp++);
        std::string path = std::string(directory) + name;
        g_disk->files[path] = "";
        return STR_Dup(path.c_str());
    };
    fs.readFile = [](const char *path, std::string *text) {
        auto f = g_disk->files.find(path);
        if (f == g_disk->files.end())
            return -1;
        *text = f->second;
        return 0;
    };
    // The old text is replaced in one step or, when replaceFails is set, not touched at all. The
    // second argument plays no part here.
    fs.replaceFile = [](const char *path, const char *, const std::string &text) {
        if (g_disk->replaceFails)
            return -1;
        g_disk->files[path] = text;
        return 0;
    };
    fs.listFiles = [](const char *directory, std::vector<std::string> *names) {
        const std::string dir = directory;
        for (const auto &[path, body] : g_disk->files) {
            if (path.compare(0, dir.size(), dir) == 0 && path.find('\\', dir.size()) == std::string::npos)
                names->push_back(path.substr(dir.size()));
        }
    };
    fs.readSection = [](const char *section, std::string *lines) {
        auto s = g_disk->sections.find(section);
        if (s == g_disk->sections.end())
            return -1;
        *lines = s->second;
        return 0;
    };
    fs.isCdRom = [](char drive) { return static_cast<int>(drive == 'E'); };
    // There is no backslash at the end, so index lines write $(EXEDIR)\p.htm with their own.
    fs.programDirectory = [](std::string *dir) { *dir = "C:\\PROG"; };
    fs.now = [] { return g_disk->now; };
    return fs;
}

// The closing backslash lets file names be appended directly. It also makes sizeof kDir - 1 the
// offset of the name within a path.
const char kDir[] = "C:\\CACHE\\";

class CacheTest : public NetFixture {
protected:
    // Sets everything up but does not start the cache. Each test first writes its index and files
    // and then calls CACHE_Init, which reads them.
    void SetUp() override
    {
        NetFixture::SetUp();
        g_disk = &disk_;
        disk_.directories = {"C:", "C:\\CACHE"};
        CacheFs fs = MemoryFs();
        CACHE_SetFs(&fs);
        prefs_->diskCacheEnabled = 1;
        std::snprintf(prefs_->diskCacheDirectory, sizeof prefs_->diskCacheDirectory, "%s", kDir);
        prefs_->diskCacheKilobytes = 2048;
    }
    void TearDown() override
    {
        // Shutdown still writes the index and sweeps files through the callbacks, so it has to
        // come before the disk is taken away. Tests that have already shut down pass through here
        // as well.
        CACHE_Shutdown();
        CACHE_SetFs(nullptr);
        g_disk = nullptr;
        NetFixture::TearDown();
    }

    // A writable file of n bytes and its F line.
    std::string File(const std::string &name, size_t n)
    {
        // The size is real, since index lines whose size differs from the file are dropped. The
        // full path is returned so that it can go straight into FLine.
        disk_.files[kDir + name] = std::string(n, 'x');
        return kDir + name;
    }
    // Builds a ten-field line in the form the cache itself writes, so a rewritten index can be
    // compared with it character by character.
    static std::string FLine(const std::string &url, size_t size, const std::string &path,
                             unsigned hits, unsigned lastUse)
    {
        return "F\t" + url + "\t" + std::to_string(size) + "\t5\t6\t" + std::to_string(lastUse)
               + "\ttext/html\t" + path + "\t" + std::to_string(hits) + "\t0\n";
    }
    // Replaces the whole index. It has an effect only at the next CACHE_Init.
    void Index(const std::string &text) { disk_.files[std::string(kDir) + "MAIN.NDX"] = text; }

    MemoryDisk disk_;
};

// ---- Index lines ---------------------------------------------------------------

struct LineCase {
    const char *name;
    std::string line;        // %D is the writable directory
    // Only a pointer is kept, so a string built at run time must outlive the table.
    const char *url;         // the URL that must (or must not) be found
    bool found;
    const char *path;        // the entry's path when found
    unsigned hits;
};

std::string Fill(std::string text)
{
    // The search starts over after each replacement and ends because kDir has no %D in it.
    for (size_t at; (at = text.find("%D")) != std::string::npos;)
        text.replace(at, 2, kDir);
    return text;
}

TEST_F(CacheTest, IndexLinesAsTable)
{
    const std::string longUrl = "http://h/" + std::string(5000, 'a');
    // Seven fields are enough, and a missing hit count reads as 0. A run of TABs separates like
    // one, and a bare file name is taken from the index's directory. A line for the writable cache
    // must name a kzt file directly in that directory, with the size the file really has.
    const LineCase cases[] = {
        {"ten fields", "F\thttp://h/a\t3\t1\t2\t3\ttext/html\t%Dkzt1.TMP\t7\t9\n", "http://h/a", true,
         "C:\\CACHE\\kzt1.TMP", 7},
        {"seven fields", "F\thttp://h/a\t3\t1\t2\t3\ttext/html\t%Dkzt1.TMP\n", "http://h/a", true,
         "C:\\CACHE\\kzt1.TMP", 0},
        {"six fields", "F\thttp://h/a\t3\t1\t2\t3\ttext/html\n", "http://h/a", false, nullptr, 0},
        {"runs of TABs", "F\t\thttp://h/a\t\t\t3\t1\t2\t3\t\ttext/html\t%Dkzt1.TMP\t\t2\n",
         "http://h/a", true, "C:\\CACHE\\kzt1.TMP", 2},
        {"relative path", "F\thttp://h/a\t3\t1\t2\t3\ttext/html\tkzt1.TMP\t1\t0\r\n", "http://h/a",
         true, "C:\\CACHE\\kzt1.TMP", 1},
        {"5000 characters", "F\t" + longUrl + "\t3\t1\t2\t3\ttext/html\t%Dkzt1.TMP\n",
         longUrl.c_str(), false, nullptr, 0},
        {"outside the directory", "F\thttp://h/a\t3\t1\t2\t3\ttext/html\tC:\\WINDOWS\\kzt1.TMP\n",
         "http://h/a", false, nullptr, 0},
        {"planted name", "F\thttp://h/a\t3\t1\t2\t3\ttext/html\t%Devantor.ini\n", "http://h/a",
         false, nullptr, 0},
        {"through a subdirectory", "F\thttp://h/a\t3\t1\t2\t3\ttext/html\t%Dsub\\kzt1.TMP\n",
         "http://h/a", false, nullptr, 0},
        {"wrong size", "F\thttp://h/a\t4\t1\t2\t3\ttext/html\t%Dkzt1.TMP\n", "http://h/a", false,
         nullptr, 0},
    };
    for (const LineCase &c : cases) {
        SCOPED_TRACE(c.name);
        disk_.files.clear();
        File("kzt1.TMP", 3);
        File("evantor.ini", 3);
        // Every file the bad lines point at exists with 3 bytes, so a line is refused for its path
        // or name and not because the file is missing.
        disk_.files["C:\\WINDOWS\\kzt1.TMP"] = "xxx";
        disk_.files["C:\\CACHE\\sub\\kzt1.TMP"] = "xxx";
        // A good line after it is read whatever the case did to the reader.
        Index(Fill(c.line) + FLine("http://h/next", 3, "kzt1.TMP", 0, 0));
        ASSERT_EQ(1, CACHE_Init());
        char *path = nullptr;
        uint32_t size = 0;
        CacheEntry *entry = CACHE_Find(c.url, nullptr, &size, &path);
        EXPECT_EQ(c.found, entry != nullptr);
        if (entry && c.found) {
            EXPECT_STREQ(c.path, path);
            // The count is still the one from the line, so looking an entry up does not by itself
            // add a hit.
            EXPECT_EQ(c.hits, entry->hits);
            EXPECT_EQ(3u, size);
        }
        MEM_Free(path);
        EXPECT_NE(nullptr, CACHE_Find("http://h/next", nullptr, nullptr, nullptr));
        // Shutdown is where unlisted files are swept, so the deletions can be judged only after
        // it.
        CACHE_Shutdown();
        // Nothing but our own files is ever deleted.
        for (const std::string &gone : disk_.deleted)
            EXPECT_TRUE(gone.rfind(kDir, 0) == 0 && gone.find("\\", sizeof kDir - 1) == std::string::npos
                        && gone.compare(sizeof kDir - 1, 3, "kzt") == 0)
                << gone;
        EXPECT_TRUE(disk_.files.count("C:\\CACHE\\evantor.ini"));
        EXPECT_TRUE(disk_.files.count("C:\\WINDOWS\\kzt1.TMP"));
        // The record belongs to one case. The files are reset at the top of the loop.
        disk_.deleted.clear();
    }
}

TEST_F(CacheTest, ReadOnlyCachesWithPathVariables)
{
    // DiskCaches gives each read-only cache a name and the path of its index. The section with the
    // same name holds that cache's own path variables. The strings are joined piece by piece
    // because a NUL inside one literal would end it. Names without a value must do no harm.
    disk_.sections["DiskCaches"] = std::string("cd=$(CDROM1)site/SITE.NDX") + '\0' + "prog=$(EXEDIR)\\RO.NDX"
                                   + '\0' + "empty=" + '\0';
    disk_.sections["cd"] = std::string("PAGES=E:\\pages") + '\0' + "NONE=" + '\0';
    // The line for ro.htm uses a variable from the cd section, the one for rel.txt a bare name,
    // and the R line maps a whole URL prefix to a directory.
    disk_.files["E:\\site\\SITE.NDX"] = "F\thttp://h/ro\t3\t1\t2\t3\ttext/html\t$(PAGES)\\ro.htm\t0\n"
                                        "F\thttp://h/rel\t3\t1\t2\t3\ttext/plain\trel.txt\n"
                                        "R\thttp://site/\t$(PAGES)\\tree\n";
    disk_.files["C:\\PROG\\RO.NDX"] = "F\thttp://h/ro\t3\t1\t2\t3\ttext/plain\tC:\\other\\x\n"
                                      "F\thttp://h/prog\t3\t1\t2\t3\ttext/html\t$(EXEDIR)\\p.htm\n";
    ASSERT_EQ(1, CACHE_Init());
    char *path = nullptr;
    int type = 0;
    // The first index read wins; a read-only file need not exist.
    ASSERT_NE(nullptr, CACHE_Find("http://h/ro", &type, nullptr, &path));
    EXPECT_STREQ("E:\\pages\\ro.htm", path);
    // The second index calls the same URL text/plain, so the type confirms which line was taken,
    // as the path does.
    EXPECT_STREQ("text/html", ATOM_Name(type));
    MEM_Free(path);
    ASSERT_NE(nullptr, CACHE_Find("http://h/rel", nullptr, nullptr, &path));
    // A bare name is resolved against the directory of its own index, E:\site\, not against the
    // writable cache.
    EXPECT_STREQ("E:\\site\\rel.txt", path);
    MEM_Free(path);
    ASSERT_NE(nullptr, CACHE_Find("http://h/prog", nullptr, nullptr, &path));
    EXPECT_STREQ("C:\\PROG\\p.htm", path);
    MEM_Free(path);

    char *url = CACHE_MapByRule("http://site/dir/a%20b.htm", &type, nullptr, &path);
    // What follows the prefix, dir/a%20b.htm, is decoded and added to E:\pages\tree. In the file
    // URL the drive's colon becomes a bar and the blank stays unescaped, while the path gets
    // backslashes. Both strings belong to the caller.
    EXPECT_STREQ("file:///E|/pages/tree/dir/a b.htm", url);
    EXPECT_STREQ("E:\\pages\\tree\\dir\\a b.htm", path);
    MEM_Free(url);
    MEM_Free(path);
    EXPECT_EQ(1, CACHE_MatchesRule("http://site/x"));
    EXPECT_EQ(0, CACHE_MatchesRule("http://other/x"));
}

TEST_F(CacheTest, RulesKeepInsideTheirDirectory)
{
    Index("R\thttp://site/\tD:\\tree\n");
    ASSERT_EQ(1, CACHE_Init());
    for (const char *url : {"http://site/%2e%2e%5cwin.ini", "http://site/%2e%2e/win.ini",
                            "http://site/a/../../win.ini", "http://site/..", "http://site/c:%5cboot.ini",
                            "http://site/a%5c..%5c..%5cx", "http://site/a%00b", "http://site/a:b"}) {
        SCOPED_TRACE(url);
        char *path = nullptr;
        EXPECT_EQ(nullptr, CACHE_MapByRule(url, nullptr, nullptr, &path));
        // A refusal hands out no path, so there is nothing to free.
        EXPECT_EQ(nullptr, path);
    }
    char *path = nullptr;
    char *url = CACHE_MapByRule("http://site/a..b/c.htm", nullptr, nullptr, &path);
    // Two dots inside a longer name are ordinary characters. Only a segment that is exactly ..
    // climbs.
    EXPECT_STREQ("D:\\tree\\a..b\\c.htm", path);
    MEM_Free(url);
    MEM_Free(path);
}

// ---- Eviction ---------------------------------------------------------------------

TEST_F(CacheTest, StoreEvictsByHitsThenAge)
{
    struct Case {
        const char *name;
        unsigned hitsA, useA, hitsB, useB;
        const char *evicted;
    } cases[] = {
        {"fewer hits", 3, 10, 1, 20, "http://h/b"},
        {"equal hits, older use", 2, 30, 2, 20, "http://h/b"},
        {"full tie: first in order", 2, 20, 2, 20, "http://h/a"},
    };
    // The limit is 2048 bytes. The two files hold 1900 and the new body adds 200, which makes
    // 2100. Dropping either file is enough, so the case shows purely which one is chosen.
    prefs_->diskCacheKilobytes = 2;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        disk_.files.clear();
        Index(FLine("http://h/a", 900, File("kzt1.TMP", 900), c.hitsA, c.useA)
              + FLine("http://h/b", 1000, File("kzt2.TMP", 1000), c.hitsB, c.useB));
        ASSERT_EQ(1, CACHE_Init());
        EXPECT_EQ(1900u, CACHE_TotalBytes());
        CacheEntry *entry = CACHE_NewEntry("http://h/new", ATOM_Get("text/html"), 200);
        ASSERT_NE(nullptr, entry);
        // Room is made when the entry is created, before any byte of the body has arrived.
        EXPECT_EQ(nullptr, CACHE_Find(c.evicted, nullptr, nullptr, nullptr));
        // The new entry is not in the table until it is committed, so only the survivor counts.
        EXPECT_EQ(1, static_cast<int>(CACHE_EntryCount()));
        // An entry that is never committed has to be released by whoever asked for it.
        CACHE_FreeEntry(entry);
        CACHE_Shutdown();
    }
}

TEST_F(CacheTest, StoreBeyondTheLimitEvictsNothing)
{
    prefs_->diskCacheKilobytes = 2;
    Index(FLine("http://h/a", 900, File("kzt1.TMP", 900), 1, 1)
          + FLine("http://h/b", 1000, File("kzt2.TMP", 1000), 1, 1));
    ASSERT_EQ(1, CACHE_Init());
    // One byte over the limit of 2048. Evicting both files could not make it fit, so the refusal
    // must come before any eviction.
    EXPECT_EQ(nullptr, CACHE_NewEntry("http://h/huge", ATOM_Get("text/html"), 2049));
    // 5 GB does not fit in 32 bits, so the size has to be carried in 64.
    EXPECT_EQ(nullptr, CACHE_NewEntry("http://h/huge", ATOM_Get("text/html"), 5ull << 30));
    EXPECT_EQ(2u, CACHE_EntryCount());
    EXPECT_EQ(1900u, CACHE_TotalBytes());
}

TEST_F(CacheTest, ReadOnlyFileSurvivesANewerDate)
{
    disk_.sections["DiskCaches"] = std::string("cd=C:\\RO\\RO.NDX") + '\0';
    disk_.files["C:\\RO\\RO.NDX"] = "F\thttp://h/ro\t3\t100\t2\t3\ttext/html\tC:\\RO\\kzt1.TMP\n";
    // The name looks like one of the cache's own temporary files. What protects it is that its
    // entry comes from a read-only index.
    disk_.files["C:\\RO\\kzt1.TMP"] = "abc";
    ASSERT_EQ(1, CACHE_Init());
    // The entry's date is 100 and the server's is 200, so the copy is reported as out of date, but
    // it is not removed for that.
    EXPECT_EQ(0, CACHE_HasCurrent("http://h/ro", 200));  // the server's copy is newer
    CACHE_RemoveUrl("http://h/ro");                      // an answer without Last-Modified
    EXPECT_TRUE(disk_.files.count("C:\\RO\\kzt1.TMP"));
    EXPECT_NE(nullptr, CACHE_Find("http://h/ro", nullptr, nullptr, nullptr));
    // While a read-only entry holds the URL, no writable one is made beside it.
    EXPECT_EQ(nullptr, CACHE_NewEntry("http://h/ro", ATOM_Get("text/html"), 3));
}

TEST_F(CacheTest, ShortenedFileIsDroppedAndSwept)
{
    const std::string path = File("kzt1.TMP", 10);
    // The index claims 20 bytes for the first file, which has only 10, as after a write that was
    // cut off.
    Index(FLine("http://h/a", 20, path, 1, 1) + FLine("http://h/b", 5, File("kzt2.TMP", 5), 1, 1));
    File("kzt3.TMP", 0);      // an orphan
    File("notes.txt", 4);     // not ours
    ASSERT_EQ(1, CACHE_Init());
    EXPECT_EQ(nullptr, CACHE_Find("http://h/a", nullptr, nullptr, nullptr));
    // Only the 5 bytes of the good entry count. A dropped line must not use up part of the limit.
    EXPECT_EQ(5u, CACHE_TotalBytes());
    CACHE_Shutdown();
    // Dropping the entry at load left the file with no owner, so the sweep at shutdown takes it
    // along with the orphan. The sweep goes by name as well, which is why notes.txt stays.
    EXPECT_FALSE(disk_.files.count(path));
    EXPECT_FALSE(disk_.files.count("C:\\CACHE\\kzt3.TMP"));
    EXPECT_TRUE(disk_.files.count("C:\\CACHE\\kzt2.TMP"));
    EXPECT_TRUE(disk_.files.count("C:\\CACHE\\notes.txt"));
    // The good line comes back unchanged in every field, and the dropped one is gone from the
    // index.
    EXPECT_EQ(FLine("http://h/b", 5, "C:\\CACHE\\kzt2.TMP", 1, 1), disk_.files["C:\\CACHE\\MAIN.NDX"]);
}

TEST_F(CacheTest, FailedIndexWriteKeepsOldIndexAndEveryFile)
{
    const std::string old = FLine("http://h/b", 5, File("kzt2.TMP", 5), 1, 1);
    Index(old);
    // An orphan that a normal shutdown would sweep, as in the test above.
    File("kzt3.TMP", 0);
    ASSERT_EQ(1, CACHE_Init());
    CACHE_RemoveUrl("http://h/b");
    // The removal has so far changed only what the cache holds in memory. The index is written at
    // shutdown, so the failure has to be set before that.
    disk_.replaceFails = true;
    CACHE_Shutdown();
    EXPECT_EQ(old, disk_.files["C:\\CACHE\\MAIN.NDX"]);
    // Sweeping goes by the new list of entries. While the old index is still the one on disk,
    // files it may name must not be deleted by that list.
    EXPECT_TRUE(disk_.files.count("C:\\CACHE\\kzt3.TMP"));  // no sweep
}

// ---- Storing -------------------------------------------------------------------------

TEST_F(CacheTest, UnindexableUrlsAreNotCached)
{
    ASSERT_EQ(1, CACHE_Init());
    const int html = ATOM_Get("text/html");
    // TAB and line ends separate fields and lines in the index: the second URL would start an F
    // line of its own. The other cases are a control character, a URL of over 4000 characters and
    // a URL that carries a password, which would be written to disk.
    for (const std::string &url :
         {std::string("http://h/a\tb"), std::string("http://h/a\nF\tx"), std::string("http://h/a\rb"),
          std::string("http://h/\x7f"), "http://h/" + std::string(4050, 'a'),
          std::string("http://user:secret@h/a")}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(nullptr, CACHE_NewEntry(url.c_str(), html, 3));
    }
    // The type is a field of the same line, so it is held to the same rule as the URL.
    EXPECT_EQ(nullptr, CACHE_NewEntry("http://h/a", ATOM_Get("text/ht\tml"), 3));
    // A user name without a password is accepted. A length of 0 means that it is not known.
    CacheEntry *entry = CACHE_NewEntry("http://user@h/a", html, 0);
    EXPECT_NE(nullptr, entry);
    CACHE_FreeEntry(entry);
}

TEST_F(CacheTest, CommitTakesOnlyWholeBodies)
{
    ASSERT_EQ(1, CACHE_Init());
    const int html = ATOM_Get("text/html");
    struct Case {
        const char *name;
        // 0 stands for a length the server did not give.
        uint64_t announced;
        size_t written;
        bool kept;
    } cases[] = {
        {"announced and whole", 5, 5, true},
        {"cut short", 5, 3, false},
        {"unknown length", 0, 4, true},
        {"empty", 0, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CacheEntry *entry = CACHE_NewEntry("http://h/x", html, c.announced);
        ASSERT_NE(nullptr, entry);
        // Copied first, because the commit takes over the entry and its path must not be read
        // through it afterwards.
        const std::string path = entry->path;
        disk_.files[path] = std::string(c.written, 'y');
        // The commit goes by the file's real size: 3 of 5 announced bytes are refused. With no
        // announced length any size but 0 is taken.
        EXPECT_EQ(c.kept, CACHE_CommitEntry(entry, "http://h/x") == 1);
        EXPECT_EQ(c.kept, CACHE_Find("http://h/x", nullptr, nullptr, nullptr) != nullptr);
        if (!c.kept) {
            // A refused body leaves no file behind, so nothing has to wait for the sweep.
            EXPECT_FALSE(disk_.files.count(path));
        }
        // Clears the URL for the next case, which expects to start without an entry.
        CACHE_RemoveUrl("http://h/x");
    }
}

TEST_F(CacheTest, TimesAreClampedNotWrapped)
{
    // A negative time would turn into a huge unsigned number and look newer than everything else,
    // so it becomes 0.
    EXPECT_EQ(0u, CACHE_ToStamp(-5));
    // 2^40 does not fit in 32 bits. Cutting it off would give 0, the oldest time, so the largest
    // stamp is used.
    EXPECT_EQ(UINT32_MAX, CACHE_ToStamp(int64_t{1} << 40));
    EXPECT_EQ(4000000000u, CACHE_ToStamp(4000000000));
    // 4000000000 is above the signed 32-bit maximum of 2147483647. It must come back as the same
    // positive number.
    EXPECT_EQ(4000000000, CACHE_FromStamp(4000000000u));
    // Past 2038 a fresher server date still compares right.
    Index("F\thttp://h/a\t3\t4000000000\t0\t1\ttext/html\t" + File("kzt1.TMP", 3) + "\n");
    prefs_->diskCacheKilobytes = 4;
    ASSERT_EQ(1, CACHE_Init());
    // The same date counts as current, and a single second more on the server's side does not.
    EXPECT_EQ(1, CACHE_HasCurrent("http://h/a", 4000000000));
    EXPECT_EQ(0, CACHE_HasCurrent("http://h/a", 4000000001));
}

TEST_F(CacheTest, ClearNowDeletesEntriesAndIndexButLeavesOrphans)
{
    Index(FLine("http://h/b", 5, File("kzt2.TMP", 5), 1, 1));
    File("kzt3.TMP", 1);
    ASSERT_EQ(1, CACHE_Init());
    // Works at once, without a shutdown, so both the listed file and the index are gone while the
    // cache is running.
    CACHE_ClearNow();
    EXPECT_FALSE(disk_.files.count("C:\\CACHE\\kzt2.TMP"));
    EXPECT_FALSE(disk_.files.count("C:\\CACHE\\MAIN.NDX"));
    // Clearing follows the entries and not a directory listing, so a file no entry names is left
    // for a later sweep.
    EXPECT_TRUE(disk_.files.count("C:\\CACHE\\kzt3.TMP"));
    // The cache stays usable after clearing, just empty.
    EXPECT_EQ(1, CACHE_IsOn());
    EXPECT_EQ(0u, CACHE_EntryCount());
}

// ---- CacheWriter ------------------------------------------------------------------------
// The writer's file is a real one in the working directory; the table sees
// its length through the disk.

class CacheWriterTest : public CacheTest {
protected:
    void SetUp() override
    {
        CacheTest::SetUp();
        // Starts from the table the base class installed and swaps only fileSize. Everything else,
        // the index included, stays on the memory disk. CACHE_Init comes after this, so the cache
        // sees the mixed table from the start.
        CacheFs fs = *CACHE_GetFs();
        fs.fileSize = [](const char *path, uint64_t *size) {
            FILE *file = std::fopen(path, "rb");
            if (!file)
                return 0;
            // Seeking to the end and asking for the position gives the length that the commit
            // compares with the announced one.
            std::fseek(file, 0, SEEK_END);
            *size = static_cast<uint64_t>(std::ftell(file));
            std::fclose(file);
            return 1;
        };
        CACHE_SetFs(&fs);
        ASSERT_EQ(1, CACHE_Init());
    }
    void TearDown() override
    {
        // The replaced write function is global, so it is put back to the default before another
        // test runs.
        CACHE_SetFileWrite(nullptr);
        std::remove(kFile);
        CacheTest::TearDown();
    }
    // One fixed name serves every case, so each must remove the file before the next begins.
    static constexpr const char *kFile = "cachewriter_test.tmp";
};

TEST_F(CacheWriterTest, OnlyAWholeBodyBecomesAnEntry)
{
    // Each case spoils one thing: the disk, the page, the announced length or the ending. The
    // whole body is 7 bytes, so 7 matches and 9 is too long.
    struct Case {
        const char *name;
        uint64_t announced;
        size_t writes;   // file writes that succeed
        // The offset in the body, or -1 when the page takes everything.
        long refuseAt;   // the page stops taking the body there
        bool abort;
        bool kept;
    } cases[] = {
        {"whole", 7, 99, -1, false, true},
        {"unknown length", 0, 99, -1, false, true},
        {"write error mid-body", 7, 1, -1, false, false},
        {"page stops taking it", 7, 99, 3, false, false},
        {"announced longer", 9, 99, -1, false, false},
        {"stopped", 7, 99, -1, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CacheEntry *entry = CACHE_NewEntry("http://h/p", ATOM_Get("text/html"), c.announced);
        ASSERT_NE(nullptr, entry);
        // The new entry came with an empty file on the memory disk. That file is dropped and the
        // path swapped for a real one. The entry owns its path, so the old string is freed and the
        // new one is a heap copy.
        disk_.files.erase(entry->path);
        MEM_Free(entry->path);
        entry->path = STR_Dup(kFile);
        nettest::Recorder recorder;
        recorder.refuseAt = c.refuseAt;
        // The writer stands in front of the page's stream: it passes each block on and keeps a
        // copy in the entry's file.
        Stream *writer = CACHE_NewCacheWriter(nettest::NewRecStream(&recorder), entry, "http://h/p");
        ASSERT_NE(nullptr, writer);
        // The counter is set before the failing write function goes in, so each case has its full
        // number of successful writes.
        g_cacheWritesLeft = c.writes;
        CACHE_SetFileWrite(CacheWriteFailsLater);
        const int first = STREAM_PutBlock(writer, "abc", 3);
        // Once a put is refused the following ones are skipped, as a loader stops feeding a stream
        // that no longer takes data.
        const int second = first && STREAM_PutBlock(writer, "def", 3);
        const int third = second && STREAM_PutCharacter(writer, 'g');
        if (c.abort) {
            // Either call ends the writer, so exactly one of them may be made. Only the normal end
            // can turn the file into an entry.
            STREAM_Abort(writer, FMT_ABORT_BY_USER);
        } else {
            STREAM_Free(writer);
        }
        // The page gets all it takes whatever happens to the copy.
        if (c.refuseAt < 0) {
            EXPECT_TRUE(first && second && third);
            // This includes the write error: the copy is given up, but the page still gets all 7
            // bytes.
            EXPECT_EQ("abcdefg", recorder.data);
        }
        // An abort is passed on to the page's stream once. A normal end after a refusal or a
        // failed write must not look like one.
        EXPECT_EQ(c.abort ? 1 : 0, recorder.aborts);
        EXPECT_EQ(c.kept, CACHE_Find("http://h/p", nullptr, nullptr, nullptr) != nullptr);
        CACHE_RemoveUrl("http://h/p");
        // The real file may still be there after either outcome, and the next case would otherwise
        // begin with old bytes on disk.
        std::remove(kFile);
    }
}

}  // namespace
