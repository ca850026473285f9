// The pure part of the "file" protocol: types, paths and listing text.
#include "net/fileload.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/hash.h"
#include "core/mem.h"
#include "net/stream.h"

namespace {

// An atom without a name reads as "(none)", so the tables below can expect a missing encoding as
// plain text and no std::string is built from a null pointer.
std::string AtomText(int atom)
{
    const char *name = ATOM_Name(atom);
    return name ? name : "(none)";
}

// ---- Types by suffix ----------------------------------------------------------

TEST(FileTypes, TypeFromSuffix)
{
    // A name without any dot is 8-bit plain text, while a dot with nothing known after it gives
    // application/octet-stream and no encoding; "trailing." falls in the second group although its
    // suffix is empty. In "archive.tar.xyz" the last suffix, xyz, decides. The overlong suffix
    // starts with "html" and must not be cut short into a match.
    struct Case {
        const char *path;
        const char *type;
        const char *encoding;
    } cases[] = {
        {"file:///c|/docs/README", "text/plain", "8bit"},
        {"notes", "text/plain", "8bit"},
        {"/dir.d/page.htm", "text/html", "8bit"},
        {"/dir/PAGE.HTML", "text/html", "8bit"},
        {"/dir/", "text/html", "8bit"},            // an empty name is a page
        {"", "text/html", "8bit"},
        {"c:\\dir\\a.txt", "text/plain", "7bit"},   // no '/': the whole text is the name
        {"/x/photo.JPG", "image/jpeg", "binary"},
        {"/x/photo.jpeg", "image/jpeg", "binary"},
        {"/x/anim.gif", "image/gif", "binary"},
        {"/x/sound.au", "audio/basic", "binary"},
        {"/x/sound.aiff", "audio/x-aiff", "binary"},
        {"/x/archive.tar.xyz", "application/octet-stream", "(none)"},
        {"/x/trailing.", "application/octet-stream", "(none)"},
        {"/a.htm/b", "text/plain", "8bit"},         // only the last segment counts
        {"/x/long.htmlhtmlhtmlhtmlhtmlhtmlhtmlhtml", "application/octet-stream", "(none)"},
    };
    for (const Case &c : cases) {
        // Set afresh for each row, so that an encoding left by the row before cannot satisfy this
        // one.
        int encoding = -1;
        EXPECT_EQ(AtomText(FILE_TypeFromSuffix(c.path, &encoding)), c.type) << c.path;
        EXPECT_EQ(AtomText(encoding), c.encoding) << c.path;
    }
    // The encoding is an optional answer: a null pointer asks for the type alone.
    EXPECT_EQ(AtomText(FILE_TypeFromSuffix("a.gif", nullptr)), "image/gif");
}

TEST(FileTypes, EncodingAndSuffixOfAType)
{
    EXPECT_EQ(AtomText(FILE_EncodingForType(ATOM_Get("text/html"))), "8bit");
    // Plain text answers 7bit here, yet a name without a suffix gave text/plain with 8bit above.
    // The encoding of a load therefore comes from the suffix found, not from the type alone.
    EXPECT_EQ(AtomText(FILE_EncodingForType(ATOM_Get("text/plain"))), "7bit");
    EXPECT_EQ(AtomText(FILE_EncodingForType(ATOM_Get("video/mpeg"))), "binary");
    // Type 0 and types that are not built in fall back to binary.
    EXPECT_EQ(AtomText(FILE_EncodingForType(0)), "binary");

    EXPECT_STREQ(FILE_SuffixForType(ATOM_Get("text/html")), "htm");
    EXPECT_STREQ(FILE_SuffixForType(ATOM_Get("image/jpeg")), "jpg");  // the first short one
    EXPECT_STREQ(FILE_SuffixForType(ATOM_Get("audio/x-aiff")), "aiff");  // no short one
    // A type without a known suffix gives null, not an empty string, so a caller has to test the
    // answer before using it.
    EXPECT_EQ(FILE_SuffixForType(ATOM_Get("video/mpeg")), nullptr);
}

// Calls of RegistryTypeForSuffix since the test last set it to 0.
int g_lookups;

// Compares exactly and without a dot. The test asks for "clip.MPG", so the match succeeds only if
// the suffix arrives as "mpg", already in lower case. An unknown suffix answers 0 and leaves the
// encoding untouched.
int RegistryTypeForSuffix(const char *suffix, int *encoding)
{
    ++g_lookups;
    if (std::strcmp(suffix, "mpg") == 0) {
        *encoding = ATOM_Get("binary");
        return ATOM_Get("video/mpeg");
    }
    return 0;
}

// Gives its suffixes as one string, each with its dot and a blank after it. The encoding 0 means
// that the registry names none.
int RegistryFindType(int type, int *encoding, const char **suffixes)
{
    if (type != ATOM_Get("video/mpeg"))
        return 0;
    *encoding = 0;
    *suffixes = ".mpeg .mpg .mpe ";
    return 1;
}

TEST(FileTypes, RegistryHooksReplaceTheBuiltInTypes)
{
    FileTypeHooks hooks = {RegistryTypeForSuffix, RegistryFindType};
    FILE_SetTypeHooks(&hooks);
    g_lookups = 0;
    int encoding = 0;
    EXPECT_EQ(AtomText(FILE_TypeFromSuffix("/v/clip.MPG", &encoding)), "video/mpeg");
    EXPECT_EQ(AtomText(encoding), "binary");
    // With hooks set, the 0 from the hook is final: htm is a built-in suffix, but the built-in
    // types are not asked as a second choice.
    EXPECT_EQ(AtomText(FILE_TypeFromSuffix("/v/page.htm", &encoding)), "application/octet-stream");
    EXPECT_EQ(g_lookups, 2);
    EXPECT_EQ(FILE_IsRegisteredType(ATOM_Get("video/mpeg"), &encoding), 1);
    EXPECT_EQ(FILE_IsRegisteredType(ATOM_Get("text/html"), &encoding), 0);
    EXPECT_EQ(AtomText(FILE_EncodingForType(ATOM_Get("video/mpeg"))), "binary");  // none given
    // From ".mpeg .mpg .mpe " the four-letter mpeg is passed over and mpg, the first short one, is
    // taken without its dot.
    EXPECT_STREQ(FILE_SuffixForType(ATOM_Get("video/mpeg")), "mpg");
    // The hooks are shared by the whole process, so they must be taken out again or later tests
    // would lose the built-in types.
    FILE_SetTypeHooks(nullptr);
    EXPECT_EQ(AtomText(FILE_TypeFromSuffix("/v/page.htm", nullptr)), "text/html");
}

// ---- Local paths ----------------------------------------------------------------

TEST(FilePaths, UrlToLocalPath)
{
    // A '|' or ':' marks the drive, slashes turn into backslashes and escapes are decoded. A slash
    // at the end is dropped, as in "c:\docs", except where it is the root: "c|/" stays "c:\",
    // which differs from the bare "c:". Only an empty host or localhost, in either case, names
    // this machine.
    struct Case {
        const char *url;
        const char *path;  // NULL: refused
    } cases[] = {
        {"file:///c|/docs/f.htm", "c:\\docs\\f.htm"},
        {"file:///C:/docs/f.htm", "C:\\docs\\f.htm"},
        {"file:///c|/docs/", "c:\\docs"},
        {"file:///c|/", "c:\\"},
        {"file:///c|", "c:"},
        {"file:///c|/my%20docs/a%20b.txt", "c:\\my docs\\a b.txt"},
        {"file://localhost/c|/x", "c:\\x"},
        {"file://LocalHost/c|/x", "c:\\x"},
        {"file:///dir/f.txt", "\\dir\\f.txt"},
        {"file://server/c|/x", nullptr},
        {"file:///c|/a%00.html", nullptr},  // a NUL would cut the name
        {"file:///c|/a%0D%0A", nullptr},
    };
    for (const Case &c : cases) {
        // The caller owns the returned string and gives it back with MEM_Free; null means that the
        // URL has no local path.
        char *path = FILE_UrlToLocalPath(c.url);
        if (c.path) {
            ASSERT_NE(path, nullptr) << c.url;
            EXPECT_STREQ(path, c.path) << c.url;
        } else {
            EXPECT_EQ(path, nullptr) << c.url << " gave " << (path ? path : "");
        }
        MEM_Free(path);
    }
}

TEST(FilePaths, UncAndDevicePathsAreRefused)
{
    // Two separators at the start, in any mixture, mean a UNC or device path. A device name counts
    // in every component, without regard to case, and still counts with a suffix, a colon, blanks
    // or a dot after it: "nul .txt" is read as nul. Only the digits 1 to 9 make a port, so com0,
    // com10 and lptx pass.
    struct Case {
        const char *path;
        int refused;
    } cases[] = {
        {"\\\\host\\share\\f.txt", 1},
        {"\\\\?\\c:\\f.txt", 1},
        {"\\\\.\\pipe\\p", 1},
        {"//host/share", 1},
        {"\\/host/share", 1},
        {"CON", 1},
        {"c:\\con", 1},
        {"c:\\dir\\NUL.txt", 1},
        {"c:\\dir\\nul .txt", 1},
        {"c:\\dir\\nul.", 1},
        {"c:\\aux:", 1},
        {"c:prn", 1},
        {"c:\\Com1", 1},
        {"c:\\lpt9.log", 1},
        {"c:\\nul\\x", 1},
        {"c:\\dir\\f.txt", 0},
        {"c:\\console.txt", 0},
        {"c:\\com10", 0},
        {"c:\\com0", 0},
        {"c:\\lptx", 0},
        {"c:\\connect\\nulls.htm", 0},
        {"\\dir\\f.txt", 0},
        {"c:", 0},
        {"c:\\", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FILE_IsRefusedPath(c.path), c.refused) << c.path;

    // Through the URL: "file:////host/share" names a UNC path.
    for (const char *url : {"file:////host/share/f.htm", "file:///%5C%5Chost%5Cshare",
                            "file:///c|/docs/con.htm"}) {
        // Making the path and refusing it are separate steps: these URLs do convert, and the
        // caller must then ask FILE_IsRefusedPath. The question has to be put to the decoded path,
        // since %5C%5C shows its two backslashes only after decoding.
        char *path = FILE_UrlToLocalPath(url);
        ASSERT_NE(path, nullptr) << url;
        EXPECT_EQ(FILE_IsRefusedPath(path), 1) << url << " -> " << path;
        MEM_Free(path);
    }
}

// ---- Listing text -----------------------------------------------------------------

struct Collector {
    // Must stay the first member, because CollectString casts the Stream pointer back to the
    // Collector that holds it.
    Stream stream;
    std::string text;
    int refuseAfter = -1;  // puts accepted before refusing; -1 never
};

// Answers 1 for text taken and 0 for text refused. With refuseAfter at 2 it takes two strings,
// counting down to 0, and refuses from then on; at -1 neither test applies and it takes
// everything.
int CollectString(Stream *s, const char *text)
{
    auto *c = reinterpret_cast<Collector *>(s);
    if (c->refuseAfter == 0)
        return 0;
    if (c->refuseAfter > 0)
        --c->refuseAfter;
    c->text += text;
    return 1;
}

// Only the string put is filled in. The listing functions must therefore write through it alone,
// as a call through one of the null members would crash.
const StreamClass kCollectorClass = {"Collector", nullptr, nullptr, nullptr, nullptr,
                                     nullptr,     nullptr, CollectString, nullptr};

class Listing : public ::testing::Test {
protected:
    Collector out;
    void SetUp() override { out.stream.streamClass = &kCollectorClass; }
};

TEST_F(Listing, HeadingOfLocalPathsAndUrls)
{
    // The link "docs/.." is relative to a directory URL without a slash at its end, so it resolves
    // beside "docs" and then one level up. A name is escaped twice over in different ways: a&b is
    // a&amp;b in the text but a%26b in the link. A local path splits at both separators and is
    // taken literally; a URL path has its escapes decoded for display.
    struct Case {
        const char *path;
        int isLocal;
        const char *html;
    } cases[] = {
        {"c:\\docs", 1,
         "<TITLE>docs directory</TITLE>\n<H1>docs</H1>\n"
         "<A HREF=\"docs/..\">Up to c:</A>\n"},
        {"c:\\my docs\\a&b", 1,
         "<TITLE>a&amp;b directory</TITLE>\n<H1>a&amp;b</H1>\n"
         "<A HREF=\"a%26b/..\">Up to my docs</A>\n"},
        {"c:/mixed\\sep/last", 1,
         "<TITLE>last directory</TITLE>\n<H1>last</H1>\n<A HREF=\"last/..\">Up to sep</A>\n"},
        {"c:", 1, ""},  // a drive root: no heading at all
        {"c:\\", 1, "<TITLE>Top Level Directory</TITLE>\n<H1>Top Level</H1>\n"},
        {"/pub/new%20files", 0,
         "<TITLE>new files directory</TITLE>\n<H1>new files</H1>\n"
         "<A HREF=\"new%20files/..\">Up to pub</A>\n"},
        {"/top", 0, "<TITLE>top directory</TITLE>\n<H1>top</H1>\n<A HREF=\"top/..\">Up to /</A>\n"},
        {"/a\\b", 0,  // a URL splits at '/' only
         "<TITLE>a\\b directory</TITLE>\n<H1>a\\b</H1>\n<A HREF=\"a%5Cb/..\">Up to /</A>\n"},
        {"/<x>", 0,
         "<TITLE>&lt;x&gt; directory</TITLE>\n<H1>&lt;x&gt;</H1>\n"
         "<A HREF=\"%3Cx%3E/..\">Up to /</A>\n"},
    };
    for (const Case &c : cases) {
        out.text.clear();
        // The answer is 0 for "c:" too: writing no heading is a success, not a failure.
        EXPECT_EQ(FILE_WriteDirectoryHeading(&out.stream, c.path, c.isLocal), 0) << c.path;
        EXPECT_EQ(out.text, c.html) << c.path;
    }
}

TEST_F(Listing, EntriesEscapeTheirNames)
{
    struct Case {
        const char *url;
        const char *name;
        int isDirectory;
        const char *html;
    } cases[] = {
        {"file:///c|/docs", "a b.txt", 0, "<A HREF=\"file:///c|/docs/a%20b.txt\">a b.txt</A>"},
        {"file:///c|", "windows", 0, "<A HREF=\"file:///c|/windows\">windows</A>"},
        {"file:///c|/d", "x<y>&\"z\".htm", 0,
         "<A HREF=\"file:///c|/d/x%3Cy%3E%26%22z%22.htm\">x&lt;y&gt;&amp;&quot;z&quot;.htm</A>"},
        {"ftp://host/pub", "sub", 1, "<A HREF=\"ftp://host/pub/sub\">&lt; sub &gt; </A>"},
        {"ftp://host/", "f", 0, "<A HREF=\"ftp://host/f\">f</A>"},
        // The directory's URL itself cannot end the attribute early.
        {"file:///c|/q\">x", "f", 0, "<A HREF=\"file:///c|/q&quot;&gt;x/f\">f</A>"},
        {"file:///c|/d", "caf\xE9", 0, "<A HREF=\"file:///c|/d/caf%E9\">caf\xE9</A>"},
    };
    for (const Case &c : cases) {
        out.text.clear();
        EXPECT_EQ(FILE_WriteDirectoryEntry(&out.stream, c.url, c.name, c.isDirectory), 0) << c.name;
        EXPECT_EQ(out.text, c.html) << c.name;
    }
}

TEST_F(Listing, RefusedTextAndMemoryFailuresAreReported)
{
    out.refuseAfter = 0;
    EXPECT_EQ(FILE_WriteDirectoryHeading(&out.stream, "c:\\docs", 1), -1);
    EXPECT_EQ(FILE_WriteDirectoryEntry(&out.stream, "file:///c|", "f", 0), -1);
    out.refuseAfter = -1;
    // Nothing half-written when memory runs out.
    for (long n = 0; n < 20; ++n) {
        out.text.clear();
        // Each round moves the failing allocation one further on, so that every allocation of the
        // two calls gets its turn to fail.
        MEM_FailAfter(n);
        const int heading = FILE_WriteDirectoryHeading(&out.stream, "c:\\a\\docs", 1);
        const int entry = FILE_WriteDirectoryEntry(&out.stream, "file:///c|", "a b", 0);
        const bool injected = MEM_InjectedFailures() > 0;
        // Injection is switched off before the checks, so that none of them runs while allocations
        // fail.
        MEM_FailAfter(-1);
        if (heading < 0 || entry < 0) {
            EXPECT_TRUE(injected);
            // After a failed heading the text must be empty, which also demands that the entry
            // behind it wrote nothing. After a good heading its text is rightly there, whatever
            // became of the entry.
            EXPECT_TRUE(out.text.empty() || heading == 0) << n;
        }
        // No allocation failed, so n has passed the last one: both calls must succeed and further
        // rounds would only repeat this one.
        if (!injected) {
            EXPECT_EQ(heading, 0);
            EXPECT_EQ(entry, 0);
            break;
        }
    }
}

}  // namespace
