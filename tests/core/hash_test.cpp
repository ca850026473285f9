/*
 * Tests a string-keyed hash table, and a registry that gives names small integer ids. Table
 * entries sit in one array and are addressed by index, while each bucket links its own entries
 * through their next indices. Deleting and sorting change those indices, so the tests look keys up
 * again afterwards, and many finish with ExpectConsistent to compare chains, count and lookups.
 * FailGuard makes allocations fail within a scope to show that a refused call leaves the previous
 * state intact.
 */
#include "core/hash.h"
#include "core/mem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Turns injected allocation failures off again however a test ends.
struct FailGuard {
    // The argument is the number of allocations that still succeed; with 0 the very next one
    // fails.
    explicit FailGuard(long successes) { MEM_FailAfter(successes); }
    ~FailGuard() { MEM_FailAfter(-1); }
};

// Turns a number into a data word for the table. These pointers are only compared, never
// dereferenced.
void *Word(uintptr_t value)
{
    return reinterpret_cast<void *>(value);
}

// Every key found at its own index, and the chains hold exactly count entries.
void ExpectConsistent(const HashTable *table)
{
    long chained = 0;
    for (int b = 0; b < HASH_BUCKET_COUNT; ++b) {
        int at = table->buckets[b].first;
        // The walk is bounded by the stored length instead of by the -1 end mark, so a chain
        // linked into a circle cannot hang the test; the end mark is checked afterwards.
        for (int step = 0; step < table->buckets[b].length; ++step) {
            // Both bounds are fatal checks because the next lines use the value as an array index.
            ASSERT_GE(at, 0);
            ASSERT_LT(at, table->count);
            EXPECT_EQ(HASH_Hash(table->entries[at].key), b);
            at = table->entries[at].next;
            ++chained;
        }
        if (table->buckets[b].length > 0) {
            EXPECT_EQ(at, -1) << "chain of bucket " << b << " does not end in -1";
        }
    }
    // An entry that dropped out of its chain makes this sum too small, even if the array still
    // holds it.
    EXPECT_EQ(chained, table->count);
    for (int i = 0; i < table->count; ++i)
        EXPECT_EQ(HASH_Find(table, table->entries[i].key, nullptr, nullptr), i);
}

// Two distinct 7-bit keys of the same bucket.
std::pair<std::string, std::string> CollidingKeys()
{
    // Remembers the last key seen per bucket. An empty string marks an unused slot, which works
    // because every generated key starts with "k". With distinct keys a repeat must come after at
    // most HASH_BUCKET_COUNT + 1 tries, so the endless loop below ends.
    std::vector<std::string> seen(HASH_BUCKET_COUNT);
    for (int i = 0;; ++i) {
        std::string key = "k" + std::to_string(i);
        std::string &other = seen[HASH_Hash(key.c_str())];
        if (!other.empty())
            return {other, key};
        other = key;
    }
}

// Gives each test its own initialised table. A fatal failure in SetUp keeps the test body from
// running, and TearDown releases what the table holds but not the table itself, which is a member
// here.
class HashTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(HASH_Init(&table), 0); }
    void TearDown() override { HASH_FreeContents(&table); }
    HashTable table{};
};

TEST(HashHash, SevenBitKeysKeepTheirBuckets)
{
    EXPECT_EQ(HASH_Hash(nullptr), 0);
    EXPECT_EQ(HASH_Hash(""), 0);
    EXPECT_EQ(HASH_Hash("a"), 97);
    // Each step computes character + 3 * previous, modulo 1023. "ab" gives 98 + 291 = 389, and
    // "abc" gives 99 + 3 * 389 = 1266, which wraps to 243.
    EXPECT_EQ(HASH_Hash("ab"), (98 + 3 * 97) % 1023);
    EXPECT_EQ(HASH_Hash("abc"), (99 + 3 * ((98 + 3 * 97) % 1023)) % 1023);
    // Same as the signed computation for every 7-bit key.
    std::mt19937 rng(7);
    // The fixed seed makes every run use the same keys. Characters run from 1 to 127, since a zero
    // would end the C string early.
    for (int n = 0; n < 2000; ++n) {
        std::string key(1 + rng() % 40, ' ');
        for (char &c : key)
            c = static_cast<char>(1 + rng() % 127);
        // Reducing at every step keeps h at 1022 or less, so the largest intermediate value is 127
        // + 3 * 1022 = 3193.
        int h = 0;
        for (char c : key)
            h = (static_cast<signed char>(c) + 3 * h) % 1023;
        EXPECT_EQ(HASH_Hash(key.c_str()), h % 1023) << key;
    }
}

TEST(HashHash, HighByteKeysStayInRange)
{
    std::mt19937 rng(11);
    for (int n = 0; n < 5000; ++n) {
        std::string key(1 + rng() % 30, ' ');
        for (char &c : key)
            c = static_cast<char>(128 + rng() % 128);
        // Read as a signed char, 0xFF is -1, and % keeps the sign in C++, so such a hash could
        // turn into a negative bucket index.
        int h = HASH_Hash(key.c_str());
        EXPECT_GE(h, 0);
        EXPECT_LT(h, HASH_BUCKET_COUNT);
    }
    EXPECT_LT(HASH_Hash("\xff\xff\xff\xff\xff\xff\xff\xff"), HASH_BUCKET_COUNT);
}

TEST_F(HashTest, HighByteKeysAreStoredAndFound)
{
    std::vector<std::string> keys;
    for (int i = 0; i < 300; ++i)
        keys.push_back(std::string("\xe9t\xe9-") + static_cast<char>(128 + i % 128) + std::to_string(i));
    // The high byte repeats after 128 keys, but the number at the end keeps all 300 distinct, so
    // each add must return the next index.
    for (size_t i = 0; i < keys.size(); ++i)
        ASSERT_EQ(HASH_AddEntry(&table, keys[i].c_str(), "v", nullptr), static_cast<int>(i));
    for (size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(HASH_Find(&table, keys[i].c_str(), nullptr, nullptr), static_cast<int>(i));
    ASSERT_EQ(HASH_Delete(&table, 0), 0);
    EXPECT_EQ(HASH_Find(&table, keys[0].c_str(), nullptr, nullptr), -1);
    ExpectConsistent(&table);
}

TEST_F(HashTest, DeleteFirstThenFind)
{
    ASSERT_EQ(HASH_AddEntry(&table, "a", nullptr, nullptr), 0);
    ASSERT_EQ(HASH_AddEntry(&table, "b", "B", Word(2)), 1);
    // Removing entry 0 moves "b" from index 1 to 0 with its value and data word, and leaves index
    // 1 out of range for the delete further down.
    ASSERT_EQ(HASH_Delete(&table, 0), 0);
    EXPECT_EQ(HASH_Count(&table), 1);
    const char *value = nullptr;
    void *data = nullptr;
    EXPECT_EQ(HASH_Find(&table, "b", &value, &data), 0);
    EXPECT_STREQ(value, "B");
    EXPECT_EQ(data, Word(2));
    EXPECT_EQ(HASH_Find(&table, "a", nullptr, nullptr), -1);
    EXPECT_EQ(HASH_Delete(&table, 1), -1);
    EXPECT_EQ(HASH_Delete(&table, -1), -1);
}

TEST_F(HashTest, AddRefusesDuplicatesAndFindOrAddKeepsTheOld)
{
    ASSERT_EQ(HASH_Add(&table, "k", "old", Word(1)), 0);
    EXPECT_EQ(HASH_Add(&table, "k", "new", Word(2)), -1);
    EXPECT_EQ(HASH_AddEntry(&table, "k", "new", Word(2)), -1);
    // An existing key yields its index and the new value and data word are dropped, whereas the
    // two adds above report -1 for the same key.
    EXPECT_EQ(HASH_FindOrAdd(&table, "k", "new", Word(2)), 0);
    EXPECT_EQ(HASH_FindOrAdd(&table, "K", "upper", Word(3)), 1);  // case-sensitive
    EXPECT_EQ(HASH_Count(&table), 2);
    const char *value = nullptr;
    void *data = nullptr;
    ASSERT_EQ(HASH_Find(&table, "k", &value, &data), 0);
    EXPECT_STREQ(value, "old");
    EXPECT_EQ(data, Word(1));
    ASSERT_EQ(HASH_Find(&table, "K", &value, &data), 1);
    EXPECT_STREQ(value, "upper");
}

TEST_F(HashTest, NullArguments)
{
    EXPECT_EQ(HASH_Find(&table, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(HASH_AddEntry(&table, nullptr, "v", nullptr), -1);
    EXPECT_EQ(HASH_FindOrAdd(&table, nullptr, "v", nullptr), -1);
    // The count shows that none of the refused calls left a partial entry behind.
    EXPECT_EQ(HASH_Count(&table), 0);

    EXPECT_EQ(HASH_Count(nullptr), 0);
    EXPECT_EQ(HASH_Find(nullptr, "a", nullptr, nullptr), -1);
    EXPECT_EQ(HASH_Add(nullptr, "a", nullptr, nullptr), -1);
    EXPECT_EQ(HASH_SetData(nullptr, 0, nullptr), -1);
    EXPECT_EQ(HASH_SetValue(nullptr, 0, "v"), -1);
    EXPECT_EQ(HASH_Rekey(nullptr, 0, "a", nullptr, nullptr), -1);
    EXPECT_EQ(HASH_GetEntry(nullptr, 0, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(HASH_Delete(nullptr, 0), -1);
    EXPECT_EQ(HASH_FreeContents(nullptr), -1);
    // Destroying a null table counts as success, unlike HASH_FreeContents, which returns -1 for
    // null.
    EXPECT_EQ(HASH_Destroy(nullptr), 0);
}

TEST_F(HashTest, ValuesAndDataWords)
{
    ASSERT_EQ(HASH_AddEntry(&table, "k", nullptr, Word(5)), 0);
    const char *key = nullptr;
    // Starts as a non-null text, so the check below proves that the call really writes null for an
    // entry without a value.
    const char *value = "not touched";
    void *data = nullptr;
    ASSERT_EQ(HASH_GetEntry(&table, 0, &key, &value, &data), 0);
    EXPECT_STREQ(key, "k");
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(data, Word(5));

    EXPECT_EQ(HASH_SetValue(&table, 0, "text"), 0);
    EXPECT_EQ(HASH_SetData(&table, 0, Word(9)), 0);
    ASSERT_EQ(HASH_Find(&table, "k", &value, &data), 0);
    EXPECT_STREQ(value, "text");
    EXPECT_EQ(data, Word(9));
    EXPECT_EQ(HASH_SetValue(&table, 0, nullptr), 0);
    HASH_GetEntry(&table, 0, nullptr, &value, nullptr);
    EXPECT_EQ(value, nullptr);

    // An index from a failed find is never written through.
    int missing = HASH_Find(&table, "absent", nullptr, nullptr);
    EXPECT_EQ(HASH_SetData(&table, missing, Word(1)), -1);
    EXPECT_EQ(HASH_SetValue(&table, missing, "x"), -1);
    // Index 1 equals the count, the first position past the only entry.
    EXPECT_EQ(HASH_SetData(&table, 1, Word(1)), -1);
    EXPECT_EQ(HASH_SetValue(&table, 1, "x"), -1);
    EXPECT_EQ(HASH_GetEntry(&table, 1, nullptr, nullptr, nullptr), -1);
}

TEST_F(HashTest, FindByDataGivesTheFirstInIndexOrder)
{
    HASH_Add(&table, "a", "A", Word(1));
    HASH_Add(&table, "b", "B", Word(2));
    HASH_Add(&table, "c", nullptr, Word(2));
    const char *key = nullptr;
    const char *value = nullptr;
    // Both "b" and "c" carry the word 2; the lower index wins.
    EXPECT_EQ(HASH_FindByData(&table, &key, &value, Word(2)), 1);
    EXPECT_STREQ(key, "b");
    EXPECT_STREQ(value, "B");
    EXPECT_EQ(HASH_FindByData(&table, &key, &value, Word(3)), -1);
    EXPECT_EQ(HASH_FindByData(&table, nullptr, nullptr, nullptr), -1);
}

TEST_F(HashTest, CollidingKeysShareAChain)
{
    auto [first, second] = CollidingKeys();
    int bucket = HASH_Hash(first.c_str());
    // Takes index 0 so that the colliding pair lands at 1 and 2, which tells array indices apart
    // from positions within the chain.
    ASSERT_EQ(HASH_AddEntry(&table, "other", nullptr, nullptr), 0);
    ASSERT_EQ(HASH_AddEntry(&table, first.c_str(), nullptr, nullptr), 1);
    ASSERT_EQ(HASH_AddEntry(&table, second.c_str(), nullptr, nullptr), 2);
    EXPECT_EQ(table.buckets[bucket].length, 2);
    EXPECT_EQ(table.buckets[bucket].first, 1);
    EXPECT_EQ(table.entries[1].next, 2);  // the second joins the chain's end

    // Removes the head of the chain. The remaining key slides from index 2 to 1, so the bucket's
    // first index has to follow it.
    ASSERT_EQ(HASH_Delete(&table, 1), 0);
    EXPECT_EQ(HASH_Find(&table, first.c_str(), nullptr, nullptr), -1);
    EXPECT_EQ(HASH_Find(&table, second.c_str(), nullptr, nullptr), 1);
    EXPECT_EQ(table.buckets[bucket].length, 1);
    ExpectConsistent(&table);
}

TEST_F(HashTest, LongKeyIsStoredWhole)
{
    std::string key(9000, 'x');
    // The odd character in the middle exposes a copy that is right only at its two ends.
    key[4500] = 'y';
    ASSERT_EQ(HASH_AddEntry(&table, key.c_str(), "v", nullptr), 0);
    ASSERT_EQ(HASH_AddEntry(&table, "short", "s", nullptr), 1);
    EXPECT_EQ(HASH_Find(&table, key.c_str(), nullptr, nullptr), 0);
    const char *stored = nullptr;
    HASH_GetEntry(&table, 0, &stored, nullptr, nullptr);
    EXPECT_EQ(std::string(stored), key);
    EXPECT_EQ(HASH_Find(&table, "short", nullptr, nullptr), 1);
}

TEST_F(HashTest, EntryArrayGrowsWithoutRenumbering)
{
    // The data word equals the index, so an entry copied wrongly while the array grows shows up as
    // a wrong index or a wrong word.
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ(HASH_AddEntry(&table, ("key" + std::to_string(i)).c_str(), nullptr, Word(i)), i);
    EXPECT_EQ(HASH_Count(&table), 3000);
    for (int i = 0; i < 3000; ++i) {
        void *data = nullptr;
        ASSERT_EQ(HASH_Find(&table, ("key" + std::to_string(i)).c_str(), nullptr, &data), i);
        EXPECT_EQ(data, Word(i));
    }
    ExpectConsistent(&table);
}

TEST_F(HashTest, StringPointersSurviveLaterAdds)
{
    ASSERT_EQ(HASH_AddEntry(&table, "first", "first value", nullptr), 0);
    const char *key = nullptr;
    const char *value = nullptr;
    // These pointers are taken before about 3 MB of further strings go in (5000 keys and values of
    // at least 300 characters each). They must still be readable afterwards, so string storage may
    // grow but not move.
    HASH_GetEntry(&table, 0, &key, &value, nullptr);
    std::string filler(300, 'f');
    for (int i = 0; i < 5000; ++i)
        ASSERT_GE(HASH_AddEntry(&table, (filler + std::to_string(i)).c_str(), filler.c_str(), nullptr), 0);
    ASSERT_EQ(HASH_SetValue(&table, 1, std::string(20000, 'z').c_str()), 0);
    EXPECT_STREQ(key, "first");
    EXPECT_STREQ(value, "first value");
    // A pooled string can be handed straight back to the same table.
    const char *key1 = nullptr;
    HASH_GetEntry(&table, 1, &key1, nullptr, nullptr);
    EXPECT_EQ(HASH_SetValue(&table, 0, key1), 0);
    HASH_GetEntry(&table, 0, nullptr, &value, nullptr);
    EXPECT_STREQ(value, key1);
}

TEST_F(HashTest, RekeyRules)
{
    auto [first, second] = CollidingKeys();
    int bucket = HASH_Hash(first.c_str());
    ASSERT_EQ(HASH_AddEntry(&table, first.c_str(), "v1", Word(1)), 0);
    ASSERT_EQ(HASH_AddEntry(&table, second.c_str(), "v2", Word(2)), 1);
    ASSERT_EQ(HASH_AddEntry(&table, "third", nullptr, nullptr), 2);

    // Refused are a key that another entry holds, a null or empty key, and indices outside 0 to 2.
    EXPECT_EQ(HASH_Rekey(&table, 0, second.c_str(), nullptr, nullptr), -1);
    EXPECT_EQ(HASH_Rekey(&table, 0, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(HASH_Rekey(&table, 0, "", nullptr, nullptr), -1);
    EXPECT_EQ(HASH_Rekey(&table, 3, "fresh", nullptr, nullptr), -1);
    EXPECT_EQ(HASH_Rekey(&table, -1, "fresh", nullptr, nullptr), -1);

    // Its own key: accepted, and the entry moves to the end of its chain.
    ASSERT_EQ(HASH_Rekey(&table, 0, first.c_str(), "again", Word(7)), 0);
    // The chain was 0, 1 and is now 1, 0: the entry is unlinked and appended again, while its
    // array index stays 0.
    EXPECT_EQ(table.buckets[bucket].first, 1);
    EXPECT_EQ(table.entries[1].next, 0);
    EXPECT_EQ(table.entries[0].next, -1);
    const char *value = nullptr;
    void *data = nullptr;
    ASSERT_EQ(HASH_Find(&table, first.c_str(), &value, &data), 0);
    EXPECT_STREQ(value, "again");
    EXPECT_EQ(data, Word(7));

    // The new key takes entry 1 out of the shared bucket, leaving a chain of one, and the null
    // value replaces "v2" instead of keeping it.
    ASSERT_EQ(HASH_Rekey(&table, 1, "renamed", nullptr, Word(8)), 0);
    EXPECT_EQ(HASH_Find(&table, second.c_str(), nullptr, nullptr), -1);
    ASSERT_EQ(HASH_Find(&table, "renamed", &value, &data), 1);
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(data, Word(8));
    EXPECT_EQ(table.buckets[bucket].length, 1);
    ExpectConsistent(&table);
}

TEST_F(HashTest, SortByDataIsUnsignedLargestFirst)
{
    HASH_Add(&table, "five", "5", Word(5));
    // As a signed 32-bit number this word would be -1 and sort last; compared unsigned it comes
    // first.
    HASH_Add(&table, "max", nullptr, Word(0xFFFFFFFFu));
    HASH_Add(&table, "seven", "7", Word(7));
    const char *keyBefore = nullptr;
    // Kept across the sort: the entry moves from index 0 to 2, but its key string must stay where
    // it is.
    HASH_GetEntry(&table, 0, &keyBefore, nullptr, nullptr);
    HashTable *address = &table;

    ASSERT_EQ(HASH_SortByData(address), 0);
    const char *expected[] = {"max", "seven", "five"};
    for (int i = 0; i < 3; ++i) {
        const char *key = nullptr;
        ASSERT_EQ(HASH_GetEntry(&table, i, &key, nullptr, nullptr), 0);
        EXPECT_STREQ(key, expected[i]);
    }
    const char *value = nullptr;
    EXPECT_EQ(HASH_Find(&table, "five", &value, nullptr), 2);
    EXPECT_STREQ(value, "5");
    EXPECT_EQ(HASH_Find(&table, "max", &value, nullptr), 0);
    EXPECT_EQ(value, nullptr);
    EXPECT_STREQ(keyBefore, "five");
    ExpectConsistent(&table);
}

// The words 1, 3, 2 sort to "x", second, first. The colliding pair thereby swaps its order in the
// array, so next indices carried over from before the sort would point at wrong entries.
TEST_F(HashTest, SortByDataKeepsChainsOfCollidingKeys)
{
    auto [first, second] = CollidingKeys();
    HASH_Add(&table, first.c_str(), nullptr, Word(1));
    HASH_Add(&table, "x", nullptr, Word(3));
    HASH_Add(&table, second.c_str(), nullptr, Word(2));
    ASSERT_EQ(HASH_SortByData(&table), 0);
    EXPECT_EQ(HASH_Find(&table, "x", nullptr, nullptr), 0);
    EXPECT_EQ(HASH_Find(&table, second.c_str(), nullptr, nullptr), 1);
    EXPECT_EQ(HASH_Find(&table, first.c_str(), nullptr, nullptr), 2);
    ExpectConsistent(&table);
}

TEST_F(HashTest, MemoryFailureLeavesTheTableAsItWas)
{
    ASSERT_EQ(HASH_Add(&table, "k", "old", nullptr), 0);
    std::string big(20000, 'b');  // needs a pool block of its own
    {
        FailGuard fail(0);
        EXPECT_EQ(HASH_SetValue(&table, 0, big.c_str()), -1);
        EXPECT_EQ(HASH_AddEntry(&table, big.c_str(), nullptr, nullptr), -1);
        EXPECT_EQ(HASH_Rekey(&table, 0, big.c_str(), nullptr, nullptr), -1);
        // Confirms that an allocation was really refused, so the -1 results did not all come from
        // some other check.
        EXPECT_GT(MEM_InjectedFailures(), 0);
    }
    const char *value = nullptr;
    EXPECT_EQ(HASH_Find(&table, "k", &value, nullptr), 0);
    EXPECT_STREQ(value, "old");
    EXPECT_EQ(HASH_Count(&table), 1);
    EXPECT_EQ(HASH_Find(&table, big.c_str(), nullptr, nullptr), -1);

    // The entry array cannot double for the 1025th entry.
    for (int i = 1; i < HASH_FIRST_ENTRIES; ++i)
        ASSERT_EQ(HASH_AddEntry(&table, std::to_string(i).c_str(), nullptr, nullptr), i);
    {
        FailGuard fail(0);
        EXPECT_EQ(HASH_AddEntry(&table, "one too many", nullptr, nullptr), -1);
    }
    EXPECT_EQ(HASH_Count(&table), HASH_FIRST_ENTRIES);
    // The same key succeeds once memory is available and gets the next index, so the failed
    // attempt left neither a key nor a gap.
    EXPECT_EQ(HASH_AddEntry(&table, "one too many", nullptr, nullptr), HASH_FIRST_ENTRIES);
    ExpectConsistent(&table);
}

TEST(HashLifecycle, InitAndCreateFailCleanly)
{
    // Initialisation must fail whether 0, 1 or 2 allocations get through, and must reset all three
    // pointers each time. That is why the loop has nothing to free.
    for (long successes = 0; successes < 3; ++successes) {
        FailGuard fail(successes);
        HashTable table{};
        EXPECT_EQ(HASH_Init(&table), -1);
        EXPECT_EQ(table.pool, nullptr);
        EXPECT_EQ(table.entries, nullptr);
        EXPECT_EQ(table.buckets, nullptr);
    }
    // Creation must still fail with three successful allocations, one more than the initialisation
    // loop above allows.
    for (long successes = 0; successes < 4; ++successes) {
        FailGuard fail(successes);
        EXPECT_EQ(HASH_Create(), nullptr);
    }
    HashTable *table = HASH_Create();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(HASH_Add(table, "a", "b", nullptr), 0);
    EXPECT_EQ(HASH_Destroy(table), 0);
}

TEST(HashLifecycle, FreedTableIsInert)
{
    HashTable table{};
    ASSERT_EQ(HASH_Init(&table), 0);
    HASH_Add(&table, "a", nullptr, nullptr);
    EXPECT_EQ(HASH_FreeContents(&table), 0);
    EXPECT_EQ(HASH_Count(&table), 0);
    EXPECT_EQ(HASH_Find(&table, "a", nullptr, nullptr), -1);
    // A freed table refuses new entries rather than setting itself up again.
    EXPECT_EQ(HASH_Add(&table, "a", nullptr, nullptr), -1);
}

// Adds, deletes and re-keys against a plain vector of keys in index order.
TEST_F(HashTest, RandomOperationsMatchAModel)
{
    std::mt19937 rng(1234);
    std::vector<std::string> model;
    // Keys of one to three characters, drawn about half the time from just six letters, repeat
    // often enough to reach the duplicate cases. High bytes are mixed in, and a zero byte cannot
    // occur.
    auto randomKey = [&] {
        std::string key;
        int length = 1 + static_cast<int>(rng() % 3);
        for (int i = 0; i < length; ++i)
            key += static_cast<char>(rng() % 2 ? 'a' + rng() % 6 : 0x80 + rng() % 0x80);
        return key;
    };
    for (int step = 0; step < 4000; ++step) {
        unsigned op = rng() % 10;
        std::string key = randomKey();
        // Presence is decided from the model alone, so the expected results do not depend on the
        // table under test.
        bool present = std::find(model.begin(), model.end(), key) != model.end();
        // Of ten values, 0 to 4 add, 5 to 7 delete and 8 or 9 re-key. While the model is empty,
        // only the adds do anything.
        if (op < 5) {
            int got = HASH_AddEntry(&table, key.c_str(), nullptr, nullptr);
            // A new entry goes to the end, so its index is the model's size before the key is
            // pushed.
            ASSERT_EQ(got, present ? -1 : static_cast<int>(model.size()));
            if (!present)
                model.push_back(key);
        } else if (op < 8 && !model.empty()) {
            int index = static_cast<int>(rng() % model.size());
            ASSERT_EQ(HASH_Delete(&table, index), 0);
            // Erasing closes the gap and keeps the order, which is the renumbering expected of
            // HASH_Delete.
            model.erase(model.begin() + index);
        } else if (!model.empty()) {
            int index = static_cast<int>(rng() % model.size());
            // Re-keying an entry to the key it already has is allowed; only a key held at a
            // different index is refused.
            bool heldByOther = present && model[static_cast<size_t>(index)] != key;
            ASSERT_EQ(HASH_Rekey(&table, index, key.c_str(), nullptr, nullptr), heldByOther ? -1 : 0);
            if (!heldByOther)
                model[static_cast<size_t>(index)] = key;
        }
    }
    ASSERT_EQ(HASH_Count(&table), static_cast<int>(model.size()));
    for (size_t i = 0; i < model.size(); ++i) {
        const char *key = nullptr;
        HASH_GetEntry(&table, static_cast<int>(i), &key, nullptr, nullptr);
        EXPECT_EQ(model[i], key);
    }
    ExpectConsistent(&table);
}

TEST(Atom, IdsAreDenseAndStable)
{
    // The names live in state shared by the whole process, so it is emptied first; otherwise
    // "alpha" might not get id 1.
    ATOM_FreeAll();
    EXPECT_EQ(ATOM_Name(1), nullptr);
    EXPECT_EQ(ATOM_Get(nullptr), 0);
    int first = ATOM_Get("alpha");
    EXPECT_EQ(first, 1);
    EXPECT_EQ(ATOM_Get("beta"), 2);
    EXPECT_EQ(ATOM_Get("alpha"), 1);
    EXPECT_EQ(ATOM_Get("Alpha"), 3);
    EXPECT_STREQ(ATOM_Name(1), "alpha");
    EXPECT_STREQ(ATOM_Name(3), "Alpha");
    // 0 is what ATOM_Get returns on failure, so it must never name anything; 4 is one past the
    // last id given out.
    EXPECT_EQ(ATOM_Name(0), nullptr);
    EXPECT_EQ(ATOM_Name(4), nullptr);
    EXPECT_EQ(ATOM_Name(-1), nullptr);
    ATOM_FreeAll();
    EXPECT_EQ(ATOM_Name(1), nullptr);
    // Numbering starts over after the release: "beta" had id 2 before and now gets 1, so ids must
    // not be kept across ATOM_FreeAll.
    EXPECT_EQ(ATOM_Get("beta"), 1);
    ATOM_FreeAll();
}

TEST(Atom, NotInternedWhenMemoryFails)
{
    ATOM_FreeAll();
    {
        FailGuard fail(0);
        EXPECT_EQ(ATOM_Get("x"), 0);
    }
    // The failed attempt used up no id, so the first name that is really stored still gets 1.
    EXPECT_EQ(ATOM_Get("x"), 1);
    ATOM_FreeAll();
}

}  // namespace
