// The URL text routines of navigation, and its hook record (kept here, in
// the part without Win32, because completing a URL asks the disk cache).
#include "ui/nav.h"

#include <cctype>
#include <cstring>

#include "core/str.h"

namespace {

NavHooks g_hooks;

bool IsBlank(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Length of the text, which may fill the buffer unterminated: it is then
// cut to size - 1.
size_t BoundedLength(char *text, size_t size)
{
    size_t length = 0;
    while (length < size && text[length])
        ++length;
    if (length == size) {
        --length;
        text[length] = '\0';
    }
    return length;
}

// Where the authority of a "scheme://" URL starts, or NULL when the URL has
// none.
const char *AuthorityStart(const char *url)
{
    size_t scheme = STR_SchemeLength(url);
    if (!scheme || url[scheme + 1] != '/' || url[scheme + 2] != '/')
        return nullptr;
    return url + scheme + 3;
}

const char *AuthorityEnd(const char *start)
{
    return start + std::strcspn(start, "/?#");
}

}  // namespace

void NAV_SetHooks(const NavHooks *hooks)
{
    g_hooks = hooks ? *hooks : NavHooks{};
}

const NavHooks *NAV_GetHooks()
{
    return &g_hooks;
}

int NAV_CompleteURL(char *text, size_t size)
{
    if (!text || size == 0)
        return -1;
    size_t length = BoundedLength(text, size);
    while (length > 0 && IsBlank(text[length - 1]))
        --length;
    text[length] = '\0';
    size_t start = 0;
    while (start < length && IsBlank(text[start]))
        ++start;
    if (start > 0) {
        std::memmove(text, text + start, length - start + 1);
        length -= start;
    }
    if (length == 0)
        return 0;

    if (const char *colon = std::strchr(text, ':')) {
        if (!std::memchr(text, '.', static_cast<size_t>(colon - text)))
            return 0;  // it names its scheme
    }
    if (g_hooks.cacheMapsUrl && g_hooks.cacheMapsUrl(text))
        return 0;

    const char *scheme = "http://";
    if (std::strstr(text, "ftp"))
        scheme = "ftp://";
    else if (std::strstr(text, "gopher"))
        scheme = "gopher://";
    size_t schemeLength = std::strlen(scheme);
    if (length + schemeLength >= size)
        return -1;
    std::memmove(text + schemeLength, text, length + 1);
    std::memcpy(text, scheme, schemeLength);
    return 0;
}

int NAV_NormalizeURL(char *text, size_t size)
{
    if (!text || size == 0)
        return -1;
    size_t length = BoundedLength(text, size);
    size_t scheme = STR_SchemeLength(text);
    for (size_t i = 0; i < scheme; ++i)
        text[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    // The default port goes, as from a link: "http://h:80/" is "http://h/".
    const char *port = STR_SchemeIs(text, "http") ? ":80" : STR_SchemeIs(text, "gopher") ? ":70" : nullptr;
    if (const char *start = port ? AuthorityStart(text) : nullptr) {
        char *end = text + (AuthorityEnd(start) - text);
        if (end - start > 3 && std::memcmp(end - 3, port, 3) == 0) {
            std::memmove(end - 3, end, std::strlen(end) + 1);
            length -= 3;
        }
    }
    if (std::strncmp(text, "http://", 7) != 0 || std::strchr(text + 7, '/'))
        return 0;
    // The path goes where the host ends: after a query or fragment the '/'
    // would change what is asked for.
    if (length + 1 >= size)
        return -1;
    char *end = const_cast<char *>(AuthorityEnd(text + 7));
    std::memmove(end + 1, end, std::strlen(end) + 1);
    *end = '/';
    return 0;
}
