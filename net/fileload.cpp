// The pure part of the "file" protocol: types by suffix, URL to DOS path,
// refused paths and the listing writers.
#include "net/fileload.h"

#include <cctype>
#include <cstring>

#include "core/buffer.h"
#include "core/hash.h"
#include "core/mem.h"
#include "core/str.h"
#include "net/stream.h"
#include "net/url.h"

namespace {

// With both routines NULL the built-in table answers. Each routine is tested on its own, so a
// registry may supply one and leave the other to the table.
FileTypeHooks g_typeHooks;

struct BuiltInType {
    const char *type;
    const char *suffixes;  // each as '.', suffix, blank
    const char *encoding;
};

// The registry's built-in types, for as long as no registry is installed.
const BuiltInType kBuiltInTypes[] = {
    {"text/html", ".htm .html ", "8bit"},
    {"text/plain", ".txt .c .h .ini ", "7bit"},
    {"image/jpeg", ".jpeg .jpg ", "binary"},
    {"image/gif", ".gif ", "binary"},
    {"audio/basic", ".au ", "binary"},
    {"audio/x-aiff", ".aiff ", "binary"},
};

int BuiltInTypeForSuffix(const char *suffix, int *encoding)
{
    // ".", the suffix, " " as the lists hold it.
    char key[FILE_SUFFIX_MAX + 3];
    size_t n = 0;
    key[n++] = '.';
    // The bound leaves room for the blank and the NUL: the dot and 31 characters fill places 0 to
    // 31, and the last two places of the 34 stay free.
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(suffix);
         *p && n < FILE_SUFFIX_MAX + 1; ++p) {
        if (*p != '.')
            key[n++] = static_cast<char>(std::tolower(*p));
    }
    key[n++] = ' ';
    key[n] = '\0';
    for (const BuiltInType &t : kBuiltInTypes) {
        if (std::strstr(t.suffixes, key)) {
            *encoding = ATOM_Get(t.encoding);
            return ATOM_Get(t.type);
        }
    }
    return 0;
}

// The table holds names and not atoms, so the type is compared by its atom's name.
int BuiltInFindType(int type, int *encoding, const char **suffixes)
{
    const char *name = ATOM_Name(type);
    if (!name)
        return 0;
    for (const BuiltInType &t : kBuiltInTypes) {
        if (std::strcmp(t.type, name) == 0) {
            *encoding = ATOM_Get(t.encoding);
            *suffixes = t.suffixes;
            return 1;
        }
    }
    return 0;
}

// Both results are cleared first, so a type of 0 leaves no encoding and no suffixes behind.
// Whatever a hook answers is brought down to 1 or 0.
int FindType(int type, int *encoding, const char **suffixes)
{
    *encoding = 0;
    *suffixes = nullptr;
    if (!type)
        return 0;
    if (g_typeHooks.findType)
        return g_typeHooks.findType(type, encoding, suffixes) ? 1 : 0;
    return BuiltInFindType(type, encoding, suffixes);
}

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}


// The segment as Windows matches it against device names: up to its first
// '.' or ':', without trailing blanks ("nul .txt" and "nul:" are NUL).
bool SegmentIsDevice(const char *segment, size_t length)
{
    size_t n = 0;
    while (n < length && segment[n] != '.' && segment[n] != ':')
        ++n;
    while (n > 0 && segment[n - 1] == ' ')
        --n;
    return FILE_IsDeviceName(segment, n) != 0;
}

// ---- HTML text -----------------------------------------------------------------

// Collects markup for one put; a failed growth is remembered and reported
// once at the end.
struct Markup {
    ByteBuffer buffer;
    bool failed;
};

void Raw(Markup *m, const char *text, size_t length)
{
    // After the first failure nothing more is added, so the writers can put their pieces one after
    // another and leave the check to Put.
    if (!m->failed && BUF_Write(&m->buffer, text, length) < 0)
        m->failed = true;
}

void Raw(Markup *m, const char *text)
{
    Raw(m, text, std::strlen(text));
}

// Text or a double-quoted attribute value, so that a name such as "a<b>&c"
// stays text instead of becoming markup.
void Escaped(Markup *m, const char *text, size_t length)
{
    if (!m->failed && BUF_AppendHtmlEscaped(&m->buffer, text, length) < 0)
        m->failed = true;
}

void Escaped(Markup *m, const char *text)
{
    Escaped(m, text, std::strlen(text));
}

// The name escaped for a URL path segment, then for the attribute.
void EscapedSegment(Markup *m, const char *name)
{
    char *escaped = URL_Escape(name, URL_CLASS_PLUS, 0);
    if (!escaped) {
        m->failed = true;
        return;
    }
    Escaped(m, escaped);
    MEM_Free(escaped);
}

// Sends the collected markup in one piece and releases the buffer whether or not that worked, so
// the Markup needs a new Begin before it is used again. A failed growth sends nothing, which keeps
// half a tag out of the page.
int Put(Stream *stream, Markup *m)
{
    int result = -1;
    if (!m->failed) {
        // A string put: the listing's parts do not end a block of input.
        result = m->buffer.length == 0 || STREAM_PutString(stream, BUF_Data(&m->buffer)) ? 0 : -1;
    }
    BUF_Release(&m->buffer);
    return result;
}

// Must come before the first Raw or Escaped. When it fails there is nothing to put, and the
// callers return without calling Put.
bool Begin(Markup *m)
{
    m->failed = false;
    return BUF_Init(&m->buffer) == 0;
}

// The last separator of [text, text + length), or -1.
long LastSeparator(const char *text, size_t length, int isLocal)
{
    // The index runs one ahead of the character looked at, so that the unsigned count can stop at
    // 0. For a URL '\' is an ordinary character; in the local path "c:\dir" the answer is 2.
    for (size_t i = length; i > 0; --i) {
        char c = text[i - 1];
        if (c == '/' || (isLocal && c == '\\'))
            return static_cast<long>(i - 1);
    }
    return -1;
}

// A heap copy of a segment, unescaped for a URL; NULL when memory runs out.
char *Segment(const char *text, size_t length, int isLocal)
{
    char *copy = STR_DupN(text, length);
    if (copy && !isLocal) {
        size_t decoded = 0;
        URL_Unescape(copy, &decoded);
        copy[decoded] = '\0';  // a decoded NUL ends the name as shown
    }
    return copy;
}

}  // namespace

int FILE_IsDeviceName(const char *name, size_t length)
{
    static const char *const kDevices[] = {"CON", "PRN", "AUX", "NUL"};
    char upper[5] = {};
    // The length test also keeps the copy below within `upper`, whose fifth place stays the
    // closing NUL.
    if (length < 3 || length > 4)
        return false;
    for (size_t i = 0; i < length; ++i)
        upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
    if (length == 3) {
        for (const char *device : kDevices)
            if (std::strcmp(upper, device) == 0)
                return true;
        return false;
    }
    // "com1" is a device, while "COM0" fails on its digit and "COM10" has already failed on its
    // length.
    return (std::strncmp(upper, "COM", 3) == 0 || std::strncmp(upper, "LPT", 3) == 0) &&
           upper[3] >= '1' && upper[3] <= '9';
}

// ---- Types by suffix ----------------------------------------------------------

void FILE_SetTypeHooks(const FileTypeHooks *hooks)
{
    g_typeHooks = hooks ? *hooks : FileTypeHooks{};
}

int FILE_TypeFromSuffix(const char *pathOrUrl, int *encoding)
{
    int dummy = 0;
    int *enc = encoding ? encoding : &dummy;
    const char *text = pathOrUrl ? pathOrUrl : "";
    const char *slash = std::strrchr(text, '/');
    const char *name = slash ? slash + 1 : text;
    // The dot is looked for behind the last '/', so "/v1.2/readme" has no suffix and is plain
    // text. The last dot counts: "a.tar.gz" is looked up as "gz".
    const char *dot = std::strrchr(name, '.');

    char suffix[FILE_SUFFIX_MAX + 1];
    if (!dot) {
        if (*name) {
            *enc = ATOM_Get("8bit");
            return ATOM_Get("text/plain");
        }
        // An empty name, as in a URL ending in '/', stands for a directory's page and is looked up
        // as if it ended in ".html".
        STR_CopyN(suffix, "html", FILE_SUFFIX_MAX);
    } else {
        STR_CopyN(suffix, dot + 1, FILE_SUFFIX_MAX);
    }
    for (char *p = suffix; *p; ++p)
        *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));

    *enc = 0;
    int found = 0;
    // The encoding is collected apart and handed over with a match alone, so an unknown suffix
    // leaves the caller's encoding at 0 even if a hook wrote one.
    int foundEncoding = 0;
    if (g_typeHooks.typeForSuffix)
        found = g_typeHooks.typeForSuffix(suffix, &foundEncoding);
    else
        found = BuiltInTypeForSuffix(suffix, &foundEncoding);
    if (found) {
        *enc = foundEncoding;
        return found;
    }
    return ATOM_Get("application/octet-stream");
}

int FILE_IsRegisteredType(int type, int *encoding)
{
    int dummy = 0;
    const char *suffixes = nullptr;
    return FindType(type, encoding ? encoding : &dummy, &suffixes);
}

int FILE_EncodingForType(int type)
{
    int encoding = 0;
    const char *suffixes = nullptr;
    // A type that is registered without an encoding is treated like an unknown one.
    if (FindType(type, &encoding, &suffixes) && encoding)
        return encoding;
    return ATOM_Get("binary");
}

const char *FILE_SuffixForType(int type)
{
    static char shared[FILE_SUFFIX_MAX + 1];
    int encoding = 0;
    const char *suffixes = nullptr;
    if (!FindType(type, &encoding, &suffixes) || !suffixes)
        return nullptr;
    const char *first = nullptr;
    size_t firstLength = 0;
    // The first suffix is kept as a fallback while the walk looks for one of at most 3 characters:
    // ".jpeg .jpg " gives "jpg", ".htm .html " gives "htm", and ".aiff " has nothing shorter and
    // gives "aiff".
    for (const char *p = suffixes; *p;) {
        while (*p == ' ')
            ++p;
        if (!*p)
            break;
        // The dot is optional here, so a list from a hook may also hold bare suffixes.
        const char *start = *p == '.' ? p + 1 : p;
        const char *end = start;
        while (*end && *end != ' ')
            ++end;
        const size_t length = static_cast<size_t>(end - start);
        if (length > 0) {
            if (!first) {
                first = start;
                firstLength = length;
            }
            if (length <= 3) {
                first = start;
                firstLength = length;
                break;
            }
        }
        p = end;
    }
    if (!first)
        return nullptr;
    STR_CopyN(shared, first, firstLength < FILE_SUFFIX_MAX ? firstLength : FILE_SUFFIX_MAX);
    return shared;
}

// ---- Local paths ------------------------------------------------------------------

char *FILE_UrlToLocalPath(const char *url)
{
    if (!url)
        return nullptr;
    char *host = URL_Parse(url, "", URL_PART_HOST);
    if (!host)
        return nullptr;
    const bool local = !*host || STR_CaseCmp(host, "localhost") == 0;
    MEM_Free(host);
    if (!local)
        return nullptr;

    char *path = URL_Parse(url, "", URL_PART_PATH | URL_PART_PUNCTUATION);
    if (!path)
        return nullptr;
    // A decoded NUL would cut the name short of what the URL says.
    if (URL_UnescapeSafe(path) < 0) {
        MEM_Free(path);
        return nullptr;
    }
    // This comes after the unescaping, so an escaped ':' or '|' marks a drive too. The count of
    // strlen(path) takes in the NUL, as the text moved is one character shorter.
    if ((std::strchr(path, ':') || std::strchr(path, '|')) && path[0] == '/')
        std::memmove(path, path + 1, std::strlen(path));  // "/c|/x" is "c|/x"

    int separators = 0;
    for (char *p = path; *p; ++p) {
        if (*p == '|')
            *p = ':';
        else if (*p == '/')
            *p = '\\';
        // Counted after the replacement, so a '\' that was in the URL from the start counts as
        // well. "/c|/dir/" arrives here as "c|/dir/" and becomes "c:\dir\" with two separators,
        // which then loses its last one; "c:\" has one and stays a root.
        if (*p == '\\')
            ++separators;
    }
    size_t length = std::strlen(path);
    if (length > 0 && path[length - 1] == '\\' && separators > 1)
        path[length - 1] = '\0';  // c:\ keeps it, c:\dir\ loses it
    return path;
}

int FILE_IsRefusedPath(const char *path)
{
    if (!path)
        return 1;
    // The second character is read only when the first is a separator, so an empty path does not
    // lead past its NUL.
    if (IsSeparator(path[0]) && IsSeparator(path[1]))
        return 1;  // \\host\share, \\.\device, \\?\...
    const char *p = path;
    // The drive is skipped so that "c:nul" is tested as "nul"; SegmentIsDevice would otherwise
    // stop at the ':' and see just "c".
    if (std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':')
        p += 2;
    // Every segment is tested and not just the last, so "c:\aux\x.htm" is refused as well as
    // "c:\dir\aux.h". Runs of separators count as one.
    while (*p) {
        while (IsSeparator(*p))
            ++p;
        const char *start = p;
        while (*p && !IsSeparator(*p))
            ++p;
        if (p > start && SegmentIsDevice(start, static_cast<size_t>(p - start)))
            return 1;
    }
    return 0;
}

// ---- Listings ---------------------------------------------------------------------

int FILE_WriteDirectoryHeading(Stream *stream, const char *pathOrUrl, int isLocal)
{
    const char *text = pathOrUrl ? pathOrUrl : "";
    const size_t length = std::strlen(text);
    const long split = LastSeparator(text, length, isLocal);
    if (split < 0)
        return 0;  // a drive ("c:") has no heading

    // In the local path "c:\dir\sub" the split is at 6 and the separator before it at 2, so `last`
    // is "sub" and `parent` is "dir". "c:\dir" has no earlier separator, and its parent is "c:".
    const size_t at = static_cast<size_t>(split);
    char *last = Segment(text + at + 1, length - at - 1, isLocal);
    const long before = LastSeparator(text, at, isLocal);
    const size_t parentStart = before < 0 ? 0 : static_cast<size_t>(before) + 1;
    char *parent = Segment(text + parentStart, at - parentStart, isLocal);
    Markup m;
    // Begin is tried last, so on this way out there is no buffer to release, just the two
    // segments.
    if (!last || !parent || !Begin(&m)) {
        MEM_Free(last);
        MEM_Free(parent);
        return -1;
    }

    // An empty last segment means that the text ends in its separator, as "c:\" does; it gets a
    // fixed heading and no link upwards.
    if (!*last) {
        Raw(&m, "<TITLE>Top Level Directory</TITLE>\n<H1>Top Level</H1>\n");
    } else {
        Raw(&m, "<TITLE>");
        Escaped(&m, last);
        Raw(&m, " directory</TITLE>\n<H1>");
        Escaped(&m, last);
        Raw(&m, "</H1>\n");
        // Relative to the directory's own URL this names its parent.
        Raw(&m, "<A HREF=\"");
        EscapedSegment(&m, last);
        Raw(&m, "/..\">Up to ");
        // For "/dir" the parent's name is empty, and "/" is shown in its place so that the link
        // keeps a readable text.
        Escaped(&m, *parent ? parent : "/");
        Raw(&m, "</A>\n");
    }
    MEM_Free(last);
    MEM_Free(parent);
    return Put(stream, &m);
}

int FILE_WriteDirectoryEntry(Stream *stream, const char *directoryUrl, const char *name,
                             int isDirectory)
{
    const char *url = directoryUrl ? directoryUrl : "";
    const char *entry = name ? name : "";
    Markup m;
    if (!Begin(&m))
        return -1;
    Raw(&m, "<A HREF=\"");
    Escaped(&m, url);
    const size_t urlLength = std::strlen(url);
    if (urlLength == 0 || url[urlLength - 1] != '/')
        Raw(&m, "/");
    // The name is still plain text and needs the URL escape as well, whereas the directory's URL
    // above is escaped for the markup alone.
    EscapedSegment(&m, entry);
    Raw(&m, "\">");
    if (isDirectory) {
        // Raw does not escape, so the angle brackets around a directory's name are written as
        // entities; plain ones would open a tag.
        Raw(&m, "&lt; ");
        Escaped(&m, entry);
        Raw(&m, " &gt; ");
    } else {
        Escaped(&m, entry);
    }
    Raw(&m, "</A>");
    return Put(stream, &m);
}
