#include "net/telnet.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TerminalTarget, HostTextTakenApart)
{
    struct Case {
        const char *text;
        const char *user, *host, *port, *shown;
        int hasUser, safe;
    };
    const Case cases[] = {
        {"host.example", "", "host.example", "23", "host.example", 0, 1},
        {"host.example/", "", "host.example", "23", "host.example", 0, 1},
        {"host:2323", "", "host", "2323", "host:2323", 0, 1},
        {"joe@host", "joe", "host", "23", "host", 1, 1},
        // The port is after the host, the password goes nowhere.
        {"joe:secret@host:2323", "joe", "host", "2323", "host:2323", 1, 1},
        {"joe:secret@host", "joe", "host", "23", "host", 1, 1},
        {"a.b_c-d@h-1.x", "a.b_c-d", "h-1.x", "23", "h-1.x", 1, 1},
        {"@host", "", "host", "23", "host", 0, 1},
        // What could reach past its place in a command line.
        {"host name", "", "host name", "23", "host name", 0, 0},
        {"host\"", "", "host\"", "23", "host\"", 0, 0},
        {"-oProxyCommand=x", "", "-oProxyCommand=x", "23", "-oProxyCommand=x", 0, 0},
        {"-l@host", "-l", "host", "23", "host", 1, 0},
        {"host%00", "", "host%00", "23", "host%00", 0, 0},
        {"host:23;x", "", "host", "23;x", "host:23;x", 0, 0},
        {"host:0", "", "host", "0", "host:0", 0, 0},
        {"host:65536", "", "host", "65536", "host:65536", 0, 0},
        {"host:65535", "", "host", "65535", "host:65535", 0, 1},
        {"jo e@host", "jo e", "host", "23", "host", 1, 0},
        {"", "", "", "23", "", 0, 0},
    };
    for (const Case &c : cases) {
        TerminalTarget t;
        TELNET_SplitHost(c.text, &t);
        EXPECT_STREQ(t.user, c.user) << c.text;
        EXPECT_STREQ(t.host, c.host) << c.text;
        EXPECT_STREQ(t.port, c.port) << c.text;
        EXPECT_STREQ(t.shown, c.shown) << c.text;
        EXPECT_EQ(t.hasUser, c.hasUser) << c.text;
        EXPECT_EQ(t.safe, c.safe) << c.text;
    }
}

TEST(TerminalTarget, OverlongPartsAreNotSafe)
{
    const std::string host(300, 'h');
    TerminalTarget t;
    TELNET_SplitHost(host.c_str(), &t);
    EXPECT_EQ(t.safe, 0);
    EXPECT_LT(std::string(t.shown).size(), TELNET_FIELD_SIZE);
}

std::string Fill(const char *format, int size = 264)
{
    const char *texts[] = {"HOST", "PORT", "USER"};
    char buffer[600];
    int n = TELNET_FillTemplate(format, texts, 3, buffer, static_cast<size_t>(size));
    return n < 0 ? "<too long>" : std::string(buffer);
}

TEST(TerminalTemplate, PlacesFilledLiterallyInOrder)
{
    EXPECT_EQ(Fill("tn.exe %s %s"), "tn.exe HOST PORT");
    EXPECT_EQ(Fill("x %s:%s as %s"), "x HOST:PORT as USER");
    EXPECT_EQ(Fill("%s %s %s %s %s"), "HOST PORT USER  ");
    // No printf: other conversions and lone '%' stay as they are.
    EXPECT_EQ(Fill("%d %n %x 100% %s"), "%d %n %x 100% HOST");
    EXPECT_EQ(Fill("%"), "%");
    EXPECT_EQ(Fill(""), "");
    EXPECT_EQ(Fill("q \"%s\" r", 11), "q \"HOST\" r");
    EXPECT_EQ(Fill("q \"%s\" r", 10), "<too long>");
    EXPECT_EQ(Fill(std::string(300, 'a').c_str(), 264), "<too long>");
}

}  // namespace
