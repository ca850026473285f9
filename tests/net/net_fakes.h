// Stand-ins for the network engine tests: a recording host (reports,
// string-table texts, status), a recording stream, a scripted receive step
// and a runner for cooperative threads.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "core/mem.h"
#include "core/prefs.h"
#include "core/thread.h"
#include "net/inbuf.h"
#include "net/nethost.h"
#include "net/request.h"
#include "net/stream.h"

namespace nettest {

struct Report {
    int id;
    std::string text1;
};

inline std::vector<Report> g_reports;
inline std::vector<std::string> g_statusTexts;
inline std::vector<long> g_ranges;
inline std::vector<long> g_positions;
inline Preferences *g_testPrefs;

inline void RecordReport(BrowserWindow *, int id, const char *text1, const char *)
{
    g_reports.push_back({id, text1 ? text1 : ""});
}

inline const char *TestString(int id)
{
    switch (id) {
    case 20050: return "%ld bytes";
    case 20051: return "%ld,%03ld bytes";
    case 20052: return "%ld.%ld MB";
    case 20055: return "Insufficient memory for requested operation.  Close unused applications and try again.";
    case 20088: return "This program does not support the protocol for accessing '%s'.";
    default: return "";
    }
}

inline int ReportCount(int id)
{
    int n = 0;
    for (const Report &r : g_reports)
        n += r.id == id;
    return n;
}

// ---- A cache file that cannot take more -----------------------------------

// The disk cache's file write (CACHE_SetFileWrite) that fails once this
// many writes have gone through.
inline size_t g_cacheWritesLeft;

inline size_t CacheWriteFailsLater(const void *bytes, size_t size, size_t count, FILE *file)
{
    if (g_cacheWritesLeft == 0)
        return 0;
    --g_cacheWritesLeft;
    return std::fwrite(bytes, size, count, file);
}

// ---- A stream that records what reaches it ------------------------------

struct Recorder {
    std::string data;
    std::vector<int> blocks;  // length of every put block
    int frees = 0;
    int aborts = 0;
    int abortCode = 1;
    long refuseAt = -1;      // put block fails once data holds this many bytes
    bool withStart = false;  // the class has a start step
    int startResult = 1;
    int startRuns = 0;
    bool startSawOwnStream = false;
};

struct RecStream {
    Stream stream;
    StreamClass ownClass;
    Recorder *recorder;
};

inline RecStream *Rec(Stream *s)
{
    return reinterpret_cast<RecStream *>(s);
}

inline int RecStart(BrowserWindow *, int state, void **argument)
{
    if (state != 0)
        return THR_FINISHED;
    auto *record = static_cast<StartStepRecord *>(*argument);
    RecStream *self = Rec(record->stream);
    bool own = std::strcmp(record->stream->streamClass->name, "Recorder") == 0;
    self = own ? self : nullptr;
    if (self) {
        self->recorder->startRuns++;
        self->recorder->startSawOwnStream = true;
        *record->result = self->recorder->startResult;
    } else {
        *record->result = -99;  // handed a stream of another kind
    }
    return THR_FINISHED;
}

inline const StreamClass kRecorderClass = {
    "Recorder",
    "Reading (unknown length?): %s",
    "Reading (%s): %s",
    nullptr,
    [](Stream *s) {
        Rec(s)->recorder->frees++;
        delete Rec(s);
    },
    [](Stream *s, int code) {
        Rec(s)->recorder->aborts++;
        Rec(s)->recorder->abortCode = code;
        delete Rec(s);
    },
    [](Stream *s, int byte) {
        Rec(s)->recorder->data += static_cast<char>(byte);
        return 1;
    },
    [](Stream *s, const char *text) {
        Rec(s)->recorder->data += text;
        return 1;
    },
    [](Stream *s, const char *bytes, int length) {
        Recorder *r = Rec(s)->recorder;
        if (r->refuseAt >= 0 && static_cast<long>(r->data.size()) >= r->refuseAt)
            return 0;
        r->data.append(bytes, static_cast<size_t>(length));
        r->blocks.push_back(length);
        return 1;
    },
};

inline Stream *NewRecStream(Recorder *recorder)
{
    auto *s = new RecStream{};
    s->ownClass = kRecorderClass;
    if (recorder->withStart)
        s->ownClass.startStep = RecStart;
    s->stream.streamClass = &s->ownClass;
    s->recorder = recorder;
    return &s->stream;
}

// ---- Scripted receiving ---------------------------------------------------

// Each receive takes the next chunk; an empty script reads as a closed
// connection.  kFail makes one receive fail, kWait blocks the thread.
inline const std::string kFail = "\x01<fail>";
inline const std::string kWait = "\x01<wait>";
inline std::deque<std::string> g_script;
inline int g_receives;

inline int ScriptedReceive(BrowserWindow *, int state, void **argument)
{
    auto *r = static_cast<NbufReceive *>(*argument);
    if (state == THR_ABORT) {
        *r->result = -1;
        return THR_FINISHED;
    }
    if (!g_script.empty() && g_script.front() == kWait) {
        THR_Block(THR_Current());
        return 5;  // stays until killed
    }
    ++g_receives;
    if (g_script.empty()) {
        *r->result = 0;
        return THR_FINISHED;
    }
    std::string chunk = g_script.front();
    g_script.pop_front();
    if (chunk == kFail) {
        *r->result = -1;
        return THR_FINISHED;
    }
    size_t n = chunk.size() < static_cast<size_t>(r->length) ? chunk.size()
                                                             : static_cast<size_t>(r->length);
    std::memcpy(r->data, chunk.data(), n);
    if (n < chunk.size())
        g_script.push_front(chunk.substr(n));
    *r->result = static_cast<int>(n);
    return THR_FINISHED;
}

// Runs threads until none can run; false when that took too many steps.
inline bool RunThreads(int limit = 100000)
{
    for (int i = 0; i < limit; ++i) {
        if (!THR_RunOnce())
            return true;
    }
    return false;
}

// Base fixture: a clean scheduler, a recording host and test preferences.
class NetFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        THR_Init();
        MEM_FailAfter(-1);
        g_reports.clear();
        g_statusTexts.clear();
        g_ranges.clear();
        g_positions.clear();
        g_script.clear();
        g_receives = 0;
        prefs_ = new Preferences{};
        g_testPrefs = prefs_;
        NetHost host = {};
        host.reportError = RecordReport;
        host.getString = TestString;
        host.setStatusText = [](BrowserWindow *, const char *t) { g_statusTexts.push_back(t); };
        host.setProgressRange = [](BrowserWindow *, long units) { g_ranges.push_back(units); };
        host.setProgressPosition = [](BrowserWindow *, long p) { g_positions.push_back(p); };
        host.prefs = prefs_;
        NET_SetHost(&host);
        NBUF_SetReceiveStep(ScriptedReceive);
    }

    void TearDown() override
    {
        MEM_FailAfter(-1);
        THR_Init();
        NBUF_SetReceiveStep(nullptr);
        PROTO_SetCacheHooks(nullptr);
        PROTO_FreeAll();
        NET_SetHost(nullptr);
        g_testPrefs = nullptr;
        delete prefs_;
    }

    Preferences *prefs_ = nullptr;
};

}  // namespace nettest
