#include "net/httpmsg.h"

#include <cstdint>
#include <cstring>

#include "core/mem.h"
#include "core/str.h"
#include "net/inbuf.h"
#include "net/nethost.h"

namespace {

inline unsigned char Byte(char c)
{
    return static_cast<unsigned char>(c);
}

bool IsEmpty(const char *text)
{
    return !text || !*text;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool IsStripped(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

// ---- Setting texts -------------------------------------------------------------

int HDR_SetString(char **field, const char *text)
{
    if (!field)
        return 0;
    char *copy = nullptr;
    if (!IsEmpty(text)) {
        copy = STR_Dup(text);
        if (!copy) {
            NET_ReportError(nullptr, HDR_TEXT_NO_MEMORY);
            return 0;
        }
    }
    // Copied first: the text may be the field's own.
    MEM_Free(*field);
    *field = copy;
    return 1;
}

int HDR_SetStartLine(HeaderBlock *block, const char *word1, const char *word2, const char *word3)
{
    if (!block)
        return 0;
    return HDR_SetString(&block->startWord1, word1) && HDR_SetString(&block->startWord2, word2)
           && HDR_SetString(&block->startWord3, word3);
}

int HDR_SetConnectHost(HeaderBlock *block, const char *host)
{
    return block ? HDR_SetString(&block->connectHost, host) : 0;
}

// ---- Headers and parameters -------------------------------------------------------

HeaderNode *HDR_AddHeader(HeaderBlock *block, HeaderNode *node)
{
    if (!block || !node)
        return node;
    node->next = nullptr;
    if (block->lastHeader)
        block->lastHeader->next = node;
    else
        block->firstHeader = node;
    block->lastHeader = node;
    return node;
}

int HDR_SetHeader(HeaderNode *node, const char *name, const char *value)
{
    if (!node)
        return 0;
    return HDR_SetString(&node->name, name) && HDR_SetString(&node->value, value);
}

HeaderNode *HDR_NewHeader(HeaderBlock *block, const char *name, const char *value)
{
    auto *node = static_cast<HeaderNode *>(MEM_Alloc(sizeof(HeaderNode)));
    if (!node)
        return nullptr;
    if (!HDR_SetHeader(node, name, value)) {
        HDR_FreeHeaders(node);
        return nullptr;
    }
    return HDR_AddHeader(block, node);
}

HeaderNode *HDR_FindNextHeader(const HeaderNode *after, const char *name)
{
    if (!after || IsEmpty(name))
        return nullptr;
    for (HeaderNode *node = after->next; node; node = node->next) {
        if (node->name && STR_CaseCmp(node->name, name) == 0)
            return node;
    }
    return nullptr;
}

HeaderNode *HDR_FindHeader(const HeaderBlock *block, const char *name)
{
    if (!block || IsEmpty(name))
        return nullptr;
    HeaderNode *first = block->firstHeader;
    if (first && first->name && STR_CaseCmp(first->name, name) == 0)
        return first;
    return HDR_FindNextHeader(first, name);
}

HeaderParam *HDR_AddParam(HeaderNode *node, HeaderParam *param)
{
    if (!node || !param)
        return param;
    param->next = nullptr;
    if (node->lastParam)
        node->lastParam->next = param;
    else
        node->firstParam = param;
    node->lastParam = param;
    return param;
}

HeaderParam *HDR_AddChildParam(HeaderParam *parent, HeaderParam *child)
{
    if (!parent || !child)
        return child;
    child->next = nullptr;
    if (parent->lastChild)
        parent->lastChild->next = child;
    else
        parent->firstChild = child;
    parent->lastChild = child;
    return child;
}

int HDR_SetParam(HeaderParam *param, const char *name, const char *value, const char *separator)
{
    if (!param || IsEmpty(name))
        return 0;
    return HDR_SetString(&param->name, name) && HDR_SetString(&param->value, value)
           && HDR_SetString(&param->separator, separator);
}

HeaderParam *HDR_NewParam(HeaderNode *node, const char *name, const char *value,
                          const char *separator)
{
    if (IsEmpty(name))
        return nullptr;
    auto *param = static_cast<HeaderParam *>(MEM_Alloc(sizeof(HeaderParam)));
    if (!param)
        return nullptr;
    if (!HDR_SetParam(param, name, value, separator)) {
        HDR_FreeParams(param);
        return nullptr;
    }
    return HDR_AddParam(node, param);
}

// ---- Freeing --------------------------------------------------------------------

void HDR_FreeParams(HeaderParam *first)
{
    while (first) {
        HeaderParam *next = first->next;
        HDR_FreeParams(first->firstChild);
        MEM_Free(first->separator);
        MEM_Free(first->name);
        MEM_Free(first->value);
        MEM_Free(first);
        first = next;
    }
}

void HDR_FreeHeaders(HeaderNode *first)
{
    while (first) {
        HeaderNode *next = first->next;
        HDR_FreeParams(first->firstParam);
        MEM_Free(first->name);
        MEM_Free(first->value);
        MEM_Free(first);
        first = next;
    }
}

void HDR_Free(HeaderBlock *block)
{
    if (!block)
        return;
    HDR_FreeHeaders(block->firstHeader);
    MEM_Free(block->startWord1);
    MEM_Free(block->startWord2);
    MEM_Free(block->startWord3);
    MEM_Free(block->connectHost);
    MEM_Free(block->body);
    MEM_Free(block);
}

// ---- Wire text ---------------------------------------------------------------------

namespace {

// Writes into `data`, or only counts when it is NULL; the first pass counts,
// so the text is allocated at its exact size however long the block is.
struct Writer {
    char *data;
    size_t length;
    bool overflow;

    void Put(const char *text, size_t n)
    {
        if (n > SIZE_MAX - 1 - length) {
            overflow = true;
            return;
        }
        if (data)
            std::memcpy(data + length, text, n);
        length += n;
    }
    void Put(const char *text)
    {
        if (text)
            Put(text, std::strlen(text));
    }
    void Put(char c) { Put(&c, 1); }
};

bool HasLineBreak(const char *text)
{
    return text && std::strpbrk(text, "\r\n");
}

// Start words are separated by blanks, so none may hold one.
bool IsSafeWord(const char *text)
{
    for (const char *p = text ? text : ""; *p; ++p) {
        unsigned char c = Byte(*p);
        if (c <= ' ' || c == 127)
            return false;
    }
    return true;
}

bool IsSafeName(const char *text)
{
    return IsSafeWord(text) && !std::strchr(text, ':');
}

bool IsSafeParam(const HeaderParam *param)
{
    for (; param; param = param->next) {
        if (HasLineBreak(param->separator) || HasLineBreak(param->name)
            || HasLineBreak(param->value) || !IsSafeParam(param->firstChild))
            return false;
    }
    return true;
}

bool IsSafeBlock(const HeaderBlock *block)
{
    if (!IsSafeWord(block->startWord1) || !IsSafeWord(block->startWord2)
        || !IsSafeWord(block->startWord3))
        return false;
    for (const HeaderNode *node = block->firstHeader; node; node = node->next) {
        if (IsEmpty(node->name))
            continue;  // left out
        if (!IsSafeName(node->name) || HasLineBreak(node->value)
            || !IsSafeParam(node->firstParam))
            return false;
    }
    return true;
}

void WriteParam(Writer &w, const HeaderParam *param, bool preceded)
{
    if (preceded) {
        w.Put(param->separator);
        w.Put(' ');
    }
    if (param->name)
        w.Put(param->name);
    if (param->name && param->value)
        w.Put('=');
    if (param->value)
        w.Put(param->value);
    bool wrote = param->name || param->value;
    for (const HeaderParam *child = param->firstChild; child; child = child->next)
        WriteParam(w, child, wrote);
}

void WriteBlock(Writer &w, const HeaderBlock *block)
{
    w.Put(block->startWord1);
    w.Put(' ');
    w.Put(block->startWord2);
    w.Put(' ');
    w.Put(block->startWord3);
    w.Put("\r\n", 2);
    for (const HeaderNode *node = block->firstHeader; node; node = node->next) {
        if (IsEmpty(node->name))
            continue;
        w.Put(node->name);
        w.Put(": ", 2);
        size_t afterColon = w.length;
        w.Put(node->value);
        for (const HeaderParam *param = node->firstParam; param; param = param->next)
            WriteParam(w, param, w.length > afterColon);
        w.Put("\r\n", 2);
    }
    w.Put("\r\n", 2);
    if (block->body) {
        w.Put(block->body);
        w.Put("\r\n", 2);
    }
}

}  // namespace

char *HDR_Compose(const HeaderBlock *block, int *error, size_t *length)
{
    int dummyError = 0;
    size_t dummyLength = 0;
    int &why = error ? *error : dummyError;
    size_t &size = length ? *length : dummyLength;
    why = HDR_OK;
    size = 0;
    if (!block || !IsSafeBlock(block)) {
        why = HDR_ERROR_REFUSED;
        return nullptr;
    }
    Writer count = {nullptr, 0, false};
    WriteBlock(count, block);
    if (count.overflow) {
        why = HDR_ERROR_NO_MEMORY;
        return nullptr;
    }
    auto *text = static_cast<char *>(MEM_Alloc(count.length + 1));
    if (!text) {
        why = HDR_ERROR_NO_MEMORY;
        return nullptr;
    }
    Writer w = {text, 0, false};
    WriteBlock(w, block);
    text[w.length] = '\0';
    size = w.length;
    return text;
}

// ---- Parsing -----------------------------------------------------------------------

namespace {

// Cuts blanks, tabs, CR and LF from both ends of [*begin, *end).
void Strip(char **begin, char **end)
{
    while (*begin < *end && IsStripped(**begin))
        ++*begin;
    while (*end > *begin && IsStripped((*end)[-1]))
        --*end;
}

}  // namespace

HeaderBlock *HDR_ParseHeaders(InputBuffer *first, int *error)
{
    if (error)
        *error = HDR_OK;
    auto *block = static_cast<HeaderBlock *>(MEM_Alloc(sizeof(HeaderBlock)));
    if (!block) {
        if (error)
            *error = HDR_ERROR_NO_MEMORY;
        return nullptr;
    }
    for (;;) {
        int why = NBUF_LINE_END;
        char *line = NBUF_ReadHeaderLine(first, &why);
        if (!line) {
            if (why == NBUF_LINE_END)
                break;
            // A NUL cannot be part of a header: the rest must not pass for
            // the body.
            if (error)
                *error = why == NBUF_LINE_NUL ? HDR_ERROR_MALFORMED : HDR_ERROR_NO_MEMORY;
            HDR_Free(block);
            return nullptr;
        }
        if (!*line) {
            MEM_Free(line);
            break;
        }
        char *colon = std::strchr(line, ':');
        if (colon) {
            char *name = line;
            char *nameEnd = colon;
            char *value = colon + 1;
            char *valueEnd = value + std::strlen(value);
            Strip(&name, &nameEnd);
            Strip(&value, &valueEnd);
            *nameEnd = '\0';
            *valueEnd = '\0';
            if (*name && *value && !HDR_NewHeader(block, name, value)) {
                MEM_Free(line);
                HDR_Free(block);
                if (error)
                    *error = HDR_ERROR_NO_MEMORY;
                return nullptr;
            }
        }
        MEM_Free(line);
    }
    return block;
}

namespace {

bool IsSeparator(char c)
{
    return c == ',' || c == ';';
}

// Works through a heap copy of the value, cutting its pieces in place.
struct ParamScanner {
    char *text;
    size_t length;
    size_t at;
    char pending;  // separator met before the next parameter, or 0

    void SkipBlanks()
    {
        while (at < length && IsBlank(text[at]))
            ++at;
    }

    // A value in double quotes, the quotes removed; a backslash takes the
    // next character as it is, so an escaped quote cannot end the value
    // early and let its tail pass for parameters of its own.
    char *Quoted()
    {
        ++at;  // the opening quote
        char *value = text + at;
        size_t out = at;
        while (at < length && text[at] != '"') {
            if (text[at] == '\\' && at + 1 < length)
                ++at;
            text[out++] = text[at++];
        }
        if (at < length)
            ++at;  // the closing quote
        text[out] = '\0';  // out <= at - 1 here, or the end of the text
        SkipBlanks();
        if (at < length && IsSeparator(text[at]))
            pending = text[at++];
        return value;
    }

    char *Unquoted()
    {
        size_t start = at;
        while (at < length && !IsSeparator(text[at]))
            ++at;
        size_t end = at;
        while (end > start && IsBlank(text[end - 1]))
            --end;
        if (at < length)
            pending = text[at++];
        text[end] = '\0';
        return text + start;
    }

    // One parameter: its name, value and separator, or false at the end.
    bool Next(char **name, char **value, char *separator)
    {
        if (at >= length)
            return false;
        *separator = pending;
        pending = 0;
        *value = nullptr;
        SkipBlanks();
        size_t start = at;
        while (at < length && text[at] != '=' && !IsSeparator(text[at]))
            ++at;
        size_t end = at;
        while (end > start && IsBlank(text[end - 1]))
            --end;
        if (at < length && text[at] == '=') {
            ++at;
            SkipBlanks();
            *value = at < length && text[at] == '"' ? Quoted() : Unquoted();
        } else if (at < length) {
            pending = text[at++];
        }
        text[end] = '\0';  // end <= the '=' or separator already passed
        *name = text + start;
        return true;
    }
};

}  // namespace

HeaderNode *HDR_ParseParams(const HeaderNode *node)
{
    if (!node)
        return nullptr;
    auto *result = static_cast<HeaderNode *>(MEM_Alloc(sizeof(HeaderNode)));
    if (!result)
        return nullptr;
    if (!HDR_SetString(&result->name, node->name)) {
        HDR_FreeHeaders(result);
        return nullptr;
    }
    if (!node->value)
        return result;
    char *text = STR_Dup(node->value);
    if (!text) {
        NET_ReportError(nullptr, HDR_TEXT_NO_MEMORY);
        HDR_FreeHeaders(result);
        return nullptr;
    }
    ParamScanner scan = {text, std::strlen(text), 0, 0};
    scan.SkipBlanks();
    bool ok = true;
    if (scan.at >= scan.length) {
        ok = HDR_SetString(&result->value, node->value);
        scan.at = scan.length;
    } else {
        size_t start = scan.at;
        size_t end = start;
        while (end < scan.length && !IsSeparator(text[end]) && !IsBlank(text[end])
               && text[end] != '=')
            ++end;
        if (end < scan.length && text[end] == '=') {
            // name=value from the start: no token, all of it is parameters.
        } else {
            scan.at = end;
            if (end < scan.length) {
                // A blank may stand between the token and its separator.
                scan.SkipBlanks();
                if (scan.at < scan.length && IsSeparator(text[scan.at]))
                    scan.pending = text[scan.at++];
            }
            text[end] = '\0';  // already passed: scan.at > end
            ok = HDR_SetString(&result->value, text + start);
        }
    }
    char *name = nullptr;
    char *value = nullptr;
    char separator = 0;
    while (ok && scan.Next(&name, &value, &separator)) {
        if (!*name)
            continue;  // "a;;b" or a trailing ";" says nothing
        char separatorText[2] = {separator, '\0'};
        ok = HDR_NewParam(result, name, value, separatorText) != nullptr;
    }
    MEM_Free(text);
    if (!ok) {
        HDR_FreeHeaders(result);
        return nullptr;
    }
    return result;
}
