// The SGML parser feeding the text/html stream and its document builder,
// on any bytes.
//
// Input: one byte of options (bit 0 "Strict_HTML", bit 1 a requested
// fragment "a", bit 2 forms that collect option and text-area text, bit 3
// a window with layout and scrolling, bit 4 running out of memory after as
// many allocations as the next byte says, bit 5 a response in UTF-8), four
// bytes seeding the block splits, then the page.  Every element chain must
// be whole, every text inside the pool, and, while memory lasts, the page
// fed in one block must give the same elements as the same bytes in the
// seeded blocks.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/mem.h"
#include "html/builder.h"
#include "html/document.h"
#include "html/dtd.h"
#include "html/sgml.h"
#include "tests/html/testpage.h"

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

int g_strict;
int Strict()
{
    return g_strict;
}
const SgmlHost kHost = {nullptr, nullptr, nullptr, Strict};

int g_window;
int g_scrolls;

void Reformat(BrowserWindow *)
{
}

int Scroll(BrowserWindow *, int32_t)
{
    return ++g_scrolls % 3 == 0;  // clamped now and then
}

void FormStart(HtmlBuilder *b, int element, const int *, const char *const *)
{
    if (element == HTML_TEXTAREA) {
        BUF_Clear(&b->textArea);
        b->inTextArea = 1;
    } else if (element == HTML_OPTION) {
        b->optionTextLength = 0;
        b->optionText[0] = '\0';
        b->collectingOption = 1;
    }
}

void FormEnd(HtmlBuilder *b, int element)
{
    if (element == HTML_TEXTAREA)
        b->inTextArea = 0;
    else if (element == HTML_OPTION || element == HTML_SELECT)
        b->collectingOption = 0;
    Check(b->optionTextLength >= 0 && b->optionTextLength <= HTML_TEXT_MAX);
    Check(b->optionText[b->optionTextLength] == '\0');
}

void CheckText(const Document *d, int32_t offset, int32_t length)
{
    Check(length >= 0 && offset >= 0);
    Check(static_cast<int64_t>(offset) + length <= d->pool.length);
}

// The document as text, after checking its chain and texts.
std::string Render(const Document *d)
{
    Check(d->elementCount >= 0 && d->elementCount <= d->elementCapacity);
    Check(d->pool.length < d->pool.capacity && d->pool.data[d->pool.length] == 0);
    std::string out;
    int32_t previous = -1, seen = 0;
    for (int32_t i = d->elementCount > 0 ? 0 : -1; i >= 0; i = d->elements[i].next) {
        Check(i < d->elementCount && ++seen <= d->elementCount);
        const Element &e = d->elements[i];
        Check(e.previous == previous);
        previous = i;
        CheckText(d, e.textOffset, e.textLength);
        CheckText(d, e.anchorOffset, e.anchorLength);
        CheckText(d, e.nameOffset, e.nameLength);
        Check(e.style < HTML_SLOT_COUNT);
        out += std::to_string(e.type) + ':' + std::to_string(e.flags) + ':' +
               std::to_string(e.align) + ':' + std::to_string(e.count) + ':' +
               std::to_string(e.fontSize) + ':' + std::to_string(e.charFlags) + ':';
        out.append(d->pool.data + e.textOffset, static_cast<size_t>(e.textLength));
        out += '\n';
    }
    Check(seen == d->elementCount);
    Check(d->elementCount == 0 || previous == d->lastElement);
    int lists = 0;
    for (int32_t i = 0; i < d->elementCount; ++i) {
        lists += d->elements[i].type == ELEM_LIST_ON;
        lists -= d->elements[i].type == ELEM_LIST_OFF;
        Check(lists >= 0);
    }
    return out;
}

// Builds the page and returns its rendering ("" when set-up ran out of memory).
std::string Run(const char *bytes, int length, uint32_t seed, int options, long failAfter)
{
    BrowserWindow *window =
        (options & 8) ? reinterpret_cast<BrowserWindow *>(&g_window) : nullptr;
    TestPage page;
    if (!TESTPAGE_Open(&page, {.url = (options & 2) ? "http://fuzz.example/dir/page.html#a"
                                                    : "http://fuzz.example/dir/page.html",
                               .window = window,
                               .enterHistory = 1,
                               .charset = (options & 32) ? "utf-8" : nullptr}))
        return std::string();
    if (failAfter >= 0)
        MEM_FailAfter(failAfter);
    int at = 0;
    while (at < length) {
        int size = length - at;
        if (seed) {
            seed = seed * 1103515245u + 12345u;
            int limit = static_cast<int>((seed >> 16) % 64) + 1;
            if (size > limit)
                size = limit;
        }
        TESTPAGE_Put(&page, bytes + at, static_cast<size_t>(size));
        at += size;
    }
    TESTPAGE_End(&page);
    MEM_FailAfter(-1);
    std::string rendered = Render(page.document);
    TESTPAGE_Close(&page);
    return rendered;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 6 || size > (1u << 20))
        return 0;
    const int options = data[0];
    g_strict = options & 1;
    SGML_SetHost(&kHost);
    HtmlBuilderHooks hooks = {};
    if (options & 4) {
        hooks.formStart = FormStart;
        hooks.formEnd = FormEnd;
    }
    if (options & 8) {
        hooks.reformat = Reformat;
        hooks.scrollToElement = Scroll;
    }
    HTML_SetBuilderHooks(&hooks);
    const long failAfter = (options & 16) ? static_cast<long>(data[1]) * 4 : -1;
    uint32_t seed = 1u | (static_cast<uint32_t>(data[2]) << 24) |
                    (static_cast<uint32_t>(data[3]) << 16) |
                    (static_cast<uint32_t>(data[4]) << 8) | data[5];
    const char *bytes = reinterpret_cast<const char *>(data + 6);
    const int length = static_cast<int>(size - 6);

    const std::string whole = Run(bytes, length, 0, options, failAfter);
    const std::string split = Run(bytes, length, seed, options, failAfter);
    if (failAfter < 0)
        Check(whole == split);
    HTML_SetBuilderHooks(nullptr);
    return 0;
}
