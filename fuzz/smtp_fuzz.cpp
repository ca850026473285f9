// What comes from outside into mail and terminal links: server replies
// (in pieces of any size), recipient texts from a mailto: link, the data
// encoding, and a terminal link's host text with its command template.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/mem.h"
#include "net/smtpmsg.h"
#include "net/telnet.h"

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

bool Allowed(const char *text, const char *extra)
{
    for (const char *p = text; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
              || std::strchr(extra, c)))
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *bytes = reinterpret_cast<const char *>(data);
    const std::string text(bytes, size);
    const std::string line = text.c_str();  // up to a NUL, as a C text

    // A reply fed in pieces of the first byte's size.
    const size_t piece = size ? data[0] % 17 + 1 : 1;
    SmtpReplyReader reader;
    SMTP_StartReply(&reader);
    for (size_t at = 0; at < size;) {
        const size_t n = size - at < piece ? size - at : piece;
        size_t used = 0;
        const int got = SMTP_FeedReply(&reader, bytes + at, n, &used);
        Check(used <= n && reader.length < sizeof reader.line);
        if (got != 0) {
            Check(got < 0 || (reader.code >= 0 && reader.code <= 999));
            SMTP_StartReply(&reader);
            at += used ? used : n;
        } else {
            Check(used == n);
            at += n;
        }
    }

    RecipientNode *list = SMTP_ParseRecipients(line.c_str());
    if (list != SMTP_RECIPIENTS_INVALID) {
        for (RecipientNode *node = list; node; node = node->next)
            Check(node->address[0] && !SMTP_HasLineBreak(node->address));
    }
    SMTP_FreeRecipients(list);

    SmtpDataEncoder encoder = {};
    size_t length = 0;
    char *encoded = SMTP_EncodeData(&encoder, bytes, size, &length);
    if (encoded) {
        Check(length <= 2 * size);
        // No line of the output is a lone "." and every CR is followed by LF.
        for (size_t i = 0; i < length; ++i) {
            if (encoded[i] == '\r')
                Check(i + 1 < length && encoded[i + 1] == '\n');
            if (encoded[i] == '\n')
                Check(i > 0 && encoded[i - 1] == '\r');
            if ((i == 0 || encoded[i - 1] == '\n') && encoded[i] == '.')
                Check(i + 1 < length && encoded[i + 1] == '.');
        }
    }
    MEM_Free(encoded);

    TerminalTarget target;
    TELNET_SplitHost(line.c_str(), &target);
    if (target.safe) {
        Check(target.host[0] != '-' && Allowed(target.host, ".-") && Allowed(target.port, "")
              && Allowed(target.user, "._-"));
        const char *texts[] = {target.host, target.port, target.user};
        char command[TELNET_COMMAND_MAX + 1];
        const int n = TELNET_FillTemplate("\"%s\" %s %s %d %", texts, 3, command, sizeof command);
        Check(n < 0 || (static_cast<size_t>(n) == std::strlen(command) && std::strchr(command, '%')));
    }
    return 0;
}
