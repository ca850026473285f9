/*
 * Keeps a table of cached documents keyed by URL, fills it from tab-separated index files and
 * writes the writable part back. CACHE_Init expands the configured directory, reads the writable
 * index first and the read-only ones after it, then evicts down to the size limit; CACHE_Shutdown
 * saves or clears, then frees the table. A new document gets a temporary file from CACHE_NewEntry
 * and enters the table in CACHE_CommitEntry; lookups go through CACHE_Find, with prefix rules as
 * the fallback in CACHE_MapUrl. They share the one state g, and reach the disk, the INI sections
 * and the clock through g_fs.
 */
#include "net/cache.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/hash.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/str.h"
#include "net/nethost.h"
#include "net/url.h"

namespace {

struct CacheRule {
    std::string prefix;
    std::string directory;  // variables expanded
};

struct PathVariable {
    std::string name;  // "$(NAME)"
    std::string value;
};

// Eviction order: fewest hits, then oldest use, then table order.
struct VictimOrder {
    // The set locates an entry by these three fields, so none may change while the entry is in
    // victims. Entries with (hits, lastUse) of (1, 900), (0, 950) and (0, 940) are evicted as 940,
    // 950, 900.
    bool operator()(const CacheEntry *a, const CacheEntry *b) const
    {
        if (a->hits != b->hits)
            return a->hits < b->hits;
        if (a->lastUse != b->lastUse)
            return a->lastUse < b->lastUse;
        // Link gives each entry its own order, so two linked entries never compare equal; a tie
        // would make the set refuse the second as a duplicate.
        return a->order < b->order;
    }
};

struct CacheState {
    int initialised = 0;
    int on = 0;
    // Makes CACHE_Shutdown clear the writable cache whatever the preference says; CACHE_ClearNow
    // sets and resets it.
    int clearOverride = 0;
    std::string directory;  // ends with '\', empty: no writable cache
    // Bytes of the linked writable entries. Link adds size and Unlink subtracts it, so size must
    // not change while an entry is linked.
    uint64_t total = 0;
    uint64_t nextOrder = 0;
    std::unordered_map<std::string, CacheEntry *> table;
    // CacheEntry does not hold its URL, so the copy here is how Unlink finds the key in table.
    // Walking this map also gives the order of the written index.
    std::map<uint64_t, std::pair<std::string, CacheEntry *>> byOrder;
    std::set<CacheEntry *, VictimOrder> victims;  // writable entries only
    std::vector<CacheRule> rules;                 // the rule read last first
    std::vector<PathVariable> builtins;           // head first
    bool cdRomsListed = false;                    // the $(CDROMn) are among the builtins
    std::vector<PathVariable> sectionVariables;
};

CacheState g;
// Any callback may be null; each use tests for that first and treats it as a service that is
// absent.
CacheFs g_fs;

int64_t Now()
{
    return g_fs.now ? g_fs.now() : 0;
}

uint64_t Limit()
{
    // The preference is read at each call, so a new value counts from the next check. 1000 gives
    // 1,024,000 bytes; zero or less gives 0, under which CACHE_MakeRoom evicts until the total is
    // 0.
    const int kilobytes = NET_Prefs()->diskCacheKilobytes;
    return kilobytes > 0 ? static_cast<uint64_t>(kilobytes) * 1024u : 0;
}

void DeleteOwnFile(const char *path)
{
    if (path && g_fs.deleteFile && CACHE_IsOwnFile(path))
        g_fs.deleteFile(path);
}

void FreeRecord(CacheEntry *entry)
{
    if (!entry)
        return;
    MEM_Free(entry->path);
    MEM_Free(entry);
}

// Takes the entry out of the table; its file and record stay.
void Unlink(CacheEntry *entry)
{
    // The inTable test makes a second call do nothing, so the size is not subtracted twice.
    if (!entry || !entry->inTable)
        return;
    auto found = g.byOrder.find(entry->order);
    if (found != g.byOrder.end()) {
        // The key passed here lives in the byOrder node, so that node has to be erased second.
        g.table.erase(found->second.first);
        g.byOrder.erase(found);
    }
    if (entry->writable) {
        // The set compares through the record's fields, so this must come before the record is
        // freed.
        g.victims.erase(entry);
        // Stops at 0: an unsigned wrap would give a huge total and make CACHE_MakeRoom evict
        // everything.
        g.total -= entry->size <= g.total ? entry->size : g.total;
    }
    entry->inTable = 0;
}

// Puts the entry into the table; 0 when the URL has one already.
int Link(const char *url, CacheEntry *entry)
{
    if (g.table.count(url))
        return 0;
    entry->order = g.nextOrder++;
    try {
        auto placed = g.table.emplace(url, entry).first;
        g.byOrder.emplace(entry->order, std::make_pair(placed->first, entry));
        if (entry->writable)
            g.victims.insert(entry);
    } catch (...) {
        // The failure may have come after one or both inserts. Erasing an absent key is harmless,
        // so both are undone, and the entry stays with the caller, still unlinked.
        g.table.erase(url);
        g.byOrder.erase(entry->order);
        return -1;
    }
    entry->inTable = 1;
    if (entry->writable)
        g.total += entry->size;
    return 1;
}

void RemoveEntry(CacheEntry *entry)
{
    Unlink(entry);
    if (entry->writable)
        DeleteOwnFile(entry->path);
    FreeRecord(entry);
}

char *Dup(const std::string &text)
{
    return STR_DupN(text.data(), text.size());
}

int IsControl(unsigned char c)
{
    return c < 0x20 || c == 0x7f;
}

// 1 when the URL carries "user:password@" before its host.
int HasPassword(const char *url)
{
    const char *authority = std::strstr(url, "://");
    if (!authority)
        return 0;
    authority += 3;
    // Only the part before the path, query or fragment is searched, so an "@" later in the URL
    // does not count.
    const size_t length = std::strcspn(authority, "/?#");
    const char *at = nullptr;
    for (size_t i = 0; i < length; ++i) {
        if (authority[i] == '@')
            at = authority + i;
    }
    // The colon must stand before the last "@": "joe:pw@host" gives 1, while "joe@host:80" gives 0
    // because its colon belongs to the port.
    return at && std::memchr(authority, ':', static_cast<size_t>(at - authority)) != nullptr;
}

uint32_t ParseNumber(std::string_view field)
{
    uint64_t value = 0;
    for (char c : field) {
        if (c < '0' || c > '9')
            break;
        // Reads the leading digits only: "12ab" gives 12, "abc" and "-5" give 0. Checking after
        // each digit keeps the 64-bit value from overflowing, and "4294967296" is clamped to
        // 4294967295.
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > UINT32_MAX)
            return UINT32_MAX;
    }
    return static_cast<uint32_t>(value);
}

void NoMemory()
{
    NET_ReportError(nullptr, CACHE_TEXT_NO_MEMORY);
}

// One line (a reader's piece) of an index.
void ReadLine(std::string_view line, const std::string &indexDirectory, int writable)
{
    std::string_view fields[10];
    size_t count = 0;
    size_t at = 0;
    while (at < line.size() && count < 10) {
        // A run of TABs counts as one separator, so a field can never be empty; an empty one would
        // shift those after it.
        while (at < line.size() && line[at] == '\t')
            ++at;
        if (at >= line.size())
            break;
        size_t end = line.find('\t', at);
        if (end == std::string_view::npos)
            end = line.size();
        fields[count++] = line.substr(at, end - at);
        at = end;
    }
    if (count == 0 || fields[0].size() != 1)
        return;
    if (fields[0][0] == 'R') {
        if (count < 3)
            return;
        char *directory = CACHE_ExpandPath(std::string(fields[2]).c_str());
        if (!directory)
            return NoMemory();
        try {
            // Inserting at the front makes the rule read last the first one tried. The directory
            // is stored expanded because the section variables change with the next read-only
            // cache.
            g.rules.insert(g.rules.begin(), CacheRule{std::string(fields[1]), directory});
        } catch (...) {
            NoMemory();
        }
        MEM_Free(directory);
        return;
    }
    if (fields[0][0] != 'F' || count < 8)
        return;
    std::string url(fields[1]);
    // The writable index is read before the read-only ones, so its entry is the one kept when both
    // name a URL.
    if (g.table.count(url))
        return;  // the first index read wins
    char *path = nullptr;
    std::string pathField(fields[7]);
    // A bare file name is relative to the index: "a.htm" in "D:\docs\MAIN.NDX" becomes
    // "D:\docs\a.htm". With a backslash the field is taken as a full path that may start with a
    // variable.
    if (pathField.find('\\') == std::string::npos)
        path = Dup(indexDirectory + pathField);
    else
        path = CACHE_ExpandPath(pathField.c_str());
    auto *entry = static_cast<CacheEntry *>(MEM_Alloc(sizeof(CacheEntry)));
    if (!path || !entry) {
        MEM_Free(path);
        MEM_Free(entry);
        return NoMemory();
    }
    entry->path = path;
    entry->size = ParseNumber(fields[2]);
    entry->lastModified = ParseNumber(fields[3]);
    entry->expires = ParseNumber(fields[4]);
    entry->lastUse = ParseNumber(fields[5]);
    entry->type = ATOM_Get(std::string(fields[6]).c_str());
    entry->hits = count > 8 ? ParseNumber(fields[8]) : 0;
    entry->reserved = count > 9 ? ParseNumber(fields[9]) : 0;
    entry->writable = writable;
    // Only our own files: a planted or stale line names nothing this program
    // will later delete or serve.  Whether the file is still whole is seen
    // when the entry is first looked up (CACHE_Find): under Wine each look
    // at a file costs tens of microseconds, and an index of 20,000 entries
    // held up the start by most of a second.
    if (writable && !CACHE_IsOwnFile(path)) {
        FreeRecord(entry);
        return;
    }
    // Link returns 0 for a duplicate and -1 when memory runs out; in both cases the record is
    // still ours to free.
    if (Link(url.c_str(), entry) <= 0)
        FreeRecord(entry);
}

// A writable entry from the index whose file is gone or has another length
// leaves the table (its file goes with the orphan sweep at shut-down); 1
// when the entry stays.
bool StillWhole(CacheEntry *entry)
{
    // Read-only entries are taken as they are, and a writable one is checked once per run.
    if (!entry->writable || entry->seenWhole)
        return true;
    uint64_t size = 0;
    // A length of UINT64_MAX means the file exists but cannot be read just now, which is no reason
    // to drop the entry.
    if (!g_fs.fileSize || !g_fs.fileSize(entry->path, &size) || (size != UINT64_MAX && size != entry->size)) {
        Unlink(entry);
        // The record is gone after this, so a caller that gets false must not use its pointer
        // again.
        FreeRecord(entry);
        return false;
    }
    entry->seenWhole = 1;
    return true;
}

// Lines of an INI section as name/value pairs; a line without a value is
// passed over.
std::vector<std::pair<std::string, std::string>> SectionPairs(const char *section)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    std::string lines;
    if (!g_fs.readSection || g_fs.readSection(section, &lines) < 0)
        return pairs;
    size_t at = 0;
    while (at < lines.size()) {
        size_t end = lines.find('\0', at);
        if (end == std::string::npos)
            end = lines.size();
        std::string_view line(lines.data() + at, end - at);
        at = end + 1;
        size_t equals = line.find('=');
        // Drops "name", "=value" and "name=". Only the first equals sign splits, so "a=b=c" gives
        // the name "a" and the value "b=c".
        if (equals == std::string_view::npos || equals == 0 || equals + 1 >= line.size())
            continue;
        pairs.emplace_back(std::string(line.substr(0, equals)), std::string(line.substr(equals + 1)));
    }
    return pairs;
}

void ReadReadOnlyCaches()
{
    for (const auto &[name, indexPath] : SectionPairs("DiskCaches")) {
        // Each line of DiskCaches names a section of variables and an index path. The variables
        // have to be in place before the read, since the index path and the lines inside it are
        // expanded with them.
        g.sectionVariables.clear();
        for (const auto &[variable, value] : SectionPairs(name.c_str()))
            g.sectionVariables.insert(g.sectionVariables.begin(),
                                      PathVariable{"$(" + variable + ")", value});
        CACHE_ReadIndex(indexPath.c_str(), 0);
    }
}

void BuiltinVariables()
{
    g.builtins.clear();
    // The CD-ROM variables went with the cleared list, so they must be listed anew when next
    // needed.
    g.cdRomsListed = false;
    std::string program;
    if (g_fs.programDirectory)
        g_fs.programDirectory(&program);
    g.builtins.insert(g.builtins.begin(), PathVariable{"$(EXEDIR)", program});
}

// The $(CDROMn) variables, listed when a path first names one: asking each
// drive letter for its type costs Wine a round trip to its mount manager
// each, most of a tenth of a second at every start.
void ListCdRoms()
{
    if (g.cdRomsListed)
        return;
    g.cdRomsListed = true;
    std::vector<PathVariable> drives;
    int number = 0;
    for (char drive = 'C'; drive <= 'Z'; ++drive) {
        if (g_fs.isCdRom && g_fs.isCdRom(drive)) {
            char name[32];
            // Numbers follow the drive letters: with CD-ROM drives D and F, $(CDROM1) is "D:\" and
            // $(CDROM2) is "F:\". The closing bracket in the name keeps $(CDROM1) from matching
            // $(CDROM10).
            std::snprintf(name, sizeof name, "$(CDROM%d)", ++number);
            drives.insert(drives.begin(), PathVariable{name, std::string(1, drive) + ":\\"});
        }
    }
    g.builtins.insert(g.builtins.end(), drives.begin(), drives.end());
}

// The writable directory, made when missing; empty when it cannot be.
void SetUpDirectory()
{
    g.directory.clear();
    const char *setting = NET_Prefs()->diskCacheDirectory;
    if (!setting[0])
        return;
    char *expanded = CACHE_ExpandPath(setting);
    if (!expanded)
        return;
    std::string directory = expanded;
    MEM_Free(expanded);
    if (directory.back() != '\\')
        directory += '\\';
    for (size_t i = 0; i < directory.size(); ++i) {
        // Makes the levels from the top down, since a directory needs its parent first. For
        // "C:\a\b\" the root is passed over and "C:\a" and then "C:\a\b" are tried.
        if (directory[i] != '\\' || i == 0 || directory[i - 1] == ':')
            continue;
        std::string level = directory.substr(0, i);
        if (g_fs.isDirectory && !g_fs.isDirectory(level.c_str()) && g_fs.makeDirectory)
            g_fs.makeDirectory(level.c_str());
    }
    // Results of the single steps are ignored; this last test decides. While g.directory stays
    // empty, CACHE_IsOwnFile accepts no path and CACHE_NewEntry stores nothing.
    if (g_fs.isDirectory && g_fs.isDirectory(directory.c_str()))
        g.directory = directory;
}

void FreeAll()
{
    // byOrder holds every linked entry, so this frees each record once and leaves the files alone.
    // An entry not yet committed is not here and remains with its holder.
    for (auto &[order, named] : g.byOrder)
        FreeRecord(named.second);
    g.byOrder.clear();
    g.table.clear();
    // Clearing compares nothing, which matters because the records are already freed; a find or
    // erase in this set would read them.
    g.victims.clear();
    g.rules.clear();
    g.builtins.clear();
    g.cdRomsListed = false;
    g.sectionVariables.clear();
    g.total = 0;
}

void Sweep()
{
    if (g.directory.empty() || !g_fs.listFiles)
        return;
    std::unordered_set<std::string> kept;
    for (const auto &[order, named] : g.byOrder) {
        if (named.second->writable)
            kept.insert(named.second->path);
    }
    std::vector<std::string> names;
    g_fs.listFiles(g.directory.c_str(), &names);
    for (const std::string &name : names) {
        std::string path = g.directory + name;
        // What the table does not name is an orphan, such as the file of an entry StillWhole
        // dropped. DeleteOwnFile still passes over anything without the kzt name, the index among
        // them.
        if (!kept.count(path))
            DeleteOwnFile(path.c_str());
    }
}

int ClearOnExit()
{
    return g.clearOverride || NET_Prefs()->clearCacheOnExit;
}

}  // namespace

void CACHE_SetFs(const CacheFs *fs)
{
    g_fs = fs ? *fs : CacheFs{};
}

const CacheFs *CACHE_GetFs()
{
    return &g_fs;
}

uint32_t CACHE_ToStamp(int64_t time)
{
    // Times before 1970 become 0 and those past 32 bits the maximum: 4294967296 gives 4294967295,
    // where a plain cast would give 0.
    if (time <= 0)
        return 0;
    return time >= static_cast<int64_t>(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(time);
}

int64_t CACHE_FromStamp(uint32_t stamp)
{
    return static_cast<int64_t>(stamp);
}

int CACHE_Init()
{
    if (g.initialised)
        return 1;
    // Set even when the cache is off, so that a repeated call returns at once.
    g.initialised = 1;
    g.total = 0;
    g.on = NET_Prefs()->diskCacheEnabled != 0;
    if (!g.on)
        return 1;
    try {
        FreeAll();
        g.table.reserve(1024);
        BuiltinVariables();
    } catch (...) {
        g.on = 0;
        return 0;
    }
    // Needs the built-in variables, because the setting may start with one, and must precede the
    // index, because ReadLine refuses writable entries while the directory is unknown.
    SetUpDirectory();
    if (!g.directory.empty())
        CACHE_ReadIndex((g.directory + CACHE_INDEX_NAME).c_str(), 1);
    try {
        ReadReadOnlyCaches();
    } catch (...) {
        NoMemory();
    }
    // The limit may be lower than when the index was written, so the excess is evicted now.
    CACHE_MakeRoom(0);
    return 1;
}

void CACHE_Shutdown()
{
    if (!g.initialised || !g.on) {
        g.initialised = 0;
        return;
    }
    if (ClearOnExit()) {
        // RemoveEntry erases from byOrder, which would break a loop walking that map, so the
        // entries are collected first.
        std::vector<CacheEntry *> writable;
        for (auto &[order, named] : g.byOrder) {
            if (named.second->writable)
                writable.push_back(named.second);
        }
        for (CacheEntry *entry : writable)
            RemoveEntry(entry);
        if (!g.directory.empty() && g_fs.deleteFile)
            g_fs.deleteFile((g.directory + CACHE_INDEX_NAME).c_str());
    } else if (!g.directory.empty() && g_fs.replaceFile) {
        // The sweep trusts the new index: without it, it would take every file.
        std::string text;
        bool made = true;
        try {
            text = CACHE_IndexText();
        } catch (...) {
            made = false;
        }
        const std::string path = g.directory + CACHE_INDEX_NAME;
        // If the write fails, the old index stays in force and may name files this run's table no
        // longer has, so nothing is swept.
        if (made && g_fs.replaceFile(path.c_str(), g.directory.c_str(), text) == 0)
            Sweep();
    }
    FreeAll();
    g.initialised = 0;
    g.on = 0;
}

void CACHE_ClearNow()
{
    g.clearOverride = 1;
    CACHE_Shutdown();
    g.initialised = 0;
    // Reads the preferences, the directory and the read-only indexes again, so those caches come
    // back after the clearing.
    CACHE_Init();
    g.clearOverride = 0;
}

int CACHE_IsOn()
{
    return g.initialised && g.on;
}

uint64_t CACHE_TotalBytes()
{
    return g.total;
}

const char *CACHE_Directory()
{
    return g.directory.c_str();
}

size_t CACHE_EntryCount()
{
    return g.table.size();
}

void CACHE_ReadIndexText(const char *text, size_t length, const char *indexPath, int writable)
{
    std::string directory;
    // Keeps the trailing backslash, ready for a bare file name to be appended. Without a backslash
    // in the path the directory stays empty.
    if (const char *slash = indexPath ? std::strrchr(indexPath, '\\') : nullptr)
        directory.assign(indexPath, static_cast<size_t>(slash - indexPath) + 1);
    size_t at = 0;
    while (at < length) {
        // The pieces a 4096-byte line reader gets: up to 4095 characters,
        // the line feed among them.
        size_t end = at;
        while (end < length && end - at < CACHE_LINE_PIECE && text[end] != '\n')
            ++end;
        size_t next = end;
        // 4094 characters and a line feed make one piece. After 4095 characters the line feed is
        // left over and forms an empty piece, which ReadLine ignores.
        if (end < length && text[end] == '\n' && end - at < CACHE_LINE_PIECE)
            next = end + 1;
        size_t stop = end;
        // A carriage return is dropped only directly before a line feed that was consumed; at the
        // end of a cut piece it is data.
        if (stop > at && text[stop - 1] == '\r' && next > end)
            --stop;  // text mode
        try {
            ReadLine(std::string_view(text + at, stop - at), directory, writable);
        } catch (...) {
            NoMemory();
        }
        if (next == at)
            next = at + 1;
        at = next;
    }
}

void CACHE_ReadIndex(const char *path, int writable)
{
    char *expanded = CACHE_ExpandPath(path);
    if (!expanded)
        return;
    std::string text;
    if (g_fs.readFile && g_fs.readFile(expanded, &text) == 0)
        CACHE_ReadIndexText(text.data(), text.size(), expanded, writable);
    MEM_Free(expanded);
}

std::string CACHE_IndexText()
{
    std::string text;
    char numbers[128];
    for (const auto &[order, named] : g.byOrder) {
        const CacheEntry *e = named.second;
        if (!e->writable)
            continue;
        const char *type = ATOM_Name(e->type);
        if (!type || !CACHE_CanIndex(named.first.c_str(), type, e->path))
            continue;
        text += "F\t";
        text += named.first;
        std::snprintf(numbers, sizeof numbers, "\t%lu\t%lu\t%lu\t%lu\t",
                      static_cast<unsigned long>(e->size), static_cast<unsigned long>(e->lastModified),
                      static_cast<unsigned long>(e->expires), static_cast<unsigned long>(e->lastUse));
        text += numbers;
        text += type;
        text += '\t';
        text += e->path;
        std::snprintf(numbers, sizeof numbers, "\t%lu\t%lu\n", static_cast<unsigned long>(e->hits),
                      static_cast<unsigned long>(e->reserved));
        text += numbers;
    }
    return text;
}

CacheEntry *CACHE_Find(const char *url, int *type, uint32_t *size, char **pathCopy)
{
    if (type)
        *type = 0;
    if (size)
        *size = 0;
    if (pathCopy)
        *pathCopy = nullptr;
    if (!url || !g.on)
        return nullptr;
    auto found = g.table.find(url);
    if (found == g.table.end())
        return nullptr;
    CacheEntry *entry = found->second;
    // May free the entry, so the outs are filled only after it.
    if (!StillWhole(entry))
        return nullptr;
    if (type)
        *type = entry->type;
    if (size)
        *size = entry->size;
    if (pathCopy)
        *pathCopy = STR_Dup(entry->path);
    // The pointer still belongs to the table and dies with the entry, for instance on eviction or
    // replacement; the path copy is the caller's own.
    return entry;
}

char *CACHE_MapByRule(const char *url, int *type, uint32_t *size, char **path)
{
    if (type)
        *type = 0;
    if (size)
        *size = 0;
    if (path)
        *path = nullptr;
    if (!url || !g.on)
        return nullptr;
    const size_t urlLength = std::strlen(url);
    for (const CacheRule &rule : g.rules) {
        if (rule.prefix.empty() || urlLength < rule.prefix.size()
            || std::memcmp(url, rule.prefix.data(), rule.prefix.size()) != 0)
            continue;
        std::string rest(url + rule.prefix.size());
        size_t decoded = 0;
        // Decoding comes before the checks, so that a separator or ".." written as escapes is seen
        // in its final form.
        URL_Unescape(rest.data(), &decoded);
        rest.resize(decoded);
        // The rest must name a file inside the directory: no separator of
        // its own, no drive, no "..", no control byte.
        bool refused = rest.find_first_of("\\:") != std::string::npos;
        for (unsigned char c : rest)
            refused = refused || IsControl(c);
        size_t at = 0;
        while (!refused && at <= rest.size()) {
            size_t end = rest.find('/', at);
            if (end == std::string::npos)
                end = rest.size();
            // Compares whole segments: "a/../b" is refused, "a..b" passes.
            refused = rest.compare(at, end - at, "..") == 0;
            at = end + 1;
        }
        // A refusal ends the search; rules further down the list are not tried.
        if (refused)
            return nullptr;
        std::string local = rule.directory;
        if (local.empty() || local.back() != '\\')
            local += '\\';
        size_t start = 0;
        // The directory already ends in a backslash, so leading slashes are skipped. With the
        // directory "D:\docs", the rest "/img/a.gif" gives "D:\docs\img\a.gif".
        while (start < rest.size() && rest[start] == '/')
            ++start;
        for (size_t i = start; i < rest.size(); ++i)
            local += rest[i] == '/' ? '\\' : rest[i];
        char *localCopy = Dup(local);
        char *fileUrl = localCopy ? CACHE_FileUrl(localCopy) : nullptr;
        if (!fileUrl) {
            MEM_Free(localCopy);
            return nullptr;
        }
        if (path)
            *path = localCopy;
        else
            MEM_Free(localCopy);
        return fileUrl;
    }
    return nullptr;
}

int CACHE_MatchesRule(const char *url)
{
    if (!url || !g.on)
        return 0;
    for (const CacheRule &rule : g.rules) {
        // Looks at the prefix alone, so 1 does not promise that CACHE_MapByRule will accept the
        // rest of the URL.
        if (!rule.prefix.empty() && std::strncmp(url, rule.prefix.c_str(), rule.prefix.size()) == 0)
            return 1;
    }
    return 0;
}

char *CACHE_MapUrl(const char *url, int *type, uint32_t *size, char **path, int *fromEntry)
{
    if (fromEntry)
        *fromEntry = 0;
    if (CacheEntry *entry = CACHE_Find(url, type, size, path)) {
        CACHE_Touch(entry);
        if (fromEntry)
            *fromEntry = 1;
        // Uses the entry's own path, as the caller may have passed no path out.
        return CACHE_FileUrl(entry->path);
    }
    if (char *mapped = CACHE_MapByRule(url, type, size, path))
        return mapped;
    return url ? STR_Dup(url) : nullptr;
}

int CACHE_MapsText(const char *text)
{
    return CACHE_Find(text, nullptr, nullptr, nullptr) || CACHE_MatchesRule(text);
}

void CACHE_Touch(CacheEntry *entry)
{
    if (!entry)
        return;
    const bool ordered = entry->inTable && entry->writable;
    // The entry must leave the set before its hits and lastUse change, or the set could no longer
    // find it. Unlinked and read-only entries are not in the set.
    if (ordered)
        g.victims.erase(entry);
    // Stops at the maximum: wrapping to 0 would turn the most used entry into the first victim.
    if (entry->hits < UINT32_MAX)
        ++entry->hits;
    entry->lastUse = CACHE_ToStamp(Now());
    if (ordered)
        g.victims.insert(entry);
}

CacheEntry *CACHE_NewEntry(const char *url, int type, uint64_t expectedSize)
{
    if (!url || !g.on || expectedSize > UINT32_MAX)
        return nullptr;
    auto found = g.table.find(url);
    if (found != g.table.end() && !found->second->writable)
        return nullptr;  // a read-only cache has it
    const char *typeName = ATOM_Name(type);
    // The path is not known yet; a kzt name is at most 16 characters.
    if (!typeName || g.directory.empty()
        || !CACHE_CanIndex(url, typeName, (g.directory + "kzt0000000000.TMP").c_str()))
        return nullptr;
    // Evicts ahead of the download when the size is known. With an expected size of 0 it only
    // brings the total within the limit, and CACHE_CommitEntry settles the rest.
    if (!CACHE_MakeRoom(expectedSize) || !g_fs.newTempFile)
        return nullptr;
    char *path = g_fs.newTempFile(g.directory.c_str());
    if (!path)
        return nullptr;
    auto *entry = static_cast<CacheEntry *>(MEM_Alloc(sizeof(CacheEntry)));
    if (!entry || !CACHE_IsOwnFile(path)) {
        // Deleted directly because DeleteOwnFile would pass over a path that failed the test
        // above; the file was created just now by this call.
        if (g_fs.deleteFile)
            g_fs.deleteFile(path);
        MEM_Free(path);
        MEM_Free(entry);
        return nullptr;
    }
    entry->size = static_cast<uint32_t>(expectedSize);
    entry->type = type;
    entry->path = path;
    entry->writable = 1;
    // The entry is not in the table yet: the holder must hand it to CACHE_CommitEntry or
    // CACHE_FreeEntry.
    return entry;
}

int CACHE_CommitEntry(CacheEntry *entry, const char *url)
{
    if (!entry)
        return 0;
    uint64_t length = 0;
    const bool exists = g_fs.fileSize && g_fs.fileSize(entry->path, &length);
    // A body of a known length counts only when all of it arrived.
    if (!url || !g.on || !exists || length == 0 || length == UINT64_MAX || length > UINT32_MAX
        || (entry->size && length != entry->size) || length > Limit()) {
        // Deletes the file along with the record, so the caller's pointer is dead after a return
        // of 0. An expected size of 0 means unknown and skips the length comparison.
        CACHE_FreeEntry(entry);
        return 0;
    }
    auto found = g.table.find(url);
    if (found != g.table.end()) {
        if (!found->second->writable) {
            CACHE_FreeEntry(entry);
            return 0;
        }
        // The old entry must go first, since Link refuses a URL that is already in the table.
        RemoveEntry(found->second);
    }
    // Set before Link, which adds this size to the total.
    entry->size = static_cast<uint32_t>(length);
    entry->verified = 1;
    entry->seenWhole = 1;
    if (Link(url, entry) <= 0) {
        CACHE_FreeEntry(entry);
        return 0;
    }
    // Make room for the others, never at the cost of this one.
    g.victims.erase(entry);
    CACHE_MakeRoom(0);
    // Without this the entry would stay in the table but could never be evicted.
    g.victims.insert(entry);
    return 1;
}

void CACHE_FreeEntry(CacheEntry *entry)
{
    if (!entry)
        return;
    // A linked entry has to leave the indexes and the total first, which RemoveEntry does before
    // deleting the file.
    if (entry->inTable)
        return RemoveEntry(entry);
    if (entry->writable)
        DeleteOwnFile(entry->path);
    FreeRecord(entry);
}

void CACHE_RemoveUrl(const char *url)
{
    if (!url)
        return;
    auto found = g.table.find(url);
    // A read-only cache's copy is prepared by hand: HTTP never replaces it.
    if (found != g.table.end() && found->second->writable)
        RemoveEntry(found->second);
}

int CACHE_MakeRoom(uint64_t bytes)
{
    const uint64_t limit = Limit();
    if (bytes > limit)
        return 0;
    // Subtracting from the limit cannot wrap after the test above, whereas total plus bytes might.
    // With a limit of 1,024,000 and 24,000 bytes wanted, it evicts until the total is at most
    // 1,000,000.
    while (limit - bytes < g.total) {
        CacheEntry *victim = CACHE_PickVictim();
        if (!victim)
            return 0;
        RemoveEntry(victim);
    }
    return 1;
}

CacheEntry *CACHE_PickVictim()
{
    return g.victims.empty() ? nullptr : *g.victims.begin();
}

int CACHE_HasCurrent(const char *url, int64_t lastModified)
{
    CacheEntry *entry = CACHE_Find(url, nullptr, nullptr, nullptr);
    if (!entry)
        return 0;
    // Equal times count as current: with a stored 1000, asking for 1000 gives 1 and asking for
    // 1001 gives 0.
    if (CACHE_FromStamp(entry->lastModified) >= lastModified) {
        entry->verified = 1;
        CACHE_Touch(entry);
        return 1;
    }
    // Removes a writable entry only; an older read-only one stays in the table although the answer
    // is 0.
    CACHE_RemoveUrl(url);
    return 0;
}

int CACHE_Lookup(const char *url, int *readOnly, int *verified)
{
    CacheEntry *entry = CACHE_Find(url, nullptr, nullptr, nullptr);
    if (!entry)
        return 0;
    // The outs are written only when the URL is found, so a caller must not read them after 0.
    if (readOnly)
        *readOnly = !entry->writable;
    if (verified)
        *verified = entry->verified;
    return 1;
}

char *CACHE_FileUrl(const char *localPath)
{
    if (!localPath)
        return nullptr;
    std::string url = "file:///";
    url += localPath;
    const size_t colon = url.rfind(':');
    if (colon != std::string::npos)
        url[colon] = '|';
    for (size_t i = 7; i < url.size(); ++i) {
        if (url[i] == '\\')
            url[i] = '/';
    }
    return Dup(url);
}

char *CACHE_ExpandPath(const char *text)
{
    if (!text)
        return nullptr;
    const size_t length = std::strlen(text);
    if (std::strncmp(text, "$(CDROM", 7) == 0) {
        try {
            // Has to run before the loop below, because it adds to the list that loop walks.
            ListCdRoms();
        } catch (...) {
            return nullptr;
        }
    }
    // A variable counts only at the start of the text, and the built-in ones are tried first, so a
    // section cannot redefine $(EXEDIR).
    for (const auto *list : {&g.builtins, &g.sectionVariables}) {
        for (const PathVariable &variable : *list) {
            if (variable.name.size() > length
                || std::memcmp(text, variable.name.data(), variable.name.size()) != 0)
                continue;
            std::string expanded = variable.value + (text + variable.name.size());
            // With $(EXEDIR) as "C:\app", "$(EXEDIR)/cache" becomes "C:\app\cache". Text without a
            // known variable is copied as it is, forward slashes included.
            for (char &c : expanded) {
                if (c == '/')
                    c = '\\';
            }
            return Dup(expanded);
        }
    }
    return STR_Dup(text);
}

int CACHE_IsOwnFile(const char *path)
{
    if (!path || g.directory.empty())
        return 0;
    const size_t dirLength = g.directory.size();
    if (std::strlen(path) <= dirLength
        || STR_NCaseCmp(path, g.directory.c_str(), static_cast<int>(dirLength)) != 0)
        return 0;
    // Names differ in case only for the file system: Wine's temporary-name
    // service writes ".tmp".
    const char *name = path + dirLength;
    const size_t length = std::strlen(name);
    // Seven characters are "kzt" and ".TMP" without overlap. The last test rejects separators, so
    // "kzt1A.tmp" is accepted and "kzt1\a.TMP" is not.
    return length >= 7 && STR_NCaseCmp(name, "kzt", 3) == 0
           && STR_CaseCmp(name + length - 4, ".TMP") == 0 && !std::strpbrk(name, "\\/:");
}

int CACHE_CanIndex(const char *url, const char *type, const char *path)
{
    // An empty URL or type would vanish between two TABs when read back and shift the later
    // fields.
    if (!url || !type || !path || !url[0] || !type[0] || HasPassword(url))
        return 0;
    for (const char *text : {url, type, path}) {
        for (const char *p = text; *p; ++p) {
            // A TAB or line feed inside a field would split it or end the line early.
            if (IsControl(static_cast<unsigned char>(*p)))
                return 0;
        }
    }
    // "F", seven TABs of the fields, the numbers and the line feed.
    const size_t line = 1 + 9 + std::strlen(url) + std::strlen(type) + std::strlen(path) + 6 * 10 + 1;
    return line <= CACHE_LINE_PIECE;
}
