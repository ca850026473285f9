#include "html/builder.h"

#include <climits>
#include <cstring>

#include "core/mem.h"
#include "html/builder_parts.h"
#include "html/dtd.h"
#include "html/layout.h"

namespace html_builder {

TextStyle StyleInfo(const HtmlBuilder *b, int slot)
{
    const Document *d = b->document;
    const StyleSheet *sheet = d && d->styleSheet ? d->styleSheet : STYLE_GetDefault();
    const TextStyle *style = sheet ? STYLE_GetStyle(sheet, slot) : nullptr;
    TextStyle info = style ? *style : *STYLE_DefaultStyle(slot);
    if (info.sizeIndex < 1)
        info.sizeIndex = 1;
    if (info.sizeIndex > FONT_SIZE_COUNT)
        info.sizeIndex = FONT_SIZE_COUNT;
    return info;
}

// Stores the text in the pool, cut to what a 16-bit length can name.
int16_t PoolAppend16(Document *document, const char *text, int32_t *offset)
{
    *offset = document->pool.length;
    size_t n = std::strlen(text);
    if (n == 0)
        return 0;
    if (n > static_cast<size_t>(HTML_FIELD16_MAX))
        n = HTML_FIELD16_MAX;
    return static_cast<int16_t>(HTML_PoolAppend(document, text, static_cast<int>(n)));
}

}  // namespace html_builder

using namespace html_builder;

namespace {

const CharsetOps *const g_singleByte = TEXT_SingleByteOps();

bool HasNonWhite(const char *text)
{
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p)
        if (!IsWhite(*p))
            return true;
    return false;
}

Element *Current(HtmlBuilder *b)
{
    Document *d = b->document;
    if (!d || b->currentElement < 0 || b->currentElement >= d->elementCount)
        return nullptr;
    return &d->elements[b->currentElement];
}

// Inside a table but outside every cell.
bool InTableOutsideCell(const HtmlBuilder *b)
{
    const Document *d = b->document;
    int32_t top = IVEC_Top(&d->containers);
    return top >= 0 && top < d->elementCount && d->elements[top].type == ELEM_TABLE;
}

bool NeedsImplicitCell(int type)
{
    return type == ELEM_IMAGE || type == ELEM_RULE || (type >= 8 && type <= ELEM_TEXT_AREA) ||
           type == ELEM_MULTI_LIST || (type >= ELEM_ITEM && type <= 28) || type == ELEM_TABLE;
}

int GrowElements(Document *d)
{
    const int64_t capacity = d->elementCapacity;
    const int64_t choices[2] = {capacity * 3 / 2, capacity + 100};
    for (int64_t next : choices) {
        if (next <= capacity || next > INT32_MAX ||
            static_cast<uint64_t>(next) > SIZE_MAX / sizeof(Element))
            continue;
        // The new room is left as it comes: HTML_AddElement writes every
        // entry whole, and on a first load untouched room costs no page.
        void *block = MEM_GrowArea(d->elements, static_cast<size_t>(next) * sizeof(Element));
        if (!block)
            continue;
        d->elements = static_cast<Element *>(block);
        d->elementCapacity = static_cast<int32_t>(next);
        return 0;
    }
    return -1;
}


// Where the open run's next byte goes, -1 when it needs a new run: the run
// is closed, holds HTML_RUN_MAX bytes, or no longer ends the pool.  Once
// layout split the run while it was still being filled (to show it), the
// bytes go to its last piece, the chain's last element, and the run grows
// as if it had come whole; its length counts from its first piece.
int32_t OpenRunTarget(const HtmlBuilder *b)
{
    const Document *d = b->document;
    const int32_t head = b->currentElement;
    if (!b->textRunOpen || head < 0 || head >= d->elementCount ||
        d->elements[head].type != ELEM_TEXT)
        return -1;
    int32_t target = head;
    const int32_t last = d->lastElement;
    if (last != head && last >= 0 && last < d->elementCount) {
        const Element &piece = d->elements[last];
        if (piece.type == ELEM_TEXT && (piece.flags & LAYOUT_FLAG_CONTINUATION) &&
            piece.textOffset > d->elements[head].textOffset)
            target = last;
    }
    const Element &e = d->elements[target];
    if (e.textLength < 0 || static_cast<int64_t>(e.textOffset) + e.textLength != d->pool.length ||
        static_cast<int64_t>(d->pool.length) - d->elements[head].textOffset >= HTML_RUN_MAX)
        return -1;
    return target;
}

// Bytes the open run may still take (its target known).
int64_t RunRoom(const HtmlBuilder *b)
{
    return HTML_RUN_MAX - (static_cast<int64_t>(b->document->pool.length) -
                           b->document->elements[b->currentElement].textOffset);
}

// An open text run with room for one more byte, or NULL.  A full run, or one
// whose text no longer ends the pool, goes on in a new run.
Element *RunForByte(HtmlBuilder *b)
{
    const int32_t target = OpenRunTarget(b);
    if (target >= 0)
        return &b->document->elements[target];
    if (HTML_AddElement(b, ELEM_TEXT) < 0)
        return nullptr;
    b->textRunOpen = 1;
    return Current(b);
}

// Most bytes of a page: one more byte at the end of the open run, stored
// straight into the single-byte pool.  False, with nothing done, when the
// run is closed or full, no longer ends the pool, or the pool needs to grow.
inline bool AppendToOpenRun(HtmlBuilder *b, int c)
{
    const int32_t index = OpenRunTarget(b);
    if (index < 0)
        return false;
    Document *d = b->document;
    Element &e = d->elements[index];
    TextPool &pool = d->pool;
    if (pool.ops != g_singleByte || pool.shared || !pool.data ||
        static_cast<int64_t>(pool.length) + 1 >= pool.capacity)
        return false;
    pool.data[pool.length++] = static_cast<char>(c);
    ++e.textLength;
    return true;
}

// The general case: a new run when needed, and the pool's own append.
[[gnu::noinline]] void AppendByteSlowly(HtmlBuilder *b, int c)
{
    Element *e = RunForByte(b);
    if (!e)
        return;  // no element to hold it: the text is lost
    if (AppendToOpenRun(b, c))
        return;
    const char byte = static_cast<char>(c);
    TextPool &pool = b->document->pool;
    if (pool.ops && pool.ops->append(&pool, &byte, 1) == 1)
        ++e->textLength;
}

// Collapsing text into the open run, a run at a time: what HTML_AddChar
// does for each byte while the run stays open, stored straight into the
// single-byte pool.  Stops at the first byte that needs more (a closed,
// full or moved run, a pool that must grow); returns where it stopped.
const unsigned char *AppendCollapsed(HtmlBuilder *b, const unsigned char *p,
                                     const unsigned char *end)
{
    const int32_t index = OpenRunTarget(b);
    if (index < 0)
        return p;
    Document *d = b->document;
    Element &e = d->elements[index];
    TextPool &pool = d->pool;
    if (pool.ops != g_singleByte || pool.shared || !pool.data || pool.length < 0)
        return p;
    // Bytes that may still be stored: the run's 16-bit length and the
    // pool's free byte both bound them.
    int64_t room = static_cast<int64_t>(pool.capacity) - pool.length - 1;
    if (room > RunRoom(b))
        room = RunRoom(b);
    char *out = pool.data + pool.length;
    char *const start = out;
    int lineStart = b->lineStart;
    int lastChar = b->lastChar;
    bool wrote = false;
    for (; p < end; ++p) {
        const unsigned char c = *p;
        if (IsWhite(c)) {
            if (!lineStart && lastChar != ' ') {
                if (out - start >= room)
                    break;
                *out++ = ' ';
            }
            lastChar = ' ';
        } else {
            if (out - start >= room)
                break;
            *out++ = static_cast<char>(c);
            lineStart = 0;
            wrote = true;
            lastChar = c;
        }
    }
    const int32_t n = static_cast<int32_t>(out - start);
    pool.length += n;
    e.textLength = static_cast<int16_t>(e.textLength + n);
    b->lineStart = lineStart;
    b->lastChar = lastChar;
    if (wrote)
        b->itemStart = 0;
    return p;
}

void TextAreaChar(HtmlBuilder *b, int c)
{
    // Line ends of the control are CR LF; a CR LF in the page is one.
    if (c == '\r' || c == '\n') {
        if (!(c == '\n' && b->lastChar == '\r' && b->textArea.length >= 2)) {
            BUF_PutByte(&b->textArea, '\r');
            BUF_PutByte(&b->textArea, '\n');
        }
    } else {
        BUF_PutByte(&b->textArea, c);
    }
    b->lastChar = c;
}

void OptionChar(HtmlBuilder *b, int c)
{
    if (c == '\n' || c == '\r')
        return;
    if (IsWhite(c) && b->optionTextLength == 0)
        return;
    if (b->optionTextLength < 0 || b->optionTextLength >= HTML_TEXT_MAX)
        return;
    b->optionText[b->optionTextLength++] = static_cast<char>(c);
    b->optionText[b->optionTextLength] = '\0';
}

}  // namespace

namespace html_builder {

void ImplicitCell(HtmlBuilder *b)
{
    if (InTableOutsideCell(b))
        HTML_TableCell(b, HTML_TD, nullptr, nullptr);
}

void AppendByte(HtmlBuilder *b, int c)
{
    if (!AppendToOpenRun(b, c))
        AppendByteSlowly(b, c);
}

void Outdent(HtmlBuilder *b)
{
    HTML_AddElement(b, ELEM_OUTDENT);
}

void CloseRun(HtmlBuilder *b)
{
    b->textRunOpen = 0;
}

}  // namespace html_builder

// ---- Elements and text -------------------------------------------------------

int32_t HTML_AddElement(HtmlBuilder *builder, int type)
{
    if (!builder || !builder->document)
        return -1;
    HtmlBuilder *b = builder;
    if (b->inTextArea) {
        b->inTextArea = 0;
        if (g_hooks.closeTextArea)
            g_hooks.closeTextArea(b);
    }
    if (NeedsImplicitCell(type) && InTableOutsideCell(b))
        HTML_TableCell(b, HTML_TD, nullptr, nullptr);

    Document *d = b->document;
    if (!d->elements || d->elementCount < 0)
        return -1;
    if (d->elementCount >= d->elementCapacity && GrowElements(d) < 0)
        return -1;
    int32_t imageLinks = -1;
    if (ELEM_IsImageType(type) && (imageLinks = DOC_AddImageLinks(d)) < 0)
        return -1;

    b->textRunOpen = 0;
    b->preformattedStart = 0;
    const int32_t index = d->elementCount++;
    b->previousElement = b->currentElement;
    Element &e = d->elements[index];
    e = Element{};
    // After the chain's last element: the last piece of a run that layout
    // split while it was still being filled, not that run itself.
    const int32_t tail = d->lastElement >= 0 && d->lastElement < index ? d->lastElement : -1;
    if (tail >= 0)
        d->elements[tail].next = index;
    e.previous = tail >= 0 ? tail : b->currentElement;
    e.next = -1;
    d->lastElement = index;
    b->currentElement = index;

    e.type = static_cast<int8_t>(type);
    if (type == ELEM_TEXT)
        e.fontIndex = ELEM_NO_FONT;
    if (imageLinks >= 0)
        e.imageLinks = imageLinks;
    if (b->inAnchor) {
        e.flags |= ELEM_FLAG_ANCHOR;
        e.anchorOffset = b->anchorOffset;
        e.anchorLength = b->anchorLength;
        if (g_hooks.isAnchorVisited) {
            const char *address = TEXT_PoolAddress(&d->pool, b->anchorOffset);
            if (address &&
                g_hooks.isAnchorVisited(address, static_cast<size_t>(b->anchorLength), e.flags))
                e.flags |= ELEM_FLAG_VISITED;
        }
    }
    if (b->inHL)
        e.flags |= ELEM_FLAG_HL;
    if (b->pendingName[0] && (type == ELEM_TEXT || type == ELEM_IMAGE)) {
        e.flags |= ELEM_FLAG_NAME;
        e.nameLength = PoolAppend16(d, b->pendingName, &e.nameOffset);
        if (b->pendingFragment && b->fragmentElement < 0 &&
            std::strcmp(b->pendingName, b->pendingFragment) == 0)
            b->fragmentElement = index;
        b->pendingName[0] = '\0';
    }
    if (type == ELEM_TEXT) {
        e.fontSize = b->styleInfo.sizeIndex;
        e.textOffset = d->pool.length;
        e.textLength = 0;
        if (b->fontDepth > 0) {
            const HtmlFontEntry &font = b->fonts[b->fontDepth - 1];
            if (font.flags & HTML_FONT_SIZE_GIVEN)
                e.fontSize = font.size;
            if (font.flags & HTML_FONT_COLOR_GIVEN) {
                e.textColor = font.color;
                e.flags |= ELEM_FLAG_COLOR;
            }
        }
        e.charFlags = b->charFlags;
    }
    e.style = b->style;
    return index;
}

void HTML_AddChar(HtmlBuilder *builder, int character)
{
    if (!builder || !builder->document)
        return;
    HtmlBuilder *b = builder;
    const int c = character & 0xFF;
    if (b->collectingOption) {
        OptionChar(b, c);
        return;
    }
    if (b->inTextArea) {
        TextAreaChar(b, c);
        return;
    }
    if (b->styleInfo.collapse) {
        if (IsWhite(c)) {
            if (!b->lineStart && !(b->lastChar == ' ' && b->textRunOpen))
                AppendByte(b, ' ');
            b->lastChar = ' ';
            return;
        }
        if (!b->textRunOpen)
            ImplicitCell(b);
        b->lineStart = 0;
        b->itemStart = 0;
        AppendByte(b, c);
        b->lastChar = c;
        return;
    }
    // Preformatted.
    if (b->preformattedStart) {
        // The line end right after the start tag belongs to the markup.
        const bool afterCr = b->preformattedStart == 2;
        b->preformattedStart = 0;
        if (c == '\n' || (c == '\r' && !afterCr)) {
            b->preformattedStart = c == '\r' ? 2 : 0;
            b->lastChar = c;
            return;
        }
    }
    if (c == '\t') {
        HTML_AddElement(b, ELEM_TAB);
        return;
    }
    if (c == '\n' || c == '\f' || c == '\r') {
        if (!(c == '\r' && b->lastChar == '\n'))
            HTML_AddLineBreak(b);
        b->lastChar = c;
        return;
    }
    if (!b->textRunOpen && c != ' ' && c != '\v')
        ImplicitCell(b);
    b->lineStart = 0;
    b->itemStart = 0;
    AppendByte(b, c);
    b->lastChar = c;
}

void HTML_AddText(HtmlBuilder *builder, const char *bytes, int length)
{
    if (!builder || !builder->document || !bytes)
        return;
    HtmlBuilder *b = builder;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(bytes);
    const unsigned char *const end = p + (length > 0 ? length : 0);
    while (p < end) {
        if (!b->collectingOption && !b->inTextArea && b->styleInfo.collapse) {
            p = AppendCollapsed(b, p, end);
            if (p == end)
                break;
        }
        HTML_AddChar(b, *p++);
    }
}

void HTML_AddString(HtmlBuilder *builder, const char *text)
{
    if (!builder || !text)
        return;
    CloseRun(builder);
    if (builder->document && InTableOutsideCell(builder) && HasNonWhite(text))
        HTML_TableCell(builder, HTML_TD, nullptr, nullptr);
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p)
        HTML_AddChar(builder, *p);
}

int HTML_PoolAppend(Document *document, const char *text, int count)
{
    if (!document || !text || !document->pool.ops)
        return 0;
    return document->pool.ops->append(&document->pool, text, count);
}

int HTML_StyleSlotOf(int element)
{
    switch (element) {
    case HTML_ADDRESS:
        return HTML_SLOT_ADDRESS;
    case HTML_BLOCKQUOTE:
        return HTML_SLOT_BLOCKQUOTE;
    case HTML_LISTING:
        return HTML_SLOT_LISTING;
    case HTML_PLAINTEXT:
        return HTML_SLOT_PLAINTEXT;
    case HTML_PRE:
        return HTML_SLOT_PRE;
    case HTML_XMP:
        return HTML_SLOT_XMP;
    default:
        if (element >= HTML_H1 && element <= HTML_H7)
            return HTML_SLOT_H1 + (element - HTML_H1);
        return -1;
    }
}

void HTML_SetStyle(HtmlBuilder *builder, int slot)
{
    if (!builder || !builder->document)
        return;
    HtmlBuilder *b = builder;
    if (slot < 0 || slot >= HTML_SLOT_COUNT)
        slot = HTML_SLOT_NORMAL;
    const TextStyle old = b->styleInfo;
    const TextStyle next = StyleInfo(b, slot);
    // Right after a list marker no spacing is added, but the indent steps
    // still change, so that every indent has its outdent.
    const bool spacing = !b->itemStart;
    b->itemStart = 0;
    if (spacing) {
        // Text that keeps its line ends has ended its last line itself; a
        // second break would show as a blank line nobody wrote.
        const Element *last = Current(b);
        if (old.collapse || !last || last->type != ELEM_BREAK)
            HTML_AddLineBreak(b);
        HTML_AddVerticalSpace(b, old.spaceAfter);
    }
    for (int i = 0; i < old.indent; ++i)
        Outdent(b);
    for (int i = 0; i < next.indent; ++i)
        HTML_AddElement(b, ELEM_INDENT);
    if (spacing)
        HTML_AddVerticalSpace(b, next.spaceBefore);
    b->style = static_cast<uint8_t>(slot);
    b->styleInfo = next;
    b->charFlags = next.charFlags;
    b->preformattedStart = next.collapse ? 0 : 1;
    CloseRun(b);
}

void HTML_AddLineBreak(HtmlBuilder *builder)
{
    if (!builder)
        return;
    HTML_AddElement(builder, ELEM_BREAK);
    builder->lineStart = 1;
}

void HTML_AddVerticalSpace(HtmlBuilder *builder, int lines)
{
    if (!builder || lines <= 0)
        return;
    int32_t index = HTML_AddElement(builder, ELEM_SPACE);
    if (index >= 0)
        builder->document->elements[index].count = static_cast<uint8_t>(lines > 255 ? 255 : lines);
}

void HTML_CenterOn(HtmlBuilder *builder)
{
    HTML_AddElement(builder, ELEM_CENTER_ON);
}

void HTML_CenterOff(HtmlBuilder *builder)
{
    HTML_AddElement(builder, ELEM_CENTER_OFF);
}

void HTML_RightOn(HtmlBuilder *builder)
{
    HTML_AddElement(builder, ELEM_RIGHT_ON);
}

void HTML_RightOff(HtmlBuilder *builder)
{
    HTML_AddElement(builder, ELEM_RIGHT_OFF);
}

void HTML_CharFlagsOn(HtmlBuilder *builder, int flags)
{
    if (!builder)
        return;
    builder->charFlags = static_cast<uint8_t>(builder->charFlags | flags);
    CloseRun(builder);
}

void HTML_CharFlagsOff(HtmlBuilder *builder, int flags)
{
    if (!builder)
        return;
    // The paragraph style's own flags stay: "</b>" inside a heading leaves
    // the rest of it bold.
    const int own = builder->styleInfo.charFlags;
    builder->charFlags = static_cast<uint8_t>(builder->charFlags & ~(flags & ~own));
    CloseRun(builder);
}

void HTML_HighlightOn(HtmlBuilder *builder)
{
    if (!builder)
        return;
    builder->inHL = 1;
    CloseRun(builder);
}

void HTML_HighlightOff(HtmlBuilder *builder)
{
    if (!builder)
        return;
    builder->inHL = 0;
    CloseRun(builder);
}
