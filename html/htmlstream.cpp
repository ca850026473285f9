#include "html/htmlstream.h"

#include <cstring>

#include "core/hash.h"
#include "core/mem.h"
#include "core/str.h"
#include "html/utf8.h"
#include "net/mime.h"
#include "net/request.h"
#include "net/url.h"

namespace {

HtmlStreamHooks g_hooks;

constexpr int kNoMemoryText = 20055;

const StructuredClass kHtmlClass = {
    "text/html",      HTML_Free,         HTML_Abort,     HTML_PutCharacter,
    HTML_PutString,   HTML_PutBlock,     HTML_StartElement, HTML_EndElement,
    HTML_PutEntity,   HTML_PutSource,    HTML_BlockDone,
};

// White space of the markup: never a byte of 0x80 or above.
bool IsWhite(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

HtmlStream *StreamOf(StructuredStream *target)
{
    return reinterpret_cast<HtmlStream *>(target);
}

bool Known(const HtmlStream *s, int element)
{
    return element >= 0 && element < s->dtd->elementCount;
}

// Empty and unstacked elements never stay open, so they are not recorded.
bool Stacked(const HtmlStream *s, int element)
{
    const int content = s->dtd->elements[element].content;
    return content != DTD_CONTENT_EMPTY && content != DTD_CONTENT_UNSTACKED;
}

// COMMENT, and the elements whose content the DTD does not show (scripts,
// style sheets), drop their text also when a page writer puts it there.
bool ShowsNoText(const HtmlStream *s, int element)
{
    return element == HTML_COMMENT ||
           (Known(s, element) && s->dtd->elements[element].content == DTD_CONTENT_HIDDEN);
}

bool IsLiteral(int element)
{
    return element == HTML_LISTING || element == HTML_PLAINTEXT || element == HTML_PRE ||
           element == HTML_TEXTAREA || element == HTML_XMP;
}

// The start tags that apply a pending style before their operation.
bool FlushesAtStart(int element)
{
    switch (element) {
    case HTML_A: case HTML_B: case HTML_BR: case HTML_CITE: case HTML_CODE: case HTML_DFN:
    case HTML_EM: case HTML_HR: case HTML_I: case HTML_IMAGE: case HTML_IMG: case HTML_INPUT:
    case HTML_ISINDEX: case HTML_LI: case HTML_P: case HTML_S: case HTML_SAMP:
    case HTML_SELECT: case HTML_STRIKE: case HTML_STRONG: case HTML_TABLE:
    case HTML_TEXTAREA: case HTML_TT: case HTML_U: case HTML_VAR:
        return true;
    default:
        return false;
    }
}

bool FlushesAtEnd(int element)
{
    return element == HTML_A || element == HTML_CAPTION || element == HTML_CENTER ||
           element == HTML_HL || element == HTML_TABLE || element == HTML_TR;
}

void FlushIfPending(HtmlStream *s)
{
    if (s->stylePending)
        HTML_FlushStyle(s);
}

// A line end becomes a blank where blanks collapse anyway; in preformatted
// text it must stay a line end, also inside CODE or A within PRE.
int TextCharacter(const HtmlStream *s, int c)
{
    if (c == '\r' && s->builder->styleInfo.collapse)
        return ' ';
    return c;
}

void Push(HtmlStream *s, int element)
{
    if (s->top < s->stack + HTML_OPEN_MAX) {
        ++s->top;
        s->top->askedStyle = s->askedStyle;
        s->top->element = element;
    } else {
        ++s->unrecorded;
    }
}

// Elements close innermost first, so the unrecorded ones go before any
// recorded entry; the base entry always stays.
void Pop(HtmlStream *s)
{
    if (s->unrecorded > 0)
        --s->unrecorded;
    else if (s->top > s->stack)
        --s->top;
}

void CloseOpenMap(HtmlStream *s)
{
    if (s->openMap && g_hooks.closeMap)
        g_hooks.closeMap(s->openMap);
    s->openMap = nullptr;
}

void DropOpenMap(HtmlStream *s)
{
    if (s->openMap && g_hooks.abortMap)
        g_hooks.abortMap(s->openMap);
    s->openMap = nullptr;
}

// The stream's own parts; the builder and the sink are the callers'.
void FreeRecord(HtmlStream *s)
{
    CHUNK_Free(s->title);
    CHUNK_Free(s->titleInput);
    MEM_Free(s->documentUrl);
    MEM_Free(s);
}

const char *Value(const int *present, const char *const *values, int i)
{
    if (!present[i])
        return nullptr;
    return values[i] ? values[i] : "";
}

// A scheme, [A-Za-z][A-Za-z0-9+.-]* before a ':', begins the text.
bool HasScheme(const char *text)
{
    auto letter = [](unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    if (!letter(*p))
        return false;
    while (letter(*p) || (*p >= '0' && *p <= '9') || *p == '+' || *p == '.' || *p == '-')
        ++p;
    return *p == ':';
}

void SetBase(HtmlStream *s, const char *href)
{
    char *copy = STR_Dup(href);
    if (!copy)
        return;
    const char *trimmed = URL_Strip(copy);
    // An empty BASE would leave every later address relative.
    if (*trimmed)
        STR_CopyN(s->baseUrl, trimmed, HTML_BASE_URL_MAX);
    MEM_Free(copy);
}

void StartMap(HtmlStream *s, const int *present, const char *const *values)
{
    CloseOpenMap(s);
    const char *name = Value(present, values, HTML_MAP_NAME);
    if (name && g_hooks.openMap)
        s->openMap = g_hooks.openMap(name, s->documentUrl, s->baseUrl);
}

void AddArea(HtmlStream *s, const int *present, const char *const *values)
{
    if (!s->openMap || !g_hooks.addArea)
        return;
    g_hooks.addArea(s->openMap, Value(present, values, HTML_AREA_COORDS),
                    Value(present, values, HTML_AREA_HREF), present[HTML_AREA_NOHREF],
                    Value(present, values, HTML_AREA_SHAPE));
}

void AddIsIndex(HtmlStream *s, const int *present, const char *const *values)
{
    const char *action = Value(present, values, HTML_ISINDEX_ACTION);
    char *resolved = action && *action ? HTML_ResolveURL(action, s->baseUrl) : nullptr;
    HTML_AddIsIndex(s->builder, resolved ? resolved : (action && *action ? action : s->baseUrl));
    MEM_Free(resolved);
}

// The builder's operation with the element's addresses resolved.
void BuilderStart(HtmlStream *s, int element, const int *present, const char *const *given)
{
    const char *values[DTD_MAX_ATTRIBUTES];
    std::memcpy(values, given, sizeof values);
    char *owned[2] = {};
    HTML_ResolveTagAddresses(element, present, values, s->baseUrl, s->documentUrl,
                             HTML_ResolveURL, owned);
    HTML_StartTag(s->builder, element, present, values);
    MEM_Free(owned[0]);
    MEM_Free(owned[1]);
}

// A character-set name at the start of the text, blanks and quotes around
// it allowed, is UTF-8.
bool NameIsUtf8(const char *p)
{
    auto ends = [](char c) {
        return !c || c == ';' || c == '"' || c == '\'' || IsWhite(static_cast<unsigned char>(c));
    };
    while (*p && (IsWhite(static_cast<unsigned char>(*p)) || *p == '"' || *p == '\''))
        ++p;
    char name[8] = {};
    size_t n = 0;
    for (; !ends(p[n]); ++n) {
        if (n == sizeof name - 1)
            return false;
        name[n] = p[n];
    }
    return UTF8_IsCharsetName(name) != 0;
}

// The charset parameter of a Content-Type value ("text/html; charset=utf-8")
// names UTF-8.
bool ContentNamesUtf8(const char *content)
{
    for (const char *p = content; p && *p; ++p) {
        if (STR_NCaseCmp(p, "charset", 7) != 0)
            continue;
        const char *q = p + 7;
        while (IsWhite(static_cast<unsigned char>(*q)))
            ++q;
        if (*q == '=')
            return NameIsUtf8(q + 1);
    }
    return false;
}

// One character of the title.  Bytes of the input above 0x7F that came
// before the page named UTF-8 are marked, to be decoded once it does.
void PutTitleCharacter(HtmlStream *s, int c, bool input)
{
    if (CHUNK_PutChar(s->title, static_cast<char>(c)) < 0)
        return;
    const bool undecoded = input && c >= 0x80 && !s->utf8;
    if (CHUNK_PutChar(s->titleInput, undecoded ? 1 : 0) < 0) {
        s->title->size--;  // the two stay in step
        return;
    }
    s->titleUndecoded += undecoded;
}

// A title read before the page named UTF-8 (a META after the TITLE) is
// decoded as the text after it is; referenced characters stay as they are.
// In place: decoding never gives more bytes than it takes.
void DecodeTitle(HtmlStream *s)
{
    if (!s->titleUndecoded)
        return;
    char *text = s->title->data;
    char *marks = s->titleInput->data;
    const int length = s->titleInput->size;
    Utf8Decoder decoder = {};
    char out[UTF8_OUT_MAX];
    int written = 0;
    for (int i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        int n;
        if (marks[i]) {
            n = UTF8_Decode(&decoder, c, out);
        } else {
            n = UTF8_Finish(&decoder, out);
            out[n++] = static_cast<char>(c);
        }
        std::memcpy(text + written, out, static_cast<size_t>(n));
        written += n;
        marks[i] = 0;
    }
    const int n = UTF8_Finish(&decoder, out);
    std::memcpy(text + written, out, static_cast<size_t>(n));
    written += n;
    s->titleInput->size = written;
    s->title->size = written;
    s->titleUndecoded = 0;
    if (s->titleEnded) {
        text[s->title->size++] = '\0';  // the terminator's room is still there
        // The title shown and recorded so far was the undecoded one.
        s->builder->titleRecorded = 0;
        HTML_SetTitle(s->builder, text);
    }
}

void EndTitle(HtmlStream *s)
{
    Chunk *t = s->title;
    if (CHUNK_Terminate(t) < 0 && t->size > 0) {
        // No room for the terminator: the last character gives way.
        t->data[t->size - 1] = '\0';
        s->titleInput->size = t->size - 1;
    }
    s->titleEnded = 1;
    HTML_SetTitle(s->builder, t->data ? t->data : "");
}

void ReadAsUtf8(HtmlStream *s)
{
    SGML_DecodeUtf8(s->parser);
    s->utf8 = 1;
    DecodeTitle(s);
}

// A META naming UTF-8 switches the parser's decoding on for the rest of
// the page; one naming any other set leaves the reading as it is.
void ReadMeta(HtmlStream *s, const int *present, const char *const *values)
{
    if (!s->parser)
        return;
    const char *charset = Value(present, values, HTML_META_CHARSET);
    const char *equiv = Value(present, values, HTML_META_HTTP_EQUIV);
    bool utf8 = charset && NameIsUtf8(charset);
    if (!utf8 && equiv && STR_CaseCmp(equiv, "Content-Type") == 0)
        utf8 = ContentNamesUtf8(Value(present, values, HTML_META_CONTENT));
    if (utf8)
        ReadAsUtf8(s);
}

// Frees a stream that never received anything: the parser could not be made.
void Discard(HtmlStream *s)
{
    if (g_hooks.discardBuilder)
        g_hooks.discardBuilder(s->builder);
    else
        HTML_FreeBuilder(s->builder);
    FreeRecord(s);
}

void ReportNoMemory(BrowserWindow *window)
{
    const HtmlBuilderHooks *hooks = HTML_GetBuilderHooks();
    if (hooks->reportError)
        hooks->reportError(window, kNoMemoryText);
}

}  // namespace

// ---- Hooks and installation ---------------------------------------------------

void HTML_SetStreamHooks(const HtmlStreamHooks *hooks)
{
    g_hooks = hooks ? *hooks : HtmlStreamHooks{};
}

const HtmlStreamHooks *HTML_GetStreamHooks()
{
    return &g_hooks;
}

void HTML_InstallStream()
{
    MIME_SetBuiltIn("text/html", HTML_Present);
}

// ---- Creating ---------------------------------------------------------------------

StructuredStream *HTML_NewStream(BrowserWindow *window, Request *request, void *, int, int,
                                 Stream *sink)
{
    auto *s = static_cast<HtmlStream *>(MEM_Alloc(sizeof(HtmlStream)));
    if (!s)
        return nullptr;
    SGML_SetTextRun(&kHtmlClass, HTML_PutText);
    s->base.structuredClass = &kHtmlClass;
    s->dtd = DTD_Html();
    const char *url =
        request && request->target && request->target->currentUrl ? request->target->currentUrl
                                                                   : "";
    s->documentUrl = STR_Dup(url);
    s->title = CHUNK_Create(HTML_TITLE_STEP);
    s->titleInput = CHUNK_Create(HTML_TITLE_STEP);
    s->stack[0].askedStyle = HTML_SLOT_NORMAL;
    s->stack[0].element = -1;
    s->top = s->stack;
    STR_CopyN(s->baseUrl, url, HTML_BASE_URL_MAX);
    if (sink && sink->streamClass) {
        s->sink = sink;
        s->sinkClass = *sink->streamClass;
    }
    if (s->documentUrl && s->title && s->titleInput)
        s->source = BUF_Create();
    if (s->source && g_hooks.createBuilder)
        s->builder = g_hooks.createBuilder(window, request, &s->base, s->source);
    if (!s->builder) {
        BUF_Free(s->source);  // still ours: no document took it
        FreeRecord(s);
        return nullptr;
    }
    if (g_hooks.documentMemoryLimit)
        s->memoryLimit = g_hooks.documentMemoryLimit();
    HTML_BeginDocument(s->builder);
    HTML_SetStyle(s->builder, HTML_SLOT_NORMAL);
    return &s->base;
}

Stream *HTML_Present(BrowserWindow *window, Request *request, void *data, int inputType,
                     int outputFormat, Stream *sink)
{
    StructuredStream *target =
        HTML_NewStream(window, request, data, inputType, outputFormat, sink);
    if (!target) {
        ReportNoMemory(window);
        return nullptr;
    }
    Stream *parser = SGML_New(window, DTD_Html(), target, request);
    if (!parser) {
        Discard(StreamOf(target));
        return nullptr;
    }
    StreamOf(target)->parser = parser;
    if (request && UTF8_IsCharsetName(ATOM_Name(request->charset)))
        ReadAsUtf8(StreamOf(target));
    return parser;
}

char *HTML_ResolveURL(const char *text, const char *base)
{
    char *copy = STR_Dup(text ? text : "");
    if (!copy)
        return nullptr;
    const char *relative = URL_Strip(copy);
    int error = 0;
    char *url = URL_Parse(relative, base, URL_PART_ALL, &error);
    // Resolved, the address would be too long.  Left relative, it would be
    // taken for a host or a scheme of its own when followed; joined to its
    // base, it is refused as the too long address it is.
    if (!url && error == URL_ERROR_TOO_LONG && base && *base && !HasScheme(relative)) {
        const size_t a = std::strlen(base), b = std::strlen(relative);
        if ((url = static_cast<char *>(MEM_Alloc(a + b + 1)))) {
            std::memcpy(url, base, a);
            std::memcpy(url + a, relative, b + 1);
        }
    }
    MEM_Free(copy);
    return url;
}

// ---- Styles ---------------------------------------------------------------------------

void HTML_SetPendingStyle(HtmlStream *stream, int slot)
{
    if (!stream || slot == stream->askedStyle)
        return;
    stream->askedStyle = slot;
    stream->stylePending = 1;
}

void HTML_FlushStyle(HtmlStream *stream)
{
    if (!stream)
        return;
    HTML_SetStyle(stream->builder, stream->askedStyle);
    stream->stylePending = 0;
}

// ---- Text -------------------------------------------------------------------------------

void HTML_PutCharacter(StructuredStream *target, int character)
{
    HtmlStream *s = StreamOf(target);
    const int c = character & 0xFF;
    const int top = s->top->element;
    if (ShowsNoText(s, top))
        return;
    if (IsLiteral(top)) {
        HTML_AddChar(s->builder, c);
        return;
    }
    if (top == HTML_TITLE) {
        PutTitleCharacter(s, IsWhite(c) ? ' ' : c, !SGML_PuttingReference(s->parser));
        return;
    }
    if (s->stylePending) {
        if (IsWhite(c))
            return;
        HTML_FlushStyle(s);
    }
    HTML_AddChar(s->builder, TextCharacter(s, c));
}

// Text between markup, a run at a time: ordinary text goes to the builder
// whole; what needs a look at every byte (comments, the title, a pending
// style waiting for its first non-blank, CR in collapsing text) goes on
// byte by byte.
void HTML_PutText(StructuredStream *target, const char *bytes, int length)
{
    HtmlStream *s = StreamOf(target);
    const int top = s->top->element;
    if (ShowsNoText(s, top) || length <= 0)
        return;
    bool byteByByte = top == HTML_TITLE || s->stylePending;
    if (!byteByByte && !IsLiteral(top) && s->builder->styleInfo.collapse)
        byteByByte = std::memchr(bytes, '\r', static_cast<size_t>(length)) != nullptr;
    if (byteByByte) {
        for (int i = 0; i < length; ++i)
            HTML_PutCharacter(target, static_cast<unsigned char>(bytes[i]));
        return;
    }
    HTML_AddText(s->builder, bytes, length);
}

void HTML_PutString(StructuredStream *target, const char *text)
{
    HtmlStream *s = StreamOf(target);
    if (!text)
        return;
    const int top = s->top->element;
    if (ShowsNoText(s, top))
        return;
    if (IsLiteral(top)) {
        HTML_AddString(s->builder, text);
        return;
    }
    if (top == HTML_TITLE) {
        for (const char *p = text; *p; ++p)
            PutTitleCharacter(s, static_cast<unsigned char>(*p), false);
        return;
    }
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    if (s->stylePending) {
        while (IsWhite(*p))
            ++p;
        if (!*p)
            return;
        HTML_FlushStyle(s);
    }
    for (; *p; ++p)
        HTML_AddChar(s->builder, TextCharacter(s, *p));
}

void HTML_PutBlock(StructuredStream *target, const char *bytes, int length)
{
    for (int i = 0; bytes && i < length; ++i)
        HTML_PutCharacter(target, static_cast<unsigned char>(bytes[i]));
}

void HTML_PutEntity(StructuredStream *target, int entity)
{
    const Dtd *dtd = StreamOf(target)->dtd;
    if (entity >= 0 && entity < dtd->entityCount)
        HTML_PutString(target, dtd->entityTexts[entity]);
}

int HTML_PutSource(StructuredStream *target, const char *bytes, int length)
{
    HtmlStream *s = StreamOf(target);
    if (s->full)
        return SGML_SOURCE_FULL;
    if (length <= 0)
        return 0;
    if (!bytes || !s->source)
        return -1;
    if (s->memoryLimit) {
        // Measured once a block: the sum is cheap, but not free per byte.
        s->uncounted += length;
        if (s->uncounted >= HTML_MEASURE_EVERY) {
            s->uncounted = 0;
            if (HTML_PageMemory(s) >= s->memoryLimit) {
                s->full = 1;
                return SGML_SOURCE_FULL;
            }
        }
    }
    return BUF_Write(s->source, bytes, static_cast<size_t>(length)) < 0 ? -1 : 0;
}

size_t HTML_PageMemory(const HtmlStream *s)
{
    if (!s || !s->builder)
        return 0;
    const HtmlBuilder *b = s->builder;
    size_t sum = DOC_MemoryUse(b->document);
    if (b->textArea.capacity > 0)
        sum += static_cast<size_t>(b->textArea.capacity);
    return sum;
}

void HTML_BlockDone(StructuredStream *target)
{
    HtmlBuilder *b = StreamOf(target)->builder;
    const Document *d = b ? b->document : nullptr;
    // A requested fragment that has not come yet (or never comes) must not
    // hold the page back until the load ends: it is laid out block by block
    // as a page without one, and scrolled to the fragment once that is there.
    if (d && !d->complete && b->pendingFragment && b->fragmentElement < 0) {
        const HtmlBuilderHooks *hooks = HTML_GetBuilderHooks();
        if (hooks->reformatHandling && !hooks->reformatHandling())
            return;
        if (hooks->lowerBusyLevel && b->window)
            hooks->lowerBusyLevel(b->window);
        if (hooks->reformat && b->window && d->elementCount > 1)
            hooks->reformat(b->window);
        return;
    }
    HTML_ScrollToFragment(b);
}

// ---- Tags ---------------------------------------------------------------------------------

void HTML_StartElement(StructuredStream *target, int element, const int *present,
                       const char *const *values)
{
    HtmlStream *s = StreamOf(target);
    if (!Known(s, element))
        return;
    static const int kNone[DTD_MAX_ATTRIBUTES] = {};
    static const char *const kNoValues[DTD_MAX_ATTRIBUTES] = {};
    if (!present || !values) {
        present = kNone;
        values = kNoValues;
    }
    if (FlushesAtStart(element))
        FlushIfPending(s);

    switch (element) {
    case HTML_BASE:
        if (present[HTML_BASE_HREF] && values[HTML_BASE_HREF])
            SetBase(s, values[HTML_BASE_HREF]);
        break;
    case HTML_TITLE:
        CHUNK_Clear(s->title);
        CHUNK_Clear(s->titleInput);
        s->titleUndecoded = 0;
        s->titleEnded = 0;
        break;
    case HTML_H1: case HTML_H2: case HTML_H3: case HTML_H4: case HTML_H5: case HTML_H6:
    case HTML_H7:
        HTML_SetPendingStyle(s, HTML_SLOT_H1 + (element - HTML_H1));
        break;
    case HTML_ADDRESS:
        HTML_SetPendingStyle(s, HTML_SLOT_ADDRESS);
        break;
    case HTML_BLOCKQUOTE:
        HTML_SetPendingStyle(s, HTML_SLOT_BLOCKQUOTE);
        break;
    case HTML_LISTING:
    case HTML_XMP:
    case HTML_PLAINTEXT:
    case HTML_PRE:
        HTML_SetPendingStyle(s, HTML_StyleSlotOf(element));
        FlushIfPending(s);
        break;
    case HTML_MAP:
        StartMap(s, present, values);
        break;
    case HTML_AREA:
        AddArea(s, present, values);
        break;
    case HTML_ISINDEX:
        AddIsIndex(s, present, values);
        break;
    case HTML_META:
        ReadMeta(s, present, values);
        break;
    default:
        BuilderStart(s, element, present, values);
        break;
    }

    if (Stacked(s, element))
        Push(s, element);
}

void HTML_EndElement(StructuredStream *target, int element)
{
    HtmlStream *s = StreamOf(target);
    if (!Known(s, element))
        return;
    if (Stacked(s, element))
        Pop(s);

    int ownOperation = 1;
    if (element == HTML_TITLE) {
        EndTitle(s);
    } else if (element == HTML_MAP) {
        CloseOpenMap(s);
    } else {
        if (FlushesAtEnd(element))
            FlushIfPending(s);
        ownOperation = HTML_EndTag(s->builder, element);
    }
    if (!ownOperation)
        HTML_SetPendingStyle(s, s->top->askedStyle);
}

// ---- Ending ---------------------------------------------------------------------------------

void HTML_Free(StructuredStream *target)
{
    HtmlStream *s = StreamOf(target);
    FlushIfPending(s);
    BrowserWindow *window = s->builder ? s->builder->window : nullptr;
    if (s->builder && s->builder->document)
        s->builder->document->ended = 1;
    // A page cut at its bound ends as it arrived: complete, kept and shown.
    HTML_EndDocument(s->builder);
    if (s->full && g_hooks.reportPageCut)
        g_hooks.reportPageCut(window, s->documentUrl, s->memoryLimit);
    CloseOpenMap(s);
    if (s->sink && s->sinkClass.free)
        s->sinkClass.free(s->sink);
    FreeRecord(s);
}

void HTML_Abort(StructuredStream *target, int code)
{
    HtmlStream *s = StreamOf(target);
    FlushIfPending(s);
    // No more of the page comes: it is laid out as it stands, last line
    // and all, though it stays incomplete (not kept, fetched again).
    if (s->builder && s->builder->document)
        s->builder->document->ended = 1;
    HTML_AbortDocument(s->builder);
    DropOpenMap(s);
    if (s->sink && s->sinkClass.abort)
        s->sinkClass.abort(s->sink, code);
    FreeRecord(s);
}
