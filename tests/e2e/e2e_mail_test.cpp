// Mail and terminal links in the real program: a mailto: link opens the
// Send Mail window, typed text goes to the tests' SMTP peer byte for byte,
// a refused mail keeps the window; a telnet: link starts the terminal
// program (the tests' stand-in, which logs its command line).
#ifdef _WIN32
#include "tests/e2e/e2e_support.h"

#include <string>
#include <vector>

namespace {

using namespace e2e;

constexpr char kSendMail[] = "Send Mail";
constexpr int kTo = 101;
constexpr int kSubject = 102;
constexpr int kSend = 105;
constexpr int kBody = 107;

// The SMTP peer's state directory (Windows path).
std::string SmtpState()
{
    return WindowsPath(Env("EVANTOR_SMTP_STATE"));
}

int SmtpPort()
{
    std::string text;
    if (!ReadWholeFile(SmtpState() + "\\port", &text))
        return 0;
    const int port = std::atoi(text.c_str());
    return port > 0 && port < 65536 ? port : 0;
}

// The sessions the peer logged that hold the text; with `running`, also
// those whose client is still connected.
std::vector<std::string> SessionsWith(const std::string &text, bool running = false)
{
    const std::string dir = SmtpState() + "\\log\\";
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((dir + (running ? "*.smtp*" : "*.smtp")).c_str(), &found);
    std::vector<std::string> sessions;
    if (search == INVALID_HANDLE_VALUE)
        return sessions;
    do {
        std::string bytes;
        if (ReadWholeFile(dir + found.cFileName, &bytes) && bytes.find(text) != std::string::npos)
            sessions.push_back(bytes);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return sessions;
}

// The first of them, "" when none.
std::string SessionWith(const std::string &text)
{
    const std::vector<std::string> sessions = SessionsWith(text);
    return sessions.empty() ? "" : sessions[0];
}

// The process's dialog of that caption, NULL when there is none.
HWND DialogCalled(const Program &program, const std::string &caption)
{
    for (HWND dialog : program.Dialogs())
        if (TextOf(dialog) == caption)
            return dialog;
    return nullptr;
}

// The text of the process's Errors window, "" while there is none.
std::string ErrorsText(const Program &program)
{
    HWND errors = DialogCalled(program, "Errors");
    return errors ? DialogText(errors) : "";
}

class MailAndTerminals : public ProgramTest {
protected:
    // The program on a page whose one link goes to the URL.
    HWND StartOnLink(Program &program, const std::string &url, const std::string &extraIni)
    {
        page_ = TempPath("evantor-mail-link.htm");
        if (!WriteWholeFile(page_, "<html><head><title>Link Page</title></head><body><p><a href=\""
                                       + url + "\">Follow this link</a></p></body></html>\n")) {
            ADD_FAILURE() << "cannot write " << page_;
            return nullptr;
        }
        WriteIni(kFrameX, kFrameY, kFrameWidth, kFrameHeight, extraIni);
        HWND frame = StartOn(program, "-nosplash " + page_, Caption("Link Page"));
        if (!frame)
            return nullptr;
        Sleep(GetDoubleClickTime() + 100);
        POINT at;
        if (!FirstLinePoint(ViewOf(frame), &at)) {
            ADD_FAILURE() << "the page shows no link";
            return nullptr;
        }
        ClickAt(at);
        return frame;
    }

    std::string MailIni() const
    {
        return "[Mailto]\nEmail_Address=me@example.org\nEmail_Server=127.0.0.1:"
               + std::to_string(SmtpPort()) + "\n";
    }

    // The Send Mail window that the click opened, its To field checked.
    HWND SendMailWindow(const Program &program, const std::string &to)
    {
        HWND dialog = nullptr;
        if (!WaitUntil(kLoadBound, [&] { return (dialog = DialogCalled(program, kSendMail)) != nullptr; })) {
            ADD_FAILURE() << "no Send Mail window; " << program.Describe();
            return nullptr;
        }
        EXPECT_EQ(ControlText(GetDlgItem(dialog, kTo)), to);
        return dialog;
    }

    // Types the subject and the body lines (Enter between them) with real keys.
    static void Write(HWND dialog, const std::string &subject, const std::vector<std::string> &lines)
    {
        ClickWindow(GetDlgItem(dialog, kSubject));
        ASSERT_TRUE(TypeKeys(subject.c_str()));
        ClickWindow(GetDlgItem(dialog, kBody));
        for (size_t i = 0; i < lines.size(); ++i) {
            if (i > 0)
                PressKey(VK_RETURN);
            ASSERT_TRUE(TypeKeys(lines[i].c_str()));
        }
    }

    void TearDown() override
    {
        if (!page_.empty())
            DeleteFileA(page_.c_str());
    }

    std::string page_;
};

TEST_F(MailAndTerminals, MailtoLinkOpensSendMailAndTheMailGoesOut)
{
    ASSERT_GT(SmtpPort(), 0) << "the SMTP peer is not running";
    Program program;
    HWND frame = StartOnLink(program, "mailto:someone@example.com", MailIni());
    ASSERT_NE(frame, nullptr);
    HWND dialog = SendMailWindow(program, "someone@example.com");
    ASSERT_NE(dialog, nullptr);
    // The page stays.
    EXPECT_EQ(TextOf(frame), Caption("Link Page"));

    const std::string subject = "Note " + std::to_string(GetTickCount64() % 1000000);
    Write(dialog, subject, {"Hello", ".", "..", "bye"});
    EXPECT_EQ(ControlText(GetDlgItem(dialog, kBody)), "Hello\r\n.\r\n..\r\nbye");
    ClickWindow(GetDlgItem(dialog, kSend));
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return !IsWindow(dialog); }))
        << "the window stayed: " << TextOf(dialog) << "; " << ErrorsText(program);

    std::string session;
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return !(session = SessionWith(subject)).empty(); }));
    EXPECT_EQ(session.rfind("HELO ", 0), 0u) << session;
    const size_t from = session.find("MAIL FROM:");
    ASSERT_NE(from, std::string::npos) << session;
    EXPECT_EQ(session.substr(from),
              "MAIL FROM:<me@example.org>\r\n"
              "RCPT TO:<someone@example.com>\r\n"
              "DATA\r\n"
              "To: someone@example.com\r\n"
              "Subject: " + subject + "\r\n"
              "X-Mailer: Zodevozi_Vantor/2.10 Win32 Zarvo/7\r\n"
              "\r\n"
              "Hello\r\n..\r\n...\r\nbye\r\n"
              "\r\n.\r\nQUIT\r\n");
    EXPECT_EQ(ErrorsText(program), "");
    CloseAndExpectExit(program, frame);
}

TEST_F(MailAndTerminals, RefusedMailKeepsTheWindowWithItsText)
{
    ASSERT_GT(SmtpPort(), 0) << "the SMTP peer is not running";
    Program program;
    HWND frame = StartOnLink(program, "mailto:slow-refuse-dot@example.com", MailIni());
    ASSERT_NE(frame, nullptr);
    HWND dialog = SendMailWindow(program, "slow-refuse-dot@example.com");
    ASSERT_NE(dialog, nullptr);
    const std::string subject = "Refused " + std::to_string(GetTickCount64() % 1000000);
    Write(dialog, subject, {"Keep this text"});
    HWND send = GetDlgItem(dialog, kSend);
    // A second press while the job runs (the peer takes a second over the
    // final dot) sends nothing more.
    ClickWindow(send);
    ClickWindow(send);

    std::string errors;
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return !(errors = ErrorsText(program)).empty(); }))
        << program.Describe();
    EXPECT_NE(errors.find("Connection to host '127.0.0.1:" + std::to_string(SmtpPort())
                          + "' could not be established."),
              std::string::npos)
        << errors;
    // The server saw the whole mail once.
    std::string session;
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return !(session = SessionWith(subject)).empty(); }));
    EXPECT_NE(session.find("Subject: " + subject
                           + "\r\nX-Mailer: Zodevozi_Vantor/2.10 Win32 Zarvo/7\r\n\r\n"
                             "Keep this text\r\n\r\n.\r\n"),
              std::string::npos)
        << session;
    ASSERT_TRUE(IsWindow(dialog));
    EXPECT_EQ(ControlText(GetDlgItem(dialog, kBody)), "Keep this text");
    EXPECT_EQ(ControlText(GetDlgItem(dialog, kSubject)), subject);
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] { return IsWindowEnabled(send) != FALSE; }));
    EXPECT_EQ(TextOf(dialog), kSendMail);
    // A second job would have sent its text while the first one waited.
    EXPECT_EQ(SessionsWith(subject, true).size(), 1u);
    program.Stop();
}

class TerminalLinks : public MailAndTerminals {
protected:
    void SetUp() override
    {
        MailAndTerminals::SetUp();
        dir_ = TempPath("evantor terminal");
        CreateDirectoryA(dir_.c_str(), nullptr);
        program_ = dir_ + "\\term.exe";
        ASSERT_TRUE(CopyFileA(EVANTOR_HELPER, program_.c_str(), FALSE)) << GetLastError();
        log_ = dir_ + "\\helper.log";
        DeleteFileA(log_.c_str());
    }
    std::string Ini() const
    {
        return "[Helpers]\ntelnet=\"" + program_ + "\" %s %s %s\n";
    }
    std::string dir_, program_, log_;
};

TEST_F(TerminalLinks, TelnetLinkStartsTheTerminalProgram)
{
    Program program;
    HWND frame = StartOnLink(program, "telnet://joe:secret@host.example:2323/", Ini());
    ASSERT_NE(frame, nullptr);
    std::string logged;
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return ReadWholeFile(log_, &logged); }))
        << "the terminal program did not start; " << program.Describe() << ErrorsText(program);
    EXPECT_NE(logged.find("line=\"" + program_ + "\" host.example 2323 joe\n"), std::string::npos)
        << logged;
    EXPECT_NE(logged.find("cwd=" + dir_ + "\n"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("secret"), std::string::npos) << logged;
    EXPECT_EQ(TextOf(frame), Caption("Link Page"));
    CloseAndExpectExit(program, frame);
}

TEST_F(TerminalLinks, HostileHostStartsNothingAndSaysHowToConnect)
{
    Program program;
    HWND frame = StartOnLink(program, "telnet://-oProxyCommand=calc/", Ini());
    ASSERT_NE(frame, nullptr);
    std::string errors;
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return !(errors = ErrorsText(program)).empty(); }))
        << program.Describe();
    EXPECT_NE(errors.find("This link requires a telnet program.  To follow this link, run your "
                          "telnet program, and connect to '-oProxyCommand=calc'."),
              std::string::npos)
        << errors;
    Sleep(500);
    std::string logged;
    EXPECT_FALSE(ReadWholeFile(log_, &logged)) << logged;
    program.Stop();
}

}  // namespace
#endif
