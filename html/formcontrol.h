// The form control record of an element of a form (DOC_ControlOf).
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
    char *label;        // the text the list shows; owned, NULL: the value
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

    // A window is made after its element, in steps of its own: a page of
    // many fields must not hold the program while the system makes them.
    // Until then the record says what the window will be, and a submission
    // sends these initial values.
    int32_t pending;         // 1 while the window is still to be made
    int32_t width;           // its outer size, known before it exists
    int32_t height;
    int32_t columns;         // as the page asked, for making it
    int32_t rows;
    int32_t maxLength;       // a text field's MAXLENGTH, 0 for none
    int32_t checked;         // check box, radio: the state to make it with
    char *text;              // its text or caption; a text area's whole text; owned
    int32_t textLength;
    // Where the window was last put: its element's corner and the window's
    // scroll offsets then.  Scrolling the view moves its controls along.
    int32_t placedLeft;
    int32_t placedTop;
    int32_t placedScrollX;
    int32_t placedScrollY;
    int32_t placed;
};
