// End-to-end tests of the page's character set in the real program: a page
// in UTF-8 with character references beyond Latin-1 against the same page
// written in the program's own set, Windows-1252.
#ifdef _WIN32
#include "tests/e2e/e2e_support.h"

#include <string>

namespace {

using namespace e2e;

constexpr char kMenuClass[] = "#32768";

// Pixels in which two pictures differ; all of them when their sizes do.
size_t Differences(const Picture &a, const Picture &b)
{
    if (a.width != b.width || a.height != b.height)
        return std::max(a.pixels.size(), b.pixels.size());
    size_t count = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        count += a.pixels[i] != b.pixels[i];
    return count;
}

// What one page shows: its caption, its view, and its frame's Window menu
// opened by the keys.
struct Shown {
    bool ok = false;
    std::string caption;
    Picture view;
    Picture menu;
};

class CharacterSets : public ProgramTest {
protected:
    Shown Show(const char *file)
    {
        Shown shown;
        Program program;
        EXPECT_TRUE(program.Start("-nosplash " + FixturePath(file)))
            << "CreateProcess failed: " << GetLastError();
        HWND frame = program.WaitFrame();
        if (!frame) {
            ADD_FAILURE() << file << ": no frame window: " << program.Describe();
            return shown;
        }
        // The title comes before the text: once the view has settled the
        // caption is the page's.
        if (!SettledPicture(ViewOf(frame), &shown.view)) {
            ADD_FAILURE() << file << ": the view does not settle: " << program.Describe();
            return shown;
        }
        shown.caption = TextOf(frame);
        // The Window menu lists this window under its title.
        PressKey('W', VK_MENU);
        HWND popup = nullptr;
        WaitUntil(kLoadBound, [&] {
            const std::vector<HWND> menus = TopWindows(program.Id(), kMenuClass);
            popup = menus.empty() ? nullptr : menus.front();
            return popup != nullptr;
        });
        if (!popup) {
            ADD_FAILURE() << file << ": the Window menu did not open: " << program.Describe();
            return shown;
        }
        const bool settled = SettledPicture(popup, &shown.menu);
        PressKey(VK_ESCAPE);
        PressKey(VK_ESCAPE);
        WaitUntil(kLoadBound, [&] { return TopWindows(program.Id(), kMenuClass).empty(); });
        if (!settled) {
            ADD_FAILURE() << file << ": the Window menu does not settle";
            return shown;
        }
        CloseAndExpectExit(program, frame);
        shown.ok = true;
        return shown;
    }
};

// A UTF-8 page that names its set only after its TITLE, with dashes,
// quotes, the euro, the trade mark and the ellipsis as UTF-8 and as
// decimal and hexadecimal references (in the title, in text and in PRE),
// and characters the set lacks: its caption is the decoded title, and its
// Window menu and view show exactly what the page written in Windows-1252
// bytes (with '?' for what the set lacks) shows.
TEST_F(CharacterSets, Utf8AndReferencesShowAsTheSamePageInWindows1252)
{
    const Shown single = Show("text-windows-1252.htm");
    ASSERT_TRUE(single.ok);
    ASSERT_EQ(Caption("Chapter\xA0" "1. Terms \x97 LibTIFF\x92s"), single.caption)
        << "the Windows-1252 page itself does not show its title";
    const Shown utf8 = Show("text-utf8-references.htm");
    ASSERT_TRUE(utf8.ok);
    EXPECT_EQ(single.caption, utf8.caption);
    EXPECT_EQ(0u, Differences(single.menu, utf8.menu))
        << "the Window menu's entries differ: " << SavePicture(single.menu, "e2e-set-menu-1252.ppm")
        << ", " << SavePicture(utf8.menu, "e2e-set-menu-utf8.ppm");
    EXPECT_EQ(0u, Differences(single.view, utf8.view))
        << "the pages' text differs: " << SavePicture(single.view, "e2e-set-view-1252.ppm") << ", "
        << SavePicture(utf8.view, "e2e-set-view-utf8.ppm");
}

}  // namespace
#endif  // _WIN32
