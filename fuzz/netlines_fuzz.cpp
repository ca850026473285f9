// Lines of FTP, gopher and news servers on any bytes: reply lines, PASV
// replies, menu and CSO lines, the article window and the news pages.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/buffer.h"
#include "net/ftp.h"
#include "net/gopher.h"
#include "net/lineread.h"
#include "net/markup.h"
#include "net/news.h"

namespace {

// Aborting makes the fuzzer keep the input as a crash, and unlike assert it still works when
// NDEBUG is defined.
void Check(bool ok)
{
    if (!ok)
        std::abort();
}

// Gives the news code the same format for every message number: one string, then three integers.
const char *Text(int)
{
    return "%s %d %d %d";
}

// Markup made of outside text never holds a tag it did not write itself.
void CheckNoScript(const Markup &m)
{
    // The buffer pointer may be null, and a std::string must not be built from a null pointer.
    const char *data = m.buffer.data ? m.buffer.data : "";
    const std::string html(data, static_cast<size_t>(m.buffer.length));
    Check(html.find("<script") == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char *>(data), size);

    // Cut into lines the way a connection's blocks are.
    InputBuffer block{};
    // Input beyond one block's capacity is ignored, so the copy cannot overrun block.data.
    const size_t piece = size < sizeof block.data ? size : sizeof block.data;
    std::memcpy(block.data, bytes.data(), piece);
    block.end = static_cast<int>(piece);
    char line[LINE_DATA_SIZE];
    // Passed by pointer to LINE_Take and set back to 0 after each line, so the next line starts at
    // the front of the buffer.
    size_t length = 0;
    // Lives outside the loop because LINE_FtpReply carries its state from one line to the next.
    int open = 0;
    CsoPage cso{};
    NewsArticle article{};
    Markup m;
    if (!MARK_Begin(&m))
        return 0;
    NEWS_ArticleStart(&article, &m);
    NewsIndex *index = NEWS_NewIndex(1, 100);
    while (LINE_Take(&block, line, sizeof line, &length)) {
        // The two lengths agree only if the line is terminated and holds no NUL byte of its own.
        Check(length < sizeof line && std::strlen(line) == length);
        length = 0;
        LINE_FtpReply(line, &open);
        int port = 0;
        if (FTP_ParsePasv(line, &port) == 0)
            Check(port > 0 && port < 65536);
        FTP_AnnouncedLength(line);
        GOPHER_MenuLine(&m, line);
        GOPHER_CsoLine(&cso, &m, line);
        NEWS_GroupListLine(&m, line);
        // The end test and the article reader get their own copy, so the calls further down still
        // see the line as it was taken.
        char copy[LINE_DATA_SIZE];
        std::memcpy(copy, line, sizeof copy);
        if (!NEWS_DataLineEnds(copy))
            NEWS_ArticleLine(&article, &m, copy, Text);
        NEWS_IndexId(index, line);
        NEWS_IndexSubject(index, line);
        NEWS_IndexFrom(index, &m, line, "-");
        char name[64];
        NEWS_DisplayName(line, name, sizeof name);
        Check(std::strlen(name) < sizeof name);
        NewsTarget target{};
        NewsWindow window{};
        if (NEWS_ReadUrl(("news:" + std::string(line)).c_str(), &target) == 0) {
            // The first LF must be the last character, so a URL yields exactly one command: in
            // "ab\n" it sits at index 2, which is 3 - 1. A missing LF fails too.
            Check(std::strchr(target.command, '\n') == target.command + std::strlen(target.command) - 1);
            if (NEWS_ArticleWindow(line, &target, &window) == NEWS_WINDOW_OK) {
                Check(window.first <= window.last && window.last <= INT32_MAX);
                NEWS_IndexHead(&m, &window, Text);
            }
        }
        // Runs even when the URL was refused, which is why the target starts zeroed.
        NEWS_FreeTarget(&target);
        GopherTarget gopher{};
        if (GOPHER_ReadUrl(("gopher://h/" + std::string(line)).c_str(), &gopher) == 0
            && gopher.command) {
            const char *command = gopher.command;
            Check(std::strchr(command, '\n') == command + std::strlen(command) - 1);
            // CR is optional, but the first one must stand directly before the final LF: in
            // "ab\r\n" it is at index 2, which is 4 - 2.
            Check(!std::strchr(command, '\r') || std::strchr(command, '\r') == command + std::strlen(command) - 2);
        }
        GOPHER_FreeTarget(&gopher);
        FtpLogin login;
        if (FTP_SplitLogin(("ftp://" + std::string(line) + "/").c_str(), &login) == 0) {
            // FTP commands end at a line break, so one inside a name or password would start
            // another command.
            Check(!std::strpbrk(login.user, "\r\n") && !std::strpbrk(login.password, "\r\n"));
        }
    }
    // The article is ended before the search, so whatever that writes is searched as well.
    NEWS_ArticleEnd(&article, &m);
    CheckNoScript(m);
    NEWS_FreeIndex(index);
    BUF_Release(&m.buffer);
    return 0;
}
