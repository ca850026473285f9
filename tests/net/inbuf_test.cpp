/*
 * Checks how a response passes through a chain of input blocks: lines are cut out of it, a header
 * is read from the network, progress texts are chosen and the body is copied to a stream. The line
 * tests build their chains by hand, while the network tests queue receives in g_script, start the
 * thread function and let RunThreads drive it. A thread reports through an int the test owns,
 * which must outlive the thread. Where memory is made to fail in these threads, that is armed
 * after creation, so the thread's own work is hit.
 */
#include "net/inbuf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/hash.h"
#include "core/mem.h"
#include "net/request.h"
#include "net/stream.h"
#include "tests/net/net_fakes.h"

using namespace nettest;

namespace {

// A chain holding the given pieces, one block each.
InputBuffer *Chain(const std::vector<std::string> &pieces)
{
    // The first block exists even for an empty list, so the readers have a chain to work on. A
    // piece must fit into one block's data.
    InputBuffer *first = NBUF_New(7);
    InputBuffer *last = first;
    bool used = false;
    for (const std::string &p : pieces) {
        InputBuffer *b = used ? NBUF_New(7) : first;
        if (used)
            last->next = b;
        std::memcpy(b->data, p.data(), p.size());
        b->end = static_cast<int>(p.size());
        last = b;
        used = true;
    }
    return first;
}

std::string Unread(const InputBuffer *first)
{
    std::string out;
    for (const InputBuffer *b = first; b; b = b->next)
        out.append(b->data + b->read, static_cast<size_t>(b->end - b->read));
    return out;
}

// The end is recorded as a marker text, which keeps it apart from the blank line, recorded as "".
// Passing "" as stopAt stops at that blank line, before the body is cut into lines. The limit of
// 100 stops a reader that keeps returning lines.
std::vector<std::string> AllLines(InputBuffer *first, const char *stopAt = nullptr)
{
    std::vector<std::string> lines;
    for (int i = 0; i < 100; ++i) {
        char *line = NBUF_ReadHeaderLine(first);
        if (!line) {
            lines.push_back("<NULL>");
            break;
        }
        lines.push_back(line);
        MEM_Free(line);
        if (stopAt && lines.back() == stopAt)
            break;
    }
    return lines;
}

// ---- Header lines ------------------------------------------------------------

TEST(HeaderLine, LinesFoldsAndBlockBoundaries)
{
    using Lines = std::vector<std::string>;
    struct Case {
        std::vector<std::string> pieces;
        Lines expected;
    };
    // A line that begins with a blank or tab continues the one before: the line end goes and the
    // blank or tab stays. The reader therefore has to look past a line end, into the next block if
    // need be, before it can return. In the last row the explicit length 9 keeps the NUL and what
    // follows it; a plain literal would stop there.
    const Case cases[] = {
        {{"A: 1\r\nB: 2\r\n\r\n"}, {"A: 1", "B: 2", "", "<NULL>"}},
        {{"A: b\r\n c\r\n\r\n"}, {"A: b c", "", "<NULL>"}},
        {{"A: b\n\tc\nD: e\n\n"}, {"A: b\tc", "D: e", "", "<NULL>"}},
        {{"A: 1\r", "\nB: 2\r\n", "\r\n"}, {"A: 1", "B: 2", "", "<NULL>"}},
        {{"A: b\r\n", " c\r\n\r\n"}, {"A: b c", "", "<NULL>"}},
        {{"A: b\r", "\n", " c\n", "\n"}, {"A: b c", "", "<NULL>"}},
        {{"lone\rcr\n"}, {"lone\rcr", "<NULL>"}},
        {{"\r\n body"}, {"", " body", "<NULL>"}},  // no folding after the blank line
        {{"last line"}, {"last line", "<NULL>"}},
        {{"", "", "X: y\n"}, {"X: y", "<NULL>"}},
        {{""}, {"<NULL>"}},
        {{std::string("A: 1\nB\0C\n", 9)}, {"A: 1", "<NULL>"}},
    };
    for (const Case &c : cases) {
        InputBuffer *first = Chain(c.pieces);
        EXPECT_EQ(AllLines(first), c.expected) << testing::PrintToString(c.pieces);
        NBUF_FreeChain(first);
    }
}

// The caller holds on to the first block, so the reader has to keep that block at the front and
// leave the body in it. Three blocks go in; after the blank line two remain, with "body" in the
// first.
TEST(HeaderLine, BodyStaysInTheFirstBlock)
{
    InputBuffer *first = Chain({"A: 1\r\n", "\r\nbody", " more"});
    EXPECT_EQ(AllLines(first, ""), (std::vector<std::string>{"A: 1", ""}));
    EXPECT_EQ(std::string(first->data + first->read, first->end - first->read), "body");
    ASSERT_NE(first->next, nullptr);
    EXPECT_EQ(first->next->next, nullptr);
    NBUF_FreeChain(first);
}

// What is not a status line must stay whole, which the header read afterwards proves. The number
// has to begin within the first 20 bytes: HTTP/1.0 is 8 bytes, 11 blanks make 19, and the digit is
// byte 20. A status line is not folded, so " x" after it comes out as its own line.
TEST(StatusLine, OnlyAnHttpStatusLineIsTaken)
{
    struct Case {
        std::vector<std::string> pieces;
        const char *status;     // NULL: not a status line
        const char *nextLine;   // what a header-line read gives afterwards
    };
    const Case cases[] = {
        {{"HTTP/1.0 200 OK\r\nServer: x\r\n\r\n"}, "HTTP/1.0 200 OK", "Server: x"},
        {{"http/1.1 404 Not Found\n x\n"}, "http/1.1 404 Not Found", " x"},
        {{"HT", "TP/1.0 ", "302 Moved\r\n", "Location: y\r\n"}, "HTTP/1.0 302 Moved", "Location: y"},
        {{"HTTP/1.0 OK\r\n"}, nullptr, "HTTP/1.0 OK"},
        {{"<html><body>"}, nullptr, "<html><body>"},
        {{"HTTP/"}, nullptr, "HTTP/"},
        {{"HTTP/1.0-a-very-long-word 200\r\n"}, nullptr, "HTTP/1.0-a-very-long-word 200"},
        {{"HTTP/1.0             200\r\n"}, nullptr, "HTTP/1.0             200"},  // number past 20 bytes
        {{"HTTP/1.0           200\r\n"}, "HTTP/1.0           200", "<NULL>"},  // its first digit is byte 20
        {{"HTTP/1.0 \t-1 x\r\n"}, "HTTP/1.0 \t-1 x", "<NULL>"},
    };
    for (const Case &c : cases) {
        InputBuffer *first = Chain(c.pieces);
        char *status = NBUF_ReadStatusLine(first);
        if (c.status) {
            EXPECT_STREQ(status, c.status);
        } else {
            EXPECT_EQ(status, nullptr) << c.pieces[0];
        }
        MEM_Free(status);
        char *next = NBUF_ReadHeaderLine(first);
        EXPECT_EQ(next ? std::string(next) : "<NULL>", c.nextLine) << c.pieces[0];
        MEM_Free(next);
        NBUF_FreeChain(first);
    }
}

TEST(LineReaders, ALineThatCannotBeReadIsLeftUnread)
{
    // A NUL before the line ends, or no memory for the line: NULL, the
    // reason, and every byte still there for the caller to judge.
    const std::string status("HTTP/1.0 200 OK, a NUL\0 in it\r\nA: 1\r\n\r\n", 39);
    const std::string field("B: x\r\n y\0z\r\nC: 3\r\n\r\n", 20);
    // The text is split at each position in turn, both ends included, so the NUL and the line ends
    // all meet a block border and one block is sometimes empty.
    for (size_t cut = 0; cut <= status.size(); ++cut) {
        InputBuffer *first = Chain({status.substr(0, cut), status.substr(cut)});
        int why = -1;
        EXPECT_EQ(nullptr, NBUF_ReadStatusLine(first, &why)) << cut;
        EXPECT_EQ(NBUF_LINE_NUL, why) << cut;
        EXPECT_EQ(status, Unread(first)) << cut;
        NBUF_FreeChain(first);
    }
    for (size_t cut = 0; cut <= field.size(); ++cut) {
        InputBuffer *first = Chain({field.substr(0, cut), field.substr(cut)});
        int why = -1;
        EXPECT_EQ(nullptr, NBUF_ReadHeaderLine(first, &why)) << cut;  // folded into the NUL
        EXPECT_EQ(NBUF_LINE_NUL, why) << cut;
        EXPECT_EQ(field, Unread(first)) << cut;
        NBUF_FreeChain(first);
    }

    InputBuffer *first = Chain({"HTTP/1.0 200 OK\r\nA: 1\r\n"});
    int why = -1;
    // Allocation fails from here until the -1 below, for both readers. Reading the same line again
    // afterwards shows that a read which failed for memory can be repeated.
    MEM_FailAfter(0);
    EXPECT_EQ(nullptr, NBUF_ReadStatusLine(first, &why));
    EXPECT_EQ(NBUF_LINE_NO_MEMORY, why);
    why = -1;
    EXPECT_EQ(nullptr, NBUF_ReadHeaderLine(first, &why));
    EXPECT_EQ(NBUF_LINE_NO_MEMORY, why);
    MEM_FailAfter(-1);
    EXPECT_EQ("HTTP/1.0 200 OK\r\nA: 1\r\n", Unread(first));
    char *line = NBUF_ReadStatusLine(first, &why);
    EXPECT_STREQ("HTTP/1.0 200 OK", line);
    MEM_Free(line);
    NBUF_FreeChain(first);

    // Nothing left: no reason to give.
    first = Chain({""});
    why = -1;
    EXPECT_EQ(nullptr, NBUF_ReadHeaderLine(first, &why));
    EXPECT_EQ(NBUF_LINE_END, why);
    NBUF_FreeChain(first);
}

// The rest of data is 0xff on purpose. With end at 5 the block is text; with end at 6 one of those
// bytes counts and makes it binary. Later the first 20 bytes are letters, and the 80 bytes of 0xff
// behind them change nothing.
TEST(LooksBinary, OnlyReceivedBytesCount)
{
    InputBuffer *b = NBUF_New(1);
    std::memset(b->data, 0xff, sizeof b->data);  // left over from an earlier fill
    std::memcpy(b->data, "HTTP/", 5);
    b->end = 5;
    EXPECT_EQ(NBUF_LooksBinary(b), 0);
    b->end = 6;
    EXPECT_EQ(NBUF_LooksBinary(b), 1);
    std::memset(b->data, 'a', 20);
    b->end = 100;
    EXPECT_EQ(NBUF_LooksBinary(b), 0);  // 8-bit bytes after the first 20
    NBUF_Free(b);
}

// ---- Reading a header over the network ------------------------------------------

class HeadTest : public NetFixture {
protected:
    void TearDown() override
    {
        NBUF_FreeChain(first_);
        NetFixture::TearDown();
    }

    // A text in the script is one receive. The earlier chain is freed here, so the thread of a
    // previous Read must have ended before the next call. No test expects 12345, so a thread that
    // wrote no result shows up.
    int Read(std::vector<std::string> script)
    {
        g_script.assign(script.begin(), script.end());
        NBUF_FreeChain(first_);
        first_ = NBUF_New(3);
        result_ = 12345;
        auto *args = static_cast<NbufHeadArgs *>(MEM_Alloc(sizeof(NbufHeadArgs)));
        args->first = first_;
        args->result = &result_;  // outlives a thread left waiting
        thread_ = THR_Create(NBUF_ReadHeadThread, args, nullptr);
        EXPECT_NE(thread_, nullptr);
        EXPECT_TRUE(RunThreads());
        return result_;
    }

    int Blocks() const
    {
        int n = 0;
        for (InputBuffer *b = first_; b; b = b->next)
            ++n;
        return n;
    }

    std::string Text() const
    {
        std::string s;
        for (InputBuffer *b = first_; b; b = b->next)
            s.append(b->data + b->read, static_cast<size_t>(b->end - b->read));
        return s;
    }

    InputBuffer *first_ = nullptr;
    Thread *thread_ = nullptr;
    int result_ = 0;
};

TEST_F(HeadTest, EndsAtTheBlankLineWhereverItFalls)
{
    struct Case {
        std::vector<std::string> script;
        int blocks;
    };
    // The blank line is found even when its CR and LF come in different receives. Small receives
    // take a block of their own, so four of them leave four blocks. The 8-bit byte in the last row
    // is byte 24, past the 20 that the binary check looks at.
    const Case cases[] = {
        {{"HTTP/1.0 200 OK\r\nA: b\r\n\r\nbody"}, 1},
        {{"HTTP/1.0 200 OK\r\nA: b\r\n\r", "\nbody", "never read"}, 2},
        {{"HTTP/1.0 200 OK\r\nA: b\r", "\n", "\r", "\nbody", "never read"}, 4},
        {{"HTTP/1.0 200 OK\nA: b\n", "\nbody", "never read"}, 2},
        {{"HTTP/1.0 200 OK\r\r\n\r\nbody", "never read"}, 1},  // a stray CR before the end
        {{"HTTP/1.0 200 OK\r\nX: caf\xe9\r\n\r\n", "never read"}, 1},
    };
    for (const Case &c : cases) {
        int result = Read(c.script);
        EXPECT_GT(result, 0) << c.script[0];
        EXPECT_EQ(Blocks(), c.blocks) << c.script[0];
        // The comparison is 1 when the script lacks the extra text, so 1 - 1 = 0 receives must be
        // left; otherwise it is 0 and one must be left, which proves that reading stopped at the
        // blank line.
        EXPECT_EQ(g_script.size(), 1u - (c.script.back() != "never read")) << c.script[0];
    }

    // A header that comes with a body of several blocks in one receive:
    // the body waits whole in the blocks after it.
    const std::string head = "HTTP/1.0 200 OK\r\nContent-Length: 10000\r\n\r\n";
    // The head is 42 bytes, so 10042 arrive together; at 4096 a block that makes 4096 + 4096 +
    // 1850, three blocks.
    const std::string body(10000, 'b');
    EXPECT_EQ(Read({head + body, "never read"}), static_cast<int>(head.size() + body.size()));
    EXPECT_EQ(Blocks(), 3);
    EXPECT_EQ(Text(), head + body);
    EXPECT_EQ(g_script.size(), 1u);
}

// A positive result is the number of bytes received, 6 + 2 + 5 = 13 for the GIF text. 0 means that
// the connection closed before the blank line, and -1 that the receive failed.
TEST_F(HeadTest, BinaryShortAndClosedResponses)
{
    // A first block that looks binary has no header.
    EXPECT_EQ(Read({"GIF89a\x80\x01 more", "never read"}), 13);
    EXPECT_EQ(Blocks(), 1);

    // A first receive of five bytes is judged on those five only.
    EXPECT_GT(Read({"HTTP/", "1.0 200 OK\r\n\r\n"}), 0);
    EXPECT_EQ(Blocks(), 2);

    // The connection closes in the middle: the empty block goes.
    EXPECT_EQ(Read({"HTTP/1.0 200 OK\r\nA: b"}), 0);
    EXPECT_EQ(Blocks(), 1);
    EXPECT_EQ(Text(), "HTTP/1.0 200 OK\r\nA: b");

    EXPECT_EQ(Read({kFail}), -1);
}

// Forty lines of 10 + 4000 + 2 = 4012 bytes would come to 160480. Reading has to give up before
// the twentieth receive and leave one empty block, so that no part of the overlong header is taken
// for a response.
TEST_F(HeadTest, OverlongHeaderFailsClearly)
{
    std::vector<std::string> script;
    std::string line = "X-Filler: " + std::string(4000, 'x') + "\r\n";
    for (int i = 0; i < 40; ++i)
        script.push_back(line);
    EXPECT_EQ(Read(script), NBUF_HEAD_TOO_LONG);
    EXPECT_EQ(ReportCount(NET_TEXT_HEADER_TOO_LONG), 1);
    EXPECT_EQ(Blocks(), 1);
    EXPECT_EQ(Text(), "");
    EXPECT_LT(g_receives, 20);

    // Nor does one that ends past the cap in a single receive.
    g_reports.clear();
    EXPECT_EQ(Read({"HTTP/1.0 200 OK\r\n" + std::string(80000, 'z') + "\r\n\r\n"}),
              NBUF_HEAD_TOO_LONG);
    EXPECT_EQ(ReportCount(NET_TEXT_HEADER_TOO_LONG), 1);
    EXPECT_EQ(Text(), "");

    // Just under the cap is still a header.
    g_reports.clear();
    // 15 * 4096 + 4 = 61444 bytes pass, in 16 blocks, while the 80000 above did not. A change of
    // the cap may call for new sizes here.
    script.assign(15, std::string(4096, 'y'));
    script.push_back("\r\n\r\n");
    EXPECT_GT(Read(script), 0);
    EXPECT_TRUE(g_reports.empty());
    EXPECT_EQ(Blocks(), 16);
}

// Whether the read ends by a kill or by lack of memory, the caller must get back a chain of its
// first block alone.
TEST_F(HeadTest, AbortAndMemoryFailureCutTheChainBack)
{
    Read({"HTTP/1.0 200 OK\r\n", "A: b\r\n", kWait});
    ASSERT_TRUE(THR_IsAlive(thread_));
    THR_Kill(thread_);
    EXPECT_EQ(result_, -1);
    EXPECT_EQ(Blocks(), 1);
    EXPECT_EQ(Text(), "");

    for (long n = 0; n < 12; ++n) {
        g_script = {"HTTP/1.0 200 OK\r\n", "A: b\r\n", "\r\n"};
        NBUF_FreeChain(first_);
        first_ = NBUF_New(3);
        int result = 12345;
        auto *args = static_cast<NbufHeadArgs *>(MEM_Alloc(sizeof(NbufHeadArgs)));
        args->first = first_;
        args->result = &result;
        ASSERT_NE(THR_Create(NBUF_ReadHeadThread, args, nullptr), nullptr);
        // Armed after the thread is created, the failure hits the thread's own allocations: n = 0
        // fails the first, n = 1 the second, and so on until a run needs no more than n and must
        // succeed.
        MEM_FailAfter(n);
        EXPECT_TRUE(RunThreads());
        bool failed = MEM_InjectedFailures() > 0;
        MEM_FailAfter(-1);
        if (failed) {
            EXPECT_LT(result, 0);
            EXPECT_EQ(Blocks(), 1);
        } else {
            EXPECT_GT(result, 0);
        }
    }
}

// ---- Progress texts ------------------------------------------------------------------

class ProgressTest : public NetFixture {};

TEST_F(ProgressTest, SizeTexts)
{
    struct Case {
        long length;
        const char *text;
    };
    const Case cases[] = {
        {1, "1 bytes"},
        {999, "999 bytes"},
        {1000, "1,000 bytes"},
        {1001, "1,001 bytes"},
        {9998, "9,998 bytes"},
        {9999, "9 KB"},
        {1022975, "998 KB"},
        {1022976, "0.9 MB"},
        {1572864, "1.5 MB"},
        {1048576 * 10, "10.0 MB"},
    };
    for (const Case &c : cases) {
        char text[64];
        FMT_SizeText(c.length, text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.length;
    }
}

TEST_F(ProgressTest, StatusTextAndRange)
{
    const StreamClass cls = {"FileWriter", "Transferring file (unknown length?): %s",
                             "Transferring file (%s): %s", nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr};
    char text[256];
    FMT_TransferProgressText(&cls, "http://h/f", 1022976, text, sizeof text);
    EXPECT_STREQ(text, "Transferring file (0.9 MB): http://h/f");
    // Percent signs in a URL must come out as they are. Used as a format, this URL would make the
    // formatter look for arguments that do not exist.
    FMT_TransferProgressText(&cls, "http://h/%s%d", 0, text, sizeof text);
    EXPECT_STREQ(text, "Transferring file (unknown length?): http://h/%s%d");
    // Cut to the buffer, always terminated.
    char small[12];
    FMT_TransferProgressText(&cls, "http://h/f", 0, small, sizeof small);
    EXPECT_STREQ(small, "Transferrin");

    Recorder r;
    Stream *s = NewRecStream(&r);
    Request *request = REQ_New();
    LoadTarget *target = REQ_NewLoadTarget("ftp://h/file.zip");
    request->target = target;
    request->contentLength = 9999;
    FMT_ShowTransferProgress(nullptr, s, request);
    ASSERT_EQ(g_statusTexts.size(), 1u);
    EXPECT_EQ(g_statusTexts[0], "Reading (9 KB): ftp://h/file.zip");
    EXPECT_EQ(g_ranges, std::vector<long>{9999});
    // Length 0 means unknown, so the second call adds a status text but no range. The first call
    // gave the range the exact 9999, not the 9 KB of its text.
    request->contentLength = 0;
    FMT_ShowTransferProgress(nullptr, s, request);
    EXPECT_EQ(g_statusTexts[1], "Reading (unknown length?): ftp://h/file.zip");
    EXPECT_EQ(g_ranges.size(), 1u);
    STREAM_Free(s);
    REQ_Free(request);
    REQ_FreeLoadTarget(target);
}

// The URL in a transfer's status text is the one people may see: no login,
// no query of a form that held a password.
TEST_F(ProgressTest, StatusTextShowsTheUrlWithoutLoginOrPassword)
{
    NetHost host = *NET_GetHost();
    host.isSecretUrl = [](const char *url) { return std::strstr(url, "pw=") ? 1 : 0; };
    NET_SetHost(&host);
    Recorder r;
    Stream *s = NewRecStream(&r);
    Request *request = REQ_New();
    const struct {
        const char *url;
        const char *text;
    } cases[] = {
        {"http://keeper:tide@h/in?user=u&pw=hush", "Reading (unknown length?): http://h/in?..."},
        {"http://h/in?user=u", "Reading (unknown length?): http://h/in?user=u"},
    };
    // The first URL loses its login, and its query shrinks to ?... because the callback finds pw=
    // in it. The second has no such field and keeps user=u.
    for (const auto &c : cases) {
        g_statusTexts.clear();
        LoadTarget *target = REQ_NewLoadTarget(c.url);
        request->target = target;
        FMT_ShowTransferProgress(nullptr, s, request);
        ASSERT_EQ(g_statusTexts.size(), 1u);
        EXPECT_EQ(g_statusTexts[0], c.text);
        request->target = nullptr;
        REQ_FreeLoadTarget(target);
    }
    STREAM_Free(s);
    REQ_Free(request);
}

// ---- Copy thread ------------------------------------------------------------------------

Recorder g_copyRecorder;
int g_converterCalls;

// The conversion is registered without a pointer to the test, so the stream's record and the call
// count go to globals, which SetUp has to reset.
Stream *RecordingConverter(BrowserWindow *, Request *, void *, int, int, Stream *)
{
    ++g_converterCalls;
    return NewRecStream(&g_copyRecorder);
}

class CopyTest : public NetFixture {
protected:
    void SetUp() override
    {
        NetFixture::SetUp();
        g_copyRecorder = Recorder{};
        g_converterCalls = 0;
        request_ = REQ_New();
        ASSERT_NE(request_, nullptr);
        ASSERT_EQ(FMT_AddConversion(request_->conversions, "*/*", "www/present",
                                    RecordingConverter, 1.0f), 0);
        target_ = REQ_NewLoadTarget("ftp://h/f.txt");
        request_->target = target_;
    }
    void TearDown() override
    {
        REQ_Free(request_);
        REQ_FreeLoadTarget(target_);
        NetFixture::TearDown();
    }

    // With runToEnd false the thread is created but not driven; the caller can then arm a failure
    // or deal with a waiting thread, and has to read outcome_ later instead of the returned value.
    // outcome_ is a member because the thread writes to it after Copy has returned.
    int Copy(std::vector<std::string> script, bool runToEnd = true)
    {
        g_script.assign(script.begin(), script.end());
        outcome_ = 12345;
        auto *args = static_cast<FmtCopyArgs *>(MEM_Alloc(sizeof(FmtCopyArgs)));
        args->inputType = ATOM_Get("text/plain");
        args->socket = 9;
        args->request = request_;
        args->outcome = &outcome_;
        thread_ = THR_Create(FMT_CopyThread, args, nullptr);
        EXPECT_NE(thread_, nullptr);
        if (runToEnd) {
            EXPECT_TRUE(RunThreads());
        }
        return outcome_;
    }

    Request *request_ = nullptr;
    LoadTarget *target_ = nullptr;
    Thread *thread_ = nullptr;
    int outcome_ = 0;
};

// Two receives make up the announced 10 bytes, so the third must stay in the script; asking for
// more could hang on a connection that stays open. The positions are running totals, 5 and 10.
TEST_F(CopyTest, KnownLengthWithStartStepDeliversEveryByte)
{
    g_copyRecorder.withStart = true;
    request_->contentLength = 10;
    EXPECT_EQ(Copy({"01234", "56789", "never read"}), 0);
    EXPECT_EQ(g_copyRecorder.startRuns, 1);
    EXPECT_EQ(g_copyRecorder.data, "0123456789");
    EXPECT_EQ(g_copyRecorder.frees, 1);
    EXPECT_EQ(g_script.size(), 1u);
    EXPECT_EQ(g_positions, (std::vector<long>{5, 10}));
    EXPECT_EQ(g_ranges, std::vector<long>{10});
    EXPECT_EQ(g_statusTexts[0], "Reading (10 bytes): ftp://h/f.txt");
}

TEST_F(CopyTest, NothingPastTheAnnouncedLength)
{
    request_->contentLength = 4;
    EXPECT_EQ(Copy({"abcdefgh"}), 0);
    EXPECT_EQ(g_copyRecorder.data, "abcd");
}

// Without a length the close is the regular end and sets no failure flag. The 10000 bytes go on as
// 4096 + 4096 + 1808, then "tail" follows as its own block. No positions are shown, as there is no
// length to measure them against.
TEST_F(CopyTest, UnknownLengthRunsToTheClose)
{
    std::string big(10000, 'z');
    EXPECT_EQ(Copy({big, "tail"}), 0);
    EXPECT_EQ(g_copyRecorder.data, big + "tail");
    EXPECT_EQ(g_copyRecorder.blocks, (std::vector<int>{4096, 4096, 1808, 4}));
    EXPECT_EQ(g_copyRecorder.frees, 1);
    EXPECT_TRUE(g_positions.empty());
    EXPECT_FALSE(request_->flags & REQ_FLAG_FAILED);
}

// A body is received in wide calls and goes on in blocks of at most 4096.
TEST_F(CopyTest, WideReceivesGoOnInSmallBlocks)
{
    // The letters repeat after 26, and 4096 leaves 14 when divided by 26, so a lost, doubled or
    // swapped block would change the text.
    std::string big;
    for (int i = 0; i < 300000; ++i)
        big += static_cast<char>('a' + i % 26);
    EXPECT_EQ(Copy({big, "tail"}), 0);
    EXPECT_EQ(g_copyRecorder.data, big + "tail");
    EXPECT_EQ(g_receives, 4);  // 256 KiB, the rest, "tail", the close
    int most = 0;
    for (int length : g_copyRecorder.blocks)
        most = length > most ? length : most;
    EXPECT_EQ(most, NBUF_SIZE);
}

// A bulk fill hands its receive area over with up to 1 MiB in it and leaves
// the chain empty; a failed or empty one hands nothing over.
TEST_F(CopyTest, BulkFillHandsOverItsAreaWhole)
{
    std::string big;
    for (int i = 0; i < NBUF_BULK_RECEIVE_SIZE + 5000; ++i)
        big += static_cast<char>('a' + i % 23);
    struct Case {
        std::string chunk;
        int count;
        size_t kept;
    } cases[] = {{big, NBUF_BULK_RECEIVE_SIZE, static_cast<size_t>(NBUF_BULK_RECEIVE_SIZE)},
                 {"short", 5, 5},
                 {kFail, -1, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.count);
        g_script = {c.chunk};
        InputBuffer *first = Chain({"old", "bytes"});
        char *area = reinterpret_cast<char *>(1);
        int result = 12345;
        auto *args = static_cast<NbufFillArgs *>(MEM_Alloc(sizeof(NbufFillArgs)));
        args->block = first;
        args->result = &result;
        args->bulk = &area;
        ASSERT_NE(THR_Create(NBUF_FillThread, args, nullptr), nullptr);
        EXPECT_TRUE(RunThreads());
        EXPECT_EQ(result, c.count);
        if (c.count > 0) {
            EXPECT_EQ(Unread(first), "");
        }
        if (c.kept) {
            ASSERT_NE(area, nullptr);
            EXPECT_EQ(std::string(area, c.kept), c.chunk.substr(0, c.kept));
        } else {
            EXPECT_EQ(area, nullptr);
        }
        // The area is the caller's after the fill and goes back through NBUF_GiveBackBulk. In the
        // failed case it is NULL here, the call having replaced the 1 it started with.
        NBUF_GiveBackBulk(area);
        NBUF_FreeChain(first);
    }
    g_script.clear();
}

// A CR and LF split over two receives must become one CR, so the CR has to be remembered between
// blocks; a single LF becomes a CR as well. The raw flag turns this off although the encoding is
// still 7bit, and binary passes unchanged without the flag.
TEST_F(CopyTest, TextEncodingsGoThroughNetToTextUnlessRaw)
{
    request_->encoding = ATOM_Get("7bit");
    Copy({"a\r", "\nb\n"});
    EXPECT_EQ(g_copyRecorder.data, "a\rb\r");

    g_copyRecorder = Recorder{};
    request_->flags = REQ_FLAG_RAW;
    Copy({"a\r", "\nb\n"});
    EXPECT_EQ(g_copyRecorder.data, "a\r\nb\n");

    g_copyRecorder = Recorder{};
    request_->flags = 0;
    request_->encoding = ATOM_Get("binary");
    Copy({"a\r\n"});
    EXPECT_EQ(g_copyRecorder.data, "a\r\n");
}

// The stream is freed after a regular end or a refusal and aborted after a failure. The checks for
// 0 receives work because nothing earlier in the test has received anything.
TEST_F(CopyTest, EndingsAndFailures)
{
    // No conversion for the type.
    request_->outputFormat = ATOM_Get("www/inline_image");
    EXPECT_EQ(Copy({"x"}), REQ_NO_CONVERSION);
    EXPECT_EQ(g_receives, 0);
    request_->outputFormat = ATOM_Get("www/present");

    // The start step ends the transfer, or fails it.
    g_copyRecorder.withStart = true;
    g_copyRecorder.startResult = 0;
    EXPECT_EQ(Copy({"x"}), 0);
    EXPECT_EQ(g_copyRecorder.frees, 1);
    EXPECT_EQ(g_receives, 0);

    g_copyRecorder = Recorder{};
    g_copyRecorder.withStart = true;
    g_copyRecorder.startResult = -4;
    EXPECT_EQ(Copy({"x"}), -4);
    EXPECT_EQ(g_copyRecorder.aborts, 1);
    EXPECT_EQ(g_copyRecorder.abortCode, 0);

    // The connection fails.
    g_copyRecorder = Recorder{};
    EXPECT_EQ(Copy({"abc", kFail}), -1);
    EXPECT_EQ(g_copyRecorder.aborts, 1);
    EXPECT_EQ(g_copyRecorder.abortCode, 0);

    // The stream refuses data: it is freed (it reports that itself).
    g_copyRecorder = Recorder{};
    // The recorder takes "abc", "def" is received and refused, and "ghi" stays in the script. The
    // outcome is 0 even so; the failure shows in REQ_FLAG_FAILED, so a caller must look at both.
    g_copyRecorder.refuseAt = 3;
    EXPECT_EQ(Copy({"abc", "def", "ghi"}), 0);
    EXPECT_EQ(g_copyRecorder.frees, 1);
    EXPECT_EQ(g_copyRecorder.data, "abc");
    EXPECT_TRUE(request_->flags & REQ_FLAG_FAILED);
    EXPECT_EQ(g_script.size(), 1u);
}

// A stop by the user must be told from a lost connection: the abort code is FMT_ABORT_BY_USER here
// and 0 in the failures above. Bytes received before the kill have already gone to the stream.
TEST_F(CopyTest, StoppedByTheUser)
{
    Copy({"abc", kWait}, false);
    RunThreads();
    ASSERT_TRUE(THR_IsAlive(thread_));
    THR_Kill(thread_);
    EXPECT_EQ(g_copyRecorder.data, "abc");
    EXPECT_EQ(g_copyRecorder.aborts, 1);
    EXPECT_EQ(g_copyRecorder.abortCode, FMT_ABORT_BY_USER);
    EXPECT_EQ(outcome_, REQ_FAILED);
}

TEST_F(CopyTest, MemoryFailureEndsTheStreamOnce)
{
    request_->encoding = ATOM_Get("8bit");
    for (long n = 0; n < 20; ++n) {
        g_copyRecorder = Recorder{};
        g_copyRecorder.withStart = true;
        g_converterCalls = 0;
        Copy({"a\r\n", "b"}, false);
        MEM_FailAfter(n);
        EXPECT_TRUE(RunThreads());
        bool failed = MEM_InjectedFailures() > 0;
        MEM_FailAfter(-1);
        // A stream that was made must be ended exactly once, by a free or an abort. If the
        // converter was not reached, both sides are 0; a forgotten stream gives too few ends and a
        // double one too many.
        EXPECT_EQ(g_copyRecorder.frees + g_copyRecorder.aborts, g_converterCalls) << n;
        if (failed) {
            EXPECT_LT(outcome_, 0) << n;
        } else {
            EXPECT_EQ(outcome_, 0);
            EXPECT_EQ(g_copyRecorder.data, "a\rb");
        }
    }
}

}  // namespace
