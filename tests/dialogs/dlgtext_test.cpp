// The settings dialogs' texts: size texts, proxy settings, the language
// list and the Support Information rows from version and device records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dialogs/dlgtext.h"

namespace {

// The string table's texts the routines format with.
const char *Texts(int id)
{
    // The routines use these as printf formats, so the order and number of the placeholders matter
    // to the expected texts. An id that is not listed gives "", so its text simply drops out of
    // the result.
    switch (id) {
    case 86: return "(unknown size?)";
    case 20050: return "%ld bytes";
    case 20051: return "%ld,%03ld bytes";
    case 20052: return "%ld.%ld MB";
    case 91: return " (Win32s version %s)";
    case 92: return "%d x %d at %d bits (%d colors)";
    case 93: return "No sound output device.";
    case 94: return "1 sound output device";
    case 95: return "%d sound output devices.  First device is:";
    case 96: return "%s, %d bit ";
    case 97: return "stereo.";
    case 98: return "mono.";
    case 99: return "%s\r\nMaximum sampling rate of %dkHz.";
    case 101: return "No appropriate network support is available";
    case 102: return "Network access disabled";
    case 104: return "Support Information\n";
    case 108: return "[ver %d.%d][desc %s][status %s][iMaxSockets %d][iMaxUdpDg %d]";
    default: return "";
    }
}

TEST(SizeText, EachRangeAndItsEdges)
{
    // Lengths of zero and below are unknown. Bytes go up to 9998; from 9999 on it is whole
    // kilobytes rounded down, 9999 / 1024 = 9. Megabytes start at 1022976, which is 999 * 1024,
    // with one digit that is cut and not rounded: 1048570 is just under a megabyte and gives 0.9.
    // The last case does not fit 32 bits.
    const struct {
        long long length;
        const char *text;
    } cases[] = {
        {0, "(unknown size?)"},     {-1, "(unknown size?)"},   {999, "999 bytes"},
        {1000, "1,000 bytes"},      {9998, "9,998 bytes"},     {9999, "9 KB"},
        {1022975, "998 KB"},        {1022976, "0.9 MB"},
        // Just short of a whole megabyte: the tenths come from the length.
        {1048570, "0.9 MB"},        {1048576, "1.0 MB"},       {2097140, "1.9 MB"},
        {5000000000ll, "4768.3 MB"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.text, FTYPEDLG_SizeText(c.length, Texts)) << c.length;
}

TEST(ProxyText, SplitShowsHostAndPort)
{
    // A missing port shows as 80, with or without the final slash. Without a host both fields stay
    // empty, so no 80 appears on its own.
    const struct {
        const char *setting, *host, *port;
    } cases[] = {
        {"http://proxy.example:8080/", "proxy.example", "8080"},
        {"http://proxy.example/", "proxy.example", "80"},
        {"http://proxy.example", "proxy.example", "80"},
        {"http://", "", ""},
        {"", "", ""},
    };
    for (const auto &c : cases) {
        char host[64], port[16];
        PREFDLG_SplitProxy(c.setting, host, sizeof host, port, sizeof port);
        EXPECT_STREQ(c.host, host) << c.setting;
        EXPECT_STREQ(c.port, port) << c.setting;
    }
    // Small buffers cut the parts and still end them: seven characters of the host fit in 8 and
    // three of the port in 4.
    char host[8], port[4];
    PREFDLG_SplitProxy("http://averyveryverylonghost:123456/", host, sizeof host, port, sizeof port);
    EXPECT_STREQ("averyve", host);
    EXPECT_STREQ("123", port);
}

TEST(ProxyText, JoinStoresAPortThatIsOne)
{
    // A port that is empty, zero, above 65535 or not all digits is replaced by 80 and not refused.
    // Without a host the setting is empty, whatever the port.
    const struct {
        const char *host, *port, *setting;
    } cases[] = {
        {"proxy", "8080", "http://proxy:8080/"}, {"proxy", "", "http://proxy:80/"},
        {"proxy", "0", "http://proxy:80/"},      {"proxy", "70000", "http://proxy:80/"},
        {"proxy", "12x", "http://proxy:80/"},    {"proxy", "65535", "http://proxy:65535/"},
        {"", "8080", ""},
    };
    for (const auto &c : cases) {
        char setting[1024];
        PREFDLG_JoinProxy(c.host, c.port, setting, sizeof setting);
        EXPECT_STREQ(c.setting, setting) << c.host << ":" << c.port;
    }
}

TEST(ProxyText, LongHostIsCutToFitTheSetting)
{
    const std::string host(1024, 'h');
    char setting[1024];
    // Filled beforehand, so a terminator can only come from PREFDLG_JoinProxy.
    std::memset(setting, 'x', sizeof setting);
    PREFDLG_JoinProxy(host.c_str(), "8080", setting, sizeof setting);
    const std::string text(setting);
    ASSERT_EQ(1023u, text.size());
    EXPECT_EQ(0u, text.find("http://hhh"));
    // The host gives way, not the port: the last six characters are still the whole ":8080/".
    EXPECT_EQ(text.size() - 6, text.rfind(":8080/"));
    char back[1025], port[1025];
    PREFDLG_SplitProxy(setting, back, sizeof back, port, sizeof port);
    EXPECT_EQ(std::string(1023 - 13, 'h'), back);
    EXPECT_STREQ("8080", port);
}

TEST(LanguageList, SettingFindsItsEntryAndBack)
{
    // Entry 0 is also the answer for null, for an unknown code and for a mere first letter, so the
    // result is always an index that can be selected.
    EXPECT_EQ(0, PREFDLG_LanguageIndex(""));
    EXPECT_EQ(0, PREFDLG_LanguageIndex(nullptr));
    EXPECT_EQ(3, PREFDLG_LanguageIndex("fr"));
    EXPECT_EQ(9, PREFDLG_LanguageIndex("zh"));
    EXPECT_EQ(0, PREFDLG_LanguageIndex("xx"));
    EXPECT_EQ(0, PREFDLG_LanguageIndex("e"));
    EXPECT_STREQ("Portuguese (pt)", PREFDLG_LanguageName(7));
    // Past the end of the list the name is null, which callers can use to stop.
    EXPECT_EQ(nullptr, PREFDLG_LanguageName(10));
    char code[31];
    // Each code must lead back to its own entry, so no two entries may share one. For entry 0 this
    // proves less, since unknown codes end there too.
    for (int i = 0; i < PREFDLG_LANGUAGE_COUNT; ++i) {
        PREFDLG_LanguageCode(i, code, sizeof code);
        EXPECT_EQ(i, PREFDLG_LanguageIndex(code));
    }
    PREFDLG_LanguageCode(5, code, sizeof code);
    EXPECT_STREQ("ja", code);
}

TEST(SupportText, SystemFromTheVersionRecord)
{
    // The second field tells whether the version is known; when it is 0, the number is left out or
    // shown as ?.?. On the Windows platform only the low 16 bits of the build count: 0x03B6 is
    // 950. NT builds are taken whole. For Win32s the last two fields give the Windows version and
    // the earlier ones that of Win32s.
    const struct {
        SupportVersion version;
        const char *text;
    } cases[] = {
        {{SUPPORT_PLATFORM_WINDOWS, 1, 4, 0, 0x040003B6u, 4, 0}, "Windows 95 (4.0.950)"},
        {{SUPPORT_PLATFORM_WINDOWS, 0, 0, 0, 0, 4, 0}, "Windows 95"},
        // NT 4 and later: told by the platform, not by the major number.
        {{SUPPORT_PLATFORM_NT, 1, 4, 0, 1381, 4, 0}, "Windows NT (4.0.1381)"},
        {{SUPPORT_PLATFORM_NT, 1, 10, 0, 19045, 10, 0}, "Windows NT (10.0.19045)"},
        {{SUPPORT_PLATFORM_NT, 1, 3, 51, 1057, 3, 51}, "Windows NT (3.51.1057)"},
        {{SUPPORT_PLATFORM_WIN32S, 1, 1, 30, 172, 3, 11}, "Windows 3.11 (Win32s version 1.30.172)"},
        {{SUPPORT_PLATFORM_WIN32S, 0, 0, 0, 0, 3, 10}, "Windows 3.10 (Win32s version ?.?)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.text, SUPPORT_SystemText(c.version, Texts));
}

TEST(SupportText, VideoModeCountsColoursIn64Bits)
{
    // Two to the power of 32 is one more than 32 bits can hold, so a count kept in an int would
    // not give this text.
    EXPECT_EQ("1024 x 768 at 32 bits (4294967296 colors)", SUPPORT_VideoText(1024, 768, 32, 1, Texts));
    EXPECT_EQ("800 x 600 at 24 bits (16777216 colors)", SUPPORT_VideoText(800, 600, 24, 1, Texts));
    EXPECT_EQ("640 x 480 at 8 bits (256 colors)", SUPPORT_VideoText(640, 480, 8, 1, Texts));
    // The depth is bits times planes: 1 * 4 = 4 bits, and so 16 colors.
    EXPECT_EQ("640 x 480 at 4 bits (16 colors)", SUPPORT_VideoText(640, 480, 1, 4, Texts));
}

TEST(SupportText, SoundFromTheFirstDevice)
{
    // The fields are the number of devices, the mask of formats and the channels. With no device
    // the rest is ignored. When the mask has bits, it decides between stereo and mono: 0x004 |
    // 0x001 is mono in spite of two channels. With an empty mask the channels decide, and the text
    // falls back to 8 bit and 8kHz.
    const struct {
        SupportSound sound;
        const char *text;
    } cases[] = {
        {{0, 0xFFF, 2}, "No sound output device."},
        {{1, 0x010, 1}, "1 sound output device, 8 bit mono.\r\nMaximum sampling rate of 22kHz."},
        {{2, 0xFFF, 2},
         "2 sound output devices.  First device is:, 16 bit stereo.\r\nMaximum sampling rate of 44kHz."},
        {{1, 0x004 | 0x001, 2}, "1 sound output device, 16 bit mono.\r\nMaximum sampling rate of 11kHz."},
        {{1, 0, 1}, "1 sound output device, 8 bit mono.\r\nMaximum sampling rate of 8kHz."},
        {{1, 0, 2}, "1 sound output device, 8 bit stereo.\r\nMaximum sampling rate of 8kHz."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.text, SUPPORT_SoundText(c.sound, Texts));
}

TEST(SupportText, NetworkRowTakesTheLibraryTextsBounded)
{
    SupportNetwork n = {};
    // Bound is set here too, so this shows that local use comes first. With both at 0, the missing
    // library is reported instead.
    n.bound = 1;
    n.local = 1;
    EXPECT_EQ("Network access disabled", SUPPORT_NetworkText(n, Texts));
    n.local = 0;
    n.bound = 0;
    EXPECT_EQ("No appropriate network support is available", SUPPORT_NetworkText(n, Texts));
    // The texts as a socket library may leave them: without a terminator.
    char description[300], status[200];
    // Both arrays are filled to the last byte, so the routine has to stop at its own limits, 256
    // and 128 characters, and not look for an end.
    std::memset(description, 'd', sizeof description);
    std::memset(status, 's', sizeof status);
    // 65467 is more than a signed 16-bit number holds and must not come out negative.
    n = {1, 0, 2, 2, description, status, 32767, 65467};
    EXPECT_EQ("[ver 2.2][desc " + std::string(256, 'd') + "][status " + std::string(128, 's')
                  + "][iMaxSockets 32767][iMaxUdpDg 65467]",
              SUPPORT_NetworkText(n, Texts));
}

TEST(SupportText, FileHoldsTheHeaderAndEachRow)
{
    // A value is cut to 511 characters in the file. The line break and the blank line after it
    // must survive the cut, or the next row would run into it.
    const std::string longValue(600, 'v');
    const SupportRow rows[] = {{"Operating System:", "Windows NT (10.0.19045)"},
                               {"Sound Support:", longValue.c_str()}};
    const std::string text = SUPPORT_FileText(rows, 2, Texts);
    EXPECT_EQ("Zodevozi Vantor\nZodevozi_Vantor/2.10 Win32 Zarvo/7 (Nov  7 1995)\n\nSupport Information\n"
                  + std::string(79, '=') + "\n\nOperating System:\nWindows NT (10.0.19045)\n\n"
                  + "Sound Support:\n" + std::string(511, 'v') + "\n\n",
              text);
}

}  // namespace
