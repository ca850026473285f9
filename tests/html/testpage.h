// Building a document from HTML text the way a page load does: through the
// program's own "text/html" stream inside an SGML parser (HTML_Present),
// with a builder hook of the tests' own that makes a plain document (no
// window record, no document cache).  Shared by the tests, fuzz targets and
// benchmarks; header only, so that each of them needs nothing but the html
// module.
//
//     TestPage page;
//     TESTPAGE_Open(&page, {.url = "http://example.org/a.html#frag"});
//     TESTPAGE_Put(&page, html.data(), html.size(), 256);
//     TESTPAGE_End(&page);            // the stream's free ends the document
//     ... page.document ...
//     TESTPAGE_Close(&page);          // frees the document and the request
#pragma once

#include <cstddef>

#include "core/hash.h"
#include "core/mem.h"
#include "html/builder.h"
#include "html/document.h"
#include "html/dtd.h"
#include "html/htmlstream.h"
#include "html/sgml.h"
#include "net/request.h"

struct TestPageOptions {
    // The request's address; a "#name" part becomes the fragment to scroll to.
    const char *url = "http://example.org/dir/page.html";
    BrowserWindow *window = nullptr;  // of the stream and the builder
    int enterHistory = 0;             // the request's history flag
    StyleSheet *styleSheet = nullptr;  // the document's sheet, set before any text
    const char *charset = nullptr;    // the response's character set, NULL for none
};

struct TestPage {
    Request *request = nullptr;
    Stream *parser = nullptr;      // until the page is ended or aborted
    Document *document = nullptr;  // made by the stream's builder; owned here
};

namespace testpage_detail {

inline const TestPageOptions *g_options;  // of the page being opened
inline TestPage *g_page;

inline HtmlBuilder *CreateBuilder(BrowserWindow *window, Request *request, StructuredStream *,
                                  ByteBuffer *source)
{
    const LoadTarget *target = request ? request->target : nullptr;
    const int enterHistory = request && (request->flags & REQ_FLAG_HISTORY) ? 1 : 0;
    HtmlBuilder *builder =
        HTML_NewBuilder(window, enterHistory, target ? target->currentFragment : nullptr);
    Document *document = builder ? DOC_New(target ? target->currentUrl : nullptr) : nullptr;
    if (!document) {
        HTML_FreeBuilder(builder);
        return nullptr;  // the source stays the stream's
    }
    document->source = source;
    if (g_options)
        document->styleSheet = g_options->styleSheet;
    HTML_BuilderSetDocument(builder, document);
    if (g_page)
        g_page->document = document;
    return builder;
}

inline void FreeDocument(Document *document)
{
    if (!document)
        return;
    DOC_Destroy(nullptr, document);
    MEM_Free(document);
}

// The parser could not be made: the builder and its empty document go.
inline void DiscardBuilder(HtmlBuilder *builder)
{
    Document *document = builder ? builder->document : nullptr;
    HTML_FreeBuilder(builder);
    if (g_page && g_page->document == document)
        g_page->document = nullptr;
    FreeDocument(document);
}

}  // namespace testpage_detail

// Frees a document a page handed over (TESTPAGE_Build); NULL is ignored.
inline void TESTPAGE_FreeDocument(Document *document)
{
    testpage_detail::FreeDocument(document);
}

// Ends a page still open, frees its document and its request.
inline void TESTPAGE_Close(TestPage *page)
{
    if (page->parser)
        SGML_Free(page->parser);
    page->parser = nullptr;
    TESTPAGE_FreeDocument(page->document);
    page->document = nullptr;
    if (page->request) {
        REQ_FreeLoadTarget(page->request->target);
        REQ_Free(page->request);
    }
    page->request = nullptr;
}

// The request, the stream and its parser, with the document the stream's
// builder made.  False, with nothing left, when any of them cannot be made.
// The stream hooks other than the builder's stay as they are installed.
inline bool TESTPAGE_Open(TestPage *page, const TestPageOptions &options = {})
{
    *page = TestPage{};
    page->request = REQ_New();
    if (!page->request)
        return false;
    page->request->target = REQ_NewLoadTarget(options.url);
    if (!page->request->target) {
        TESTPAGE_Close(page);
        return false;
    }
    if (options.enterHistory)
        page->request->flags |= REQ_FLAG_HISTORY;
    if (options.charset)
        page->request->charset = ATOM_Get(options.charset);
    const HtmlStreamHooks saved = *HTML_GetStreamHooks();
    HtmlStreamHooks hooks = saved;
    hooks.createBuilder = testpage_detail::CreateBuilder;
    hooks.discardBuilder = testpage_detail::DiscardBuilder;
    HTML_SetStreamHooks(&hooks);
    testpage_detail::g_options = &options;
    testpage_detail::g_page = page;
    page->parser = HTML_Present(options.window, page->request, nullptr, 0, 0, nullptr);
    testpage_detail::g_options = nullptr;
    testpage_detail::g_page = nullptr;
    HTML_SetStreamHooks(&saved);
    if (!page->parser) {
        TESTPAGE_Close(page);
        return false;
    }
    return true;
}

// The bytes through the parser in blocks of `block` bytes (0: one block).
inline void TESTPAGE_Put(TestPage *page, const char *bytes, size_t length, size_t block = 0)
{
    if (!page->parser)
        return;
    const size_t step = block ? block : (length ? length : 1);
    for (size_t at = 0; at < length; at += step) {
        const size_t n = length - at < step ? length - at : step;
        SGML_PutBlock(page->parser, bytes + at, static_cast<int>(n));
    }
}

// End of data: the stream's free ends the document (complete).
inline void TESTPAGE_End(TestPage *page)
{
    if (page->parser)
        SGML_Free(page->parser);
    page->parser = nullptr;
}

// The load failed or was stopped: the stream's abort ends the document.
inline void TESTPAGE_Abort(TestPage *page, int code)
{
    if (page->parser)
        SGML_Abort(page->parser, code);
    page->parser = nullptr;
}

// The whole page in blocks of `block` bytes (0: one block) and its end: the
// document, which the caller frees with TESTPAGE_FreeDocument, or NULL when
// memory ran out before the stream was made.
inline Document *TESTPAGE_Build(const char *bytes, size_t length,
                                const TestPageOptions &options = {}, size_t block = 0)
{
    TestPage page;
    if (!TESTPAGE_Open(&page, options))
        return nullptr;
    TESTPAGE_Put(&page, bytes, length, block);
    TESTPAGE_End(&page);
    Document *document = page.document;
    page.document = nullptr;
    TESTPAGE_Close(&page);
    return document;
}
