/*
 * Tests an object list that takes new objects at the front, so index 0 is the newest and removal
 * from the back gives the oldest. The fixture adds a, b and c, which its tests then find in the
 * order C B A. The objects are members of the fixture, so the list must not free them.
 * Out-of-range indices, unknown objects, a null list and failed allocations are checked through
 * the return values.
 */
#include "core/list.h"
#include "core/mem.h"

#include <gtest/gtest.h>

namespace {

// Arms allocation failure after the given number of successes and disarms it on leaving the scope,
// even when an assertion returns early, so that no later test inherits it.
struct FailGuard {
    explicit FailGuard(long successes) { MEM_FailAfter(successes); }
    ~FailGuard() { MEM_FailAfter(-1); }
};

class ListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        list = LIST_Create();
        ASSERT_NE(list, nullptr);
        for (char *object : {&a, &b, &c})
            ASSERT_EQ(LIST_AddObject(list, object), 0);
    }
    void TearDown() override { LIST_Destroy(list); }
    List *list = nullptr;
    char a = 'A', b = 'B', c = 'C';
};

TEST_F(ListTest, FrontIsTheNewest)
{
    EXPECT_EQ(LIST_Count(list), 3);
    EXPECT_EQ(LIST_ObjectAt(list, 0), &c);
    EXPECT_EQ(LIST_ObjectAt(list, 1), &b);
    EXPECT_EQ(LIST_ObjectAt(list, 2), &a);
    EXPECT_EQ(LIST_ObjectAt(list, 3), nullptr);
    EXPECT_EQ(LIST_ObjectAt(list, -1), nullptr);
    EXPECT_EQ(LIST_IndexOf(list, &a), 2);
    EXPECT_EQ(LIST_IndexOf(list, &c), 0);
    char other = 'X';
    EXPECT_EQ(LIST_IndexOf(list, &other), -1);
    // The handle's own object field stays null: added objects are not kept there.
    EXPECT_EQ(list->object, nullptr);
}

TEST_F(ListTest, RemoveBackGivesTheOldest)
{
    EXPECT_EQ(LIST_RemoveBack(list), &a);
    EXPECT_EQ(LIST_RemoveBack(list), &b);
    EXPECT_EQ(LIST_RemoveBack(list), &c);
    EXPECT_EQ(LIST_RemoveBack(list), nullptr);
    EXPECT_EQ(LIST_Count(list), 0);
}

TEST_F(ListTest, RemoveFrontAndRemoveObject)
{
    EXPECT_EQ(LIST_RemoveFront(list), &c);
    EXPECT_EQ(LIST_RemoveObject(list, &c), 0);
    EXPECT_EQ(LIST_RemoveObject(list, &a), 1);
    EXPECT_EQ(LIST_Count(list), 1);
    EXPECT_EQ(LIST_ObjectAt(list, 0), &b);
    EXPECT_EQ(LIST_RemoveFront(list), &b);
    EXPECT_EQ(LIST_RemoveFront(list), nullptr);
}

TEST_F(ListTest, RemoveObjectTakesTheFirstOfDuplicates)
{
    ASSERT_EQ(LIST_AddObject(list, &a), 0);  // A C B A
    EXPECT_EQ(LIST_RemoveObject(list, &a), 1);
    EXPECT_EQ(LIST_Count(list), 3);
    // Index 2 proves that the front copy went; had the back one gone, a would be at 0.
    EXPECT_EQ(LIST_IndexOf(list, &a), 2);
}

TEST_F(ListTest, FailedAddLeavesTheListUnchanged)
{
    char d = 'D';
    {
        FailGuard fail(0);
        EXPECT_EQ(LIST_AddObject(list, &d), -1);
    }
    EXPECT_EQ(LIST_Count(list), 3);
    EXPECT_EQ(LIST_ObjectAt(list, 0), &c);
    EXPECT_EQ(LIST_IndexOf(list, &d), -1);
}

TEST(ListNull, NullListActsEmpty)
{
    int object = 0;
    EXPECT_EQ(LIST_Count(nullptr), 0);
    EXPECT_EQ(LIST_AddObject(nullptr, &object), -1);
    EXPECT_EQ(LIST_RemoveObject(nullptr, &object), 0);
    EXPECT_EQ(LIST_RemoveFront(nullptr), nullptr);
    EXPECT_EQ(LIST_RemoveBack(nullptr), nullptr);
    EXPECT_EQ(LIST_IndexOf(nullptr, &object), -1);
    EXPECT_EQ(LIST_ObjectAt(nullptr, 0), nullptr);
    LIST_Destroy(nullptr);

    FailGuard fail(0);
    EXPECT_EQ(LIST_Create(), nullptr);
}

}  // namespace
