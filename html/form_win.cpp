// The form routines that act on control windows: building the controls
// while a page is read, submitting and resetting them.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/buffer.h"
#include "core/hash.h"
#include "core/mem.h"
#include "core/str.h"
#include "core/thread.h"
#include "core/window.h"
#include "html/builder.h"
#include "html/document.h"
#include "html/dtd.h"
#include "html/element.h"
#include "html/form.h"
#include "html/formcontrol.h"

namespace {

// One copy for the whole program, set by FORM_SetHooks. Its members may be null, so each is tested
// before it is called.
FormHooks g_hooks;

// How long one turn of the control maker may take: the program answers
// between turns.
constexpr int kMakerSliceMs = 15;

// Drop-down, list box or multiple list: what the open SELECT makes.
constexpr const char *kSubmitForm = "Submit form";

// A hook that returns NULL or "" counts as having no text, so the two button captions always have
// an English fallback. Other ids fall back to "".
const char *Text(int id)
{
    if (g_hooks.text) {
        const char *text = g_hooks.text(id);
        if (text && *text)
            return text;
    }
    return id == FORM_TEXT_SUBMIT ? "Submit" : id == FORM_TEXT_RESET ? "Reset" : "";
}

// Keeps apart an attribute that is missing (NULL) and one given without a value (""). Callers
// depend on this: an OPTION with an empty VALUE sends an empty value, while one without VALUE
// sends its text.
const char *Value(const int *present, const char *const *values, int i)
{
    if (!present || !present[i])
        return nullptr;
    return values[i] ? values[i] : "";
}

bool Empty(const char *text)
{
    return !text || !*text;
}

bool Is(const char *text, const char *word)
{
    return text && STR_CaseCmp(text, word) == 0;
}

// A leading decimal number, 0 when there is none; held to +-1e9.
int Number(const char *text)
{
    if (!text)
        return 0;
    // Parsed as 64 bits and then clamped, so the narrowing to int cannot wrap: "5000000000"
    // becomes 1000000000.
    const long long n = std::strtoll(text, nullptr, 10);
    return n > 1000000000 ? 1000000000 : n < -1000000000 ? -1000000000 : static_cast<int>(n);
}

int Clamp(int value, int low, int high)
{
    return value < low ? low : value > high ? high : value;
}

bool Valid(const Document *document, int32_t element)
{
    return document && document->elements && element >= 0 && element < document->elementCount;
}

// Null for a bad index, for an element without a record and for a control whose window is not made
// yet, so one test covers all three.
HWND WindowOf(const Document *document, int32_t element)
{
    const FormControl *control = Valid(document, element) ? DOC_ControlOf(document, element) : nullptr;
    return control ? static_cast<HWND>(control->window) : nullptr;
}

// Stores the text as the element's text (its initial value or caption).
void SetElementText(Document *document, int32_t element, const char *text)
{
    if (Empty(text))
        return;
    size_t n = std::strlen(text);
    // The length is kept in a 16-bit field of the element, so a longer text is cut here. A text
    // area also keeps its whole text in its control record.
    if (n > static_cast<size_t>(HTML_FIELD16_MAX))
        n = HTML_FIELD16_MAX;
    // The offset is taken before the append because the new text starts at the old end of the
    // pool.
    const int32_t offset = document->pool.length;
    const int stored = HTML_PoolAppend(document, text, static_cast<int>(n));
    // When nothing was stored the element keeps its former text. When called again, the element
    // points at the newer text.
    if (stored <= 0)
        return;
    document->elements[element].textOffset = offset;
    document->elements[element].textLength = static_cast<int16_t>(stored);
}

// Works as SetElementText does, with the same cut, for the name that is sent with the field.
void SetElementName(Document *document, int32_t element, const char *name)
{
    if (Empty(name))
        return;
    size_t n = std::strlen(name);
    if (n > static_cast<size_t>(HTML_FIELD16_MAX))
        n = HTML_FIELD16_MAX;
    const int32_t offset = document->pool.length;
    const int stored = HTML_PoolAppend(document, name, static_cast<int>(n));
    if (stored <= 0)
        return;
    document->elements[element].nameOffset = offset;
    document->elements[element].nameLength = static_cast<int16_t>(stored);
}

// The element of a control with its record; -1 when either cannot be had.
int32_t AddControlElement(HtmlBuilder *b, int type, const char *name)
{
    const int32_t index = HTML_AddElement(b, type);
    if (index < 0)
        return -1;
    // Ties the control to the form open at this moment. FORM_NextField later compares this number
    // to decide whose field it is.
    FormControl *control = FORM_NewControl(b->currentForm);
    if (!control)
        return index;  // shown as nothing; the page goes on
    // The document did not take the record, so it is still owned here and must be freed. The
    // element stays without a control, and callers have to test DOC_ControlOf for null.
    if (DOC_SetControl(b->document, index, control) < 0) {
        FORM_FreeControlRecord(control);
        return index;
    }
    SetElementName(b->document, index, name);
    return index;
}

bool IsEdit(int type)
{
    return type == ELEM_INPUT_TEXT || type == ELEM_INPUT_PASSWORD || type == ELEM_TEXT_AREA;
}

// What a text area's window is given: its text cut to the shown part, never
// between a CR and its LF.  MEM_Alloc'd, NULL when it needs no copy.
char *ShownPart(const FormControl *control)
{
    // NULL also covers a text short enough to be shown whole; the caller then uses control->text
    // itself.
    if (!control->text || control->textLength <= FORM_TEXT_AREA_SHOWN)
        return nullptr;
    int32_t n = FORM_TEXT_AREA_SHOWN;
    // With the cut at 32767, a CR as the last kept byte would lose its LF, so it is dropped too
    // and 32766 bytes are shown.
    if (control->text[n - 1] == '\r')
        --n;
    return STR_DupN(control->text, static_cast<size_t>(n));
}

void SetAreaText(HWND window, const FormControl *control)
{
    char *shown = ShownPart(control);
    SetWindowTextA(window, shown ? shown : control->text ? control->text : "");
    MEM_Free(shown);
}

// The window of a control whose record says what it is.
void MakeNow(BrowserWindow *window, Document *d, int32_t element)
{
    FormControl *control = DOC_ControlOf(d, element);
    // Only a control noted by MakeWindow and not yet handled goes on.
    if (!control || !control->pending)
        return;
    // Cleared before the window is created, so each control gets one attempt. If that fails, the
    // control has neither a window nor a pending mark and the encoder leaves it out.
    control->pending = 0;
    const int type = d->elements[element].type;
    char *shown = type == ELEM_TEXT_AREA ? ShownPart(control) : nullptr;
    const char *text = shown ? shown : control->text ? control->text : "";
    HWND h = static_cast<HWND>(g_hooks.createControl
                                   ? g_hooks.createControl(window, d, element, text,
                                                           control->columns, control->rows)
                                   : nullptr);
    MEM_Free(shown);
    if (type != ELEM_TEXT_AREA) {
        // The text lives in the window from now on (a text area's whole
        // text stays to be sent).
        MEM_Free(control->text);
        // The pointer must not outlive the text: the encoder takes a text found in the record as
        // one to be sent.
        control->text = nullptr;
        control->textLength = 0;
    }
    if (!h)
        return;
    control->window = h;
    // A maximum of 0 means that the page set none, so the edit control keeps its own limit.
    if (IsEdit(type) && control->maxLength > 0)
        SendMessageA(h, EM_LIMITTEXT, static_cast<WPARAM>(control->maxLength), 0);
    if ((type == ELEM_INPUT_CHECKBOX || type == ELEM_INPUT_RADIO) && control->checked)
        SendMessageA(h, BM_SETCHECK, BST_CHECKED, 0);
    if (type == ELEM_COMBO_BOX || type == ELEM_LIST_BOX || type == ELEM_MULTI_LIST) {
        const bool combo = type == ELEM_COMBO_BOX;
        // Options read before the window existed are added in list order. The item number in the
        // window must equal the position in optionList, since the encoder uses one to look up the
        // other.
        for (int32_t k = 0; k < control->optionCount; ++k) {
            const FormOption &option = control->optionList[k];
            SendMessageA(h, combo ? CB_ADDSTRING : LB_ADDSTRING, 0,
                         reinterpret_cast<LPARAM>(option.label ? option.label : option.value));
            if (!option.selected)
                continue;
            // Single and multiple lists need different messages: LB_SETCURSEL works only on
            // single-selection list boxes and LB_SETSEL only on multiple-selection ones. In a
            // single list a later marked option replaces an earlier one.
            if (combo)
                SendMessageA(h, CB_SETCURSEL, static_cast<WPARAM>(k), 0);
            else if (type == ELEM_LIST_BOX)
                SendMessageA(h, LB_SETCURSEL, static_cast<WPARAM>(k), 0);
            else
                SendMessageA(h, LB_SETSEL, TRUE, k);
        }
    }
    // Its size as the record has it (a list's width comes at its end), and
    // for the window's own document its place, in one call.
    RECT r = {};
    GetWindowRect(h, &r);
    // Without a usable size in the record, the size the window was created with is taken over.
    if (control->width <= 0 || control->height <= 0) {
        control->width = r.right - r.left;
        control->height = r.bottom - r.top;
    }
    UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    const bool resize = r.right - r.left != control->width || r.bottom - r.top != control->height;
    if (!resize)
        flags |= SWP_NOSIZE;
    // One whose element has no place yet is placed and shown by the next
    // layout.
    const DocRect &box = d->elements[element].box;
    // Only the window's current document has its controls placed, and only once layout has given
    // the element a box that is not empty.
    const bool place =
        window && window->document == d && (box.right > box.left || box.bottom > box.top);
    int x = 0, y = 0;
    if (place) {
        // The box is in document coordinates and the control is a child of the view: with left 300
        // and scrollX 120 it goes to 180.
        x = box.left - window->scrollX;
        y = box.top - window->scrollY;
        if (d->controlsShown)
            flags |= SWP_SHOWWINDOW;
        // Records the box corner and scroll position that this placement was based on.
        control->placedLeft = box.left;
        control->placedTop = box.top;
        control->placedScrollX = window->scrollX;
        control->placedScrollY = window->scrollY;
        control->placed = 1;
    } else {
        flags |= SWP_NOMOVE;
    }
    // When neither the size nor the place changes, the call to the system is saved.
    if (resize || place)
        SetWindowPos(h, nullptr, x, y, control->width, control->height, flags);
}

// Makes the document's windows still to be made, for about `milliseconds`
// (0: all); 1 when some are left.
int MakePending(BrowserWindow *window, Document *d, int milliseconds)
{
    if (!d || !d->elements)
        return 0;
    const DWORD start = GetTickCount();
    // controlsMade is the position in the queue where the next call goes on. It moves ahead before
    // the window is made, so an element that fails is not tried again.
    while (d->controlsMade < d->controlQueue.count) {
        const int32_t element = d->controlQueue.items[d->controlsMade++];
        if (Valid(d, element))
            MakeNow(window, d, element);
        // Tested after each window, so every call makes progress however short its slice is. The
        // unsigned difference survives the wrap of the tick count: from 0xFFFFFFF0 to 5 it gives
        // 21.
        if (milliseconds > 0 && GetTickCount() - start >= static_cast<DWORD>(milliseconds))
            break;
    }
    return d->controlsMade < d->controlQueue.count ? 1 : 0;
}

// The control maker's record.  The thread belongs to no window, so that
// stopping the window's loads leaves its fields to be made; it ends once
// the window is gone or shows another document.
struct ControlMakerJob {
    BrowserWindow *window;
};

void StartMaker(BrowserWindow *window, Document *d)
{
    // At most one maker runs per document: if the noted thread still exists it will reach the
    // newly queued controls too. With nothing left to make, no thread is started.
    if (!window || !d || d->controlsMade >= d->controlQueue.count || THR_Find(d->controlMaker))
        return;
    auto *job = static_cast<ControlMakerJob *>(MEM_Alloc(sizeof(ControlMakerJob)));
    if (!job)
        return;
    job->window = window;
    if (Thread *thread = THR_Create(FORM_ControlMaker, job, nullptr))
        d->controlMaker = thread->id;
    else
        MEM_Free(job);
}

// Notes what the control's window will be; it is made at once outside a
// step, else by the window's control maker.  None without a view, or past
// the page's cap.
void MakeWindow(HtmlBuilder *b, int32_t index, const char *text, int columns, int rows)
{
    Document *d = b->document;
    FormControl *control = DOC_ControlOf(d, index);
    if (!control || !g_hooks.createControl || !b->window)
        return;
    // A control past the cap keeps its record but never becomes pending, so it has no window and
    // sends nothing.
    if (d->controlQueue.count >= FORM_CONTROLS_MAX)
        return;
    // The limits keep the later products of columns or rows and font size small. A value of 0
    // stays 0.
    control->columns = Clamp(columns, 0, FORM_COLUMNS_MAX);
    control->rows = Clamp(rows, 0, FORM_ROWS_MAX);
    control->checked = control->initialCheck;
    if (!Empty(text)) {
        // A copy is needed because the window may be made after the builder's attribute text is
        // gone.
        control->text = STR_Dup(text);
        control->textLength = control->text ? static_cast<int32_t>(std::strlen(control->text)) : 0;
    }
    int width = 0, height = 0;
    // A measured size lets the record carry dimensions before the window exists. If it cannot be
    // told, both stay 0 and MakeNow reads them from the window.
    if (g_hooks.measureControl &&
        g_hooks.measureControl(d->elements[index].type, text, control->columns, control->rows,
                               &width, &height)) {
        control->width = width;
        control->height = height;
    }
    // The queue could not take the element, so the text is released and the control is left as one
    // that will have no window.
    if (IVEC_Push(&d->controlQueue, index) < 0) {
        MEM_Free(control->text);
        control->text = nullptr;
        control->textLength = 0;
        return;
    }
    // Must be set before either branch below, because MakeNow passes over a control that is not
    // pending.
    control->pending = 1;
    // A step must stay short: inside one (a page being read) the maker
    // makes the windows in slices of their own.
    if (THR_Current())
        StartMaker(b->window, d);
    else
        MakePending(b->window, d, 0);
}

// Called after an input, list or text area that takes room on the line. Hidden inputs return
// before it, so they leave the line state as it was.
void AfterControl(HtmlBuilder *b)
{
    b->lineStart = 0;
    b->itemStart = 0;
}

// Declared ahead because both the start and the end of a form close an open SELECT.
void FORM_EndSelect(HtmlBuilder *b);

void FORM_Begin(HtmlBuilder *b, const char *action, const char *method)
{
    FORM_EndSelect(b);  // a SELECT left open would take the page's text for an option
    Document *d = b->document;
    const int32_t index = HTML_AddElement(b, ELEM_FORM_ON);
    if (index < 0)
        return;
    // A form without an ACTION goes back to the document's own URL, which is stored as if the page
    // had given it.
    const char *target = Empty(action) ? d->url : action;
    if (target) {
        size_t n = std::strlen(target);
        if (n > static_cast<size_t>(HTML_FIELD16_MAX))
            n = HTML_FIELD16_MAX;
        const int32_t offset = d->pool.length;
        const int stored = n ? HTML_PoolAppend(d, target, static_cast<int>(n)) : 0;
        if (stored > 0) {
            // A form-start element keeps its ACTION in the anchor fields, where ActionOf reads it
            // back. If nothing was stored, ActionOf gives "" and the submission falls back to the
            // document's URL.
            d->elements[index].anchorOffset = offset;
            d->elements[index].anchorLength = static_cast<int16_t>(stored);
        }
    }
    // Anything but "post", in either case, counts as GET, including a missing METHOD.
    d->elements[index].formMethod = Is(method, "post") ? ELEM_METHOD_POST : ELEM_METHOD_GET;
    b->currentForm = index;
}

void FORM_End(HtmlBuilder *b)
{
    FORM_EndSelect(b);
    HTML_AddElement(b, ELEM_FORM_OFF);
    // A control after the form belongs to none.
    b->currentForm = -1;
}

// Works out the kind of input, adds its element and record, and then stores what a submission or
// reset will need before asking for the window. The element's text is the initial value, so
// FORM_Reset can go back to it after the user has typed.
void FORM_AddInput(HtmlBuilder *b, const int *present, const char *const *values)
{
    const char *type = Value(present, values, HTML_INPUT_TYPE);
    const char *name = Value(present, values, HTML_INPUT_NAME);
    const char *value = Value(present, values, HTML_INPUT_VALUE);
    const char *size = Value(present, values, HTML_INPUT_SIZE);
    // A missing or unknown TYPE makes a text field.
    int kind = ELEM_INPUT_TEXT;
    if (Is(type, "password"))
        kind = ELEM_INPUT_PASSWORD;
    else if (Is(type, "checkbox"))
        kind = ELEM_INPUT_CHECKBOX;
    else if (Is(type, "radio"))
        kind = ELEM_INPUT_RADIO;
    else if (Is(type, "submit"))
        kind = ELEM_INPUT_SUBMIT;
    else if (Is(type, "reset"))
        kind = ELEM_INPUT_RESET;
    else if (Is(type, "hidden"))
        kind = ELEM_HIDDEN;
    else if (Is(type, "image"))
        kind = ELEM_INPUT_IMAGE;

    const int32_t index = AddControlElement(b, kind, name);
    if (index < 0)
        return;
    Document *d = b->document;
    FormControl *control = DOC_ControlOf(d, index);
    const int checked = present && present[HTML_INPUT_CHECKED] ? 1 : 0;
    if (control) {
        // Kept apart from `checked`, so that FORM_Reset can return to what the page asked for.
        control->initialCheck = checked;
        // A missing, unreadable or negative MAXLENGTH becomes 0, which MakeNow reads as no limit.
        control->maxLength = Clamp(Number(Value(present, values, HTML_INPUT_MAXLENGTH)), 0,
                                   1000000000);
    }

    // SIZE may be "columns" or "columns,rows". "40,5" makes a text field 40 wide with 5 rows,
    // while a password field takes the 40 and stays at one row. Without a usable SIZE it is 20 by
    // 1.
    int columns = 20, rows = 1;
    if (size) {
        int c = 0, r = 0;
        const int read = std::sscanf(size, "%d,%d", &c, &r);
        if (read >= 1 && c > 0)
            columns = c;
        if (kind == ELEM_INPUT_TEXT && read == 2 && r > 0)
            rows = r;
    }
    switch (kind) {
    case ELEM_INPUT_TEXT:
    case ELEM_INPUT_PASSWORD:
        SetElementText(d, index, value);
        if (control)
            control->multiLine = rows > 1 ? 1 : 0;
        MakeWindow(b, index, value ? value : "", columns, kind == ELEM_INPUT_TEXT ? rows : 1);
        break;
    case ELEM_INPUT_CHECKBOX:
    case ELEM_INPUT_RADIO:
        // The text is what a checked box sends, so a check box without VALUE sends "on". A radio
        // button without one gets no text and sends an empty value.
        SetElementText(d, index, kind == ELEM_INPUT_CHECKBOX && !value ? "on" : value);
        MakeWindow(b, index, "", 0, 0);
        break;
    case ELEM_INPUT_SUBMIT:
    case ELEM_INPUT_RESET: {
        const char *caption =
            !Empty(value) ? value : Text(kind == ELEM_INPUT_SUBMIT ? FORM_TEXT_SUBMIT : FORM_TEXT_RESET);
        // Only a submit button's caption is part of the submission, so only that one is stored
        // with the element. A reset button's caption goes to its window alone.
        if (kind == ELEM_INPUT_SUBMIT)
            SetElementText(d, index, caption);
        MakeWindow(b, index, caption, 0, 0);
        break;
    }
    case ELEM_HIDDEN:
        SetElementText(d, index, value);
        // Leaves before any window is asked for. The element's text is what the encoder sends.
        return;  // nothing shows
    // An image input gets no control window. Its record still ties it to the form, so that
    // FORM_Submit can find the form from the element that was clicked.
    case ELEM_INPUT_IMAGE: {
        Element &e = d->elements[index];
        e.flags |= ELEM_FLAG_ANCHOR | ELEM_FLAG_ISMAP;
        const int32_t offset = d->pool.length;
        const int stored = HTML_PoolAppend(d, kSubmitForm, 0);
        if (stored > 0) {
            e.anchorOffset = offset;
            e.anchorLength = static_cast<int16_t>(stored);
        }
        const char *align = Value(present, values, HTML_INPUT_ALIGN);
        // A missing or unknown ALIGN means bottom.
        e.align = Is(align, "top") ? ELEM_ALIGN_TOP : Is(align, "middle") ? ELEM_ALIGN_MIDDLE
                                                                           : ELEM_ALIGN_BOTTOM;
        const HtmlBuilderHooks *builderHooks = HTML_GetBuilderHooks();
        const char *src = Value(present, values, HTML_INPUT_SRC);
        if (builderHooks->getImage && !Empty(src))
            d->imageLinks.items[e.imageLinks].image = builderHooks->getImage(src, 0, 0, d, index);
        break;
    }
    default:
        break;
    }
    AfterControl(b);
}

// Turns the text gathered since FORM_AddOption into an option of the open list. It is called
// wherever an option may end: at its own end, at the next OPTION, at a new SELECT and at the end
// of the list. A call with no option open does nothing.
void FORM_EndOption(HtmlBuilder *b)
{
    if (!b->collectingOption)
        return;
    b->collectingOption = 0;
    Document *d = b->document;
    const int32_t select = b->selectElement;
    // Without an open list that has a record there is nowhere to put the option, so the gathered
    // text is dropped.
    if (!b->selectOpen || !Valid(d, select) || !DOC_ControlOf(d, select)) {
        b->optionTextLength = 0;
        b->optionText[0] = '\0';
        return;
    }
    int n = b->optionTextLength;
    if (n < 0 || n > HTML_TEXT_MAX)
        n = 0;
    // Trailing blanks and line ends go: "Red" followed by a space and a line feed becomes 3
    // characters. The unsigned cast keeps bytes above 127 from looking negative and being cut as
    // well.
    while (n > 0 && static_cast<unsigned char>(b->optionText[n - 1]) <= ' ')
        --n;
    b->optionText[n] = '\0';
    if (n > b->longestOption)
        b->longestOption = n;
    // The key is what a submission sends: the VALUE if one was given, even an empty one, or else
    // the visible text.
    const char *key = b->optionValueGiven ? b->optionValue : b->optionText;
    // Both the shown text and the value count towards the width that FORM_EndSelect gives the
    // list.
    const int keyLength = static_cast<int>(std::strlen(key));
    if (keyLength > b->longestOption)
        b->longestOption = keyLength;

    FormControl *control = DOC_ControlOf(d, select);
    // The control's list and the option list must keep one position per
    // option: an option the list cannot hold is not shown either.
    if (FORM_AddLabelledOption(control, key, b->optionText, b->optionSelected) == 0) {
        ++b->optionCount;
        // Null while the control is still pending; the option then waits in the record and MakeNow
        // adds it. Once the window exists, each option is added as it is read.
        HWND window = static_cast<HWND>(control->window);
        const int type = d->elements[select].type;
        if (window) {
            const bool combo = type == ELEM_COMBO_BOX;
            const LRESULT item = SendMessageA(window, combo ? CB_ADDSTRING : LB_ADDSTRING, 0,
                                              reinterpret_cast<LPARAM>(b->optionText));
            // A negative item number is the control's error result, and there is nothing to select
            // then.
            if (b->optionSelected && item >= 0) {
                if (combo)
                    SendMessageA(window, CB_SETCURSEL, static_cast<WPARAM>(item), 0);
                else if (type == ELEM_LIST_BOX)
                    SendMessageA(window, LB_SETCURSEL, static_cast<WPARAM>(item), 0);
                else
                    SendMessageA(window, LB_SETSEL, TRUE, item);
            }
        }
        // For a single list the element's text follows the last option marked as selected.
        if (b->optionSelected && type != ELEM_MULTI_LIST)
            SetElementText(d, select, b->optionText);
    }
    b->optionTextLength = 0;
    b->optionText[0] = '\0';
}

void FORM_AddSelect(HtmlBuilder *b, const int *present, const char *const *values)
{
    // An option still being gathered belongs to the earlier list, so it is stored before
    // selectElement changes.
    FORM_EndOption(b);
    const char *name = Value(present, values, HTML_SELECT_NAME);
    const char *size = Value(present, values, HTML_SELECT_SIZE);
    const bool multiple = present && present[HTML_SELECT_MULTIPLE];
    // SIZE decides the kind unless MULTIPLE is given: 1, missing or unusable makes a drop-down
    // list, 2 or more a list box with that many rows.
    int rows = size ? Number(size) : 1;
    if (rows < 1)
        rows = 1;
    const int kind = multiple ? ELEM_MULTI_LIST : rows < 2 ? ELEM_COMBO_BOX : ELEM_LIST_BOX;
    const int32_t index = AddControlElement(b, kind, name);
    if (index < 0)
        return;
    // The list starts empty. Its options follow one at a time, and its final width is known only
    // in FORM_EndSelect.
    MakeWindow(b, index, "", 0, rows);
    b->selectOpen = 1;
    b->selectElement = index;
    b->optionCount = 0;
    b->longestOption = 0;
    b->collectingOption = 0;
    b->optionTextLength = 0;
    b->optionText[0] = '\0';
    AfterControl(b);
}

void FORM_AddOption(HtmlBuilder *b, const int *present, const char *const *values)
{
    FORM_EndOption(b);
    // An OPTION outside a SELECT is ignored, and so is its text, because collectingOption stays 0.
    if (!b->selectOpen)
        return;
    b->collectingOption = 1;
    b->optionSelected = present && present[HTML_OPTION_SELECTED] ? 1 : 0;
    const char *value = Value(present, values, HTML_OPTION_VALUE);
    // Noted separately because optionValue is "" both for an empty VALUE and for none.
    b->optionValueGiven = value ? 1 : 0;
    STR_CopyN(b->optionValue, value ? value : "", sizeof b->optionValue);
    b->optionTextLength = 0;
    b->optionText[0] = '\0';
}

// Stores the last option, sees to it that one is selected, and sizes the list to its longest
// entry. Since selectOpen is cleared, a second call, such as the one from FORM_End after a proper
// end tag, does nothing.
void FORM_EndSelect(HtmlBuilder *b)
{
    FORM_EndOption(b);
    if (!b->selectOpen)
        return;
    b->selectOpen = 0;
    Document *d = b->document;
    const int32_t select = b->selectElement;
    FormControl *control = Valid(d, select) ? DOC_ControlOf(d, select) : nullptr;
    if (!control)
        return;
    // An empty list has nothing to select or measure and keeps the size it already has.
    if (control->optionCount == 0)
        return;
    const int type = d->elements[select].type;
    bool any = false;
    for (int32_t i = 0; i < control->optionCount && !any; ++i)
        any = control->optionList[i].selected != 0;
    HWND window = static_cast<HWND>(control->window);
    if (!any) {
        // If the page marked none, the first option is marked in the record as well as in the
        // window. A pending control then sends it, MakeNow shows it and FORM_Reset returns to it.
        control->optionList[0].selected = 1;
        HASH_SetData(control->options, 0, reinterpret_cast<void *>(static_cast<intptr_t>(1)));
        if (window) {
            if (type == ELEM_COMBO_BOX)
                SendMessageA(window, CB_SETCURSEL, 0, 0);
            else if (type == ELEM_LIST_BOX)
                SendMessageA(window, LB_SETCURSEL, 0, 0);
            else
                SendMessageA(window, LB_SETSEL, TRUE, 0);
        }
    }
    // At least 10 characters and at most FORM_COLUMNS_MAX, so a page cannot push the pixel width
    // out of range with one long option.
    int characters = b->longestOption < 10 ? 10 : b->longestOption;
    if (characters > FORM_COLUMNS_MAX)
        characters = FORM_COLUMNS_MAX;
    int averageWidth = 0, height = 0;
    // The hook gives the font's size without needing a window, which matters while the control is
    // still pending. Otherwise the existing window is measured, and with neither the size is left
    // alone.
    if (!g_hooks.controlFont || !g_hooks.controlFont(&averageWidth, &height)) {
        if (!window)
            return;
        TEXTMETRICA metrics = {};
        HDC dc = GetDC(window);
        if (dc) {
            // A fresh device context holds the system font, so the control's own font is selected
            // before measuring. The old one is put back before the context is released.
            HFONT font = reinterpret_cast<HFONT>(SendMessageA(window, WM_GETFONT, 0, 0));
            HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
            GetTextMetricsA(dc, &metrics);
            if (old)
                SelectObject(dc, old);
            ReleaseDC(window, dc);
        }
        averageWidth = metrics.tmAveCharWidth;
        height = metrics.tmHeight;
    }
    // Five characters are added to the longest entry: with 12 characters of 7 pixels the width is
    // 7 * 17 = 119.
    control->width = averageWidth * (characters + 5);
    if (type == ELEM_COMBO_BOX) {
        // A drop-down list's window height includes its opened part, so it is sized for up to 16
        // items and two more lines. With a 13-pixel font 3 options give 65 and 40 options give
        // 234.
        const int items = control->optionCount > 16 ? 16 : control->optionCount;
        control->height = (items + 2) * height;
    } else if (window) {
        RECT r;
        GetWindowRect(window, &r);
        control->height = r.bottom - r.top;
    }
    // A pending control needs no call here: MakeNow applies the width and height from the record.
    if (window)
        SetWindowPos(window, nullptr, 0, 0, control->width, control->height,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void FORM_AddTextArea(HtmlBuilder *b, const int *present, const char *const *values)
{
    const char *name = Value(present, values, HTML_TEXTAREA_NAME);
    const char *cols = Value(present, values, HTML_TEXTAREA_COLS);
    const char *rowsText = Value(present, values, HTML_TEXTAREA_ROWS);
    // Missing, unreadable or non-positive sizes fall back to 40 columns and 4 rows; Number gives 0
    // for a text without digits.
    int columns = cols ? Number(cols) : 40;
    int rows = rowsText ? Number(rowsText) : 4;
    if (columns <= 0)
        columns = 40;
    if (rows <= 0)
        rows = 4;
    const int32_t index = AddControlElement(b, ELEM_TEXT_AREA, name);
    if (index < 0)
        return;
    if (FormControl *control = DOC_ControlOf(b->document, index))
        control->multiLine = 1;
    // The window starts empty, because the text between the tags is still to be read.
    // FORM_EndTextArea fills it in.
    MakeWindow(b, index, "", columns, rows);
    // Drops whatever an earlier text area left in the buffer. Collecting is switched on only after
    // the new buffer is ready.
    BUF_Release(&b->textArea);
    if (BUF_Init(&b->textArea) < 0)
        return;
    b->textAreaElement = index;
    b->inTextArea = 1;
    b->lastChar = 0;
    AfterControl(b);
}

// ---- Reading the windows -------------------------------------------------------

char *ReadText(void *window)
{
    HWND control = static_cast<HWND>(window);
    const int length = GetWindowTextLengthA(control);
    if (length < 0)
        return nullptr;
    // One byte more than the length for the NUL, which the size given to GetWindowTextA must
    // include as well. The caller frees the text.
    auto *text = static_cast<char *>(MEM_Alloc(static_cast<size_t>(length) + 1));
    if (!text)
        return nullptr;
    GetWindowTextA(control, text, length + 1);
    return text;
}

int ReadChecked(void *window)
{
    return SendMessageA(static_cast<HWND>(window), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

int32_t ReadCurrentItem(void *window)
{
    HWND control = static_cast<HWND>(window);
    // The caller passes only a window, so its class name tells whether to use the combo box or the
    // list box message. Both answer with a negative number when nothing is selected.
    char className[16] = {};
    GetClassNameA(control, className, sizeof className);
    const LRESULT item = SendMessageA(
        control, STR_CaseCmp(className, "COMBOBOX") == 0 ? CB_GETCURSEL : LB_GETCURSEL, 0, 0);
    return item < 0 ? -1 : static_cast<int32_t>(item);
}

int32_t ReadSelectedItems(void *window, int32_t **items)
{
    HWND control = static_cast<HWND>(window);
    const LRESULT count = SendMessageA(control, LB_GETSELCOUNT, 0, 0);
    *items = nullptr;
    // 0 is a valid answer with no array. A negative count is the control's error, returned as -1.
    if (count <= 0)
        return count == 0 ? 0 : -1;
    auto *list = static_cast<int *>(MEM_Calloc(static_cast<size_t>(count), sizeof(int)));
    if (!list)
        return -1;
    const LRESULT got = SendMessageA(control, LB_GETSELITEMS, static_cast<WPARAM>(count),
                                     reinterpret_cast<LPARAM>(list));
    // The control fills an array of int that is handed on as int32_t, so the two must have the
    // same size.
    static_assert(sizeof(int) == sizeof(int32_t), "item numbers");
    *items = reinterpret_cast<int32_t *>(list);
    // If reading the items fails the count is 0, but the array has already been handed over and is
    // still the caller's to free.
    return got < 0 ? 0 : static_cast<int32_t>(got);
}

int ReadModified(void *window)
{
    return SendMessageA(static_cast<HWND>(window), EM_GETMODIFY, 0, 0) ? 1 : 0;
}

// The entries are matched by position, so their order must follow the members of FormFieldOps.
const FormFieldOps kWindowFields = {ReadText, ReadChecked, ReadCurrentItem, ReadSelectedItems,
                                    ReadModified};

// The form's ACTION from the pool, or "" when it has none.
char *ActionOf(const Document *document, int32_t form)
{
    const Element &e = document->elements[form];
    // The same range test as for other pool texts, with the sum taken in 64 bits. The caller frees
    // the result and treats "" as the document's own URL.
    if (e.anchorLength <= 0 || e.anchorOffset < 0 ||
        static_cast<int64_t>(e.anchorOffset) + e.anchorLength > document->pool.length)
        return STR_Dup("");
    return STR_DupN(document->pool.data + e.anchorOffset, static_cast<size_t>(e.anchorLength));
}

// Takes over postData: it is passed on to the hook, or freed here when there is none. The URL and
// the referrer stay the caller's. Each submission asks for a reload of the page but not of its
// images.
void Open(BrowserWindow *window, const char *url, int addToHistory, int post, char *postData,
          const char *referrer)
{
    if (g_hooks.openUrl)
        g_hooks.openUrl(window, url, addToHistory, post, 1, 0, postData, referrer);
    else
        MEM_Free(postData);
}

}  // namespace

void FORM_SetHooks(const FormHooks *hooks)
{
    g_hooks = hooks ? *hooks : FormHooks{};
}

const FormHooks *FORM_GetHooks()
{
    return &g_hooks;
}

void FORM_BuilderStart(HtmlBuilder *builder, int element, const int *present,
                       const char *const *values)
{
    if (!builder || !builder->document)
        return;
    switch (element) {
    case HTML_FORM:
        FORM_Begin(builder, Value(present, values, HTML_FORM_ACTION),
              Value(present, values, HTML_FORM_METHOD));
        break;
    case HTML_INPUT:
        FORM_AddInput(builder, present, values);
        break;
    case HTML_SELECT:
        FORM_AddSelect(builder, present, values);
        break;
    case HTML_OPTION:
        FORM_AddOption(builder, present, values);
        break;
    case HTML_TEXTAREA:
        FORM_AddTextArea(builder, present, values);
        break;
    default:
        break;
    }
}

void FORM_BuilderEnd(HtmlBuilder *builder, int element)
{
    if (!builder || !builder->document)
        return;
    switch (element) {
    case HTML_FORM:
        FORM_End(builder);
        break;
    case HTML_OPTION:
        FORM_EndOption(builder);
        break;
    case HTML_SELECT:
        FORM_EndSelect(builder);
        break;
    case HTML_TEXTAREA:
        // Collecting stops before the gathered text is taken over.
        builder->inTextArea = 0;
        FORM_EndTextArea(builder);
        break;
    default:
        break;
    }
}

void FORM_EndTextArea(HtmlBuilder *builder)
{
    if (!builder || !builder->document)
        return;
    Document *d = builder->document;
    const int32_t index = builder->textAreaElement;
    // Taken and cleared at once, so that when this runs a second time, through the other hook, it
    // finds no element and stores nothing.
    builder->textAreaElement = -1;
    if (Valid(d, index) && d->elements[index].type == ELEM_TEXT_AREA &&
        DOC_ControlOf(d, index) && BUF_Length(&builder->textArea) > 0) {
        FormControl *control = DOC_ControlOf(d, index);
        const int64_t length = BUF_Length(&builder->textArea);
        // The record counts the length in 32 bits, so a buffer too long for that is not taken
        // over.
        char *text = length < INT32_MAX ? STR_DupN(BUF_Data(&builder->textArea),
                                                   static_cast<size_t>(length))
                                        : nullptr;
        if (text) {
            // The element gets the text cut to its 16-bit length, the record gets all of it.
            // FORM_Reset prefers the record's copy.
            SetElementText(d, index, text);
            // Kept whole: the window shows its first part, and the whole
            // text is sent while the user leaves it unchanged.
            MEM_Free(control->text);
            control->text = text;
            control->textLength = static_cast<int32_t>(length);
            // Without a window yet, the text simply waits in the record for MakeNow.
            if (HWND window = WindowOf(d, index)) {
                SetAreaText(window, control);
                // The text just set does not count as a change by the user. The encoder relies on
                // the cleared flag when it decides to send the whole text instead of the shown
                // part.
                SendMessageA(window, EM_SETMODIFY, FALSE, 0);
            }
        }
    }
    BUF_Release(&builder->textArea);
}

void FORM_FreeControl(BrowserWindow *, FormControl *control)
{
    if (!control)
        return;
    // The window may already be gone, since Windows destroys child windows together with their
    // parent; the record is freed either way.
    if (control->window && IsWindow(static_cast<HWND>(control->window)))
        DestroyWindow(static_cast<HWND>(control->window));
    FORM_FreeControlRecord(control);
}

void FORM_Install()
{
    // Starts from a copy of the present hooks and changes only the form routines, so hooks set by
    // other modules stay in place.
    HtmlBuilderHooks builder = *HTML_GetBuilderHooks();
    builder.formStart = FORM_BuilderStart;
    builder.formEnd = FORM_BuilderEnd;
    builder.closeTextArea = FORM_EndTextArea;
    HTML_SetBuilderHooks(&builder);
    DocumentHooks document = *DOC_GetHooks();
    document.freeFormControl = FORM_FreeControl;
    DOC_SetHooks(&document);
}

void FORM_ShowControls(Document *document, int showCommand)
{
    if (!document || !document->elements)
        return;
    // Stored before anything else, even when there is no window yet, because MakeNow reads it to
    // decide whether a new window is shown.
    document->controlsShown = showCommand != SW_HIDE ? 1 : 0;
    if (document->nextControlId == DOC_FIRST_CONTROL_ID)
        return;  // no control window was made for it
    for (int32_t i = 0; i < document->elementCount; ++i) {
        HWND window = WindowOf(document, i);
        if (!window)
            continue;
        // Each show is a round trip to the system: only those that change.
        const bool visible = (GetWindowLongA(window, GWL_STYLE) & WS_VISIBLE) != 0;
        // Compares the control's own style bit, which, unlike IsWindowVisible, does not depend on
        // whether the parent windows are visible.
        if (visible != (document->controlsShown != 0))
            ShowWindow(window, showCommand);
    }
}

void FORM_ResumeControls(BrowserWindow *window)
{
    if (window)
        StartMaker(window, window->document);
}

int FORM_ControlMaker(BrowserWindow *, int state, void **argument)
{
    const auto *job = static_cast<const ControlMakerJob *>(*argument);
    // The window is checked for being alive before anything is read through it, as it may have
    // closed between two turns.
    if (state == THR_ABORT || !job || !WIN_IsLive(job->window))
        return THR_FINISHED;
    BrowserWindow *window = job->window;
    Document *d = window->document;
    const Thread *self = THR_Current();
    // Another document took the window: its own maker, if any, serves it.
    if (!d || !self || d->controlMaker != self->id)
        return THR_FINISHED;
    // Controls are left, so the thread asks for another turn instead of finishing.
    if (MakePending(window, d, kMakerSliceMs))
        return 1;
    // Cleared so that the document no longer names a finished thread; controls queued later get a
    // new maker from StartMaker.
    d->controlMaker = 0;
    return THR_FINISHED;
}

void FORM_Submit(BrowserWindow *window, int32_t element, const FormPoint *point)
{
    if (!window || !window->document)
        return;
    Document *document = window->document;
    const int32_t form = FORM_FormOf(document, element);
    if (form < 0)
        return;  // a control outside any FORM has nowhere to go
    ByteBuffer query;
    if (BUF_Init(&query) < 0)
        return;
    // Fields that could not be written completely are not sent at all.
    if (FORM_EncodeFields(document, form, element, point, &kWindowFields, &query) < 0) {
        BUF_Release(&query);
        return;
    }
    char *action = ActionOf(document, form);
    // An empty form is still submitted, with "" as its pairs.
    char *pairs = STR_DupN(BUF_Data(&query) ? BUF_Data(&query) : "",
                           static_cast<size_t>(BUF_Length(&query)));
    BUF_Release(&query);
    if (!action || !pairs) {
        MEM_Free(action);
        MEM_Free(pairs);
        return;
    }
    if (document->elements[form].formMethod == ELEM_METHOD_POST) {
        const char *target = *action ? action : document->url;
        // The pairs now belong to Open, so unlike in the GET branch they are not freed here.
        Open(window, target, 1, 1, pairs, document->url);
    } else {
        char *url = FORM_GetUrl(action, document->url, pairs);
        MEM_Free(pairs);
        // A password in a URL would be kept wherever URLs are: none goes to
        // the back list or the history, and the query is hidden wherever
        // the URL is shown or sent on.
        const bool secret = FORM_HasPassword(document, form) != 0;
        if (url && secret && FORM_NoteSecretQuery(url) < 0) {
            MEM_Free(url);
            url = nullptr;  // it could not be kept hidden: it is not sent
        }
        // A URL from a form with a password field is opened without being added to the history.
        // The URL is freed right after the call, so the hook cannot keep the pointer.
        if (url)
            Open(window, url, secret ? 0 : 1, 0, nullptr, document->url);
        MEM_Free(url);
    }
    MEM_Free(action);
}

void FORM_SubmitIsIndex(BrowserWindow *window, int32_t element)
{
    if (!window || !window->document)
        return;
    Document *document = window->document;
    const int32_t form = FORM_FormOf(document, element);
    HWND field = WindowOf(document, element);
    // The words are read from the window itself, so a field whose window is not made yet has
    // nothing to send.
    if (form < 0 || !field)
        return;
    char *action = ActionOf(document, form);
    char *words = ReadText(field);
    // FORM_IndexUrl cuts the base at its first "?", so a new search replaces the words of the last
    // one instead of adding to them.
    char *url = action && words ? FORM_IndexUrl(*action ? action : document->url, words) : nullptr;
    if (url)
        Open(window, url, 1, 0, nullptr, document->url);
    MEM_Free(url);
    MEM_Free(words);
    MEM_Free(action);
}

void FORM_Reset(BrowserWindow *window, int32_t element)
{
    if (!window || !window->document)
        return;
    Document *document = window->document;
    const int32_t form = FORM_FormOf(document, element);
    if (form < 0)
        return;
    // The same walk as for a submission, so the fields of a form inside this one are left alone.
    FormWalk walk = {document, form, form, 1, 0};
    for (int32_t i; (i = FORM_NextField(&walk)) >= 0;) {
        const Element &e = document->elements[i];
        FormControl *control = DOC_ControlOf(document, i);
        HWND w = WindowOf(document, i);
        // A control without a window needs only its check mark put back, which MakeNow applies
        // later. Its text and options in the record are still the initial ones.
        if (control && control->pending)
            control->checked = control->initialCheck;
        if (!control || !w)
            continue;
        switch (e.type) {
        case ELEM_TEXT_AREA:
            // The record holds the whole initial text, while the element's copy may be cut.
            // Clearing the changed flag makes the encoder send the whole text again. An area that
            // began empty falls through to the element's text.
            if (control->text) {
                SetAreaText(w, control);
                SendMessageA(w, EM_SETMODIFY, FALSE, 0);
                break;
            }
            [[fallthrough]];
        case ELEM_INPUT_TEXT:
        case ELEM_INPUT_PASSWORD: {
            // An element that was given no initial value has length 0, and its field is emptied.
            char *text = e.textLength > 0 ? STR_DupN(document->pool.data + e.textOffset,
                                                     static_cast<size_t>(e.textLength))
                                          : STR_Dup("");
            if (text)
                SetWindowTextA(w, text);
            MEM_Free(text);
            break;
        }
        case ELEM_INPUT_CHECKBOX:
        case ELEM_INPUT_RADIO:
            SendMessageA(w, BM_SETCHECK, control->initialCheck ? BST_CHECKED : BST_UNCHECKED, 0);
            break;
        case ELEM_COMBO_BOX:
        case ELEM_LIST_BOX:
            for (int32_t k = 0; k < control->optionCount; ++k)
                if (control->optionList[k].selected) {
                    SendMessageA(w, e.type == ELEM_COMBO_BOX ? CB_SETCURSEL : LB_SETCURSEL,
                                 static_cast<WPARAM>(k), 0);
                    break;
                }
            break;
        case ELEM_MULTI_LIST:
            // Each item is set or cleared explicitly, so that selections the user added are taken
            // away too.
            for (int32_t k = 0; k < control->optionCount; ++k)
                SendMessageA(w, LB_SETSEL, control->optionList[k].selected ? TRUE : FALSE, k);
            break;
        default:
            break;
        }
    }
}
