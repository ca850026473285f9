// "NetToText": turns every line end of a text body into a single CR.
#include <cstring>

#include "core/mem.h"
#include "net/nethost.h"
#include "net/stream.h"

namespace {

// Converted bytes go out in pieces of this size, so a put of any length
// needs no allocation.
constexpr int kPiece = 4096;

struct NetToText {
    Stream stream;           // points to ownClass
    StreamClass ownClass;    // the class with the wrapped stream's formats
    int pendingCr;           // the last byte seen was a CR
    Stream *target;
    char piece[kPiece + 1];  // room for a terminator for put string
};

NetToText *Of(Stream *stream)
{
    return reinterpret_cast<NetToText *>(stream);
}

// Converts up to `length` bytes from `bytes` into the piece buffer; returns
// how many output bytes it holds and sets *used to the input consumed.
int Convert(NetToText *self, const char *bytes, int length, int *used)
{
    int out = 0;
    int i = 0;
    for (; i < length && out < kPiece; ++i) {
        char c = bytes[i];
        if (c == '\n') {
            if (self->pendingCr) {
                self->pendingCr = 0;  // second half of CR LF
                continue;
            }
            self->piece[out++] = '\r';
        } else if (c == '\r') {
            self->piece[out++] = '\r';
            self->pendingCr = 1;
        } else {
            self->piece[out++] = c;
            self->pendingCr = 0;
        }
    }
    *used = i;
    return out;
}

void Free(Stream *stream)
{
    NetToText *self = Of(stream);
    STREAM_Free(self->target);
    MEM_Free(self);
}

void Abort(Stream *stream, int code)
{
    NetToText *self = Of(stream);
    STREAM_Abort(self->target, code);
    MEM_Free(self);
}

int PutCharacter(Stream *stream, int byte)
{
    NetToText *self = Of(stream);
    char c = static_cast<char>(byte);
    if (c == '\n') {
        if (self->pendingCr) {
            self->pendingCr = 0;
            return 1;
        }
        return STREAM_PutCharacter(self->target, '\r');
    }
    self->pendingCr = c == '\r';
    return STREAM_PutCharacter(self->target, byte);
}

int PutBlock(Stream *stream, const char *bytes, int length)
{
    NetToText *self = Of(stream);
    while (length > 0) {
        int used = 0;
        int out = Convert(self, bytes, length, &used);
        if (out > 0 && !STREAM_PutBlock(self->target, self->piece, out))
            return 0;
        bytes += used;
        length -= used;
    }
    return 1;
}

int PutString(Stream *stream, const char *text)
{
    NetToText *self = Of(stream);
    size_t left = std::strlen(text);
    while (left > 0) {
        int take = left > static_cast<size_t>(kPiece) ? kPiece : static_cast<int>(left);
        int used = 0;
        int out = Convert(self, text, take, &used);
        if (out > 0) {
            self->piece[out] = '\0';
            if (!STREAM_PutString(self->target, self->piece))
                return 0;
        }
        text += used;
        left -= static_cast<size_t>(used);
    }
    return 1;
}

int StartStep(BrowserWindow *window, int state, void **argument)
{
    auto *record = static_cast<StartStepRecord *>(*argument);
    if (state != 0 || !record)
        return THR_FINISHED;
    return FMT_RunStartStepOf(window, record, Of(record->stream)->target);
}

const StreamClass kNetToText = {
    "NetToText", nullptr, nullptr, nullptr, Free, Abort, PutCharacter, PutString, PutBlock,
};

}  // namespace

Stream *FMT_NewNetToText(Stream *stream)
{
    if (!stream || !stream->streamClass)
        return nullptr;
    auto *self = static_cast<NetToText *>(MEM_Alloc(sizeof(NetToText)));
    if (!self)
        return nullptr;
    self->ownClass = kNetToText;
    self->ownClass.progressFormat = stream->streamClass->progressFormat;
    self->ownClass.progressFormatLength = stream->streamClass->progressFormatLength;
    if (stream->streamClass->startStep)
        self->ownClass.startStep = StartStep;
    self->stream.streamClass = &self->ownClass;
    self->target = stream;
    return &self->stream;
}
