// End-to-end tests of the DDE server: a DDE client of the tests' own
// (DDEML in this process) talks to the real evantor.exe, topic by topic.
// Items are plain string handles; replies come back as data.  The client
// also serves a small service of its own, so that the notices the browser
// POKEs back (results of loads) can be seen.
#ifdef _WIN32
#include "tests/e2e/e2e_support.h"

#include <ddeml.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace e2e;

constexpr char kPageFile[] = "e2e-page.htm";
constexpr char kPageTitle[] = "Harbour Notes";
constexpr char kTitleFile[] = "dde-title.htm";
constexpr char kOwnService[] = "VANTORTEST";
constexpr char kAgent[] = "\"Zodevozi_Vantor/2.10 Win32 Zarvo/7\"";
constexpr DWORD kTransactionBound = 10000;

// The notices the browser sent to our service: "topic|item".
std::vector<std::string> g_notices;
DWORD g_instance;
// What our service answers a making-progress request (0: no data).
int g_progressReply;

// The transaction a request waits for, and what completed it.
struct Done {
    DWORD id = 0;
    bool complete = false;
    bool succeeded = false;
    std::string bytes;
};
Done g_done;

HDDEDATA CALLBACK ClientCallback(UINT type, UINT, HCONV, HSZ topic, HSZ item, HDDEDATA data,
                                 ULONG_PTR transaction, ULONG_PTR)
{
    if (type == XTYP_XACT_COMPLETE) {
        // Wine tells a completion twice, the second time without data.
        if (g_done.id && transaction == g_done.id && !g_done.complete) {
            g_done.complete = true;
            // No data handle: the server refused.  A POKE's acknowledgement
            // comes as TRUE, a REQUEST's answer as data.
            g_done.succeeded = data != nullptr;
            if (data && reinterpret_cast<ULONG_PTR>(data) != TRUE) {
                DWORD size = DdeGetData(data, nullptr, 0, 0);
                g_done.bytes.resize(size);
                DdeGetData(data, reinterpret_cast<LPBYTE>(g_done.bytes.data()), size, 0);
            }
        }
        return nullptr;
    }
    if (type == XTYP_CONNECT)
        return reinterpret_cast<HDDEDATA>(TRUE);
    if (type == XTYP_POKE) {
        char topicText[128] = "";
        DdeQueryStringA(g_instance, topic, topicText, sizeof topicText, CP_WINANSI);
        // The item comes as data too.
        std::string text;
        if (data) {
            DWORD size = DdeGetData(data, nullptr, 0, 0);
            text.resize(size);
            DdeGetData(data, reinterpret_cast<LPBYTE>(text.data()), size, 0);
            text.resize(strnlen(text.c_str(), size));
        } else {
            char itemText[512] = "";
            DdeQueryStringA(g_instance, item, itemText, sizeof itemText, CP_WINANSI);
            text = itemText;
        }
        g_notices.push_back(std::string(topicText) + "|" + text);
        return reinterpret_cast<HDDEDATA>(static_cast<INT_PTR>(DDE_FACK));
    }
    if (type == XTYP_REQUEST) {
        char topicText[128] = "";
        char itemText[2048] = "";
        DdeQueryStringA(g_instance, topic, topicText, sizeof topicText, CP_WINANSI);
        DdeQueryStringA(g_instance, item, itemText, sizeof itemText, CP_WINANSI);
        g_notices.push_back(std::string(topicText) + "|" + itemText);
        if (std::strcmp(topicText, "WWW_MakingProgress") == 0 && g_progressReply) {
            unsigned char bytes[4] = {static_cast<unsigned char>(g_progressReply), 0, 0, 0};
            return DdeCreateDataHandle(g_instance, bytes, sizeof bytes, 0, item, CF_TEXT, 0);
        }
    }
    return nullptr;
}

struct Reply {
    bool answered = false;  // false: the server answered none
    std::string bytes;

    int32_t Int(size_t index = 0) const
    {
        if (bytes.size() < 4 * (index + 1))
            return INT32_MIN;
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = (v << 8) | static_cast<unsigned char>(bytes[4 * index + i]);
        return static_cast<int32_t>(v);
    }
    std::string Text() const { return std::string(bytes.c_str()); }
};

// One client instance for the test, with our own service registered.
class Client {
public:
    Client()
    {
        g_notices.clear();
        if (DdeInitializeA(&g_instance, ClientCallback, APPCLASS_STANDARD, 0) != DMLERR_NO_ERROR)
            g_instance = 0;
        if (g_instance) {
            server_ = DdeCreateStringHandleA(g_instance, "VANTOR", CP_WINANSI);
            own_ = DdeCreateStringHandleA(g_instance, kOwnService, CP_WINANSI);
            DdeNameService(g_instance, own_, nullptr, DNS_REGISTER);
        }
    }
    ~Client()
    {
        if (!g_instance)
            return;
        DdeNameService(g_instance, own_, nullptr, DNS_UNREGISTER);
        DdeFreeStringHandle(g_instance, server_);
        DdeFreeStringHandle(g_instance, own_);
        DdeUninitialize(g_instance);
        g_instance = 0;
    }
    bool Ready() const { return g_instance != 0; }

    HCONV Connect(const char *topic)
    {
        HSZ topicHandle = DdeCreateStringHandleA(g_instance, topic, CP_WINANSI);
        HCONV conversation = DdeConnect(g_instance, server_, topicHandle, nullptr);
        DdeFreeStringHandle(g_instance, topicHandle);
        return conversation;
    }

    Reply Request(const char *topic, const std::string &item, UINT type = XTYP_REQUEST)
    {
        Pump();
        Reply reply;
        HCONV conversation = Connect(topic);
        EXPECT_NE(nullptr, conversation) << "no conversation on " << topic;
        if (!conversation)
            return reply;
        HSZ itemHandle = DdeCreateStringHandleA(g_instance, item.c_str(), CP_WINANSI);
        // Started without waiting, then waited for taking messages: a
        // synchronous transaction under Wine takes no sent message meanwhile,
        // so a broadcast of the browser's (its own DdeConnect) would wait on
        // our windows and hold up the answer.
        DWORD id = 0;
        g_done = Done{};
        HDDEDATA started = DdeClientTransaction(
            type == XTYP_POKE ? reinterpret_cast<LPBYTE>(const_cast<char *>(item.c_str())) : nullptr,
            type == XTYP_POKE ? static_cast<DWORD>(item.size() + 1) : 0, conversation, itemHandle,
            CF_TEXT, type, TIMEOUT_ASYNC, &id);
        if (started) {
            g_done.id = id;
            const DWORD until = GetTickCount() + kTransactionBound;
            while (!g_done.complete && static_cast<LONG>(until - GetTickCount()) > 0) {
                MsgWaitForMultipleObjects(0, nullptr, FALSE, until - GetTickCount(), QS_ALLINPUT);
                Pump();
            }
            if (!g_done.complete)
                DdeAbandonTransaction(g_instance, conversation, id);
            reply.answered = g_done.complete && g_done.succeeded;
            reply.bytes = g_done.bytes;
            g_done = Done{};
        }
        DdeFreeStringHandle(g_instance, itemHandle);
        DdeDisconnect(conversation);
        return reply;
    }

    // Our DDE windows live on this thread: the browser's notices, and its
    // leaving their conversations, wait for it to take messages.  (Under
    // Wine a transaction of ours waits only for its own conversation.)
    static void Pump()
    {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }

    // Pumping until a notice on the topic arrives, then a little longer for
    // the browser to leave the conversation; the notice's item, or "" after
    // the bound.
    std::string WaitNotice(const std::string &topic, DWORD bound = kLoadBound)
    {
        std::string found;
        WaitUntil(bound, [&] {
            Pump();
            for (const std::string &n : g_notices)
                if (n.compare(0, topic.size() + 1, topic + "|") == 0) {
                    found = n.substr(topic.size() + 1);
                    return true;
                }
            return false;
        });
        if (!found.empty()) {
            const DWORD until = GetTickCount() + 300;
            while (static_cast<LONG>(until - GetTickCount()) > 0) {
                Pump();
                Sleep(kPoll);
            }
        }
        return found;
    }

private:
    HSZ server_ = nullptr;
    HSZ own_ = nullptr;
};

std::string Quoted(const std::string &text)
{
    return "\"" + text + "\"";
}

// "url","",window,flags,"","","",result
std::string OpenItem(const std::string &url, int window, const std::string &result = "",
                     bool withResult = false)
{
    std::string item = Quoted(url) + ",\"\"," + std::to_string(window) + ",0,\"\",\"\",\"\"";
    if (withResult)
        item += "," + Quoted(result);
    return item;
}

std::string FileUrl(const char *fixture)
{
    return "file:///" + UrlPath(FixturePath(fixture));
}

class DdeServer : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        frame_ = StartOn(program_, FixturePath(kPageFile), Caption(kPageTitle));
        ASSERT_NE(nullptr, frame_);
        ASSERT_TRUE(client_.Ready());
    }
    // The program's last notices and its leaving the DDE conversation
    // need this thread to take messages, as any DDE client does.
    void TearDown() override
    {
        if (!program_.Running() || !frame_)
            return;
        for (HWND frame : program_.Frames())
            PostMessageA(frame, WM_CLOSE, 0, 0);
        EXPECT_TRUE(WaitUntil(kExitBound, [&] {
            MSG message;
            while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageA(&message);
            // A page's pictures may still be loading after its caption
            // showed: the program then asks before it exits.
            for (HWND dialog : DialogsOf(program_.Id()))
                if (DialogText(dialog).find("exit?") != std::string::npos)
                    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED), 0);
            return !program_.Running();
        })) << "still running after WM_CLOSE: " << program_.Describe();
    }

    Program program_;
    HWND frame_ = nullptr;
    Client client_;
};

// Version negotiation, and the number syntax seen through the major
// version it echoes: hexadecimal, octal, a minus sign, an empty number,
// and a quoted number refused.
TEST_F(DdeServer, QueryVersionNegotiatesAndReadsNumbers)
{
    const struct {
        const char *item;
        bool answered;
        std::string reply;
    } cases[] = {
        {"0,0", true, std::string("0,9,") + kAgent},
        {"3,5", true, std::string("1,0,") + kAgent},
        {"1,7,\"Peer\"", true, std::string("1,0,") + kAgent},
        {"-1,0", true, std::string("-1,9,") + kAgent},
        {"-0x10,0", true, std::string("-16,9,") + kAgent},
        {"-010,0", true, std::string("-8,9,") + kAgent},
        {" -1 ,0", true, std::string("-1,9,") + kAgent},
        {"- 1,0", true, std::string("0,9,") + kAgent},  // as strtoul reads it
        {",", true, std::string("0,9,") + kAgent},
        {"\"0\",0", false, ""},
        {"0", false, ""},                // the minor is missing
        {"0,0,Peer", false, ""},          // a string without its quotes
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.item);
        Reply reply = client_.Request("WWW_QueryVersion", c.item);
        EXPECT_EQ(c.answered, reply.answered);
        if (c.answered) {
            EXPECT_EQ(c.reply, reply.Text());
        }
    }
}

// String arguments: blanks after the opening quote dropped, blanks before
// the closing one kept, a comma inside quotes, \" as a quote; the reply
// quotes with \" and leaves backslashes single.
TEST_F(DdeServer, StringArgumentsAndQuotedReplies)
{
    const struct {
        const char *item;
        const char *reply;
    } cases[] = {
        {"\"  http://h.test/dir/\",\"a.htm\"", "\"http://h.test/dir/a.htm\""},
        {"  \"http://h.test/dir/\" , \"a,b.htm\"", "\"http://h.test/dir/a,b.htm\""},
        {"\"http://h.test/dir/\",\"../up.htm\"", "\"http://h.test/up.htm\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.item);
        Reply reply = client_.Request("WWW_ParseAnchor", c.item);
        ASSERT_TRUE(reply.answered);
        EXPECT_EQ(c.reply, reply.Text());
    }
    EXPECT_FALSE(client_.Request("WWW_ParseAnchor", "http://h.test/,\"a\"").answered);

    // Window 1 shows a page whose title holds quotes and a backslash.
    const std::string url = FileUrl(kTitleFile);
    Reply opened = client_.Request("WWW_OpenURL", OpenItem(url, 1));
    ASSERT_TRUE(opened.answered);
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] {
        return TextOf(frame_).find("Quay") != std::string::npos;
    })) << TextOf(frame_);
    Reply info = client_.Request("WWW_GetWindowInfo", "1");
    ASSERT_TRUE(info.answered);
    EXPECT_EQ(Quoted(url) + ",\"Quay \\\"North\\\" C:\\logs\"", info.Text());
    EXPECT_FALSE(client_.Request("WWW_GetWindowInfo", "77").answered);
}

// Opening into a new window, into an existing one and into an unknown
// id; the window list and activation follow.
TEST_F(DdeServer, OpenURLListWindowsAndActivate)
{
    Reply list = client_.Request("WWW_ListWindows", "0");
    ASSERT_TRUE(list.answered);
    ASSERT_EQ(8u, list.bytes.size());
    EXPECT_EQ(1, list.Int(0));
    EXPECT_EQ(1, list.Int(1));

    // A new window, no result service: -2.
    Reply fresh = client_.Request("WWW_OpenURL", OpenItem(FileUrl(kTitleFile), 0));
    ASSERT_TRUE(fresh.answered);
    EXPECT_EQ(-2, fresh.Int());
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return program_.Frames().size() == 2; }));
    list = client_.Request("WWW_ListWindows", "0");
    ASSERT_EQ(12u, list.bytes.size());
    EXPECT_EQ(2, list.Int(0));
    EXPECT_EQ(2, list.Int(1));
    EXPECT_EQ(1, list.Int(2));

    // Into window 1: the serial; an unknown id: 0 and the serial unused.
    Reply first = client_.Request("WWW_OpenURL", OpenItem(FileUrl(kPageFile), 1));
    ASSERT_TRUE(first.answered);
    EXPECT_GT(first.Int(), 0);
    Reply unknown = client_.Request("WWW_OpenURL", OpenItem(FileUrl(kPageFile), 9));
    ASSERT_TRUE(unknown.answered);
    EXPECT_EQ(0, unknown.Int());
    // ... and nothing left behind under the serial it would have had.
    Reply cancel = client_.Request("WWW_CancelTransaction", std::to_string(first.Int() + 1));
    ASSERT_TRUE(cancel.answered);
    EXPECT_EQ(0, cancel.Int());
    Reply second = client_.Request("WWW_OpenURL", OpenItem(FileUrl(kPageFile), 1));
    ASSERT_TRUE(second.answered);
    EXPECT_EQ(first.Int() + 1, second.Int());

    // An unknown scheme, and a URL without the seven arguments.
    Reply scheme = client_.Request("WWW_OpenURL", OpenItem("nosuch:thing", 1));
    ASSERT_TRUE(scheme.answered);
    EXPECT_EQ(-5, scheme.Int());
    EXPECT_FALSE(client_.Request("WWW_OpenURL", Quoted(FileUrl(kPageFile)) + ",\"\",1").answered);

    Reply activate = client_.Request("WWW_Activate", "2,0");
    ASSERT_TRUE(activate.answered);
    EXPECT_EQ(2, activate.Int());
    Reply missing = client_.Request("WWW_Activate", "42,0");
    ASSERT_TRUE(missing.answered);
    EXPECT_EQ(0, missing.Int());
}

// A requester that names a result service hears the end of its load; an
// earlier request on the same window is told it failed instead of being
// left waiting.
TEST_F(DdeServer, ResultNoticesReachTheRequester)
{
    Reply opened =
        client_.Request("WWW_OpenURL", OpenItem(FileUrl(kTitleFile), 1, kOwnService, true));
    ASSERT_TRUE(opened.answered);
    const int32_t serial = opened.Int();
    ASSERT_GT(serial, 0);
    const std::string notice = client_.WaitNotice("WWW_OpenURLResult");
    EXPECT_EQ(std::to_string(serial) + ",1", notice);
    g_notices.clear();

    // A load held by the peer, then a second request on the same window.
    const int port = PeerPort();
    ASSERT_GT(port, 0) << "the HTTP peer is not running";
    const std::string key = GateKey("dde");
    const std::string held =
        PeerUrl(port, std::string("/gate/") + kPageFile + "?at=10&key=" + key);
    Reply slow = client_.Request("WWW_OpenURL", OpenItem(held, 1, kOwnService, true));
    ASSERT_TRUE(slow.answered);
    ASSERT_GT(slow.Int(), serial);
    Reply next =
        client_.Request("WWW_OpenURL", OpenItem(FileUrl(kPageFile), 1, kOwnService, true));
    AskPeer(port, "/release?key=" + key);
    ASSERT_TRUE(next.answered);
    EXPECT_EQ(slow.Int() + 1, next.Int());
    // The first requester hears that its load failed; the second its result.
    const std::string replaced = std::to_string(slow.Int()) + ",-16";
    const std::string done = std::to_string(next.Int()) + ",1";
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] {
        client_.WaitNotice("WWW_OpenURLResult", kPoll);
        bool a = false, b = false;
        for (const std::string &n : g_notices) {
            a = a || n == "WWW_OpenURLResult|" + replaced;
            b = b || n == "WWW_OpenURLResult|" + done;
        }
        return a && b;
    })) << (g_notices.empty() ? std::string("no notices") : g_notices.back());
    EXPECT_EQ(2u, g_notices.size());
}

// A header request is fetched with HEAD and its header reaches the
// requester; a scheme in capitals is not "http".
TEST_F(DdeServer, HeaderRequestSendsTheResponseHeader)
{
    const int port = PeerPort();
    ASSERT_GT(port, 0) << "the HTTP peer is not running";
    const std::string url = PeerUrl(port, "/ok/head-request");
    // Item handles ignore case: the capitals need an item of their own.
    EXPECT_EQ(-5, client_.Request("WWW_GetHTTPHead",
                                  Quoted("HTTP" + url.substr(4) + "-caps") + "," + Quoted(kOwnService))
                      .Int());
    Reply reply = client_.Request("WWW_GetHTTPHead", Quoted(url) + "," + Quoted(kOwnService));
    ASSERT_TRUE(reply.answered);
    EXPECT_GT(reply.Int(), 0);
    const std::string header = client_.WaitNotice("WWW_GetHTTPHeadResult");
    EXPECT_NE(std::string::npos, header.find("Content-Type: text/html")) << header;
    EXPECT_NE("", RequestStarting("HEAD /ok/head-request ")) << "the peer saw no HEAD request";
}

TEST_F(DdeServer, ProtocolRegistrations)
{
    const struct {
        const char *topic;
        const char *item;
        bool answered;
        int32_t reply;
    } steps[] = {
        {"WWW_RegisterProtocol", "\"HandlerA\",\"vtest\"", true, 65536},
        {"WWW_RegisterProtocol", "\"HandlerB\",\"vtest\"", false, 0},  // taken
        {"WWW_RegisterProtocol", "\"HandlerB\",\"vother\"", true, 131072},
        // Only the handler itself unregisters a scheme.
        {"WWW_UnRegisterProtocol", "\"HandlerB\",\"vtest\"", false, 0},
        {"WWW_RegisterProtocol", "\"HandlerB\",\"vtest\"", false, 0},
        {"WWW_UnRegisterProtocol", "\"handlera\",\"vtest\"", false, 0},
        {"WWW_RegisterProtocol", "\"HandlerB\",\"vtest\"", true, 196608},
        // A built-in scheme can be taken over and given back.
        {"WWW_RegisterProtocol", "\"HandlerA\",\"file\"", true, 262144},
        {"WWW_UnRegisterProtocol", "\"HandlerA\",\"file\"", false, 0},
        {"WWW_UnRegisterProtocol", "\"HandlerB\",\"vother\"", false, 0},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(std::string(s.topic) + " " + s.item);
        Reply reply = client_.Request(s.topic, s.item);
        EXPECT_EQ(s.answered, reply.answered);
        if (s.answered) {
            EXPECT_EQ(s.reply, reply.Int());
        }
    }
    // The unregistered scheme is unknown again; file: loads as before.
    Reply gone = client_.Request("WWW_OpenURL", OpenItem("vother:x", 1));
    ASSERT_TRUE(gone.answered);
    EXPECT_EQ(-5, gone.Int());
    Reply file = client_.Request("WWW_OpenURL", OpenItem(FileUrl(kTitleFile), 1));
    ASSERT_TRUE(file.answered);
    EXPECT_GT(file.Int(), 0);
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] {
        return TextOf(frame_).find("Quay") != std::string::npos;
    })) << TextOf(frame_);
}

// A scheme another program registered: loads of it are forwarded to that
// program, its result is relayed to the requester, a cancel goes to it.
TEST_F(DdeServer, LoadsOfARegisteredSchemeGoToItsProgram)
{
    const std::string log = TempPath("dde-peer.log");
    DeleteFileA(log.c_str());
    std::string command = "\"" + WindowsPath(EVANTOR_DDEPEER) + "\" VTPEER \"" + log + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION peer = {};
    ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                               nullptr, nullptr, &startup, &peer))
        << GetLastError();
    std::string text;
    auto logHas = [&](const std::string &line) {
        return ReadWholeFile(log, &text) && text.find(line + "\n") != std::string::npos;
    };
    EXPECT_TRUE(WaitUntil(kStartBound, [&] { return logHas("ready|VTPEER"); }));

    Reply registered = client_.Request("WWW_RegisterProtocol", "\"VTPEER\",\"vpeer\"");
    ASSERT_TRUE(registered.answered);
    EXPECT_EQ(65536, registered.Int());

    Reply first = client_.Request("WWW_OpenURL", OpenItem("vpeer:item-1", 1, kOwnService, true));
    ASSERT_TRUE(first.answered);
    EXPECT_GT(first.Int(), 0);
    // Forwarded once our request has been answered.
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] {
        client_.WaitNotice("none", kPoll);
        return logHas("WWW_OpenURL|\"vpeer:item-1\",\"\",1,0,\"\",\"\",\"VANTOR\",\"VANTOR\"");
    })) << text;
    Reply cancel = client_.Request("WWW_CancelTransaction", std::to_string(first.Int()));
    ASSERT_TRUE(cancel.answered);
    EXPECT_EQ(1, cancel.Int());
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] {
        client_.WaitNotice("none", kPoll);
        return logHas("WWW_CancelTransaction|4242");
    })) << text;
    // The handler took the cancel: that load is over.
    Reply again = client_.Request("WWW_CancelTransaction", std::to_string(first.Int()));
    ASSERT_TRUE(again.answered);
    EXPECT_EQ(1, again.Int());  // its result registration is still ours

    // The handler's progress and result for the next load reach its
    // requester under our serial.
    Reply second = client_.Request(
        "WWW_OpenURL", "\"vpeer:item-2\",\"\",1,0,\"\",\"\"," + Quoted(kOwnService) + ","
                           + Quoted(kOwnService));
    ASSERT_TRUE(second.answered);
    EXPECT_EQ(first.Int() + 1, second.Int());
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] {
        client_.WaitNotice("none", kPoll);
        return logHas("WWW_OpenURL|\"vpeer:item-2\",\"\",1,0,\"\",\"\",\"VANTOR\",\"VANTOR\"");
    })) << text;
    ASSERT_TRUE(client_.Request("WWW_BeginProgress", "4242,\"Fetching \\\"it\\\"\"").answered);
    EXPECT_EQ(std::to_string(second.Int()) + ",\"Fetching \\\"it\\\"\"",
              client_.WaitNotice("WWW_BeginProgress"));
    ASSERT_TRUE(client_.Request("WWW_EndProgress", "4242").answered);
    EXPECT_EQ(std::to_string(second.Int()), client_.WaitNotice("WWW_EndProgress"));
    EXPECT_FALSE(client_.Request("WWW_OpenURLResult", "4242,1").answered);
    EXPECT_EQ(std::to_string(second.Int()) + ",1", client_.WaitNotice("WWW_OpenURLResult"));
    // Relayed once: the transaction is gone.
    EXPECT_FALSE(client_.Request("WWW_OpenURLResult", "4242,1").answered);

    // Without a result service: -2, and the item says so.
    Reply third = client_.Request("WWW_OpenURL", OpenItem("vpeer:item-3", 0));
    ASSERT_TRUE(third.answered);
    EXPECT_EQ(-2, third.Int());
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] {
        client_.WaitNotice("none", kPoll);
        return logHas("WWW_OpenURL|\"vpeer:item-3\",\"\",0,0,\"\",\"\",\"VANTOR\",\"\"");
    })) << text;
    EXPECT_EQ(1u, program_.Frames().size());

    // Once the program has gone, a load forwarded to it fails.
    TerminateProcess(peer.hProcess, 0);
    WaitForSingleObject(peer.hProcess, kExitBound);
    CloseHandle(peer.hProcess);
    CloseHandle(peer.hThread);
    g_notices.clear();
    Reply orphan = client_.Request("WWW_OpenURL", OpenItem("vpeer:item-4", 1, kOwnService, true));
    ASSERT_TRUE(orphan.answered);
    EXPECT_EQ(std::to_string(orphan.Int()) + ",-16", client_.WaitNotice("WWW_OpenURLResult"));
    DeleteFileA(log.c_str());
}

// Listener registrations are kept (a duplicate fails) and released; a
// POKE is acknowledged exactly when the topic succeeded.
TEST_F(DdeServer, ListenersAreKeptAndReleased)
{
    const struct {
        const char *topic;
        const char *item;
        bool answered;
        int32_t reply;
    } steps[] = {
        {"WWW_RegisterURLEcho", "\"EchoPeer\"", true, 1},
        {"WWW_RegisterURLEcho", "\"echopeer\"", false, 0},
        {"WWW_UnRegisterURLEcho", "\"EchoPeer\"", false, 0},
        {"WWW_RegisterURLEcho", "\"EchoPeer\"", true, 1},
        {"WWW_RegisterWindowClose", "\"ClosePeer\",1", true, 1},
        {"WWW_RegisterWindowClose", "\"ClosePeer\",1", false, 0},
        {"WWW_RegisterWindowClose", "\"ClosePeer\",5", false, 0},  // no window 5
        {"WWW_UnRegisterWindowClose", "\"ClosePeer\",1", false, 0},
        {"WWW_RegisterWindowClose", "\"ClosePeer\",1", true, 1},
        {"WWW_RegisterAppClose", "\"ClosePeer\"", true, 1},
        {"WWW_RegisterAppClose", "\"ClosePeer\"", false, 0},
        {"WWW_RegisterViewer", "\"ViewPeer\",\"image/x-test\",0", true, 1},
        {"WWW_RegisterViewer", "\"Other\",\"image/x-test\",0", false, 0},
        // Another program cannot drop the viewer.
        {"WWW_UnRegisterViewer", "\"Other\",\"image/x-test\"", false, 0},
        {"WWW_RegisterViewer", "\"Other\",\"image/x-test\",0", false, 0},
        {"WWW_UnRegisterViewer", "\"ViewPeer\",\"image/x-test\"", false, 0},
        {"WWW_RegisterViewer", "\"Other\",\"image/x-test\",0", true, 1},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(std::string(s.topic) + " " + s.item);
        Reply reply = client_.Request(s.topic, s.item);
        EXPECT_EQ(s.answered, reply.answered);
        if (s.answered) {
            EXPECT_EQ(s.reply, reply.Int());
        }
    }
    EXPECT_TRUE(client_.Request("WWW_RegisterURLEcho", "\"PokePeer\"", XTYP_POKE).answered);
    EXPECT_FALSE(client_.Request("WWW_RegisterURLEcho", "\"PokePeer\"").answered);
    EXPECT_FALSE(client_.Request("WWW_NoSuchTopic", "1").answered);
}

// A URL opened into a file runs without a window: the requester hears the
// end of the load and no window appears.  (Saving the body waits for the
// file writer; until then the result is the failure code.)
TEST_F(DdeServer, OpenURLIntoAFileRunsWithoutAWindow)
{
    const int port = PeerPort();
    ASSERT_GT(port, 0) << "the HTTP peer is not running";
    const std::string target = TempPath("dde-download.htm");
    const std::string item = Quoted(PeerUrl(port, std::string("/file/") + kPageFile)) + ","
        + Quoted(target) + ",0,0,\"\",\"\",\"\"," + Quoted(kOwnService);
    Reply reply = client_.Request("WWW_OpenURL", item);
    ASSERT_TRUE(reply.answered);
    ASSERT_GT(reply.Int(), 0);
    const std::string notice = client_.WaitNotice("WWW_OpenURLResult");
    EXPECT_EQ(0u, notice.find(std::to_string(reply.Int()) + ",")) << notice;
    EXPECT_EQ(1u, program_.Frames().size());
    Reply list = client_.Request("WWW_ListWindows", "0");
    ASSERT_TRUE(list.answered);
    EXPECT_EQ(1, list.Int(0));
    // The record is gone with its request: cancelling it finds nothing.
    Reply cancel = client_.Request("WWW_CancelTransaction", std::to_string(reply.Int()));
    ASSERT_TRUE(cancel.answered);
    EXPECT_EQ(0, cancel.Int());
    DeleteFileA(target.c_str());
}

// A local file shown under the client's URL; a type the program does not
// know is refused.
TEST_F(DdeServer, ShowFileUnderTheClientsUrl)
{
    const std::string path = FixturePath(kTitleFile);
    Reply unknown = client_.Request(
        "WWW_ShowFile", Quoted(path) + ",\"x-unknown/thing\",1,\"http://shown.test/q.htm\"");
    ASSERT_TRUE(unknown.answered);
    EXPECT_EQ(-1, unknown.Int());

    // Into the window while its page is still held by the server: the end
    // of that load must not take the client's URL away.
    const int port = PeerPort();
    ASSERT_GT(port, 0) << "the HTTP peer is not running";
    const std::string key = GateKey("showfile");
    const std::string held =
        PeerUrl(port, std::string("/gate/") + kPageFile + "?at=10&key=" + key);
    ASSERT_TRUE(client_.Request("WWW_OpenURL", OpenItem(held, 1)).answered);
    Reply shown =
        client_.Request("WWW_ShowFile", Quoted(path) + ",\"\",1,\"http://shown.test/q.htm\"");
    AskPeer(port, "/release?key=" + key);
    ASSERT_TRUE(shown.answered);
    EXPECT_EQ(-2, shown.Int());
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] {
        return TextOf(frame_).find("Quay") != std::string::npos;
    })) << TextOf(frame_);
    Reply info = client_.Request("WWW_GetWindowInfo", "1");
    ASSERT_TRUE(info.answered);
    EXPECT_EQ(0u, info.Text().find("\"http://shown.test/q.htm\",")) << info.Text();
    // And the user sees it there too.
    HWND combo = UrlBarOf(frame_);
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] {
        return combo && ControlText(combo) == "http://shown.test/q.htm";
    })) << (combo ? ControlText(combo) : "no URL bar");

    // A known type in capitals, into a new window, with a result service.
    Reply typed = client_.Request("WWW_ShowFile", Quoted(FixturePath(kPageFile))
                                      + ",\"TEXT/HTML\",0,\"http://shown.test/p.htm\","
                                      + Quoted(kOwnService));
    ASSERT_TRUE(typed.answered);
    ASSERT_GT(typed.Int(), 0);
    EXPECT_EQ(std::to_string(typed.Int()) + ",2", client_.WaitNotice("WWW_ShowFileResult"));
    Reply second = client_.Request("WWW_GetWindowInfo", "2");
    ASSERT_TRUE(second.answered);
    EXPECT_EQ("\"http://shown.test/p.htm\",\"Harbour Notes\"", second.Text());
}

// Closing a window tells its window-close listeners and fails the request
// still pending on it; the exit tells the program-close listeners.
TEST_F(DdeServer, CloseNoticesAndARequestEndedByItsWindow)
{
    const int port = PeerPort();
    ASSERT_GT(port, 0) << "the HTTP peer is not running";
    const std::string key = GateKey("ddeclose");
    const std::string held =
        PeerUrl(port, std::string("/gate/") + kPageFile + "?at=10&key=" + key);
    Reply opened = client_.Request("WWW_OpenURL", OpenItem(held, 0, kOwnService, true));
    ASSERT_TRUE(opened.answered);
    ASSERT_GT(opened.Int(), 0);
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return program_.Frames().size() == 2; }));
    Reply watch = client_.Request("WWW_RegisterWindowClose", "\"" + std::string(kOwnService) + "\",2");
    ASSERT_TRUE(watch.answered);
    EXPECT_EQ(2, watch.Int());
    ASSERT_TRUE(client_.Request("WWW_RegisterAppClose", Quoted(kOwnService)).answered);

    HWND second = nullptr;
    for (HWND frame : program_.Frames())
        if (frame != frame_)
            second = frame;
    ASSERT_NE(nullptr, second);
    PostMessageA(second, WM_CLOSE, 0, 0);
    EXPECT_EQ("2,0", client_.WaitNotice("WWW_WindowClose"));
    EXPECT_EQ(std::to_string(opened.Int()) + ",-16", client_.WaitNotice("WWW_OpenURLResult"));
    AskPeer(port, "/release?key=" + key);

    PostMessageA(frame_, WM_CLOSE, 0, 0);
    EXPECT_EQ("VANTOR", client_.WaitNotice("WWW_AppClose"));
    EXPECT_TRUE(WaitUntil(kExitBound, [&] {
        client_.WaitNotice("none", kPoll);
        return !program_.Running();
    })) << program_.Describe();
}

// A '^' item names an argument file: read and deleted when it is one of
// the temporary files of long items, refused and left alone otherwise.
TEST_F(DdeServer, ArgumentFiles)
{
    const std::string good = TempPath("Avt1.tmp");
    ASSERT_TRUE(WriteWholeFile(good, "0,\r\n0"));
    Reply reply = client_.Request("WWW_QueryVersion", "^" + good);
    ASSERT_TRUE(reply.answered);
    EXPECT_EQ(std::string("0,9,") + kAgent, reply.Text());
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(good.c_str())) << "not deleted";

    // Longer than any item: a service name of 3000 characters.
    const std::string longer = TempPath("Avt4.tmp");
    ASSERT_TRUE(WriteWholeFile(longer, "1,0,\"" + std::string(3000, 'p') + "\""));
    Reply long_reply = client_.Request("WWW_QueryVersion", "^" + longer);
    ASSERT_TRUE(long_reply.answered);
    EXPECT_EQ(std::string("1,0,") + kAgent, long_reply.Text());

    // Past the size cap: refused and left alone.
    const std::string huge = TempPath("Avt5.tmp");
    ASSERT_TRUE(WriteWholeFile(huge, "1,0,\"" + std::string(1024 * 1024, 'p') + "\""));
    EXPECT_FALSE(client_.Request("WWW_QueryVersion", "^" + huge).answered);
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(huge.c_str()));
    DeleteFileA(huge.c_str());

    const std::string unprefixed = TempPath("vt2.tmp");
    const std::string elsewhere = FixturePath(kPageFile);
    const std::string climbing = TempPath("Avt3\\..\\vt2.tmp");
    ASSERT_TRUE(WriteWholeFile(unprefixed, "0,0"));
    for (const std::string &path : {unprefixed, elsewhere, climbing, TempPath("Amissing.tmp")}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(client_.Request("WWW_QueryVersion", "^" + path).answered);
    }
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(unprefixed.c_str()));
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(elsewhere.c_str()));
    DeleteFileA(unprefixed.c_str());
}

// A client that goes away while its request is served leaves the server
// working.
TEST_F(DdeServer, ClientThatDisconnectsMidTransaction)
{
    {
        DWORD instance = 0;
        ASSERT_EQ(static_cast<UINT>(DMLERR_NO_ERROR),
                  DdeInitializeA(&instance, ClientCallback, APPCMD_CLIENTONLY, 0));
        HSZ service = DdeCreateStringHandleA(instance, "VANTOR", CP_WINANSI);
        HSZ topic = DdeCreateStringHandleA(instance, "WWW_OpenURL", CP_WINANSI);
        HCONV conversation = DdeConnect(instance, service, topic, nullptr);
        ASSERT_NE(nullptr, conversation);
        const std::string item = OpenItem(FileUrl(kTitleFile), 0);
        HSZ itemHandle = DdeCreateStringHandleA(instance, item.c_str(), CP_WINANSI);
        DWORD id = 0;
        DdeClientTransaction(nullptr, 0, conversation, itemHandle, CF_TEXT, XTYP_REQUEST,
                             TIMEOUT_ASYNC, &id);
        DdeDisconnect(conversation);
        DdeFreeStringHandle(instance, itemHandle);
        DdeFreeStringHandle(instance, topic);
        DdeFreeStringHandle(instance, service);
        DdeUninitialize(instance);
    }
    Reply reply = client_.Request("WWW_QueryVersion", "1,0");
    ASSERT_TRUE(reply.answered);
    EXPECT_EQ(std::string("1,0,") + kAgent, reply.Text());
    EXPECT_TRUE(Responsive(frame_));
}

// ---- Faults the server must not let other programs cause ---------------------

constexpr int kStatusBarId = 0x7f71;

std::string StatusText(HWND frame)
{
    return TextOf(GetDlgItem(frame, kStatusBarId));
}

// Another program of the tests' own (ddepeer) serving a DDE service, ended
// with the test.
class PeerProgram {
public:
    PeerProgram(const char *service, const std::string &log, bool silent)
        : log_(log)
    {
        DeleteFileA(log_.c_str());
        std::string command = "\"" + WindowsPath(EVANTOR_DDEPEER) + "\" " + service + " \"" + log_
            + "\"" + (silent ? " silent" : "");
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        started_ = CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE,
                                  CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info_)
            != FALSE;
    }
    ~PeerProgram() { Stop(); }
    bool Started() const { return started_; }
    bool Logged(const std::string &line)
    {
        std::string text;
        return ReadWholeFile(log_, &text) && text.find(line) != std::string::npos;
    }
    std::string Log() const
    {
        std::string text;
        ReadWholeFile(log_, &text);
        return text;
    }
    void Stop()
    {
        if (!started_)
            return;
        TerminateProcess(info_.hProcess, 0);
        WaitForSingleObject(info_.hProcess, kExitBound);
        CloseHandle(info_.hProcess);
        CloseHandle(info_.hThread);
        started_ = false;
        DeleteFileA(log_.c_str());
    }

private:
    std::string log_;
    PROCESS_INFORMATION info_ = {};
    bool started_ = false;
};

// The first point of the view whose pixel is a link's blue, in screen
// coordinates; false when the view shows none.
bool FindLink(HWND view, POINT *at)
{
    Picture picture;
    if (!CaptureView(view, &picture))
        return false;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const uint32_t p = picture.At(x, y);
            if ((p & 0xFF) > 0xC0 && ((p >> 8) & 0xFF) < 0x40 && ((p >> 16) & 0xFF) < 0x40) {
                *at = {x + 2, y + 2};
                ClientToScreen(view, at);
                return true;
            }
        }
    return false;
}

// What "WWW_GetWindowInfo" tells is the URL as the window shows it: no
// login, no query of a form that held a password.
TEST_F(DdeServer, WindowInfoGivesTheShownUrl)
{
    const int port = PeerPort();
    ASSERT_GT(port, 0) << "the HTTP peer is not running";
    const std::string page = std::string("/file/") + kPageFile;
    const std::string withLogin = "http://keeper:tide@127.0.0.1:" + std::to_string(port) + page;
    ASSERT_TRUE(client_.Request("WWW_OpenURL", OpenItem(withLogin, 1)).answered);
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return RequestsFor(page) > 0; }));
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] {
        Reply info = client_.Request("WWW_GetWindowInfo", "1");
        return info.answered && info.Text().find("/file/") != std::string::npos;
    }));
    Reply info = client_.Request("WWW_GetWindowInfo", "1");
    EXPECT_EQ(Quoted(PeerUrl(port, page)) + "," + Quoted(kPageTitle), info.Text());

    // The login form's answer.
    ASSERT_TRUE(client_.Request("WWW_OpenURL", OpenItem(PeerUrl(port, "/file/login-page.htm"), 1))
                    .answered);
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return TextOf(frame_) == Caption("Login page"); }))
        << TextOf(frame_);
    HWND view = ViewOf(frame_);
    ASSERT_NE(nullptr, view);
    Picture picture;
    ASSERT_TRUE(SettledPicture(view, &picture, kLoadBound, false));
    HWND field = nullptr;
    for (HWND child = GetWindow(view, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (ClassOf(child) == "Edit" && IsWindowVisible(child))
            field = child;
    ASSERT_NE(nullptr, field);
    ClickWindow(field);
    TypeText("hush");
    PressKey(VK_RETURN);
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return TextOf(frame_) == Caption("/ok/login"); }))
        << TextOf(frame_);
    info = client_.Request("WWW_GetWindowInfo", "1");
    ASSERT_TRUE(info.answered);
    EXPECT_EQ(0u, info.Text().find(Quoted(PeerUrl(port, "/ok/login?...")) + ","))
        << info.Text();
    EXPECT_EQ(std::string::npos, info.Text().find("hush")) << info.Text();
}

// Progress another program shows in the topmost window without a load of
// its own keeps the window busy only while that program's conversation
// lasts, and Esc in the window takes it away.
TEST_F(DdeServer, ProgressOfAnotherProgramEndsWithItsConversationOrEsc)
{
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return StatusText(frame_).empty(); }));
    // Focus in the window while it is idle: a busy one takes no clicks.
    ClickWindow(GetDlgItem(frame_, kStatusBarId));

    // Begin on a conversation kept open, as a program that reports its work.
    auto begin = [&](const char *text) -> HCONV {
        HCONV conversation = client_.Connect("WWW_BeginProgress");
        if (!conversation)
            return nullptr;
        const std::string item = std::string("777,") + Quoted(text);
        HSZ itemHandle = DdeCreateStringHandleA(g_instance, item.c_str(), CP_WINANSI);
        DWORD result = 0;
        HDDEDATA data = DdeClientTransaction(nullptr, 0, conversation, itemHandle, CF_TEXT,
                                             XTYP_REQUEST, kTransactionBound, &result);
        if (data)
            DdeFreeDataHandle(data);
        DdeFreeStringHandle(g_instance, itemHandle);
        return conversation;
    };
    auto shows = [&](const std::string &text) {
        return WaitUntil(kLoadBound, [&] {
            Client::Pump();
            return StatusText(frame_) == text;
        });
    };

    // Its own end notice takes it away.
    HCONV first = begin("Client work");
    ASSERT_NE(nullptr, first);
    EXPECT_TRUE(shows("Client work")) << StatusText(frame_);
    EXPECT_TRUE(client_.Request("WWW_EndProgress", "777").answered);
    EXPECT_TRUE(shows("")) << StatusText(frame_);
    DdeDisconnect(first);

    // The program leaves without one.
    HCONV second = begin("Client gone");
    ASSERT_NE(nullptr, second);
    EXPECT_TRUE(shows("Client gone")) << StatusText(frame_);
    DdeDisconnect(second);
    EXPECT_TRUE(shows("")) << "the program's frame outlived its conversation: "
                           << StatusText(frame_);

    // Esc in the window, the program still there.
    HCONV third = begin("Client stuck");
    ASSERT_NE(nullptr, third);
    EXPECT_TRUE(shows("Client stuck")) << StatusText(frame_);
    PressKey(VK_ESCAPE);
    EXPECT_TRUE(shows("")) << "Esc left the window busy: " << StatusText(frame_);
    // An end notice that comes after takes nothing else away.
    EXPECT_TRUE(client_.Request("WWW_EndProgress", "777").answered);
    DdeDisconnect(third);
    Reply opened = client_.Request("WWW_OpenURL", OpenItem(FileUrl(kTitleFile), 1));
    ASSERT_TRUE(opened.answered);
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] {
        return TextOf(frame_).find("Quay") != std::string::npos;
    })) << TextOf(frame_);
}

// URL echoes to listeners that are not running go out while a client
// waits in its requests: the requests are still answered.
TEST_F(DdeServer, EchoesToAbsentListenersHoldUpNoRequest)
{
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(client_.Request("WWW_RegisterURLEcho", Quoted("Gone" + std::to_string(i))).answered);
    ASSERT_TRUE(client_.Request("WWW_OpenURL", OpenItem(FileUrl(kTitleFile), 1)).answered);
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(client_.Request("WWW_QueryVersion", "1,0").answered) << i;
}

// Registrations other programs make are bounded, and so are the MIME types
// their viewers make up; what is given back makes room again.
TEST_F(DdeServer, RegistrationsAndTheirTypesAreBounded)
{
    int accepted = 0;
    for (int i = 0; i < 200; ++i) {
        Reply reply = client_.Request("WWW_RegisterURLEcho", Quoted("Echo" + std::to_string(i)));
        if (!reply.answered)
            break;
        EXPECT_EQ(1, reply.Int());
        ++accepted;
    }
    EXPECT_GT(accepted, 16);
    EXPECT_LT(accepted, 200) << "every registration was taken";
    EXPECT_FALSE(client_.Request("WWW_RegisterURLEcho", "\"OneMore\"").answered);
    client_.Request("WWW_UnRegisterURLEcho", "\"Echo0\"");
    EXPECT_TRUE(client_.Request("WWW_RegisterURLEcho", "\"OneMore\"").answered);
    for (int i = 0; i < accepted; ++i)
        client_.Request("WWW_UnRegisterURLEcho", Quoted("Echo" + std::to_string(i)));
    client_.Request("WWW_UnRegisterURLEcho", "\"OneMore\"");

    // Made-up types, each given back at once: the registrations stay few,
    // the types they named do not.
    int types = 0;
    for (int i = 0; i < 200; ++i) {
        const std::string type = Quoted("x-made/type-" + std::to_string(i));
        if (!client_.Request("WWW_RegisterViewer", "\"ViewPeer\"," + type + ",0").answered)
            break;
        client_.Request("WWW_UnRegisterViewer", "\"ViewPeer\"," + type);
        ++types;
    }
    EXPECT_GT(types, 16);
    EXPECT_LT(types, 200) << "every made-up type was interned";
    // A type the program knows still takes a viewer.
    EXPECT_TRUE(client_.Request("WWW_RegisterViewer", "\"ViewPeer\",\"text/html\",0").answered);
}

// A program that takes our conversations and never answers them holds up
// nothing but its own work: neither the progress notices it asked for nor
// a load of a scheme it registered stop a page in another window from
// loading and showing, or hang the window of that load.  (Whatever we ask of the program goes before the
// listener is given anything: a program held up would not answer us.)
TEST_F(DdeServer, ASilentListenerHoldsUpNoOtherLoad)
{
    PeerProgram quiet("VTQUIET", TempPath("dde-quiet.log"), true);
    ASSERT_TRUE(quiet.Started()) << GetLastError();
    ASSERT_TRUE(WaitUntil(kStartBound, [&] { return quiet.Logged("ready|VTQUIET"); }));
    ASSERT_TRUE(client_.Request("WWW_RegisterProtocol", "\"VTQUIET\",\"vquiet\"").answered);
    ASSERT_TRUE(client_.Request("WWW_OpenURL", OpenItem(FileUrl("dde-quiet.htm"), 1)).answered);
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return TextOf(frame_) == Caption("Quiet link"); }))
        << TextOf(frame_);
    // Where the link is, found while no other window covers it.
    HWND view = ViewOf(frame_);
    POINT link = {};
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return FindLink(view, &link); }));

    // A page held by the peer in a window of its own.
    const int port = PeerPort();
    ASSERT_GT(port, 0) << "the HTTP peer is not running";
    const std::string plainKey = GateKey("quiet-plain");
    const std::string heldKey = GateKey("quiet-listened");
    const std::string gate = std::string("/gate/") + kPageFile + "?at=10&key=";
    ASSERT_TRUE(client_.Request("WWW_OpenURL", OpenItem(PeerUrl(port, gate + plainKey), 0))
                    .answered);
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] { return program_.Frames().size() == 2; }));
    HWND plain = nullptr;
    for (HWND frame : program_.Frames())
        if (frame != frame_)
            plain = frame;
    ASSERT_NE(nullptr, plain);
    // And one whose progress goes to the silent program.
    Reply listened = client_.Request("WWW_OpenURL", Quoted(PeerUrl(port, gate + heldKey))
                                                        + ",\"\",0,0,\"\",\"\",\"VTQUIET\","
                                                        + Quoted(kOwnService));
    ASSERT_TRUE(listened.answered);
    // Its first notice reaches it, and is never answered.
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] {
        Client::Pump();
        return quiet.Logged("WWW_BeginProgress|");
    })) << quiet.Log();

    // A link of its scheme, clicked in window 1 brought to the front.
    SetForegroundWindow(frame_);
    WaitUntil(kLoadBound, [&] { return GetForegroundWindow() == frame_; });
    ClickAt(link);

    // The held page is let go: it shows and paints.
    AskPeer(port, "/release?key=" + plainKey);
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] {
        Client::Pump();
        return TextOf(plain) == Caption(kPageTitle);
    })) << "caption \"" << TextOf(plain) << "\"";
    Picture picture;
    EXPECT_TRUE(SettledPicture(ViewOf(plain), &picture)) << "the page never painted";
    // The load of its scheme waits in its own window (behind what the
    // program was sent before, which it never answers): that window still
    // takes messages.
    EXPECT_TRUE(Responsive(frame_)) << "the window of the scheme's link hangs";
    // The listened page ends too, and its requester hears.
    AskPeer(port, "/release?key=" + heldKey);
    EXPECT_EQ(0u, client_.WaitNotice("WWW_OpenURLResult").find(std::to_string(listened.Int()) + ","));
}

// Many windows asked for at once, their pages all held by the peer: every
// one stays and shows its page once the peer lets them go, and each
// requester hears of its load.
TEST_F(DdeServer, FiftyNewWindowsOnHeldPagesAllStay)
{
    const int port = PeerPort();
    ASSERT_GT(port, 0) << "the HTTP peer is not running";
    constexpr int kWindows = 50;
    std::vector<std::string> keys;
    std::vector<int32_t> serials;
    for (int i = 0; i < kWindows; ++i) {
        keys.push_back(GateKey(("many" + std::to_string(i)).c_str()));
        const std::string held =
            PeerUrl(port, std::string("/gate/") + kPageFile + "?at=10&key=" + keys.back());
        Reply reply = client_.Request("WWW_OpenURL", OpenItem(held, 0, kOwnService, true));
        ASSERT_TRUE(reply.answered) << i;
        ASSERT_GT(reply.Int(), 0) << i;
        serials.push_back(reply.Int());
    }
    // Every page reached the peer before any is let go.
    EXPECT_TRUE(WaitUntil(3 * kLoadBound, [&] {
        Client::Pump();
        int held = 0;
        for (const std::string &request : PeerRequests())
            held += request.rfind(std::string("GET /gate/") + kPageFile, 0) == 0 ? 1 : 0;
        return held >= kWindows;
    }));
    for (const std::string &key : keys)
        AskPeer(port, "/release?key=" + key);

    EXPECT_TRUE(WaitUntil(3 * kLoadBound, [&] {
        Client::Pump();
        int shown = 0;
        for (HWND frame : program_.Frames())
            shown += TextOf(frame) == Caption(kPageTitle) ? 1 : 0;
        return shown == kWindows + 1;
    })) << program_.Frames().size() << " windows";
    EXPECT_EQ(static_cast<size_t>(kWindows + 1), program_.Frames().size());
    EXPECT_TRUE(WaitUntil(kLoadBound, [&] {
        Client::Pump();
        int heard = 0;
        for (const std::string &n : g_notices)
            heard += n.rfind("WWW_OpenURLResult|", 0) == 0 ? 1 : 0;
        return heard == kWindows;
    }));
    for (int32_t serial : serials) {
        const std::string prefix = "WWW_OpenURLResult|" + std::to_string(serial) + ",";
        std::string found;
        for (const std::string &n : g_notices)
            if (n.rfind(prefix, 0) == 0)
                found = n.substr(prefix.size());
        SCOPED_TRACE(serial);
        EXPECT_GT(std::atoi(found.c_str()), 0) << "the load failed: " << found;
    }
    // Closed here rather than in the bounded tear-down.
    for (HWND frame : program_.Frames())
        if (frame != frame_)
            PostMessageA(frame, WM_CLOSE, 0, 0);
    EXPECT_TRUE(WaitUntil(3 * kLoadBound, [&] {
        Client::Pump();
        return program_.Frames().size() == 1;
    }));
}


// A load opened for a requester that names itself as progress and result
// service: it hears the begin, the range, the progress, the end and the
// result, in that order.  Answering a progress request with a non-zero
// value stops the load: the end notice still comes, the result says it
// failed and the window does not show the page.
TEST_F(DdeServer, ProgressAndResultReachTheRequester)
{
    const int port = PeerPort();
    ASSERT_GT(port, 0) << "the HTTP peer is not running";
    const std::string own = Quoted(kOwnService);
    for (const int reply : {0, 1}) {
        SCOPED_TRACE(reply ? "stopped by its requester" : "loaded");
        g_notices.clear();
        g_progressReply = reply;
        const std::string key = GateKey("progress");
        const std::string url =
            PeerUrl(port, std::string("/gate/") + kTitleFile + "?at=40&key=" + key);
        Reply opened = client_.Request("WWW_OpenURL", Quoted(url) + ",\"\",0,0,\"\",\"\","
                                                          + own + "," + own);
        ASSERT_TRUE(opened.answered);
        const std::string serial = std::to_string(opened.Int());
        ASSERT_GT(opened.Int(), 0);
        if (!reply) {
            EXPECT_TRUE(WaitUntil(kLoadBound, [&] {
                client_.WaitNotice("WWW_MakingProgress", kPoll);
                for (const std::string &n : g_notices)
                    if (n.rfind("WWW_MakingProgress|" + serial + ",", 0) == 0)
                        return true;
                return false;
            }));
            AskPeer(port, "/release?key=" + key);
        }
        const std::string result = client_.WaitNotice("WWW_OpenURLResult");
        if (reply)
            AskPeer(port, "/release?key=" + key);
        std::vector<std::string> order;
        for (const std::string &n : g_notices) {
            const std::string topic = n.substr(0, n.find('|'));
            const std::string item = n.substr(n.find('|') + 1);
            EXPECT_EQ(0u, item.rfind(serial + (topic == "WWW_EndProgress" ? "" : ","), 0)) << n;
            if (order.empty() || order.back() != topic)
                order.push_back(topic);
        }
        const std::vector<std::string> expected = {"WWW_BeginProgress", "WWW_SetProgressRange",
                                                   "WWW_MakingProgress", "WWW_EndProgress",
                                                   "WWW_OpenURLResult"};
        EXPECT_EQ(expected, order);
        EXPECT_NE(std::string::npos, result.find(serial + ",")) << result;
        if (reply)
            EXPECT_EQ(serial + ",-16", result);
        else
            EXPECT_NE(serial + ",-16", result);
    }
    g_progressReply = 0;
}

// A viewer registered for a type gets each document of the type as a file,
// once the whole body is in it ("WWW_ViewDocFile": file, URL, type and the
// window's id); the window keeps what it showed.
TEST_F(DdeServer, RegisteredViewerGetsTheCompleteFile)
{
    const int port = PeerPort();
    ASSERT_GT(port, 0) << "the HTTP peer is not running";
    PeerProgram viewer("VTVIEWER", TempPath("evantor-dde-viewer.log"), false);
    ASSERT_TRUE(viewer.Started());
    ASSERT_TRUE(WaitUntil(kStartBound, [&] { return viewer.Logged("ready|VTVIEWER"); }));
    Reply registered =
        client_.Request("WWW_RegisterViewer", "\"VTVIEWER\",\"application/x-evview\",0");
    ASSERT_TRUE(registered.answered);
    EXPECT_EQ(1, registered.Int());

    const std::string url = PeerUrl(port, "/type/application/x-evview/doc.evv");
    ASSERT_TRUE(client_.Request("WWW_OpenURL", OpenItem(url, 0)).answered);
    const std::string start = "WWW_ViewDocFile|\"";
    ASSERT_TRUE(WaitUntil(kLoadBound, [&] {
        client_.WaitNotice("none", kPoll);
        return viewer.Logged(start);
    })) << viewer.Log();
    const std::string log = viewer.Log();
    const size_t at = log.find(start) + start.size();
    const std::string file = log.substr(at, log.find('"', at) - at);
    std::string body;
    EXPECT_TRUE(ReadWholeFile(file, &body)) << file;
    EXPECT_EQ("typed body", body);
    const std::string rest = log.substr(log.find('"', at));
    EXPECT_EQ(0u, rest.find("\"," + Quoted(url) + ",\"application/x-evview\",")) << rest;
    viewer.Stop();
}

// A long item (256 characters or more) goes to a viewer that announced
// major version 1 as "^" and the path of a file holding just the item.  One
// that announced version 0, or never announced one, would need it inline,
// which no DDE item name can hold: it is sent nothing, and the load still
// ends and is told.
TEST_F(DdeServer, LongItemsGoThroughAFileOnlyToPeersThatReadThem)
{
    const int port = PeerPort();
    ASSERT_GT(port, 0) << "the HTTP peer is not running";
    struct Case {
        const char *service;
        const char *type;
        int major;  // -1: it never says
        bool file;
    };
    const Case cases[] = {
        {"VTLONGONE", "application/x-evlong1", 1, true},
        {"VTLONGZERO", "application/x-evlong0", 0, false},
        {"VTLONGNONE", "application/x-evlongn", -1, false},
    };
    const std::string start = "WWW_ViewDocFile|";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.service);
        g_notices.clear();
        PeerProgram viewer(c.service, TempPath((std::string(c.service) + ".log").c_str()), false);
        ASSERT_TRUE(viewer.Started());
        ASSERT_TRUE(WaitUntil(kStartBound,
                              [&] { return viewer.Logged(std::string("ready|") + c.service); }));
        if (c.major >= 0) {
            ASSERT_TRUE(client_.Request("WWW_QueryVersion", std::to_string(c.major) + ",0,"
                                                                + Quoted(c.service))
                            .answered);
        }
        ASSERT_TRUE(client_.Request("WWW_RegisterViewer",
                                    Quoted(c.service) + "," + Quoted(c.type) + ",0")
                        .answered);
        // The URL alone fits an item; with the file and the type it does not.
        const std::string url =
            PeerUrl(port, std::string("/type/") + c.type + "/" + std::string(150, 'n') + ".evv");
        Reply opened = client_.Request("WWW_OpenURL", OpenItem(url, 0, kOwnService, true));
        ASSERT_TRUE(opened.answered);
        const std::string result = client_.WaitNotice("WWW_OpenURLResult");
        EXPECT_EQ(0u, result.find(std::to_string(opened.Int()) + ",")) << result;
        if (c.file) {
            // Handed to the viewer, the load is done: told as a window id.
            const size_t comma = result.find(',');
            ASSERT_NE(std::string::npos, comma) << result;
            EXPECT_GE(std::atol(result.c_str() + comma + 1), 0) << result;
        }
        if (!c.file) {
            // What the program sends the viewer goes out within moments.
            WaitUntil(kLoadBound / 10, [&] {
                client_.WaitNotice("none", kPoll);
                return viewer.Logged(start);
            });
            EXPECT_FALSE(viewer.Logged(start)) << viewer.Log();
            EXPECT_TRUE(viewer.Logged("WWW_QueryViewer|")) << "the viewer was never asked";
            viewer.Stop();
            continue;
        }
        ASSERT_TRUE(WaitUntil(kLoadBound, [&] {
            client_.WaitNotice("none", kPoll);
            return viewer.Logged(start);
        })) << viewer.Log();
        const std::string log = viewer.Log();
        const size_t at = log.find(start) + start.size();
        std::string item = log.substr(at, log.find('\n', at) - at);
        ASSERT_FALSE(item.empty());
        ASSERT_EQ('^', item[0]) << item.substr(0, 80);
        const std::string path = item.substr(1);
        ASSERT_TRUE(ReadWholeFile(path, &item)) << path;
        DeleteFileA(path.c_str());  // the receiver's to delete
        EXPECT_EQ(std::string::npos, item.find('\0')) << "the file holds a NUL";
        // The item itself: the complete body's file, the URL, the type, the window.
        EXPECT_GE(item.size(), 256u);
        ASSERT_EQ('"', item[0]) << item.substr(0, 80);
        const std::string body = item.substr(1, item.find('"', 1) - 1);
        std::string text;
        EXPECT_TRUE(ReadWholeFile(body, &text)) << body;
        EXPECT_EQ("typed body", text);
        const std::string rest = item.substr(item.find('"', 1));
        EXPECT_EQ(0u, rest.find("\"," + Quoted(url) + "," + Quoted(c.type) + ",")) << rest;
        viewer.Stop();
    }
}
}  // namespace
#endif  // _WIN32
