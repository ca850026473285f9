// The form control record an element of a form carries (Element::formControl).
//
// The forms code makes and frees it (DocumentHooks::freeFormControl); the
// view creates, moves and subclasses the control window it names; layout
// sizes the element by that window.  Values typed by the user live only in
// the window; the record keeps the initial state for reset.
#pragma once

#include <cstdint>

struct HashTable;

// One OPTION of a SELECT, in list order.  The option table holds each key
// once; two options with one key still keep a position each here, so that
// a list position always names its own value.
struct FormOption {
    char *value;        // VALUE, or the option's text without one; owned
    int32_t selected;   // 1 when initially selected
};

struct FormControl {
    int32_t form;            // the form-start element the control belongs to, -1 outside any FORM
    HashTable *options;      // SELECT: key -> 1 when the option is initially selected
    int32_t initialCheck;    // check box, radio: the CHECKED state
    void *window;            // the control's HWND, a child of the view; NULL when none
    int32_t multiLine;       // a text field of several rows, a text area
    FormOption *optionList;  // SELECT: every option by position
    int32_t optionCount;
    int32_t optionCapacity;
};
