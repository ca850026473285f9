/*
 * Cuts received bytes into bounded text lines and reads reply codes from them; the partial line
 * and the open multi-line code stay with the caller, so both carry over between calls.
 */
#include "net/lineread.h"

#include <cctype>

int LINE_Take(InputBuffer *block, char *line, size_t size, size_t *length)
{
    if (!block || !line || size == 0 || !length)
        return 0;
    size_t at = *length < size ? *length : size - 1;
    while (block->read < block->end) {
        const char c = block->data[block->read++];
        if (c == '\n') {
            line[at] = '\0';
            *length = at;
            return 1;
        }
        if (c == '\r' || c == '\0')
            continue;
        // Excess characters are consumed but dropped: with size 4, "abcdef" and LF give "abc" and
        // length 3.
        if (at + 1 < size)
            line[at++] = c;
    }
    line[at] = '\0';
    *length = at;
    return 0;
}

int LINE_Code(const char *line)
{
    if (!line || !std::isdigit(static_cast<unsigned char>(line[0])))
        return -1;
    int code = 0;
    // Stopping at nine digits caps the value at 999999999, which fits a 32-bit int.
    for (int i = 0; i < 9 && std::isdigit(static_cast<unsigned char>(line[i])); ++i)
        code = code * 10 + (line[i] - '0');
    return code;
}

int LINE_FtpReply(const char *line, int *open)
{
    const int code = LINE_Code(line);
    const bool numbered = code >= 0 && line[0] && line[1] && line[2] && !std::isdigit(
        static_cast<unsigned char>(line[3])) ;
    if (*open) {
        if (numbered && code == *open && line[3] == ' ') {
            *open = 0;
            return code;
        }
        // After "230-", both "230-more" and "220 x" end up here and leave the reply open.
        return -2;
    }
    if (numbered && line[3] == '-') {
        *open = code > 0 ? code : -1;
        return -2;
    }
    return code < 0 ? 0 : code;
}
