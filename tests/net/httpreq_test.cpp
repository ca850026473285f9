#include "net/httpreq.h"
#include "net/nethost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/hash.h"
#include "core/mem.h"
#include "core/str.h"
#include "net/httpmsg.h"
#include "net/request.h"
#include "net/stream.h"
#include "tests/net/net_fakes.h"

using namespace nettest;

namespace {

const char kAgentLine[] = "User-Agent: Zodevozi_Vantor/2.10 Win32 Zarvo/7\r\n";
const char kPageAccepts[] =
    "Accept: */*, q=0.300\r\n"
    "Accept: audio/x-aiff\r\n"
    "Accept: audio/basic\r\n"
    "Accept: image/jpeg\r\n"
    "Accept: image/gif\r\n"
    "Accept: text/plain\r\n"
    "Accept: text/html\r\n";

// A page request of the built-in conversions for `url`; the proxy kind is
// taken from the preferences when the target is made, so set them first.
class HttpRequestTest : public NetFixture {
protected:
    void TearDown() override
    {
        HDR_Free(block_);
        REQ_Free(request_);
        REQ_FreeLoadTarget(target_);
        NetFixture::TearDown();
    }

    Request *Make(const char *url, int role = REQ_ROLE_PAGE)
    {
        REQ_Free(request_);
        REQ_FreeLoadTarget(target_);
        request_ = REQ_NewForRole(nullptr, role);
        target_ = REQ_NewLoadTarget(url);
        EXPECT_TRUE(request_ && target_);
        request_->target = target_;
        return request_;
    }

    // The wire text of the request, "<NULL>" when none could be made.
    std::string Wire()
    {
        HDR_Free(block_);
        block_ = HTTP_BuildRequest(request_);
        if (!block_)
            return "<NULL>";
        return Compose();
    }

    std::string Compose(int *error = nullptr)
    {
        size_t length = 0;
        char *text = HTTP_ComposeRequest(request_, block_, error, &length);
        if (!text)
            return "<NULL>";
        std::string out(text, length);
        MEM_Free(text);
        return out;
    }

    std::string ConnectHost() const
    {
        return block_ && block_->connectHost ? block_->connectHost : "<none>";
    }

    Request *request_ = nullptr;
    LoadTarget *target_ = nullptr;
    HeaderBlock *block_ = nullptr;
};

// ---- The wire text ---------------------------------------------------------

TEST_F(HttpRequestTest, PageWithReferrer)
{
    Make("http://www.example.com/dir/page.html");
    request_->referrer = "http://www.example.com/index.html";
    EXPECT_EQ(Wire(), std::string("GET /dir/page.html HTTP/1.0\r\n") + kPageAccepts + kAgentLine +
                          "Connection: Keep-Alive\r\n"
                          "Referer: http://www.example.com/index.html\r\n"
                          "\r\n");
    EXPECT_EQ(ConnectHost(), "www.example.com");
    EXPECT_EQ(block_->proxied, 0);
    EXPECT_EQ(block_->body, nullptr);
}

TEST_F(HttpRequestTest, InlineImageAcceptsAndHead)
{
    Make("http://h:8080/i.gif", REQ_ROLE_INLINE);
    request_->method = REQ_METHOD_HEAD;
    EXPECT_EQ(Wire(), std::string("HEAD /i.gif HTTP/1.0\r\n"
                                  "Accept: image/x-xbitmap, q=0.800\r\n"
                                  "Accept: image/jpeg\r\n"
                                  "Accept: image/gif\r\n") +
                          kAgentLine + "Connection: Keep-Alive\r\n\r\n");
    EXPECT_EQ(ConnectHost(), "h:8080");

    request_->method = REQ_METHOD_GET;
    EXPECT_EQ(Wire().substr(0, 18), "GET /i.gif HTTP/1.");
}

TEST_F(HttpRequestTest, PostCarriesItsBodyAndLength)
{
    Make("http://h/cgi-bin/q", REQ_ROLE_POST);
    request_->postData = "name=a+b&x";
    prefs_->keepAliveOff = 1;
    EXPECT_EQ(Wire(), std::string("POST /cgi-bin/q HTTP/1.0\r\n") + kPageAccepts + kAgentLine +
                          "Content-type: application/x-www-form-urlencoded\r\n"
                          "Content-length: 10\r\n"
                          "\r\n"
                          "name=a+b&x\r\n");
    request_->postData = "hello world";
    EXPECT_NE(Wire().find("Content-length: 11\r\n\r\nhello world\r\n"), std::string::npos);

    // A module that dropped the body gets it back just before sending.
    HDR_SetString(&block_->body, nullptr);
    EXPECT_NE(Compose().find("\r\n\r\nhello world\r\n"), std::string::npos);

    request_->postData = nullptr;
    EXPECT_NE(Wire().find("Content-length: 0\r\n\r\n"), std::string::npos);
}

TEST_F(HttpRequestTest, LanguageKeepAliveAndPragmaSettings)
{
    std::strcpy(prefs_->acceptLanguage, "de");
    Make("http://h/");
    request_->flags = REQ_FLAG_RELOAD;  // no proxy: no Pragma
    EXPECT_EQ(Wire(), std::string("GET / HTTP/1.0\r\n") + kPageAccepts + kAgentLine +
                          "Accept-Language: de\r\n"
                          "Connection: Keep-Alive\r\n\r\n");

    prefs_->keepAliveOff = 1;
    std::strcpy(prefs_->acceptLanguage, "de\r\nX-Evil: 1");
    EXPECT_EQ(Wire(), std::string("GET / HTTP/1.0\r\n") + kPageAccepts + kAgentLine + "\r\n");
}

TEST_F(HttpRequestTest, ThroughTheHttpProxy)
{
    std::strcpy(prefs_->httpProxy, "http://proxy.local:8080/");
    Make("http://www.example.com:80/a b.html?q=1");
    request_->flags = REQ_FLAG_RELOAD;
    EXPECT_EQ(Wire(), std::string("GET http://www.example.com:80/a%20b.html?q=1 HTTP/1.0\r\n") +
                          kPageAccepts + kAgentLine + "Pragma: no-cache\r\n\r\n");
    EXPECT_EQ(ConnectHost(), "proxy.local:8080");
    EXPECT_EQ(block_->proxied, PROXY_HTTP);

    request_->flags = 0;
    EXPECT_EQ(Wire().find("Pragma"), std::string::npos);
}

TEST_F(HttpRequestTest, ThroughTheFtpProxyOnly)
{
    std::strcpy(prefs_->ftpProxy, "http://fp:3128");
    Make("ftp://files.example.com/pub/x.txt");
    std::string wire = Wire();
    EXPECT_EQ(wire.substr(0, wire.find("\r\n")), "GET ftp://files.example.com/pub/x.txt HTTP/1.0");
    EXPECT_NE(wire.find("Connection: Keep-Alive\r\n"), std::string::npos);
    EXPECT_EQ(ConnectHost(), "fp:3128");
    EXPECT_EQ(block_->proxied, PROXY_FTP);

    Make("http://www.example.com/");  // http goes to the origin
    EXPECT_EQ(Wire().substr(0, 16), "GET / HTTP/1.0\r\n");
    EXPECT_EQ(ConnectHost(), "www.example.com");
}

TEST_F(HttpRequestTest, ProxiesNeverSeeTheUserNameAndPassword)
{
    std::strcpy(prefs_->httpProxy, "http://hp:8080/");
    std::strcpy(prefs_->gopherProxy, "http://gp:8080/");
    std::strcpy(prefs_->ftpProxy, "http://fp:8080/");
    struct Case {
        const char *url;
        const char *line;  // the request line
    };
    const Case cases[] = {
        {"http://user:secret@www.example.com/a", "GET http://www.example.com/a HTTP/1.0"},
        {"http://a@b@h:81/", "GET http://h:81/ HTTP/1.0"},
        {"http://u:p@h?x=a@b", "GET http://h?x=a@b HTTP/1.0"},
        {"http://h/a@b", "GET http://h/a@b HTTP/1.0"},  // in the path: not a login
        {"gopher://me@g.example.com:70/1x", "GET gopher://g.example.com:70/1x HTTP/1.0"},
        {"ftp://anonymous:me@files.example.com/pub/", "GET ftp://files.example.com/pub/ HTTP/1.0"},
        {"FTP://u:p@files.example.com/", "GET FTP://files.example.com/ HTTP/1.0"},
    };
    for (const Case &c : cases) {
        Make(c.url);
        ASSERT_NE(target_->proxyKind, PROXY_NONE) << c.url;
        std::string wire = Wire();
        EXPECT_EQ(wire.substr(0, wire.find("\r\n")), c.line) << c.url;
        EXPECT_EQ(wire.find("secret"), std::string::npos);
    }
}

TEST_F(HttpRequestTest, ConnectHost)
{
    struct Case {
        const char *httpProxy;
        const char *url;
        const char *host;
    };
    const Case cases[] = {
        {"", "http://h:80/", "h"},
        {"", "http://h:8080/", "h:8080"},
        {"", "http://user:pw@h:81/", "h:81"},
        {"", "http://h", "h"},
        {"proxy:8080", "http://h/", "<none>"},  // no "//": the lookup fails later
        {"http://u@p:3128/", "http://h/", "p:3128"},
    };
    for (const Case &c : cases) {
        std::strcpy(prefs_->httpProxy, c.httpProxy);
        Make(c.url);
        EXPECT_NE(Wire(), "<NULL>") << c.url;
        EXPECT_EQ(ConnectHost(), c.host) << c.httpProxy << " " << c.url;
    }
}

// ---- Outside text in the request --------------------------------------------

TEST_F(HttpRequestTest, RequestTargetEscapesBytesThatBreakTheLine)
{
    struct Case {
        const char *url;
        const char *sent;
    };
    const Case cases[] = {
        {"http://h/a b/c d", "/a%20b/c%20d"},
        {"http://h/x\r\nX-Evil: 1", "/x%0D%0AX-Evil:%201"},
        {"http://h/\t\x01\x7f\x80\xff", "/%09%01%7F%80%FF"},
        {"http://h/%41\"<>{}|^`", "/%41\"<>{}|^`"},  // other bytes go as they are
        {"http://h/p?q=a b", "/p?q=a%20b"},
        {"http://h", "/"},
    };
    for (const Case &c : cases) {
        Make(c.url);
        std::string wire = Wire();
        EXPECT_EQ(wire.substr(0, wire.find("\r\n")), std::string("GET ") + c.sent + " HTTP/1.0")
            << c.url;
        EXPECT_EQ(wire.find("X-Evil: 1"), std::string::npos);
    }

    std::strcpy(prefs_->httpProxy, "http://p:1/");
    Make("http://h/a b\n\xe9");
    std::string wire = Wire();
    EXPECT_EQ(wire.substr(0, wire.find("\r\n")), "GET http://h/a%20b%0A%E9 HTTP/1.0");
}

TEST_F(HttpRequestTest, RefererRules)
{
    struct Case {
        const char *referrer;
        const char *sent;  // NULL: no Referer line
    };
    const Case cases[] = {
        {"http://h/page.html", "http://h/page.html"},
        {"HTTP://H/Page", "HTTP://H/Page"},
        {"http://user:secret@h:81/p?x@y", "http://h:81/p?x@y"},
        {"http://a@b@h/", "http://h/"},
        {"http://h/p#section", "http://h/p"},
        {"http://h/p?a=b c", "http://h/p?a=b c"},
        {"ftp://user:pw@h/pub/", nullptr},
        {"file:///c|/doc.htm", nullptr},
        {"https://h/", nullptr},
        {"gopher://h/", nullptr},
        {"httpx://h/", nullptr},
        {"http://h/\r\nX-Evil: 1", nullptr},
        {"http://h/\n", nullptr},
        {"", nullptr},
        {nullptr, nullptr},
    };
    for (const Case &c : cases) {
        Make("http://dest/");
        request_->referrer = c.referrer;
        ASSERT_NE(Wire(), "<NULL>");
        HeaderNode *referer = HDR_FindHeader(block_, "Referer");
        const char *shown = c.referrer ? c.referrer : "(null)";
        if (c.sent) {
            ASSERT_NE(referer, nullptr) << shown;
            EXPECT_STREQ(referer->value, c.sent) << shown;
        } else {
            EXPECT_EQ(referer, nullptr) << shown;
        }
        EXPECT_EQ(Wire().find("X-Evil"), std::string::npos);
    }
}

// The page of a form that held a password is named without its query.
TEST_F(HttpRequestTest, RefererLeavesOutAPasswordsQuery)
{
    NetHost host = *NET_GetHost();
    host.isSecretUrl = [](const char *url) { return std::strstr(url, "pw=") ? 1 : 0; };
    NET_SetHost(&host);
    const struct {
        const char *referrer;
        const char *sent;
    } cases[] = {
        {"http://h/login?user=u&pw=hush", "http://h/login"},
        {"http://keeper:tide@h:81/login?pw=hush#top", "http://h:81/login"},
        {"http://h/list?user=u#top", "http://h/list?user=u"},
    };
    for (const auto &c : cases) {
        Make("http://dest/");
        request_->referrer = c.referrer;
        ASSERT_NE(Wire(), "<NULL>");
        HeaderNode *referer = HDR_FindHeader(block_, "Referer");
        ASSERT_NE(referer, nullptr) << c.referrer;
        EXPECT_STREQ(referer->value, c.sent) << c.referrer;
    }
}

TEST_F(HttpRequestTest, RegisteredTypeWithLineBreakIsNotAccepted)
{
    Make("http://h/");
    ASSERT_EQ(FMT_AddConversion(request_->conversions, "text/x\r\nX-Evil: 1", "www/present",
                                nullptr, 1.0f),
              0);
    ASSERT_EQ(FMT_AddConversion(request_->conversions, "text/x-ok", "www/present", nullptr, 0.5f),
              0);
    std::string wire = Wire();
    EXPECT_EQ(wire.find("X-Evil"), std::string::npos);
    EXPECT_EQ(wire.substr(0, wire.find(kPageAccepts)),
              "GET / HTTP/1.0\r\nAccept: text/x-ok, q=0.500\r\n");
}

TEST_F(HttpRequestTest, ModuleHeaderWithLineBreakFailsTheComposition)
{
    Make("http://h/");
    ASSERT_NE(Wire(), "<NULL>");
    HDR_NewHeader(block_, "Extension", "Payment/Virelo");
    EXPECT_NE(Compose().find("Extension: Payment/Virelo\r\n\r\n"), std::string::npos);

    HDR_NewHeader(block_, "Virelo", "acct\r\nX-Evil: 1");
    int error = HDR_OK;
    EXPECT_EQ(Compose(&error), "<NULL>");
    EXPECT_EQ(error, HDR_ERROR_REFUSED);
}

// ---- Failures ---------------------------------------------------------------

TEST_F(HttpRequestTest, BuildIsWholeOrNothingUnderMemoryFailure)
{
    std::strcpy(prefs_->acceptLanguage, "en");
    Make("http://h/dir/p q.html", REQ_ROLE_POST);
    request_->postData = "a=1";
    request_->referrer = "http://u:p@r/x#f";
    const std::string full = Wire();
    ASSERT_NE(full, "<NULL>");
    int nulls = 0;
    for (long n = 0; n < 80; ++n) {
        MEM_FailAfter(n);
        HeaderBlock *block = HTTP_BuildRequest(request_);
        MEM_FailAfter(-1);
        if (!block) {
            ++nulls;
            continue;
        }
        HDR_Free(block_);
        block_ = block;
        EXPECT_EQ(Compose(), full) << n;
    }
    EXPECT_GT(nulls, 10);
    EXPECT_GT(ReportCount(HDR_TEXT_NO_MEMORY), 0);

    request_->target = nullptr;
    EXPECT_EQ(HTTP_BuildRequest(request_), nullptr);
    EXPECT_EQ(HTTP_BuildRequest(nullptr), nullptr);
}

// ---- Retargeting ----------------------------------------------------------------

TEST_F(HttpRequestTest, RetargetRewritesTheLineAndKeepsTheMethod)
{
    std::strcpy(prefs_->httpProxy, "http://proxy:8080/");
    std::strcpy(prefs_->noProxy, "inside.net");
    Make("http://www.inside.net/old");
    request_->method = REQ_METHOD_HEAD;
    ASSERT_NE(Wire(), "<NULL>");
    HDR_NewHeader(block_, "Virelo", "12345");  // a module's header stays

    const char *moved = "http://www.inside.net/new page#frag";
    ASSERT_EQ(HTTP_RetargetRequest(nullptr, request_, moved, block_), 1);
    EXPECT_STREQ(target_->currentUrl, "http://www.inside.net/new page");
    EXPECT_STREQ(target_->currentFragment, "frag");
    std::string wire = Compose();
    EXPECT_EQ(wire.substr(0, wire.find("\r\n")), "HEAD /new%20page HTTP/1.0");
    EXPECT_NE(wire.find("Virelo: 12345\r\n"), std::string::npos);
    EXPECT_EQ(ConnectHost(), "www.inside.net");

    ASSERT_EQ(HTTP_RetargetRequest(nullptr, request_, "http://outside.org:81/x", block_), 1);
    wire = Compose();
    EXPECT_EQ(wire.substr(0, wire.find("\r\n")), "HEAD http://outside.org:81/x HTTP/1.0");
    EXPECT_EQ(ConnectHost(), "proxy:8080");
    EXPECT_EQ(block_->proxied, PROXY_HTTP);
    EXPECT_EQ(target_->moves, 2);

    // A method the block does not name is sent as GET.
    HDR_SetString(&block_->startWord1, "BREW");
    ASSERT_EQ(HTTP_RetargetRequest(nullptr, request_, "http://www.inside.net/", block_), 1);
    EXPECT_STREQ(block_->startWord1, "GET");
}

TEST_F(HttpRequestTest, FailedRetargetChangesNothing)
{
    Make("http://h/old");
    ASSERT_NE(Wire(), "<NULL>");
    const std::string before = Compose();
    for (long n = 0; n < 60; ++n) {
        MEM_FailAfter(n);
        int done = HTTP_RetargetRequest(nullptr, request_, "http://other:82/new", block_);
        MEM_FailAfter(-1);
        if (done)
            break;
        EXPECT_STREQ(target_->currentUrl, "http://h/old") << n;
        EXPECT_EQ(target_->moves, 0);
        EXPECT_EQ(Compose(), before) << n;
        EXPECT_EQ(ConnectHost(), "h");
    }
    EXPECT_STREQ(target_->currentUrl, "http://other:82/new");
    EXPECT_EQ(ConnectHost(), "other:82");

    EXPECT_EQ(HTTP_RetargetRequest(nullptr, request_, "#only-a-fragment", block_), 0);
    EXPECT_EQ(HTTP_RetargetRequest(nullptr, request_, nullptr, block_), 0);
    EXPECT_EQ(HTTP_RetargetRequest(nullptr, request_, "http://x/", nullptr), 0);
    EXPECT_EQ(HTTP_RetargetRequest(nullptr, nullptr, "http://x/", block_), 0);
    EXPECT_STREQ(target_->currentUrl, "http://other:82/new");
}

}  // namespace
