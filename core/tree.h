// Height-balanced (AVL) binary tree ordered by a caller's compare routine,
// used to sort directory listings.
//
// compare(new object, object in the tree) returns negative, zero or
// positive.  Equal objects go right, so an in-order walk with TREE_Next
// yields equal objects in the order they were added.  Inserting keeps the
// AVL rule (subtree heights differ by at most one), so the depth stays
// below about 1.44 log2(n) whatever the insertion order.
#pragma once

using TreeCompare = int (*)(const void *newObject, const void *treeObject);

struct TreeNode {
    void *object;
    TreeNode *parent;
    TreeNode *left;
    int leftDepth;   // height of the left subtree, 0 when there is none
    TreeNode *right;
    int rightDepth;  // height of the right subtree; a leaf has height 1
};

struct AvlTree {
    TreeCompare compare;  // NULL: every object compares equal (insertion order)
    TreeNode *top;
};

AvlTree *TREE_Create(TreeCompare compare);   // NULL when memory fails
int TREE_Add(AvlTree *tree, void *object);   // 0, or -1 with the tree unchanged
// In-order successor; NULL gives the first (smallest) node, NULL after the last.
TreeNode *TREE_Next(const AvlTree *tree, const TreeNode *node);
void *TREE_Object(const TreeNode *node);     // NULL for a NULL node
int TREE_Depth(const AvlTree *tree);         // height of the tree, 0 when empty
void TREE_FreeAll(AvlTree *tree);            // nodes, objects (C free) and tree
void TREE_Free(AvlTree *tree);               // nodes and tree; objects kept
