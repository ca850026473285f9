// Forms: the live controls of a document's form elements.
//
// Control windows are made hidden when their element is built; they are
// shown while their document is a window's current one and hidden when it
// is taken away.
#pragma once

struct Document;

// Gives every element of the document that has a control window the show
// command (SW_SHOW, SW_HIDE).  Nothing for NULL or a document without
// elements.
void FORM_ShowControls(Document *document, int showCommand);
