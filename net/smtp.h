// Sending mail over SMTP, and the "mailto" scheme.
//
// The Send Mail window builds a MailJob and starts SMTP_SendMailThread as a
// window-less cooperative thread, which owns the job from then on: it
// speaks SMTP with the configured server, shows its progress in the
// window's caption and closes the window once the server has taken the
// mail.  Every failure is reported and leaves the window with its text.
#pragma once

#include <windows.h>

#include <cstdio>

#include "core/thread.h"
#include "net/inbuf.h"
#include "net/smtpmsg.h"

struct BrowserWindow;
struct Request;

// Every block is MEM_Alloc'd; the thread frees them all.
struct MailJob {
    int *outcome;             // set to 29999 or -1; nobody waits for it
    char *sender;             // [Mailto] "Email_Address"
    char *server;             // [Mailto] "Email_Server" (host, or host:port)
    char *message;            // header block and body
    RecipientNode *recipients;
    char *attachmentPath;     // "" for none
    FILE *attachment;         // NULL until the thread opens it
    HWND window;              // the Send Mail window
};

// Frees every block of the job and empties it; SMTP_FreeJob also frees the
// record.  Both accept NULL.
void SMTP_FreeJobParts(MailJob *job);
void SMTP_FreeJob(MailJob *job);

// What the thread needs of the Send Mail window, and what "mailto" opens.
struct SmtpHooks {
    HWND (*openWindow)(const char *address);
    // The caption's text; "" restores the window's own.
    void (*setStatus)(HWND window, const char *text);
    void (*closeWindow)(HWND window);
    // The job has ended (29999 sent, -1 failed).
    void (*jobEnded)(HWND window, int outcome);
};
void SMTP_SetHooks(const SmtpHooks *hooks);  // NULL clears them

// The thread routine of one job (argument: the MailJob).
int SMTP_SendMailThread(BrowserWindow *window, int state, void **argument);

// Step: drops received bytes not yet read, sends the command when one is
// given, then reads one reply; its number goes to *reply, -1 when a send
// or receive failed, the connection closed or the reply had no number.
struct SmtpReplyArgs {
    SOCKET socket;
    InputBuffer *block;
    const char *command;  // may be NULL
    int length;
    int *reply;
    // working
    SmtpReplyReader reader;
    int result;
};
int SMTP_ReadReply(BrowserWindow *window, int state, void **argument);

// Step: sends the bytes; a failed send puts -1 into *reply.
struct SmtpSendArgs {
    SOCKET socket;
    const char *data;
    int length;
    int *reply;
    // working
    int result;
};
int SMTP_SendOnly(BrowserWindow *window, int state, void **argument);

// The direct load routine of "mailto": opens the Send Mail window with the
// text after "mailto:" in To; 29999.
int MAILTO_Load(Request *request, BrowserWindow *window);

// Installs "mailto".
void SMTP_InstallProtocol();
