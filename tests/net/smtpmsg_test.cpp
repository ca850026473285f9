/*
 * Checks the parts of mail sending that need no connection: splitting a recipients text, building
 * the message, encoding it for DATA, and reading server replies. Most tests are tables of input
 * and expected output run through a small helper. Parse turns the recipient list into strings,
 * Encode joins the output of one encoder over several pieces, and Feed hands a reply reader its
 * input piece by piece. Encoder and reader keep state between calls, so many cases split their
 * input at awkward places.
 */
#include "net/smtpmsg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/mem.h"
#include "tests/net/net_fakes.h"

using namespace nettest;

namespace {

class Recipients : public NetFixture {
protected:
    // The addresses in list order, or {"<invalid>"} / {} for the marks.
    static std::vector<std::string> Parse(const char *text)
    {
        RecipientNode *list = SMTP_ParseRecipients(text);
        // This mark is not a real node, so it has to be recognised before the loop follows any
        // pointer. A null list, by contrast, just gives an empty result.
        if (list == SMTP_RECIPIENTS_INVALID)
            return {"<invalid>"};
        std::vector<std::string> out;
        for (RecipientNode *n = list; n; n = n->next)
            out.push_back(n->address);
        // The addresses were copied into `out` above, so the nodes can go before the result is
        // returned.
        SMTP_FreeRecipients(list);
        return out;
    }
};

TEST_F(Recipients, AddressesOfTheItemsLastFirst)
{
    struct Case {
        const char *text;
        std::vector<std::string> addresses;
    };
    // One bad item spoils the whole list, even between two good ones, while empty items between
    // commas are skipped. With two bracketed parts, as in "a <b> <c@x>", the last one is the
    // address.
    const Case cases[] = {
        {"a@x, b@y", {"b@y", "a@x"}},
        {"  a@x ,,, b@y ,", {"b@y", "a@x"}},
        {"Joe Bloggs <joe@x>", {"joe@x"}},
        {"joe@x (Joe Bloggs)", {"joe@x"}},
        {"joe@x (Joe (the) Bloggs)", {"joe@x"}},
        {"a <b> <c@x>", {"c@x"}},
        {"plain", {"plain"}},
        {"", {}},
        {" , ,", {}},
        {"(only a comment)", {"<invalid>"}},
        {"a@x, (only a comment), b@y", {"<invalid>"}},
        {"no opening >", {"<invalid>"}},
        {"<>", {"<invalid>"}},
        // A line break could add commands or header lines.
        {"a@x\r\nDATA", {"<invalid>"}},
        {"a@x\nb", {"<invalid>"}},
        {"x <a@x\r\nRCPT TO:<b@y>", {"<invalid>"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Parse(c.text), c.addresses) << c.text;
}

// The reported text runs from the bad item to the end of the input, without blanks or commas at
// its ends: "a@x,  (me), b@y" gives "(me), b@y", and "(me) , " gives "(me)".
TEST_F(Recipients, BadItemIsReportedFromItsStartOn)
{
    EXPECT_EQ(Parse("a@x,  (me), b@y"), std::vector<std::string>{"<invalid>"});
    EXPECT_EQ(Parse("(me) , "), std::vector<std::string>{"<invalid>"});
    ASSERT_EQ(g_reports.size(), 2u);
    EXPECT_EQ(g_reports[0].id, SMTP_TEXT_BAD_RECIPIENT);
    EXPECT_EQ(g_reports[0].text1, "(me), b@y");
    EXPECT_EQ(g_reports[1].text1, "(me)");
}

TEST_F(Recipients, MemoryFailureGivesNoList)
{
    // Lets n allocations succeed and the next one fail, for n from 0 to 3. Each of these points
    // must give a null list, not a shorter one, since mail would then quietly miss a recipient.
    for (long n = 0; n < 4; ++n) {
        MEM_FailAfter(n);
        RecipientNode *list = SMTP_ParseRecipients("a@x, b@y");
        // Switches the failing off before anything else allocates.
        MEM_FailAfter(-1);
        EXPECT_EQ(list, nullptr) << n;
    }
    EXPECT_TRUE(g_reports.empty());
}

// An empty CC gives no Cc line, while two blanks do. A body without a final line end gets one, so
// an empty body still adds a CR LF after the blank line that ends the header.
TEST(SmtpMessage, HeaderLinesAndBodyEndInCrLf)
{
    char *text = SMTP_BuildMessage("a@x", "", "Hi", "Agent/1", "line one\r\nline two");
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "To: a@x\r\nSubject: Hi\r\nX-Mailer: Agent/1\r\n\r\nline one\r\nline two\r\n");
    MEM_Free(text);
    // Blanks are a CC text too.
    text = SMTP_BuildMessage("a@x", "  ", "", "A", "");
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "To: a@x\r\nCc:   \r\nSubject: \r\nX-Mailer: A\r\n\r\n\r\n");
    MEM_Free(text);
}

// Covers Subject, To and CC, with CR LF, a lone LF and a lone CR. Any of them would let a field
// start a header line of its own, such as Bcc.
TEST(SmtpMessage, LineBreakInAHeaderFieldIsRefused)
{
    EXPECT_EQ(SMTP_BuildMessage("a@x", "", "Hi\r\nBcc: evil@y", "A", ""), nullptr);
    EXPECT_EQ(SMTP_BuildMessage("a@x\nBcc: e@y", "", "", "A", ""), nullptr);
    EXPECT_EQ(SMTP_BuildMessage("a@x", "c@y\r", "", "A", ""), nullptr);
}

// Pieces encoded one after the other, joined.
std::string Encode(const std::vector<std::string> &pieces)
{
    // A single zeroed encoder serves all the pieces, because it remembers how the last piece
    // ended.
    SmtpDataEncoder encoder = {};
    std::string out;
    for (const std::string &piece : pieces) {
        size_t length = 0;
        char *encoded = SMTP_EncodeData(&encoder, piece.data(), piece.size(), &length);
        // Holds for empty pieces as well: no output is still a buffer with length 0, and null
        // means failure.
        EXPECT_NE(encoded, nullptr);
        if (encoded)
            out.append(encoded, length);
        MEM_Free(encoded);
    }
    return out;
}

TEST(SmtpData, DotsDoubledAndLineEndsMadeCrLf)
{
    struct Case {
        std::vector<std::string> pieces;
        std::string wire;
    };
    // A dot is doubled only at the start of a line, so "a.b" stays as it is. In {"a\n", ".", "."}
    // the first dot follows a line end and is doubled, and the second does not, which gives three
    // dots.
    const Case cases[] = {
        {{".\r\n"}, "..\r\n"},
        {{"a\r\n.\r\nQUIT\r\n"}, "a\r\n..\r\nQUIT\r\n"},
        {{"..\n"}, "...\r\n"},
        {{"a.b\n.c"}, "a.b\r\n..c"},
        {{"bare\nlf\n"}, "bare\r\nlf\r\n"},
        {{"lone\rcr"}, "lone\r\ncr"},
        {{"\r\n\r\n"}, "\r\n\r\n"},
        // State carries across pieces: a CR LF split, a dot after a line end.
        {{"a\r", "\n.b"}, "a\r\n..b"},
        {{"a\n", ".", "."}, "a\r\n..."},
        {{"x", ".y"}, "x.y"},
        {{"", ""}, ""},
    };
    for (const Case &c : cases) {
        std::string shown;
        for (const std::string &p : c.pieces)
            shown += "[" + p + "]";
        EXPECT_EQ(Encode(c.pieces), c.wire) << shown;
    }
}

// Feeds the pieces; the code of the first complete reply, 0 when none
// completed, -1 for a malformed line; *rest what was not taken.
int Feed(const std::vector<std::string> &pieces, std::string *rest = nullptr)
{
    SmtpReplyReader reader;
    SMTP_StartReply(&reader);
    for (size_t i = 0; i < pieces.size(); ++i) {
        size_t used = 0;
        int got = SMTP_FeedReply(&reader, pieces[i].data(), pieces[i].size(), &used);
        if (got != 0) {
            if (rest) {
                *rest = pieces[i].substr(used);
                for (size_t j = i + 1; j < pieces.size(); ++j)
                    *rest += pieces[j];
            }
            // A positive result means a complete reply whose number is in the reader, and a
            // negative one a malformed line.
            return got > 0 ? reader.code : -1;
        }
        // While the reply is unfinished the reader must take every byte, since the caller will not
        // offer them again.
        EXPECT_EQ(used, pieces[i].size());
    }
    return 0;
}

// A '-' after the number announces more lines, and a blank or the line end finishes the reply.
// Bytes after that belong to the next reply and must be left over. The split case cuts through the
// number, between CR and LF, and before the blank.
TEST(SmtpReply, MultiLineRepliesAreReadWhole)
{
    std::string rest;
    EXPECT_EQ(Feed({"220-one\r\n220-two\r\n220 ready\r\n250 next\r\n"}, &rest), 220);
    EXPECT_EQ(rest, "250 next\r\n");
    EXPECT_EQ(Feed({"22", "0-a\r", "\n220", " b\n"}), 220);
    EXPECT_EQ(Feed({"250\r\n"}), 250);
    EXPECT_EQ(Feed({"354 go on\n"}), 354);
    EXPECT_EQ(Feed({"250-more to come\r\n"}), 0);
    EXPECT_EQ(Feed({"250 no line end"}), 0);
    EXPECT_EQ(Feed({"hello\r\n"}), -1);
    EXPECT_EQ(Feed({"25\r\n"}), -1);
    EXPECT_EQ(Feed({"250-a\r\nnonsense\r\n"}), -1);
    // The rest of an overlong line is dropped; its number still counts.
    EXPECT_EQ(Feed({"550 " + std::string(5000, 'x') + "\r\n"}), 550);
}

}  // namespace
