// The disk cache: fetched documents kept on disk between runs.
//
// One writable cache (a directory holding "MAIN.NDX" and the kzt*.TMP files
// it names) and any number of read-only caches listed in the INI section
// DiskCaches, each an index of the same format.  Index lines are "F" lines
// (one cached document) and "R" lines (a URL prefix mapped into a local
// directory), fields separated by runs of TABs.
//
// This part is pure: the file system, the INI sections and the clock come
// through CacheFs, installed by net/cache_win.cpp or by a test.  The program
// deletes only its own files (kzt*.TMP directly inside the writable
// directory), whatever an index says, and never a file of a read-only cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int CACHE_TEXT_NO_MEMORY = 20055;
constexpr int CACHE_TEXT_NOT_FOUND = 20056;  // "'%s' could not be found."
constexpr const char *CACHE_INDEX_NAME = "MAIN.NDX";
// Characters of one index line the reader takes at a time; a longer line
// reads as several.  A line the program writes, its line feed included,
// never exceeds it.
constexpr size_t CACHE_LINE_PIECE = 4095;

struct CacheEntry {
    uint32_t size;          // bytes of the file; the expected length until committed
    char *path;             // full path of the file (MEM_Alloc)
    int type;               // MIME type atom
    uint32_t lastModified;  // the index's calendar times, seconds since 1970
    uint32_t expires;       // kept and written back only
    uint32_t lastUse;
    int writable;           // 1: the writable cache, 0: a read-only one
    uint32_t reserved;      // tenth field, written back unchanged
    uint32_t hits;
    int verified;           // stored or confirmed by the server in this run
    int seenWhole;          // writable: its file was found with its size in this run
    uint64_t order;         // place in the table (index order, eviction ties)
    int inTable;
};

struct CacheFs {
    // 1 when the file exists, its length in *size (UINT64_MAX when it
    // cannot be read); 0 when it does not.
    int (*fileSize)(const char *path, uint64_t *size);
    int (*isDirectory)(const char *path);
    int (*makeDirectory)(const char *path);  // 0 or -1
    int (*deleteFile)(const char *path);     // 0 or -1
    // A new empty file named kzt<hex>.TMP in the directory (ending in '\'):
    // its MEM_Alloc path, or NULL.
    char *(*newTempFile)(const char *directory);
    int (*readFile)(const char *path, std::string *text);  // 0, or -1 missing or unreadable
    // The file's new text, written beside it and checked before it takes
    // the old one's place; on -1 the old file is as it was.
    int (*replaceFile)(const char *path, const char *directory, const std::string &text);
    // Names of the plain files directly in the directory.
    void (*listFiles)(const char *directory, std::vector<std::string> *names);
    // A whole INI section as "key=value" lines, each ended by a NUL; 0, or
    // -1 when there is none.
    int (*readSection)(const char *section, std::string *lines);
    int (*isCdRom)(char driveLetter);
    void (*programDirectory)(std::string *directory);  // without a trailing '\'
    int64_t (*now)();                                  // time_t, 64-bit
};
void CACHE_SetFs(const CacheFs *fs);  // copied; NULL removes
const CacheFs *CACHE_GetFs();

// The index's 32-bit times from and to time_t: clamped, never wrapped.
uint32_t CACHE_ToStamp(int64_t time);
int64_t CACHE_FromStamp(uint32_t stamp);

// Start-up (again only after CACHE_ClearNow): 0 only when the table cannot
// be made; 1 otherwise, also when Enable_Disk_Cache is off.
int CACHE_Init();
void CACHE_Shutdown();
void CACHE_ClearNow();
int CACHE_IsOn();  // initialised with Enable_Disk_Cache on
uint64_t CACHE_TotalBytes();
const char *CACHE_Directory();  // the writable directory with its '\', "" when none
size_t CACHE_EntryCount();

// Reads one index (its text already read) into the table.
void CACHE_ReadIndexText(const char *text, size_t length, const char *indexPath, int writable);
void CACHE_ReadIndex(const char *path, int writable);
// The MAIN.NDX text of the writable entries in table order.
std::string CACHE_IndexText();

CacheEntry *CACHE_Find(const char *url, int *type, uint32_t *size, char **pathCopy);
// The "file:///" URL a rule maps the URL to (MEM_Alloc), or NULL: the rest
// of the URL after the prefix is unescaped and must stay inside the rule's
// directory.  *type 0 and *size 0; *path the local path (MEM_Alloc).
char *CACHE_MapByRule(const char *url, int *type, uint32_t *size, char **path);
int CACHE_MatchesRule(const char *url);
// The entry's "file:///" URL (the entry touched), else the rule's, else a
// copy of the URL with the outs cleared.  NULL only when memory runs out.
char *CACHE_MapUrl(const char *url, int *type, uint32_t *size, char **path, int *fromEntry);
void CACHE_Touch(CacheEntry *entry);
// 1 when the cache has the text as a URL or a rule maps it (nothing touched):
// typed text of that kind keeps its form.
int CACHE_MapsText(const char *text);

// Storing: NULL when the URL may not or cannot be cached (see the .cpp).
// The length is the announced one, 0 when unknown.
CacheEntry *CACHE_NewEntry(const char *url, int type, uint64_t expectedSize);
// Enters the finished file: 0 when it was dropped (empty, shorter or longer
// than announced, or too big), and the entry is freed either way.
int CACHE_CommitEntry(CacheEntry *entry, const char *url);
void CACHE_FreeEntry(CacheEntry *entry);  // also deletes its file when it is one of ours
void CACHE_RemoveUrl(const char *url);
// 1 when the bytes fit within Size_Kilobytes after evicting; 0 when they
// cannot (more than the whole limit: then nothing is evicted).
int CACHE_MakeRoom(uint64_t bytes);
CacheEntry *CACHE_PickVictim();
// 1 when the cache holds the URL as new as lastModified: the entry is then
// verified and touched.  An older writable entry is removed.
int CACHE_HasCurrent(const char *url, int64_t lastModified);
// 1 when a cached URL is known: *readOnly, *verified.
int CACHE_Lookup(const char *url, int *readOnly, int *verified);

char *CACHE_FileUrl(const char *localPath);
char *CACHE_ExpandPath(const char *text);
// 1 when the path is a file this program made: kzt*.TMP directly inside the
// writable directory.
int CACHE_IsOwnFile(const char *path);
// 1 when the URL and type can be written into an index line: no control
// bytes, no password, and the whole line within CACHE_LINE_PIECE.
int CACHE_CanIndex(const char *url, const char *type, const char *path);
