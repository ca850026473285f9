/*
 * Makes and frees Requests and load targets, decides whether a URL goes through a proxy, and picks
 * and runs the protocol that loads it. PROTO_LoadWithRedirect pushes PROTO_LoadThread, which asks
 * PROTO_Choose for a Protocol and then hands on its LoadArgs or calls a direct load. The outcome
 * comes back through a slot, and a moved outcome starts another round with a fresh Request on the
 * same target. The protocol list and cache hooks are global, and a built-in scheme cannot load
 * until PROTO_SetBuiltin has given it a loader.
 */
#include "net/request.h"

#include <cctype>
#include <cstring>

#include "core/hash.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/str.h"
#include "net/nethost.h"
#include "net/stream.h"
#include "net/url.h"

namespace {

// Schemes longer than this are no scheme for the protocol or proxy choice.
constexpr size_t kMaxScheme = 15;

// NULL and "" count alike as not set.
bool IsEmpty(const char *text)
{
    return !text || !*text;
}

// Length of the URL's scheme, or 0 when it has none or it is too long.
size_t SchemeLength(const char *url)
{
    size_t length = STR_SchemeLength(url);
    return length <= kMaxScheme ? length : 0;
}

// A scheme name of that length is the protocol's name; names ignore case.
bool NameIs(const char *text, size_t length, const char *name)
{
    // The length is compared first, so a name that is only a prefix, such as "http" against
    // "https", does not match.
    return std::strlen(name) == length && STR_NCaseCmp(text, name, static_cast<int>(length)) == 0;
}

// Splits at the last '#': *base gets the text before it, *fragment the text
// after it (NULL when there is no '#' or nothing follows it).
int SplitFragment(const char *url, char **base, char **fragment)
{
    *base = nullptr;
    *fragment = nullptr;
    // With "a#b#c" the base becomes "a#b" and the fragment "c". A trailing '#', as in "a#", is cut
    // off and leaves the fragment NULL.
    const char *hash = std::strrchr(url, '#');
    if (!hash) {
        *base = STR_Dup(url);
        return *base ? 0 : -1;
    }
    *base = STR_DupN(url, static_cast<size_t>(hash - url));
    if (!*base)
        return -1;
    if (hash[1]) {
        *fragment = STR_Dup(hash + 1);
        // On failure the base is freed and cleared as well, so the caller gets both strings or has
        // nothing to free.
        if (!*fragment) {
            MEM_Free(*base);
            *base = nullptr;
            return -1;
        }
    }
    return 0;
}

}  // namespace

// ---- Requests ----------------------------------------------------------------

Request *REQ_New()
{
    auto *request = static_cast<Request *>(MEM_Alloc(sizeof(Request)));
    if (!request)
        return nullptr;
    request->conversions = LIST_Create();
    // The default output format, meant for a page on display; REQ_NewWithFormat replaces it when
    // it is given another.
    request->outputFormat = ATOM_Get("www/present");
    if (!request->conversions || !request->outputFormat) {
        REQ_Free(request);
        return nullptr;
    }
    return request;
}

Request *REQ_NewWithFormat(int outputFormat)
{
    Request *request = REQ_New();
    if (!request)
        return nullptr;
    if (FMT_RegisterDefaults(request->conversions) < 0) {
        REQ_Free(request);
        return nullptr;
    }
    // A format of 0 keeps the default that REQ_New has set.
    if (outputFormat)
        request->outputFormat = outputFormat;
    return request;
}

void REQ_Free(Request *request)
{
    if (!request)
        return;
    MEM_Free(request->localPath);
    MEM_Free(request->headText);
    // The conversion list is freed with the Request, so a Request that only borrows its list must
    // clear the field first, as ReleaseCurrent does. The target, sink and source text are left
    // alone and stay with their owners.
    FMT_FreeConversionList(request->conversions);
    MEM_Free(request);
}

Request *REQ_NewForRole(BrowserWindow *, int role)
{
    switch (role) {
    case REQ_ROLE_PAGE:
        return REQ_NewWithFormat(0);
    case REQ_ROLE_INLINE: {
        int format = ATOM_Get("www/inline_image");
        // An atom of 0 must stop here, because REQ_NewWithFormat would take it for the default and
        // present the image as a page.
        return format ? REQ_NewWithFormat(format) : nullptr;
    }
    case REQ_ROLE_POST: {
        int type = ATOM_Get("application/x-www-form-urlencoded");
        if (!type)
            return nullptr;
        Request *request = REQ_NewWithFormat(0);
        if (request) {
            request->method = REQ_METHOD_POST;
            request->contentType = type;
        }
        return request;
    }
    default:
        return nullptr;
    }
}

int REQ_MethodFromName(const char *name)
{
    if (!name)
        return REQ_METHOD_NONE;
    // Method names are compared with case, so "get" gives REQ_METHOD_NONE, which PROTO_LoadThread
    // later turns into GET.
    if (std::strcmp(name, "GET") == 0)
        return REQ_METHOD_GET;
    if (std::strcmp(name, "POST") == 0)
        return REQ_METHOD_POST;
    if (std::strcmp(name, "HEAD") == 0)
        return REQ_METHOD_HEAD;
    return REQ_METHOD_NONE;
}

const char *REQ_MethodName(int method)
{
    switch (method) {
    case REQ_METHOD_GET:
        return "GET";
    case REQ_METHOD_POST:
        return "POST";
    case REQ_METHOD_HEAD:
        return "HEAD";
    default:
        return "INVALID-METHOD";
    }
}

// ---- Load targets -------------------------------------------------------------

LoadTarget *REQ_NewLoadTarget(const char *url)
{
    if (!url)
        return nullptr;
    auto *target = static_cast<LoadTarget *>(MEM_Alloc(sizeof(LoadTarget)));
    if (!target)
        return nullptr;
    if (SplitFragment(url, &target->requestedUrl, &target->requestedFragment) < 0) {
        REQ_FreeLoadTarget(target);
        return nullptr;
    }
    // The current URL and fragment are copies of their own, since a move frees and replaces them
    // while the requested pair stays as it was.
    target->currentUrl = STR_Dup(target->requestedUrl);
    if (!target->currentUrl
        || (target->requestedFragment
            && !(target->currentFragment = STR_Dup(target->requestedFragment)))) {
        REQ_FreeLoadTarget(target);
        return nullptr;
    }
    // The proxy choice is stored with the target, and PROTO_Choose reads it from there. A change
    // of URL therefore has to go through REQ_RetargetLoadTarget, which works it out again.
    target->proxyKind = PROXY_KindForUrl(url);
    return target;
}

int REQ_RetargetLoadTarget(LoadTarget *target, const char *url)
{
    if (!target || !url)
        return -1;
    char *base = nullptr;
    char *fragment = nullptr;
    // All new strings are made before the old ones are released, so a return of -1 leaves the
    // target unchanged.
    if (SplitFragment(url, &base, &fragment) < 0)
        return -1;
    // A new URL without a fragment takes over the one first asked for: a request for "a#top" that
    // moves to "b" ends with URL "b" and fragment "top".
    if (!fragment && target->requestedFragment) {
        fragment = STR_Dup(target->requestedFragment);
        if (!fragment) {
            MEM_Free(base);
            return -1;
        }
    }
    // The url argument is read again after these frees, so it must not point at the target's own
    // current URL.
    MEM_Free(target->currentUrl);
    MEM_Free(target->currentFragment);
    target->currentUrl = base;
    target->currentFragment = fragment;
    target->proxyKind = PROXY_KindForUrl(url);
    // PROTO_LoadThread checks this count and refuses to load a target that has moved more than
    // REQ_MAX_MOVES times.
    ++target->moves;
    return 0;
}

void REQ_FreeLoadTarget(LoadTarget *target)
{
    if (!target)
        return;
    MEM_Free(target->requestedUrl);
    MEM_Free(target->currentUrl);
    MEM_Free(target->requestedFragment);
    MEM_Free(target->currentFragment);
    MEM_Free(target);
}

const char *REQ_CurrentUrl(const Request *request)
{
    const LoadTarget *target = request ? request->target : nullptr;
    // Returns "" in place of NULL, so the result can go straight into a report. The text belongs
    // to the target and lasts only until it is retargeted or freed.
    return target && target->currentUrl ? target->currentUrl : "";
}

// ---- Proxies ------------------------------------------------------------------

namespace {

bool IsSeparator(unsigned char c)
{
    return c <= ' ' || c == 127 || c == ',';
}

// Decimal port of [text, text + length): 0 .. 65535, -1 when it is no number.
long ParsePort(const char *text, size_t length)
{
    // Five digits are enough for 65535 and keep the sum within a long; 99999 still gets through
    // the loop and is refused by the range check at the end.
    if (length == 0 || length > 5)
        return -1;
    long port = 0;
    for (size_t i = 0; i < length; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return -1;
        port = port * 10 + (text[i] - '0');
    }
    return port <= 65535 ? port : -1;
}

// Position of the ':' before the port of a host text, or its length when it
// has none; a bracketed address keeps its own colons.
size_t PortColon(const char *host, size_t length)
{
    // The search runs backwards from the end and stops at the ']' if there is one. In "[::1]:80"
    // the bracket is at 4 and the result is 5; in "[::1]" no colon follows it, so the result is
    // the length, 5.
    size_t from = 0;
    if (const void *close = std::memchr(host, ']', length))
        from = static_cast<size_t>(static_cast<const char *>(close) - host);
    for (size_t i = length; i > from; --i) {
        if (host[i - 1] == ':')
            return i - 1;
    }
    return length;
}

bool EndsWithNoCase(const char *text, size_t textLength, const char *tail, size_t tailLength)
{
    if (tailLength > textLength)
        return false;
    // Compares only the last tailLength characters: the tail "b.com" fits both "b.com" and
    // "a.b.com".
    return STR_NCaseCmp(text + textLength - tailLength, tail, static_cast<int>(tailLength)) == 0;
}

}  // namespace

int PROXY_KindForUrl(const char *url)
{
    // The length only serves to turn away a URL whose scheme is missing or too long.
    size_t length = SchemeLength(url);
    if (length == 0)
        return PROXY_NONE;
    const Preferences *prefs = NET_Prefs();
    int kind = PROXY_NONE;
    const char *server = nullptr;
    if (STR_SchemeIs(url, "ftp")) {
        kind = PROXY_FTP;
        server = prefs->ftpProxy;
    } else if (STR_SchemeIs(url, "gopher")) {
        kind = PROXY_GOPHER;
        server = prefs->gopherProxy;
    } else if (STR_SchemeIs(url, "http")) {
        kind = PROXY_HTTP;
        server = prefs->httpProxy;
    } else {
        return PROXY_NONE;
    }
    // The bypass list is looked at last, so the URL is parsed only when a proxy is set for its
    // scheme.
    if (IsEmpty(server) || PROXY_IsBypassed(url))
        return PROXY_NONE;
    return kind;
}

// Takes host and port from the URL and tries the entries of the no-proxy list one by one until one
// fits. An entry is a host ending, a port after ':', or both, and entries are separated by blanks,
// control characters or commas.
int PROXY_IsBypassed(const char *url)
{
    const char *list = NET_Prefs()->noProxy;
    if (IsEmpty(list) || !url)
        return 0;
    char *hostPart = URL_Parse(url, "", URL_PART_HOST);
    if (!hostPart)
        return 0;

    // The user name and password are not part of the host.
    const char *host = hostPart;
    if (const char *at = std::strrchr(host, '@'))
        host = at + 1;
    size_t hostLength = std::strlen(host);
    // The colon position doubles as the length of the name: "host:8080" gives 4, and a host
    // without a port gives its full length.
    size_t colon = PortColon(host, hostLength);
    size_t nameLength = colon;
    if (nameLength == 0) {
        MEM_Free(hostPart);
        return 0;
    }

    // An absent, empty or unreadable port gives -1, and the scheme's usual port is then used, so
    // an entry with a port also matches URLs that leave it out.
    long port = colon < hostLength ? ParsePort(host + colon + 1, hostLength - colon - 1) : -1;
    if (port < 0) {
        if (STR_SchemeIs(url, "http"))
            port = 80;
        else if (STR_SchemeIs(url, "gopher"))
            port = 70;
        else if (STR_SchemeIs(url, "ftp"))
            port = 21;
        else
            port = 0;
    }
    // A port of 0, written in the URL or left by an unlisted scheme, is compared as 80.
    if (port == 0)
        port = 80;

    int bypassed = 0;
    const char *p = list;
    for (;;) {
        while (*p && IsSeparator(static_cast<unsigned char>(*p)))
            ++p;
        if (!*p)
            break;
        const char *entry = p;
        while (*p && !IsSeparator(static_cast<unsigned char>(*p)))
            ++p;
        size_t entryLength = static_cast<size_t>(p - entry);

        size_t entryName = entryLength;
        long entryPort = -1;  // none
        size_t split = entryLength;  // just past the last ':'
        // Walks back to the last ':'. For "example.com:8080" split ends at 12, so the name is 11
        // characters long and the port text is "8080". Without a colon split reaches 0 and the
        // whole entry is the name.
        while (split > 0 && entry[split - 1] != ':')
            --split;
        if (split > 0) {
            entryName = split - 1;
            // An entry that ends in ':' has no port text; entryPort stays -1 and fits any port.
            if (split < entryLength) {
                entryPort = ParsePort(entry + split, entryLength - split);
                if (entryPort < 0)
                    continue;  // a port that is no number matches nothing
            }
        }
        // A part that the entry leaves out matches everything, so ":8080" bypasses the proxy for
        // any host on that port.
        bool portMatches = entryPort < 0 || entryPort == port;
        bool nameMatches = entryName == 0 || EndsWithNoCase(host, nameLength, entry, entryName);
        if (portMatches && nameMatches) {
            bypassed = 1;
            break;
        }
    }
    MEM_Free(hostPart);
    return bypassed;
}

// ---- Protocols -----------------------------------------------------------------

namespace {

// These records are static and the list only points at them. Apart from view-source they start
// without loaders, and PROTO_LoadThread reports such a protocol like an unknown one.
Protocol g_http = {"http", nullptr, nullptr};
Protocol g_ftp = {"ftp", nullptr, nullptr};
Protocol g_file = {"file", nullptr, nullptr};
Protocol g_gopher = {"gopher", nullptr, nullptr};
Protocol g_news = {"news", nullptr, nullptr};
Protocol g_mailto = {"mailto", nullptr, nullptr};
Protocol g_telnet = {"telnet", nullptr, nullptr};
Protocol g_rlogin = {"rlogin", nullptr, nullptr};
Protocol g_tn3270 = {"tn3270", nullptr, nullptr};
Protocol g_dcache = {"dcache", nullptr, nullptr};
// This record and the disk cache's are left out of the built-in list, so a URL cannot reach them
// by scheme name; PROTO_Choose returns them directly.
Protocol g_viewSource = {"_viewsource_", PROTO_LoadViewSource, nullptr};

// Registration order; each goes to the front, so http ends up first.
Protocol *const kBuiltIns[] = {
    &g_tn3270, &g_rlogin, &g_telnet, &g_mailto, &g_news, &g_gopher, &g_file, &g_ftp, &g_http,
};

List *g_protocols;
ProtoCacheHooks g_cache;

// Builds the list on first use. It is stored only once all built-ins are in it, so after a failure
// the next call starts afresh and no caller sees half a list.
List *Protocols()
{
    if (g_protocols)
        return g_protocols;
    List *list = LIST_Create();
    if (!list)
        return nullptr;
    for (Protocol *p : kBuiltIns) {
        if (LIST_AddObject(list, p) < 0) {
            LIST_Destroy(list);
            return nullptr;
        }
    }
    g_protocols = list;
    return list;
}

Protocol *FindScheme(const char *scheme, size_t length)
{
    List *list = Protocols();
    if (!list)
        return nullptr;
    for (ListNode *node = list->first; node; node = node->next) {
        auto *p = static_cast<Protocol *>(node->object);
        // The first match wins, so a protocol registered later, and thus nearer the front, takes
        // precedence over a built-in of the same name.
        if (p && p->name && NameIs(scheme, length, p->name))
            return p;
    }
    return nullptr;
}

// Tells whether the disk cache can answer without asking the server. A reload or a POST is
// refused, and so is any request while the cache is off or its lookup hook is not set.
bool ServedByDiskCache(const Request *request, const char *url)
{
    const Preferences *prefs = NET_Prefs();
    if (!prefs->diskCacheEnabled || (request->flags & REQ_FLAG_RELOAD) || !g_cache.findEntry
        || request->method == REQ_METHOD_POST)
        return false;
    int readOnly = 0;
    int checked = 0;
    // An entry that is read-only is used whatever the policy. Otherwise policy 0 accepts it,
    // policy 1 accepts it only if it has been checked, and any other value sends the load to the
    // network.
    if (g_cache.findEntry(url, &readOnly, &checked))
        return readOnly || prefs->cacheVerifyPolicy == 0
               || (prefs->cacheVerifyPolicy == 1 && checked);
    // Reached only when there is no entry: a URL that fits a read-only rule still goes to the
    // cache protocol.
    return g_cache.matchesReadOnlyRule && g_cache.matchesReadOnlyRule(url);
}

}  // namespace

int PROTO_Register(Protocol *protocol)
{
    // Fetching the list first puts the built-ins in before the new protocol, which then lands in
    // front of them.
    List *list = Protocols();
    if (!list || !protocol)
        return -1;
    return LIST_AddObject(list, protocol);
}

int PROTO_Unregister(Protocol *protocol)
{
    List *list = Protocols();
    return list ? LIST_RemoveObject(list, protocol) : 0;
}

void PROTO_FreeAll()
{
    LIST_Destroy(g_protocols);
    // Cleared so that the next lookup builds a new list. It will hold the built-ins with the
    // loaders they were given, but no protocol added by PROTO_Register.
    g_protocols = nullptr;
}

Protocol *PROTO_Find(const char *scheme)
{
    return scheme ? FindScheme(scheme, std::strlen(scheme)) : nullptr;
}

int PROTO_SetBuiltin(const char *scheme, ProtoDirectLoad load, ThreadStep loadStep)
{
    if (!scheme)
        return -1;
    Protocol *found = nullptr;
    // The disk cache's record is not among the built-ins searched below, so it is compared by
    // itself.
    if (std::strcmp(scheme, g_dcache.name) == 0) {
        found = &g_dcache;
    } else {
        for (Protocol *p : kBuiltIns) {
            if (std::strcmp(scheme, p->name) == 0)
                found = p;
        }
    }
    if (!found)
        return -1;
    // Both loaders are overwritten, so passing NULL for one removes it.
    found->load = load;
    found->loadStep = loadStep;
    return 0;
}

void PROTO_SetCacheHooks(const ProtoCacheHooks *hooks)
{
    // The hooks are copied, so the caller's record need not outlive the call; NULL clears them and
    // turns off the use of the disk cache.
    g_cache = hooks ? *hooks : ProtoCacheHooks{};
}

// The order of the tests sets the precedence: source text in memory, then the disk cache, then a
// proxy, and the URL's own scheme last.
const Protocol *PROTO_Choose(const Request *request, const LoadTarget *target)
{
    if (!Protocols() || !request || !target || IsEmpty(target->currentUrl))
        return nullptr;
    const char *url = target->currentUrl;
    if (request->sourceText)
        return &g_viewSource;
    if (ServedByDiskCache(request, url))
        return &g_dcache;
    // Anything sent through a proxy is loaded by the http protocol, so an ftp URL with an ftp
    // proxy does not reach the ftp loader.
    if (target->proxyKind != PROXY_NONE)
        return FindScheme("http", 4);
    size_t length = SchemeLength(url);
    return length ? FindScheme(url, length) : nullptr;
}

// ---- Dispatch steps -------------------------------------------------------------

namespace {

void SetOutcome(LoadArgs *args, int outcome)
{
    if (args && args->outcome)
        *args->outcome = outcome;
}

bool HasUrl(const Request *request)
{
    return request && request->target && !IsEmpty(request->target->currentUrl);
}

}  // namespace

// Checks the LoadArgs and passes them on to PROTO_LoadThread. The return value is the state for
// the next call: a failed push returns 1, and the step then runs again with that state to record
// REQ_NO_MEMORY.
int PROTO_StartLoad(BrowserWindow *, int state, void **argument)
{
    auto *args = static_cast<LoadArgs *>(*argument);
    if (state == 1 || state == THR_ABORT) {
        SetOutcome(args, state == 1 ? REQ_NO_MEMORY : REQ_FAILED);
        return THR_FINISHED;
    }
    if (!args)
        return THR_FINISHED;
    if (!HasUrl(args->request)) {
        SetOutcome(args, 0);
        return THR_FINISHED;
    }
    if (!args->request->outputFormat)
        args->request->outputFormat = ATOM_Get("www/present");
    // When the frame cannot be pushed the scheduler reports the memory.
    if (THR_Call(PROTO_LoadThread, args) < 0)
        return 1;
    *argument = nullptr;
    // The LoadArgs belong to the pushed step now, which is why the slot has been emptied.
    return THR_FINISHED;
}

int PROTO_LoadThread(BrowserWindow *window, int state, void **argument)
{
    auto *args = static_cast<LoadArgs *>(*argument);
    if (state == 1 || state == THR_ABORT) {
        SetOutcome(args, state == 1 ? REQ_NO_MEMORY : REQ_FAILED);
        return THR_FINISHED;
    }
    if (!args || !args->request) {
        SetOutcome(args, REQ_FAILED);
        return THR_FINISHED;
    }
    Request *request = args->request;
    if (request->method == REQ_METHOD_NONE)
        request->method = REQ_METHOD_GET;
    // The failed mark of an earlier load is cleared, so the flag afterwards speaks for this load
    // alone.
    request->flags &= ~REQ_FLAG_FAILED;

    // REQ_DONE together with the failed flag means that the load ended and its error has been
    // reported; PROTO_LoadWithRedirect turns that pair into a result of 0.
    if (request->target && request->target->moves > REQ_MAX_MOVES) {
        NET_ReportError(window, NET_TEXT_TOO_MANY_MOVES, REQ_CurrentUrl(request));
        request->flags |= REQ_FLAG_FAILED;
        SetOutcome(args, REQ_DONE);
        return THR_FINISHED;
    }

    const Protocol *protocol = PROTO_Choose(request, request->target);
    if (!protocol || (!protocol->load && !protocol->loadStep)) {
        NET_ReportError(window, NET_TEXT_NO_PROTOCOL, REQ_CurrentUrl(request));
        request->flags |= REQ_FLAG_FAILED;
        SetOutcome(args, REQ_DONE);
        return THR_FINISHED;
    }
    // When a protocol has both loaders the step is used. It takes over the LoadArgs and writes the
    // outcome itself, so nothing is set here.
    if (protocol->loadStep) {
        if (THR_Call(protocol->loadStep, args) < 0)
            return 1;
        *argument = nullptr;
        return THR_FINISHED;
    }
    // A direct load runs to its end inside this call and returns its outcome.
    SetOutcome(args, protocol->load(request, window));
    return THR_FINISHED;
}

namespace {

// The working record of PROTO_LoadWithRedirect; it replaces the caller's
// RedirectArgs, whose two fields it repeats.
struct RedirectWork {
    Request *request;
    int *result;
    Request *first;    // the caller's
    Request *current;  // the first, or the Request of the latest move
    // The pushed load writes here through a pointer, so the working record must stay in place
    // until that load has ended.
    int outcome;
    // Counts the rounds of this call, apart from the count kept in the target.
    int moves;
};

void SetResult(RedirectWork *work, int value)
{
    if (work->result)
        *work->result = value;
}

// A Request for the moved target that keeps what the fetch is for (flags,
// sink, file name, output format, conversions), so a download stays a raw
// download and a HEAD stays a HEAD.  Only a POST becomes a GET, without its
// body.  The conversion list is the first Request's, lent for the move.
Request *NewMovedRequest(const Request *first)
{
    // The fields not set below depend on MEM_Alloc returning zeroed memory; the header texts,
    // local path and content type start out empty.
    auto *moved = static_cast<Request *>(MEM_Alloc(sizeof(Request)));
    if (!moved)
        return nullptr;
    moved->method = first->method == REQ_METHOD_POST ? REQ_METHOD_GET : first->method;
    moved->conversions = first->conversions;
    moved->sink = first->sink;
    moved->outputFormat = first->outputFormat;
    // The target is shared and not copied, so the new Request loads whatever URL the target holds
    // by now.
    moved->target = first->target;
    moved->referrer = first->referrer;
    // Flags that describe a finished transfer are left behind, because they belong to the response
    // that announced the move.
    moved->flags = first->flags & ~REQ_FLAGS_OF_TRANSFER;
    moved->saveAsName = first->saveAsName;
    moved->sourceText = first->sourceText;
    return moved;
}

// What the load learned belongs to the caller's Request.  The form Request
// keeps its body type for the next submission.
void CopyResults(Request *first, Request *moved)
{
    // Replaces only the transfer flags; those that say what the first Request is for are kept.
    first->flags = (first->flags & ~REQ_FLAGS_OF_TRANSFER) | (moved->flags & REQ_FLAGS_OF_TRANSFER);
    first->contentLength = moved->contentLength;
    first->lastModified = moved->lastModified;
    first->expires = moved->expires;
    first->keepAlive = moved->keepAlive;
    if (first->method != REQ_METHOD_POST) {
        first->contentType = moved->contentType;
        first->encoding = moved->encoding;
        first->charset = moved->charset;
        first->boundary = moved->boundary;
    }
    // The text changes owner. Clearing the moved Request's pointer keeps REQ_Free from freeing it
    // a second time, and when there is no new text the first Request keeps its old one.
    if (moved->headText) {
        MEM_Free(first->headText);
        first->headText = moved->headText;
        moved->headText = nullptr;
    }
    if (moved->localPath) {
        MEM_Free(first->localPath);
        first->localPath = moved->localPath;
        moved->localPath = nullptr;
    }
}

// Ends a round: results go to the first Request and the moved one is freed. In the opening round
// the two are the same and nothing is copied or freed. The field is cleared first, so a second
// call does nothing.
void ReleaseCurrent(RedirectWork *work)
{
    Request *current = work->current;
    work->current = nullptr;
    if (!current || current == work->first)
        return;
    CopyResults(work->first, current);
    current->conversions = nullptr;  // lent by the first Request
    REQ_Free(current);
}

// Pushes PROTO_LoadThread for the current Request: 2 to resume after it,
// 1 when it could not be pushed.
int PushLoad(BrowserWindow *window, RedirectWork *work)
{
    auto *args = static_cast<LoadArgs *>(MEM_Alloc(sizeof(LoadArgs)));
    if (!args) {
        NET_ReportError(window, NET_TEXT_NO_MEMORY);
        return 1;
    }
    args->request = work->current;
    args->outcome = &work->outcome;
    // Preset to failure, so a load that ends without writing its outcome is not taken for a
    // success.
    work->outcome = REQ_FAILED;
    if (THR_Call(PROTO_LoadThread, args) < 0) {
        // A step that was not pushed has not taken the record, so it is freed here. The 1 returned
        // brings the caller back in its cleanup state.
        MEM_Free(args);
        return 1;
    }
    return 2;
}

}  // namespace

// Runs one load after another until one ends in something other than a move. State 0 sets up the
// working record and pushes the first load, state 2 judges the load that just ended, and any other
// state cleans up. The caller's result is 1 for success and 0 for everything else.
int PROTO_LoadWithRedirect(BrowserWindow *window, int state, void **argument)
{
    if (state == 0) {
        auto *args = static_cast<RedirectArgs *>(*argument);
        if (!args)
            return THR_FINISHED;
        if (!HasUrl(args->request)) {
            if (args->result)
                *args->result = 0;
            return THR_FINISHED;
        }
        if (!args->request->outputFormat)
            args->request->outputFormat = ATOM_Get("www/present");
        auto *work = static_cast<RedirectWork *>(MEM_Alloc(sizeof(RedirectWork)));
        if (!work) {
            NET_ReportError(window, NET_TEXT_NO_MEMORY);
            if (args->result)
                *args->result = 0;
            return THR_FINISHED;
        }
        work->request = args->request;
        work->result = args->result;
        work->first = args->request;
        work->current = args->request;
        // Both fields have been copied, so the caller's record can go, and the working record
        // takes its place in the slot for the later states.
        MEM_Free(args);
        *argument = work;
        return PushLoad(window, work);
    }

    // Every later state runs on the working record made above.
    auto *work = static_cast<RedirectWork *>(*argument);
    if (!work)
        return THR_FINISHED;
    if (state != 2) {  // 1: no memory (already reported); -1: abort
        ReleaseCurrent(work);
        SetResult(work, 0);
        return THR_FINISHED;
    }

    int outcome = work->outcome;
    // Must come before the tests below: they read the failed flag from the first Request, and
    // NewMovedRequest copies from it too.
    ReleaseCurrent(work);
    Request *first = work->first;
    if (outcome == REQ_DONE) {
        SetResult(work, (first->flags & REQ_FLAG_FAILED) ? 0 : 1);
        return THR_FINISHED;
    }
    if (outcome != REQ_MOVED) {
        SetResult(work, 0);
        return THR_FINISHED;
    }
    // The count starts at 0, so REQ_MAX_MOVES moves are followed and the next one is reported as
    // too many.
    if (++work->moves > REQ_MAX_MOVES) {
        NET_ReportError(window, NET_TEXT_TOO_MANY_MOVES, REQ_CurrentUrl(first));
        first->flags |= REQ_FLAG_FAILED;
        SetResult(work, 0);
        return THR_FINISHED;
    }
    // Built from the first Request in each round, so a POST that moves twice is fetched with GET
    // both times.
    work->current = NewMovedRequest(first);
    if (!work->current) {
        NET_ReportError(window, NET_TEXT_NO_MEMORY);
        SetResult(work, 0);
        return THR_FINISHED;
    }
    return PushLoad(window, work);
}

int PROTO_LoadViewSource(Request *request, BrowserWindow *window)
{
    if (!request)
        return REQ_FAILED;
    // The source goes out as text/plain, so its markup is shown and not interpreted; the Request's
    // conversions and output format decide where it ends up.
    Stream *stream = FMT_StreamStack(window, ATOM_Get("text/plain"), request);
    if (!stream)
        return REQ_FAILED;
    // A stream that refuses the text reports that itself when it is freed;
    // the load has failed all the same.
    if (!STREAM_PutBlock(stream, BUF_Data(request->sourceText), BUF_Length(request->sourceText)))
        request->flags |= REQ_FLAG_FAILED;
    // The stream is freed whether or not it took the text, and REQ_DONE is returned in both cases;
    // only the flag tells them apart.
    STREAM_Free(stream);
    return REQ_DONE;
}
