/*
 * Checks the text helpers: comparing, copying, appending, trimming, formatting, URL schemes and
 * shortening, MD5 digests, field splitting and window titles. Most tests run a table of cases
 * through one function and then try null, zero or full-buffer input by hand. Functions that edit
 * their input get a heap copy of exact size from Text, so that a step past the end can be noticed.
 * STR_ShortenUrl and WIN_GetTitleText hand back shared buffers, so a result that must last is
 * copied into a std::string first.
 */
#include "core/str.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/mem.h"

namespace {

// A heap copy of exactly strlen+1 bytes, so any read or write past the
// terminator is a heap overflow the sanitizer reports.
class Text {
public:
    explicit Text(const std::string &s) : p_(static_cast<char *>(std::malloc(s.size() + 1)))
    {
        std::memcpy(p_, s.c_str(), s.size() + 1);
    }
    ~Text() { std::free(p_); }
    // Two copies would free the same block, so copying is ruled out.
    Text(const Text &) = delete;
    Text &operator=(const Text &) = delete;
    // The pointer is writable and stays valid only as long as this object lives.
    char *get() { return p_; }

private:
    char *p_;
};

TEST(StrCompare, CaseCmp)
{
    // A mismatch gives the difference of the two lower-cased bytes: "z" against "A" gives 122 - 97
    // = 25. When one string ends first the result is just 1 or -1, and a null second string counts
    // as the smaller one.
    struct Case {
        const char *a, *b;
        int expected;
    } cases[] = {
        {"abc", "ABD", 'c' - 'd'},
        {"abc", "ab", 1},
        {"ab", "abc", -1},
        {"ABC", "abc", 0},
        {"", "", 0},
        {"z", "A", 'z' - 'a'},
        {"\xe9", "a", 0xe9 - 'a'},  // bytes above 127 compare as unsigned
        {"a\xe9", "A\xe9", 0},
        {"x", nullptr, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(STR_CaseCmp(c.a, c.b), c.expected) << c.a << " / " << (c.b ? c.b : "NULL");
}

TEST(StrCompare, NCaseCmp)
{
    // Unlike STR_CaseCmp, a string that ends inside n counts as a zero byte and the other byte is
    // used unchanged: "ab" against "abc" gives 0 - 99 = -99, and "abC" against "ab" gives 67, the
    // capital letter. An n of zero or less compares nothing and gives 0.
    struct Case {
        const char *a, *b;
        int n, expected;
    } cases[] = {
        {"abc", "ABD", 2, 0},
        {"abc", "ABD", 3, 'c' - 'd'},
        {"ab", "abc", 3, -'c'},       // an end inside n: plain difference
        {"abC", "ab", 3, 'C'},        // ... not lower-cased
        {"ab", "AB", 10, 0},          // both end together
        {"\xe9", "", 1, 0xe9},        // unsigned, so positive
        {"a", "\xe9", 1, 'a' - 0xe9},
        {"abc", "xyz", 0, 0},
        {"abc", "xyz", -1, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(STR_NCaseCmp(c.a, c.b, c.n), c.expected) << c.a << " / " << c.b << " n=" << c.n;
}

TEST(StrCompare, CompareNoCaseGivesOrder)
{
    // With this bound the N form acts like the unbounded one, so the same rows can check both
    // functions.
    const int whole = 1 << 30;  // a bound past every string here
    struct Case {
        const char *a, *b;
        int n, expected;
    } cases[] = {
        {"abc", "ABD", whole, -1},
        {"ABD", "abc", whole, 1},
        {"ab", "abc", whole, -1},
        {"abc", "ab", whole, 1},
        {"Hello", "hELLO", whole, 0},
        {"\xe9", "z", whole, 1},
        {"abcx", "ABCy", 3, 0},
        {"ab", "abc", 3, -1},
        {"abc", "xyz", 0, 0},
        {"abc", "xyz", -5, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(STR_CompareNoCaseN(c.a, c.b, c.n), c.expected) << c.a << " / " << c.b << " n=" << c.n;
        // Rows with a real bound are skipped here, because the unbounded function would look past
        // it: "abcx" and "ABCy" are equal for 3 characters but not as a whole.
        if (c.n == whole) {
            EXPECT_EQ(STR_CompareNoCase(c.a, c.b), c.expected) << c.a << " / " << c.b;
        }
    }
}

TEST(StrCompare, IsTrue)
{
    for (const char *yes : {"YES", "True", "yes", "TRUE"})
        EXPECT_EQ(STR_IsTrue(yes), 1) << yes;
    // The whole text must match one of the two words. Prefixes, longer words and a leading blank
    // all count as no.
    for (const char *no : {"y", "1", "on", "", "yess", "tru", " yes"})
        EXPECT_EQ(STR_IsTrue(no), 0) << no;
    EXPECT_EQ(STR_IsTrue(nullptr), 0);
}

TEST(StrCopy, DupAndDupN)
{
    Text src("abcdef");
    char *copy = STR_Dup(src.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, src.get());
    EXPECT_STREQ(copy, "abcdef");
    // The copy belongs to the caller and goes back through MEM_Free, the counterpart of the
    // allocator that MEM_FailAfter controls.
    MEM_Free(copy);

    copy = STR_DupN(src.get(), 3);
    EXPECT_STREQ(copy, "abc");
    MEM_Free(copy);
    copy = STR_DupN(src.get(), 100);  // stops at the terminator
    EXPECT_STREQ(copy, "abcdef");
    MEM_Free(copy);

    EXPECT_EQ(STR_Dup(nullptr), nullptr);
    MEM_FailAfter(0);
    EXPECT_EQ(STR_Dup("abc"), nullptr);
    EXPECT_EQ(STR_DupN("abc", 2), nullptr);
    // No fixture resets this counter here, so leaving it at 0 would make allocations in later
    // tests fail.
    MEM_FailAfter(-1);
}

TEST(StrCopy, CopyNFillsNPlusOneBytes)
{
    // The count of 3 leaves out the terminator, so the destination needs 4 bytes. Comparing all 4
    // below also checks the terminator.
    std::vector<char> dst(4, 'x');
    EXPECT_EQ(STR_CopyN(dst.data(), "abcdef", 3), dst.data());
    EXPECT_EQ(std::string(dst.data(), 4), std::string("abc\0", 4));
    STR_CopyN(dst.data(), "a", 3);
    EXPECT_STREQ(dst.data(), "a");
    STR_CopyN(dst.data(), nullptr, 3);
    EXPECT_STREQ(dst.data(), "");
    EXPECT_EQ(STR_CopyN(nullptr, "abc", 3), nullptr);
}

TEST(StrCopy, AppendNIsBoundedByTheDestination)
{
    // The size is that of the whole buffer, text already there included. "abc" in 8 bytes leaves 8
    // - 3 - 1 = 4 characters of room, so "defghij" is cut to "defg".
    struct Case {
        const char *start, *src;
        size_t n;
        const char *expected;
    } cases[] = {
        {"abc", "defghij", 10, "abcdefg"},  // the 8-byte buffer is the limit
        {"abc", "xyz", 2, "abcxy"},         // n is the limit
        {"abc", "xy", 10, "abcxy"},         // the source end is the limit
        {"abcdefg", "x", 1, "abcdefg"},     // already full
        {"", "12345678", 8, "1234567"},
        {"abc", nullptr, 3, "abc"},
    };
    for (const Case &c : cases) {
        // A heap block of exactly 8 bytes lets a memory checker catch a write beyond the limit.
        char *dst = static_cast<char *>(std::malloc(8));
        std::strcpy(dst, c.start);
        EXPECT_EQ(STR_AppendN(dst, 8, c.src, c.n), dst);
        EXPECT_STREQ(dst, c.expected) << c.start << " + " << (c.src ? c.src : "NULL");
        std::free(dst);
    }

    // No terminator lies within the 4 bytes. The function must stop its search at the size and put
    // the terminator in the last byte, which costs the 'd'.
    char unterminated[4] = {'a', 'b', 'c', 'd'};
    STR_AppendN(unterminated, sizeof(unterminated), "x", 1);
    EXPECT_STREQ(unterminated, "abc");
    char untouched[1] = {'q'};
    // With size 0 there is no byte to write, not even for a terminator.
    STR_AppendN(untouched, 0, "x", 1);
    EXPECT_EQ(untouched[0], 'q');
}

TEST(StrEdit, EndLowerTrim)
{
    // The trailing run mixes blanks, tabs and line ends, and all of it must go. The bytes above
    // 127 stay as they are in both edits.
    Text s("MiXeD \xC9t\xE9  \t\r\n");
    EXPECT_EQ(STR_End(s.get()), s.get() + std::strlen(s.get()));
    EXPECT_EQ(STR_TrimRight(s.get()), s.get());
    EXPECT_STREQ(s.get(), "MiXeD \xC9t\xE9");
    EXPECT_STREQ(STR_ToLower(s.get()), "mixed \xC9t\xE9");  // C rules: ASCII only

    Text blanks("   ");
    EXPECT_STREQ(STR_TrimRight(blanks.get()), "");
    // Byte A0 is a non-breaking space in Latin-1, but it does not count as a blank here.
    Text nbsp("a\xA0");
    EXPECT_STREQ(STR_TrimRight(nbsp.get()), "a\xA0");
    EXPECT_EQ(STR_TrimRight(nullptr), nullptr);
    EXPECT_EQ(STR_ToLower(nullptr), nullptr);
}

TEST(StrMisc, LocalHostAndPaletteRgb)
{
    EXPECT_STREQ(STR_LocalHostName(), "localhost");
    // The top byte is 2, followed by blue, green and red, so 1, 2, 3 gives 02 03 02 01.
    EXPECT_EQ(WIN_PaletteRgb(1, 2, 3), 0x02030201u);
    EXPECT_EQ(WIN_PaletteRgb(255, 255, 255), 0x02ffffffu);
    // Values are cut to their low 8 bits, not clamped: 0x101 becomes 01, -1 and 0x1ff both become
    // ff.
    EXPECT_EQ(WIN_PaletteRgb(0x101, -1, 0x1ff), 0x02ffff01u);  // 8 bits each
}

TEST(StrFormatText, TextsAndNumbersFillTheirOwnPlaceholders)
{
    // Texts and numbers come from two separate lists, each used in order, so "%d" and "%s" may be
    // mixed freely. A row passes how many entries of each list may be used: in "size %d of '%s'"
    // with no numbers, the text is still filled in and "%d" stays as written.
    const char *two[] = {"one", "two"};
    const char *percent[] = {"%s%d"};
    const long numbers[] = {1234, 5, -7};
    struct Case {
        const char *format;
        const char *const *texts;
        int textCount;
        int numberCount;
        const char *expected;
    } cases[] = {
        {"'%s' and '%s'", two, 2, 0, "'one' and 'two'"},
        {"%s, %s, %s", two, 2, 0, "one, two, "},                // a missing text is empty
        {"%ld bytes", nullptr, 0, 1, "1234 bytes"},
        {"%ld,%03ld bytes", nullptr, 0, 2, "1234,005 bytes"},
        {"%ld.%ld MB", nullptr, 0, 2, "1234.5 MB"},
        {"size %d of '%s'", two, 1, 1, "size 1234 of 'one'"},
        {"size %d of '%s'", two, 1, 0, "size %d of 'one'"},     // no number: shown as it is
        {"ERROR 0x%08lx - ", nullptr, 0, 1, "ERROR 0x000004d2 - "},
        {"%5s|%-5s|%.2s", two, 2, 0, "  one|two  |"},
        {"100%% %q %", nullptr, 0, 0, "100% %q %"},
        {"[%s]", percent, 1, 3, "[%s%d]"},                      // a text is never a format
        {"%d %d %d %d", nullptr, 0, 3, "1234 5 -7 %d"},
        {"", two, 2, 3, ""},
    };
    for (const Case &c : cases) {
        char buffer[64];
        // The return value is the number of characters written without the terminator, so it has
        // to agree with the length of the buffer's text.
        size_t length = STR_FormatText(buffer, sizeof buffer, c.format, c.texts, c.textCount,
                                       numbers, c.numberCount);
        EXPECT_STREQ(buffer, c.expected) << c.format;
        EXPECT_EQ(length, std::strlen(c.expected)) << c.format;
    }

    char tiny[6];
    // Six bytes hold five characters and the terminator. The output is cut after 'one' with its
    // quotes, and the length tells what was stored, not what would have been needed.
    EXPECT_EQ(STR_FormatText(tiny, sizeof tiny, "'%s' and '%s'", two, 2, nullptr, 0), 5u);
    EXPECT_STREQ(tiny, "'one'");
    // One byte has room for the terminator alone, so the text is empty and the length 0.
    EXPECT_EQ(STR_FormatText(tiny, 1, "x", nullptr, 0, nullptr, 0), 0u);
    EXPECT_STREQ(tiny, "");
    EXPECT_EQ(STR_FormatText(nullptr, 8, "x", nullptr, 0, nullptr, 0), 0u);
    EXPECT_EQ(STR_FormatText(tiny, sizeof tiny, nullptr, nullptr, 0, nullptr, 0), 0u);
}

TEST(StrScheme, LengthAndNameIgnoringCase)
{
    // The length counts the characters before the colon, 7 for x-y+z.1, and is 0 when the text
    // does not start with a scheme. Rows without a name skip the name check.
    struct Case {
        const char *url;
        size_t length;
        const char *name;  // a name it is
    } cases[] = {
        {"http://h/", 4, "http"},
        {"HTTP://h/", 4, "http"},
        {"Gopher://h/", 6, "gopher"},
        {"x-y+z.1:foo", 7, "X-Y+Z.1"},
        {"mailto:a@b", 6, "MAILTO"},
        {"1x:y", 0, nullptr},         // must start with a letter
        {"find?q=a:b", 0, nullptr},   // a '?' is no scheme character
        {"my_proto:x", 0, nullptr},
        {"no-colon", 0, nullptr},
        {":x", 0, nullptr},
        {"", 0, nullptr},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(STR_SchemeLength(c.url), c.length) << c.url;
        if (c.name) {
            EXPECT_EQ(STR_SchemeIs(c.url, c.name), 1) << c.url;
        }
    }
    // The whole scheme has to match: http is a prefix of https, and neither may pass for the
    // other.
    EXPECT_EQ(STR_SchemeIs("https://h/", "http"), 0);
    EXPECT_EQ(STR_SchemeIs("http://h/", "https"), 0);
    EXPECT_EQ(STR_SchemeIs("http", "http"), 0);  // a name alone is no URL
    EXPECT_EQ(STR_SchemeIs(nullptr, "http"), 0);
    EXPECT_EQ(STR_SchemeIs("http://h/", nullptr), 0);
    EXPECT_EQ(STR_SchemeLength(nullptr), 0u);
}

TEST(StrMd5, KnownDigests)
{
    // MD5 pads with one marker byte and an 8-byte length up to a multiple of 64. A text of 55
    // bytes just fits one block, as 55 + 1 + 8 = 64, while 56 needs a second block and 64 fills
    // the first without any padding.
    struct Case {
        std::string text;
        const char *digest;
    } cases[] = {
        // RFC 1321 test suite
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        // padding boundaries and high bytes
        {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
        {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
        {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
        {"\xe9\xff\x80", "368cbff5d53e167c11547c6909c4429a"},
    };
    for (const Case &c : cases) {
        // One byte more than the digest needs, filled with '#', shows whether the function writes
        // past its 32 digits and terminator.
        char buffer[MD5_HEX_SIZE + 1];
        std::memset(buffer, '#', sizeof(buffer));
        MD5_HexDigest(c.text.c_str(), buffer);
        EXPECT_STREQ(buffer, c.digest) << "length " << c.text.size();
        EXPECT_EQ(buffer[MD5_HEX_SIZE], '#');  // 33 bytes written, no more
    }
}

std::vector<std::string> Fields(const std::string &input, size_t *restOffset = nullptr)
{
    Text text(input);
    std::vector<std::string> out;
    char *cursor = text.get();
    // An empty quoted field is an empty text, not null, so the loop goes on; null alone ends it.
    // Each field points into the heap copy and is copied out before that is freed.
    while (char *field = STR_NextField(&cursor))
        out.push_back(field);
    EXPECT_EQ(*cursor, '\0');
    if (restOffset)
        *restOffset = static_cast<size_t>(cursor - text.get());
    return out;
}

TEST(StrNextField, SplitsQuotedAndPlainFields)
{
    using V = std::vector<std::string>;
    // Blanks and control bytes such as 01 separate fields, but 7f and the bytes above 127 belong
    // to them. Inside quotes a backslash keeps the next quote from ending the field, and it stays
    // in the result because nothing is unescaped.
    struct Case {
        std::string input;
        V fields;
    } cases[] = {
        {"a \"b c\" d", V{"a", "b c", "d"}},
        {"  \t\x01x\x7fy\r\n", V{"x\x7fy"}},
        {"\"a\\\"b\" c", V{"a\\\"b", "c"}},    // escaped quote, backslash kept
        {"\"\" x", V{"", "x"}},
        {"\xe9t\xe9 \xff", V{"\xe9t\xe9", "\xff"}},  // high bytes are field text
        {"\"open ended", V{"open ended"}},     // unterminated quote
        {"\"tail\\", V{"tail\\"}},             // quoted trailing backslash
        {"\"x\\\"", V{"x\\\""}},               // escaped quote, then the end
        {"plain\\", V{"plain\\"}},
        {"", V{}},
        {" \t ", V{}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Fields(c.input), c.fields) << c.input;
}

TEST(StrNextField, CursorMovesPastTheTerminator)
{
    Text text("ab  \"c\"d");
    char *cursor = text.get();
    EXPECT_STREQ(STR_NextField(&cursor), "ab");
    // The blank at offset 2 was overwritten with the terminator and the cursor stands behind it;
    // the second blank is skipped by the next call.
    EXPECT_EQ(cursor, text.get() + 3);
    EXPECT_STREQ(STR_NextField(&cursor), "c");
    // The closing quote at offset 6 ends the field, so 'd' starts a new one without a blank
    // between them.
    EXPECT_EQ(cursor, text.get() + 7);
    EXPECT_STREQ(STR_NextField(&cursor), "d");
    // This field ends at the text's own terminator. The cursor stops on it and not behind it, so
    // further calls keep giving null without leaving the buffer.
    EXPECT_EQ(cursor, text.get() + 8);
    EXPECT_EQ(STR_NextField(&cursor), nullptr);
    EXPECT_EQ(cursor, text.get() + 8);

    char *none = nullptr;
    EXPECT_EQ(STR_NextField(&none), nullptr);
    EXPECT_EQ(STR_NextField(nullptr), nullptr);
}

std::string Shortened(const std::string &url)
{
    Text text(url);
    // Copied at once, because the next call overwrites the shared result buffer.
    std::string got = STR_ShortenUrl(text.get());
    EXPECT_LE(got.size(), 48u) << url;
    return got;
}

std::string Tail(const std::string &url)
{
    // Three dots and 45 characters make 48, the longest result allowed. The URL must have at least
    // 45 characters, or the subtraction wraps around.
    return "..." + url.substr(url.size() - 45);
}

TEST(StrShortenUrl, KeepsHostAndLastSegments)
{
    // URLs of up to 48 characters stay whole. A longer one keeps scheme and host, then "/..." and
    // as many last segments as fit. In the 49-character row the host takes 22, the dots 4 and
    // "/three/four/five.ht" 19, which makes 45; "/two" would make 49, so it is dropped.
    struct Case {
        std::string url, expected;
    } cases[] = {
        {"http://www.example.com/one/two/three/four/five.h",  // 48
         "http://www.example.com/one/two/three/four/five.h"},
        {"http://www.example.com/one/two/three/four/five.ht",  // 49
         "http://www.example.com/.../three/four/five.ht"},
        {"http://h.com/aaaaaaaaaa/bbbbbbbbbb/cccccccccc/dddddddddd/eeee.html",
         "http://h.com/.../cccccccccc/dddddddddd/eeee.html"},
        {"http://www.example.com:80/aaaaaaaaaa/bbbbbbbbbb/cccccccccc/d.html",
         "http://www.example.com/.../cccccccccc/d.html"},
        {"HTTP://www.example.com:80/aaaaaaaaaa/bbbbbbbbbb/cccccccccc/d.html",
         "HTTP://www.example.com/.../cccccccccc/d.html"},
        {"gopher://gopher.example.org:70/1/aaaaaaaaaaaaaaaaaaaa/b.txt",
         "gopher://gopher.example.org/.../b.txt"},
        // only the scheme's own default port goes
        {"http://www.example.com:8080/aaaaaaaaaa/bbbbbbbbbb/cccccccccc/d.html",
         "http://www.example.com:8080/.../d.html"},
        {"ftp://ftp.example.com:80/aaaaaaaaaa/bbbbbbbbbb/cccccccccc/d.txt",
         "ftp://ftp.example.com:80/.../cccccccccc/d.txt"},
        // the fragment is no part of the path
        {"http://h.com/aaaaaaaaaa/bbbbbbbbbb/c.html#section-with-long-name",
         "http://h.com/.../bbbbbbbbbb/c.html"},
        {"http://www.example.com/" + std::string(80, '/'),
         "http://www.example.com/..." + std::string(22, '/')},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Shortened(c.url), c.expected) << c.url;
}

TEST(StrShortenUrl, FallsBackToTheLast45Characters)
{
    // Forty characters are enough to push every URL built with them past 48, so none is returned
    // unchanged.
    const std::string x40(40, 'x');
    for (const std::string &url : {
             "http://www.example.com/" + x40,           // no "/" in the path
             "http://www.example.com/?" + x40,          // no path at all
             "http://" + x40 + "host.com/a/b",          // host part of 48 or more
             "news:" + x40 + "@example.com",            // no "//" after the scheme
             "no-scheme/" + std::string(60, 'q'),
             std::string(200, '\xff'),
         })
        EXPECT_EQ(Shortened(url), Tail(url)) << url;
}

TEST(WinGetTitleText, Forms)
{
    const std::string t48(48, 't');
    // At 49 characters this title is one too long. Titles lose their end, while a URL in fallback
    // loses its start.
    const std::string t49 = std::string(45, 'a') + "bcde";
    const char *url = "http://www.example.com/one/two/three/four/five.ht";

    EXPECT_EQ(std::string(WIN_GetTitleText(t48.c_str(), url, 1, "Untitled", "(No Document)")), t48);
    EXPECT_EQ(std::string(WIN_GetTitleText(t49.c_str(), url, 1, "Untitled", "(No Document)")),
              std::string(45, 'a') + "...");

    const char *shortened = WIN_GetTitleText("", url, 1, "Untitled", "(No Document)");
    // This compares addresses, not texts. The second call writes the same URL into the buffer
    // again, so the text checked next is unchanged.
    EXPECT_EQ(shortened, STR_ShortenUrl(url));  // the shared shortened-URL buffer
    EXPECT_STREQ(shortened, "http://www.example.com/.../three/four/five.ht");
    EXPECT_STREQ(WIN_GetTitleText(nullptr, url, 1, "Untitled", "(No Document)"), shortened);

    // Without a title or URL the flag picks the text: 1 gives the first, 0 the second. A null text
    // gives an empty title, never a null pointer.
    EXPECT_STREQ(WIN_GetTitleText("", "", 1, "Untitled", "(No Document)"), "Untitled");
    EXPECT_STREQ(WIN_GetTitleText(nullptr, nullptr, 0, "Untitled", "(No Document)"), "(No Document)");
    EXPECT_STREQ(WIN_GetTitleText(nullptr, nullptr, 1, nullptr, nullptr), "");

    // The texts come from a shared lookup buffer; the title keeps its own copy,
    // whole even when longer than a shortened title.
    std::string longText(255, 'u');
    std::vector<char> lookup(longText.begin(), longText.end());
    lookup.push_back('\0');
    const char *title = WIN_GetTitleText(nullptr, nullptr, 1, lookup.data(), "");
    // If the title still pointed into the lookup buffer, its first letter would now be an 'X'.
    lookup[0] = 'X';
    EXPECT_EQ(std::string(title), longText);
}

}  // namespace
