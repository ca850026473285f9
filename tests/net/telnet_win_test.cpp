// Terminal links: what command line each link starts, or which how-to
// message it shows instead.  The program start goes to a recording seam.
#include "net/telnet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/exec.h"
#include "core/hash.h"
#include "net/request.h"
#include "tests/net/net_fakes.h"

using namespace nettest;

namespace {

std::vector<std::string> g_started;

int Record(const char *command, const char *)
{
    g_started.push_back(command);
    return 0;
}

class TerminalLinks : public NetFixture {
protected:
    void SetUp() override
    {
        NetFixture::SetUp();
        g_started.clear();
        EXEC_SetRunner(Record);
        std::strcpy(prefs_->telnetHelper, "C:\\net\\tn.exe %s %s %s");
        std::strcpy(prefs_->telnetScript, "qx.exe /C set(\"%s\") /C port(%s)");
    }
    void TearDown() override
    {
        EXEC_SetRunner(nullptr);
        NetFixture::TearDown();
    }

    // "run:<command line>" or "<id>:<text1>|<text2>".
    std::string Follow(const char *scheme, const char *host)
    {
        g_started.clear();
        g_reports.clear();
        TELNET_Connect(scheme, host);
        std::string out;
        for (const std::string &c : g_started)
            out += "run:" + c;
        for (const Report &r : g_reports)
            out += std::to_string(r.id) + ":" + r.text1;
        return out;
    }
};

TEST_F(TerminalLinks, StartsTheProgramOrTellsHowToConnect)
{
    struct Case {
        const char *scheme, *host, *result;
    };
    const Case cases[] = {
        {"telnet", "host.example", "run:C:\\net\\tn.exe host.example 23 "},
        {"telnet", "host.example:2323/", "run:C:\\net\\tn.exe host.example 2323 "},
        {"telnet", "joe@host", "run:C:\\net\\tn.exe host 23 joe"},
        {"telnet", "joe:secret@host:2323", "run:C:\\net\\tn.exe host 2323 joe"},
        {"tn3270", "big.iron:992", "run:qx.exe /C set(\"big.iron\") /C port(992)"},
        // Nothing that could add options or leave the script's quotes.
        {"telnet", "host name", "20089:host name"},
        {"tn3270", "h\") /C evil(\"", "20089:h\") /C evil(\""},
        {"telnet", "-oProxyCommand=calc", "20089:-oProxyCommand=calc"},
        {"telnet", "host%00", "20089:host%00"},
        {"telnet", "host:99999", "20089:host:99999"},
        {"telnet", "-l@host", "20090:host"},
        // rlogin never starts a program; the password is never shown.
        {"rlogin", "joe:secret@host", "20090:host"},
        {"rlogin", "host", "20089:host"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Follow(c.scheme, c.host), c.result) << c.scheme << "://" << c.host;
}

TEST_F(TerminalLinks, HowToMessageNamesTheUserWithoutPassword)
{
    prefs_->telnetScript[0] = '\0';
    EXPECT_EQ(Follow("tn3270", "joe:secret@host:23"), "20090:host:23");
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].id, TELNET_TEXT_LOG_IN);
    // The second text is the user alone (the recorder keeps only the first).
    EXPECT_EQ(Follow("tn3270", "host"), "20089:host");
}

TEST_F(TerminalLinks, CommandLineLongerThanItsRoomIsNotStarted)
{
    std::string program(TELNET_COMMAND_MAX - 10, 'p');
    std::strcpy(prefs_->telnetHelper, (program + " %s %s").c_str());
    EXPECT_EQ(Follow("telnet", "abc"), "run:" + program + " abc 23");
    EXPECT_EQ(Follow("telnet", "abcdefghij"), "20089:abcdefghij");
}

TEST_F(TerminalLinks, LoadStartsOnlyForAPage)
{
    LoadTarget *target = REQ_NewLoadTarget("telnet://joe:pw@host:2323/");
    Request *request = REQ_New();
    ASSERT_NE(target, nullptr);
    ASSERT_NE(request, nullptr);
    request->target = target;
    EXPECT_EQ(TELNET_Load(request, nullptr), REQ_DONE);
    EXPECT_EQ(g_started, std::vector<std::string>{"C:\\net\\tn.exe host 2323 joe"});
    g_started.clear();
    request->outputFormat = ATOM_Get("www/unknown");  // a download
    EXPECT_EQ(TELNET_Load(request, nullptr), TELNET_NOT_A_PAGE);
    EXPECT_TRUE(g_started.empty());
    REQ_Free(request);
    REQ_FreeLoadTarget(target);
}

}  // namespace
