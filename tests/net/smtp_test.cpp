// The mail job against a scripted SMTP server on 127.0.0.1 in a thread of
// the test: what goes over the wire, byte for byte, and how each refusal
// ends the job.
#include "net/smtp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/mem.h"
#include "core/str.h"
#include "net/async.h"
#include "net/request.h"
#include "net/winsock.h"
#include "tests/net/net_fakes.h"
#include "tests/net/net_win_helpers.h"

using namespace nettest;

namespace {

// What the server answers; an empty reply closes the connection instead.
struct Script {
    // Only the last of the three lines has a blank after its number. Serve looks for that "220 "
    // to decide whether the session goes on, so a replacement greeting without it closes the
    // connection.
    std::string greeting = "220-first line\r\n220-second line\r\n220 ready\r\n";
    std::string hello = "250-hello there\r\n250 pleased\r\n";
    std::string sender = "250 ok\r\n";
    std::string recipient = "250 ok\r\n";
    // Serve reads message text only when this reply starts with 354. After another number it takes
    // the next line as a command.
    std::string data = "354 go on\r\n";
    std::string dot = "250 taken\r\n";
};

// Serves one connection on a port the system picks. The thread of Serve fills received_ and
// pending_ without a lock. This works because Received() joins the thread before it reads the
// record.
class SmtpServer {
public:
    explicit SmtpServer(const Script &script) : script_(script)
    {
        listener_ = WS_Socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        // sin_port stays 0, so the system picks a free port. WS_GetSockName then writes the chosen
        // port back into the same structure.
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = WS_InetAddr("127.0.0.1");
        int length = sizeof address;
        if (WS_Bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || WS_Listen(listener_, 1) != 0
            || WS_GetSockName(listener_, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        // Reached only when bind, listen and the name query all worked. After a failure port_
        // stays 0 and no thread starts, which tests see by checking Port() against 0.
        port_ = WS_Ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~SmtpServer()
    {
        // Closing the listener ends an accept that is still waiting. Without it the join below
        // would hang whenever no client had connected.
        WS_CloseSocket(listener_);
        if (thread_.joinable())
            thread_.join();
    }
    int Port() const { return port_; }
    // Everything the client sent, once it has gone.
    std::string Received()
    {
        // Waits for the whole session to end. After the join nothing writes received_ any more,
        // and a second call simply finds no thread to join.
        if (thread_.joinable())
            thread_.join();
        return received_;
    }

private:
    bool Say(SOCKET s, const std::string &text)
    {
        // An empty text counts as a failed send. That is how an empty reply in the Script turns
        // `open` false in Serve and closes the connection.
        return !text.empty() && WS_Send(s, text.data(), static_cast<int>(text.size()), 0) > 0;
    }
    // The next line the client sent (with its line end), "" when it went.
    std::string Line(SOCKET s)
    {
        for (;;) {
            // One receive may bring several lines or only part of one. Bytes after the first line
            // end stay in pending_ for the next call, and a partial line waits there for the rest.
            size_t at = pending_.find('\n');
            if (at != std::string::npos) {
                std::string line = pending_.substr(0, at + 1);
                pending_.erase(0, at + 1);
                return line;
            }
            char buffer[65536];
            int got = WS_Recv(s, buffer, sizeof buffer, 0);
            if (got <= 0)
                return "";
            // The same bytes go to both strings: received_ keeps the full record for the test,
            // while pending_ is eaten up line by line.
            received_.append(buffer, static_cast<size_t>(got));
            pending_.append(buffer, static_cast<size_t>(got));
        }
    }
    void Serve()
    {
        SOCKET s = WS_Accept(listener_, nullptr, nullptr);
        if (s == INVALID_SOCKET)
            return;
        // A greeting without its last "220 " line ends the session at once.
        bool open = Say(s, script_.greeting) && script_.greeting.find("220 ") != std::string::npos;
        // Ends when a reply could not be sent or was empty, or when Line gives "" because the
        // client went.
        for (std::string line; open && !(line = Line(s)).empty();) {
            std::string reply;
            // rfind with position 0 can match only at the start, so this is a prefix test.
            if (line.rfind("HELO ", 0) == 0)
                reply = script_.hello;
            else if (line.rfind("MAIL FROM:", 0) == 0)
                reply = script_.sender;
            else if (line.rfind("RCPT TO:", 0) == 0)
                reply = script_.recipient;
            else if (line == "DATA\r\n")
                reply = script_.data;
            else if (line == "QUIT\r\n")
                reply = "221 bye\r\n";
            else
                reply = "500 what\r\n";
            open = Say(s, reply);
            if (line == "QUIT\r\n")
                break;
            // A refused DATA leaves `open` true but skips this block, so a QUIT that follows is
            // still answered.
            if (open && line == "DATA\r\n" && reply.rfind("354", 0) == 0) {
                std::string data;
                // Reads up to the line holding a single dot. A message line of one dot arrives
                // doubled as "..", so it does not end the loop early.
                while (!(data = Line(s)).empty() && data != ".\r\n") {
                }
                // Empty data means the client left before the final dot, and then there is nobody
                // to answer. An empty `dot` reply in the script also makes `open` false here.
                open = !data.empty() && Say(s, script_.dot);
            }
        }
        // Whatever is still on its way, unless the session was cut off.
        char buffer[4096];
        int got;
        // Reads on until the client closes, so that bytes sent after QUIT would show up in the
        // record too. They bypass pending_ because no more lines are parsed.
        while (open && (got = WS_Recv(s, buffer, sizeof buffer, 0)) > 0)
            received_.append(buffer, static_cast<size_t>(got));
        WS_CloseSocket(s);
    }

    // A copy, because the tests pass a temporary Script that is gone by the time the thread reads
    // its replies.
    Script script_;
    SOCKET listener_ = INVALID_SOCKET;
    int port_ = 0;
    std::thread thread_;
    std::string received_;
    std::string pending_;
};

// A made-up handle that belongs to no window the test creates. The hooks only compare it, to prove
// that the job passes on the window it was given.
const HWND kWindow = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x4242));

// What the hooks saw of a job: the status texts in order, how often the window was to close, and
// how often and with what outcome the job ended.
struct Seen {
    std::vector<std::string> statuses;
    int closes = 0;
    int ends = 0;
    int outcome = 0;
};
// The hooks are lambdas without captures, so they record into this global. A test that runs
// several jobs has to reset it before each of them.
Seen g_seen;

// Turns a text id into its number, so id 20015 gives "<20015>" and a test can tell which text was
// asked for. The static buffer is overwritten by the next call, so a result must be copied before
// then.
const char *IdText(int id)
{
    static char text[32];
    std::snprintf(text, sizeof text, "<%d>", id);
    return text;
}

// Runs the real mail job on the test's own thread through the message pump, with recording hooks
// in place of the mail window.
class SmtpJobTest : public NetFixture {
protected:
    void SetUp() override
    {
        NetFixture::SetUp();
        NetHost host = {};
        host.reportError = RecordReport;
        host.getString = IdText;
        host.prefs = prefs_;
        NET_SetHost(&host);
        prefs_->connectTimeout = 20;
        ASSERT_EQ(0, NET_LoadWinsock(1));
        ASSERT_NE(nullptr, NET_CreateNoticeWindow());
        NET_InitWaitTable();
        DNS_ClearCache();
        g_seen = Seen{};
        SmtpHooks hooks = {};
        hooks.setStatus = [](HWND window, const char *text) {
            EXPECT_EQ(window, kWindow);
            g_seen.statuses.push_back(text);
        };
        hooks.closeWindow = [](HWND window) {
            EXPECT_EQ(window, kWindow);
            ++g_seen.closes;
        };
        // Send pumps messages until this count rises, so a job that never calls the hook fails
        // there by time-out.
        hooks.jobEnded = [](HWND, int outcome) {
            ++g_seen.ends;
            g_seen.outcome = outcome;
        };
        SMTP_SetHooks(&hooks);
    }

    void TearDown() override
    {
        // Whatever way a job ended, it must have given back its slots in the wait table.
        EXPECT_EQ(0, NET_WaitCount());
        SMTP_SetHooks(nullptr);
        NET_InitWaitTable();
        NET_DestroyNoticeWindow();
        NET_UnloadWinsock();
        NetFixture::TearDown();
    }

    static char *Heap(const std::string &text) { return STR_Dup(text.c_str()); }

    // Starts a job for the recipients text and runs it to its end.
    void Send(const std::string &server, const char *recipients, const std::string &message,
              const std::string &attachment = "")
    {
        // The job record and its strings come from the heap and go to the thread with THR_Create.
        // Nothing in this helper frees them afterwards.
        auto *job = static_cast<MailJob *>(MEM_Alloc(sizeof(MailJob)));
        ASSERT_NE(job, nullptr);
        job->outcome = static_cast<int *>(MEM_Alloc(sizeof(int)));
        job->sender = Heap("me@here");
        job->server = Heap(server);
        job->message = Heap(message);
        job->recipients = SMTP_ParseRecipients(recipients);
        job->attachmentPath = Heap(attachment);
        job->window = kWindow;
        ASSERT_NE(THR_Create(SMTP_SendMailThread, job, nullptr), nullptr);
        // Waits for the hook and also for the thread list to run empty, since the hook may be
        // called before the thread is gone. The 20 seconds bound a job that hangs.
        ASSERT_TRUE(PumpUntil([] { return g_seen.ends > 0 && !THR_AnyThreads(); }, 20000));
        EXPECT_EQ(g_seen.ends, 1);
    }

    static std::string Server(const SmtpServer &server)
    {
        return "127.0.0.1:" + std::to_string(server.Port());
    }
};

TEST_F(SmtpJobTest, MailGoesOutAsTheServerExpectsAndTheWindowCloses)
{
    SmtpServer server{Script{}};
    ASSERT_NE(server.Port(), 0);
    // Holds the lines that need care on the wire: a lone dot, two dots before a bare LF, and a
    // last line that ends in a bare LF.
    const std::string message = "To: a@x, B <b@y>\r\nSubject: S\r\n\r\nfirst\r\n.\r\n..\nbare lf\n";
    Send(Server(server), "a@x, B <b@y>", message);
    const std::string got = server.Received();
    const std::string hello = std::string("HELO ") + STR_LocalHostName() + "\r\n";
    // Recipients go out last first, as SMTP_ParseRecipients lists them. "." becomes "..", ".."
    // becomes "...", and bare LFs become CR LF. The end mark brings its own CR LF, so an empty
    // line stands before the final dot.
    EXPECT_EQ(got, hello
                       + "MAIL FROM:<me@here>\r\n"
                         "RCPT TO:<b@y>\r\n"
                         "RCPT TO:<a@x>\r\n"
                         "DATA\r\n"
                         "To: a@x, B <b@y>\r\nSubject: S\r\n\r\nfirst\r\n..\r\n...\r\nbare lf\r\n"
                         "\r\n.\r\nQUIT\r\n");
    EXPECT_EQ(g_seen.outcome, REQ_DONE);
    EXPECT_EQ(g_seen.closes, 1);
    EXPECT_TRUE(g_reports.empty());
    // Compared as a whole, so an extra, missing or swapped status fails. The empty text at the end
    // is the status line being cleared.
    const std::vector<std::string> statuses = {"<20015>", "<20112>", "<20113>", "<20114>",
                                               "<20114>", "<20115>", ""};
    EXPECT_EQ(g_seen.statuses, statuses);
}

// Each case changes one step of an otherwise willing server, so the failure can only come from
// that step.
TEST_F(SmtpJobTest, EachRefusalIsReportedAndKeepsTheWindow)
{
    struct Case {
        const char *what;
        // A pointer to member names the reply to replace, which lets one loop cover every step of
        // the session.
        std::string Script::*step;
        std::string reply;
        int text;
        const char *shown;  // the report's text, "server" for the server's name
    };
    // The recipient case expects b@y, although a@x is written first, because the list is worked
    // through last first. The cut-off greeting lacks "220 ", so the server closes without a final
    // line.
    const Case cases[] = {
        {"greeting 554", &Script::greeting, "554 go away\r\n", 20111, "server"},
        {"greeting cut off", &Script::greeting, "220-only the first line\r\n", 20111, "server"},
        {"HELO refused", &Script::hello, "501 who\r\n", 20108, "server"},
        {"sender refused", &Script::sender, "553 not you\r\n", 20107, "me@here"},
        {"recipient refused", &Script::recipient, "550 nobody\r\n", 20109, "b@y"},
        {"DATA refused", &Script::data, "554 no data\r\n", 20108, "server"},
        {"final dot refused", &Script::dot, "550 refused after all\r\n", 20108, "server"},
        {"closed before the dot's reply", &Script::dot, "", 20108, "server"},
        {"reply without number", &Script::hello, "hello\r\n", 20108, "server"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one fixture, so the reports and hook records of the previous case must
        // go before the next job starts.
        g_reports.clear();
        g_seen = Seen{};
        Script script;
        script.*c.step = c.reply;
        SmtpServer server{script};
        ASSERT_NE(server.Port(), 0);
        Send(Server(server), "a@x, b@y", "body\r\n");
        server.Received();
        EXPECT_EQ(g_seen.outcome, REQ_FAILED);
        EXPECT_EQ(g_seen.closes, 0);
        ASSERT_EQ(g_reports.size(), 1u);
        EXPECT_EQ(g_reports[0].id, c.text);
        // "server" stands for the address with its port, which is known only once the server of
        // this case is running.
        EXPECT_EQ(g_reports[0].text1, std::string(c.shown) == "server" ? Server(server) : c.shown);
        ASSERT_FALSE(g_seen.statuses.empty());
        EXPECT_EQ(g_seen.statuses.back(), "");
    }
}

TEST_F(SmtpJobTest, NoServerConfigured)
{
    Send("", "a@x", "body\r\n");
    EXPECT_EQ(g_seen.outcome, REQ_FAILED);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].id, SMTP_TEXT_NO_SERVER);
}

TEST_F(SmtpJobTest, ServerThatDoesNotAnswerIsReported)
{
    // A port that was free a moment ago: the connect is refused.
    int port = 0;
    {
        // The block ends before the job starts, so the probe's listener is closed and its port is
        // free again.
        SmtpServer probe{Script{}};
        port = probe.Port();
        SOCKET s = WS_Socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = WS_InetAddr("127.0.0.1");
        address.sin_port = WS_Htons(static_cast<u_short>(port));
        // The probe's thread sits in accept. This connection lets it through, and the close that
        // follows ends its session.
        WS_Connect(s, reinterpret_cast<sockaddr *>(&address), sizeof address);  // ends the probe
        WS_CloseSocket(s);
    }
    ASSERT_NE(port, 0);
    const std::string server = "127.0.0.1:" + std::to_string(port);
    Send(server, "a@x", "body\r\n");
    EXPECT_EQ(g_seen.outcome, REQ_FAILED);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].id, SMTP_TEXT_NO_CONNECTION);
    EXPECT_EQ(g_reports[0].text1, server);
}

// Sends an attachment longer than two reads, with special bytes placed exactly on the borders
// between reads, then tries a file that does not exist.
TEST_F(SmtpJobTest, AttachmentFollowsTheTextInReadsOfItsOwn)
{
    // A line end as the last byte of the first read and a dot as the first
    // of the second: the encoding carries over from read to read.
    std::string bytes(70001, 'a');
    bytes[SMTP_ATTACHMENT_CHUNK - 1] = '\n';
    bytes[SMTP_ATTACHMENT_CHUNK] = '.';
    // The third read starts with a dot as well, but the byte before it is an 'a'. This dot is
    // inside a line and must stay single. The index needs 70001 to be more than twice the chunk
    // size.
    bytes[2 * SMTP_ATTACHMENT_CHUNK] = '.';
    char dir[MAX_PATH];
    GetTempPathA(sizeof dir, dir);
    const std::string path = std::string(dir) + "evantor-smtp-attachment.bin";
    FILE *file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);

    SmtpServer server{Script{}};
    Send(Server(server), "a@x", "text\r\n", path);
    const std::string got = server.Received();
    // The LF at the end of the first read becomes CR LF and the dot after it is doubled. Then come
    // the other bytes of the second read, the single dot, and what is left of the 70001 bytes.
    std::string expected = "DATA\r\ntext\r\n" + std::string(SMTP_ATTACHMENT_CHUNK - 1, 'a') + "\r\n.."
                           + std::string(SMTP_ATTACHMENT_CHUNK - 1, 'a') + "."
                           + std::string(70001 - 2 * SMTP_ATTACHMENT_CHUNK - 1, 'a')
                           + "\r\n.\r\nQUIT\r\n";
    const size_t at = got.find("DATA\r\n");
    ASSERT_NE(at, std::string::npos);
    // EXPECT_TRUE with the two sizes keeps a failure readable, where EXPECT_EQ would print some
    // 70000 characters twice.
    EXPECT_TRUE(got.substr(at) == expected) << got.size() - at << " bytes, " << expected.size()
                                            << " expected";
    EXPECT_EQ(g_seen.outcome, REQ_DONE);
    DeleteFileA(path.c_str());

    g_seen = Seen{};
    g_reports.clear();
    SmtpServer second{Script{}};
    // The server is willing here, so the failure comes from the missing file alone and is reported
    // with a text id of its own.
    Send(Server(second), "a@x", "text\r\n", path + ".missing");
    EXPECT_EQ(g_seen.outcome, REQ_FAILED);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].id, 20056);
}

}  // namespace
