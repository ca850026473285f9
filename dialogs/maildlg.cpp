/*
 * Runs the modeless Send Mail windows and turns the fields of one into a mail job for a thread.
 * MAILDLG_StartSend reads the fields, has the SMTP code check and build the message, and passes
 * the job to SMTP_SendMailThread. The job code reaches back through the hooks set by
 * MAILDLG_Install; each hook that gets a window handle tests it first, since the window may have
 * closed meanwhile. The Send button's disabled state marks a running job, while the measured
 * margin and the caption are shared by all the windows.
 */
#include "dialogs/maildlg.h"

#include <cstring>

#include "core/error.h"
#include "core/mem.h"
#include "core/prefs.h"
#include "core/str.h"
#include "core/thread.h"
#include "net/httpreq.h"
#include "net/nethost.h"
#include "net/request.h"
#include "net/smtp.h"
#include "ui/app.h"
#include "ui/framecmd.h"

namespace {

// Filled from the dialog's own title in InitDialog, so that MAILDLG_SetStatus can put it back
// after a status text.
char g_caption[MAILDLG_CAPTION_SIZE];
// -1 means not measured yet; the first window sets it and later ones reuse it.
int g_rightMargin = -1;  // pixels between the window's right edge and the fields'
// What a Send Mail window keeps in its user word.
constexpr LONG_PTR kMark = 0x4d61696c;

// A window that is still one of ours: a job may outlive its window, and
// its handle may be taken by another.
bool IsMailWindow(HWND window)
{
    // The mark is set in InitDialog and cleared at WM_NCDESTROY, so the test holds just for that
    // span. IsWindow goes first, so the user word is read from a live handle.
    return window && IsWindow(window) && GetWindowLongPtrA(window, DWLP_USER) == kMark;
}

// The control's text as a heap block; NULL when memory fails.
char *FieldText(HWND dialog, int id)
{
    HWND control = GetDlgItem(dialog, id);
    const int length = control ? GetWindowTextLengthA(control) : 0;
    // One byte more for the terminator. With no control or an empty field nothing is copied, and
    // the block reads as "" only because it is expected to arrive zeroed.
    auto *text = static_cast<char *>(MEM_Alloc(static_cast<size_t>(length) + 1));
    if (text && control && length > 0)
        GetWindowTextA(control, text, length + 1);
    return text;
}

// A 256-byte heap copy of a setting.
char *SettingCopy(const char *value)
{
    // The job runs on another thread, so it gets copies that a later change of g_prefs cannot
    // alter under it.
    auto *copy = static_cast<char *>(MEM_Alloc(SMTP_ADDRESS_SIZE));
    if (copy)
        STR_CopyN(copy, value, SMTP_ADDRESS_SIZE - 1);
    return copy;
}

// Keeps the four fields at a fixed distance from the right edge and lets the body fill the rest.
// It needs g_rightMargin, so InitDialog measures before calling it.
void Resize(HWND dialog)
{
    RECT client;
    GetClientRect(dialog, &client);
    for (int id : {MAILDLG_TO, MAILDLG_CC, MAILDLG_SUBJECT, MAILDLG_ATTACHMENT}) {
        HWND control = GetDlgItem(dialog, id);
        RECT r;
        if (!control || !GetWindowRect(control, &r))
            continue;
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT *>(&r), 2);
        // A client width of 400, a margin of 10 and a left edge of 60 give 330. The floor of 8
        // stops a very narrow window from producing a zero or negative width.
        const int width = client.right - g_rightMargin - r.left;
        SetWindowPos(control, nullptr, 0, 0, width > 8 ? width : 8, r.bottom - r.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        InvalidateRect(control, nullptr, TRUE);
    }
    if (HWND body = GetDlgItem(dialog, MAILDLG_BODY)) {
        RECT r;
        GetWindowRect(body, &r);
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT *>(&r), 2);
        const int height = client.bottom - r.top;
        SetWindowPos(body, nullptr, 0, r.top, client.right, height > 8 ? height : 8,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        InvalidateRect(body, nullptr, TRUE);
    }
}

void InitDialog(HWND dialog, const char *address)
{
    SetWindowLongPtrA(dialog, DWLP_USER, kMark);
    g_app.modelessDialog = dialog;
    SetDlgItemTextA(dialog, MAILDLG_TO, address ? address : "");
    // Measured while the controls still stand where the template put them: a client width of 300
    // and a field ending at 290 give 10. A negative result becomes 0, since below 0 means
    // unmeasured.
    if (g_rightMargin < 0) {
        RECT client, subject;
        GetClientRect(dialog, &client);
        GetWindowRect(GetDlgItem(dialog, MAILDLG_SUBJECT), &subject);
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT *>(&subject), 2);
        g_rightMargin = client.right - subject.right;
        if (g_rightMargin < 0)
            g_rightMargin = 0;
    }
    GetWindowTextA(dialog, g_caption, sizeof g_caption);
    Resize(dialog);
    // The body waits for the text when the address is already there.
    SetFocus(GetDlgItem(dialog, address && *address ? MAILDLG_SUBJECT : MAILDLG_TO));
}

void PaintIcon(HWND dialog)
{
    PAINTSTRUCT paint;
    // BeginPaint validates the update region, so the pair must run even when no icon loads;
    // otherwise WM_PAINT would keep coming.
    HDC dc = BeginPaint(dialog, &paint);
    DefWindowProcA(dialog, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    if (HICON icon = LoadIconA(g_app.instance, MAKEINTRESOURCEA(APP_RES_ICON)))
        DrawIcon(dc, 0, 0, icon);
    EndPaint(dialog, &paint);
}

INT_PTR CALLBACK MailProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        InitDialog(dialog, reinterpret_cast<const char *>(lParam));
        return FALSE;  // the focus is set
    case WM_SIZE:
        // Minimized, the client area is no measure for the fields and would squeeze them to the
        // floor.
        if (wParam != SIZE_MINIMIZED)
            Resize(dialog);
        return TRUE;
    case WM_PAINT:
        if (!IsIconic(dialog))
            return FALSE;
        PaintIcon(dialog);
        return TRUE;
    case WM_ACTIVATE:
        CC_NoteDialogActive(dialog, wParam);
        return FALSE;
    case WM_COMMAND:
        if (HIWORD(wParam) != 0)
            return FALSE;  // clicks and menu commands only
        // Posted as WM_CLOSE, so Cancel takes the same path as the close box, after this command
        // has returned.
        if (LOWORD(wParam) == IDCANCEL)
            PostMessageA(dialog, WM_CLOSE, 0, 0);
        else if (LOWORD(wParam) == MAILDLG_SEND)
            MAILDLG_StartSend(dialog);
        return TRUE;
    case WM_CLOSE:
        CC_CloseDialog(dialog, nullptr);
        return TRUE;
    case WM_NCDESTROY:
        // With the mark gone, a job still running finds no window and its calls do nothing. The
        // global is cleared only if it still names this dialog, as another may have become active
        // since.
        SetWindowLongPtrA(dialog, DWLP_USER, 0);
        if (g_app.modelessDialog == dialog)
            g_app.modelessDialog = nullptr;
        return FALSE;
    case WM_ENTERIDLE:
        // Sent while a menu or modal dialog of this window waits for input, when the main loop is
        // not the one running.
        APP_PumpThreadsWhileIdle(dialog, wParam);
        return FALSE;
    default:
        return FALSE;
    }
}

}  // namespace

HWND MAILDLG_Open(const char *address)
{
    // WM_INITDIALOG runs inside this call, so the address need not outlive it.
    HWND window = CreateDialogParamA(g_app.instance, MAKEINTRESOURCEA(MAILDLG_RES), g_app.appWindow,
                                     MailProc, reinterpret_cast<LPARAM>(address));
    if (!window) {
        ERR_ShowSystemError(nullptr, APP_TEXT_NO_WINDOW, "Send Mail", nullptr);
        return nullptr;
    }
    ShowWindow(window, SW_SHOW);
    return window;
}

int MAILDLG_StartSend(HWND window)
{
    if (!IsMailWindow(window))
        return 0;
    HWND send = GetDlgItem(window, MAILDLG_SEND);
    if (send && !IsWindowEnabled(send))
        return 0;  // a job of this window is running
    auto *job = static_cast<MailJob *>(MEM_Alloc(sizeof(MailJob)));
    char *to = FieldText(window, MAILDLG_TO);
    char *cc = FieldText(window, MAILDLG_CC);
    char *subject = FieldText(window, MAILDLG_SUBJECT);
    char *body = FieldText(window, MAILDLG_BODY);
    char *all = nullptr;
    // One test covers all five blocks, and the frees below run on both paths.
    bool ok = job && to && cc && subject && body;
    if (ok) {
        // The 2 is the comma and the terminator: a To of 7 and a CC of 5 characters need 14 bytes.
        // An empty CC leaves a trailing comma for the parser.
        const size_t size = std::strlen(to) + std::strlen(cc) + 2;
        all = static_cast<char *>(MEM_Alloc(size));
        ok = all != nullptr;
        if (ok) {
            STR_AppendN(all, size, to, std::strlen(to));
            STR_AppendN(all, size, ",", 1);
            STR_AppendN(all, size, cc, std::strlen(cc));
        }
    }
    if (ok) {
        job->recipients = SMTP_ParseRecipients(all);  // reports a bad one
        // NULL only beeps. The invalid marker is no list, so the field goes back to NULL before
        // SMTP_FreeJob can see it.
        ok = job->recipients && job->recipients != SMTP_RECIPIENTS_INVALID;
        if (!job->recipients)
            MessageBeep(0);
        if (!ok)
            job->recipients = nullptr;
    }
    // The subject becomes a header line, and a break inside it would begin another header.
    if (ok && SMTP_HasLineBreak(subject)) {
        NET_ReportError(nullptr, SMTP_TEXT_BAD_SUBJECT, subject);
        ok = false;
    }
    if (ok) {
        job->attachmentPath = FieldText(window, MAILDLG_ATTACHMENT);
        job->message = SMTP_BuildMessage(to, cc, subject, HTTP_AGENT, body);
        job->outcome = static_cast<int *>(MEM_Alloc(sizeof(int)));
        job->window = window;
        job->sender = SettingCopy(g_prefs.emailAddress);
        job->server = SettingCopy(g_prefs.mailServer);
        ok = job->attachmentPath && job->message && job->outcome && job->sender && job->server;
    }
    MEM_Free(to);
    MEM_Free(cc);
    MEM_Free(subject);
    MEM_Free(body);
    MEM_Free(all);
    // Once the thread is created the job is the thread's and is not touched here again; until then
    // a failure frees it here, half filled or not.
    if (!ok || !THR_Create(SMTP_SendMailThread, job, nullptr)) {
        SMTP_FreeJob(job);
        return 0;
    }
    // One job at a time: a second press would send the mail twice.
    if (send) {
        // Keys typed at a disabled control go nowhere, so the focus moves on before Send is
        // disabled.
        if (GetFocus() == send)
            SetFocus(GetDlgItem(window, MAILDLG_BODY));
        EnableWindow(send, FALSE);
    }
    return 1;
}

void MAILDLG_SetStatus(HWND window, const char *text)
{
    if (IsMailWindow(window))
        SetWindowTextA(window, text && *text ? text : g_caption);
}

void MAILDLG_Close(HWND window)
{
    // Posted, so the caller does not wait for the close and the window is destroyed on its own
    // thread.
    if (IsMailWindow(window))
        PostMessageA(window, WM_CLOSE, 0, 0);
}

void MAILDLG_JobEnded(HWND window, int outcome)
{
    // Enabling the button also lifts the running-job test in MAILDLG_StartSend. After REQ_DONE it
    // stays, so one window cannot mail the same text twice.
    if (outcome != REQ_DONE && IsMailWindow(window))
        EnableWindow(GetDlgItem(window, MAILDLG_SEND), TRUE);
}

void MAILDLG_Install()
{
    SmtpHooks hooks = {};
    hooks.openWindow = MAILDLG_Open;
    hooks.setStatus = MAILDLG_SetStatus;
    hooks.closeWindow = MAILDLG_Close;
    hooks.jobEnded = MAILDLG_JobEnded;
    SMTP_SetHooks(&hooks);
}
