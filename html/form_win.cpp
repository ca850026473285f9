// The form routines that act on control windows.
#include <windows.h>

#include "html/document.h"
#include "html/element.h"
#include "html/form.h"
#include "html/formcontrol.h"

void FORM_ShowControls(Document *document, int showCommand)
{
    if (!document || !document->elements || document->nextControlId == DOC_FIRST_CONTROL_ID)
        return;  // no control was made for it
    for (int32_t i = 0; i < document->elementCount; ++i) {
        const FormControl *control = document->elements[i].formControl;
        if (control && control->window)
            ShowWindow(static_cast<HWND>(control->window), showCommand);
    }
}
