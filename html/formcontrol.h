// The form control record an element of a form carries (Element::formControl).
//
// The forms code makes and frees it (DocumentHooks::freeFormControl); the
// view creates, moves and subclasses the control window it names; layout
// sizes the element by that window.  Values typed by the user live only in
// the window; the record keeps the initial state for reset.
#pragma once

#include <cstdint>

struct HashTable;

struct FormControl {
    int32_t form;            // the form-start element the control belongs to
    HashTable *options;      // SELECT: key -> 1 when the option is initially selected
    int32_t initialCheck;    // check box, radio: the CHECKED state
    void *window;            // the control's HWND, a child of the view; NULL when none
    int32_t multiLine;       // a text field of several rows, a text area
};
