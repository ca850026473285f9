// Window tests that make real frames register the frame's class and the
// classes of its toolbar and status bar, as start-up does.
#pragma once

#include "ui/app.h"
#include "ui/button.h"
#include "ui/frame.h"
#include "ui/statusbar.h"
#include "ui/toolbar.h"

inline int RegisterFrameClasses()
{
    return STATBAR_CreateFont() && APP_CreateFaceBrush() && FRAME_RegisterClass()
        && GWC_RegisterClass() && TBAR_RegisterBars() && STATBAR_RegisterClass()
        && PUSHBTN_RegisterClass() && TBAR_RegisterAnimButton();
}
