#include "net/httpreq.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/buffer.h"
#include "core/hash.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/str.h"
#include "net/httpmsg.h"
#include "net/nethost.h"
#include "net/request.h"
#include "net/stream.h"
#include "net/url.h"

namespace {

bool IsEmpty(const char *text)
{
    return !text || !*text;
}

bool HasLineBreak(const char *text)
{
    return text && std::strpbrk(text, "\r\n");
}

// Bytes that would end or split the request line, or that no request
// target may carry raw.
bool NeedsEscape(unsigned char c)
{
    return c <= ' ' || c >= 127;
}

// The text with every byte of NeedsEscape as %XX; a '%' already there
// stays, so an escaped URL is sent as it is.
char *EscapeTarget(const char *text)
{
    size_t length = 0;
    for (const char *p = text; *p; ++p)
        length += NeedsEscape(static_cast<unsigned char>(*p)) ? 3 : 1;
    auto *out = static_cast<char *>(MEM_Alloc(length + 1));
    if (!out)
        return nullptr;
    char *w = out;
    for (const char *p = text; *p; ++p) {
        auto c = static_cast<unsigned char>(*p);
        if (NeedsEscape(c)) {
            *w++ = '%';
            *w++ = BUF_HexDigit(c >> 4);
            *w++ = BUF_HexDigit(c & 15);
        } else {
            *w++ = static_cast<char>(c);
        }
    }
    *w = '\0';
    return out;
}

// Text after the last '@' of a host part: the user name and password are
// for the server's own login, not for the connection.
const char *WithoutUserInfo(const char *host)
{
    const char *at = std::strrchr(host, '@');
    return at ? at + 1 : host;
}

// A copy of the first `length` bytes of the URL without the user name and
// password of its "scheme://user:password@host" part: they are for the
// server's own login, and nothing a proxy or a referred server may see.
// NULL (reported) when memory runs out.
char *WithoutCredentials(const char *url, size_t length)
{
    char *text = STR_DupN(url, length);
    if (!text) {
        NET_ReportError(nullptr, HDR_TEXT_NO_MEMORY);
        return nullptr;
    }
    size_t scheme = STR_SchemeLength(text);
    if (scheme && text[scheme + 1] == '/' && text[scheme + 2] == '/') {
        char *host = text + scheme + 3;
        size_t hostLength = std::strcspn(host, "/?#");
        char *at = nullptr;
        for (size_t i = 0; i < hostLength; ++i) {
            if (host[i] == '@')
                at = host + i;
        }
        if (at)
            std::memmove(host, at + 1, std::strlen(at + 1) + 1);
    }
    return text;
}

const char *ProxySetting(int proxyKind)
{
    const Preferences *prefs = NET_Prefs();
    switch (proxyKind) {
    case PROXY_HTTP:
        return prefs->httpProxy;
    case PROXY_GOPHER:
        return prefs->gopherProxy;
    case PROXY_FTP:
        return prefs->ftpProxy;
    default:
        return nullptr;
    }
}

// The texts of a request line and its connect host, made in full before
// any of them goes into a block, so a failure leaves the block as it was.
struct RequestLine {
    char *method;
    char *target;
    char *version;
    char *connectHost;
};

void FreeLine(RequestLine *line)
{
    MEM_Free(line->method);
    MEM_Free(line->target);
    MEM_Free(line->version);
    MEM_Free(line->connectHost);
    *line = RequestLine{};
}

// A URL_Parse result; a failure for lack of memory is reported like a text
// that cannot be copied.
char *ParsePart(const char *url, int parts)
{
    int error = URL_OK;
    char *text = URL_Parse(url, "", parts, &error);
    if (!text && error == URL_ERROR_NO_MEMORY)
        NET_ReportError(nullptr, HDR_TEXT_NO_MEMORY);
    return text;
}

char *Copy(const char *text)
{
    char *copy = STR_Dup(text);
    if (!copy)
        NET_ReportError(nullptr, HDR_TEXT_NO_MEMORY);
    return copy;
}

int MakeLine(int method, const char *url, int proxyKind, RequestLine *line)
{
    *line = RequestLine{};
    // The origin server gets the path; a proxy needs the whole URL.
    char *sent = proxyKind != PROXY_NONE
                     ? WithoutCredentials(url, std::strlen(url))
                     : ParsePart(url, URL_PART_PATH | URL_PART_PUNCTUATION);
    if (!sent)
        return -1;
    line->target = EscapeTarget(*sent ? sent : "/");
    MEM_Free(sent);
    if (!line->target) {
        NET_ReportError(nullptr, HDR_TEXT_NO_MEMORY);
        FreeLine(line);
        return -1;
    }
    line->method = Copy(method == REQ_METHOD_NONE ? "GET" : REQ_MethodName(method));
    line->version = Copy("HTTP/1.0");
    if (!line->method || !line->version) {
        FreeLine(line);
        return -1;
    }

    const char *hostSource = proxyKind != PROXY_NONE ? ProxySetting(proxyKind) : url;
    char *host = ParsePart(hostSource ? hostSource : "", URL_PART_HOST);
    if (!host) {
        FreeLine(line);
        return -1;
    }
    const char *name = WithoutUserInfo(host);
    if (*name) {
        line->connectHost = Copy(name);
        if (!line->connectHost) {
            MEM_Free(host);
            FreeLine(line);
            return -1;
        }
    }
    MEM_Free(host);
    return 0;
}

void Swap(char **field, char **text)
{
    MEM_Free(*field);
    *field = *text;
    *text = nullptr;
}

void InstallLine(HeaderBlock *block, RequestLine *line)
{
    Swap(&block->startWord1, &line->method);
    Swap(&block->startWord2, &line->target);
    Swap(&block->startWord3, &line->version);
    Swap(&block->connectHost, &line->connectHost);
}

// The referrer as it may be sent, in *out (NULL when none may be): only an
// http URL, without user name, password or fragment, nor the query of a
// form that held a password, and nothing that holds a line break.  -1 when
// memory runs out.
int RefererText(const char *referrer, char **out)
{
    *out = nullptr;
    if (IsEmpty(referrer) || HasLineBreak(referrer) || !STR_SchemeIs(referrer, "http"))
        return 0;
    const char *cut = NET_IsSecretUrl(referrer) ? "?#" : "#";
    *out = WithoutCredentials(referrer, std::strcspn(referrer, cut));
    return *out ? 0 : -1;
}

// A header whose value may come from outside: one holding a line break is
// left out rather than let it start a line of its own.
bool AddOutsideHeader(HeaderBlock *block, const char *name, const char *value)
{
    if (HasLineBreak(value))
        return true;
    return HDR_NewHeader(block, name, value) != nullptr;
}

bool AddAcceptHeaders(HeaderBlock *block, const Request *request)
{
    int format = request->outputFormat ? request->outputFormat : ATOM_Get("www/present");
    if (!format)
        return false;
    for (const ListNode *n = request->conversions ? request->conversions->first : nullptr; n;
         n = n->next) {
        const auto *conversion = static_cast<const Conversion *>(n->object);
        if (!conversion || conversion->outputFormat != format)
            continue;
        const char *type = ATOM_Name(conversion->inputType);
        if (IsEmpty(type) || HasLineBreak(type))
            continue;
        HeaderNode *accept = HDR_NewHeader(block, "Accept", type);
        if (!accept)
            return false;
        if (conversion->quality != 1.0f) {
            char quality[64];
            double q = conversion->quality;
            std::snprintf(quality, sizeof quality, "%.3f", q);
            if (!HDR_NewParam(accept, "q", quality, ","))
                return false;
        }
    }
    return true;
}

void FormatDecimal(uint64_t value, char *buffer, size_t size)
{
    char digits[24];
    size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value && n < sizeof digits);
    size_t i = 0;
    while (n > 0 && i + 1 < size)
        buffer[i++] = digits[--n];
    buffer[i] = '\0';
}

HeaderBlock *Fail(HeaderBlock *block)
{
    HDR_Free(block);
    return nullptr;
}

}  // namespace

HeaderBlock *HTTP_BuildRequest(const Request *request)
{
    if (!request || !request->target || IsEmpty(request->target->currentUrl))
        return nullptr;
    const LoadTarget *target = request->target;
    const Preferences *prefs = NET_Prefs();

    auto *block = static_cast<HeaderBlock *>(MEM_Alloc(sizeof(HeaderBlock)));
    if (!block)
        return nullptr;
    block->proxied = static_cast<unsigned char>(target->proxyKind);
    bool post = request->method == REQ_METHOD_POST;
    if (post && !HDR_SetString(&block->body, request->postData))
        return Fail(block);

    RequestLine line;
    if (MakeLine(request->method, target->currentUrl, target->proxyKind, &line) < 0)
        return Fail(block);
    InstallLine(block, &line);

    if (!AddAcceptHeaders(block, request) || !HDR_NewHeader(block, "User-Agent", HTTP_AGENT))
        return Fail(block);
    if (!IsEmpty(prefs->acceptLanguage)
        && !AddOutsideHeader(block, "Accept-Language", prefs->acceptLanguage))
        return Fail(block);
    if (!prefs->keepAliveOff && target->proxyKind != PROXY_HTTP
        && !HDR_NewHeader(block, "Connection", "Keep-Alive"))
        return Fail(block);

    char *referer = nullptr;
    if (RefererText(request->referrer, &referer) < 0)
        return Fail(block);
    if (referer) {
        bool added = HDR_NewHeader(block, "Referer", referer) != nullptr;
        MEM_Free(referer);
        if (!added)
            return Fail(block);
    }

    if (block->proxied && (request->flags & REQ_FLAG_RELOAD)
        && !HDR_NewHeader(block, "Pragma", "no-cache"))
        return Fail(block);

    if (post) {
        const char *type = ATOM_Name(request->contentType);
        if (!IsEmpty(type) && !AddOutsideHeader(block, "Content-type", type))
            return Fail(block);
        char length[24];
        FormatDecimal(block->body ? std::strlen(block->body) : 0, length, sizeof length);
        if (!HDR_NewHeader(block, "Content-length", length))
            return Fail(block);
    }
    return block;
}

int HTTP_RetargetRequest(BrowserWindow *, Request *request, const char *url, HeaderBlock *block)
{
    if (!request || !request->target || !url || !block)
        return 0;
    // The target keeps the URL without the part after its last '#', and
    // takes the proxy kind of the whole text: the line is made for the same.
    const char *hash = std::strrchr(url, '#');
    char *base = hash ? STR_DupN(url, static_cast<size_t>(hash - url)) : STR_Dup(url);
    if (!base) {
        NET_ReportError(nullptr, HDR_TEXT_NO_MEMORY);
        return 0;
    }
    int proxyKind = PROXY_KindForUrl(url);
    RequestLine line;
    int made = *base ? MakeLine(REQ_MethodFromName(block->startWord1), base, proxyKind, &line) : -1;
    MEM_Free(base);
    if (made < 0)
        return 0;
    if (REQ_RetargetLoadTarget(request->target, url) < 0) {
        FreeLine(&line);
        return 0;
    }
    InstallLine(block, &line);
    block->proxied = static_cast<unsigned char>(request->target->proxyKind);
    return 1;
}

char *HTTP_ComposeRequest(const Request *request, HeaderBlock *block, int *error, size_t *length)
{
    if (request && block && request->method == REQ_METHOD_POST
        && !HDR_SetString(&block->body, request->postData)) {
        if (error)
            *error = HDR_ERROR_NO_MEMORY;
        if (length)
            *length = 0;
        return nullptr;
    }
    return HDR_Compose(block, error, length);
}
