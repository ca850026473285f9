// End-to-end tests in a plain Wine prefix: one as Wine makes it, without the
// font replacements and window settings of the tests' own session, as a
// user's own prefix is (tools/wine-session start-plain).
#ifdef _WIN32
#include "tests/e2e/e2e_support.h"

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace e2e;

using Band = std::pair<int, int>;

// The first and one past the last column of a band that hold ink.
std::pair<int, int> InkColumns(const TextMap &text, const Band &band)
{
    int left = -1, right = -1;
    for (int x = 0; x < text.width; ++x) {
        if (text.CountIn(x, band.first, x + 1, band.second) == 0)
            continue;
        if (left < 0)
            left = x;
        right = x + 1;
    }
    return {left, right};
}

class PlainPrefix : public ProgramTest {};

// Preformatted text is fixed-pitch also where "Courier New" is not to be
// had: ten narrow letters between bars take as much room as ten wide ones.
TEST_F(PlainPrefix, PreformattedTextIsFixedPitch)
{
    Program program;
    HWND frame = StartOn(program, "-nosplash " + FixturePath("text-fixed-pitch.htm"),
                         Caption("Fixed Pitch"));
    ASSERT_NE(nullptr, frame);
    Picture picture;
    ASSERT_TRUE(SettledPicture(ViewOf(frame), &picture)) << program.Describe();
    const TextMap text = TextPixels(picture);
    const std::vector<Band> bands = TextBands(text);
    ASSERT_EQ(2u, bands.size()) << "not the two lines: " << BandsText(bands) << "; "
                                << SavePicture(picture, "e2e-plain-pitch.ppm");
    const auto narrow = InkColumns(text, bands[0]);
    const auto wide = InkColumns(text, bands[1]);
    EXPECT_GT(wide.second - wide.first, 40) << "the line of wide letters is too short to tell";
    EXPECT_EQ(narrow.second - narrow.first, wide.second - wide.first)
        << "\"|iiiiiiiiii|\" spans " << narrow.first << " to " << narrow.second
        << ", \"|MMMMMMMMMM|\" " << wide.first << " to " << wide.second << ": "
        << SavePicture(picture, "e2e-plain-pitch.ppm");
    CloseAndExpectExit(program, frame);
}

}  // namespace
#endif  // _WIN32
