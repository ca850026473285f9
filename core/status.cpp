/*
 * Keeps a stack of status frames for each browser window, each frame with a text, a busy level and
 * a share of the progress meter, and shows changes through optional hooks. Text, range and
 * position calls act on the top frame, store the result in the window or frame, then call the
 * redraw hooks, which receive only the window. Each push on a window needs its own pop, even one
 * that returned -1, because failed pushes are counted as placeholders. After a push or pop,
 * PROG_Redisplay brings line, meter, linked button and logo in step with the new top.
 */
#include "core/status.h"

#include <cstdint>
#include <cstring>

#include "core/mem.h"
#include "core/str.h"
#include "core/window.h"

namespace {

StatusHooks g_hooks;

// The frame that text, range and position calls act on: none while a
// placeholder of a failed push is on top, so those calls cannot reach the
// enclosing frame.
StatusFrame *ActiveTop(BrowserWindow *window)
{
    StatusFrame *top = window->statusTop;
    if (!top || top->lostAbove > 0)
        return nullptr;
    return top;
}

void FreeFrame(StatusFrame *frame)
{
    MEM_Free(frame->text);
    MEM_Free(frame);
}

void RedrawLine(BrowserWindow *window)
{
    if (g_hooks.redrawLine)
        g_hooks.redrawLine(window);
}

void RedrawMeter(BrowserWindow *window)
{
    if (g_hooks.redrawMeter)
        g_hooks.redrawMeter(window);
}

void UpdateCursor(BrowserWindow *window)
{
    if (g_hooks.updateCursor)
        g_hooks.updateCursor(window);
}

void EnableLinked(BrowserWindow *window, int enable)
{
    HWND button = window->linkedWindow;
    if (!button)
        return;
    if (g_hooks.enableLinked)
        g_hooks.enableLinked(window, button, enable);
    else
        EnableWindow(button, enable ? TRUE : FALSE);
}

void ClearOverride(BrowserWindow *window)
{
    window->statusOverride[0] = '\0';
}

}  // namespace

void PROG_SetHooks(const StatusHooks *hooks)
{
    g_hooks = hooks ? *hooks : StatusHooks{};
}

const StatusHooks *PROG_GetHooks()
{
    return &g_hooks;
}

int PROG_Push(BrowserWindow *window, int level, const char *text)
{
    if (!window)
        return -1;
    StatusFrame *top = window->statusTop;
    // Tested before the depth is raised, so only the outermost push starts the progress notices;
    // PROG_Pop ends them when the depth is back at 0.
    if (window->progressServer[0] && window->statusDepth == 0) {
        const char *shown = text ? text : "";
        if (g_hooks.beginProgress)
            g_hooks.beginProgress(window, shown);
        if (g_hooks.setProgressRange)
            g_hooks.setProgressRange(window, 100);
    }
    // Raised before the allocation can fail, so a failed push is still matched by its pop.
    ++window->statusDepth;

    auto *frame = static_cast<StatusFrame *>(MEM_Alloc(sizeof(StatusFrame)));
    const char *source = text ? text : (top && top->text ? top->text : "");
    char *copy = frame ? STR_Dup(source) : nullptr;
    if (!copy) {
        MEM_Free(frame);
        // The caller pops this push like any other; the pop must take the
        // placeholder, not the frame beneath.
        if (top)
            ++top->lostAbove;
        else
            ++window->statusLostBelow;
        return -1;
    }

    // Level -1 inherits the enclosing frame's level. Any other level is raised to at least that
    // one: asking for 1 inside a frame at 2 gives 2.
    if (level == -1)
        level = top ? top->busyLevel : PROG_LEVEL_BACKGROUND;
    else if (top && top->busyLevel > level)
        level = top->busyLevel;
    frame->older = top;
    frame->low = 0;
    frame->high = 100;
    frame->total = 1;
    frame->position = 0;
    frame->busyLevel = level;
    frame->text = copy;
    window->statusTop = frame;

    PROG_Redisplay(window);
    UpdateCursor(window);
    return 0;
}

void PROG_Pop(BrowserWindow *window)
{
    if (!window || window->statusDepth <= 0)
        return;
    // Placeholders above the top frame go first, then the frame itself; those below are reached
    // only once no frame is left. If A is pushed and B fails, the first pop takes B's placeholder
    // and the second frees A.
    StatusFrame *top = window->statusTop;
    bool removed = false;
    if (top && top->lostAbove > 0) {
        --top->lostAbove;
    } else if (!top) {
        if (window->statusLostBelow > 0)
            --window->statusLostBelow;
    } else {
        window->statusTop = top->older;
        FreeFrame(top);
        removed = true;
    }
    --window->statusDepth;

    if (window->statusDepth == 0 && window->progressServer[0]) {
        if (g_hooks.endProgress)
            g_hooks.endProgress(window);
        // Notices stop until a DDE request names a server again.
        window->progressServer[0] = '\0';
    }
    // Removing a placeholder leaves the same frame on top, so nothing is redrawn unless the depth
    // reached 0.
    if (removed || window->statusDepth == 0) {
        PROG_Redisplay(window);
        UpdateCursor(window);
    }
}

void PROG_SetText(BrowserWindow *window, int level, const char *text)
{
    if (!window)
        return;
    StatusFrame *frame = ActiveTop(window);
    if (!frame)
        return;
    if (!text)
        text = "";
    size_t length = std::strlen(text);
    // The buffer grows only when the current text is shorter than the new one. If growing fails,
    // the new text is cut to the old length: "Loading" over "Done" becomes "Load".
    if (!frame->text || std::strlen(frame->text) < length) {
        auto *grown = static_cast<char *>(MEM_Realloc(frame->text, length + 1));
        if (grown)
            frame->text = grown;
        else
            length = frame->text ? std::strlen(frame->text) : 0;  // keep what fits
    }
    if (frame->text) {
        // memmove, because the text may point into this same buffer, as a PROG_GetText result
        // does. Such a text is never longer than the current one, so the buffer has not been
        // reallocated under it.
        std::memmove(frame->text, text, length);
        frame->text[length] = '\0';
    }

    // Compared before the assignment below overwrites the old level.
    bool levelChanged = level != -1 && level != frame->busyLevel;
    if (level != -1)
        frame->busyLevel = level;
    if (frame->busyLevel > PROG_LEVEL_PARTS)
        ClearOverride(window);
    RedrawLine(window);
    if (frame->busyLevel <= PROG_LEVEL_PARTS || levelChanged)
        UpdateCursor(window);
}

void PROG_SetLevels(BrowserWindow *window, int level, int count)
{
    if (!window)
        return;
    // Placeholders count as frames: the count was meant to include them.
    int remaining = count;
    // Walks down from the top, using up the count on the placeholders above each frame before the
    // frame itself. With one placeholder above the top frame, a count of 2 changes that frame
    // only, and a count of 1 changes none.
    for (StatusFrame *frame = window->statusTop; frame && remaining > 0; frame = frame->older) {
        int skipped = frame->lostAbove < remaining ? frame->lostAbove : remaining;
        remaining -= skipped;
        if (remaining > 0) {
            frame->busyLevel = level;
            --remaining;
        }
    }
    StatusFrame *top = window->statusTop;
    if (top && top->busyLevel > PROG_LEVEL_PARTS) {
        ClearOverride(window);
        RedrawLine(window);
    }
    UpdateCursor(window);
}

void PROG_SetRange(BrowserWindow *window, int low, int high, int total)
{
    if (!window)
        return;
    StatusFrame *frame = ActiveTop(window);
    if (!frame)
        return;
    if (low < 0)
        low = 0;
    if (low > 99)
        low = 99;
    // Here low is a position in the enclosing frame's own total: inside a frame running from 20 to
    // 60 with total 100, low 50 becomes 40.
    if (frame->older)
        low = PROG_MapPosition(frame->older, low);
    if (high < low || high > 100)
        high = 100;
    frame->low = low;
    frame->high = high;
    frame->total = total > 0 ? total : 1;
    frame->position = 0;
    window->statusPercent = low;
    RedrawMeter(window);
}

void PROG_SetPosition(BrowserWindow *window, int position)
{
    if (!window)
        return;
    StatusFrame *frame = ActiveTop(window);
    if (!frame)
        return;
    int next = PROG_MapPosition(frame, position);
    // The meter only moves forward, and positions that map to the percentage already shown are
    // dropped without being stored. Over 0 to 100 with total 1000, position 19 after 15 changes
    // nothing, as both map to 1. PROG_SetRange starts the frame again from 0.
    if (next <= PROG_MapPosition(frame, frame->position))
        return;
    frame->position = position;
    window->statusPercent = next;
    RedrawMeter(window);
}

int PROG_MapPosition(const StatusFrame *frame, int position)
{
    if (!frame)
        return 0;
    int64_t total = frame->total > 0 ? frame->total : 1;
    int64_t done = position < 0 ? 0 : position;
    if (done > total)
        done = total;
    // 64 bits: a body of a few tens of megabytes overflows a 32-bit product.
    int64_t span = static_cast<int64_t>(frame->high) - frame->low;
    // Rounds down: 50 of 200 in the range 20 to 60 gives 20 + 40 * 50 / 200 = 30.
    return static_cast<int>(frame->low + span * done / total);
}

int PROG_GetLevel(const BrowserWindow *window)
{
    if (!window || !window->statusTop)
        return 0;
    return window->statusTop->busyLevel;
}

const char *PROG_GetText(const BrowserWindow *window)
{
    if (!window || !window->statusTop)
        return nullptr;
    // The text still belongs to the frame: popping the frame frees it, and PROG_SetText may move
    // or overwrite it. Unlike the setters, this reads the top frame even beneath a placeholder.
    return window->statusTop->text;
}

void PROG_SetLinkedWindow(BrowserWindow *window, HWND button)
{
    if (!window)
        return;
    window->linkedWindow = button;
    // The new button takes the current state at once; the one it replaces is left as it was.
    EnableLinked(window, window->statusTop ? 1 : 0);
}

void PROG_Redisplay(BrowserWindow *window)
{
    if (!window)
        return;
    StatusFrame *top = window->statusTop;
    if (top) {
        window->statusPercent = PROG_MapPosition(top, top->position);
        RedrawMeter(window);
        if (top->busyLevel > PROG_LEVEL_PARTS)
            ClearOverride(window);
        RedrawLine(window);
        EnableLinked(window, 1);
        PROG_SetLogo(window, 1);
    } else {
        // -1 stands for no frame at all, distinct from a frame at 0 percent.
        window->statusPercent = -1;
        RedrawMeter(window);
        RedrawLine(window);
        EnableLinked(window, 0);
        PROG_SetLogo(window, 0);
    }
}

int PROG_LogoRunning(BrowserWindow *window)
{
    if (!window || !g_hooks.logoRunning)
        return 0;
    return g_hooks.logoRunning(window) ? 1 : 0;
}

void PROG_SetLogo(BrowserWindow *window, int running)
{
    if (window && g_hooks.setLogo)
        g_hooks.setLogo(window, running ? 1 : 0);
}

// Drops frames and placeholders together without calling a hook, so the display is not updated and
// progressServer keeps its value.
void PROG_FreeAll(BrowserWindow *window)
{
    if (!window)
        return;
    while (StatusFrame *frame = window->statusTop) {
        window->statusTop = frame->older;
        FreeFrame(frame);
    }
    window->statusDepth = 0;
    window->statusLostBelow = 0;
}
