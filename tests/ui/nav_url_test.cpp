// URL completion, normalisation, hiding credentials and the anchor lookup.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/mem.h"
#include "html/document.h"
#include "ui/nav.h"

namespace {

// What the URL bar turns typed text into before a load.
std::string Typed(const std::string &text)
{
    std::vector<char> buffer(NAV_URL_BUFFER);
    std::memcpy(buffer.data(), text.c_str(), text.size() + 1);
    NAV_CompleteURL(buffer.data(), buffer.size());
    NAV_NormalizeURL(buffer.data(), buffer.size());
    return buffer.data();
}

class NavUrlTest : public ::testing::Test {
protected:
    void SetUp() override { NAV_SetHooks(nullptr); }
    void TearDown() override { NAV_SetHooks(nullptr); }
};

TEST_F(NavUrlTest, TypedTextGetsSchemeAndPath)
{
    struct Case {
        const char *typed;
        const char *url;
    } const cases[] = {
        {"www.example.com", "http://www.example.com/"},
        {"  www.example.com/a b \t\r\n", "http://www.example.com/a b"},
        {"ftp.example.com", "ftp://ftp.example.com"},
        {"gopher.example.com", "gopher://gopher.example.com"},
        {"my.ftp-mirror.org/gopher", "ftp://my.ftp-mirror.org/gopher"},  // "ftp" wins
        {"www.example.com:8080", "http://www.example.com:8080/"},        // '.' before ':'
        {"localhost:8080", "localhost:8080"},   // ':' before any '.': taken as a scheme
        {"news:comp.lang.c", "news:comp.lang.c"},
        {"file:///c|/docs/a.htm", "file:///c|/docs/a.htm"},
        {"HTTP://WWW.Example.COM", "http://WWW.Example.COM/"},           // only the scheme folds
        {"Mailto:Someone@Example.com", "mailto:Someone@Example.com"},
        {"HTTP://h:80/x", "http://h/x"},            // the default port goes, as from a link
        {"http://h:80", "http://h/"},
        {"Gopher://h:70/1x", "gopher://h/1x"},
        {"http://h:8080/", "http://h:8080/"},
        {"gopher://h:80/", "gopher://h:80/"},
        {"ftp://h:80/", "ftp://h:80/"},
        {"http://h/x:80", "http://h/x:80"},         // not in the host part
        {"http://host?q=1", "http://host/?q=1"},    // the path goes before the query
        {"http://host#top", "http://host/#top"},    // and before the fragment
        {"http://host/", "http://host/"},
        {"ftp://host", "ftp://host"},               // only http gets a path
        {"", ""},
        {" \t ", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.url, Typed(c.typed)) << "typed \"" << c.typed << "\"";
}

TEST_F(NavUrlTest, TextTheDiskCacheMapsStaysAsTyped)
{
    static std::vector<std::string> asked;
    asked.clear();
    NavHooks hooks = {};
    hooks.cacheMapsUrl = [](const char *text) {
        asked.push_back(text);
        return std::strcmp(text, "cached.example.com/x") == 0 ? 1 : 0;
    };
    NAV_SetHooks(&hooks);

    EXPECT_EQ("cached.example.com/x", Typed("  cached.example.com/x "));
    EXPECT_EQ("http://other.example.com/", Typed("other.example.com"));
    // Text that names its scheme never reaches the cache.
    EXPECT_EQ("http://a.b/", Typed("http://a.b"));
    EXPECT_EQ((std::vector<std::string>{"cached.example.com/x", "other.example.com"}), asked);
}

// Exactly sized heap buffers: the sanitizer catches a write past them.
TEST_F(NavUrlTest, BuffersThatAreFullAreNeverOverrun)
{
    const std::string host = "www.example.com";
    std::vector<char> tight(host.size() + 1);
    std::memcpy(tight.data(), host.c_str(), tight.size());
    EXPECT_EQ(-1, NAV_CompleteURL(tight.data(), tight.size()));
    EXPECT_EQ(host, tight.data());

    // One byte short of "http://www.example.com" and its NUL.
    std::vector<char> shortBy1(host.size() + 7);
    std::memcpy(shortBy1.data(), host.c_str(), host.size() + 1);
    EXPECT_EQ(-1, NAV_CompleteURL(shortBy1.data(), shortBy1.size()));
    std::vector<char> exact(host.size() + 8);
    std::memcpy(exact.data(), host.c_str(), host.size() + 1);
    EXPECT_EQ(0, NAV_CompleteURL(exact.data(), exact.size()));
    EXPECT_STREQ("http://www.example.com", exact.data());
    // No room left for the '/'.
    EXPECT_EQ(-1, NAV_NormalizeURL(exact.data(), exact.size()));
    EXPECT_STREQ("http://www.example.com", exact.data());

    // Unterminated text that fills its buffer is cut, not read past.
    std::vector<char> unterminated(host.begin(), host.end());
    EXPECT_EQ(-1, NAV_CompleteURL(unterminated.data(), unterminated.size()));
    EXPECT_EQ(host.substr(0, host.size() - 1), unterminated.data());
}

// ---- Anchors ----------------------------------------------------------------

class AnchorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MEM_FailAfter(-1);
        document_ = DOC_New("http://host/page");
        ASSERT_NE(nullptr, document_);
    }
    void TearDown() override
    {
        DOC_Destroy(nullptr, document_);
        MEM_Free(document_);
    }

    // Appends an element with the anchor name (NULL: none) to the array; the
    // chain is set by the test.
    int32_t Add(const char *name)
    {
        int32_t index = document_->elementCount++;
        Element &e = document_->elements[index];
        e = Element{};
        e.type = ELEM_TEXT;
        e.next = -1;
        if (name) {
            e.flags |= ELEM_FLAG_NAME;
            e.nameOffset = document_->pool.length;
            e.nameLength = static_cast<int16_t>(std::strlen(name));
            document_->pool.ops->append(&document_->pool, name, e.nameLength);
        }
        return index;
    }
    void Chain(std::initializer_list<int32_t> order)
    {
        int32_t previous = -1;
        for (int32_t index : order) {
            if (previous >= 0)
                document_->elements[previous].next = index;
            document_->elements[index].next = -1;
            previous = index;
        }
    }

    Document *document_ = nullptr;
};

TEST_F(AnchorTest, FirstMatchInChainOrderWithTheExactName)
{
    Add(nullptr);          // 0
    Add("section");        // 1
    Add("section");        // 2
    Add("sect");           // 3
    Add("Section");        // 4
    Chain({0, 3, 2, 4, 1});

    EXPECT_EQ(2, NAV_FindAnchor(document_, "section"));  // before 1 on the chain
    EXPECT_EQ(3, NAV_FindAnchor(document_, "sect"));
    EXPECT_EQ(4, NAV_FindAnchor(document_, "Section"));  // names compare exactly
    EXPECT_EQ(-1, NAV_FindAnchor(document_, "sec"));     // a prefix is no match
    EXPECT_EQ(-1, NAV_FindAnchor(document_, "sections"));
    EXPECT_EQ(-1, NAV_FindAnchor(document_, nullptr));
    EXPECT_EQ(-1, NAV_FindAnchor(nullptr, "section"));

    // Elements off the chain are not part of the document.
    Chain({0, 3});
    EXPECT_EQ(-1, NAV_FindAnchor(document_, "section"));
}

TEST_F(AnchorTest, EmptyDocumentAndDamagedChains)
{
    EXPECT_EQ(0, NAV_FindAnchor(document_, "anything"));

    Add(nullptr);
    Add(nullptr);
    Add("late");
    Chain({0, 1});
    document_->elements[1].next = 0;  // a loop
    EXPECT_EQ(-1, NAV_FindAnchor(document_, "late"));
    document_->elements[1].next = 5000;  // past the array
    EXPECT_EQ(-1, NAV_FindAnchor(document_, "late"));
    document_->elements[1].next = 2;
    EXPECT_EQ(2, NAV_FindAnchor(document_, "late"));
}

}  // namespace
