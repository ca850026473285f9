// The pure part of the "gopher" protocol.
#include "net/gopher.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/mem.h"
#include "core/str.h"
#include "net/markup.h"
#include "net/url.h"

namespace {

// Ports browsers refuse to send a line to.
const int kBlockedPorts[] = {
    1,   7,   9,   11,  13,  15,  17,  19,  20,  21,  22,  23,  25,   37,   42,   43,   53,
    69,  77,  79,  87,  95,  101, 102, 103, 104, 109, 110, 111, 113,  115,  117,  119,  123,
    135, 137, 139, 143, 161, 179, 389, 427, 465, 512, 513, 514, 515,  526,  530,  531,  532,
    540, 548, 554, 556, 563, 587, 601, 636, 989, 990, 993, 995, 1719, 1720, 1723, 2049, 3659,
    4045, 5060, 5061, 6000, 6566, 6665, 6666, 6667, 6668, 6669, 6697, 10080,
};

// Characters a selector keeps in a link as they are.
bool InEscapeSet(unsigned char c)
{
    // A selector's '?' and '%' fall outside this set and are written as escapes, so "a?b" goes
    // into a link as "a%3fb". GOPHER_ReadUrl looks for '?' before it decodes, and so does not take
    // the "b" for keywords.
    return std::isalnum(c) || std::strchr("./-_$", c) != nullptr;
}

// Characters a user name keeps in a telnet link as they are: none of
// "@:/" may end the user part.
bool InUserSet(unsigned char c)
{
    return std::isalnum(c) || std::strchr(".-_$", c) != nullptr;
}

// Writes the text in pieces of one or three characters, with keep choosing which bytes stay.
// MARK_Raw is enough here, because both sets leave out quotes, '<' and '&', which turn into
// escapes.
void Escaped(Markup *m, const char *text, size_t length, bool (*keep)(unsigned char))
{
    static const char kHex[] = "0123456789abcdef";
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (keep(c)) {
            MARK_Raw(m, text + i, 1);
        } else {
            // Each half of the byte picks one hex digit: a blank, 0x20, gives 2 and 0 and so
            // "%20". The byte must be unsigned, or one above 0x7f would index kHex with a negative
            // number.
            const char escape[3] = {'%', kHex[c >> 4], kHex[c & 15]};
            MARK_Raw(m, escape, 3);
        }
    }
}

// Decodes the escapes of [text, text + length) into a MEM_Alloc text, '+'
// first turned into a blank when asked; NULL with *unsafe set when the
// result would hold CR, LF or NUL, or when memory ran out.
char *Decoded(const char *text, size_t length, bool plusIsBlank, bool *unsafe)
{
    char *copy = STR_DupN(text, length);
    if (!copy)
        return nullptr;
    // This has to come before the escapes are decoded, so that a real plus sent as "%2b" survives:
    // "a+b%2bc" becomes "a b+c".
    if (plusIsBlank) {
        for (char *p = copy; *p; ++p) {
            if (*p == '+')
                *p = ' ';
        }
    }
    // Only this failure sets *unsafe. The failed copy above leaves it alone, which is how
    // GOPHER_ReadUrl tells a refused URL (-1) from lack of memory (-12).
    if (URL_UnescapeSafe(copy) < 0) {
        *unsafe = true;
        MEM_Free(copy);
        return nullptr;
    }
    return copy;
}

// GOPHER_MenuLine writes an accepted host into a link unescaped, so characters that could end the
// host part or the attribute, such as ':', '/', '@' and quotes, must stay refused.
bool PlainHost(const char *host, size_t length)
{
    if (length == 0 || length > 255)
        return false;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(host[i]);
        if (!std::isalnum(c) && c != '.' && c != '-' && c != '_')
            return false;
    }
    return true;
}

// A decimal port 0 .. 65535 written as digits alone.
bool PlainPort(const char *port, size_t length, long *value)
{
    // Five digits at most keep v at 99999 or less, so the sum cannot overflow before the range
    // check. "65536" passes here and is refused below; "00070" is accepted as 70.
    if (length == 0 || length > 5)
        return false;
    long v = 0;
    for (size_t i = 0; i < length; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(port[i])))
            return false;
        v = v * 10 + (port[i] - '0');
    }
    if (v > 65535)
        return false;
    *value = v;
    return true;
}

// A slice of the menu line: it owns nothing and is not terminated, so text is only good together
// with length. A field the line lacks has a NULL text and length 0.
struct Field {
    const char *text;
    size_t length;
};

}  // namespace

// Takes the port in host order; a caller holding a network-order port converts it first, as
// Resolved does.
int GOPHER_IsBlockedPort(int port)
{
    for (int blocked : kBlockedPorts) {
        if (blocked == port)
            return 1;
    }
    return 0;
}

// Splits the URL's path into the type character and the selector: "/7/find?red+fox" gives type '7'
// and the command "/find", a tab, "red fox" and CR LF. The target is overwritten without freeing
// an old command, so a filled one must go through GOPHER_FreeTarget before it is used again.
int GOPHER_ReadUrl(const char *url, GopherTarget *target)
{
    if (!target)
        return -1;
    *target = GopherTarget{};
    target->type = '1';
    char *path = URL_Parse(url ? url : "", "", URL_PART_PATH | URL_PART_PUNCTUATION);
    if (!path)
        return -12;
    const char *selector = "";
    // An empty path or a lone "/" keeps type '1' and the empty selector, so the command is just CR
    // LF, the request for the top menu.
    if (path[0] == '/' && path[1]) {
        target->type = path[1];
        selector = path + 2;
    }
    const char type = target->type;
    const char *question = std::strchr(selector, '?');
    // A '?' with nothing after it counts as no keywords, so "/7/find?" still leads to the search
    // page.
    const bool keywords = question && question[1];
    bool unsafe = false;
    char *command = nullptr;
    if ((type == '7' || type == '2') && !keywords) {
        target->search = 1;
        MEM_Free(path);
        return 0;
    }
    if (type == '7' || type == '2') {
        char *words = Decoded(question + 1, std::strlen(question + 1), true, &unsafe);
        // A '2' query sends no selector. The empty copy stands in for it, so both types share the
        // check and the frees below.
        char *before = type == '7' ? Decoded(selector, static_cast<size_t>(question - selector),
                                             false, &unsafe)
                                   : STR_Dup("");
        if (words && before) {
            // The 16 spare bytes cover the longer fixed text: "query " takes 6, CR LF 2 and the
            // terminator 1.
            const size_t size = std::strlen(before) + std::strlen(words) + 16;
            command = static_cast<char *>(MEM_Alloc(size));
            if (command) {
                if (type == '7')
                    std::snprintf(command, size, "%s\t%s\r\n", before, words);
                else
                    std::snprintf(command, size, "query %s\r\n", words);
            }
        }
        MEM_Free(words);
        MEM_Free(before);
    } else {
        // For the other types a '?' is part of the selector and a '+' stays a plus.
        char *decoded = Decoded(selector, std::strlen(selector), false, &unsafe);
        if (decoded) {
            const size_t size = std::strlen(decoded) + 3;
            command = static_cast<char *>(MEM_Alloc(size));
            if (command)
                std::snprintf(command, size, "%s\r\n", decoded);
            MEM_Free(decoded);
        }
    }
    MEM_Free(path);
    if (!command)
        return unsafe ? -1 : -12;
    target->command = command;
    return 0;
}

// Clears the pointer after the free, so a second call does not free the same text again. The type
// and search fields keep their values.
void GOPHER_FreeTarget(GopherTarget *target)
{
    if (!target)
        return;
    MEM_Free(target->command);
    target->command = nullptr;
}

const char *GOPHER_TypeName(char type)
{
    // The empty name is a signal and not a type: Sent then goes by the URL's suffix. Item types
    // without a case of their own are treated as plain text.
    switch (type) {
    case '1': case '7': case '2': return "text/html";
    case '4': return "application/mac-binhex40";
    case '6': return "application/uuencoded";
    case '5': case '9': return "";
    case 'I': case 'g': return "image/gif";
    case 'h': return "text/html";
    case 's': return "audio/basic";
    default: return "text/plain";
    }
}

void GOPHER_WriteSearchPage(Markup *m, const char *url, const char *explanation)
{
    char shown[1100];
    // The URL is put on screen twice, so its credentials are taken out first.
    URL_HideCredentials(shown, sizeof shown, url ? url : "");
    MARK_Raw(m, "<TITLE>");
    MARK_Text(m, shown);
    MARK_Raw(m, " index</TITLE>\n<H1>");
    MARK_Text(m, shown);
    MARK_Raw(m, " index</H1>\n<ISINDEX>\n");
    MARK_Text(m, explanation ? explanation : "");
    MARK_Raw(m, "\n");
}

int GOPHER_IsEndLine(const char *line)
{
    // The match is exact: ".." or a dot followed by a blank is still an ordinary menu line. The
    // line must come without its CR LF.
    return line && line[0] == '.' && line[1] == '\0';
}

// A line is the type character, then display text, selector, host and port with tabs between.
// "1Weather", "/wx", "h" and "70" give a link to //h:70/1/wx that shows "Weather".
void GOPHER_MenuLine(Markup *m, const char *line)
{
    if (!line || !*line)
        return;
    const char type = line[0];
    Field fields[4] = {};
    int count = 0;
    const char *p = line + 1;
    // Runs at least once, so the display field is set even when empty. The fourth field ends at
    // the next tab, so anything a server adds after the port is ignored.
    while (count < 4) {
        const char *tab = std::strchr(p, '\t');
        const size_t length = tab ? static_cast<size_t>(tab - p) : std::strlen(p);
        fields[count++] = Field{p, length};
        if (!tab)
            break;
        p = tab + 1;
    }
    const Field &display = fields[0];
    const Field &selector = fields[1];
    const Field &host = fields[2];
    const Field &port = fields[3];
    if (line[1])
        MARK_Raw(m, "<LI>");
    // Handled before the field check, because this type uses the selector itself as the link and
    // needs no host or port. Without a tab the selector's text is NULL, and the link is empty.
    if (type == 'w') {
        MARK_Raw(m, "<A HREF=\"");
        MARK_Text(m, selector.text ? selector.text : "", selector.length);
        MARK_Raw(m, "\" TITLE=\"");
        MARK_Text(m, display.text, display.length);
        MARK_Raw(m, "\">");
        MARK_Text(m, display.text, display.length);
        MARK_Raw(m, "</A>\n");
        return;
    }
    // The count is tested first, so PlainHost and PlainPort never see a missing field's NULL text.
    long portNumber = 0;
    // A host or port that is not plain would change what the link says.
    if (count < 4 || !PlainHost(host.text, host.length)
        || !PlainPort(port.text, port.length, &portNumber)) {
        MARK_Text(m, line);
        MARK_Raw(m, "\n");
        return;
    }
    MARK_Raw(m, "        ");
    // The lengths must be equal before the comparison: the host field is not terminated, and a
    // longer name that merely begins the same would match otherwise.
    const bool errorItem = type == '0' && selector.length == 0 && portNumber == 1
                           && host.length == std::strlen(GOPHER_ERROR_HOST)
                           && STR_NCaseCmp(host.text, GOPHER_ERROR_HOST,
                                           static_cast<int>(host.length)) == 0;
    if (errorItem) {
        MARK_Text(m, display.text, display.length);
        MARK_Raw(m, "\n");
        return;
    }
    MARK_Raw(m, "<A HREF=\"");
    if (type == '8' || type == 'T') {
        MARK_Raw(m, type == '8' ? "telnet://" : "tn3270://");
        if (selector.length > 0) {
            Escaped(m, selector.text, selector.length, InUserSet);
            MARK_Raw(m, "@");
        }
    } else {
        MARK_Raw(m, "//");
    }
    MARK_Raw(m, host.text, host.length);
    // Port 0 is left out of the link. The largest port needs a colon, five digits and the
    // terminator, 7 of the 8 bytes.
    if (portNumber != 0) {
        char number[8];
        std::snprintf(number, sizeof number, ":%ld", portNumber);
        MARK_Raw(m, number);
    }
    MARK_Raw(m, "/");
    // The type character and then the selector is the layout GOPHER_ReadUrl takes apart again as
    // path[1] and path + 2.
    if (type != '8' && type != 'T') {
        MARK_Raw(m, &type, 1);
        Escaped(m, selector.text, selector.length, InEscapeSet);
    }
    MARK_Raw(m, "\" TITLE=\"");
    MARK_Text(m, display.text, display.length);
    MARK_Raw(m, "\">");
    MARK_Text(m, display.text, display.length);
    MARK_Raw(m, "</A>\n");
}

// Page->record must be 0 before an answer's first line. A '2' line writes nothing; the caller
// closes the open PRE block when the answer ends.
int GOPHER_CsoLine(CsoPage *page, Markup *m, const char *line)
{
    if (!page || !line)
        return 0;
    if (line[0] == '2')
        return 1;
    if (line[0] == '5') {
        if (std::strlen(line) < 4)
            return 0;  // too short to hold a text
        // The text starts after a three-digit code and its separator. A line of exactly four
        // characters gives an empty heading.
        MARK_Raw(m, "</PRE><H2>");
        MARK_Text(m, line + 4);
        MARK_Raw(m, "</H2><PRE>");
        return 1;
    }
    if (line[0] != '-')
        return 0;
    const char *first = std::strchr(line, ':');
    const char *second = first ? std::strchr(first + 1, ':') : nullptr;
    if (!second)
        return 0;  // no record number
    // In "-200:1: name: Fox" the second colon follows the 1, so the record is '1' and the text "
    // name: Fox". Only the last digit is kept, which is enough to tell neighbours apart: 9 and
    // then 10 give '9' and '0'.
    const char record = second[-1];
    const char *text = second + 1;
    // A new record's first field becomes a heading, so the PRE block is closed and opened again
    // around it. The starting 0 matches no digit, so the first record gets a heading too.
    if (record != page->record) {
        page->record = record;
        MARK_Raw(m, "</PRE><H2>");
        MARK_Text(m, text);
        MARK_Raw(m, "\n</H2><PRE>");
    } else {
        MARK_Text(m, text);
        MARK_Raw(m, "\n");
    }
    return 0;
}
