// For window tests of layout on real GDI fonts: what LAYOUT_InstallGdi set
// up, taken down again.  Header only.
#pragma once

#include "html/builder.h"
#include "html/document.h"
#include "html/layout.h"
#include "html/style.h"
#include "html/textpool.h"

// Clears the layout, view, builder and document hooks, gives the text
// device routines back as they were before (`saved`), and frees the fonts
// and the default style sheet.
inline void GDILAYOUT_Remove(const TextDeviceRoutines *saved)
{
    LAYOUT_SetHooks(nullptr);
    LAYOUT_SetViewHooks(nullptr);
    HTML_SetBuilderHooks(nullptr);
    DOC_SetHooks(nullptr);
    TEXT_SetDeviceRoutines(saved);
    FONT_FreeAll();
    STYLE_FreeDefault();
}
