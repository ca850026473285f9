/*
 * Carries out the effect of single HTML tags on a document under construction, as new elements
 * plus state kept in the builder. Most operations append through HTML_AddElement and fill the new
 * element by the index it returns; a negative index means nothing was added. Depth counters,
 * stacks and flags in the builder pair each opening with its closing, so lists, fonts, centring
 * and definition indents stay matched when tags are stray or nested too deep. Anchor and font
 * changes close the open text run first, because text already added must keep its old look.
 * Attribute text arrives as raw strings, null when absent, and is read by the two parsers here.
 */
#include "html/builder.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/mem.h"
#include "core/str.h"
#include "html/builder_parts.h"
#include "html/dtd.h"

using namespace html_builder;

namespace {

// Takes 64 bits so that a full int32_t from HTML_ParseNumber compares without loss. A negative
// value becomes 0 and a large one stops at HTML_FIELD16_MAX rather than wrapping in the cast.
int16_t Clamp16(int64_t value)
{
    if (value < 0)
        return 0;
    return static_cast<int16_t>(value > HTML_FIELD16_MAX ? HTML_FIELD16_MAX : value);
}

// Treats a missing attribute and one written without a value alike; callers that must tell them
// apart test the pointer instead.
bool Empty(const char *text)
{
    return !text || !*text;
}

bool Is(const char *text, const char *word)
{
    // A null text matches no word, so callers can pass absent attributes straight in. Letter case
    // is ignored.
    return text && STR_CaseCmp(text, word) == 0;
}

}  // namespace

// ---- Operations by element -----------------------------------------------------

void HTML_AnchorStart(HtmlBuilder *builder, const char *href, const char *name)
{
    if (!builder || !builder->document)
        return;
    HtmlBuilder *b = builder;
    if (href) {
        // The run is closed before the anchor fields change, so text already added does not become
        // part of the new link.
        CloseRun(b);
        int32_t offset = 0;
        int16_t length = 0;
        // An address the pool could not take, or one its length field cannot
        // name whole, makes no link: cut, it would lead somewhere else.
        const bool fits = std::strlen(href) <= static_cast<size_t>(HTML_FIELD16_MAX);
        if (fits)
            length = PoolAppend16(b->document, href, &offset);
        const bool stored = fits && (length > 0 || !*href);
        // An empty href is stored with length 0 and still opens an anchor. A length of 0 for a
        // non-empty href means the pool refused it, and then an earlier anchor's fields are
        // cleared as well.
        b->inAnchor = stored ? 1 : 0;
        b->anchorOffset = stored ? offset : 0;
        b->anchorLength = stored ? length : 0;
    }
    // A name is independent of href: an anchor with only a name leaves the current link state as
    // it is. The name is held in the builder, cut to the size of its buffer.
    if (name) {
        CloseRun(b);
        STR_CopyN(b->pendingName, name, HTML_TEXT_MAX);
    }
}

void HTML_AnchorEnd(HtmlBuilder *builder)
{
    // An end tag without an open link does nothing, which covers anchors that had only a name or
    // whose address was refused.
    if (!builder || !builder->inAnchor)
        return;
    builder->inAnchor = 0;
    // Text after the anchor must not go on in the linked run.
    CloseRun(builder);
}

// Adds an image element and returns its index, or -1 if there is none. Sizes, spacing and texts
// are settled first, and the image itself is requested last, when the element is complete.
int32_t HTML_AddImage(HtmlBuilder *builder, const char *src, const char *width,
                      const char *height, const char *align, int ismap, const char *usemap,
                      const char *alt, const char *border, const char *hspace,
                      const char *vspace, const char *dock)
{
    if (!builder || !builder->document)
        return -1;
    HtmlBuilder *b = builder;
    // Without a source there is nothing to load, so a visible text marker stands in place of the
    // image and no element index is returned.
    if (!src) {
        HTML_AddString(b, "<IMAGE>");
        return -1;
    }
    const int32_t index = HTML_AddElement(b, ELEM_IMAGE);
    if (index < 0)
        return -1;  // nothing of the image may land in the element before
    Document *d = b->document;

    int32_t altOffset = 0;
    int16_t altLength = 0;
    const bool hasAlt = !Empty(alt);
    if (hasAlt)
        altLength = PoolAppend16(d, alt, &altOffset);

    // The element holds only an index into the imageLinks table, where spacing, map and image
    // pointer are kept.
    Element &e = d->elements[index];
    ImageLinks &links = d->imageLinks.items[e.imageLinks];
    // The border is one byte, so "300" gives 255 and "-3" gives 0. With no value, an image inside
    // a link gets 2 and any other image 0.
    if (!Empty(border)) {
        int32_t n = HTML_ParseNumber(border);
        e.border = static_cast<uint8_t>(n < 0 ? 0 : (n > 255 ? 255 : n));
    } else {
        e.border = b->inAnchor ? 2 : 0;
    }
    // Only an absent attribute gives the default of 2. One written without a value parses as 0 and
    // so removes the space.
    links.hSpace = hspace ? Clamp16(HTML_ParseNumber(hspace)) : 2;
    links.vSpace = vspace ? Clamp16(HTML_ParseNumber(vspace)) : 2;
    // An alt text that is absent or empty falls back to the placeholder shared through the
    // builder, so no pool space is spent on it.
    if (hasAlt) {
        e.textOffset = altOffset;
        e.textLength = altLength;
    } else {
        e.textOffset = b->placeholderOffset;
        e.textLength = b->placeholderLength;
    }
    if (ismap)
        e.flags |= ELEM_FLAG_ISMAP;

    // An absent or unknown word ends up as bottom alignment.
    if (Is(align, "top"))
        e.align = ELEM_ALIGN_TOP;
    else if (Is(align, "middle"))
        e.align = ELEM_ALIGN_MIDDLE;
    else if (Is(align, "left"))
        e.align = ELEM_ALIGN_LEFT;
    else if (Is(align, "right"))
        e.align = ELEM_ALIGN_RIGHT;
    else
        e.align = ELEM_ALIGN_BOTTOM;
    // Left and right images are also entered in the document's float list. Each goes in at the
    // head, so the list runs from the newest to the oldest. If the node cannot be allocated, the
    // element stays and the failure is reported.
    if (e.align == ELEM_ALIGN_LEFT || e.align == ELEM_ALIGN_RIGHT) {
        auto *node = static_cast<FloatNode *>(MEM_Alloc(sizeof(FloatNode)));
        if (node) {
            node->element = index;
            node->next = d->floats;
            d->floats = node;
        } else if (g_hooks.reportError) {
            g_hooks.reportError(nullptr, HTML_TEXT_NO_MEMORY);
        }
    }
    // A known dock word overrides the alignment chosen above; an absent or unknown one leaves it
    // alone.
    if (Is(dock, "left"))
        e.align = ELEM_DOCK_LEFT;
    else if (Is(dock, "top"))
        e.align = ELEM_DOCK_TOP;
    else if (Is(dock, "right"))
        e.align = ELEM_DOCK_RIGHT;
    else if (Is(dock, "bottom"))
        e.align = ELEM_DOCK_BOTTOM;

    if (!Empty(usemap)) {
        e.flags |= ELEM_FLAG_USEMAP;
        if (g_hooks.getImageMap)
            links.imageMap = g_hooks.getImageMap(usemap);
    }

    int w = 0, h = 0;
    // A size counts only as a pair. If either value is missing, zero or negative, both are passed
    // as 0: "100" with "0" gives 0 by 0, not 100 by 0.
    if (width && height) {
        w = Clamp16(HTML_ParseNumber(width));
        h = Clamp16(HTML_ParseNumber(height));
        if (w <= 0 || h <= 0)
            w = h = 0;
    }
    // The hook receives the document and the index, so the element must be fully set up by now.
    // The link slot is looked up afresh through the index instead of through the references taken
    // before the call.
    if (g_hooks.getImage) {
        ImageInfo *image = g_hooks.getImage(src, w, h, d, index);
        d->imageLinks.items[d->elements[index].imageLinks].image = image;
    }
    return index;
}

// Adds a horizontal rule with a default height of 2. HTML_AddIsIndex also calls this with all
// attributes null to frame its prompt.
void HTML_AddRule(HtmlBuilder *builder, const char *size, const char *align, const char *width,
                  int noshade)
{
    if (!builder)
        return;
    const int32_t index = HTML_AddElement(builder, ELEM_RULE);
    // Set before the index is checked, so what follows starts a line even when the rule could not
    // be added.
    builder->lineStart = 1;
    if (index < 0)
        return;
    Element &e = builder->document->elements[index];
    e.ruleHeight = size ? Clamp16(HTML_ParseNumber(size)) : 2;
    // HTML_ParseNumber stops at the percent sign, so "50%" gives width 50 with the percent flag
    // and "50" gives width 50 in pixels. With no width, neither flag is set.
    if (width) {
        e.ruleWidth = Clamp16(HTML_ParseNumber(width));
        e.flags |= std::strchr(width, '%') ? ELEM_FLAG_RULE_PERCENT : ELEM_FLAG_RULE_PIXELS;
    }
    if (Is(align, "left"))
        e.align = ELEM_ALIGN_LEFT;
    else if (Is(align, "right"))
        e.align = ELEM_ALIGN_RIGHT;
    else
        e.align = ELEM_ALIGN_CENTER;
    if (noshade)
        e.flags |= ELEM_FLAG_NOSHADE;
}

// The line break comes first, then the clear element. Any clear value other than left or right, an
// empty one included, clears both sides; an absent one adds the break alone.
void HTML_AddBreak(HtmlBuilder *builder, const char *clear)
{
    if (!builder)
        return;
    HTML_AddLineBreak(builder);
    if (!clear)
        return;
    if (Is(clear, "left"))
        HTML_AddElement(builder, ELEM_CLEAR_LEFT);
    else if (Is(clear, "right"))
        HTML_AddElement(builder, ELEM_CLEAR_RIGHT);
    else
        HTML_AddElement(builder, ELEM_CLEAR_ALL);
}

// The first paragraph in a list item must stay beside its marker, so itemStart suppresses the
// blank line once. A second paragraph in the same item finds the flag cleared and gets its space.
void HTML_Paragraph(HtmlBuilder *builder, const char *align)
{
    if (!builder)
        return;
    if (builder->itemStart)
        builder->itemStart = 0;
    else
        HTML_AddVerticalSpace(builder, 1);
    builder->lineStart = 1;
    // Paragraph end tags are often left out, so the previous paragraph's alignment is ended here
    // before a new one opens. Otherwise each aligned paragraph would leave one more alignment on.
    HTML_ParagraphEnd(builder);
    if (Is(align, "center")) {
        HTML_CenterOn(builder);
        builder->paragraphAlign = HTML_PARA_CENTER;
    } else if (Is(align, "right")) {
        HTML_RightOn(builder);
        builder->paragraphAlign = HTML_PARA_RIGHT;
    }
}

// Undoes only the alignment that a paragraph itself turned on, as recorded in paragraphAlign.
// Centring from a CENTER tag is counted in centerDepth and is not touched. A second call finds
// nothing to undo.
void HTML_ParagraphEnd(HtmlBuilder *builder)
{
    if (!builder)
        return;
    if (builder->paragraphAlign == HTML_PARA_CENTER)
        HTML_CenterOff(builder);
    else if (builder->paragraphAlign == HTML_PARA_RIGHT)
        HTML_RightOff(builder);
    builder->paragraphAlign = HTML_PARA_NONE;
}

void HTML_CenterStart(HtmlBuilder *builder)
{
    if (!builder)
        return;
    HTML_CenterOn(builder);
    ++builder->centerDepth;
}

void HTML_CenterEnd(HtmlBuilder *builder)
{
    if (!builder)
        return;
    // CENTER is never kept open by the parser: a stray end tag must not add
    // a centre off that no centre on matches.
    if (builder->centerDepth > 0) {
        --builder->centerDepth;
        HTML_CenterOff(builder);
    }
    builder->lineStart = 1;
}

// Opens a list and pushes its entry with the counter at 0, which means no item is open yet.
void HTML_ListStart(HtmlBuilder *builder, int element)
{
    if (!builder)
        return;
    HtmlBuilder *b = builder;
    // A pending definition indent is closed before the list opens, so that indent and list
    // elements nest properly and a definition list inside starts without one.
    if (b->definitionIndent) {
        Outdent(b);
        b->definitionIndent = 0;
    }
    HTML_AddLineBreak(b);
    // Refused lists are only counted. With the stack full, two further starts raise listOverflow
    // to 2, and the next two ends lower it again before any real list is popped.
    if (b->listDepth >= HTML_STACK_MAX || b->listDepth < 0) {
        // Refused: neither list on nor, at its end, list off.
        ++b->listOverflow;
        return;
    }
    HTML_AddElement(b, ELEM_LIST_ON);
    b->lists[b->listDepth].element = element;
    b->lists[b->listDepth].counter = 0;
    ++b->listDepth;
}

void HTML_ListItem(HtmlBuilder *builder)
{
    if (!builder)
        return;
    HtmlBuilder *b = builder;
    if (b->listOverflow > 0) {
        HTML_AddLineBreak(b);  // an item of a refused list only starts a line
        return;
    }
    if (b->listDepth <= 0)
        return;
    HtmlListEntry &list = b->lists[b->listDepth - 1];
    HTML_AddLineBreak(b);
    // Item end tags are not needed: a counter above 0 says that an earlier item is still open, and
    // it is closed here. HTML_ListEnd closes the last one by the same test.
    if (list.counter > 0)
        HTML_AddElement(b, ELEM_ITEM_END);
    // Counts items in every kind of list, since the counter also tells whether one is open. It
    // stops at INT32_MAX instead of overflowing.
    if (list.counter < INT32_MAX)
        ++list.counter;
    if (list.element == HTML_OL) {
        char number[16];
        std::snprintf(number, sizeof number, "%ld", static_cast<long>(list.counter));
        HTML_AddString(b, number);
    } else if (list.element == HTML_UL) {
        HTML_AddString(b, "\x95");
    }
    // Set after the marker has been added, so that a paragraph following directly skips its blank
    // line. DIR and MENU items have no marker and do not set it.
    if (list.element == HTML_OL || list.element == HTML_UL || list.element == HTML_DL)
        b->itemStart = 1;
    HTML_AddElement(b, ELEM_ITEM);
    b->lineStart = 1;
}

void HTML_ListEnd(HtmlBuilder *builder)
{
    if (!builder)
        return;
    HtmlBuilder *b = builder;
    // Overflowed lists are the innermost ones, so their ends are used up first; only then does an
    // end tag reach the stack.
    if (b->listOverflow > 0) {
        --b->listOverflow;
        HTML_AddLineBreak(b);
        return;
    }
    if (b->listDepth <= 0)
        return;
    // The item must be closed before the list-off element, mirroring the order in which they were
    // opened.
    if (b->lists[b->listDepth - 1].counter > 0) {
        HTML_AddElement(b, ELEM_ITEM_END);
        b->itemStart = 0;
    }
    HTML_AddLineBreak(b);
    HTML_AddElement(b, ELEM_LIST_OFF);
    --b->listDepth;
}

// A term stands at the outer margin, so the indent left by the preceding definition is taken back
// here.
void HTML_DefinitionTerm(HtmlBuilder *builder)
{
    if (!builder)
        return;
    HTML_AddLineBreak(builder);
    if (builder->definitionIndent) {
        Outdent(builder);
        builder->definitionIndent = 0;
    }
}

// Several definitions in a row share one indent; definitionIndent keeps a second one from moving
// further in.
void HTML_DefinitionData(HtmlBuilder *builder)
{
    if (!builder)
        return;
    HTML_AddLineBreak(builder);
    if (!builder->definitionIndent) {
        HTML_AddElement(builder, ELEM_INDENT);
        builder->definitionIndent = 1;
    }
}

// Takes back the last definition's indent before the list closes, then ends the list like any
// other.
void HTML_DefinitionListEnd(HtmlBuilder *builder)
{
    if (!builder)
        return;
    if (builder->definitionIndent) {
        Outdent(builder);
        builder->definitionIndent = 0;
    }
    HTML_ListEnd(builder);
}

// Reads an optional sign and leading digits and ignores what follows, so " -12px" gives -12. Null
// or text without digits gives 0, which callers cannot tell from a written zero.
int32_t HTML_ParseNumber(const char *text)
{
    if (!text)
        return 0;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    while (IsWhite(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        // Holding the value at INT32_MAX + 1 keeps the next multiplication far inside 64 bits and
        // still lets a negative number reach INT32_MIN. A positive one is lowered to INT32_MAX
        // below.
        if (value > static_cast<int64_t>(INT32_MAX) + 1)
            value = static_cast<int64_t>(INT32_MAX) + 1;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX)
        value = INT32_MAX;
    return static_cast<int32_t>(value);
}

// Accepts exactly six hexadecimal digits, with an optional # and white space around them. On
// failure *color is untouched, which callers rely on to keep defaults.
bool HTML_ParseColor(const char *text, uint32_t *color)
{
    auto hex = [](unsigned char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    if (!text || !color)
        return false;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    while (IsWhite(*p))
        ++p;
    if (*p == '#')
        ++p;
    uint32_t value = 0;
    // "#FF8000" builds 0xFF8000, split below into red 255, green 128 and blue 0. A short form such
    // as "#FFF" fails at its terminating zero, so nothing past the string is read.
    for (int i = 0; i < 6; ++i, ++p) {
        const int digit = hex(*p);
        if (digit < 0)
            return false;
        value = value * 16 + static_cast<uint32_t>(digit);
    }
    while (IsWhite(*p))
        ++p;
    // A name such as "white" is no colour here: read by its hexadecimal
    // letters it would give another one.
    if (*p)
        return false;
    *color = WIN_PaletteRgb(static_cast<int>((value >> 16) & 0xFF),
                            static_cast<int>((value >> 8) & 0xFF), static_cast<int>(value & 0xFF));
    return true;
}

// A BODY colour attribute that is a colour sets its field and marks it set;
// any other leaves the default.
template <typename Flag>
static void SetBodyColor(Document *d, const char *value, uint32_t *field, Flag flag)
{
    if (value && HTML_ParseColor(value, field))
        d->flags |= flag;
}

void HTML_SetBody(HtmlBuilder *builder, const char *background, const char *alink,
                  const char *bgcolor, const char *link, const char *text, const char *vlink)
{
    if (!builder || !builder->document)
        return;
    Document *d = builder->document;
    // The new image is fetched before the old one is let go, so a hook that returns none leaves
    // the earlier background in place.
    if (background && g_hooks.getImage) {
        ImageInfo *image = g_hooks.getImage(background, 0, 0, nullptr, -1);
        if (image) {
            // A second BODY must not strand the first one's reference.
            if (d->backgroundImage && DOC_GetHooks()->releaseImage)
                DOC_GetHooks()->releaseImage(d->backgroundImage);
            d->backgroundImage = image;
        }
    }
    SetBodyColor(d, alink, &d->activeColor, DOC_FLAG_ALINK);
    SetBodyColor(d, bgcolor, &d->backgroundColor, DOC_FLAG_BGCOLOR);
    SetBodyColor(d, link, &d->anchorColor, DOC_FLAG_LINK);
    SetBodyColor(d, text, &d->textColor, DOC_FLAG_TEXT);
    SetBodyColor(d, vlink, &d->visitedColor, DOC_FLAG_VLINK);
}

// The base is an absolute size held to 1 through 7: "9" gives 7, and "0" or text without digits
// gives 1. HTML_FontStart adds relative sizes to it.
void HTML_SetBaseFont(HtmlBuilder *builder, const char *size)
{
    if (!builder || !size)
        return;
    int32_t n = HTML_ParseNumber(size);
    builder->baseFontSize = static_cast<uint8_t>(n > 7 ? 7 : (n <= 0 ? 1 : n));
}

void HTML_FontStart(HtmlBuilder *builder, const char *color, const char *size)
{
    if (!builder)
        return;
    HtmlBuilder *b = builder;
    if (b->fontDepth >= HTML_STACK_MAX || b->fontDepth < 0)
        return;
    // Each entry takes over from the one below whatever its own tag did not give, so the top entry
    // alone describes the font in force. An unreadable colour is inherited like an absent one.
    const HtmlFontEntry *below = b->fontDepth > 0 ? &b->fonts[b->fontDepth - 1] : nullptr;
    HtmlFontEntry entry = {};
    if (color && HTML_ParseColor(color, &entry.color)) {
        entry.flags |= HTML_FONT_COLOR_GIVEN;
    } else if (below && (below->flags & HTML_FONT_COLOR_GIVEN)) {
        entry.color = below->color;
        entry.flags |= HTML_FONT_COLOR_GIVEN;
    }
    // A sign makes the size relative to the base: with base 3, "+2" gives 5 and "-4" gives -1,
    // raised to 1. The sum is made in 64 bits because the parsed number may already be INT32_MAX.
    if (size) {
        int64_t n = HTML_ParseNumber(size);
        if (std::strchr(size, '-') || std::strchr(size, '+'))
            n += b->baseFontSize;
        entry.size = static_cast<uint8_t>(n < 1 ? 1 : (n > 7 ? 7 : n));
        entry.flags |= HTML_FONT_SIZE_GIVEN;
    } else if (below && (below->flags & HTML_FONT_SIZE_GIVEN)) {
        entry.size = below->size;
        entry.flags |= HTML_FONT_SIZE_GIVEN;
    }
    b->fonts[b->fontDepth++] = entry;
    CloseRun(b);
}

void HTML_FontEnd(HtmlBuilder *builder)
{
    if (!builder)
        return;
    if (builder->fontDepth > 0)
        --builder->fontDepth;
    CloseRun(builder);
}

void HTML_SetTitle(HtmlBuilder *builder, const char *text)
{
    if (!builder || !builder->document)
        return;
    Document *d = builder->document;
    MEM_Free(d->title);
    d->title = STR_Dup(text ? text : "");
    const DocumentHooks *hooks = DOC_GetHooks();
    if (builder->window && hooks->updateTitle)
        hooks->updateTitle(builder->window);
    // The page enters the global history once per builder; a later title changes the document but
    // adds no second entry.
    if (builder->enterHistory && !builder->titleRecorded) {
        DOC_AddGlobalHistory(d->url, d->title);
        builder->titleRecorded = 1;
    }
}

// Builds the old single-field search prompt from ordinary parts: a rule, the prompt text, a GET
// form with one text input, and a closing rule.
void HTML_AddIsIndex(HtmlBuilder *builder, const char *action)
{
    if (!builder || !builder->document)
        return;
    HtmlBuilder *b = builder;
    HTML_AddRule(b, nullptr, nullptr, nullptr, 0);
    // As written: collapsing would lose the prompt's double blank.
    CloseRun(b);
    // The bytes go in one by one without HTML_AddString, so the cell and the line flags are
    // handled here.
    ImplicitCell(b);
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(Text(HTML_TEXT_ISINDEX));
         *p; ++p)
        AppendByte(b, *p);
    b->lineStart = 0;
    b->itemStart = 0;

    // The arrays imitate what the parser would pass for real tags. Zeroed entries read as absent,
    // and a missing action falls back to the document's own address.
    int present[DTD_MAX_ATTRIBUTES] = {};
    const char *values[DTD_MAX_ATTRIBUTES] = {};
    present[HTML_FORM_ACTION] = 1;
    values[HTML_FORM_ACTION] = action ? action : b->document->url;
    present[HTML_FORM_METHOD] = 1;
    values[HTML_FORM_METHOD] = "GET";
    // An index inside a FORM is a form of its own: the fields after it
    // still belong to the one around it.
    const int32_t outerForm = b->currentForm;
    FormStart(b, HTML_FORM, present, values);

    int inputPresent[DTD_MAX_ATTRIBUTES] = {};
    const char *inputValues[DTD_MAX_ATTRIBUTES] = {};
    inputPresent[HTML_INPUT_NAME] = 1;
    inputValues[HTML_INPUT_NAME] = "isindex";
    inputPresent[HTML_INPUT_TYPE] = 1;
    inputValues[HTML_INPUT_TYPE] = "text";
    FormStart(b, HTML_INPUT, inputPresent, inputValues);
    FormEnd(b, HTML_FORM);
    b->currentForm = outerForm;
    HTML_AddRule(b, nullptr, nullptr, nullptr, 0);
}
