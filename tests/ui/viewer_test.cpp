// The image viewer's window: its size and scroll bars for small and large
// pictures, the picture it paints, Copy read back from the clipboard, and
// what happens to a picture it cannot show.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/mem.h"
#include "core/str.h"
#include "media/dib.h"
#include "media/dibheader.h"
#include "media/viewerrules.h"
#include "tests/memorybitmap.h"
#include "tests/ui/reportlines.h"
#include "ui/app.h"
#include "ui/viewer.h"

namespace {

std::vector<std::string> &g_lines = TEST_ReportLines();

std::string Fixture(const char *name)
{
    return std::string(EVANTOR_SOURCE_TREE) + "/tests/fixtures/" + name;
}

std::string TempCopy(const char *fixture, const char *name)
{
    char dir[MAX_PATH];
    GetTempPathA(sizeof dir, dir);
    const std::string path = std::string(dir) + name;
    CopyFileA(Fixture(fixture).c_str(), path.c_str(), FALSE);
    return path;
}

bool Exists(const std::string &path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool BarActive(HWND window, LONG which)
{
    SCROLLBARINFO info = {};
    info.cbSize = sizeof info;
    if (!GetScrollBarInfo(window, which, &info))
        return false;
    return !(info.rgstate[0] & (STATE_SYSTEM_UNAVAILABLE | STATE_SYSTEM_INVISIBLE));
}


class ViewerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_app.instance = GetModuleHandleA(nullptr);
        TEST_CatchReports();
        PAL_SetDisplayDepth(32);
        PAL_Create();
    }
    void TearDown() override
    {
        VIEWER_CloseAll();
        PAL_Destroy();
        PAL_SetDisplayDepth(0);
        ERR_SetHooks(nullptr);
    }
    // A viewer of a file (local: never deleted); NULL when none opened.
    ViewerRecord *Open(const std::string &path, int kind, const char *url, bool local = true)
    {
        auto *record = static_cast<ViewerRecord *>(MEM_Alloc(sizeof(ViewerRecord)));
        record->kind = kind;
        record->transparent = -1;
        record->path = STR_Dup(path.c_str());
        record->localFile = local ? 1 : 0;
        if (!VIEWER_OpenImageFile(record, url))
            return nullptr;
        return record;
    }
};

// The quarters picture: red, green over blue, yellow.
const uint32_t kQuarters[2][2] = {{MEMBMP_Rgb(255, 0, 0), MEMBMP_Rgb(0, 255, 0)}, {MEMBMP_Rgb(0, 0, 255), MEMBMP_Rgb(255, 255, 0)}};

}  // namespace

// A small picture opens with room for it and both bars disabled, and
// paints itself at its natural size.
TEST_F(ViewerTest, SmallPictureFitsAndPaintsItself)
{
    ViewerRecord *record = Open(Fixture("viewer/quarters.gif"), VIEWER_KIND_GIF, "http://h/q.gif");
    ASSERT_NE(nullptr, record) << (g_lines.empty() ? "" : g_lines[0]);
    HWND window = record->window;
    RECT client;
    GetClientRect(window, &client);
    EXPECT_GE(client.right, 60);  // a window has a smallest size
    EXPECT_GE(client.bottom, 40);
    EXPECT_FALSE(BarActive(window, OBJID_HSCROLL));
    EXPECT_FALSE(BarActive(window, OBJID_VSCROLL));
    char title[256];
    GetWindowTextA(window, title, sizeof title);
    EXPECT_NE(std::string::npos, std::string(title).find("q.gif")) << title;

    MemoryBitmap m;
    ASSERT_TRUE(MEMBMP_Open(&m, 60, 40));
    SendMessageA(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(m.dc), PRF_CLIENT);
    GdiFlush();
    for (int qy = 0; qy < 2; ++qy)
        for (int qx = 0; qx < 2; ++qx)
            EXPECT_EQ(kQuarters[qy][qx], m.bits[(qy * 20 + 10) * 60 + qx * 30 + 15] & 0xFFFFFF)
                << qx << "," << qy;
    MEMBMP_Close(&m);
    EXPECT_EQ(1, VIEWER_ActivateExisting("http://h/q.gif"));
    EXPECT_EQ(0, VIEWER_ActivateExisting("http://h/other.gif"));
    HWND listed[4] = {};
    EXPECT_EQ(1u, VIEWER_EnumWindows(listed, 4));
    EXPECT_EQ(window, listed[0]);
    DestroyWindow(window);
    EXPECT_EQ(0, VIEWER_ActivateExisting("http://h/q.gif"));
    EXPECT_EQ(0u, VIEWER_EnumWindows(listed, 4));
}

// A picture larger than the screen opens at its top-left corner with both
// bars active; lines step a fifth and pages a half of what is hidden.
TEST_F(ViewerTest, LargePictureScrolls)
{
    ViewerRecord *record = Open(Fixture("viewer/large.gif"), VIEWER_KIND_GIF, "http://h/l.gif");
    ASSERT_NE(nullptr, record);
    HWND window = record->window;
    RECT outer, work;
    GetWindowRect(window, &outer);
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_EQ(work.left, outer.left);
    EXPECT_EQ(work.top, outer.top);
    EXPECT_TRUE(BarActive(window, OBJID_HSCROLL));
    EXPECT_TRUE(BarActive(window, OBJID_VSCROLL));
    RECT client;
    GetClientRect(window, &client);
    const int hiddenX = 2400 - client.right, hiddenY = 1600 - client.bottom;
    SendMessageA(window, WM_HSCROLL, SB_LINEDOWN, 0);
    EXPECT_EQ(hiddenX / 5, record->scrollX);
    SendMessageA(window, WM_KEYDOWN, VK_NEXT, 0);
    EXPECT_EQ(hiddenY / 2, record->scrollY);
    SendMessageA(window, WM_KEYDOWN, VK_NEXT, 0);
    SendMessageA(window, WM_KEYDOWN, VK_NEXT, 0);
    EXPECT_EQ(hiddenY, record->scrollY);
    EXPECT_EQ(hiddenY, GetScrollPos(window, SB_VERT));
    // The bottom-right quarter (yellow) shows at the bottom right.
    MemoryBitmap m;
    ASSERT_TRUE(MEMBMP_Open(&m, client.right, client.bottom));
    SendMessageA(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(m.dc), PRF_CLIENT);
    GdiFlush();
    EXPECT_EQ(MEMBMP_Rgb(255, 255, 0), m.bits[(client.bottom - 2) * client.right + client.right - 2] & 0xFFFFFF);
    MEMBMP_Close(&m);
    // A bigger window pulls the position back so nothing beyond the picture shows.
    SetWindowPos(window, nullptr, 0, 0, 400, 300, SWP_NOMOVE | SWP_NOZORDER);
    GetClientRect(window, &client);
    EXPECT_LE(record->scrollY, 1600 - client.bottom);
}

// Copy puts a packed DIB on the clipboard whose table is as long as its
// header says and whose rows hold the picture, at 24 bits and on a
// 16-colour display.
TEST_F(ViewerTest, CopyGivesAPackedDibOfThePicture)
{
    for (int depth : {32, 4}) {
        SCOPED_TRACE(depth);
        PAL_Destroy();
        PAL_SetDisplayDepth(depth);
        PAL_Create();
        ViewerRecord *record =
            Open(Fixture("viewer/quarters.jpg"), VIEWER_KIND_JPEG, "http://h/q.jpg");
        ASSERT_NE(nullptr, record);
        SendMessageA(record->window, WM_COMMAND, GDOC_CMD_COPY, 0);
        ASSERT_TRUE(OpenClipboard(nullptr));
        HANDLE data = GetClipboardData(CF_DIB);
        ASSERT_NE(nullptr, data);
        const auto *bytes = static_cast<const unsigned char *>(GlobalLock(data));
        ASSERT_NE(nullptr, bytes);
        DibInfoHeader h;
        std::memcpy(&h, bytes, sizeof h);
        EXPECT_EQ(60, h.width);
        EXPECT_EQ(40, h.height);
        const uint32_t colors = h.colorsUsed ? h.colorsUsed : (h.bitCount <= 8 ? 1u << h.bitCount : 0);
        const int64_t stride = DIB_RowBytes(h.width, h.bitCount);
        ASSERT_GT(stride, 0);
        EXPECT_GE(GlobalSize(data), 40 + colors * 4 + static_cast<uint64_t>(stride) * 40);
        const unsigned char *table = bytes + 40;
        const unsigned char *rows = table + colors * 4;
        auto pixel = [&](int x, int y) {
            const unsigned char *row = rows + (39 - y) * stride;  // bottom-up
            if (h.bitCount == 24)
                return MEMBMP_Rgb(row[x * 3 + 2], row[x * 3 + 1], row[x * 3]);
            const unsigned char *c = table + 4 * row[x];
            return MEMBMP_Rgb(c[2], c[1], c[0]);
        };
        for (int y = 0; y < 40; y += 3)
            for (int x = 0; x < 60; x += 3) {
                if (x % 30 < 4 || y % 20 < 4 || x % 30 > 26 || y % 20 > 16)
                    continue;  // JPEG blurs the edges
                ASSERT_TRUE(MEMBMP_Near(kQuarters[y / 20][x / 30], pixel(x, y), depth == 4 ? 0 : 40))
                    << x << "," << y << ": " << std::hex << pixel(x, y);
            }
        GlobalUnlock(data);
        CloseClipboard();
        DestroyWindow(record->window);
    }
}

// A picture it cannot show: 20092 once, no window, no entry, and the
// temporary file goes.
TEST_F(ViewerTest, UndecodablePictureLeavesNothing)
{
    const std::string path = TempCopy("sound/ulaw.au", "evantor-viewer-bad.gif");
    ASSERT_TRUE(Exists(path));
    EXPECT_EQ(nullptr, Open(path, VIEWER_KIND_GIF, "http://h/bad.gif", false));
    ASSERT_EQ(1u, g_lines.size());
    EXPECT_EQ("The image could not be shown. Its format may be invalid.", g_lines[0]);
    EXPECT_FALSE(Exists(path)) << "the temporary file stayed";
    EXPECT_EQ(0, VIEWER_ActivateExisting("http://h/bad.gif"));
    HWND listed[4];
    EXPECT_EQ(0u, VIEWER_EnumWindows(listed, 4));
    // A file that cannot be read: nothing said, nothing kept.
    g_lines.clear();
    EXPECT_EQ(nullptr, Open(path, VIEWER_KIND_GIF, "http://h/gone.gif", false));
    EXPECT_TRUE(g_lines.empty());
    EXPECT_EQ(0, VIEWER_ActivateExisting("http://h/gone.gif"));
}
