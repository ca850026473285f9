// End-to-end: a real page with a table (Ninja's manual, a Debian document
// nobody here wrote) opened by evantor.exe at the table's section; the
// capture shows the table's cells side by side in two columns.
#ifdef _WIN32
#include "tests/e2e/e2e_support.h"

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace e2e;

using Band = std::pair<int, int>;

constexpr char kManual[] = "/usr/share/doc/ninja-build/manual.html";

// The columns where ink starts in a band after a run of at least `gap`
// empty columns (and the first ink of all).
std::vector<int> InkStarts(const TextMap &text, const Band &band, int gap)
{
    std::vector<int> starts;
    int empty = gap;
    for (int x = 0; x < text.width; ++x) {
        if (text.CountIn(x, band.first, x + 1, band.second) == 0) {
            ++empty;
            continue;
        }
        if (empty >= gap)
            starts.push_back(x);
        empty = 0;
    }
    return starts;
}

class Tables : public ProgramTest {};

// The "Extra tools" table: a tool's name in the first column and what it
// does in the second, which wraps over several lines inside its column.
TEST_F(Tables, ARealPageLaysItsCellsSideBySide)
{
    std::string page;
    ASSERT_TRUE(ReadWholeFile(kManual, &page)) << kManual << " is missing (ninja-build)";
    ASSERT_NE(std::string::npos, page.find("<table"));

    Program program;
    const std::string url = "file:///" + UrlPath(WindowsPath(kManual)) + "#_extra_tools";
    HWND frame = StartOn(program, "-nosplash " + url, Caption("The Ninja build system"));
    ASSERT_NE(nullptr, frame) << program.Describe();
    Picture picture;
    ASSERT_TRUE(SettledPicture(ViewOf(frame), &picture)) << program.Describe();
    const TextMap text = TextPixels(picture);
    const std::vector<Band> bands = TextBands(text);
    SCOPED_TRACE("text bands: " + BandsText(bands) + ", picture " +
                 SavePicture(picture, "e2e-table.ppm"));

    // A blank between words is a few pixels; the gap between the columns
    // is far wider.  Rows are the bands with ink in both columns; the
    // second column starts at one x in all of them (letters' own edges
    // differ by a pixel or two).
    constexpr int kColumnGap = 24;
    auto alike = [](int a, int b) { return a - b <= 2 && b - a <= 2; };
    int left = -1, second = -1, rows = 0, wrapped = 0;
    for (const Band &band : bands) {
        const std::vector<int> starts = InkStarts(text, band, kColumnGap);
        if (starts.size() == 2 && (left < 0 || alike(starts[0], left)) &&
            (second < 0 || alike(starts[1], second)) && starts[1] - starts[0] > 2 * kColumnGap) {
            left = left < 0 ? starts[0] : left;
            second = second < 0 ? starts[1] : second;
            ++rows;
        } else if (second > 0 && !starts.empty() && alike(starts[0], second)) {
            ++wrapped;  // a cell's next line, in its own column
        }
    }
    EXPECT_GE(rows, 3) << "no table rows with two columns side by side";
    EXPECT_GE(wrapped, 2) << "a cell's text does not wrap inside its column";
    CloseAndExpectExit(program, frame);
}

}  // namespace
#endif
