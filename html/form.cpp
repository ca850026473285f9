// Forms, the pure part: option lists, a form's encoded pairs and the URLs a
// submission goes to.
#include "html/form.h"

#include <cstdio>
#include <cstring>

#include "core/hash.h"
#include "core/mem.h"
#include "core/str.h"
#include "html/document.h"
#include "html/element.h"
#include "html/formcontrol.h"

namespace {

// Usable indexes run from 0 to elementCount - 1. The -1 that stands for "none" fails here, and so
// does a null document or one without elements.
bool Valid(const Document *document, int32_t element)
{
    return document && document->elements && element >= 0 && element < document->elementCount;
}

// The next element on the chain, -1 at its end.
int32_t Next(const Document *document, int32_t element)
{
    // The link is checked like any other index, so a link out of range ends the chain instead of
    // being followed.
    const int32_t next = document->elements[element].next;
    return Valid(document, next) ? next : -1;
}

// A pool text, cut to the used part; its bytes are not terminated.
struct Run {
    const char *data;
    // Bytes before the first NUL. It is 0 for a missing text, and data then points at "" rather
    // than being NULL.
    size_t length;
};

// The range must lie wholly inside the used pool. With 100 bytes used, offset 90 and length 20
// reach 110 and give an empty run. The sum is taken in 64 bits so that it cannot wrap past the
// test.
Run PoolRun(const Document *document, int32_t offset, int32_t length)
{
    if (offset < 0 || length <= 0 || static_cast<int64_t>(offset) + length > document->pool.length)
        return {"", 0};
    const char *data = document->pool.data + offset;
    // A stored length may run over a NUL: "red" followed by a NUL with length 4 gives a run of 3.
    const void *nul = std::memchr(data, 0, static_cast<size_t>(length));
    const size_t n = nul ? static_cast<size_t>(static_cast<const char *>(nul) - data)
                         : static_cast<size_t>(length);
    return {data, n};
}

// Collects pairs in a caller's buffer. A failed write only sets `failed` and the writing goes on,
// so FORM_EncodeFields can test once at the end instead of after each pair.
struct Writer {
    ByteBuffer *out;
    int pairs;
    int failed;

    void Raw(const char *text, size_t n)
    {
        // An empty text is no failure: it makes no call and leaves `failed` alone.
        if (n && BUF_Write(out, text, n) < 0)
            failed = 1;
    }
    void Encoded(const char *text, size_t n)
    {
        if (n && BUF_AppendUrlEncoded(out, text, n) < 0)
            failed = 1;
    }
    // name=value, with "&" before every pair but the first.
    void Pair(Run name, const char *value, size_t valueLength)
    {
        // The old count decides: it is 0 for the first pair, which gets no "&", and 1 or more
        // afterwards. The separators "&" and "=" go in raw, while names and values are encoded.
        if (pairs++)
            Raw("&", 1);
        Encoded(name.data, name.length);
        Raw("=", 1);
        Encoded(value, valueLength);
    }
};

// Picks the source of an edit field's value: the record's whole text, an empty value for a window
// still to be made without text, or else what the window holds now. A control that is neither
// pending nor has a window sends nothing.
void WindowText(Writer &w, Run name, const FormControl *control, const FormFieldOps *ops)
{
    // A window not made yet, or a text area whose window shows only part of
    // its text and was left unchanged: the control's own text.
    if (control->text && (control->pending || (control->window && ops->modified &&
                                               control->textLength > FORM_TEXT_AREA_SHOWN &&
                                               !ops->modified(control->window)))) {
        w.Pair(name, control->text, static_cast<size_t>(control->textLength));
        return;
    }
    if (control->pending && !control->window) {
        w.Pair(name, "", 0);
        return;
    }
    if (!ops->text || !control->window)
        return;
    char *text = ops->text(control->window);
    if (!text)
        return;  // no memory for it: the field is left out
    w.Pair(name, text, std::strlen(text));
    // The text routine hands over a MEM_Alloc'd string, so it is freed here once its bytes have
    // been encoded.
    MEM_Free(text);
}

// A position outside the list, such as the -1 of a list without a current item, has no value and
// writes no pair at all.
void Option(Writer &w, Run name, const FormControl *control, int32_t position)
{
    const char *value = FORM_OptionValue(control, position);
    if (value)
        w.Pair(name, value, std::strlen(value));
}

// x or y of an image input's click: "NAME.x=10", or "x=10" without a NAME.
void ClickPair(Writer &w, Run name, char letter, int32_t value)
{
    // With a NAME both characters of the key are written, as in "map.x=10". Without one, key + 1
    // skips the dot and leaves "x=10".
    char key[8] = {'.', letter, '\0'};
    char number[24];
    std::snprintf(number, sizeof number, "%ld", static_cast<long>(value));
    // This pair is put together by hand because its name has two parts, so it must count itself in
    // `pairs` just as Pair does.
    if (w.pairs++)
        w.Raw("&", 1);
    w.Encoded(name.data, name.length);
    w.Raw(name.length ? key : key + 1, name.length ? 2 : 1);
    w.Raw("=", 1);
    w.Raw(number, std::strlen(number));
}

// A copy of `url` up to its first '#' (and its first '?' when `atQuery`).
size_t KeptLength(const char *url, bool atQuery)
{
    // strcspn gives the whole length when no mark is found. For "a?b#c" the result is 3, or 1 with
    // atQuery.
    return std::strcspn(url, atQuery ? "#?" : "#");
}

// The keys are query texts without the rest of their URL, so a noted query is recognised behind
// any address. The table is made by the first note and lives until FORM_ForgetSecretQueries.
HashTable *g_secretQueries;

// The query of the URL, NUL-terminated; NULL when it has none (or no memory).
char *QueryOf(const char *url)
{
    const char *query = url ? std::strchr(url, '?') : nullptr;
    if (!query || !query[1])
        return nullptr;
    // Steps over the "?" and stops before a "#": "a?b=1#top" gives "b=1". The caller frees the
    // copy.
    ++query;
    return STR_DupN(query, std::strcspn(query, "#"));
}

}  // namespace

// ---- Option lists -----------------------------------------------------------------

FormControl *FORM_NewControl(int32_t form)
{
    // Only `form` is set here. The other fields have to start as zero, since later code reads a
    // null table, a capacity of 0 and a null window as "not there yet".
    auto *control = static_cast<FormControl *>(MEM_Alloc(sizeof(FormControl)));
    if (control)
        control->form = form;
    return control;
}

void FORM_FreeControlRecord(FormControl *control)
{
    if (!control)
        return;
    HASH_Destroy(control->options);
    // The list owns its value and label strings, so they go before the array that points to them.
    for (int32_t i = 0; i < control->optionCount; ++i) {
        MEM_Free(control->optionList[i].value);
        MEM_Free(control->optionList[i].label);
    }
    MEM_Free(control->optionList);
    MEM_Free(control->text);
    MEM_Free(control);
}

int FORM_AddOptionValue(FormControl *control, const char *value, int selected)
{
    return FORM_AddLabelledOption(control, value, nullptr, selected);
}

int FORM_AddLabelledOption(FormControl *control, const char *value, const char *label,
                           int selected)
{
    if (!control || !value)
        return -1;
    // The table is made with the first option, so controls that are not lists never carry one.
    if (!control->options && !(control->options = HASH_Create()))
        return -1;
    if (control->optionCount == control->optionCapacity) {
        // The capacity goes 8, 16, 32 and so on. The test stops the doubling before it could pass
        // the 32-bit range.
        if (control->optionCapacity > INT32_MAX / 2)
            return -1;
        const int32_t capacity = control->optionCapacity ? control->optionCapacity * 2 : 8;
        auto *grown = static_cast<FormOption *>(
            MEM_Realloc(control->optionList, sizeof(FormOption) * static_cast<size_t>(capacity)));
        if (!grown)
            return -1;
        // Stored at once, because the old array may be gone after the realloc. If a later step
        // fails, the record has spare room but no half-made option.
        control->optionList = grown;
        control->optionCapacity = capacity;
    }
    char *copy = STR_Dup(value);
    // A label equal to the value is not stored. A null label means that the value itself is shown.
    char *shown = label && std::strcmp(label, value) != 0 ? STR_Dup(label) : nullptr;
    // The comparison is repeated to tell a label that needs no copy from one whose copy failed,
    // since `shown` is null in both cases.
    if (!copy || (label && std::strcmp(label, value) != 0 && !shown)) {
        MEM_Free(copy);
        MEM_Free(shown);
        return -1;
    }
    // The table keeps the first option of a key; positions stay in the list.
    if (HASH_Find(control->options, value, nullptr, nullptr) < 0 &&
        HASH_Add(control->options, value, nullptr,
                 reinterpret_cast<void *>(static_cast<intptr_t>(selected ? 1 : 0))) < 0) {
        MEM_Free(copy);
        MEM_Free(shown);
        return -1;
    }
    // The count rises only after every allocation has succeeded. From here on the list owns both
    // strings, and FORM_FreeControlRecord releases them.
    control->optionList[control->optionCount++] = {copy, selected ? 1 : 0, shown};
    return 0;
}

const char *FORM_OptionValue(const FormControl *control, int32_t position)
{
    if (!control || position < 0 || position >= control->optionCount)
        return nullptr;
    return control->optionList[position].value;
}

// ---- Encoding ------------------------------------------------------------------------

int32_t FORM_FormOf(const Document *document, int32_t element)
{
    const FormControl *control = DOC_ControlOf(document, element);
    if (!control)
        return -1;
    const int32_t form = control->form;
    // The record's form number is not enough: the element there must also be a form start. A
    // control outside any form holds -1 and fails the first test.
    if (!Valid(document, form) || document->elements[form].type != ELEM_FORM_ON)
        return -1;
    return form;
}

// Moves walk->at along the chain and returns at each control whose record names this form. The
// position, depth and step count stay in the walk between calls, so a caller just repeats the call
// until it gets -1.
int32_t FORM_NextField(FormWalk *walk)
{
    const Document *document = walk->document;
    if (!Valid(document, walk->at))
        return -1;
    // Bounds the whole walk by the number of elements, so it ends even if the chain led back to
    // itself.
    while (walk->steps++ < document->elementCount) {
        const int32_t i = Next(document, walk->at);
        if (i < 0)
            break;
        walk->at = i;
        const Element &e = document->elements[i];
        // A form inside it (an ISINDEX) holds its own fields: its end is
        // not the end of this one.
        if (e.type == ELEM_FORM_ON) {
            ++walk->depth;
        } else if (e.type == ELEM_FORM_OFF) {
            // The depth starts at 1 for the form itself. A form inside raises it to 2 and its end
            // brings it back to 1, so the walk goes on; the form's own end makes it 0 and stops
            // it.
            if (--walk->depth <= 0)
                break;
        } else if (const FormControl *c = DOC_ControlOf(document, i); c && c->form == walk->form) {
            return i;
        }
    }
    // With `at` at -1, further calls return -1 straight away.
    walk->at = -1;
    return -1;
}

int FORM_HasPassword(const Document *document, int32_t form)
{
    if (!Valid(document, form))
        return 0;
    // The walk starts on the form-start element, which the depth of 1 already counts; the first
    // step moves past it.
    FormWalk walk = {document, form, form, 1, 0};
    for (int32_t i; (i = FORM_NextField(&walk)) >= 0;)
        if (document->elements[i].type == ELEM_INPUT_PASSWORD)
            return 1;
    return 0;
}

// Works in two passes: first the form's fields in document order, then the pair of the element
// that submitted it. Buttons and image inputs met in the first pass write nothing, so only the one
// used is sent.
int FORM_EncodeFields(const Document *document, int32_t form, int32_t submitter,
                      const FormPoint *point, const FormFieldOps *ops, ByteBuffer *out)
{
    if (!Valid(document, form) || !ops || !out)
        return -1;
    Writer w = {out, 0, 0};
    FormWalk walk = {document, form, form, 1, 0};
    for (int32_t i; (i = FORM_NextField(&walk)) >= 0;) {
        const Element &e = document->elements[i];
        const FormControl *control = DOC_ControlOf(document, i);
        if (!control)
            continue;
        const Run name = PoolRun(document, e.nameOffset, e.nameLength);
        const Run value = PoolRun(document, e.textOffset, e.textLength);
        switch (e.type) {
        case ELEM_INPUT_TEXT:
        case ELEM_INPUT_PASSWORD:
        case ELEM_TEXT_AREA:
            WindowText(w, name, control, ops);
            break;
        case ELEM_INPUT_CHECKBOX:
        case ELEM_INPUT_RADIO:
            // A window still to be made is answered from the record, an existing one by asking it.
            // An unchecked box sends no pair at all, not an empty one.
            if (control->pending && !control->window ? control->checked != 0
                : control->window && ops->checked && ops->checked(control->window))
                w.Pair(name, value.data, value.length);
            break;
        case ELEM_COMBO_BOX:
        case ELEM_LIST_BOX:
            if (control->pending && !control->window) {
                // The window will show the last option marked selected.
                int32_t current = -1;
                for (int32_t k = 0; k < control->optionCount; ++k)
                    if (control->optionList[k].selected)
                        current = k;
                // If no option is marked, `current` is still -1 and nothing is written.
                Option(w, name, control, current);
            } else if (control->window && ops->currentItem) {
                Option(w, name, control, ops->currentItem(control->window));
            }
            break;
        case ELEM_MULTI_LIST: {
            if (control->pending && !control->window) {
                for (int32_t k = 0; k < control->optionCount; ++k)
                    if (control->optionList[k].selected)
                        Option(w, name, control, k);
                break;
            }
            int32_t *items = nullptr;
            // A count of -1 or 0 skips the loop. The array is released afterwards whatever the
            // count was.
            const int32_t count =
                control->window && ops->selectedItems ? ops->selectedItems(control->window, &items)
                                                      : -1;
            for (int32_t k = 0; k < count; ++k)
                Option(w, name, control, items[k]);
            MEM_Free(items);
            break;
        }
        case ELEM_HIDDEN:
            w.Pair(name, value.data, value.length);
            break;
        default:
            break;  // buttons and image inputs: only as the submitter
        }
    }
    if (Valid(document, submitter)) {
        const Element &e = document->elements[submitter];
        const Run name = PoolRun(document, e.nameOffset, e.nameLength);
        // A submit button without a NAME still submits the form but adds no pair.
        if (e.type == ELEM_INPUT_SUBMIT && name.length) {
            const Run caption = PoolRun(document, e.textOffset, e.textLength);
            if (caption.length)
                w.Pair(name, caption.data, caption.length);
        } else if (e.type == ELEM_INPUT_IMAGE && point) {
            // Turns document coordinates into coordinates inside the border: a click at 130 on a
            // box with left 100 and border 2 gives 28. The subtraction is done in 64 bits to avoid
            // overflow.
            const int64_t x = static_cast<int64_t>(point->x) - e.box.left - e.border;
            const int64_t y = static_cast<int64_t>(point->y) - e.box.top - e.border;
            ClickPair(w, name, 'x', static_cast<int32_t>(x));
            ClickPair(w, name, 'y', static_cast<int32_t>(y));
        }
    }
    return w.failed ? -1 : 0;
}

char *FORM_GetUrl(const char *action, const char *documentUrl, const char *query)
{
    const char *base = action && *action ? action : (documentUrl ? documentUrl : "");
    const size_t kept = KeptLength(base, false);
    const size_t queryLength = query ? std::strlen(query) : 0;
    // The two extra bytes are for the "?" and the final NUL.
    auto *url = static_cast<char *>(MEM_Alloc(kept + queryLength + 2));
    if (!url)
        return nullptr;
    std::memcpy(url, base, kept);
    url[kept] = '?';
    if (queryLength)
        std::memcpy(url + kept + 1, query, queryLength);
    url[kept + 1 + queryLength] = '\0';
    return url;
}

char *FORM_IndexUrl(const char *base, const char *words)
{
    if (!base)
        base = "";
    ByteBuffer buffer;
    if (BUF_Init(&buffer) < 0)
        return nullptr;
    const size_t kept = KeptLength(base, true);
    const size_t n = words ? std::strlen(words) : 0;
    // The steps run left to right and stop at the first failure. From base "find?old#top" and
    // words "cats" comes "find?cats".
    if ((kept && BUF_Write(&buffer, base, kept) < 0) || BUF_PutByte(&buffer, '?') < 0 ||
        (n && BUF_AppendUrlEncoded(&buffer, words, n) < 0)) {
        BUF_Release(&buffer);
        return nullptr;
    }
    char *url = STR_DupN(BUF_Data(&buffer), static_cast<size_t>(BUF_Length(&buffer)));
    BUF_Release(&buffer);
    return url;
}

int FORM_NoteSecretQuery(const char *url)
{
    char *query = QueryOf(url);
    if (!query)
        return url && std::strchr(url, '?') ? 0 : -1;
    // If the table cannot be made, the result is -1, and FORM_Submit then gives up the submission.
    if (!g_secretQueries)
        g_secretQueries = HASH_Create();
    const int result = g_secretQueries && HASH_FindOrAdd(g_secretQueries, query, nullptr, nullptr) >= 0
                           ? 0
                           : -1;
    MEM_Free(query);
    return result;
}

int FORM_IsSecretUrl(const char *url)
{
    if (!g_secretQueries)
        return 0;
    char *query = QueryOf(url);
    const int found = query && HASH_Find(g_secretQueries, query, nullptr, nullptr) >= 0;
    MEM_Free(query);
    return found ? 1 : 0;
}

void FORM_ForgetSecretQueries()
{
    HASH_Destroy(g_secretQueries);
    // Cleared so that the next note starts a new table and FORM_IsSecretUrl answers 0 until then.
    g_secretQueries = nullptr;
}

char *FORM_HideQuery(const char *url)
{
    if (!url)
        return nullptr;
    const char *query = std::strchr(url, '?');
    if (!query)
        return STR_Dup(url);
    const size_t kept = static_cast<size_t>(query - url);
    // Five bytes hold "?..." and its NUL. A fragment after the query is dropped along with it.
    auto *shown = static_cast<char *>(MEM_Alloc(kept + 5));
    if (!shown)
        return nullptr;
    std::memcpy(shown, url, kept);
    std::memcpy(shown + kept, "?...", 5);
    return shown;
}
