// Forms: the live controls of a document's form elements, and what they
// send.
//
// Control windows are made hidden when their element is built; they are
// shown while their document is a window's current one and hidden when it
// is taken away.  A submission walks the form's elements from its
// form-start element to its form-end element and writes name=value pairs in
// URL form encoding; GET appends them to the ACTION after "?", POST sends
// them as the body.
//
// form.cpp is pure: the option lists, the encoding of a form and the URLs
// it goes to, reading the controls through FormFieldOps.  form_win.cpp
// builds the controls while a page is read (the builder's form routines)
// and submits and resets them in a window.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/buffer.h"

struct BrowserWindow;
struct Document;
struct FormControl;
struct HtmlBuilder;

constexpr int FORM_TEXT_SUBMIT = 112;  // "Submit"
constexpr int FORM_TEXT_RESET = 113;   // "Reset"

// Caps on the sizes a page asks for: a control's pixel size is a product
// of them and a font's size, which must stay far inside 32 bits.
constexpr int FORM_COLUMNS_MAX = 1000;
constexpr int FORM_ROWS_MAX = 200;
// Controls one page may make: each one is a child window of the view.
constexpr int32_t FORM_CONTROLS_MAX = 4096;
// Characters a text area's window is given: the system's edit control
// takes seconds per megabyte, in one call that cannot be sliced.  The
// whole text is kept and sent while the user leaves the field unchanged.
constexpr int32_t FORM_TEXT_AREA_SHOWN = 32767;

// ---- Option lists and the record (pure) ---------------------------------------

// A zeroed record of the form (-1: none).  NULL when memory runs out.
FormControl *FORM_NewControl(int32_t form);
// Frees the option table, the option list and the record; not the window.
void FORM_FreeControlRecord(FormControl *control);
// Appends an option at the next position; the option table gets its key
// only when it is new.  0, or -1 when memory runs out (nothing added).
int FORM_AddOptionValue(FormControl *control, const char *value, int selected);
// The same with the text the list shows (NULL: the value).
int FORM_AddLabelledOption(FormControl *control, const char *value, const char *label,
                           int selected);
// The value of the option at the position, NULL outside the list.
const char *FORM_OptionValue(const FormControl *control, int32_t position);

// ---- Encoding (pure) -------------------------------------------------------------

// The current state of the control windows.  Every routine may be NULL (the
// field then sends nothing).
struct FormFieldOps {
    // The window's text, MEM_Alloc'd; NULL when it cannot be had.
    char *(*text)(void *window);
    // 1 when a check box or radio button is checked.
    int (*checked)(void *window);
    // The current item of a drop-down list or list box, -1 when none.
    int32_t (*currentItem)(void *window);
    // The selected items of a multiple-selection list in list order, into a
    // MEM_Alloc'd array; their count, -1 when it cannot be had.
    int32_t (*selectedItems)(void *window, int32_t **items);
    // 1 when the user changed the text of an edit control.
    int (*modified)(void *window);
};

// The point of a click on an image input, in document coordinates.
struct FormPoint {
    int32_t x;
    int32_t y;
};

// The form-start element of the control, or -1 when the element is not a
// control of a form (a control outside any FORM, a bad index).
int32_t FORM_FormOf(const Document *document, int32_t element);
// The walk over a form's fields: from its form-start element to its own
// form-end element, passing over the fields of a form inside it.
struct FormWalk {
    const Document *document;
    int32_t form;
    int32_t at;      // start: the form
    int32_t depth;   // start: 1
    int32_t steps;   // start: 0
};
// The next element of the walk that is a control of the form, -1 at its end.
int32_t FORM_NextField(FormWalk *walk);
// 1 when the form holds a password field.
int FORM_HasPassword(const Document *document, int32_t form);
// Writes the form's pairs for a submission by `submitter` (an image input
// with the click point, or any other element with NULL).  0, or -1 when the
// buffer could not grow.
int FORM_EncodeFields(const Document *document, int32_t form, int32_t submitter,
                      const FormPoint *point, const FormFieldOps *ops, ByteBuffer *out);
// The URL of a GET submission: `action` (the document's URL when NULL or
// empty) without its "#fragment", then "?" and the query.  MEM_Alloc'd;
// NULL when memory runs out.
char *FORM_GetUrl(const char *action, const char *documentUrl, const char *query);
// The URL of an index query: the base without its "#fragment" and cut at
// its first "?", then "?" and the words in URL form encoding.  NULL when
// memory runs out.
char *FORM_IndexUrl(const char *base, const char *words);
// The same URL with its query shown as "?..." (what may be shown of a URL
// that carries a password); a copy when it has none.  NULL when memory runs
// out.
char *FORM_HideQuery(const char *url);

// The queries of GET forms that held a password field: URLs that carry one
// are shown and passed on with the query hidden.  Kept for the session.
// 0, or -1 when memory runs out.
int FORM_NoteSecretQuery(const char *url);
// 1 when the URL's query (after its first '?', up to any '#') is one of them.
int FORM_IsSecretUrl(const char *url);
void FORM_ForgetSecretQueries();

// ---- Building (Windows build) --------------------------------------------------

// What the forms code calls in other modules.  Every routine may be NULL.
struct FormHooks {
    // The view: the element's control window (GDOC_CreateControl).
    void *(*createControl)(BrowserWindow *window, Document *document, int32_t element,
                           const char *text, int columns, int rows);
    // The view: the size that window will have (GDOC_MeasureControl); 0
    // when it cannot be told before the window exists.
    int (*measureControl)(int type, const char *text, int columns, int rows, int *width,
                          int *height);
    // The view: the controls' font, its average character width and height.
    int (*controlFont)(int *averageWidth, int *height);
    // Navigation: NAV_OpenURL.
    int (*openUrl)(BrowserWindow *window, const char *url, int addToHistory, int postKind,
                   int reload, int reloadImages, char *postData, const char *referrer);
    // String-table text; NULL or "": the built-in English text.
    const char *(*text)(int id);
};

void FORM_SetHooks(const FormHooks *hooks);  // copies; NULL clears
const FormHooks *FORM_GetHooks();            // never NULL

// The builder's form routines (HtmlBuilderHooks formStart, formEnd,
// closeTextArea) and the document's (freeFormControl).
void FORM_BuilderStart(HtmlBuilder *builder, int element, const int *present,
                       const char *const *values);
void FORM_BuilderEnd(HtmlBuilder *builder, int element);
void FORM_EndTextArea(HtmlBuilder *builder);
void FORM_FreeControl(BrowserWindow *window, FormControl *control);
// Installs the routines above with the builder and the document.
void FORM_Install();

// Gives every element of the document that has a control window the show
// command (SW_SHOW, SW_HIDE); windows made later follow it.  Nothing for
// NULL.
void FORM_ShowControls(Document *document, int showCommand);
// Starts making them, in a thread of the window, when some are left.
void FORM_ResumeControls(BrowserWindow *window);
// The thread step that makes them in slices while the program goes on.
int FORM_ControlMaker(BrowserWindow *window, int state, void **argument);

// Submits the form the element belongs to (point: a click on an image
// input, or NULL).  Nothing for an element outside any form.
void FORM_Submit(BrowserWindow *window, int32_t element, const FormPoint *point);
// Sends the index query typed into the element's field.
void FORM_SubmitIsIndex(BrowserWindow *window, int32_t element);
// Puts the initial values of the element's form back.
void FORM_Reset(BrowserWindow *window, int32_t element);
