/*
 * Maps parsed tags to the builder's operations, in three steps that share one attribute layout:
 * present[] says whether an attribute was written and values[] holds its text, both indexed by
 * per-element constants. HTML_ResolveTagAddresses can first replace addresses in values[] with
 * resolved ones; HTML_StartTag and HTML_EndTag then choose the operation. Phrase tags are handled
 * ahead of both switches through one flag table, so a start and its end concern the same character
 * flags. A result of 1 means the tag was dealt with here, 0 that it was not.
 */
#include "html/builder.h"

#include "html/builder_parts.h"
#include "html/dtd.h"

using namespace html_builder;

// ---- Dispatch -----------------------------------------------------------------

namespace {

// On success the new string is reachable both through values[i] and through *owned, so it must
// outlive the use of the tag and be released only once. If resolve returns null, the original text
// stays and *owned is not written.
void ResolveOne(const int *present, const char **values, int i, const char *base,
                HtmlResolve resolve, char **owned)
{
    if (!present[i] || !values[i])
        return;
    char *url = resolve(values[i], base);
    if (url) {
        *owned = url;
        values[i] = url;
    }
}

// The character flags a phrase tag turns on at its start and off at its
// end; 0 for other tags.
int CharFlagsOf(int element)
{
    // Both tag functions read this table, so a tag added here gets its start and its end together.
    // Zero doubles as the answer for tags that are not phrase tags and sends them on to the
    // switch.
    switch (element) {
    case HTML_B:
    case HTML_STRONG:
        return ELEM_CHAR_BOLD;
    case HTML_I:
    case HTML_EM:
    case HTML_CITE:
    case HTML_DFN:
        return ELEM_CHAR_ITALIC;
    case HTML_U:
        return ELEM_CHAR_UNDERLINE;
    case HTML_TT:
    case HTML_CODE:
    case HTML_SAMP:
    case HTML_VAR:
        return ELEM_CHAR_FIXED;
    case HTML_KBD:
        return ELEM_CHAR_FIXED | ELEM_CHAR_BOLD;
    case HTML_S:
    case HTML_STRIKE:
        return ELEM_CHAR_STRIKE;
    default:
        return 0;
    }
}

}  // namespace

// Rewrites the address attributes of one tag in place. The owned slots are written only on success
// and not cleared here, so the caller must set them to null beforehand to know which were filled.
// Only an image uses both slots, for its source and its map.
void HTML_ResolveTagAddresses(int element, const int *present, const char **values,
                              const char *base, const char *documentUrl, HtmlResolve resolve,
                              char *owned[2])
{
    switch (element) {
    // An address starting with # points into the current document and is left as written;
    // resolving it against a different base would turn it into a link elsewhere.
    case HTML_A:
        if (present[HTML_A_HREF] && values[HTML_A_HREF] && values[HTML_A_HREF][0] != '#')
            ResolveOne(present, values, HTML_A_HREF, base, resolve, &owned[0]);
        break;
    case HTML_IMG:
    case HTML_IMAGE:
        ResolveOne(present, values, HTML_IMG_SRC, base, resolve, &owned[0]);
        // A map given as "#menu" lies in this document, so it is resolved against documentUrl even
        // when base differs. One such as "maps.html#menu" goes by base. Leading blanks are skipped
        // only for this test; the value is passed on with them.
        if (present[HTML_IMG_USEMAP] && values[HTML_IMG_USEMAP]) {
            const unsigned char *p =
                reinterpret_cast<const unsigned char *>(values[HTML_IMG_USEMAP]);
            while (IsWhite(*p))
                ++p;
            ResolveOne(present, values, HTML_IMG_USEMAP, *p == '#' ? documentUrl : base, resolve,
                       &owned[1]);
        }
        break;
    case HTML_BODY:
        ResolveOne(present, values, HTML_BODY_BACKGROUND, base, resolve, &owned[0]);
        break;
    case HTML_FORM:
        ResolveOne(present, values, HTML_FORM_ACTION, base, resolve, &owned[0]);
        break;
    case HTML_INPUT:
        ResolveOne(present, values, HTML_INPUT_SRC, base, resolve, &owned[0]);
        break;
    case HTML_ISINDEX:
        ResolveOne(present, values, HTML_ISINDEX_ACTION, base, resolve, &owned[0]);
        break;
    default:
        break;
    }
}

// Handles a start tag and returns 1 if it was dealt with, even when the operation had no effect,
// or 0 for tags left to the caller and for null arguments.
int HTML_StartTag(HtmlBuilder *builder, int element, const int *present,
                  const char *const *values)
{
    if (!builder || !present || !values)
        return 0;
    HtmlBuilder *b = builder;
    // NULL when absent, "" for an attribute written without a value.
    auto v = [&](int i) -> const char * {
        // Keeps absent and valueless attributes apart for the operations: BR with a bare CLEAR
        // gets "" and clears both sides, while BR without it gets null and only breaks the line.
        if (i < 0 || i >= DTD_MAX_ATTRIBUTES || !present[i])
            return nullptr;
        return values[i] ? values[i] : "";
    };
    if (const int flags = CharFlagsOf(element)) {
        HTML_CharFlagsOn(b, flags);
        return 1;
    }
    switch (element) {
    case HTML_A:
        HTML_AnchorStart(b, v(HTML_A_HREF), v(HTML_A_NAME));
        return 1;
    case HTML_BASEFONT:
        HTML_SetBaseFont(b, v(HTML_FONT_SIZE));
        return 1;
    case HTML_BODY:
        HTML_SetBody(b, v(HTML_BODY_BACKGROUND), v(HTML_BODY_ALINK), v(HTML_BODY_BGCOLOR),
                     v(HTML_BODY_LINK), v(HTML_BODY_TEXT), v(HTML_BODY_VLINK));
        return 1;
    case HTML_BR:
        HTML_AddBreak(b, v(HTML_BR_CLEAR));
        return 1;
    case HTML_CENTER:
        HTML_CenterStart(b);
        return 1;
    case HTML_DD:
        HTML_DefinitionData(b);
        return 1;
    case HTML_DT:
        HTML_DefinitionTerm(b);
        return 1;
    case HTML_DL:
    case HTML_DIR:
    case HTML_MENU:
    case HTML_OL:
    case HTML_UL:
        // The element is passed along because the list entry remembers it: HTML_ListItem later
        // chooses a number, a bullet or no marker by it.
        HTML_ListStart(b, element);  // closes an open definition indent too
        return 1;
    case HTML_FONT:
        HTML_FontStart(b, v(HTML_FONT_COLOR), v(HTML_FONT_SIZE));
        return 1;
    case HTML_FORM:
    case HTML_INPUT:
    case HTML_OPTION:
    case HTML_SELECT:
    case HTML_TEXTAREA:
        // Form tags get the whole arrays, not single values, since one function serves five
        // elements with different attributes.
        FormStart(b, element, present, values);
        return 1;
    case HTML_HL:
        HTML_HighlightOn(b);
        return 1;
    case HTML_HR:
        // NOSHADE matters by its presence alone, so the flag from present[] is passed and any
        // value is ignored. ISMAP on an image works the same way.
        HTML_AddRule(b, v(HTML_HR_SIZE), v(HTML_HR_ALIGN), v(HTML_HR_WIDTH),
                     present[HTML_HR_NOSHADE]);
        return 1;
    case HTML_IMG:
    case HTML_IMAGE:
        HTML_AddImage(b, v(HTML_IMG_SRC), v(HTML_IMG_WIDTH), v(HTML_IMG_HEIGHT),
                      v(HTML_IMG_ALIGN), present[HTML_IMG_ISMAP], v(HTML_IMG_USEMAP),
                      v(HTML_IMG_ALT), v(HTML_IMG_BORDER), v(HTML_IMG_HSPACE),
                      v(HTML_IMG_VSPACE), v(HTML_IMG_DOCK));
        return 1;
    case HTML_ISINDEX:
        HTML_AddIsIndex(b, v(HTML_ISINDEX_ACTION));
        return 1;
    case HTML_LI:
        HTML_ListItem(b);
        return 1;
    case HTML_P:
        HTML_Paragraph(b, v(HTML_P_ALIGN));
        return 1;
    case HTML_TABLE:
        HTML_TableStart(b, present, values);
        return 1;
    case HTML_TR:
        HTML_TableRow(b, present, values);
        return 1;
    case HTML_TD:
    case HTML_TH:
        HTML_TableCell(b, element, present, values);
        return 1;
    case HTML_CAPTION:
        HTML_TableCaption(b, present, values);
        return 1;
    case HTML_TBODY:
    case HTML_THEAD:
    case HTML_TFOOT:
        // The last argument tells start from end; HTML_EndTag makes the same call with 0.
        HTML_TableSection(b, element, 1);
        return 1;
    // These tags add nothing to the document but are still reported as dealt with, unlike those
    // that reach the default.
    case HTML_ADDED:
    case HTML_ARG:
    case HTML_CMD:
    case HTML_COMMENT:
    case HTML_HEAD:
    case HTML_HTML:
    case HTML_L:
    case HTML_LINK:
    case HTML_LIT:
    case HTML_NEXTID:
    case HTML_Q:
    case HTML_SCRIPT:
    case HTML_STYLE:
        return 1;
    default:
        return 0;  // paragraph styles, TITLE, BASE, AREA, MAP
    }
}

// Counterpart of HTML_StartTag, with the same meaning of the result. It needs no attributes,
// because what must be undone is remembered in the builder.
int HTML_EndTag(HtmlBuilder *builder, int element)
{
    if (!builder)
        return 0;
    HtmlBuilder *b = builder;
    if (const int flags = CharFlagsOf(element)) {
        HTML_CharFlagsOff(b, flags);
        return 1;
    }
    switch (element) {
    case HTML_A:
        HTML_AnchorEnd(b);
        return 1;
    case HTML_CENTER:
        HTML_CenterEnd(b);
        return 1;
    // Kept apart from the other lists because a definition may have left an indent open, which
    // must be closed before the list.
    case HTML_DL:
        HTML_DefinitionListEnd(b);
        return 1;
    case HTML_DIR:
    case HTML_MENU:
    case HTML_OL:
    case HTML_UL:
        HTML_ListEnd(b);
        return 1;
    case HTML_FONT:
        HTML_FontEnd(b);
        return 1;
    case HTML_FORM:
    case HTML_INPUT:
    case HTML_OPTION:
    case HTML_SELECT:
    case HTML_TEXTAREA:
        FormEnd(b, element);
        return 1;
    case HTML_HL:
        HTML_HighlightOff(b);
        return 1;
    // Ends only the paragraph's alignment; the blank line between paragraphs comes from the next
    // start tag.
    case HTML_P:
        HTML_ParagraphEnd(b);
        return 1;
    case HTML_TABLE:
        HTML_TableEnd(b);
        return 1;
    case HTML_TR:
        HTML_TableRowEnd(b);
        return 1;
    case HTML_TD:
    case HTML_TH:
        HTML_TableCellEnd(b, element);
        return 1;
    case HTML_CAPTION:
        HTML_TableCaptionEnd(b);
        return 1;
    case HTML_TBODY:
    case HTML_THEAD:
    case HTML_TFOOT:
        HTML_TableSection(b, element, 0);
        return 1;
    // LI, DT and DD ends land here without harm to the nesting: an item is closed by the next LI
    // or the list's end, and a definition indent by the next DT, a new list or the end of its DL.
    default:
        return 0;
    }
}
