// A window's document as plain text, with the conversion shown in its
// status bar (a long page takes a while).
#include <windows.h>

#include "core/restext.h"
#include "core/status.h"
#include "core/window.h"
#include "html/plaintext.h"

namespace {

void Step(void *context, int32_t done)
{
    PROG_SetPosition(static_cast<BrowserWindow *>(context), done);
}

ByteBuffer *Convert(BrowserWindow *window, bool selection)
{
    const Document *document = window ? window->document : nullptr;
    if (!document)
        return nullptr;
    // A failed push leaves a placeholder, which the pop takes as well.
    PROG_Push(window, PROG_LEVEL_BUSY,
              RES_GetString(selection ? DOC_TEXT_CONVERTING_SELECTION : DOC_TEXT_FORMATTING));
    PROG_SetRange(window, 0, 100, document->elementCount);
    const PlainProgress progress = {Step, window};
    ByteBuffer *text = selection ? DOC_SelectionText(document, &progress)
                                 : DOC_DocumentText(document, &progress);
    PROG_Pop(window);
    return text;
}

}  // namespace

ByteBuffer *DOC_ToPlainText(BrowserWindow *window)
{
    return Convert(window, false);
}

ByteBuffer *DOC_SelectionToPlainText(BrowserWindow *window)
{
    return Convert(window, true);
}
