// The pure part of the "news" protocol.
#include "net/news.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/mem.h"
#include "core/str.h"
#include "net/markup.h"

namespace {

// Turns news URLs into NNTP commands and the server's answers into HTML, without touching a
// socket. NEWS_ReadUrl fills a target whose range NEWS_ArticleWindow later fits to the GROUP
// reply. The resulting window drives NEWS_IndexHead and the bounds of a NewsIndex, which must be
// fed ids first, then subjects, then From lines, because the last step writes the finished list
// items. An article instead passes line by line through NEWS_ArticleLine, with a NewsArticle
// carrying the state between calls. Article numbers are held in 64 bits but clamped to this limit,
// so sums and casts to long stay in range.
constexpr int64_t kMaxArticle = INT32_MAX;

bool Blank(char c)
{
    return c == ' ' || c == '\t';
}

// A decimal number at *p (blanks before it skipped), clamped to the
// article numbers' range; -1 when there is none.  *p moves past it.
int64_t Number(const char **p)
{
    const char *at = *p;
    while (Blank(*at))
        ++at;
    // Without a digit *p still moves past the blanks, so a caller reading several fields carries
    // on from the offending character.
    if (!std::isdigit(static_cast<unsigned char>(*at))) {
        *p = at;
        return -1;
    }
    int64_t value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*at)); ++at) {
        // Digits past the limit are consumed but no longer added. The largest value reached is
        // 2147483647 * 10 + 9, which fits in 64 bits, so a number of any length ends up as
        // kMaxArticle.
        if (value <= kMaxArticle)
            value = value * 10 + (*at - '0');
    }
    *p = at;
    return value > kMaxArticle ? kMaxArticle : value;
}

// Also turns the -1 that Number returns for a missing field into 0.
int64_t Clamp(int64_t value)
{
    return value < 0 ? 0 : value > kMaxArticle ? kMaxArticle : value;
}

// The text and the numbers travel in separate lists, which lets one helper serve formats that name
// the group before the numbers and formats that name it after them. A null format gives empty
// text.
void Formatted(Markup *m, const char *format, const char *text, std::initializer_list<long> numbers)
{
    char buffer[1024];
    const char *texts[1] = {text};
    std::vector<long> list(numbers);
    STR_FormatText(buffer, sizeof buffer, format ? format : "", texts, 1, list.data(),
                   static_cast<int>(list.size()));
    MARK_Text(m, buffer);
}

// The text after the header's colon, one character behind it skipped (the
// blank that follows the colon); "" when the line ends there.
const char *AfterColon(const char *line)
{
    const char *colon = std::strchr(line, ':');
    if (!colon)
        return "";
    const char *text = colon + 1;
    // Steps over the blank only when there is a character there; otherwise the result would point
    // behind the terminator.
    return *text ? text + 1 : text;
}

// The names passed in include the colon, so "DATE:" does not match a "Date-Received:" line.
bool HeaderIs(const char *line, const char *name)
{
    return STR_NCaseCmp(line, name, static_cast<int>(std::strlen(name))) == 0;
}

// Copies the text after the colon, stripped of blanks on both ends.
void Stripped(char *field, size_t size, const char *line)
{
    const char *colon = std::strchr(line, ':');
    const char *text = colon ? colon + 1 : "";
    while (Blank(*text))
        ++text;
    STR_CopyN(field, text, size - 1);
    STR_TrimRight(field);
}

// The items of a Newsgroups or References header, a link each.
void ItemLinks(Markup *m, const char *items)
{
    // "comp.lang.c,comp.lang.c++" gives two links, each followed by a line break; runs of commas
    // and blanks between items count as one separator.
    const char *p = items;
    while (*p) {
        while (*p == ' ' || *p == ',' || *p == '\t')
            ++p;
        if (!*p)
            break;
        const char *start = p;
        while (*p && *p != ' ' && *p != ',' && *p != '>'
               && !std::iscntrl(static_cast<unsigned char>(*p)))
            ++p;
        const size_t length = static_cast<size_t>(p - start);
        MARK_Raw(m, "<A HREF=\"news:");
        MARK_Text(m, start, length);
        MARK_Raw(m, "\">");
        MARK_Text(m, start, length);
        MARK_Raw(m, "</A><BR>\n");
        // Skips what is left of the item after a '>' or a control character. This also guarantees
        // progress: when an item starts with such a character the loop above does not move, and
        // without this one the outer loop would never end.
        while (*p && *p != ' ' && *p != ',')
            ++p;
    }
}

}  // namespace

// Whatever the result, a non-null target is reset first and its command is set last, so after a
// failure the command is null and NEWS_FreeTarget has nothing to release.
int NEWS_ReadUrl(const char *url, NewsTarget *target)
{
    if (!target)
        return -1;
    *target = NewsTarget{};
    // Skips the five characters of "news:". A null or shorter URL becomes the empty string, which
    // ends in the group branch and is refused there for its empty name.
    const char *rest = url && std::strlen(url) >= 5 ? url + 5 : "";
    for (const char *p = rest; *p; ++p) {
        // A line break would end the command and start another.
        if (std::iscntrl(static_cast<unsigned char>(*p)))
            return -1;
    }
    const size_t length = std::strlen(rest);
    char *command = nullptr;
    // The '@' is tested first, so a message id that also holds '*' or '/' is still an article.
    if (std::strchr(rest, '@')) {
        target->kind = NEWS_KIND_ARTICLE;
        // The fixed parts need 13 bytes: "ARTICLE " is 8, the brackets 2, CR LF 2 and the
        // terminator 1.
        const size_t size = length + 16;
        command = static_cast<char *>(MEM_Alloc(size));
        if (!command)
            return -12;
        // Brackets are added only where the URL lacks them: "news:12@host" and "news:<12@host>"
        // both give "ARTICLE <12@host>".
        std::snprintf(command, size, "ARTICLE %s%s%s\r\n", rest[0] == '<' ? "" : "<", rest,
                      length > 0 && rest[length - 1] == '>' ? "" : ">");
    } else if (std::strchr(rest, '*')) {
        target->kind = NEWS_KIND_GROUP_LIST;
        command = STR_Dup("LIST NEWSGROUPS\r\n");
        if (!command)
            return -12;
    } else {
        target->kind = NEWS_KIND_GROUP;
        const char *slash = std::strchr(rest, '/');
        const size_t nameLength = slash ? static_cast<size_t>(slash - rest) : length;
        // The name must leave room for its terminator in the target's array.
        if (nameLength == 0 || nameLength >= sizeof target->group)
            return -1;
        std::memcpy(target->group, rest, nameLength);
        target->group[nameLength] = '\0';
        // "comp.lang.c/100-139" gives first 100 and last 139. With "comp.lang.c/100" last stays 0,
        // and NEWS_ArticleWindow then ignores the range, since it wants both ends.
        if (slash) {
            const char *p = slash + 1;
            const int64_t first = Number(&p);
            target->first = first < 0 ? 0 : first;
            // The search starts behind the slash, so a '-' inside the group name is not taken for
            // the range's dash.
            const char *dash = std::strchr(slash + 1, '-');
            if (dash) {
                p = dash + 1;
                const int64_t last = Number(&p);
                target->last = last < 0 ? 0 : last;
            }
        }
        const size_t size = nameLength + 16;
        command = static_cast<char *>(MEM_Alloc(size));
        if (!command)
            return -12;
        std::snprintf(command, size, "GROUP %s\r\n", target->group);
    }
    target->command = command;
    return 0;
}

// Accepts null. Clearing the pointer allows a second call for the same target without releasing
// the memory twice.
void NEWS_FreeTarget(NewsTarget *target)
{
    if (target) {
        MEM_Free(target->command);
        target->command = nullptr;
    }
}

int NEWS_ArticleWindow(const char *groupReply, const NewsTarget *target, NewsWindow *window)
{
    *window = NewsWindow{};
    const char *p = groupReply ? groupReply : "";
    Number(&p);  // the reply code
    // The fields are read in reply order through the same pointer, so these calls can't be
    // rearranged. For "211 1000 1 1000 comp.lang.c" they give count 1000, first 1 and last 1000,
    // leaving p at the blank before the name.
    window->count = Clamp(Number(&p));
    window->groupFirst = Clamp(Number(&p));
    window->groupLast = Clamp(Number(&p));
    while (Blank(*p))
        ++p;
    size_t n = 0;
    while (p[n] && !Blank(p[n]) && n + 1 < sizeof window->group)
        ++n;
    if (n > 0) {
        std::memcpy(window->group, p, n);
        window->group[n] = '\0';
    } else if (target) {
        STR_CopyN(window->group, target->group, sizeof window->group - 1);
    }
    const int64_t g1 = window->groupFirst, g2 = window->groupLast;
    // A last number below the first, or of 0, means there is nothing to list; missing fields also
    // arrive here as 0.
    if (g2 < g1 || g2 == 0)
        return NEWS_WINDOW_EMPTY_GROUP;
    // A range counts only when both ends are given, and is cut to the numbers the group has.
    if (target && target->first > 0 && target->last > 0) {
        window->first = target->first > g1 ? target->first : g1;
        window->last = target->last < g2 ? target->last : g2;
    } else {
        window->last = g2;
        // Up to 40 numbers are shown whole; beyond that the newest 20 are. A group of 1-1000 gives
        // 981-1000, while one of 1-35 gives 1-35.
        window->first = g2 - g1 + 1 <= 2 * NEWS_WINDOW ? g1 : g2 - (NEWS_WINDOW - 1);
    }
    // Cutting can leave nothing: 5000-5019 in a group of 1-1000 becomes first 5000, last 1000.
    if (window->last < window->first || window->last <= 0)
        return NEWS_WINDOW_EMPTY;
    return NEWS_WINDOW_OK;
}

int NEWS_DataLineEnds(char *line)
{
    if (!line || line[0] != '.')
        return 0;
    // A control character after the dot, such as a CR left on the line, also marks the end.
    if (line[1] == '\0' || std::iscntrl(static_cast<unsigned char>(line[1])))
        return 1;
    // The length of the whole line equals the rest plus its terminator, so "..x" moves three bytes
    // and becomes ".x" with its end intact.
    std::memmove(line, line + 1, std::strlen(line));
    return 0;
}

void NEWS_GroupListLine(Markup *m, const char *line)
{
    size_t n = 0;
    while (line[n] && !std::isspace(static_cast<unsigned char>(line[n])))
        ++n;
    // An empty line, or one that begins with a blank, has no group name and writes nothing.
    if (n == 0)
        return;
    const char *description = line + n;
    while (*description && std::isspace(static_cast<unsigned char>(*description)))
        ++description;
    MARK_Raw(m, "<DT><A HREF=\"news:");
    MARK_Text(m, line, n);
    MARK_Raw(m, "\">");
    MARK_Text(m, line, n);
    MARK_Raw(m, "</A>\n");
    // A description that begins with '?' is treated as none, so the group gets its link without a
    // description.
    if (*description && *description != '?') {
        MARK_Raw(m, "<DD>");
        MARK_Text(m, description);
        MARK_Raw(m, "\n");
    }
}

void NEWS_IndexHead(Markup *m, const NewsWindow *w, NewsText text)
{
    // The casts lose nothing even where long has 32 bits, because NEWS_ArticleWindow keeps the
    // numbers at or below kMaxArticle.
    const long f = static_cast<long>(w->first), l = static_cast<long>(w->last);
    MARK_Raw(m, "<TITLE>");
    Formatted(m, text(NEWS_TEXT_INDEX_TITLE), w->group, {f, l});
    MARK_Raw(m, "</TITLE>\n");
    Formatted(m, text(NEWS_TEXT_INDEX_COUNT), w->group, {static_cast<long>(w->count), f, l});
    MARK_Raw(m, "<BR>\n");
    bool links = false;
    char range[64];
    if (w->groupFirst < w->first) {
        // For window 981-1000 of group 1-1000 the link is "/961-980". When at most 40 earlier
        // articles remain the link takes them all: window 31-50 links to "/1-30", so no short
        // remainder needs a page of its own. NEWS_ReadUrl reads these ranges back.
        const int64_t start = w->groupFirst < w->first - 2 * NEWS_WINDOW ? w->first - NEWS_WINDOW
                                                                          : w->groupFirst;
        std::snprintf(range, sizeof range, "/%" PRId64 "-%" PRId64, start, w->first - 1);
        MARK_Raw(m, " (<A HREF=\"news:");
        MARK_Text(m, w->group);
        MARK_Raw(m, range);
        MARK_Raw(m, "\">");
        MARK_Text(m, text(NEWS_TEXT_EARLIER));
        MARK_Raw(m, "</A>...) ");
        links = true;
    }
    // Mirrors the earlier link: window 1-20 of 1-1000 gives "/21-40", but of 1-60 it gives
    // "/21-60".
    if (w->last < w->groupLast) {
        // 64-bit: near the last article number L + 40 does not wrap.
        const int64_t end = w->last + 2 * NEWS_WINDOW < w->groupLast ? w->last + NEWS_WINDOW
                                                                      : w->groupLast;
        std::snprintf(range, sizeof range, "/%" PRId64 "-%" PRId64, w->last + 1, end);
        MARK_Raw(m, " (<A HREF=\"news:");
        MARK_Text(m, w->group);
        MARK_Raw(m, range);
        MARK_Raw(m, "\">");
        MARK_Text(m, text(NEWS_TEXT_LATER));
        MARK_Raw(m, "</A>...)");
        links = true;
    }
    if (links)
        MARK_Raw(m, "<BR>\n");
    // The list stays open for the items of NEWS_IndexFrom; the load closes it at the end of the
    // page.
    MARK_Raw(m, "<UL>\n");
}

// Collects what the three XHDR answers say about each article. Entries are created by NEWS_IndexId
// alone; the subject and From steps just look them up, so an article without an id never reaches
// the page.
struct NewsIndex {
    struct Entry {
        std::string id;
        std::string subject;
        bool hasSubject = false;
    };
    int64_t first, last;
    std::unordered_map<int64_t, Entry> byNumber;
};

// The caller owns the result and releases it with NEWS_FreeIndex, which also accepts null.
NewsIndex *NEWS_NewIndex(int64_t first, int64_t last)
{
    auto *index = new (std::nothrow) NewsIndex;
    if (!index)
        return nullptr;
    index->first = first;
    index->last = last;
    return index;
}

void NEWS_FreeIndex(NewsIndex *index)
{
    delete index;
}

namespace {

// "number text": the number (-1 without one) and the text after the blank.
int64_t SplitXhdr(const char *line, const char **text)
{
    const char *p = line;
    const int64_t number = Number(&p);
    // Skips a single blank, so further blanks stay part of the text.
    if (Blank(*p))
        ++p;
    *text = p;
    return number;
}

}  // namespace

int NEWS_IndexId(NewsIndex *index, const char *line)
{
    const char *text = nullptr;
    const int64_t number = SplitXhdr(line, &text);
    if (!index || number < 0)
        return 0;
    const char *start = text;
    // The id is stored without its brackets, as the link needs it: "123 <a@host>" stores "a@host"
    // under 123. A repeated number replaces the earlier id.
    if (*start == '<')
        ++start;
    size_t n = std::strlen(start);
    if (n > 0 && start[n - 1] == '>')
        --n;
    if (n == 0)
        return 0;
    // Both the new entry and the string may allocate; the exception is turned into -1 here so that
    // it does not cross into the caller.
    try {
        index->byNumber[number].id.assign(start, n);
    } catch (...) {
        return -1;
    }
    return 0;
}

int NEWS_IndexSubject(NewsIndex *index, const char *line)
{
    const char *text = nullptr;
    const int64_t number = SplitXhdr(line, &text);
    if (!index || number < 0)
        return 0;
    // Uses find rather than [], which would create an entry without an id.
    auto found = index->byNumber.find(number);
    if (found == index->byNumber.end())
        return 0;
    try {
        found->second.subject = text;
        // An empty text or "(none)" counts as no subject, and the list item then shows the
        // caller's replacement text.
        found->second.hasSubject = *text != '\0' && std::strcmp(text, "(none)") != 0;
    } catch (...) {
        return -1;
    }
    return 0;
}

void NEWS_IndexFrom(NewsIndex *index, Markup *m, const char *line, const char *noSubject)
{
    const char *text = nullptr;
    const int64_t number = SplitXhdr(line, &text);
    if (!index || number < 0)
        return;
    auto found = index->byNumber.find(number);
    if (found == index->byNumber.end() || found->second.id.empty())
        return;
    char name[NEWS_LINE_SIZE];
    NEWS_DisplayName(text, name, sizeof name);
    const NewsIndex::Entry &entry = found->second;
    // Has room for a subject and a name of a full line each plus the number and punctuation;
    // snprintf cuts off anything longer. A label looks like: #123 "Subject" - Name.
    char label[NEWS_LINE_SIZE * 2 + 32];
    std::snprintf(label, sizeof label, "#%" PRId64 " \"%s\" - %s", number,
                  entry.hasSubject ? entry.subject.c_str() : (noSubject ? noSubject : ""), name);
    MARK_Raw(m, "<LI><A HREF=\"news:");
    MARK_Text(m, entry.id.c_str(), entry.id.size());
    MARK_Raw(m, "\">");
    MARK_Text(m, label);
    MARK_Raw(m, "</A>\n");
}

void NEWS_DisplayName(const char *from, char *name, size_t size)
{
    if (!name || size == 0)
        return;
    name[0] = '\0';
    const char *text = from ? from : "";
    const char *open = std::strchr(text, '(');
    // Takes the first ')' behind the first '(', so "a@host (Some Name)" gives "Some Name".
    const char *close = open ? std::strchr(open + 1, ')') : nullptr;
    std::string result;
    if (open && close) {
        result.assign(open + 1, static_cast<size_t>(close - open - 1));
    } else {
        const char *lt = std::strchr(text, '<');
        const char *gt = lt ? std::strchr(lt + 1, '>') : nullptr;
        if (lt && gt) {
            // Joins the text on both sides of the brackets: "Some Name <a@host>" leaves "Some Name
            // " and the blank is stripped below. Without a complete pair the whole text is the
            // name.
            result.assign(text, static_cast<size_t>(lt - text));
            result.append(gt + 1);
        } else {
            result = text;
        }
    }
    size_t start = 0, end = result.size();
    while (start < end && Blank(result[start]))
        ++start;
    while (end > start && Blank(result[end - 1]))
        --end;
    STR_CopyN(name, result.c_str() + start, end - start < size - 1 ? end - start : size - 1);
}

// Resets the state and opens the address block that holds the header lines. It stays open until
// the blank line after the headers, or until NEWS_ArticleEnd if none comes.
void NEWS_ArticleStart(NewsArticle *article, Markup *m)
{
    *article = NewsArticle{};
    MARK_Raw(m, "<ADDRESS>\n");
}

// Works in two phases switched by a->body. Header lines are written at once or kept in the
// article; the first empty line writes the kept ones and opens the preformatted body, and from
// then on lines are body text, empty ones included.
void NEWS_ArticleLine(NewsArticle *a, Markup *m, const char *line, NewsText text)
{
    if (!a->body) {
        if (!*line) {
            a->body = 1;
            MARK_Raw(m, "</ADDRESS>\n");
            if (*a->newsgroups || *a->references) {
                MARK_Raw(m, "<DL>\n");
                if (*a->newsgroups) {
                    MARK_Raw(m, "<DT>");
                    MARK_Text(m, text(NEWS_TEXT_NEWSGROUPS));
                    MARK_Raw(m, "\n<DD>");
                    ItemLinks(m, a->newsgroups);
                }
                if (*a->references) {
                    MARK_Raw(m, "<DT>");
                    MARK_Text(m, text(NEWS_TEXT_REFERENCES));
                    MARK_Raw(m, "\n<DD>");
                    ItemLinks(m, a->references);
                }
                MARK_Raw(m, "</DL>\n");
            }
            MARK_Raw(m, "<HR>\n");
            if (*a->subject) {
                MARK_Raw(m, "<H2>");
                MARK_Text(m, a->subject);
                MARK_Raw(m, "</H2>\n");
            }
            MARK_Raw(m, "<PRE>\n");
            return;
        }
        if (HeaderIs(line, "SUBJECT:")) {
            // The subject is used twice: as the title now, and as the heading above the body once
            // the headers have ended.
            STR_CopyN(a->subject, AfterColon(line), sizeof a->subject - 1);
            MARK_Raw(m, "<TITLE>");
            MARK_Text(m, a->subject);
            MARK_Raw(m, "</TITLE>\n");
        } else if (HeaderIs(line, "DATE:") || HeaderIs(line, "ORGANIZATION:")
                   || HeaderIs(line, "FROM:")) {
            MARK_Text(m, AfterColon(line));
            MARK_Raw(m, "<BR>\n");
        } else if (HeaderIs(line, "NEWSGROUPS:")) {
            // Kept rather than written, because the link lists belong behind the address block,
            // which is still open.
            Stripped(a->newsgroups, sizeof a->newsgroups, line);
        } else if (HeaderIs(line, "REFERENCES:")) {
            Stripped(a->references, sizeof a->references, line);
            // Brackets become blanks so that ItemLinks sees bare ids: "<a@h><b@h>" turns into two
            // items separated by blanks.
            for (char *p = a->references; *p; ++p) {
                if (*p == '<' || *p == '>')
                    *p = ' ';
            }
            // Removes the leading blank that the first '<' left. The detour through a second
            // buffer avoids copying the field onto itself with overlapping ranges.
            char copy[NEWS_LINE_SIZE];
            STR_CopyN(copy, a->references, sizeof copy - 1);
            const char *start = copy;
            while (Blank(*start))
                ++start;
            STR_CopyN(a->references, start, sizeof a->references - 1);
        }
        return;
    }
    // Addresses in angle brackets become links to the article they name.
    const char *p = line;
    while (*p) {
        const char *lt = std::strchr(p, '<');
        const char *gt = lt ? std::strchr(lt + 1, '>') : nullptr;
        // Only a pair with an '@' between its brackets is an address. In "see <1@h> now" the text
        // "see " is written, then "<1@h>" as a link to 1@h, and the loop goes on with " now".
        const char *at = lt && gt ? static_cast<const char *>(
                                        std::memchr(lt + 1, '@', static_cast<size_t>(gt - lt - 1)))
                                  : nullptr;
        if (!at) {
            if (!lt || !gt) {
                MARK_Text(m, p);
                break;
            }
            // A pair without '@', as in "#include <stdio.h>", is written as plain text up to and
            // including its '>', and the search resumes behind it.
            MARK_Text(m, p, static_cast<size_t>(gt + 1 - p));
            p = gt + 1;
            continue;
        }
        MARK_Text(m, p, static_cast<size_t>(lt - p));
        MARK_Raw(m, "<A HREF=\"news:");
        MARK_Text(m, lt + 1, static_cast<size_t>(gt - lt - 1));
        MARK_Raw(m, "\">");
        MARK_Text(m, lt, static_cast<size_t>(gt + 1 - lt));
        MARK_Raw(m, "</A>");
        p = gt + 1;
    }
    // The body is preformatted, so the line break has to be written back for the lines to stay
    // apart.
    MARK_Raw(m, "\n");
}

void NEWS_ArticleEnd(NewsArticle *article, Markup *m)
{
    // Closes whichever block is open, so an article that ends within its headers still gives
    // balanced markup.
    MARK_Raw(m, article->body ? "</PRE>\n" : "</ADDRESS>\n");
}
