// Pictures and sounds opened as pages: a GIF link and a local JPEG open
// viewer windows that show the picture, Save As writes a .BMP of it, Copy
// puts it on the clipboard, the same link again brings its viewer forward;
// a sound link opens the player, which plays into the program's stand-in
// device, or says there is no sound device.
#include "e2e_support.h"
#include "tests/memorybitmap.h"

#include <cstring>
#include <string>

namespace e2e {
namespace {

constexpr char kViewerClass[] = "Vantor_Viewer";


// Red, green over blue, yellow: 60 x 40 in quarters.
const uint32_t kQuarters[2][2] = {{MEMBMP_Rgb(255, 0, 0), MEMBMP_Rgb(0, 255, 0)}, {MEMBMP_Rgb(0, 0, 255), MEMBMP_Rgb(255, 255, 0)}};

// The quarters' middles in a picture of them at (0, 0), colour by colour.
std::string QuartersDiffer(const std::function<uint32_t(int, int)> &at, int tolerance)
{
    for (int qy = 0; qy < 2; ++qy)
        for (int qx = 0; qx < 2; ++qx) {
            const uint32_t got = at(qx * 30 + 15, qy * 20 + 10);
            if (!MEMBMP_Near(kQuarters[qy][qx], got, tolerance)) {
                char text[64];
                std::snprintf(text, sizeof text, "quarter %d,%d is %06x", qx, qy, got);
                return text;
            }
        }
    return "";
}

class Viewer : public ProgramTest {
protected:
    static HWND WaitViewer(Program &program)
    {
        HWND viewer = nullptr;
        WaitUntil(kLoadBound, [&] {
            auto windows = TopWindows(program.Id(), kViewerClass);
            viewer = windows.empty() ? nullptr : windows[0];
            return viewer != nullptr;
        });
        return viewer;
    }
    // The viewer's client as the screen shows it, once painted.
    static bool ViewerPicture(HWND viewer, Picture *picture)
    {
        return WaitUntil(kLoadBound, [&] {
            return CaptureView(viewer, picture) && picture->width >= 60 && picture->height >= 40
                && QuartersDiffer([&](int x, int y) { return picture->At(x, y); }, 60).empty();
        });
    }
    // The player of the process (a dialog whose title names the sound).
    static HWND WaitPlayer(Program &program, const char *name)
    {
        HWND player = nullptr;
        WaitUntil(kLoadBound, [&] {
            for (HWND dialog : program.Dialogs())
                if (TextOf(dialog).find(name) != std::string::npos)
                    player = dialog;
            return player != nullptr;
        });
        return player;
    }
};

// A GIF link opens a viewer that shows the picture; Save As (Ctrl+S) as a
// .BMP writes a bitmap the system reads back as the same picture; Copy
// (Ctrl+C) puts it on the clipboard; the link again brings the viewer
// forward instead of opening another.
TEST_F(Viewer, GifLinkOpensAViewerThatSavesAndCopies)
{
    Program program;
    HWND frame = StartOnPage(program, "viewer-gif.htm", "Viewer GIF");
    ASSERT_NE(nullptr, frame);
    ASSERT_TRUE(ClickFirstLine(ViewOf(frame)));
    HWND viewer = WaitViewer(program);
    ASSERT_NE(nullptr, viewer) << program.Describe();
    EXPECT_NE(std::string::npos, TextOf(viewer).find("quarters.gif")) << TextOf(viewer);
    Picture picture;
    EXPECT_TRUE(ViewerPicture(viewer, &picture))
        << QuartersDiffer([&](int x, int y) { return picture.At(x, y); }, 60) << " "
        << SavePicture(picture, "viewer-gif.ppm");

    // Save As a bitmap, by the keys.
    const std::string bmp = TempPath("evantor-viewer-test.bmp");
    DeleteFileA(bmp.c_str());
    SetForegroundWindow(viewer);
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return GetForegroundWindow() == viewer; }));
    PressKey('S', VK_CONTROL);
    HWND dialog = nullptr;
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] {
        for (HWND d : program.Dialogs())
            if (TextOf(d) == "Save As")
                dialog = d;
        return dialog != nullptr;
    })) << program.Describe();
    ASSERT_TRUE(AnswerSaveDialog(dialog, bmp));
    HBITMAP saved = nullptr;
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] {
        saved = static_cast<HBITMAP>(LoadImageA(nullptr, bmp.c_str(), IMAGE_BITMAP, 0, 0,
                                                LR_LOADFROMFILE | LR_CREATEDIBSECTION));
        return saved != nullptr;
    })) << "no readable bitmap at " << bmp;
    BITMAP info = {};
    GetObjectA(saved, sizeof info, &info);
    EXPECT_EQ(60, info.bmWidth);
    EXPECT_EQ(40, info.bmHeight);
    HDC memory = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(memory, saved);
    EXPECT_EQ("", QuartersDiffer(
                      [&](int x, int y) {
                          const COLORREF c = GetPixel(memory, x, y);
                          return MEMBMP_Rgb(GetRValue(c), GetGValue(c), GetBValue(c));
                      },
                      0));
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(saved);
    DeleteFileA(bmp.c_str());

    // Copy: a packed DIB of the picture.
    SetForegroundWindow(viewer);
    WaitUntil(kLoadBound, [&] { return GetForegroundWindow() == viewer; });
    if (OpenClipboard(nullptr)) {
        EmptyClipboard();
        CloseClipboard();
    }
    PressKey('C', VK_CONTROL);
    bool copied = WaitUntil(kLoadBound, [&] { return IsClipboardFormatAvailable(CF_DIB) != FALSE; });
    ASSERT_TRUE(copied) << "nothing on the clipboard";
    ASSERT_TRUE(OpenClipboard(nullptr));
    const auto *dib = static_cast<const unsigned char *>(GlobalLock(GetClipboardData(CF_DIB)));
    ASSERT_NE(nullptr, dib);
    BITMAPINFOHEADER header;
    std::memcpy(&header, dib, sizeof header);
    EXPECT_EQ(60, header.biWidth);
    EXPECT_EQ(40, header.biHeight);
    const uint32_t colors = header.biClrUsed ? header.biClrUsed
                                             : (header.biBitCount <= 8 ? 1u << header.biBitCount : 0);
    const int stride = ((60 * header.biBitCount + 31) / 32) * 4;
    const unsigned char *table = dib + header.biSize;
    const unsigned char *rows = table + colors * 4;
    EXPECT_EQ("", QuartersDiffer(
                      [&](int x, int y) {
                          const unsigned char *row = rows + (39 - y) * stride;
                          if (header.biBitCount == 24)
                              return MEMBMP_Rgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
                          const unsigned char *c = table + 4 * row[x];
                          return MEMBMP_Rgb(c[2], c[1], c[0]);
                      },
                      0));
    GlobalUnlock(GetClipboardData(CF_DIB));
    CloseClipboard();

    // The link again: the same viewer comes forward, no second one.
    SetForegroundWindow(frame);
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return GetForegroundWindow() == frame; }));
    ASSERT_TRUE(ClickFirstLine(ViewOf(frame)));
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] { return GetForegroundWindow() == viewer; }))
        << "the viewer did not come forward";
    Sleep(300);
    EXPECT_EQ(1u, TopWindows(program.Id(), kViewerClass).size());
    CloseAndExpectExit(program, frame);
}

// A local JPEG named on the command line opens in a viewer; the file stays
// after the program has gone.
TEST_F(Viewer, LocalJpegOpensInAViewer)
{
    const std::string path = FixturePath("viewer/quarters.jpg");
    Program program;
    ASSERT_TRUE(program.Start("-nosplash \"" + path + "\""));
    HWND viewer = WaitViewer(program);
    ASSERT_NE(nullptr, viewer) << program.Describe();
    Picture picture;
    EXPECT_TRUE(ViewerPicture(viewer, &picture))
        << QuartersDiffer([&](int x, int y) { return picture.At(x, y); }, 60) << " "
        << SavePicture(picture, "viewer-jpeg.ppm");
    HWND frame = program.WaitFrame();
    ASSERT_NE(nullptr, frame);
    // The window falls back to the initial page meanwhile; while that still
    // loads, closing asks first.
    PostMessageA(frame, WM_CLOSE, 0, 0);
    DWORD code = 1;
    bool exited = false;
    WaitUntil(kExitBound, [&] {
        exited = program.WaitExit(0, &code);
        for (HWND dialog : program.Dialogs())
            if (DialogText(dialog).find("Are you sure you want to exit?") != std::string::npos)
                PostMessageA(dialog, WM_COMMAND, IDYES, 0);
        return exited;
    });
    EXPECT_TRUE(exited) << program.Describe();
    EXPECT_EQ(0u, code);
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(path.c_str())) << "the local file went";
}

// Without a sound device (the session's Wine has its sound drivers off) a
// sound link says so, and no player opens.
TEST_F(Viewer, SoundLinkWithoutADeviceSaysSo)
{
    Program program;
    HWND frame = StartOnPage(program, "viewer-sound.htm", "Viewer Sound");
    ASSERT_NE(nullptr, frame);
    ASSERT_TRUE(ClickFirstLine(ViewOf(frame)));
    bool said = WaitUntil(kLoadBound, [&] {
        for (HWND dialog : program.Dialogs())
            if (DialogText(dialog).find("There is no sound device in the system.") != std::string::npos)
                return true;
        return false;
    });
    EXPECT_TRUE(said) << program.Describe();
    for (HWND dialog : program.Dialogs())
        EXPECT_EQ(std::string::npos, TextOf(dialog).find("second.au")) << "a player opened";
    CloseAndExpectExit(program, frame);
}

// With the stand-in device a sound link opens the player, which shows the
// length, plays the decoded samples to the end and shows the end.
TEST_F(Viewer, SoundLinkPlaysInThePlayer)
{
    const std::string played = TempPath("evantor-e2e-played.raw");
    DeleteFileA(played.c_str());
    SetEnvironmentVariableA("EVANTOR_TEST_WAVE_FILE", played.c_str());
    Program program;
    HWND frame = StartOnPage(program, "viewer-sound.htm", "Viewer Sound");
    SetEnvironmentVariableA("EVANTOR_TEST_WAVE_FILE", nullptr);
    ASSERT_NE(nullptr, frame);
    ASSERT_TRUE(ClickFirstLine(ViewOf(frame)));
    HWND player = WaitPlayer(program, "second.au");
    ASSERT_NE(nullptr, player) << program.Describe();
    EXPECT_EQ("1.0 seconds", ControlText(GetDlgItem(player, 104)));
    std::string expected, got;
    ASSERT_TRUE(ReadWholeFile(FixturePath("sound/second.raw"), &expected));
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] { return ReadWholeFile(played, &got) && got == expected; }))
        << got.size() << " bytes played of " << expected.size();
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] {
        return ControlText(GetDlgItem(player, 102)) == "1.0 second";
    })) << ControlText(GetDlgItem(player, 102));
    // Play again from the end: over again from the start.
    ClickWindow(GetDlgItem(player, 106));
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] {
        return ReadWholeFile(played, &got) && got == expected + expected;
    })) << got.size() << " bytes played";
    CloseAndExpectExit(program, frame);
    DeleteFileA(played.c_str());
}

}  // namespace
}  // namespace e2e
