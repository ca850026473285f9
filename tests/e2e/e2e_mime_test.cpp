// Documents of types the program does not show itself, in the real program:
// a type with a helper program starts it on a file holding the body; a type
// nobody handles asks how to handle it, and where to save it.
#ifdef _WIN32
#include "tests/e2e/e2e_support.h"

#include <string>

namespace {

using namespace e2e;

class Mime : public ProgramTest {
protected:
    // The page's one link, clicked once the view shows it.
    static bool ClickTheLink(HWND view)
    {
        Sleep(GetDoubleClickTime() + 100);
        POINT at;
        if (!FirstLinePoint(view, &at))
            return false;
        ClickAt(at);
        return true;
    }

    // The program on a page of its own whose one link goes to the peer's path.
    HWND StartOnLinkTo(Program &program, const std::string &path)
    {
        const int port = PeerPort();
        if (port <= 0) {
            ADD_FAILURE() << "the HTTP peer is not running";
            return nullptr;
        }
        page_ = TempPath("evantor-mime-link.htm");
        if (!WriteWholeFile(page_, "<html><head><title>Link Page</title></head><body><p><a href=\""
                                       + PeerUrl(port, path)
                                       + "\">The document of another type</a></p></body></html>\n")) {
            ADD_FAILURE() << "cannot write " << page_;
            return nullptr;
        }
        return StartOn(program, "-nosplash " + page_, Caption("Link Page"));
    }

    void TearDown() override
    {
        if (!page_.empty())
            DeleteFileA(page_.c_str());
    }

    std::string page_;
};

// The helper of a type, in a directory whose name has a blank, starts on a
// click with one argument: a file that holds the body; its working
// directory is its own; the window keeps its page.
TEST_F(Mime, HelperProgramStartsOnAFileOfTheBody)
{
    const std::string dir = TempPath("evantor helper dir");
    CreateDirectoryA(dir.c_str(), nullptr);
    const std::string helper = dir + "\\helperstandin.exe";
    ASSERT_TRUE(CopyFileA(EVANTOR_HELPER, helper.c_str(), FALSE)) << GetLastError();
    const std::string log = dir + "\\helper.log";
    const std::string copy = dir + "\\helper.copy";
    DeleteFileA(log.c_str());
    DeleteFileA(copy.c_str());
    WriteIni(kFrameX, kFrameY, kFrameWidth, kFrameHeight,
             "[Viewers]\nTYPE0=application/x-evtest\napplication/x-evtest=\"" + helper
                 + "\" %s\n[Suffixes]\napplication/x-evtest=.evt\n[Encodings]\n"
                   "application/x-evtest=binary\n");

    Program program;
    HWND frame = StartOnLinkTo(program, "/type/application/x-evtest/doc.evt");
    ASSERT_NE(nullptr, frame);
    ASSERT_TRUE(ClickTheLink(ViewOf(frame))) << program.Describe();
    std::string logged;
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return ReadWholeFile(log, &logged); }))
        << "the helper did not start; " << program.Describe();
    EXPECT_NE(std::string::npos, logged.find("argc=2\n")) << logged;
    EXPECT_NE(std::string::npos, logged.find("cwd=" + dir + "\n")) << logged;
    EXPECT_NE(std::string::npos, logged.find("file=" + TempPath("doc.evt") + "\n")) << logged;
    std::string body;
    ASSERT_TRUE(ReadWholeFile(copy, &body));
    EXPECT_EQ("typed body", body);
    EXPECT_EQ(Caption("Link Page"), TextOf(frame)) << "the window left its page";
    EXPECT_TRUE(program.Dialogs().empty()) << program.Describe();
    CloseAndExpectExit(program, frame);
    DeleteFileA(log.c_str());
    DeleteFileA(copy.c_str());
    DeleteFileA(helper.c_str());
    RemoveDirectoryA(dir.c_str());
}

// A type nobody handles asks how to handle it; Save As asks where, offering
// the body's name; the path typed there with the keys receives the body
// byte for byte.
TEST_F(Mime, UnknownTypeIsSavedWhereTheUserSays)
{
    std::string expected;
    ASSERT_TRUE(ReadWholeFile(FixturePath("blob.bin"), &expected));
    const std::string target = TempPath("evantor-mime-saved.bin");
    DeleteFileA(target.c_str());

    Program program;
    HWND frame = StartOnLinkTo(program, "/file/blob.bin");
    ASSERT_NE(nullptr, frame);
    ASSERT_TRUE(ClickTheLink(ViewOf(frame))) << program.Describe();
    HWND question = program.WaitDialog(kLoadBound);
    ASSERT_NE(nullptr, question) << "nothing was asked: " << program.Describe() << "; the peer had "
                                 << RequestStarting("GET /file/blob.bin").size() << " bytes of request";
    // First how to handle it: Enter takes "Save As...".
    ASSERT_EQ("Unhandled File Type", TextOf(question)) << program.Describe();
    SetForegroundWindow(question);
    Sleep(300);
    PressKey(VK_RETURN);
    HWND dialog = nullptr;
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] {
        for (HWND d : program.Dialogs())
            if (d != question && IsWindowVisible(d))
                dialog = d;
        return dialog != nullptr;
    })) << "no Save As dialog: " << program.Describe();
    HWND box = nullptr;
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] {
        return (box = GetDlgItem(dialog, 1148)) || (box = GetDlgItem(dialog, 1152));
    })) << "the dialog \"" << TextOf(dialog) << "\" has no file name box";
    EXPECT_NE(std::string::npos, ControlText(box).find("blob.bin")) << ControlText(box);
    SetForegroundWindow(dialog);
    Sleep(300);
    // The offered name is replaced by the typed path.
    PressKey(VK_END);
    PressKey(VK_HOME, VK_SHIFT);
    ASSERT_TRUE(TypeKeys(target.c_str()));
    PressKey(VK_RETURN);

    std::string saved;
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] { return ReadWholeFile(target, &saved) && saved == expected; }))
        << saved.size() << " bytes saved of " << expected.size() << "; " << program.Describe();
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] { return program.Dialogs().empty(); }))
        << program.Describe();
    EXPECT_EQ(Caption("Link Page"), TextOf(frame));
    CloseAndExpectExit(program, frame);
    DeleteFileA(target.c_str());
}

}  // namespace
#endif  // _WIN32
