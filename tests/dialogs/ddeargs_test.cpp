// The DDE argument syntax, quoting, argument-file names and the lists.
#include "dialogs/ddeargs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/mem.h"

namespace {

// What one DDE_NextArg call should give: the kind of argument asked for, whether it succeeds, and
// the value to compare when it does.
struct Arg {
    bool string;
    // False means that DDE_NextArg should return null; text and number are then not looked at.
    bool ok;
    std::string text;   // string arguments
    int32_t number;     // number arguments
};

// Reads one item the way callers do: the first call passes the item, the later ones pass null and
// go on from where the parser stopped. The parser keeps that position between calls, so two items
// cannot be read in turns.
void ExpectArgs(const char *item, const std::vector<Arg> &args)
{
    SCOPED_TRACE(item);
    for (size_t i = 0; i < args.size(); ++i) {
        SCOPED_TRACE("argument " + std::to_string(i));
        // Preset to a value no case expects, so a call that succeeds without storing a number is
        // noticed.
        int32_t number = 12345;
        const char *text = DDE_NextArg(i == 0 ? item : nullptr, &number, args[i].string);
        ASSERT_EQ(args[i].ok, text != nullptr);
        // A failed argument has no value to compare, but the reading goes on: the rows after it
        // show what the next call does.
        if (!text)
            continue;
        if (args[i].string)
            EXPECT_EQ(args[i].text, text);
        else
            EXPECT_EQ(args[i].number, number);
    }
}

// Short makers for the tables below: S and N expect a string or a number, BadS and BadN expect
// that asking for one fails.
Arg S(const char *text) { return {true, true, text, 0}; }
Arg N(int32_t number) { return {false, true, "", number}; }
Arg BadS() { return {true, false, "", 0}; }
Arg BadN() { return {false, false, "", 0}; }

TEST(DdeArgs, ItemsReadArgumentByArgument)
{
    // A comma inside quotes does not split, and a backslash before a quote gives the quote. Blanks
    // at the start are dropped even inside the quotes, while those at the end stay. The fifth call
    // fails because the item is used up.
    ExpectArgs("\"a,b\",\"x\\\"y\",\"  lead\",\"trail  \"",
               {S("a,b"), S("x\"y"), S("lead"), S("trail  "), BadS()});
    ExpectArgs("  \"q\"  ,  7  ", {S("q"), N(7), BadN()});
    // Two commas make three empty arguments. An empty one reads as "" or as 0, depending on what
    // is asked for; only the fourth call fails.
    ExpectArgs(",,", {S(""), N(0), S(""), BadS()});
    // Even an empty item holds one argument, which is empty.
    ExpectArgs("", {S(""), BadN()});
    // Numbers follow the C prefixes: 0x10 is 16 and 010 is octal, 8. Values too large for 32 bits
    // give -1 and not their low bits, which for 4294967296 would be 0.
    ExpectArgs("0x10,010,-1,-0x10,4294967296,99999999999", {N(16), N(8), N(-1), N(-16), N(-1), N(-1)});
    // Quotes where they do not belong; a string without them.
    ExpectArgs("\"1\",1\"", {BadN(), BadN(), BadN()});
    // Text without quotes is no string, and neither is a lone quote, although an argument with
    // nothing in it is accepted above.
    ExpectArgs("plain,\"", {BadS(), BadS()});
    // A backslash not before a quote stays; before one it is the quote, so
    // a path ending in a backslash swallows its closing quote.
    ExpectArgs("\"C:\\dir\\\",\"a\\b\"", {S("C:\\dir\",\"a\\b"), BadS()});
    // Two backslashes before the closing quote read as one, and the argument ends there.
    ExpectArgs("\"a\\b\",\"\\\\\"", {S("a\\b"), S("\\")});
    DDE_FreeArgs();
}

TEST(DdeArgs, NextWithoutAnItemFails)
{
    // The parser's state outlives a test, so it is dropped before asking what happens without an
    // item.
    DDE_FreeArgs();
    EXPECT_EQ(nullptr, DDE_NextArg(nullptr, nullptr, 1));
    EXPECT_EQ(0, DDE_ArgsLeft());
    // The number pointer may be null when only the success matters. With "1,2", one argument is
    // left after this call and none after the next.
    ASSERT_NE(nullptr, DDE_NextArg("1,2", nullptr, 0));
    EXPECT_EQ(1, DDE_ArgsLeft());
    ASSERT_NE(nullptr, DDE_NextArg(nullptr, nullptr, 0));
    EXPECT_EQ(0, DDE_ArgsLeft());
    DDE_FreeArgs();
}

TEST(DdeArgs, MemoryFailureIsAFailedArgument)
{
    // The very first allocation fails. The second call has memory again but still returns null, so
    // the failed item left nothing behind to continue with.
    MEM_FailAfter(0);
    EXPECT_EQ(nullptr, DDE_NextArg("\"x\"", nullptr, 1));
    MEM_FailAfter(-1);
    EXPECT_EQ(nullptr, DDE_NextArg(nullptr, nullptr, 1));
}

TEST(DdeQuote, QuotesAreEscapedBackslashesKept)
{
    // Null and "" quote alike. The last case keeps its final backslash right before the closing
    // quote, so that text would not read back as it was.
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {nullptr, "\"\""},
        {"", "\"\""},
        {"plain", "\"plain\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"C:\\dir\\", "\"C:\\dir\\\""},
    };
    for (const auto &c : cases) {
        char *quoted = DDE_Quote(c.in);
        ASSERT_NE(nullptr, quoted);
        EXPECT_STREQ(c.out, quoted);
        // The quoted text belongs to the caller and goes back through MEM_Free.
        MEM_Free(quoted);
    }
    // What the quoting writes reads back as the text (no backslash before a
    // quote in the text itself).
    char *quoted = DDE_Quote("a \"b\", c");
    ASSERT_NE(nullptr, quoted);
    const char *back = DDE_NextArg(quoted, nullptr, 1);
    ASSERT_NE(nullptr, back);
    EXPECT_STREQ("a \"b\", c", back);
    MEM_Free(quoted);
    DDE_FreeArgs();
}

TEST(DdeArgFile, OnlyTemporaryFilesWithThePrefix)
{
    // A path passes when it lies directly in the directory, compared without case, and its name
    // begins with A. The directory may come with or without its final backslash. Names in a
    // subdirectory, a directory that merely begins alike (TempX), a path without a name, a slash
    // in the name, a drive-relative path and an empty directory are all turned down.
    const struct {
        const char *path;
        const char *dir;
        int allowed;
    } cases[] = {
        {"C:\\Temp\\A1B2.tmp", "C:\\Temp\\", 1},
        {"c:\\temp\\a1b2.tmp", "C:\\Temp", 1},
        {"C:\\Temp\\B1B2.tmp", "C:\\Temp\\", 0},
        {"C:\\Temp\\sub\\A1.tmp", "C:\\Temp\\", 0},
        {"C:\\Temp\\A..\\x", "C:\\Temp\\", 0},
        {"C:\\TempX\\A1.tmp", "C:\\Temp\\", 0},
        {"C:\\Temp\\", "C:\\Temp\\", 0},
        {"C:\\Temp\\A/b", "C:\\Temp\\", 0},
        {"D:A1.tmp", "C:\\Temp\\", 0},
        {"C:\\Temp\\A1.tmp", "", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.allowed, DDE_IsArgFilePath(c.path, c.dir)) << c.path << " in " << c.dir;

    // An array, because the text is shortened in place. The length passed leaves out the
    // terminator: nine characters go in, and four line-end characters come out, leaving 5.
    char text[] = "1,\r\n2\r,\n3";
    EXPECT_EQ(5u, DDE_StripLineEnds(text, sizeof text - 1));
    EXPECT_STREQ("1,2,3", text);
}

TEST(DdeLists, RegistrationsTransactionsAndPeers)
{
    DdeLists lists = {};
    // Longer than the service field, which keeps 49 characters.
    const std::string longName(80, 'S');
    DdeRegistration *echo = DDE_NewRegistration(longName.c_str(), DDE_TOPIC_URL_ECHO);
    DdeRegistration *close = DDE_NewRegistration("Peer", DDE_TOPIC_WINDOW_CLOSE);
    DdeRegistration *result = DDE_NewRegistration("", DDE_TOPIC_OPEN_RESULT);
    DdeRegistration *scheme = DDE_NewRegistration("Peer", DDE_TOPIC_PROTOCOL);
    ASSERT_TRUE(echo && close && result && scheme);
    EXPECT_EQ(49u, std::string(echo->service).size());
    close->windowId = 3;
    result->serial = 7;
    scheme->scheme = static_cast<char *>(MEM_Alloc(4));
    // Four bytes take the terminator along.
    std::memcpy(scheme->scheme, "abc", 4);
    for (DdeRegistration *r : {echo, close, result, scheme})
        DDE_AddRegistration(&lists, r);

    // Found although the topic is in lower case and the name has all 80 characters, while the
    // registration holds only 49 of them.
    EXPECT_EQ(echo, DDE_FindListener(&lists, "www_urlecho", longName.c_str(), 0, 0));
    // Service names match in any case here. The window has to fit as well: 3 is found, while 4 is
    // not, with the same topic and service.
    EXPECT_EQ(close, DDE_FindListener(&lists, DDE_TOPIC_WINDOW_CLOSE, "PEER", 1, 3));
    EXPECT_EQ(nullptr, DDE_FindListener(&lists, DDE_TOPIC_WINDOW_CLOSE, "Peer", 1, 4));
    EXPECT_EQ(result, DDE_FindBySerial(&lists, 7));
    EXPECT_EQ(nullptr, DDE_FindBySerial(&lists, 0));  // listeners carry serial 0
    // The last argument chooses the comparison: 0 wants the exact case, 1 ignores it.
    EXPECT_EQ(scheme, DDE_FindScheme(&lists, "abc", 0));
    EXPECT_EQ(nullptr, DDE_FindScheme(&lists, "ABC", 0));
    EXPECT_EQ(scheme, DDE_FindScheme(&lists, "ABC", 1));

    // Removing from the middle, the head and the tail keeps the links.
    DDE_RemoveRegistration(&lists, result);
    DDE_RemoveRegistration(&lists, scheme);
    DDE_RemoveRegistration(&lists, echo);
    // The one registration left must be the head and have no neighbour on either side.
    ASSERT_EQ(close, lists.registrations);
    EXPECT_EQ(nullptr, close->next);
    EXPECT_EQ(nullptr, close->previous);
    DDE_RemoveRegistration(&lists, close);
    EXPECT_EQ(nullptr, lists.registrations);
    DDE_RemoveRegistration(&lists, nullptr);

    DdeTransaction *a = DDE_AddTransaction(&lists, 1, "P");
    DdeTransaction *b = DDE_AddTransaction(&lists, 2, "Q");
    ASSERT_TRUE(a && b);
    b->handlerTransaction = 99;
    EXPECT_EQ(b, DDE_FindTransaction(&lists, 99));
    EXPECT_EQ(a, DDE_FindTransactionBySerial(&lists, 1));
    // Null is accepted as well and returns the same 1; the other transaction stays in the list.
    EXPECT_EQ(1, DDE_RemoveTransaction(&lists, b));
    EXPECT_EQ(1, DDE_RemoveTransaction(&lists, nullptr));
    EXPECT_EQ(a, lists.transactions);

    int32_t major = 0, minor = 0;
    // A peer of major version 0 is met with 0.9; one that announces 3 gets 1.0, not its own
    // number.
    DDE_NegotiateVersion(0, &major, &minor);
    EXPECT_EQ(0, major);
    EXPECT_EQ(9, minor);
    DDE_NegotiateVersion(3, &major, &minor);
    EXPECT_EQ(1, major);
    EXPECT_EQ(0, minor);
    EXPECT_EQ(0, DDE_NotePeerVersion(&lists, "Peer", 0, 9));
    EXPECT_EQ(0, DDE_NotePeerVersion(&lists, "Peer", 1, 0));
    EXPECT_EQ(0, DDE_NotePeerVersion(&lists, "peer", 0, 9));
    ASSERT_NE(nullptr, DDE_FindPeer(&lists, "Peer"));
    // The second notice for "Peer" replaced the first. "peer" is an entry of its own, because
    // DDE_FindPeer compares the exact case.
    EXPECT_EQ(1, DDE_FindPeer(&lists, "Peer")->major);
    EXPECT_EQ(0, DDE_FindPeer(&lists, "peer")->major);
    DDE_FreeTransactionsAndPeers(&lists);
    EXPECT_EQ(nullptr, lists.transactions);
    EXPECT_EQ(nullptr, lists.peers);
}

}  // namespace

namespace {

// Two making-progress notices with the same text and amount in a row go
// once; a changed amount or text goes again; only the first 1023
// characters are compared.
TEST(DdeClientItems, RepeatFilterDropsOnlyRepeats)
{
    // A zeroed filter already holds "" and 0, which equals the first notice. The filter therefore
    // has to know whether anything was sent before, or that notice would be lost.
    DdeRepeatFilter filter = {};
    EXPECT_EQ(1, DDE_PassesRepeatFilter(&filter, "", 0)) << "the first notice is never a repeat";
    EXPECT_EQ(0, DDE_PassesRepeatFilter(&filter, "", 0));
    EXPECT_EQ(1, DDE_PassesRepeatFilter(&filter, "Loading", 0));
    EXPECT_EQ(0, DDE_PassesRepeatFilter(&filter, "Loading", 0));
    EXPECT_EQ(1, DDE_PassesRepeatFilter(&filter, "Loading", 5));
    // Only the notice just before counts, so going back to an amount sent earlier passes.
    EXPECT_EQ(1, DDE_PassesRepeatFilter(&filter, "Loading", 0));
    const std::string longText(2000, 'x');
    EXPECT_EQ(1, DDE_PassesRepeatFilter(&filter, longText.c_str(), 1));
    // The added character is the 2001st, past the part that is compared.
    EXPECT_EQ(0, DDE_PassesRepeatFilter(&filter, (longText + "y").c_str(), 1));
    EXPECT_EQ(1023u, std::strlen(filter.text));
}

// Items of 256 characters and more go through a '^' file only to a peer
// that announced a major version above 0 (its name in any case).
TEST(DdeClientItems, LongItemsGoByFileToVersionOnePeersOnly)
{
    DdeLists lists = {};
    ASSERT_EQ(0, DDE_NotePeerVersion(&lists, "NEWPEER", 1, 0));
    ASSERT_EQ(0, DDE_NotePeerVersion(&lists, "OLDPEER", 0, 9));
    // The length that matters is 256, and 255 still goes directly. A service that was never noted,
    // or none at all, counts as an old peer.
    struct Case {
        const char *service;
        size_t length;
        int file;
    } cases[] = {
        {"NEWPEER", 255, 0}, {"NEWPEER", 256, 1}, {"newpeer", 4000, 1},
        {"OLDPEER", 256, 0}, {"STRANGER", 256, 0}, {nullptr, 300, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.file, DDE_ItemNeedsFile(&lists, c.service, c.length))
            << (c.service ? c.service : "(none)") << " " << c.length;
    DDE_FreeTransactionsAndPeers(&lists);
}

// Progress goes only to the service a load's transaction names, compared
// exactly over its whole length, and stops once its listener was silenced.
TEST(DdeClientItems, ProgressTransactionMatchesTheWholeName)
{
    DdeLists lists = {};
    const std::string name(49, 'P');
    DdeTransaction *t = DDE_AddTransaction(&lists, 7, name.c_str());
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(t, DDE_FindProgressTransaction(&lists, name.c_str(), 7));
    // A match on the first 31 characters is not enough, though they are all equal.
    EXPECT_EQ(nullptr, DDE_FindProgressTransaction(&lists, name.substr(0, 31).c_str(), 7));
    EXPECT_EQ(nullptr, DDE_FindProgressTransaction(&lists, name.c_str(), 8));
    EXPECT_EQ(nullptr, DDE_FindProgressTransaction(&lists, "pppp", 7));
    // The transaction stays in the list; it is only no longer found for progress.
    t->silenced = 1;
    EXPECT_EQ(nullptr, DDE_FindProgressTransaction(&lists, name.c_str(), 7));
    DDE_FreeTransactionsAndPeers(&lists);
}

}  // namespace
