// The reply and data-line steps on scripted receives: a reply cut off by
// a close fails at once, byte 255 is data, a last line without LF counts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/mem.h"
#include "core/thread.h"
#include "net/lineread.h"
#include "tests/net/net_fakes.h"

namespace {

using namespace nettest;

// Runs the reply step and the data-line step as cooperative threads over scripted receives and
// compares what they hand back. Reply and Data each load g_script, start one thread with its
// arguments, run the scheduler until nothing can run, and only then read the result the thread
// stored through a pointer. The input chain stays alive until the threads have stopped.
class LineSteps : public NetFixture {
protected:
    int Reply(std::vector<std::string> script, int mode, std::string *text = nullptr)
    {
        g_script.assign(script.begin(), script.end());
        InputBuffer *input = NBUF_New(3);
        // No case expects 12345, so a step that ends without storing a code fails the comparison.
        int code = 12345;
        char line[LINE_REPLY_SIZE] = "";
        auto *args = static_cast<LineReplyArgs *>(MEM_Alloc(sizeof(LineReplyArgs)));
        args->input = input;
        args->mode = mode;
        args->lineSize = 256;
        args->code = &code;
        args->text = line;
        args->textSize = sizeof line;
        EXPECT_NE(nullptr, THR_Create(LINE_ReplyStep, args, nullptr));
        EXPECT_TRUE(RunThreads());
        if (text)
            *text = line;
        NBUF_FreeChain(input);
        return code;
    }

    static int Collect(void *context, char *line, size_t length)
    {
        auto *lines = static_cast<std::vector<std::string> *>(context);
        lines->emplace_back(line, length);
        // The line is stored before it is judged, so the closing "." is among the collected lines
        // too.
        return lines->back() == "." ? LINE_END : LINE_MORE;
    }

    int Data(std::vector<std::string> script, std::vector<std::string> *lines)
    {
        g_script.assign(script.begin(), script.end());
        InputBuffer *input = NBUF_New(3);
        int result = 12345;
        auto *args = static_cast<LineDataArgs *>(MEM_Alloc(sizeof(LineDataArgs)));
        args->input = input;
        args->handle = Collect;
        args->context = lines;
        args->lineSize = LINE_DATA_SIZE;
        args->result = &result;
        EXPECT_NE(nullptr, THR_Create(LINE_DataStep, args, nullptr));
        EXPECT_TRUE(RunThreads());
        NBUF_FreeChain(input);
        return result;
    }
};

// A used-up script reads as a close. After "220-Welcome" the reply is still open and "22" is no
// whole line, so the close gives -1.
TEST_F(LineSteps, RepliesAndRepliesCutOff)
{
    struct Case {
        std::vector<std::string> script;
        int mode;
        int code;
    } cases[] = {
        {{"220-Welcome\r\n220-", "more\r\n220 ready\r\n"}, LINE_REPLY_FTP, 220},
        {{"426 Transfer aborted\r\n"}, LINE_REPLY_FTP, 426},
        {{"200 news\r\n"}, LINE_REPLY_SINGLE, 200},
        // The server closes inside the reply: no wait for more.
        {{"220-Welcome\r\n", "22"}, LINE_REPLY_FTP, -1},
        {{"20"}, LINE_REPLY_SINGLE, -1},
        {{}, LINE_REPLY_FTP, -1},
        {{kFail}, LINE_REPLY_SINGLE, -1},
    };
    for (const Case &c : cases) {
        // An empty script has no element 0 to print.
        EXPECT_EQ(c.code, Reply(c.script, c.mode)) << (c.script.empty() ? "" : c.script[0]);
    }
    std::string text;
    EXPECT_EQ(227, Reply({"227 Entering Passive Mode (10,0,0,1,4,1)\r\n"}, LINE_REPLY_FTP, &text));
    EXPECT_EQ("227 Entering Passive Mode (10,0,0,1,4,1)", text);
}

TEST_F(LineSteps, DataLinesKeepByte255AndTheLastLine)
{
    std::vector<std::string> lines;
    // CR and LF of the second line come in separate receives; the close after "three" gives 0.
    EXPECT_EQ(0, Data({"one\r\n\xfftwo\xff\r", "\nthree"}, &lines));
    EXPECT_EQ((std::vector<std::string>{"one", "\xfftwo\xff", "three"}), lines);

    lines.clear();
    // The handler's LINE_END gives 1, and the line after "." is not handed over although it came
    // in the same receive.
    EXPECT_EQ(1, Data({"a\r\n.\r\nnot read\r\n"}, &lines));
    EXPECT_EQ((std::vector<std::string>{"a", "."}), lines);

    lines.clear();
    // A failed receive gives -1, unlike the 0 of a close.
    EXPECT_EQ(-1, Data({"a\r\n", kFail}, &lines));
}

}  // namespace
