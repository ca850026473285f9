/*
 * Takes the host text of a terminal link apart into fixed-size fields and fills command templates
 * with texts, using no heap memory. TELNET_SplitHost copies each part through Take, then runs the
 * character and port checks on the copies and records one verdict in the target.
 * TELNET_FillTemplate checks nothing but the length, so a caller that builds a command line has to
 * look at that verdict first.
 */
#include "net/telnet.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "core/str.h"

namespace {

bool HostCharacter(unsigned char c)
{
    return std::isalnum(c) || c == '.' || c == '-';
}

bool UserCharacter(unsigned char c)
{
    return std::isalnum(c) || c == '.' || c == '_' || c == '-';
}

// Copies [start, end) when it fits the field; false (the field "") when not.
bool Take(char *field, const char *start, const char *end)
{
    // The longest part that fits has 255 characters, as the last byte is kept for the NUL.
    const size_t n = static_cast<size_t>(end - start);
    if (n >= TELNET_FIELD_SIZE) {
        field[0] = '\0';
        return false;
    }
    std::memcpy(field, start, n);
    field[n] = '\0';
    return true;
}

bool AllOf(const char *text, bool (*allowed)(unsigned char))
{
    // An empty part fails, and so does a leading '-', which a started program could take for an
    // option.
    if (!text[0] || text[0] == '-')
        return false;
    for (const char *p = text; *p; ++p) {
        if (!allowed(static_cast<unsigned char>(*p)))
            return false;
    }
    return true;
}

bool GoodPort(const char *port)
{
    // At most five characters reach strtol, so the value cannot overflow a long; "65536" gets past
    // this test and fails the range below.
    if (!port[0] || std::strlen(port) > 5)
        return false;
    for (const char *p = port; *p; ++p) {
        if (!std::isdigit(static_cast<unsigned char>(*p)))
            return false;
    }
    const long value = std::strtol(port, nullptr, 10);
    return value >= 1 && value <= 65535;
}

}  // namespace

void TELNET_SplitHost(const char *hostText, TerminalTarget *target)
{
    if (!target)
        return;
    *target = TerminalTarget{};
    const char *text = hostText ? hostText : "";
    const char *end = text + std::strlen(text);
    while (end > text && end[-1] == '/')
        --end;
    bool fits = true;
    const char *at = nullptr;
    // The last '@' wins: "a@b@c" gives the user "a@b" and the host "c".
    for (const char *p = text; p < end; ++p) {
        if (*p == '@')
            at = p;
    }
    const char *hostStart = text;
    if (at) {
        target->hasUser = 1;
        // The password after the user's ':' goes nowhere.
        const char *userEnd = static_cast<const char *>(std::memchr(text, ':', at - text));
        fits = Take(target->user, text, userEnd ? userEnd : at) && fits;
        hostStart = at + 1;
    }
    fits = Take(target->shown, hostStart, end) && fits;
    const char *colon = static_cast<const char *>(std::memchr(hostStart, ':', end - hostStart));
    fits = Take(target->host, hostStart, colon ? colon : end) && fits;
    // A colon with nothing after it counts as no port: "h:" gets port 23, while the shown text
    // keeps the colon.
    if (colon && colon + 1 < end)
        fits = Take(target->port, colon + 1, end) && fits;
    else
        std::strcpy(target->port, "23");
    // A user name too long for its field also reads as "" here, but fits is then already false.
    target->safe = fits && AllOf(target->host, HostCharacter) && GoodPort(target->port)
                   && (!target->hasUser || !target->user[0] || AllOf(target->user, UserCharacter));
    if (target->hasUser && !target->user[0])
        target->hasUser = 0;
}

int TELNET_FillTemplate(const char *format, const char *const *texts, int count, char *buffer,
                        size_t size)
{
    if (!buffer || size == 0)
        return -1;
    buffer[0] = '\0';
    size_t n = 0;
    int place = 0;
    auto put = [&](const char *text, size_t length) {
        // Equality fails too, since one byte must stay free for the NUL.
        if (n + length >= size)
            return false;
        std::memcpy(buffer + n, text, length);
        n += length;
        return true;
    };
    for (const char *p = format ? format : ""; *p; ++p) {
        bool ok;
        if (p[0] == '%' && p[1] == 's') {
            // The place is counted even when its text is missing, so later texts keep their
            // positions.
            const char *text = place < count && texts[place] ? texts[place] : "";
            ++place;
            ok = put(text, std::strlen(text));
            ++p;
        } else {
            ok = put(p, 1);
        }
        if (!ok) {
            buffer[0] = '\0';
            return -1;
        }
    }
    buffer[n] = '\0';
    return static_cast<int>(n);
}
