// A laid-out document, or its selected part, as plain text: CR LF line
// ends, running text wrapped at 72 columns, a tab for every two nesting
// levels at the start of a line, 72 hyphens for a rule.  Used by Save As
// (plain text) and Copy.
#pragma once

#include "core/buffer.h"
#include "html/document.h"

constexpr int DOC_TEXT_COLUMNS = 72;

// The whole document; NULL when the buffer cannot be made.  Writes that
// fail for lack of memory are lost.  The caller frees it with BUF_Free.
ByteBuffer *DOC_DocumentText(const Document *document);
// The selection [start, end); NULL when nothing is selected or the buffer
// cannot be made.
ByteBuffer *DOC_SelectionText(const Document *document);
