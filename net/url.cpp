/*
 * Resolves a URL against a base, simplifies paths, escapes and decodes text, and copies URLs with
 * the login and query hidden. URL_Parse splits both texts with SplitUrl into pieces that point
 * into the caller's strings, switches off the base's pieces that no longer apply, and writes the
 * chosen ones through a Builder into a block the caller frees with MEM_Free. URL_Strip,
 * URL_Simplify and the decoders work in place instead, which is possible because their text never
 * grows. No state is kept between calls.
 */
#include "net/url.h"

#include <cctype>
#include <cstring>

#include "core/mem.h"
#include "core/str.h"

namespace {

// A piece of the caller's text; `present` tells an empty part from a
// missing one.
struct Piece {
    // Not NUL-terminated at the end of the piece, so it is read together with length. The source
    // string must outlive the piece.
    const char *text;
    size_t length;
    bool present;
};

// At most one of absPath and relPath is present. A URL with a host has an absPath, even if an
// empty one.
struct UrlParts {
    Piece scheme;
    Piece host;      // with any user name and port
    Piece absPath;   // after the '/' that starts the path
    Piece relPath;
    Piece fragment;  // after the first '#'
};

// Result under construction; the capacity is worked out beforehand, the
// checks only guard against a miscount.
struct Builder {
    char *text;
    size_t length;
    size_t capacity;  // without the NUL
    // Once set it stays set and later appends do nothing, so one test at the end of URL_Parse
    // catches a failure in an earlier step.
    bool overflow;
};

bool IsAlpha(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

// Length of `text`, but stops counting past `limit`.
size_t BoundedLength(const char *text, size_t limit)
{
    // A text longer than the limit gives limit + 1, which is enough for the caller to reject it
    // without reading the rest.
    size_t n = 0;
    while (n <= limit && text[n])
        ++n;
    return n;
}

Piece MakePiece(const char *text, size_t begin, size_t end)
{
    Piece p;
    p.text = text + begin;
    p.length = end - begin;
    p.present = true;
    return p;
}

bool PieceEquals(const Piece &a, const Piece &b)
{
    return a.length == b.length && std::memcmp(a.text, b.text, a.length) == 0;
}

bool PieceIs(const Piece &a, const char *literal)
{
    size_t n = std::strlen(literal);
    return a.length == n && std::memcmp(a.text, literal, n) == 0;
}

// Schemes are case-insensitive.
bool SchemeEquals(const Piece &a, const Piece &b)
{
    return a.length == b.length
           && STR_NCaseCmp(a.text, b.text, static_cast<int>(a.length)) == 0;
}

UrlParts SplitUrl(const char *text, size_t length)
{
    // Zeroing marks every piece as not present; the steps below fill in just what they find.
    UrlParts parts;
    std::memset(&parts, 0, sizeof parts);

    size_t pos = 0;
    size_t scheme = STR_SchemeLength(text);
    // The scheme's length excludes its ':', so the rest of the URL starts one character further
    // on.
    if (scheme && scheme < length) {
        parts.scheme = MakePiece(text, 0, scheme);
        pos = scheme + 1;
    }

    // The fragment is cut off first, so a '/' or '?' inside it cannot be taken for part of the
    // host or path.
    size_t end = length;
    const void *hash = std::memchr(text + pos, '#', length - pos);
    if (hash) {
        end = static_cast<size_t>(static_cast<const char *>(hash) - text);
        parts.fragment = MakePiece(text, end + 1, length);
    }

    if (end - pos >= 2 && text[pos] == '/' && text[pos + 1] == '/') {
        // The host ends at the path or at a query; with neither, the URL
        // is read as if a '/' followed it.
        size_t h = pos + 2;
        size_t i = h;
        while (i < end && text[i] != '/' && text[i] != '?')
            ++i;
        parts.host = MakePiece(text, h, i);
        if (i < end && text[i] == '/')
            parts.absPath = MakePiece(text, i + 1, end);
        else
            parts.absPath = MakePiece(text, i, end);
    } else if (end > pos && text[pos] == '/') {
        parts.absPath = MakePiece(text, pos + 1, end);
    } else if (end > pos) {
        // Holds at least one character, which URL_Parse relies on when it looks at the first one.
        // A URL that is empty or just a fragment gets neither path piece and so takes the base's
        // path.
        parts.relPath = MakePiece(text, pos, end);
    }
    return parts;
}

void Append(Builder &b, const char *text, size_t length)
{
    // The length never exceeds the capacity, so this subtraction cannot wrap, as adding the two
    // lengths could.
    if (b.overflow || length > b.capacity - b.length) {
        b.overflow = true;
        return;
    }
    std::memcpy(b.text + b.length, text, length);
    b.length += length;
    // The block has one byte more than the capacity, so the NUL fits even when the text is full.
    b.text[b.length] = '\0';
}

void Insert(Builder &b, size_t at, const char *literal)
{
    size_t n = std::strlen(literal);
    if (b.overflow || n > b.capacity - b.length) {
        b.overflow = true;
        return;
    }
    // The count includes the NUL, so the text stays terminated after the shift.
    std::memmove(b.text + at + n, b.text + at, b.length - at + 1);
    std::memcpy(b.text + at, literal, n);
    b.length += n;
}

void Append(Builder &b, const Piece &p)
{
    Append(b, p.text, p.length);
}

void Append(Builder &b, const char *literal)
{
    Append(b, literal, std::strlen(literal));
}

// Writes a host with its port.  Trailing dots of the name go (h. and h are
// one host) but the port stays; the default port of http and gopher goes.
void AppendHost(Builder &b, const Piece &host, const Piece &scheme)
{
    // The name starts after the last '@'. Dots and colons in the login before it are copied as
    // they stand.
    size_t nameStart = 0;
    for (size_t i = 0; i < host.length; ++i)
        if (host.text[i] == '@')
            nameStart = i + 1;
    // A bracketed address has colons of its own, so the search for the port starts at the ']': in
    // "[::1]:80" the port is ":80". Without a closing bracket the first colon counts.
    size_t search = nameStart;
    if (search < host.length && host.text[search] == '[') {
        const void *close = std::memchr(host.text + search, ']', host.length - search);
        if (close)
            search = static_cast<size_t>(static_cast<const char *>(close) - host.text);
    }
    size_t colon = host.length;
    const void *found = std::memchr(host.text + search, ':', host.length - search);
    if (found)
        colon = static_cast<size_t>(static_cast<const char *>(found) - host.text);

    size_t nameEnd = colon;
    // Stops at one character, so a name made up of dots keeps one. "h..:8080" becomes "h:8080".
    while (nameEnd - nameStart > 1 && host.text[nameEnd - 1] == '.')
        --nameEnd;
    Append(b, host.text, nameEnd);

    // The piece starts with its colon, and is empty when there is no port, so appending it then
    // adds nothing.
    Piece port = MakePiece(host.text, colon, host.length);
    if (scheme.present && ((STR_SchemeIs(scheme.text, "http") && PieceIs(port, ":80")) ||
                           (STR_SchemeIs(scheme.text, "gopher") && PieceIs(port, ":70"))))
        return;
    Append(b, port);
}

// Removes dot segments from a path that starts with '/' and has no query;
// ".." at the root goes, so nothing climbs above it.  Returns the new length.
size_t RemoveDotSegments(char *s, size_t n)
{
    // r reads and w writes in the same buffer. w never passes r, so no unread text is overwritten.
    // "/a/b/../c" has written "/a/b" when it meets "..", goes back to "/a" and then adds "/c".
    size_t r = 0;
    size_t w = 0;
    while (r < n) {
        // s[r] is the '/' that starts a segment; each segment is kept or dropped together with it.
        size_t e = r + 1;
        while (e < n && s[e] != '/')
            ++e;
        size_t segment = e - r - 1;
        bool dot = segment == 1 && s[r + 1] == '.';
        bool dotDot = segment == 2 && s[r + 1] == '.' && s[r + 2] == '.';
        if (dot || dotDot) {
            if (dotDot) {
                // Takes back the last segment written and its '/'. At the root w is 0 and nothing
                // happens.
                while (w > 0 && s[w - 1] != '/')
                    --w;
                if (w > 0)
                    --w;
            }
            // For "/a/.." w is back at 0 here, and the result is "/" instead of an empty path.
            if (e == n)
                s[w++] = '/';  // a/b/. and a/b/c/.. name the directory a/b/
            r = e;
        } else {
            std::memmove(s + w, s + r, e - r);
            w += e - r;
            r = e;
        }
    }
    return w;
}

// Simplifies the path written from `pathStart` on, leaving any query alone.
void SimplifyRooted(Builder &b, size_t pathStart)
{
    char *path = b.text + pathStart;
    size_t total = b.length - pathStart;
    // Dots and slashes after the '?' are data, not segments, so the path is measured up to there.
    const void *q = std::memchr(path, '?', total);
    size_t pathLength = q ? static_cast<size_t>(static_cast<const char *>(q) - path) : total;
    size_t newLength = RemoveDotSegments(path, pathLength);
    // Closes the gap between the shortened path and the query. The NUL is not part of the move and
    // is written again below.
    std::memmove(path + newLength, path + pathLength, total - pathLength);
    b.length = pathStart + newLength + (total - pathLength);
    b.text[b.length] = '\0';
}

void SetError(int *error, int value)
{
    if (error)
        *error = value;
}

// Removes `count` characters at `at` from the NUL-terminated `s`.
void RemoveAt(char *s, size_t at, size_t count, size_t &length)
{
    // The extra 1 moves the NUL along with the tail.
    std::memmove(s + at, s + at + count, length - at - count + 1);
    length -= count;
}

// Gives -1 for a NUL as well. The decoders depend on that: for a '%' at the end of the text the
// first digit fails, and the byte behind the NUL is not read.
int HexValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool IsUnsafeByte(unsigned char c)
{
    // A NUL would cut a C string short, and CR or LF would end a line in a line-based protocol
    // such as HTTP.
    return c == '\0' || c == '\r' || c == '\n';
}

// Escaping classes for the codes 32 to 127.
unsigned char ClassOf(unsigned char c)
{
    // Class 0 means that no mask keeps the character. '%' ends up there too, so escaping text
    // twice turns "%20" into "%2520".
    if (c < 32 || c >= 127)
        return 0;
    // The classes nest: what the word class keeps the plus class keeps too, and the path class
    // keeps both and adds '/'.
    if (IsAlpha(c) || IsDigit(c) || c == '*' || c == '-' || c == '.' || c == '@' || c == '_')
        return URL_CLASS_WORD | URL_CLASS_PLUS | URL_CLASS_PATH;
    if (c == '+')
        return URL_CLASS_PLUS | URL_CLASS_PATH;
    if (c == '/')
        return URL_CLASS_PATH;
    return 0;
}

}  // namespace

// Trailing blanks are overwritten with NULs, but leading ones are skipped by moving the pointer.
// The result may therefore point inside the caller's block and must not be freed in its place.
char *URL_Strip(char *text)
{
    if (!text)
        return nullptr;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    size_t n = std::strlen(text);
    while (n > 0 && blank(text[n - 1]))
        text[--n] = '\0';
    while (blank(*text))
        ++text;
    return text;
}

size_t URL_HideCredentials(char *buffer, size_t size, const char *url)
{
    if (!buffer || size == 0)
        return 0;
    buffer[0] = '\0';
    if (!url)
        return 0;
    // Only a "scheme://" URL has a host part that can hold a login.
    const char *skipFrom = nullptr;
    const char *skipTo = nullptr;
    const size_t scheme = STR_SchemeLength(url);
    // The tests run left to right and stop at the NUL, so a short text such as "a:" is not read
    // past its end.
    if (scheme && url[scheme + 1] == '/' && url[scheme + 2] == '/') {
        const char *start = url + scheme + 3;
        const char *end = start + std::strcspn(start, "/?#");
        for (const char *q = end; q > start; --q) {
            if (q[-1] == '@') {
                skipFrom = start;
                skipTo = q;
                break;
            }
        }
    }
    size_t length = 0;
    // Copying stops when just the byte for the NUL is left, so a long URL is cut to fit.
    for (const char *q = url; *q && length + 1 < size; ++q) {
        if (q == skipFrom) {
            // One short of the first character to keep, because the loop's ++q still follows.
            q = skipTo - 1;
            continue;
        }
        buffer[length++] = *q;
    }
    buffer[length] = '\0';
    return length;
}

size_t URL_ShownForm(char *buffer, size_t size, const char *url, int secret)
{
    size_t length = URL_HideCredentials(buffer, size, url);
    if (!secret)
        return length;
    char *query = std::strchr(buffer, '?');
    if (!query)
        return length;
    const size_t at = static_cast<size_t>(query - buffer);
    // "?..." where the query was, cut to fit like the rest.
    const char hidden[] = "?...";
    // The replacement can be longer than the query it covers, so the buffer size is tested again
    // for each character.
    size_t n = 0;
    for (; hidden[n] && at + n + 1 < size; ++n)
        query[n] = hidden[n];
    query[n] = '\0';
    return at + n;
}

char *URL_Parse(const char *url, const char *base, int flags, int *error)
{
    SetError(error, URL_OK);
    if (!url)
        url = "";
    if (!base)
        base = "";
    // Bounding both lengths first also keeps the capacity sum below small.
    size_t urlLength = BoundedLength(url, URL_MAX_LENGTH);
    size_t baseLength = BoundedLength(base, URL_MAX_LENGTH);
    if (urlLength > URL_MAX_LENGTH || baseLength > URL_MAX_LENGTH) {
        SetError(error, URL_ERROR_TOO_LONG);
        return nullptr;
    }

    UrlParts given = SplitUrl(url, urlLength);
    UrlParts from = SplitUrl(base, baseLength);

    // Every piece of either text is written at most once, plus separators.
    Builder b;
    // The separators come to at most seven characters: ':', "//", '/', "/." and '#'. The 16 covers
    // them with room to spare.
    b.capacity = urlLength + baseLength + 16;
    b.length = 0;
    b.overflow = false;
    b.text = static_cast<char *>(MEM_Alloc(b.capacity + 1));
    if (!b.text) {
        SetError(error, URL_ERROR_NO_MEMORY);
        return nullptr;
    }

    const bool punct = (flags & URL_PART_PUNCTUATION) != 0;
    const Piece &scheme = given.scheme.present ? given.scheme : from.scheme;
    if ((flags & URL_PART_SCHEME) && scheme.present) {
        // Written in lower case, so that one URL has one text.
        size_t at = b.length;
        Append(b, scheme);
        for (size_t i = at; i < b.length; ++i)
            b.text[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(b.text[i])));
        if (punct)
            Append(b, ":");
    }

    if (given.scheme.present && from.scheme.present && !SchemeEquals(given.scheme, from.scheme)) {
        from.host.present = false;
        from.absPath.present = false;
        from.relPath.present = false;
        from.fragment.present = false;
    }

    const Piece &host = given.host.present ? given.host : from.host;
    if ((flags & URL_PART_HOST) && host.present) {
        if (punct)
            Append(b, "//");
        AppendHost(b, host, scheme);
    }

    // A URL with its own host also has its own path piece, so the base's paths are out of play
    // anyway; what this decides is whether the base's fragment may still be used. The hosts are
    // compared byte for byte.
    if (given.host.present && from.host.present && !PieceEquals(given.host, from.host)) {
        from.absPath.present = false;
        from.relPath.present = false;
        from.fragment.present = false;
    }

    if (flags & URL_PART_PATH) {
        // Taken as written: dot segments are removed just from paths joined with the base.
        if (given.absPath.present) {
            if (punct)
                Append(b, "/");
            Append(b, given.absPath);
        } else if (from.absPath.present) {
            // With the base path "/a/b?q", the link "c" gives "/a/c" and the link "?z" gives
            // "/a/b?z". Without a relative path the base's path stays whole, query included.
            size_t pathStart = b.length;
            Append(b, "/");
            Append(b, from.absPath);
            if (given.relPath.present && !b.overflow) {
                // Cut the base's last segment, or only its query when the
                // link is a query by itself.
                const char *path = b.text + pathStart;
                // Cutting starts at the query, so a '/' inside the base's query is not taken for
                // the end of a directory.
                const char *query = std::strchr(path, '?');
                size_t cut = query ? static_cast<size_t>(query - b.text) : b.length;
                if (given.relPath.text[0] != '?') {
                    // The base path was written with a leading '/', so this stops there at the
                    // latest and keeps the slash.
                    while (cut > pathStart && b.text[cut - 1] != '/')
                        --cut;
                }
                b.length = cut;
                b.text[cut] = '\0';
                Append(b, given.relPath);
                // After an overflow the text is incomplete and is thrown away at the end, so it is
                // not worked on further.
                if (!b.overflow) {
                    // The base "/a" with the link "..//b" comes out of this as "//b", which the
                    // next step turns into "/.//b".
                    SimplifyRooted(b, pathStart);
                    // Without a host, a path that now starts with "//" would
                    // be read as one next time.
                    if (!host.present && b.text[pathStart + 1] == '/')
                        Insert(b, pathStart, "/.");
                }
            }
        } else if (given.relPath.present) {
            if ((flags & URL_PART_HOST) && punct && host.present &&
                (b.length == 0 || b.text[b.length - 1] != '/'))
                Append(b, "/");
            Append(b, given.relPath);
        } else if (from.relPath.present) {
            Append(b, from.relPath);
        } else {
            // Neither text has a path, so the root is named.
            Append(b, "/");
        }
    }

    if (flags & URL_PART_FRAGMENT) {
        const Piece &fragment = given.fragment.present ? given.fragment : from.fragment;
        // A lone '#' counts as a fragment that is present but empty, and so keeps the base's
        // fragment out.
        if (fragment.present) {
            if (punct)
                Append(b, "#");
            Append(b, fragment);
        }
    }

    // Two texts that are each within the limit can still exceed it once joined, so the result is
    // measured too.
    if (b.overflow || b.length > URL_MAX_LENGTH) {
        MEM_Free(b.text);
        SetError(error, URL_ERROR_TOO_LONG);
        return nullptr;
    }
    // Give back the slack; a failed shrink keeps the larger block.
    char *shrunk = static_cast<char *>(MEM_Realloc(b.text, b.length + 1));
    return shrunk ? shrunk : b.text;
}

void URL_Simplify(char *text)
{
    if (!text)
        return;
    size_t length = std::strlen(text);
    size_t limit = std::strcspn(text, "?#");  // queries and fragments stay

    // Leading dots and slashes are stepped over, so the ".." segments that open a relative path
    // such as "../../a" stay.
    size_t p = 0;
    while (p < limit && (text[p] == '/' || text[p] == '.'))
        ++p;

    // Works on a whole URL, host included, unlike RemoveDotSegments. limit has to shrink with each
    // removal, or the loop would run on into the query.
    while (p < limit) {
        if (text[p] != '/') {
            ++p;
            continue;
        }
        // The segment must end at a '/' or at the limit, so names such as "..a" are not taken for
        // "..".
        bool dotDot = p + 2 < limit && text[p + 1] == '.' && text[p + 2] == '.' &&
                      (p + 3 == limit || text[p + 3] == '/');
        bool dot = !dotDot && p + 1 < limit && text[p + 1] == '.' &&
                   (p + 2 == limit || text[p + 2] == '/');
        if (dotDot) {
            bool atEnd = p + 3 == limit;
            // q: the nearest '/' before this one
            size_t q = p;
            while (q > 0 && text[q - 1] != '/')
                --q;
            bool hasQ = q > 0;
            // q now stands on the '/' that starts the segment before the "..".
            if (hasQ)
                --q;
            if (hasQ && std::strncmp(text + q, "/../", 4) != 0 && (q < 2 || text[q - 1] != '/')) {
                // a/b/../c -> a/c; a/b/.. -> a/ keeps naming a directory
                size_t from = atEnd ? q + 1 : q;
                RemoveAt(text, from, p + 3 - from, length);
                limit -= p + 3 - from;
                // Goes back to the earlier slash, because the text now behind it may be another
                // "..": "/a/b/../../c" needs both removals.
                p = q;
            } else if (hasQ && q >= 2 && text[q - 1] == '/') {
                // q ends the "//" before a host: nothing climbs above it
                size_t from = atEnd ? p + 1 : p;
                RemoveAt(text, from, p + 3 - from, length);
                limit -= p + 3 - from;
            } else {
                // Nothing can be cancelled, so the ".." stays, as in "a/../../b".
                ++p;
            }
        } else if (dot) {
            // "a/./b" loses "/." and becomes "a/b"; at the end the slash is kept, so "a/." becomes
            // "a/".
            size_t from = p + 2 == limit ? p + 1 : p;
            RemoveAt(text, from, p + 2 - from, length);
            limit -= p + 2 - from;
        } else {
            ++p;
        }
    }
}

char *URL_Escape(const char *text, int mask, char extra)
{
    if (!text)
        return nullptr;
    const unsigned char ex = static_cast<unsigned char>(extra);
    // An extra of 0 means that there is no additional character to keep.
    auto keep = [&](unsigned char c) { return (ClassOf(c) & mask) != 0 || (ex && c == ex); };

    size_t length = std::strlen(text);
    size_t count = 0;
    for (size_t i = 0; i < length; ++i)
        if (!keep(static_cast<unsigned char>(text[i])))
            ++count;
    // Rules out a size that wraps around below, which would give a block smaller than the text
    // written into it.
    if (count > (static_cast<size_t>(-1) - length - 1) / 2)
        return nullptr;

    // Each escaped byte grows from one character to three, hence two more per counted byte.
    char *out = static_cast<char *>(MEM_Alloc(length + 2 * count + 1));
    if (!out)
        return nullptr;
    static const char hex[] = "0123456789ABCDEF";
    char *w = out;
    for (size_t i = 0; i < length; ++i) {
        // Has to be unsigned: a negative char shifted right would give an index outside the digit
        // table. The byte 0xE9 becomes "%E9".
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (keep(c)) {
            *w++ = static_cast<char>(c);
        } else {
            *w++ = '%';
            *w++ = hex[c >> 4];
            *w++ = hex[c & 15];
        }
    }
    *w = '\0';
    return out;
}

char *URL_Unescape(char *text, size_t *decodedLength)
{
    if (!text) {
        if (decodedLength)
            *decodedLength = 0;
        return nullptr;
    }
    char *r = text;
    char *w = text;
    while (*r) {
        int high, low;
        // A '%' without two hex digits after it is copied as it is, so "100%" stays. The text is
        // decoded once: "%2541" gives "%41", not "A".
        if (r[0] == '%' && (high = HexValue(static_cast<unsigned char>(r[1]))) >= 0 &&
            (low = HexValue(static_cast<unsigned char>(r[2]))) >= 0) {
            *w++ = static_cast<char>(high * 16 + low);
            r += 3;
        } else {
            *w++ = *r++;
        }
    }
    *w = '\0';
    // "%00" decodes to a NUL inside the text, where strlen would stop; this length counts the
    // bytes behind it as well.
    if (decodedLength)
        *decodedLength = static_cast<size_t>(w - text);
    return text;
}

int URL_UnescapeSafe(char *text)
{
    if (!text)
        return -1;
    // Decoding never lengthens the text, so check the outcome first and
    // decode only when it is clean.
    for (const char *r = text; *r;) {
        int high, low;
        unsigned char c = static_cast<unsigned char>(*r);
        // This test has to match the one in URL_Unescape, or the bytes checked would not be the
        // bytes decoded.
        if (r[0] == '%' && (high = HexValue(static_cast<unsigned char>(r[1]))) >= 0 &&
            (low = HexValue(static_cast<unsigned char>(r[2]))) >= 0) {
            c = static_cast<unsigned char>(high * 16 + low);
            r += 3;
        } else {
            ++r;
        }
        // Checks plain and decoded bytes alike. "a%0Ab" is refused here, and the caller's text is
        // still unchanged.
        if (IsUnsafeByte(c))
            return -1;
    }
    URL_Unescape(text);
    return 0;
}

int URL_HasUnsafeBytes(const char *text, size_t length)
{
    if (!text)
        return 0;
    // Goes by the length and not by a NUL, so it also finds a NUL inside text that URL_Unescape
    // has decoded.
    for (size_t i = 0; i < length; ++i)
        if (IsUnsafeByte(static_cast<unsigned char>(text[i])))
            return 1;
    return 0;
}
