/*
 * Checks a balanced tree of caller-supplied objects through its public calls and by reading its
 * nodes directly. Tests insert small keyed records, then compare an in-order walk with the
 * expected order and recompute heights from the leaves up to verify links, stored depths and
 * balance. Each record carries an insertion number, which shows whether equal keys keep their
 * order. Ownership decides the cleanup: one release call also frees the records, so those must
 * come from malloc, while the other leaves them to the caller.
 */
#include "core/tree.h"
#include "core/mem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

// The destructor lifts the limit even when a failed ASSERT returns early, so a simulated shortage
// can't leak into later tests.
struct FailGuard {
    explicit FailGuard(long successes) { MEM_FailAfter(successes); }
    ~FailGuard() { MEM_FailAfter(-1); }
};

struct Item {
    int key;
    int seq;  // order of insertion
};

// Compares keys only, so records with the same key give 0 and their order rests on the tree alone.
int CompareItems(const void *newObject, const void *treeObject)
{
    int a = static_cast<const Item *>(newObject)->key;
    int b = static_cast<const Item *>(treeObject)->key;
    return a < b ? -1 : a > b;
}

Item *NewItem(int key, int seq)
{
    auto *item = static_cast<Item *>(std::malloc(sizeof(Item)));  // TREE_FreeAll uses free
    item->key = key;
    item->seq = seq;
    return item;
}

int Key(const TreeNode *node)
{
    return static_cast<const Item *>(TREE_Object(node))->key;
}

// Links, stored depths and the AVL rule; returns the subtree's height.
int CheckSubtree(const TreeNode *node, const TreeNode *parent)
{
    if (!node)
        return 0;
    // Heights come back from the recursion rather than from the nodes, so a stale stored depth
    // can't hide an imbalance.
    EXPECT_EQ(node->parent, parent);
    int left = CheckSubtree(node->left, node);
    int right = CheckSubtree(node->right, node);
    EXPECT_EQ(node->leftDepth, left);
    EXPECT_EQ(node->rightDepth, right);
    EXPECT_LE(std::abs(left - right), 1) << "unbalanced at key " << Key(node);
    return 1 + std::max(left, right);
}

// In-order items through TREE_Next.
std::vector<Item> Walk(const AvlTree *tree)
{
    std::vector<Item> items;
    // Passing null asks for the first node, and null comes back after the last one or from an
    // empty tree.
    for (TreeNode *node = TREE_Next(tree, nullptr); node; node = TREE_Next(tree, node))
        items.push_back(*static_cast<Item *>(TREE_Object(node)));
    return items;
}

// An ASSERT here leaves only this helper, so the calling test carries on after a failure.
void ExpectSortedStable(const std::vector<Item> &items)
{
    for (size_t i = 1; i < items.size(); ++i) {
        ASSERT_LE(items[i - 1].key, items[i].key) << "at " << i;
        if (items[i - 1].key == items[i].key) {
            ASSERT_LT(items[i - 1].seq, items[i].seq) << "equal keys out of insertion order at " << i;
        }
    }
}

class TreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree = TREE_Create(CompareItems);
        ASSERT_NE(tree, nullptr);
    }
    void TearDown() override { TREE_FreeAll(tree); }
    void Add(int key) { ASSERT_EQ(TREE_Add(tree, NewItem(key, seq++)), 0); }
    AvlTree *tree = nullptr;
    int seq = 0;
};

TEST_F(TreeTest, ThreeNodeShapesBalanceToTheMiddle)
{
    // The first two orders need a single rotation, the next two a double one, and the last none.
    // For 3, 1, 2 the final key lands between the others and has to rise two levels to the top.
    const int orders[][3] = {{1, 2, 3}, {3, 2, 1}, {3, 1, 2}, {1, 3, 2}, {2, 1, 3}};
    for (const auto &order : orders) {
        // The fixture's tree or the previous round's goes first, and TearDown releases the last
        // one.
        TREE_FreeAll(tree);
        tree = TREE_Create(CompareItems);
        ASSERT_NE(tree, nullptr);
        for (int key : order)
            Add(key);
        SCOPED_TRACE(::testing::Message() << order[0] << "," << order[1] << "," << order[2]);
        ASSERT_NE(tree->top, nullptr);
        EXPECT_EQ(Key(tree->top), 2);
        EXPECT_EQ(Key(tree->top->left), 1);
        EXPECT_EQ(Key(tree->top->right), 3);
        EXPECT_EQ(TREE_Depth(tree), 2);
        CheckSubtree(tree->top, nullptr);
        std::vector<Item> items = Walk(tree);
        ASSERT_EQ(items.size(), 3u);
        EXPECT_EQ(items[0].key, 1);
        EXPECT_EQ(items[2].key, 3);
    }
}

TEST_F(TreeTest, EmptyTree)
{
    EXPECT_EQ(TREE_Next(tree, nullptr), nullptr);
    EXPECT_EQ(TREE_Depth(tree), 0);
    EXPECT_EQ(TREE_Next(nullptr, nullptr), nullptr);
    EXPECT_EQ(TREE_Depth(nullptr), 0);
    EXPECT_EQ(TREE_Object(nullptr), nullptr);
    EXPECT_EQ(TREE_Add(nullptr, nullptr), -1);
    TREE_Free(nullptr);
    TREE_FreeAll(nullptr);
}

// n first, then 1 .. n-1: a tree that only rotated locally would degenerate.
TEST_F(TreeTest, AdversarialOrderStaysShallow)
{
    const int n = 100000;
    Add(n);
    for (int key = 1; key < n; ++key)
        Add(key);
    // For 100000 keys the limit is about 26.1, so a depth of 26 passes, while a chain would be
    // thousands deep.
    EXPECT_LE(TREE_Depth(tree), 1.45 * std::log2(n) + 2);
    std::vector<Item> items = Walk(tree);
    ASSERT_EQ(items.size(), static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(items[static_cast<size_t>(i)].key, i + 1);
    CheckSubtree(tree->top, nullptr);
}

TEST_F(TreeTest, RandomAndSortedInsertsKeepTheAvlRule)
{
    // The fixed seed repeats the same sequence on every run.
    std::mt19937 rng(99);
    for (int i = 0; i < 3000; ++i)
        Add(static_cast<int>(rng() % 500));  // many equal keys
    for (int i = 0; i < 3000; ++i)
        Add(1000 + i);
    for (int i = 0; i < 3000; ++i)
        Add(-i);
    CheckSubtree(tree->top, nullptr);
    EXPECT_LE(TREE_Depth(tree), 1.45 * std::log2(9000) + 2);
    std::vector<Item> items = Walk(tree);
    ASSERT_EQ(items.size(), 9000u);
    ExpectSortedStable(items);
}

TEST_F(TreeTest, EqualObjectsComeOutInInsertionOrder)
{
    for (int i = 0; i < 200; ++i)
        Add(7);
    Add(3);
    // This 7 has sequence number 201 and must follow the 200 earlier ones, wherever rotations have
    // moved them.
    Add(7);
    Add(9);
    std::vector<Item> items = Walk(tree);
    ASSERT_EQ(items.size(), 203u);
    EXPECT_EQ(items.front().key, 3);
    EXPECT_EQ(items.back().key, 9);
    ExpectSortedStable(items);
    CheckSubtree(tree->top, nullptr);
}

TEST_F(TreeTest, FailedAddLeavesTheTreeIntact)
{
    for (int key : {5, 2, 8, 1, 9, 3})
        Add(key);
    std::vector<Item> before = Walk(tree);
    Item *item = NewItem(4, 100);
    {
        // The inner scope ends the shortage before the tree is examined. The refused record still
        // belongs to the test, which frees it.
        FailGuard fail(0);
        EXPECT_EQ(TREE_Add(tree, item), -1);
    }
    std::free(item);
    std::vector<Item> after = Walk(tree);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i)
        EXPECT_EQ(after[i].key, before[i].key);
    CheckSubtree(tree->top, nullptr);
}

TEST(TreeFree, FreeKeepsTheObjects)
{
    AvlTree *tree = TREE_Create(CompareItems);
    ASSERT_NE(tree, nullptr);
    std::vector<Item> items(1000);
    for (int i = 0; i < 1000; ++i) {
        // 37 shares no factor with 1000, so the keys are 0 to 999 once each, in scattered order:
        // 0, 37, 74, and 36 at i = 28. The vector has its full size beforehand, so the stored
        // pointers stay valid.
        items[static_cast<size_t>(i)] = Item{(i * 37) % 1000, i};
        ASSERT_EQ(TREE_Add(tree, &items[static_cast<size_t>(i)]), 0);
    }
    TREE_Free(tree);  // the items live on the vector: freeing them would crash
    EXPECT_EQ(items[999].key, (999 * 37) % 1000);
}

TEST(TreeFree, CreateFailsWithoutMemory)
{
    FailGuard fail(0);
    EXPECT_EQ(TREE_Create(CompareItems), nullptr);
}

TEST(TreeFree, NoCompareKeepsInsertionOrder)
{
    AvlTree *tree = TREE_Create(nullptr);
    ASSERT_NE(tree, nullptr);
    // Keys fall from 50 to 1 while sequence numbers rise, so any ordering by key would fail the
    // check below.
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(TREE_Add(tree, NewItem(50 - i, i)), 0);
    std::vector<Item> items = Walk(tree);
    ASSERT_EQ(items.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(items[static_cast<size_t>(i)].seq, i);
    TREE_FreeAll(tree);
}

}  // namespace
