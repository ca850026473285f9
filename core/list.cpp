/*
 * Keeps object pointers in nodes taken from core/mem.h. Adding and taking the newest touch only
 * the front, while the other look-ups and removals walk the chain from there. Removing frees the
 * node and leaves the object to the caller.
 */
#include "core/list.h"

#include "core/mem.h"

List *LIST_Create()
{
    // The block comes zeroed, so first is already NULL and the list starts empty.
    return static_cast<List *>(MEM_Alloc(sizeof(List)));
}

void LIST_Destroy(List *list)
{
    if (!list)
        return;
    for (ListNode *node = list->first; node;) {
        // Read before the free, since the node's fields are gone after it.
        ListNode *next = node->next;
        MEM_Free(node);
        node = next;
    }
    MEM_Free(list);
}

int LIST_AddObject(List *list, void *object)
{
    if (!list)
        return -1;
    auto *node = static_cast<ListNode *>(MEM_Alloc(sizeof(ListNode)));
    if (!node)
        return -1;
    node->object = object;
    node->next = list->first;
    list->first = node;
    return 0;
}

int LIST_RemoveObject(List *list, void *object)
{
    if (!list)
        return 0;
    // link is the address of the pointer leading to the node, so the front node unlinks like any
    // other. Only the match nearest the front goes; an older duplicate stays.
    for (ListNode **link = &list->first; *link; link = &(*link)->next) {
        if ((*link)->object == object) {
            ListNode *node = *link;
            *link = node->next;
            MEM_Free(node);
            return 1;
        }
    }
    return 0;
}

// A stored NULL object comes back looking like an empty list.
void *LIST_RemoveFront(List *list)
{
    if (!list || !list->first)
        return nullptr;
    ListNode *node = list->first;
    void *object = node->object;
    list->first = node->next;
    MEM_Free(node);
    return object;
}

void *LIST_RemoveBack(List *list)
{
    if (!list || !list->first)
        return nullptr;
    // With a single node, link stays at list->first, so clearing it empties the list.
    ListNode **link = &list->first;
    while ((*link)->next)
        link = &(*link)->next;
    ListNode *node = *link;
    void *object = node->object;
    *link = nullptr;
    MEM_Free(node);
    return object;
}

int LIST_Count(const List *list)
{
    int count = 0;
    if (list)
        for (const ListNode *node = list->first; node; node = node->next)
            ++count;
    return count;
}

int LIST_IndexOf(const List *list, const void *object)
{
    if (!list)
        return -1;
    int index = 0;
    for (const ListNode *node = list->first; node; node = node->next, ++index)
        if (node->object == object)
            return index;
    return -1;
}

void *LIST_ObjectAt(const List *list, int index)
{
    if (!list || index < 0)
        return nullptr;
    // Index 2 counts down 2, 1, 0 and returns the third node's object.
    for (const ListNode *node = list->first; node; node = node->next, --index)
        if (index == 0)
            return node->object;
    return nullptr;
}
