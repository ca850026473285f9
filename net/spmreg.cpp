// Keyword registry, INI lines and the section read of the module host.
#include "net/spmreg.h"

#include <cstring>

#include "core/mem.h"
#include "core/str.h"
#include "net/httpmsg.h"

namespace {

// keyword and prefix are heap copies that the node owns; record is only borrowed, so
// SPM_ForgetSchemes has to run before a record is freed, or SPM_MatchScheme could hand out a
// dangling one.
struct SchemeRegistration {
    SchemeRegistration *next;
    SpmRecord *record;
    char *keyword;
    char *prefix;  // none: any value matches
};

// Kept in registration order, with g_last there so that appending needs no walk. Both are null
// when the list is empty.
SchemeRegistration *g_first = nullptr;
SchemeRegistration *g_last = nullptr;

void FreeRegistration(SchemeRegistration *reg)
{
    MEM_Free(reg->keyword);
    MEM_Free(reg->prefix);
    MEM_Free(reg);
}

bool Matches(const SchemeRegistration *reg, const HeaderNode *header)
{
    if (!header->name || STR_CaseCmp(header->name, reg->keyword) != 0)
        return false;
    if (!reg->prefix)
        return true;
    if (!header->value)
        return false;
    // A value shorter than the prefix cannot match. With prefix "Basic" the value "basic realm=x"
    // matches and "Bas" does not.
    const size_t n = std::strlen(reg->prefix);
    return std::strlen(header->value) >= n
        && STR_NCaseCmp(header->value, reg->prefix, static_cast<int>(n)) == 0;
}

bool CopyField(char *out, size_t size, const char *from, size_t length)
{
    // Leaves room for the NUL: 40 characters going into a 32-byte field are cut to 31.
    if (length >= size)
        length = size - 1;
    std::memcpy(out, from, length);
    out[length] = '\0';
    return true;
}

}  // namespace

int SPM_ParseLine(const char *line, SpmLine *out)
{
    *out = SpmLine{};
    if (!line)
        return SPM_LINE_SKIP;
    const char *equals = std::strchr(line, '=');
    if (!equals)
        return SPM_LINE_SKIP;
    // Name and entry point are filled in before the line can be refused, so the caller has them
    // after SPM_LINE_REFUSED as well.
    CopyField(out->name, sizeof out->name, line, static_cast<size_t>(equals - line));
    const char *entry = equals + 1;
    const char *comma = std::strchr(entry, ',');
    CopyField(out->entry, sizeof out->entry, entry,
              comma ? static_cast<size_t>(comma - entry) : std::strlen(entry));
    if (!comma || !comma[1])
        return SPM_LINE_REFUSED;
    // A path is refused rather than cut, since a shortened one would name a different file.
    // Everything after the first comma belongs to it, later commas and blanks included.
    const size_t length = std::strlen(comma + 1);
    if (length >= sizeof out->path)
        return SPM_LINE_REFUSED;
    std::memcpy(out->path, comma + 1, length + 1);
    return SPM_LINE_OK;
}

int SPM_ResolvePath(const char *path, const char *programDir, char *out, size_t size)
{
    if (!path || !*path || !out || size == 0)
        return 0;
    auto sep = [](char c) { return c == '\\' || c == '/'; };
    auto letter = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    };
    // ".." anywhere could climb out of the directory it names.
    for (const char *p = path; *p; ++p)
        if (p[0] == '.' && p[1] == '.' && (p == path || sep(p[-1])) && (!p[2] || sep(p[2])))
            return 0;
    const bool drive = letter(path[0]) && path[1] == ':';
    // The tests stop early, so path[2] is read only after a letter and a colon and the NUL is not
    // passed. "C:\x.dll" and "\\srv\x.dll" count as absolute.
    const bool absolute = (drive && sep(path[2])) || (sep(path[0]) && sep(path[1]));
    if (!absolute && (drive || sep(path[0])))
        return 0;  // relative to some drive's current directory
    size_t length = std::strlen(path);
    if (absolute) {
        if (length >= size)
            return 0;
        std::memcpy(out, path, length + 1);
        return 1;
    }
    if (!programDir || !*programDir)
        return 0;
    size_t dir = std::strlen(programDir);
    const bool needSep = !sep(programDir[dir - 1]);
    // With "C:\App" and "spm\a.dll" the sum is 6 + 1 + 9 = 16, so out needs at least 17 bytes, the
    // last for the NUL.
    if (dir + (needSep ? 1 : 0) + length >= size)
        return 0;
    std::memcpy(out, programDir, dir);
    if (needSep)
        out[dir++] = '\\';
    std::memcpy(out + dir, path, length + 1);
    return 1;
}

char *SPM_ReadSection(SpmSectionReader reader, void *context)
{
    size_t size = SPM_SECTION_STEP;
    for (;;) {
        auto *buffer = static_cast<char *>(MEM_Alloc(size));
        if (!buffer)
            return nullptr;
        const size_t length = reader(context, buffer, size - 1);
        // A reader that had to cut returns its size less 2. At 2048 it is given 2047 and returns
        // 2045; 2045 + 3 is not below 2048, so the next try uses 4096. A length that passes also
        // leaves room for both NULs.
        if (length + 3 < size) {
            buffer[length] = '\0';
            buffer[length + 1] = '\0';
            return buffer;
        }
        MEM_Free(buffer);
        if (size > static_cast<size_t>(64) * 1024 * 1024)
            return nullptr;  // a section this large is no INI section
        size += SPM_SECTION_STEP;
    }
}

SpmResult SPM_RegisterScheme(const SpmWord *block)
{
    if (!block)
        return SPMH_BAD_ARGUMENT;
    auto *record = reinterpret_cast<SpmRecord *>(block[SPM_REGISTER_RECORD]);
    auto *keyword = reinterpret_cast<const char *>(block[SPM_REGISTER_KEYWORD]);
    auto *prefix = reinterpret_cast<const char *>(block[SPM_REGISTER_PREFIX]);
    if (!record || !keyword)
        return SPMH_BAD_ARGUMENT;
    auto *reg = static_cast<SchemeRegistration *>(MEM_Alloc(sizeof(SchemeRegistration)));
    if (!reg)
        return SPMH_NO_MEMORY;
    reg->record = record;
    reg->keyword = STR_Dup(keyword);
    reg->prefix = prefix ? STR_Dup(prefix) : nullptr;
    if (!reg->keyword || (prefix && !reg->prefix)) {
        FreeRegistration(reg);
        return SPMH_NO_MEMORY;
    }
    // Duplicates are not looked for: of two registrations that match the same header, the earlier
    // one wins.
    if (g_last)
        g_last->next = reg;
    else
        g_first = reg;
    g_last = reg;
    return SPMH_DONE;
}

void SPM_ForgetSchemes(const SpmRecord *record)
{
    // link addresses the pointer that leads to the current node, so removing the first node needs
    // no special case. g_last is rebuilt as the last node kept; a stale value would make the next
    // registration write into freed memory.
    SchemeRegistration **link = &g_first;
    g_last = nullptr;
    while (*link) {
        SchemeRegistration *reg = *link;
        if (reg->record == record) {
            *link = reg->next;
            FreeRegistration(reg);
        } else {
            g_last = reg;
            link = &reg->next;
        }
    }
}

void SPM_FreeSchemes()
{
    while (g_first) {
        SchemeRegistration *next = g_first->next;
        FreeRegistration(g_first);
        g_first = next;
    }
    g_last = nullptr;
}

SpmRecord *SPM_MatchScheme(int status, const HeaderBlock *response, HeaderNode **match,
                           int *report)
{
    if (report)
        *report = 0;
    if (status < 0)
        status = -status;
    if (response) {
        // Headers form the outer loop, so their order in the response counts before registration
        // order: a later registration that matches the first header beats an earlier one that
        // matches the second. *match is left untouched when nothing matches.
        for (HeaderNode *header = response->firstHeader; header; header = header->next)
            for (const SchemeRegistration *reg = g_first; reg; reg = reg->next)
                if (Matches(reg, header)) {
                    if (match)
                        *match = header;
                    return reg->record;
                }
    }
    if (report)
        *report = status == 401 ? SPM_TEXT_NO_AUTH : status == 402 ? SPM_TEXT_NO_PAYMENT : 0;
    return nullptr;
}
