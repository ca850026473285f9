/*
 * Splits a command line into options and a start argument, classifies that argument by its form,
 * builds identifier and registry texts, and settles the fall-back page and window place. Nothing
 * is kept between calls. Parsing walks the caller's text by pointer and copies nothing, so that
 * text must outlive the parsed result. The two registry texts are built through one bounded
 * append, and a text that does not fit leaves an empty buffer, not half a command.
 */
#include "ui/appcmd.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/str.h"

namespace {

bool IsBlank(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

const char *SkipBlanks(const char *text)
{
    while (*text && IsBlank(static_cast<unsigned char>(*text)))
        ++text;
    return text;
}

bool HasPrefix(const char *token, const char *option)
{
    // The token is not cut off at its end, so only the option's own length is compared.
    return std::strncmp(token, option, std::strlen(option)) == 0;
}

unsigned char Lower(unsigned char c)
{
    // Plain ASCII arithmetic: bytes outside A to Z pass unchanged, whatever the locale.
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// Appends `text` lower-cased at *length; false when the buffer is full.
bool AppendLower(char *buffer, size_t size, size_t *length, const char *text)
{
    for (; *text; ++text) {
        // One byte stays reserved for the terminator: a size of 4 takes three characters. On
        // failure the text is left unterminated, so callers go through Fail.
        if (*length + 1 >= size)
            return false;
        buffer[(*length)++] = static_cast<char>(Lower(static_cast<unsigned char>(*text)));
    }
    buffer[*length] = '\0';
    return true;
}

size_t Fail(char *buffer, size_t size)
{
    if (buffer && size)
        buffer[0] = '\0';
    return 0;
}

}  // namespace

const char *APP_NextToken(const char *text)
{
    if (!text)
        return nullptr;
    while (*text && !IsBlank(static_cast<unsigned char>(*text)))
        ++text;
    text = SkipBlanks(text);
    return *text ? text : nullptr;
}

void APP_ParseCommandLineText(const char *commandLine, AppCommandLine *out)
{
    *out = AppCommandLine{};
    if (!commandLine)
        return;
    const char *token = SkipBlanks(commandLine);
    if (!*token)
        return;
    for (; token; token = APP_NextToken(token)) {
        // The first other token ends the options: "-local a.htm -grab" sets local and leaves
        // "a.htm -grab" as the argument.
        if (*token != '-')
            break;
        if (HasPrefix(token, "-local"))
            out->local = 1;
        else if (HasPrefix(token, "-grab"))
            out->grab = 1;
        else if (HasPrefix(token, "-nosplash"))
            out->noSplash = 1;
    }
    if (!token)
        return;

    // The rest of the line, blanks inside included; a path never ends in blanks.
    size_t length = std::strlen(token);
    // Trimmed before the quote test, since a trailing blank would hide the closing quote.
    while (length > 0 && IsBlank(static_cast<unsigned char>(token[length - 1])))
        --length;
    // The minimum of 2 stops a lone quote from counting as both opening and closing one.
    if (length >= 2 && token[0] == '"' && token[length - 1] == '"') {
        ++token;
        length -= 2;
    }
    if (length == 0)
        return;
    // No terminator is written after the argument, so a closing quote or blanks may follow;
    // readers must stop at startLength.
    out->startArgument = token;
    out->startLength = length;
}

int APP_StartArgumentForm(const char *argument)
{
    if (!argument || !*argument)
        return APP_ARG_EITHER;
    const unsigned char first = static_cast<unsigned char>(argument[0]);
    if (first == '\\' || first == '/')
        return APP_ARG_PATH;
    if (!std::isalpha(first))
        return APP_ARG_EITHER;
    // Tested before the scheme scan, which would otherwise take "c:x.htm" for a URL.
    if (argument[1] == ':')
        return APP_ARG_PATH;  // one letter before the ':' is a drive
    const char *p = argument + 1;
    while (std::isalnum(static_cast<unsigned char>(*p)) || *p == '+' || *p == '-' || *p == '.')
        ++p;
    return *p == ':' ? APP_ARG_URL : APP_ARG_EITHER;
}

void APP_MakeClassId(const char *name, char *out)
{
    size_t at = 0;
    bool ended = !name;
    out[at++] = '{';
    for (int i = 0; i < 16; ++i) {
        unsigned char byte = 0;
        // Once the terminator is met, the name is not read again: "AB" gives 4142 followed by
        // zeros.
        if (!ended) {
            byte = static_cast<unsigned char>(name[i]);
            ended = byte == 0;
        }
        // Each terminator written here is overwritten by the next character.
        std::snprintf(out + at, 3, "%02x", byte);
        at += 2;
        if (i == 3 || i == 5 || i == 7 || i == 9)
            out[at++] = '-';
    }
    out[at++] = '}';
    out[at] = '\0';
}

size_t APP_OpenCommandText(const char *programPath, char *buffer, size_t size)
{
    if (!buffer || size == 0 || !programPath)
        return Fail(buffer, size);
    size_t length = 0;
    buffer[0] = '\0';
    // Quoted so that blanks in either path do not split them.
    if (!AppendLower(buffer, size, &length, "\"") || !AppendLower(buffer, size, &length, programPath)
        || !AppendLower(buffer, size, &length, "\" \"%1\""))
        return Fail(buffer, size);
    return length;
}

size_t APP_IconText(const char *programPath, char *buffer, size_t size)
{
    if (!buffer || size == 0 || !programPath)
        return Fail(buffer, size);
    size_t length = 0;
    buffer[0] = '\0';
    // Needs the path's length plus 3 bytes, terminator included.
    if (!AppendLower(buffer, size, &length, programPath) || !AppendLower(buffer, size, &length, ",0"))
        return Fail(buffer, size);
    return length;
}

int APP_StartNeedsFallback(const char *startUrl, const char *initialUrl, int loadEnded, int shown)
{
    if (!loadEnded || shown || !initialUrl || !initialUrl[0])
        return 0;
    if (startUrl && STR_CaseCmp(startUrl, initialUrl) == 0)
        return 0;
    return 1;
}

namespace {

// The start of a span of `length` inside [areaStart, areaStart + areaLength).
int FitSpan(int start, int length, int areaStart, int areaLength)
{
    // Widened so that adding a length to a coordinate cannot overflow an int.
    const long long end = static_cast<long long>(areaStart) + areaLength;
    long long at = start;
    if (at + length > end)
        at = end - length;
    // Checked last, so the near edge wins. In an area from 0 to 1024, a span of 300 at 900 moves
    // to 724.
    if (at < areaStart)
        at = areaStart;
    return static_cast<int>(at);
}

}  // namespace

void APP_FitWindowPlace(const AppPlace &area, int defaultX, AppPlace *place)
{
    if (!place || area.width <= 0 || area.height <= 0)
        return;
    // Sizes shrink first, so that FitSpan gets a span that fits the area.
    if (place->width > area.width)
        place->width = area.width;
    if (place->height > area.height)
        place->height = area.height;
    if (place->x == defaultX)
        return;
    place->x = FitSpan(place->x, place->width, area.x, area.width);
    place->y = FitSpan(place->y, place->height, area.y, area.height);
}
