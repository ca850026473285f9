// The "news" protocol: articles, the list of newsgroups and indexes of a
// group's articles in windows of 20, from the one NNTP server of
// [Services] "NNTP_Server", over a connection the window keeps.
//
// The pure part (news.cpp) reads URLs, settles the article window, and
// turns group lists, XHDR answers and articles into HTML; the load
// (news_win.cpp) needs the sockets.  The kept connection follows HTTP's
// rule: out of the window's record while a load uses it, parked again only
// once the load has read every reply it asked for.
#pragma once

#include <cstddef>
#include <cstdint>

struct BrowserWindow;
struct KeptConnection;
struct Markup;

// Page, status and message texts.
constexpr int NEWS_TEXT_GROUPS_TITLE = 20027;   // "Available Newsgroups"
constexpr int NEWS_TEXT_INDEX_TITLE = 20028;    // "Newsgroup %s (Articles %d - %d)"
constexpr int NEWS_TEXT_INDEX_COUNT = 20029;    // "There are %d articles in %s.  ..."
constexpr int NEWS_TEXT_EARLIER = 20030;        // "Earlier articles"
constexpr int NEWS_TEXT_LATER = 20031;          // "Later articles"
constexpr int NEWS_TEXT_NO_SUBJECT = 20032;     // "(No subject)"
constexpr int NEWS_TEXT_NEWSGROUPS = 20033;     // "Newsgroups:"
constexpr int NEWS_TEXT_REFERENCES = 20034;     // "References:"
constexpr int NEWS_TEXT_CONNECTING = 20035;     // "Connecting to news server"
constexpr int NEWS_TEXT_ARTICLE = 20036;        // "Retrieving news article"
constexpr int NEWS_TEXT_GROUP_LIST = 20037;     // "Retrieving newsgroup list"
constexpr int NEWS_TEXT_ARTICLE_LIST = 20038;   // "Retrieving news article list"
constexpr int NEWS_TEXT_NOT_CONFIGURED = 20081; // "This program is not configured to read news."
constexpr int NEWS_TEXT_NOT_ALLOWED = 20082;    // "You are not allowed to access the news server at '%s'."
constexpr int NEWS_TEXT_NO_GROUP = 20083;       // "Your news server doesn't carry that group."
constexpr int NEWS_TEXT_BAD_RANGE = 20084;      // "The selected range of articles was invalid."
constexpr int NEWS_TEXT_EMPTY_GROUP = 20085;    // "There are no articles in the group '%s'."
constexpr int NEWS_TEXT_NO_XHDR = 20086;        // "Your news server doesn't support the XHDR command."

constexpr int NEWS_PORT = 119;
constexpr size_t NEWS_LINE_SIZE = 512;
constexpr int NEWS_WINDOW = 20;       // articles an index shows by default
constexpr size_t NEWS_GROUP_SIZE = 256;

// URL kinds.
constexpr int NEWS_KIND_ARTICLE = 0;
constexpr int NEWS_KIND_GROUP = 1;
constexpr int NEWS_KIND_GROUP_LIST = 2;

struct NewsTarget {
    int kind;
    char *command;              // MEM_Alloc, "\r\n" included
    char group[NEWS_GROUP_SIZE];
    int64_t first, last;        // the URL's range, 0 when it gives none
};
// 0; -1 for an id or group holding CR, LF, NUL or another control
// character, or one too long; -12 when memory ran out.
int NEWS_ReadUrl(const char *url, NewsTarget *target);
void NEWS_FreeTarget(NewsTarget *target);

// The articles an index shows.
struct NewsWindow {
    int64_t count, groupFirst, groupLast;  // from the GROUP reply
    int64_t first, last;                   // shown
    char group[NEWS_GROUP_SIZE];
};
constexpr int NEWS_WINDOW_OK = 0;
constexpr int NEWS_WINDOW_EMPTY_GROUP = 1;
constexpr int NEWS_WINDOW_EMPTY = 2;
// From the GROUP reply line ("211 count first last group") and the URL's
// range; the group name is the URL's when the reply names none.
int NEWS_ArticleWindow(const char *groupReply, const NewsTarget *target, NewsWindow *window);

// 1 for a data line that ends the data (a '.' alone); a line that begins
// with '.' loses that dot otherwise (in place).
int NEWS_DataLineEnds(char *line);

// One line of the LIST NEWSGROUPS answer.
void NEWS_GroupListLine(Markup *m, const char *line);

// The index page's head: title, count, earlier and later links, the start
// of the list.  Texts are the string-table formats by NEWS_TEXT_ id.
typedef const char *(*NewsText)(int id);
void NEWS_IndexHead(Markup *m, const NewsWindow *window, NewsText text);

// The articles of one index window, found by number in one step.
struct NewsIndex;
NewsIndex *NEWS_NewIndex(int64_t first, int64_t last);  // NULL when memory runs out
void NEWS_FreeIndex(NewsIndex *index);
// XHDR lines: "number <id>", "number subject", "number from".  0, or -1
// when memory ran out.
int NEWS_IndexId(NewsIndex *index, const char *line);
int NEWS_IndexSubject(NewsIndex *index, const char *line);
// Writes the list item of the From line's article, when it has an id.
void NEWS_IndexFrom(NewsIndex *index, Markup *m, const char *line, const char *noSubject);

// The display name of a From header: the text in the first "(" ")", else
// the text without its part in angle brackets; blanks stripped.
void NEWS_DisplayName(const char *from, char *name, size_t size);

// An article as its lines arrive (data lines, dots already unstuffed).
struct NewsArticle {
    int body;                  // the headers have ended
    char subject[NEWS_LINE_SIZE];
    char newsgroups[NEWS_LINE_SIZE];
    char references[NEWS_LINE_SIZE];
};
void NEWS_ArticleStart(NewsArticle *article, Markup *m);
void NEWS_ArticleLine(NewsArticle *article, Markup *m, const char *line, NewsText text);
void NEWS_ArticleEnd(NewsArticle *article, Markup *m);

// ---- The load (news_win.cpp) -----------------------------------------------------

// The thread load routine (LoadArgs argument): outcomes 29999 and -1.
int NEWS_Load(BrowserWindow *window, int state, void **argument);
void NEWS_InstallProtocol();
