// End-to-end tests of ftp:, gopher: and news: in the real program against
// the stand-in servers of tests/peers/linepeers.py: what the view shows,
// where a click leads and what the servers were asked.
#ifdef _WIN32
#include "tests/e2e/e2e_support.h"

#include <string>
#include <vector>

namespace {

using namespace e2e;

std::string LinesState()
{
    return Env("EVANTOR_LINES_STATE");
}

// The port of one stand-in server, 0 when it is not running.
int LinesPort(const char *name)
{
    std::string text;
    if (LinesState().empty()
        || !ReadWholeFile(WindowsPath(LinesState() + "/" + name + ".port"), &text))
        return 0;
    return std::atoi(text.c_str());
}

// The lines a server has read, each "<connection> <line>".
std::vector<std::string> LinesLog(const char *name)
{
    std::string text;
    ReadWholeFile(WindowsPath(LinesState() + "/" + name + ".log"), &text);
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

int Count(const std::vector<std::string> &log, const std::string &part)
{
    int n = 0;
    for (const std::string &line : log)
        n += line.find(part) != std::string::npos;
    return n;
}

// The connection number of the first logged line that holds the text, -1.
int ConnectionOf(const std::vector<std::string> &log, const std::string &part)
{
    for (const std::string &line : log) {
        if (line.find(part) != std::string::npos)
            return std::atoi(line.c_str());
    }
    return -1;
}

class NetProtocols : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        ftp_ = LinesPort("ftp");
        gopher_ = LinesPort("gopher");
        news_ = LinesPort("news");
        ASSERT_GT(ftp_, 0) << "the stand-in servers are not running";
        ASSERT_GT(gopher_, 0);
        ASSERT_GT(news_, 0);
    }

    std::string Ftp(const std::string &path, const std::string &login = "") const
    {
        return "ftp://" + login + "127.0.0.1:" + std::to_string(ftp_) + path;
    }

    // Waits for the caption and the view to show its page.
    static bool Shows(Program &program, HWND frame, const char *title)
    {
        const bool captioned = WaitUntil(kLoadBound, [&] { return TextOf(frame) == Caption(title); });
        EXPECT_TRUE(captioned) << "caption \"" << TextOf(frame) << "\", wanted " << title << "; "
                               << program.Describe();
        Picture picture;
        EXPECT_TRUE(SettledPicture(ViewOf(frame), &picture)) << "the page is not shown";
        return captioned;
    }

    // The indexes of the view's lines of text that start further right than
    // its first one (a listing's names), top to bottom; a link's underline,
    // a band of its own a few rows high, is no line.
    static std::vector<size_t> IndentedLines(HWND view)
    {
        Picture picture;
        if (!SettledPicture(view, &picture))
            return {};
        const TextMap text = TextPixels(picture);
        const auto bands = TextBands(text);
        std::vector<int> lefts;
        for (const auto &band : bands) {
            int left = -1;
            for (int x = 0; x < text.width && left < 0; ++x)
                if (text.CountIn(x, band.first, x + 1, band.second))
                    left = x;
            lefts.push_back(left);
        }
        std::vector<size_t> indented;
        for (size_t i = 1; i < bands.size(); ++i) {
            if (lefts[0] > 0 && lefts[i] > lefts[0] + 20 && bands[i].second - bands[i].first > 4)
                indented.push_back(i);
        }
        return indented;
    }

    static std::string UrlBarText(HWND frame)
    {
        HWND combo = UrlBarOf(frame);
        return combo ? ControlText(combo) : "";
    }

    int ftp_ = 0;
    int gopher_ = 0;
    int news_ = 0;
};

// A directory given with its '/' lists its names sorted ignoring case; a
// click on the third name (delta.htm: the server sends "Gamma.txt" and
// "beta.bin" before it) shows that file, over the same login.
TEST_F(NetProtocols, FtpDirectoryListsSortedAndAClickOpensAFileWithoutNewLogin)
{
    const int usersBefore = Count(LinesLog("ftp"), " USER ");
    Program program;
    HWND frame = StartOn(program, "-nosplash " + Ftp("/pub/"), Caption("pub directory"));
    ASSERT_NE(nullptr, frame) << program.Describe();
    HWND view = ViewOf(frame);
    Picture picture;
    ASSERT_TRUE(SettledPicture(view, &picture));
    // The heading, "Up to /" and six names.
    const auto bands = TextBands(TextPixels(picture));
    EXPECT_GE(bands.size(), 8u) << BandsText(bands) << " " << SavePicture(picture, "ftp-list.ppm");
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] { return UrlBarText(frame) == Ftp("/pub"); }))
        << "the URL bar holds \"" << UrlBarText(frame) << "\"";

    // Alpha.htm, beta.bin, delta.htm ...
    const auto names = IndentedLines(view);
    ASSERT_EQ(6u, names.size()) << BandsText(bands);
    ASSERT_TRUE(ClickLine(view, names[2]));
    ASSERT_TRUE(Shows(program, frame, "Delta Page"));
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] { return UrlBarText(frame) == Ftp("/pub/delta.htm"); }))
        << "the URL bar holds \"" << UrlBarText(frame) << "\"";

    const auto log = LinesLog("ftp");
    EXPECT_EQ(usersBefore + 1, Count(log, " USER ")) << "the second load logged in again";
    EXPECT_EQ(1, Count(log, "RETR /pub/delta.htm"));
    EXPECT_EQ(ConnectionOf(log, "CWD /pub"), ConnectionOf(log, "RETR /pub/delta.htm"))
        << "the file came over another control connection";
    CloseAndExpectExit(program, frame);
}

// The same against Debian's pyftpdlib: its listing sorted ignoring case, a
// click opening the third name; a named login's file shows without its
// password in the caption or the URL bar.
TEST_F(NetProtocols, DebianFtpServerListsSortedAndServesFiles)
{
    const int port = LinesPort("pyftpd");
    ASSERT_GT(port, 0) << "pyftpdlib is not running";
    const std::string base = "ftp://127.0.0.1:" + std::to_string(port);
    Program program;
    HWND frame = StartOn(program, "-nosplash " + base + "/docs/", Caption("docs directory"));
    ASSERT_NE(nullptr, frame) << program.Describe();
    HWND view = ViewOf(frame);
    // apple.htm, bytes.bin, Mango.htm, Zebra.txt
    const auto names = IndentedLines(view);
    ASSERT_EQ(4u, names.size());
    ASSERT_TRUE(ClickLine(view, names[2]));
    ASSERT_TRUE(Shows(program, frame, "Mango Page"));
    CloseAndExpectExit(program, frame);

    Program named;
    const std::string login = "reader:pw-not-shown@";
    frame = StartOn(named, "-nosplash ftp://" + login + "127.0.0.1:" + std::to_string(port)
                        + "/docs/apple.htm",
                    Caption("Apple Page"));
    ASSERT_NE(nullptr, frame) << named.Describe();
    EXPECT_TRUE(Shows(named, frame, "Apple Page"));
    EXPECT_EQ(std::string::npos, UrlBarText(frame).find("pw-not-shown")) << UrlBarText(frame);
    std::string log;
    ReadWholeFile(WindowsPath(LinesState() + "/pyftpd.log"), &log);
    EXPECT_NE(std::string::npos, log.find("USER 'reader' logged in")) << log.substr(0, 2000);
    CloseAndExpectExit(named, frame);
}

// A binary file saved with Ctrl+click holds the server's bytes, byte 255
// included.
TEST_F(NetProtocols, FtpFileIsSavedByteForByte)
{
    std::string expected;
    ASSERT_TRUE(ReadWholeFile(WindowsPath(LinesState() + "/ftp-root/pub/beta.bin"), &expected));
    const std::string target = TempPath("ftp-beta.bin");
    DeleteFileA(target.c_str());

    Program program;
    HWND frame = StartOn(program, "-nosplash " + Ftp("/pub"), Caption("pub directory"));
    ASSERT_NE(nullptr, frame) << program.Describe();
    // beta.bin, the second name.
    const auto names = IndentedLines(ViewOf(frame));
    ASSERT_EQ(6u, names.size());
    // Ctrl goes to the foreground window's input.
    SetForegroundWindow(frame);
    ASSERT_TRUE(WaitUntil(kExitBound, [&] { return GetForegroundWindow() == frame; }));
    ASSERT_TRUE(ClickLine(ViewOf(frame), names[1], true));
    HWND dialog = program.WaitDialog(kLoadBound);
    ASSERT_NE(nullptr, dialog) << program.Describe();
    // The question is where to save it, before anything is fetched.
    EXPECT_NE("Unhandled File Type", TextOf(dialog)) << "the file was opened as a page";
    ASSERT_TRUE(AnswerSaveDialog(dialog, target)) << TextOf(dialog);
    std::string saved;
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] { return ReadWholeFile(target, &saved) && saved == expected; }))
        << saved.size() << " bytes saved of " << expected.size() << "; " << program.Describe();
    EXPECT_EQ(Caption("pub directory"), TextOf(frame));
    CloseAndExpectExit(program, frame);
    DeleteFileA(target.c_str());
}

// A transfer the server ends with 426 is reported as failed (what came
// stays shown, as a stopped load's does);
// a path carrying a line break sends nothing; a user whom the server lets
// in at USER is not asked for a password.
TEST_F(NetProtocols, FtpFailuresAndLogins)
{
    {
        Program program;
        ASSERT_TRUE(program.Start("-nosplash " + Ftp("/pub/fail426.htm")));
        HWND errors = program.WaitDialog(kLoadBound);
        ASSERT_NE(nullptr, errors) << "no failure was shown; " << program.Describe();
        EXPECT_NE(std::string::npos, DialogText(errors).find("fail426.htm")) << DialogText(errors);
    }
    {
        const int before = Count(LinesLog("ftp"), "DELE");
        Program program;
        ASSERT_TRUE(program.Start("-nosplash " + Ftp("/pub/x%0d%0aDELE%20y")));
        ASSERT_NE(nullptr, program.WaitDialog(kLoadBound)) << program.Describe();
        EXPECT_EQ(before, Count(LinesLog("ftp"), "DELE")) << "a command went in with the path";
    }
    {
        const int passes = Count(LinesLog("ftp"), " PASS ");
        Program program;
        HWND frame = StartOn(program, "-nosplash " + Ftp("/pub/Alpha.htm", "direct@"),
                             Caption("Alpha Page"));
        ASSERT_NE(nullptr, frame) << program.Describe();
        const auto log = LinesLog("ftp");
        EXPECT_GE(Count(log, "USER direct"), 1);
        EXPECT_EQ(passes, Count(log, " PASS ")) << "PASS sent after 230";
        CloseAndExpectExit(program, frame);
    }
}

// The top menu links its items; a click on the first one loads it.  The
// error item is text, the line naming a mail port is still listed.
TEST_F(NetProtocols, GopherMenuLinksToItemsThatLoad)
{
    const std::string menu = "gopher://127.0.0.1:" + std::to_string(gopher_) + "/";
    Program program;
    ASSERT_TRUE(program.Start("-nosplash " + menu));
    HWND frame = program.WaitFrame();
    ASSERT_NE(nullptr, frame) << program.Describe();
    HWND view = ViewOf(frame);
    Picture picture;
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] {
        return SettledPicture(view, &picture) && TextBands(TextPixels(picture)).size() >= 8;
    })) << BandsText(TextBands(TextPixels(picture))) << " " << SavePicture(picture, "gopher-menu.ppm");
    // 0 "Select one of:", 1 the first item.
    ASSERT_TRUE(ClickLine(view, 1));
    ASSERT_TRUE(Shows(program, frame, "Gopher Page"));
    const std::string item = "gopher://127.0.0.1:" + std::to_string(gopher_) + "/hh/page.htm";
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] { return UrlBarText(frame) == item; }))
        << "the URL bar holds \"" << UrlBarText(frame) << "\"";
    EXPECT_GE(Count(LinesLog("gopher"), " h/page.htm"), 1);
    CloseAndExpectExit(program, frame);
}

// With "NNTP_Server" set, a group shows its index of articles and a click

// Debian's gophernicus: its menu's items link to a page and a directory,
// and the directory's text file loads.  (Its info lines show as links of
// their own, as every menu item with a port does here.)
TEST_F(NetProtocols, DebianGopherServerMenusLinkToItemsThatLoad)
{
    const int port = LinesPort("gophernicus");
    ASSERT_GT(port, 0) << "gophernicus is not running";
    const std::string base = "gopher://127.0.0.1:" + std::to_string(port);
    // The menu's items, below "Select one of:".
    auto items = [](HWND view) {
        std::vector<size_t> lines;
        WaitUntil(kLoadBound, [&] { return (lines = IndentedLines(view)).size() >= 3; });
        return lines;
    };
    Program program;
    ASSERT_TRUE(program.Start("-nosplash " + base + "/"));
    HWND frame = program.WaitFrame();
    ASSERT_NE(nullptr, frame) << program.Describe();
    HWND view = ViewOf(frame);
    // "[/]", "docs", "page.html"
    auto lines = items(view);
    ASSERT_EQ(3u, lines.size());
    ASSERT_TRUE(ClickLine(view, lines[2]));
    ASSERT_TRUE(Shows(program, frame, "Gophernicus Page"));
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] { return UrlBarText(frame) == base + "/h/page.html"; }))
        << "the URL bar holds \"" << UrlBarText(frame) << "\"";

    // Back to the menu, into docs: "[/docs/]", "..", "Readme.txt" (the
    // dots are too low a band to count as a line here).
    PressKey(VK_LEFT, VK_MENU);
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return UrlBarText(frame) == base + "/"; }))
        << "the URL bar holds \"" << UrlBarText(frame) << "\"";
    lines = items(view);
    ASSERT_EQ(3u, lines.size());
    ASSERT_TRUE(ClickLine(view, lines[1]));
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return UrlBarText(frame) == base + "/1/docs/"; }))
        << "the URL bar holds \"" << UrlBarText(frame) << "\"";
    Picture menu;
    ASSERT_TRUE(SettledPicture(view, &menu));
    lines = IndentedLines(view);
    ASSERT_EQ(2u, lines.size()) << SavePicture(menu, "gophernicus-docs.ppm");
    ASSERT_TRUE(ClickLine(view, lines[1]));
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] {
        return UrlBarText(frame) == base + "/0/docs/Readme.txt";
    })) << "the URL bar holds \"" << UrlBarText(frame) << "\"";
    Picture text;
    EXPECT_TRUE(SettledPicture(view, &text));
    EXPECT_EQ(1u, TextBands(TextPixels(text)).size()) << SavePicture(text, "gophernicus-text.ppm");
    CloseAndExpectExit(program, frame);
}
// opens one, over the connection the index used.
TEST_F(NetProtocols, NewsIndexAndArticle)
{
    WriteIni(kFrameX, kFrameY, kFrameWidth, kFrameHeight,
             "[Services]\nNNTP_Server=127.0.0.1:" + std::to_string(news_) + "\n");
    Program program;
    HWND frame = StartOn(program, "-nosplash news:test.group",
                         Caption("Newsgroup test.group (Articles 1 - 30)"));
    ASSERT_NE(nullptr, frame) << program.Describe();
    HWND view = ViewOf(frame);
    Picture picture;
    ASSERT_TRUE(SettledPicture(view, &picture));
    // The count line, then the articles.
    ASSERT_TRUE(ClickLine(view, 1));
    ASSERT_TRUE(Shows(program, frame, "Subject 1"));
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] { return UrlBarText(frame) == "news:1@test"; }))
        << "the URL bar holds \"" << UrlBarText(frame) << "\"";
    const auto log = LinesLog("news");
    const int group = ConnectionOf(log, "GROUP test.group");
    EXPECT_GT(group, 0);
    EXPECT_EQ(group, ConnectionOf(log, "ARTICLE <1@test>")) << "the article came over a new connection";
    CloseAndExpectExit(program, frame);
}

}  // namespace
#endif  // _WIN32
