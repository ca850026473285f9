// The file-type registry and the names and commands of saved bodies.
#include "net/mime.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/hash.h"
#include "core/mem.h"
#include "core/str.h"
#include "net/fileload.h"

namespace {

// Owns its FileType records: MIME_FreeTypes and MIME_DeleteType free them. Null means that there
// is no registry, which the lookups by name and suffix treat as "not found".
HashTable *g_types;

struct BuiltInType {
    const char *type;
    const char *description;
    const char *suffixes;
    const char *encoding;
};

const BuiltInType kBuiltInTypes[] = {
    {"text/html", "HTML Documents", ".htm .html", "8bit"},
    {"text/plain", "Text Files", ".txt .c .h .ini", "7bit"},
    {"image/jpeg", "JPEG Images", ".jpeg .jpg", "binary"},
    {"image/gif", "GIF Images", ".gif", "binary"},
    {"audio/basic", "Audio Files", ".au", "binary"},
    {"audio/x-aiff", "AIFF Files", ".aiff", "binary"},
};

// Built-in routines by type name, kept across registries.
struct BuiltInRoutine {
    // The caller's pointer, not a copy, so the string given to MIME_SetBuiltIn must stay valid as
    // long as the slot is used.
    const char *type;
    FmtConverter routine;
};
// Slot i belongs to kBuiltInTypes[i]; a null type marks an empty slot.
BuiltInRoutine g_routines[sizeof kBuiltInTypes / sizeof kBuiltInTypes[0]] = {};

FmtConverter RoutineOf(const char *type)
{
    for (const BuiltInRoutine &r : g_routines)
        if (r.type && std::strcmp(r.type, type) == 0)
            return r.routine;
    return nullptr;
}

void CopyField(char *field, size_t size, const char *text)
{
    STR_CopyN(field, text ? text : "", size - 1);
}

bool EndsSuffix(char c)
{
    return c == '\0' || c == ' ' || c == ',' || c == '.';
}

// Takes an unsigned char because isalnum is undefined for negative values other than EOF.
bool IsNameCharacter(unsigned char c)
{
    return std::isalnum(c) || c == '_' || c == '-';
}

// The name characters of [text, end) into a field of `size`, at most `limit`.
size_t KeepNameCharacters(char *field, size_t size, const char *text, const char *end,
                          size_t limit)
{
    size_t n = 0;
    // `limit` counts the characters kept, not those looked at: "a b!c" with a limit of 2 gives
    // "ab". n + 1 < size leaves room for the terminator.
    for (const char *p = text; p < end && n < limit && n + 1 < size; ++p)
        if (IsNameCharacter(static_cast<unsigned char>(*p)))
            field[n++] = *p;
    field[n] = '\0';
    return n;
}

int g_nameCounter;

}  // namespace

// ---- The registry --------------------------------------------------------------

HashTable *MIME_Registry()
{
    return g_types;
}

// Frees the old registry first, so pointers to its records are dead after this call. Routines set
// earlier come back through RoutineOf. If one type cannot be registered the whole registry is
// dropped, so callers get all the built-in types or NULL.
HashTable *MIME_InitTypes()
{
    MIME_FreeTypes();
    g_types = HASH_Create();
    if (!g_types)
        return nullptr;
    for (const BuiltInType &t : kBuiltInTypes) {
        if (!MIME_RegisterType(t.type, t.description, t.suffixes, t.encoding, "",
                               RoutineOf(t.type), "")) {
            MIME_FreeTypes();
            return nullptr;
        }
    }
    return g_types;
}

void MIME_FreeTypes()
{
    if (!g_types)
        return;
    // The walk frees the records but removes no entry, so the indexes hold still until the table
    // itself goes.
    for (int i = 0; i < HASH_Count(g_types); ++i) {
        void *data = nullptr;
        HASH_GetEntry(g_types, i, nullptr, nullptr, &data);
        MEM_Free(data);
    }
    HASH_Destroy(g_types);
    g_types = nullptr;
}

int MIME_AddSuffixes(FileType *record, const char *text)
{
    if (!record || !text)
        return record ? 0 : -1;
    for (const char *p = std::strchr(text, '.'); p; p = std::strchr(p, '.')) {
        ++p;
        char entry[MIME_SUFFIXES_SIZE];
        size_t n = 0;
        entry[n++] = '.';
        const char *q = p;
        for (; !EndsSuffix(*q); ++q) {
            // Keeps two places free for the closing blank and the terminator.
            if (n + 2 >= sizeof entry)
                return -1;  // longer than the whole list could hold
            entry[n++] = static_cast<char>(std::tolower(static_cast<unsigned char>(*q)));
        }
        p = q;
        if (n == 1)
            continue;  // a lone dot
        entry[n++] = ' ';
        entry[n] = '\0';
        // Matched as a whole entry: ".htm " is not inside ".xhtm ".
        bool present = false;
        for (const char *s = record->suffixes; (s = std::strstr(s, entry)) != nullptr; ++s) {
            if (s == record->suffixes || s[-1] == ' ') {
                present = true;
                break;
            }
        }
        if (present)
            continue;
        const size_t used = std::strlen(record->suffixes);
        // n counts the dot and the blank, and the 1 is the terminator. With 250 characters used,
        // ".htm " still fits (250 + 5 + 1 = 256), but ".html " does not (257).
        if (used + n + 1 > sizeof record->suffixes)
            return -1;  // refused: a cut entry would name another suffix
        std::memcpy(record->suffixes + used, entry, n + 1);
        // Must stay equal to the number of entries in the list, as MIME_GetSuffix checks its index
        // against it.
        ++record->suffixCount;
    }
    return 0;
}

FileType *MIME_RegisterType(const char *type, const char *description, const char *suffixes,
                            const char *encoding, const char *command, FmtConverter builtIn,
                            const char *ddeService)
{
    if (!g_types || !type || !*type)
        return nullptr;
    FileType *record = MIME_FindType(type);
    if (!record) {
        const int atom = ATOM_Get(type);
        record = static_cast<FileType *>(MEM_Alloc(sizeof(FileType)));
        // The record belongs to this function until HASH_Add succeeds, so it is freed here on each
        // earlier failure.
        if (!atom || !record || HASH_Add(g_types, type, nullptr, record) < 0) {
            MEM_Free(record);
            return nullptr;
        }
        record->type = atom;
        CopyField(record->description, sizeof record->description, type);
    }
    if (description && *description)
        CopyField(record->description, sizeof record->description, description);
    if (suffixes)
        MIME_AddSuffixes(record, suffixes);  // what fits is kept
    // NULL leaves the encoding alone, while an empty string clears it to atom 0.
    if (encoding) {
        const int atom = *encoding ? ATOM_Get(encoding) : 0;
        if (*encoding && !atom)
            return nullptr;
        record->encoding = atom;
    }
    if (command)
        CopyField(record->command, sizeof record->command, command);
    // Null does not remove a routine, so registering a type again from the preferences keeps its
    // built-in presenter. MIME_SetBuiltIn is the way to clear it.
    if (builtIn)
        record->builtIn = builtIn;
    if (ddeService)
        CopyField(record->ddeService, sizeof record->ddeService, ddeService);
    return record;
}

int MIME_AddSuffixesToType(const char *type, const char *text)
{
    FileType *record = type ? MIME_FindType(type) : nullptr;
    return record ? MIME_AddSuffixes(record, text) : -1;
}

void MIME_DeleteType(FileType *record)
{
    if (!record || !g_types)
        return;
    // The entry leaves the table before the record is freed, so that no lookup can return a dead
    // pointer.
    const int index = HASH_FindByData(g_types, nullptr, nullptr, record);
    if (index >= 0)
        HASH_Delete(g_types, index);
    MEM_Free(record);
}

FileType *MIME_FindType(const char *type)
{
    void *data = nullptr;
    if (!g_types || !type || HASH_Find(g_types, type, nullptr, &data) < 0)
        return nullptr;
    return static_cast<FileType *>(data);
}

FileType *MIME_FindTypeByAtom(int type)
{
    return MIME_FindType(ATOM_Name(type));
}

// Builds the key in the form the lists use: "HTM" becomes ".htm ", and the closing blank keeps it
// from matching ".html ". Dots inside are dropped as well, so "tar.gz" is looked up as ".targz ".
FileType *MIME_TypeForSuffix(const char *suffix)
{
    if (!suffix || !g_types)
        return nullptr;
    char key[MIME_SUFFIXES_SIZE];
    size_t n = 0;
    key[n++] = '.';
    for (const char *p = suffix; *p; ++p) {
        if (*p == '.')
            continue;
        if (n + 2 >= sizeof key)
            return nullptr;  // longer than any list holds
        key[n++] = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    }
    if (n == 1)
        return nullptr;
    key[n++] = ' ';
    key[n] = '\0';
    for (int i = 0; i < HASH_Count(g_types); ++i) {
        void *data = nullptr;
        HASH_GetEntry(g_types, i, nullptr, nullptr, &data);
        auto *record = static_cast<FileType *>(data);
        if (!record || record->suffixCount <= 0)
            continue;
        for (const char *s = record->suffixes; (s = std::strstr(s, key)) != nullptr; ++s)
            if (s == record->suffixes || s[-1] == ' ')
                return record;
    }
    return nullptr;
}

// Walks over n blanks to reach the entry: with ".htm .html " and n = 1 the result is "html". A
// buffer that is too small is refused, not given a cut suffix.
int MIME_GetSuffix(char *buffer, size_t size, const FileType *record, int n)
{
    if (!buffer || size == 0 || !record || n < 0 || n >= record->suffixCount)
        return -1;
    const char *p = record->suffixes;
    for (int i = 0; i < n; ++i) {
        p = std::strchr(p, ' ');
        if (!p)
            return -1;
        ++p;
    }
    if (*p == '.')
        ++p;
    const size_t length = std::strcspn(p, " ");
    if (length + 1 > size)
        return -1;
    std::memcpy(buffer, p, length);
    buffer[length] = '\0';
    return 0;
}

int MIME_Count()
{
    return HASH_Count(g_types);
}

FileType *MIME_TypeAt(int index)
{
    void *data = nullptr;
    if (HASH_GetEntry(g_types, index, nullptr, nullptr, &data) < 0)
        return nullptr;
    return static_cast<FileType *>(data);
}

// Accepts just the types in kBuiltInTypes and ignores others. Both the slot and a record already
// registered are updated, so it works before or after MIME_InitTypes.
void MIME_SetBuiltIn(const char *type, FmtConverter routine)
{
    if (!type)
        return;
    BuiltInRoutine *slot = nullptr;
    for (size_t i = 0; i < sizeof kBuiltInTypes / sizeof kBuiltInTypes[0]; ++i)
        if (std::strcmp(kBuiltInTypes[i].type, type) == 0)
            slot = &g_routines[i];
    if (!slot)
        return;
    slot->type = routine ? type : nullptr;
    slot->routine = routine;
    if (FileType *record = MIME_FindType(type))
        record->builtIn = routine;
}

// ---- Names and commands ----------------------------------------------------------

void FMT_SetNameCounter(int next)
{
    g_nameCounter = next;
}

void FMT_MakeFileName(char *buffer, size_t size, const char *url, int type)
{
    if (!buffer || size == 0)
        return;
    buffer[0] = '\0';
    const char *text = url ? url : "";
    // The query and fragment are left out first, so that a '/' or '.' in them cannot be taken for
    // part of the path.
    const char *end = text + std::strcspn(text, "?#");
    const char *segment = text;
    for (const char *p = text; p < end; ++p)
        if (*p == '/')
            segment = p + 1;
    const char *firstDot = nullptr;
    const char *lastDot = nullptr;
    for (const char *p = segment; p < end; ++p) {
        if (*p == '.') {
            if (!firstDot)
                firstDot = p;
            lastDot = p;
        }
    }

    char base[16];
    KeepNameCharacters(base, sizeof base, segment, firstDot ? firstDot : end, 8);
    char suffix[8] = "";
    if (lastDot) {
        size_t all = 0;
        for (const char *p = lastDot + 1; p < end; ++p)
            ++all;
        // A longer suffix is dropped, not cut: "page.html" does not become "page.htm" here but
        // goes on to the type's registered suffix.
        if (all <= 3)
            KeepNameCharacters(suffix, sizeof suffix, lastDot + 1, end, 3);
    }
    if (!base[0]) {
        std::snprintf(base, sizeof base, "kzt%d", g_nameCounter);
        // Wraps after 99999 so that "kzt" and the number stay within 8 characters.
        g_nameCounter = g_nameCounter == 99999 ? 0 : g_nameCounter + 1;
    } else if (FILE_IsDeviceName(base, std::strlen(base))) {
        // "con.txt" would open the console, not a file.  A device's name
        // is at most 4 characters.
        std::memmove(base + 1, base, std::strlen(base) + 1);
        base[0] = '_';
    }
    if (!suffix[0]) {
        // The registered suffix goes through the same filter and limit; "tmp" steps in if nothing
        // is left of it.
        const char *registered = FILE_SuffixForType(type);
        if (registered)
            KeepNameCharacters(suffix, sizeof suffix, registered,
                               registered + std::strlen(registered), 3);
        if (!suffix[0])
            STR_CopyN(suffix, "tmp", sizeof suffix - 1);
    }
    std::snprintf(buffer, size, "%s.%s", base, suffix);
}

// `view %s` with the path a.htm gives `view "a.htm"`, and `view "%s"` gives the same, as its own
// quotes are kept. A NULL path is filled in as empty text.
std::string FMT_FillCommand(const char *command, const char *path)
{
    std::string out;
    if (!command)
        return out;
    const char *file = path ? path : "";
    for (const char *p = command; *p; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            // The first test guards p[-1] at the start of the command. p[2] can be read because
            // p[1] is 's', so at worst it is the terminator.
            const bool quoted = p > command && p[-1] == '"' && p[2] == '"';
            if (!quoted)
                out += '"';
            out += file;
            if (!quoted)
                out += '"';
            // Steps onto the 's'; the loop's own increment then passes it.
            ++p;
            continue;
        }
        out += *p;
    }
    return out;
}
