// The response-header parser on arbitrary bytes split into receive blocks at
// arbitrary places, the parameter parser on every header it keeps, and the
// composer on what they made.
//
// Checked: kept headers have non-empty names and values without line
// breaks or surrounding blanks; parameters have names and only "," or ";"
// (or no) separators; a composed block never carries a line break inside a
// line, and reading it back gives the same headers.
//
// Input: a series of pieces, each a length byte followed by that many bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/mem.h"
#include "net/httpmsg.h"
#include "net/inbuf.h"

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

bool IsBlankOrBreak(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

InputBuffer *Chain(const std::vector<std::string> &pieces)
{
    InputBuffer *first = NBUF_New(1);
    if (!first)
        return nullptr;
    InputBuffer *last = first;
    bool used = false;
    for (const std::string &p : pieces) {
        if (used && static_cast<size_t>(NBUF_SIZE - last->end) >= p.size()) {
            // Sometimes pieces share a block, as several receives would.
            if (p.size() % 3 == 0) {
                std::memcpy(last->data + last->end, p.data(), p.size());
                last->end += static_cast<int>(p.size());
                continue;
            }
        }
        InputBuffer *b = used ? NBUF_New(1) : first;
        if (!b)
            break;
        if (used)
            last->next = b;
        std::memcpy(b->data, p.data(), p.size());
        b->end = static_cast<int>(p.size());
        last = b;
        used = true;
    }
    return first;
}

Headers HeadersOf(const HeaderBlock *block)
{
    Headers out;
    for (const HeaderNode *n = block->firstHeader; n; n = n->next)
        out.emplace_back(n->name, n->value);
    return out;
}

void CheckParams(const HeaderNode *parsed)
{
    for (const HeaderParam *p = parsed->firstParam; p; p = p->next) {
        Check(p->name && *p->name);
        Check(!p->separator || !std::strcmp(p->separator, ",") || !std::strcmp(p->separator, ";"));
        Check(!p->firstChild);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> pieces;
    for (size_t i = 0; i < size;) {
        size_t length = data[i++] % 64 + 1;
        if (length > size - i)
            length = size - i;
        if (length == 0)
            break;
        pieces.emplace_back(reinterpret_cast<const char *>(data + i), length);
        i += length;
    }

    InputBuffer *first = Chain(pieces);
    if (!first)
        return 0;
    HeaderBlock *block = HDR_ParseHeaders(first);
    NBUF_FreeChain(first);
    if (!block)
        return 0;

    bool composable = true;
    for (const HeaderNode *n = block->firstHeader; n; n = n->next) {
        Check(n->name && *n->name && n->value && *n->value);
        Check(!std::strchr(n->name, ':') && !std::strchr(n->value, '\n'));
        Check(!IsBlankOrBreak(n->name[0]) && !IsBlankOrBreak(n->name[std::strlen(n->name) - 1]));
        Check(!IsBlankOrBreak(n->value[0]) && !IsBlankOrBreak(n->value[std::strlen(n->value) - 1]));
        for (const char *p = n->name; *p; ++p)
            composable = composable && static_cast<unsigned char>(*p) > ' ' && *p != 127;
        composable = composable && !std::strchr(n->value, '\r');

        HeaderNode *parsed = HDR_ParseParams(n);
        if (parsed) {
            Check(parsed->name && !std::strcmp(parsed->name, n->name));
            CheckParams(parsed);
            HeaderBlock one = {};
            HDR_SetStartLine(&one, "GET", "/", "HTTP/1.0");
            one.firstHeader = one.lastHeader = parsed;
            char *text = HDR_Compose(&one);
            // Parsed pieces come from a value without LF: no new line can appear.
            if (text) {
                const char *lineEnd = std::strstr(text, "\r\n");
                const char *headerEnd = lineEnd ? std::strstr(lineEnd + 2, "\r\n") : nullptr;
                Check(headerEnd && !std::strcmp(headerEnd, "\r\n\r\n"));
            }
            MEM_Free(text);
            MEM_Free(one.startWord1);
            MEM_Free(one.startWord2);
            MEM_Free(one.startWord3);
            HDR_FreeHeaders(parsed);
        }
    }

    // What composes reads back as the same headers.
    HDR_SetStartLine(block, "GET", "/", "HTTP/1.0");
    int error = HDR_OK;
    size_t length = 0;
    char *text = HDR_Compose(block, &error, &length);
    Check(text || error != HDR_ERROR_REFUSED || !composable);
    if (composable)
        Check(text || error == HDR_ERROR_NO_MEMORY);
    if (text) {
        std::string wire(text, length);
        MEM_Free(text);
        std::string rest = wire.substr(wire.find("\r\n") + 2);
        std::vector<std::string> parts;
        for (size_t i = 0; i < rest.size(); i += 4000)
            parts.push_back(rest.substr(i, 4000));
        InputBuffer *again = Chain(parts);
        HeaderBlock *back = again ? HDR_ParseHeaders(again) : nullptr;
        if (back)
            Check(HeadersOf(back) == HeadersOf(block));
        HDR_Free(back);
        NBUF_FreeChain(again);
    }
    HDR_Free(block);
    return 0;
}
