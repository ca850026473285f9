#include "net/stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/hash.h"
#include "core/mem.h"
#include "core/str.h"
#include "net/request.h"
#include "tests/net/net_fakes.h"

using namespace nettest;

namespace {

// ---- Type patterns --------------------------------------------------------

struct MatchCase {
    const char *pattern;
    const char *type;
    int expected;
};

const MatchCase kMatchCases[] = {
    {"*", "text/html", 1},
    {"*", "whatever", 1},
    {"*/*", "image/gif", 1},
    {"text/*", "text/html", 1},
    {"text/*", "TEXT/HTML", 1},
    {"TEXT/*", "text/plain", 1},
    {"*/html", "text/html", 1},
    {"*/HTML", "text/html", 1},
    {"text/*", "image/html", 0},
    {"*/html", "text/plain", 0},
    {"text/html", "text/html", 0},  // no '*': equal atoms are tested by the callers
    {"text/plain", "text/html", 0},
    {"image/*", "imagex/gif", 0},
};

TEST(MatchType, Patterns)
{
    for (const MatchCase &c : kMatchCases) {
        EXPECT_EQ(FMT_MatchType(ATOM_Get(c.pattern), ATOM_Get(c.type)), c.expected)
            << c.pattern << " against " << c.type;
    }
    EXPECT_EQ(FMT_MatchType(0, ATOM_Get("text/html")), 0);
}

// ---- Stream choice ------------------------------------------------------------

// Converters tell which of them ran through their data word or their name.
std::vector<std::string> g_calls;
Recorder g_made;

Stream *TaggedConverter(BrowserWindow *, Request *, void *data, int, int, Stream *)
{
    g_calls.push_back(static_cast<const char *>(data));
    return NewRecStream(&g_made);
}

void *Tag(const char *text)
{
    return STR_Dup(text);
}

template <int N>
Stream *Named(BrowserWindow *, Request *, void *, int inputType, int outputFormat, Stream *)
{
    static const char *const kNames[] = {"GIF_New", "JPEG_New", "XBM_New", "MIME_PresentByType",
                                         "HOT_NewStream", "HIST_NewStream", "MAP_NewStream",
                                         "FMT_SaveToDisk"};
    g_calls.push_back(std::string(kNames[N]) + " " + ATOM_Name(inputType) + " -> "
                      + ATOM_Name(outputFormat));
    return NewRecStream(&g_made);
}

const char *const kConverterNames[] = {"GIF_New", "JPEG_New", "XBM_New", "MIME_PresentByType",
                                       "HOT_NewStream", "HIST_NewStream", "MAP_NewStream",
                                       "FMT_SaveToDisk"};
const FmtConverter kConverters[] = {Named<0>, Named<1>, Named<2>, Named<3>,
                                    Named<4>, Named<5>, Named<6>, Named<7>};

class StreamStackTest : public NetFixture {
protected:
    void SetUp() override
    {
        NetFixture::SetUp();
        g_calls.clear();
        g_made = Recorder{};
        for (int i = 0; i < 8; ++i)
            ASSERT_EQ(FMT_SetConverter(kConverterNames[i], kConverters[i]), 0);
        request_ = REQ_NewWithFormat(0);
        ASSERT_NE(request_, nullptr);
    }

    void TearDown() override
    {
        REQ_Free(request_);
        for (const char *name : kConverterNames)
            FMT_SetConverter(name, nullptr);
        NetFixture::TearDown();
    }

    // The converter that ran for the type and format, "" when none, or
    // "sink" when the Request's sink came back.
    std::string Choose(const char *type, const char *format)
    {
        g_calls.clear();
        request_->outputFormat = ATOM_Get(format);
        Stream *s = FMT_StreamStack(nullptr, ATOM_Get(type), request_);
        if (!s)
            return g_calls.empty() ? "" : "converter gave none";
        if (s == request_->sink)
            return g_calls.empty() ? "sink" : "sink after a converter";
        STREAM_Free(s);
        return g_calls.size() == 1 ? g_calls[0] : "several";
    }

    Request *request_ = nullptr;
};

TEST_F(StreamStackTest, BuiltInConversions)
{
    struct Case {
        const char *type;
        const char *format;
        const char *expected;
    };
    const Case cases[] = {
        {"image/gif", "www/inline_image", "GIF_New image/gif -> www/inline_image"},
        {"image/x-xbitmap", "www/inline_image", "XBM_New image/x-xbitmap -> www/inline_image"},
        {"image/gif", "www/present", "MIME_PresentByType image/gif -> www/present"},
        {"application/x-unnamed", "www/present",
         "MIME_PresentByType application/x-unnamed -> www/present"},
        {"application/x-unnamed", "www/inline_image", ""},
        {"text/html", "www/hotlist", "HOT_NewStream text/html -> www/hotlist"},
        {"text/html", "www/map", "MAP_NewStream text/html -> www/map"},
        {"application/zip", "www/unknown", "FMT_SaveToDisk application/zip -> www/unknown"},
        {"text/plain", "text/plain", "sink"},
        {"image/gif", "*/*", "sink"},
    };
    Recorder sinkRecorder;
    Stream *sink = NewRecStream(&sinkRecorder);
    request_->sink = sink;
    for (const Case &c : cases)
        EXPECT_EQ(Choose(c.type, c.format), c.expected) << c.type << " -> " << c.format;
    STREAM_Free(sink);
}

TEST_F(StreamStackTest, DefaultListOrderIsReversed)
{
    // The Accept lines follow the list: the last registered entry comes first.
    ASSERT_EQ(LIST_Count(request_->conversions), 14);
    auto *front = static_cast<Conversion *>(LIST_ObjectAt(request_->conversions, 0));
    auto *back = static_cast<Conversion *>(LIST_ObjectAt(request_->conversions, 13));
    EXPECT_STREQ(ATOM_Name(front->inputType), "*/*");
    EXPECT_STREQ(ATOM_Name(front->outputFormat), "www/unknown");
    EXPECT_STREQ(ATOM_Name(back->inputType), "image/gif");
    EXPECT_STREQ(ATOM_Name(back->outputFormat), "www/inline_image");
    EXPECT_FLOAT_EQ(static_cast<Conversion *>(LIST_ObjectAt(request_->conversions, 11))->quality,
                    0.8f);
}

TEST_F(StreamStackTest, HighestQualityWinsAndTheFirstMetOnATie)
{
    FMT_FreeConversionList(request_->conversions);
    request_->conversions = LIST_Create();
    List *list = request_->conversions;
    // Added at the front: the list reads tie-b, tie-a, exact, main-wild, any.
    ASSERT_EQ(FMT_AddConversionWithData(list, "*/*", "www/present", TaggedConverter, Tag("any"), 0.3f), 0);
    ASSERT_EQ(FMT_AddConversionWithData(list, "image/*", "www/present", TaggedConverter, Tag("main-wild"), 0.5f), 0);
    ASSERT_EQ(FMT_AddConversionWithData(list, "image/gif", "www/*", TaggedConverter, Tag("exact"), 1.0f), 0);
    ASSERT_EQ(FMT_AddConversionWithData(list, "*/plain", "www/present", TaggedConverter, Tag("tie-a"), 0.7f), 0);
    ASSERT_EQ(FMT_AddConversionWithData(list, "text/*", "www/present", TaggedConverter, Tag("tie-b"), 0.7f), 0);

    EXPECT_EQ(Choose("image/gif", "www/present"), "exact");
    EXPECT_EQ(Choose("IMAGE/PNG", "www/present"), "main-wild");
    EXPECT_EQ(Choose("text/plain", "www/present"), "tie-b");
    EXPECT_EQ(Choose("audio/basic", "www/present"), "any");
    EXPECT_EQ(Choose("audio/basic", "www/inline_image"), "");
}

TEST_F(StreamStackTest, ConverterNotInstalledIsPassedOver)
{
    FMT_SetConverter("GIF_New", nullptr);
    EXPECT_EQ(Choose("image/gif", "www/inline_image"), "");
    // A lower entry that can build the stream is taken instead.
    FMT_SetConverter("JPEG_New", nullptr);
    ASSERT_EQ(FMT_AddConversion(request_->conversions, "image/*", "www/inline_image",
                                TaggedConverter, 0.1f), 0);
    static_cast<Conversion *>(request_->conversions->first->object)->converterData = Tag("low");
    EXPECT_EQ(Choose("image/jpeg", "www/inline_image"), "low");
    EXPECT_EQ(FMT_SetConverter("NO_SuchConverter", TaggedConverter), -1);
}

TEST_F(StreamStackTest, ShutDownForgetsEveryRegisteredConverter)
{
    ASSERT_EQ(Choose("text/html", "www/present"), "MIME_PresentByType text/html -> www/present");
    FMT_FreeGlobalConversions();
    for (const char *format : {"www/present", "www/inline_image", "www/unknown", "www/map"})
        EXPECT_EQ(Choose("image/gif", format), "") << format;
    EXPECT_EQ(Choose("text/html", "www/hotlist"), "");
}

TEST_F(StreamStackTest, RegistryUnderMemoryFailure)
{
    for (long n = 0; n < 40; ++n) {
        List *list = LIST_Create();
        ASSERT_NE(list, nullptr);
        MEM_FailAfter(n);
        int rc = FMT_RegisterDefaults(list);
        void *tag = Tag("x");
        int added = FMT_AddConversionWithData(list, "a/b", "c/d", TaggedConverter, tag, 1.0f);
        long failures = MEM_InjectedFailures();
        MEM_FailAfter(-1);
        if (failures == 0) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(added, 0);
            EXPECT_EQ(LIST_Count(list), 15);
        }
        if (added < 0)
            MEM_Free(tag);  // a refused entry leaves its data with the caller
        FMT_FreeConversionList(list);
    }
}

// ---- NetToText ------------------------------------------------------------------

std::string ThroughNetToText(const std::vector<std::string> &blocks, Recorder *r)
{
    Stream *s = FMT_NewNetToText(NewRecStream(r));
    EXPECT_NE(s, nullptr);
    for (const std::string &b : blocks) {
        const std::string before = b;
        EXPECT_EQ(STREAM_PutBlock(s, b.data(), static_cast<int>(b.size())), 1);
        EXPECT_EQ(b, before);  // the caller's bytes stay as they were
    }
    STREAM_Free(s);
    return r->data;
}

TEST(NetToText, LineEndsBecomeOneCrAtEverySplit)
{
    struct Case {
        const char *in;
        const char *out;
    };
    const Case cases[] = {
        {"a\r\nb\nc\rd", "a\rb\rc\rd"},
        {"\n\n", "\r\r"},
        {"\r\r\n", "\r\r"},
        {"\r\n\r\n", "\r\r"},
        {"plain", "plain"},
    };
    for (const Case &c : cases) {
        std::string in = c.in;
        for (size_t split = 0; split <= in.size(); ++split) {
            Recorder r;
            EXPECT_EQ(ThroughNetToText({in.substr(0, split), in.substr(split)}, &r), c.out)
                << "split at " << split << " of " << testing::PrintToString(in);
            EXPECT_EQ(r.frees, 1);
        }
        // One byte at a time, by put character.
        Recorder r;
        Stream *s = FMT_NewNetToText(NewRecStream(&r));
        for (char ch : in)
            EXPECT_EQ(STREAM_PutCharacter(s, static_cast<unsigned char>(ch)), 1);
        STREAM_Free(s);
        EXPECT_EQ(r.data, c.out);
        // And as text.
        Recorder t;
        s = FMT_NewNetToText(NewRecStream(&t));
        EXPECT_EQ(STREAM_PutString(s, c.in), 1);
        STREAM_Free(s);
        EXPECT_EQ(t.data, c.out);
    }
}

TEST(NetToText, LongBlockArrivesWhole)
{
    std::string in;
    std::string out;
    for (int i = 0; i < 3000; ++i) {
        in += "line\r\n";
        out += "line\r";
    }
    Recorder r;
    EXPECT_EQ(ThroughNetToText({in}, &r), out);
}

TEST(NetToText, PassesOnFormatsEndsAndRefusal)
{
    Recorder r;
    r.refuseAt = 2;
    Stream *s = FMT_NewNetToText(NewRecStream(&r));
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->streamClass->name, "NetToText");
    EXPECT_STREQ(s->streamClass->progressFormatLength, "Reading (%s): %s");
    EXPECT_STREQ(s->streamClass->progressFormat, "Reading (unknown length?): %s");
    EXPECT_EQ(s->streamClass->startStep, nullptr);  // the wrapped one has none
    EXPECT_EQ(STREAM_PutBlock(s, "ab", 2), 1);
    EXPECT_EQ(STREAM_PutBlock(s, "cd", 2), 0);
    STREAM_Abort(s, FMT_ABORT_BY_USER);
    EXPECT_EQ(r.aborts, 1);
    EXPECT_EQ(r.abortCode, FMT_ABORT_BY_USER);
    EXPECT_EQ(r.frees, 0);

    MEM_FailAfter(0);
    Recorder kept;
    Stream *inner = NewRecStream(&kept);
    EXPECT_EQ(FMT_NewNetToText(inner), nullptr);
    MEM_FailAfter(-1);
    STREAM_Free(inner);  // still the caller's
    EXPECT_EQ(kept.frees, 1);
}

class NetToTextStart : public NetFixture {};

TEST_F(NetToTextStart, RunsTheWrappedStartStepOnTheWrappedStream)
{
    Recorder r;
    r.withStart = true;
    r.startResult = 7;
    Stream *s = FMT_NewNetToText(NewRecStream(&r));
    ASSERT_NE(s->streamClass->startStep, nullptr);

    int result = 0;
    auto *record = static_cast<StartStepRecord *>(MEM_Alloc(sizeof(StartStepRecord)));
    record->stream = s;
    record->result = &result;
    ASSERT_NE(THR_Create(s->streamClass->startStep, record, nullptr), nullptr);
    ASSERT_TRUE(RunThreads());
    EXPECT_EQ(r.startRuns, 1);
    EXPECT_TRUE(r.startSawOwnStream);
    EXPECT_EQ(result, 7);
    STREAM_Free(s);
}

}  // namespace
