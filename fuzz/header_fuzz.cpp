// The response-header readers on arbitrary bytes, split into receive
// blocks at arbitrary places: the header thread over scripted receives,
// then the status-line and header-line readers over the chain it built.
// NetToText runs over the same pieces and must agree with a one-pass
// conversion of the whole input.
//
// Input: a series of pieces, each a length byte followed by that many bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/mem.h"
#include "core/thread.h"
#include "net/inbuf.h"
#include "net/stream.h"

namespace {

std::vector<std::string> g_pieces;
size_t g_next;

int Receive(BrowserWindow *, int state, void **argument)
{
    auto *r = static_cast<NbufReceive *>(*argument);
    if (state != 0 || g_next >= g_pieces.size()) {
        *r->result = 0;
        return THR_FINISHED;
    }
    const std::string &piece = g_pieces[g_next++];
    std::memcpy(r->data, piece.data(), piece.size());
    *r->result = static_cast<int>(piece.size());
    return THR_FINISHED;
}

struct Collect {
    Stream stream;
    std::string *out;
};

const StreamClass kCollect = {
    "Collect", nullptr, nullptr, nullptr,
    [](Stream *s) { delete reinterpret_cast<Collect *>(s); },
    [](Stream *s, int) { delete reinterpret_cast<Collect *>(s); },
    [](Stream *s, int c) {
        reinterpret_cast<Collect *>(s)->out->push_back(static_cast<char>(c));
        return 1;
    },
    [](Stream *s, const char *t) {
        reinterpret_cast<Collect *>(s)->out->append(t);
        return 1;
    },
    [](Stream *s, const char *b, int n) {
        reinterpret_cast<Collect *>(s)->out->append(b, static_cast<size_t>(n));
        return 1;
    },
};

std::string Reference(const std::string &in)
{
    std::string out;
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '\r' && i + 1 < in.size() && in[i + 1] == '\n')
            ++i;
        out.push_back(in[i] == '\n' ? '\r' : in[i]);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    g_pieces.clear();
    g_next = 0;
    std::string whole;
    for (size_t i = 0; i < size;) {
        size_t length = data[i++] % 64 + 1;
        if (length > size - i)
            length = size - i;
        if (length == 0)
            break;
        g_pieces.emplace_back(reinterpret_cast<const char *>(data + i), length);
        whole.append(reinterpret_cast<const char *>(data + i), length);
        i += length;
    }

    // NetToText over the pieces equals the conversion of the whole.
    std::string converted;
    auto *collect = new Collect{{&kCollect}, &converted};
    Stream *text = FMT_NewNetToText(&collect->stream);
    if (!text)
        std::abort();
    for (const std::string &p : g_pieces)
        STREAM_PutBlock(text, p.data(), static_cast<int>(p.size()));
    STREAM_Free(text);
    if (converted != Reference(whole))
        std::abort();

    // The header thread, then the readers over what it gathered.
    THR_Init();
    NBUF_SetReceiveStep(Receive);
    InputBuffer *first = NBUF_New(1);
    if (!first)
        return 0;
    int result = 0;
    auto *args = static_cast<NbufHeadArgs *>(MEM_Alloc(sizeof(NbufHeadArgs)));
    args->first = first;
    args->result = &result;
    THR_Create(NBUF_ReadHeadThread, args, nullptr);
    while (THR_RunOnce()) {
    }

    size_t gathered = 0;
    for (InputBuffer *b = first; b; b = b->next) {
        if (b->read < 0 || b->read > b->end || b->end > NBUF_SIZE)
            std::abort();
        gathered += static_cast<size_t>(b->end - b->read);
    }
    if (gathered > whole.size())
        std::abort();

    char *status = NBUF_ReadStatusLine(first);
    if (status && std::strchr(status, '\n'))
        std::abort();
    MEM_Free(status);
    for (int lines = 0; lines < 10000; ++lines) {
        char *line = NBUF_ReadHeaderLine(first);
        if (!line)
            break;
        bool blank = !*line;
        if (std::strchr(line, '\n'))
            std::abort();
        MEM_Free(line);
        if (blank && lines % 2)
            break;  // sometimes stop at the blank line, sometimes read on into the body
    }
    NBUF_FreeChain(first);
    NBUF_SetReceiveStep(nullptr);
    return 0;
}
