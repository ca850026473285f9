/*
 * Builds a height-balanced tree by insertion and hands its objects back in sorted order. TREE_Add
 * walks down by the compare routine, hangs a new leaf, then climbs the parent links refreshing
 * stored depths until a height stays the same or one rebalancing repairs the tree. The same parent
 * links let TREE_Next and FreeNodes move about without recursion. A subtree's depth is stored in
 * its parent, so relinking a child means refreshing that depth too.
 */
#include "core/tree.h"

#include "core/mem.h"

#include <cstdlib>

namespace {

// Uses just the two stored depths, so it costs the same at any tree size but is right only while
// both are current.
int Height(const TreeNode *node)
{
    if (!node)
        return 0;
    return 1 + (node->leftDepth > node->rightDepth ? node->leftDepth : node->rightDepth);
}

// Makes `replacement` take `old`'s place under old's parent (or at the top).
void Replace(AvlTree *tree, TreeNode *old, TreeNode *replacement)
{
    TreeNode *parent = old->parent;
    replacement->parent = parent;
    if (!parent)
        tree->top = replacement;
    else if (parent->left == old)
        parent->left = replacement;
    else
        parent->right = replacement;
}

// Single right rotation at node; returns the subtree's new root.
TreeNode *RotateRight(AvlTree *tree, TreeNode *node)
{
    TreeNode *pivot = node->left;
    // Must come first: it reads node's parent link, which is overwritten below when node moves
    // under pivot.
    Replace(tree, node, pivot);
    // Pivot's right subtree sorts between pivot and node, so hanging it on node's left keeps the
    // in-order sequence.
    node->left = pivot->right;
    node->leftDepth = pivot->rightDepth;
    if (node->left)
        node->left->parent = node;
    pivot->right = node;
    node->parent = pivot;
    pivot->rightDepth = Height(node);
    return pivot;
}

TreeNode *RotateLeft(AvlTree *tree, TreeNode *node)
{
    TreeNode *pivot = node->right;
    Replace(tree, node, pivot);
    node->right = pivot->left;
    node->rightDepth = pivot->leftDepth;
    if (node->right)
        node->right->parent = node;
    pivot->left = node;
    node->parent = pivot;
    pivot->leftDepth = Height(node);
    return pivot;
}

// Restores the AVL rule at node (balance +-2); returns the subtree's root.
TreeNode *Rebalance(AvlTree *tree, TreeNode *node)
{
    if (node->leftDepth > node->rightDepth) {
        TreeNode *left = node->left;
        // Here the inner grandchild is the deep one, and a single rotation would just move the
        // excess across. Adding 3, 1, 2 gives node 3 a left child 1 with right depth 1: turning 1
        // left lifts 2 above it, then turning 3 right leaves 2 over 1 and 3.
        if (left->rightDepth > left->leftDepth) {
            node->left = RotateLeft(tree, left);
            node->leftDepth = Height(node->left);
        }
        return RotateRight(tree, node);
    }
    TreeNode *right = node->right;
    if (right->leftDepth > right->rightDepth) {
        node->right = RotateRight(tree, right);
        node->rightDepth = Height(node->right);
    }
    return RotateLeft(tree, node);
}

TreeNode *Leftmost(TreeNode *node)
{
    while (node && node->left)
        node = node->left;
    return node;
}

// Post-order without recursion, through the parent links.
void FreeNodes(AvlTree *tree, bool objects)
{
    TreeNode *node = tree->top;
    while (node) {
        if (node->left) {
            node = node->left;
        } else if (node->right) {
            node = node->right;
        } else {
            TreeNode *parent = node->parent;
            // Unhooking the leaf lets the loop see its parent as childless on that side; otherwise
            // it would walk back into freed memory.
            if (parent) {
                if (parent->left == node)
                    parent->left = nullptr;
                else
                    parent->right = nullptr;
            }
            if (objects)
                std::free(node->object);
            MEM_Free(node);
            node = parent;
        }
    }
    tree->top = nullptr;
}

}  // namespace

AvlTree *TREE_Create(TreeCompare compare)
{
    auto *tree = static_cast<AvlTree *>(MEM_Alloc(sizeof(AvlTree)));
    if (tree)
        tree->compare = compare;
    return tree;
}

int TREE_Add(AvlTree *tree, void *object)
{
    if (!tree)
        return -1;
    auto *fresh = static_cast<TreeNode *>(MEM_Alloc(sizeof(TreeNode)));
    if (!fresh)
        return -1;
    // The links and depths are not set here, so this counts on MEM_Alloc returning zeroed memory.
    fresh->object = object;
    if (!tree->top) {
        tree->top = fresh;
        return 0;
    }

    TreeNode *parent = tree->top;
    for (;;) {
        bool goLeft = tree->compare && tree->compare(object, parent->object) < 0;
        TreeNode *&slot = goLeft ? parent->left : parent->right;
        if (!slot) {
            slot = fresh;
            break;
        }
        parent = slot;
    }
    fresh->parent = parent;

    // Retrace: refresh depths upward; the first unbalanced ancestor is fixed
    // by one single or double rotation, which restores the subtree's old
    // height, so nothing above it changes.
    TreeNode *child = fresh;
    for (TreeNode *node = parent; node; child = node, node = node->parent) {
        int before = Height(node);
        if (node->left == child)
            node->leftDepth = Height(child);
        else
            node->rightDepth = Height(child);
        int balance = node->leftDepth - node->rightDepth;
        if (balance > 1 || balance < -1) {
            Rebalance(tree, node);
            break;
        }
        // An unchanged height means the leaf filled the shorter side, so depths stored further up
        // are still right.
        if (Height(node) == before)
            break;
    }
    return 0;
}

TreeNode *TREE_Next(const AvlTree *tree, const TreeNode *node)
{
    if (!tree)
        return nullptr;
    if (!node)
        return Leftmost(tree->top);
    if (node->right)
        return Leftmost(node->right);
    const TreeNode *up = node->parent;
    // Ancestors reached from their right side were already visited. With 2 above 1 and 3, node 1
    // leads to 2, while node 3 climbs past 2 to NULL, the end.
    while (up && up->right == node) {
        node = up;
        up = up->parent;
    }
    return const_cast<TreeNode *>(up);
}

void *TREE_Object(const TreeNode *node)
{
    return node ? node->object : nullptr;
}

int TREE_Depth(const AvlTree *tree)
{
    return tree ? Height(tree->top) : 0;
}

void TREE_FreeAll(AvlTree *tree)
{
    if (!tree)
        return;
    FreeNodes(tree, true);
    MEM_Free(tree);
}

void TREE_Free(AvlTree *tree)
{
    if (!tree)
        return;
    FreeNodes(tree, false);
    MEM_Free(tree);
}
