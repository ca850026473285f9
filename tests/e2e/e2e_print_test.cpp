// Printing in the real program, by Ctrl+P: Wine here has no printer (its
// Print dialog says so, which one test answers), so the other tests let the
// program print to its printer of files (EVANTOR_PRINT_TO_FILES), one
// bitmap a page, which the tests read back: the page count, the header and
// footer bands, no line cut at a page's bottom, the cancel dialog with its
// page text, its Cancel button, and a close of the window while a page prints.
#ifdef _WIN32
#include "tests/e2e/e2e_support.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace e2e;

constexpr char kPage[] = "print-page.htm";
constexpr char kTitle[] = "Printed Pages";
constexpr int kMargin = 75;  // 0.75 inch at the printer's 100 dpi
constexpr int kPageHeight = 1100;

bool Exists(const std::string &path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A page bitmap as the printer wrote it (32 bits, either row order).
bool ReadPage(const std::string &path, Picture *picture)
{
    std::string bytes;
    if (!ReadWholeFile(path, &bytes) || bytes.size() < 54 || bytes.compare(0, 2, "BM") != 0)
        return false;
    BITMAPFILEHEADER file;
    BITMAPINFOHEADER info;
    std::memcpy(&file, bytes.data(), sizeof file);
    std::memcpy(&info, bytes.data() + sizeof file, sizeof info);
    if (info.biBitCount != 32 || info.biWidth <= 0)
        return false;
    const int width = info.biWidth;
    const int height = info.biHeight < 0 ? -info.biHeight : info.biHeight;
    const size_t need = file.bfOffBits + static_cast<size_t>(width) * height * 4;
    if (bytes.size() < need)
        return false;
    picture->width = width;
    picture->height = height;
    picture->pixels.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        const int row = info.biHeight < 0 ? y : height - 1 - y;
        std::memcpy(&picture->pixels[static_cast<size_t>(y) * width],
                    bytes.data() + file.bfOffBits + static_cast<size_t>(row) * width * 4,
                    static_cast<size_t>(width) * 4);
    }
    for (uint32_t &p : picture->pixels)
        p &= 0xFFFFFF;
    return true;
}

class Printing : public ProgramTest {
protected:
    std::string directory_;

    void SetUp() override
    {
        ProgramTest::SetUp();
        directory_ = TempPath(("evantor-print-" + GateKey("p")).c_str());
        CreateDirectoryA(directory_.c_str(), nullptr);
        for (const char *name : {"page-1.bmp", "page-2.bmp", "page-3.bmp", "page-4.bmp",
                                 "done.txt", "hold"})
            DeleteFileA(File(name).c_str());
        SetEnvironmentVariableA("EVANTOR_PRINT_TO_FILES", directory_.c_str());
    }
    void TearDown() override
    {
        DeleteFileA(File("hold").c_str());
        SetEnvironmentVariableA("EVANTOR_PRINT_TO_FILES", nullptr);
    }

    std::string File(const char *name) const { return directory_ + "\\" + name; }
    std::string Done() const
    {
        std::string text;
        return ReadWholeFile(File("done.txt"), &text) ? text : "";
    }

    HWND Open(Program &program)
    {
        const int port = PeerPort();
        EXPECT_GT(port, 0) << "the HTTP peer is not running";
        if (port <= 0)
            return nullptr;
        HWND frame = StartOn(program, "-nosplash " + PeerUrl(port, std::string("/file/") + kPage),
                             Caption(kTitle));
        Picture picture;
        if (frame && !SettledPicture(ViewOf(frame), &picture))
            return nullptr;
        return frame;
    }

    // Ctrl+P in the frame.
    void Print(HWND frame)
    {
        SetForegroundWindow(frame);
        ClickWindow(ViewOf(frame));
        PressKey('P', VK_CONTROL);
    }

    // Ctrl+P with the printer holding after the first page: true once that
    // page is out.
    bool PrintHeldAtFirstPage(const Program &program, HWND frame)
    {
        EXPECT_TRUE(WriteWholeFile(File("hold"), "hold"));
        Print(frame);
        const bool out = WaitUntil(kLoadBound, [&] { return Exists(File("page-1.bmp")); });
        EXPECT_TRUE(out) << "no first page; " << program.Describe();
        return out;
    }

    // The program's cancel dialog, NULL when it is not open.
    static HWND CancelDialog(const Program &program)
    {
        for (HWND dialog : program.Dialogs())
            if (TextOf(dialog) == "Printing")
                return dialog;
        return nullptr;
    }
};

TEST_F(Printing, CtrlPPrintsEveryPageWithItsHeaderAndFooterAndNoLineCut)
{
    Program program;
    HWND frame = Open(program);
    ASSERT_NE(nullptr, frame) << program.Describe();
    Print(frame);
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return !Done().empty(); }))
        << "no document ended; " << program.Describe();
    EXPECT_EQ("pages 3\n", Done());
    EXPECT_FALSE(Exists(File("page-4.bmp")));

    for (int page = 1; page <= 3; ++page) {
        Picture picture;
        const std::string path = File(("page-" + std::to_string(page) + ".bmp").c_str());
        ASSERT_TRUE(ReadPage(path, &picture)) << path;
        ASSERT_EQ(kPageHeight, picture.height);
        const TextMap text = TextPixels(picture);
        // The header above the top margin, the footer below the bottom one,
        // at both sides.
        const int half = picture.width / 2;
        EXPECT_GT(text.CountIn(0, 0, half, kMargin), 0) << "header left, page " << page;
        EXPECT_GT(text.CountIn(half, 0, picture.width, kMargin), 0) << "header right, page " << page;
        EXPECT_GT(text.CountIn(0, kPageHeight - kMargin, half, kPageHeight), 0)
            << "footer left, page " << page;
        EXPECT_GT(text.CountIn(half, kPageHeight - kMargin, picture.width, kPageHeight), 0)
            << "footer right, page " << page;
        // Nothing in the side margins.
        EXPECT_EQ(0, text.CountIn(0, kMargin, kMargin - 5, kPageHeight - kMargin));
        EXPECT_EQ(0, text.CountIn(picture.width - kMargin + 5, kMargin, picture.width,
                                  kPageHeight - kMargin));
        // The body's lines are whole: every band as tall as a line.
        std::vector<std::pair<int, int>> lines;
        for (const auto &band : TextBands(text))
            if (band.first >= kMargin && band.second <= kPageHeight - kMargin)
                lines.push_back(band);
        ASSERT_GE(lines.size(), 10u) << BandsText(lines);
        int tallest = 0;
        for (const auto &band : lines)
            tallest = std::max(tallest, band.second - band.first);
        for (const auto &band : lines)
            EXPECT_GE((band.second - band.first) * 10, tallest * 7)
                << "a cut line on page " << page << ": " << BandsText(lines);
        if (::testing::Test::HasFailure())
            SavePicture(picture, ("print-page-" + std::to_string(page) + ".ppm").c_str());
    }
    EXPECT_EQ(nullptr, CancelDialog(program));
    EXPECT_TRUE(IsWindowEnabled(frame));
    CloseAndExpectExit(program, frame);
}

TEST_F(Printing, TheCancelDialogShowsThePageAndItsCancelEndsTheJob)
{
    Program program;
    HWND frame = Open(program);
    ASSERT_NE(nullptr, frame) << program.Describe();
    ASSERT_TRUE(PrintHeldAtFirstPage(program, frame));
    HWND dialog = nullptr;
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return (dialog = CancelDialog(program)) != nullptr; }));
    EXPECT_NE(std::string::npos, DialogText(dialog).find("Page 1 of 3..."))
        << DialogText(dialog);
    EXPECT_NE(std::string::npos, DialogText(dialog).find(Caption(kTitle))) << DialogText(dialog);
    EXPECT_FALSE(IsWindowEnabled(frame));  // every window waits for the job

    HWND cancel = GetDlgItem(dialog, IDCANCEL);
    ASSERT_NE(nullptr, cancel);
    ClickWindow(cancel);
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return !Done().empty(); })) << program.Describe();
    EXPECT_EQ("pages 1 aborted\n", Done());
    EXPECT_FALSE(Exists(File("page-2.bmp")));
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] { return CancelDialog(program) == nullptr; }));
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] { return IsWindowEnabled(frame) != FALSE; }));
    EXPECT_TRUE(Responsive(frame));

    // The next print asks again and prints whole.
    DeleteFileA(File("hold").c_str());
    DeleteFileA(File("done.txt").c_str());
    Print(frame);
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return !Done().empty(); })) << program.Describe();
    EXPECT_EQ("pages 3\n", Done());
    CloseAndExpectExit(program, frame);
}

TEST_F(Printing, ARepaintAndACloseWhileAPagePrintsEndCleanly)
{
    Program program;
    HWND frame = Open(program);
    ASSERT_NE(nullptr, frame) << program.Describe();
    ASSERT_TRUE(PrintHeldAtFirstPage(program, frame));
    HWND view = ViewOf(frame);
    // The view repaints its page meanwhile.
    InvalidateRect(view, nullptr, TRUE);
    Picture picture;
    EXPECT_TRUE(SettledPicture(view, &picture)) << "the view shows no text while printing";
    // The window closes under the job: the job ends and the program with it.
    PostMessageA(frame, WM_CLOSE, 0, 0);
    DWORD code = 1;
    EXPECT_TRUE(program.WaitExit(kExitBound, &code)) << program.Describe();
    EXPECT_EQ(0u, code);
    EXPECT_FALSE(Exists(File("page-2.bmp")));
    EXPECT_NE(std::string::npos, Done().find("pages 1")) << Done();
}

TEST_F(Printing, WithoutAPrinterTheSystemSaysSoAndTheWindowGoesOn)
{
    SetEnvironmentVariableA("EVANTOR_PRINT_TO_FILES", nullptr);  // Wine's own printers: none
    Program program;
    HWND frame = Open(program);
    ASSERT_NE(nullptr, frame) << program.Describe();
    Print(frame);
    HWND box = nullptr;
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] {
        for (HWND d : program.Dialogs())
            if (DialogText(d).find("install a printer") != std::string::npos)
                box = d;
        return box != nullptr;
    })) << program.Describe();
    EXPECT_FALSE(IsWindowEnabled(frame));  // the dialog's, while it is open
    SetForegroundWindow(box);
    PressKey(VK_RETURN);
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] { return !IsWindow(box) || !IsWindowVisible(box); }));
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] { return IsWindowEnabled(frame) != FALSE; }));
    EXPECT_EQ(nullptr, CancelDialog(program));
    EXPECT_TRUE(Responsive(frame));
    CloseAndExpectExit(program, frame);
}

}  // namespace
#endif
