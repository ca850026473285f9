// Singly linked list of object pointers with a head record.
//
// Objects are added at the front, so index 0 is the most recently added one.
// The list never owns its objects.  A NULL list is accepted everywhere and
// acts as an empty one.  Every operation is a linear walk: lists are for
// short collections.
#pragma once

struct ListNode {
    void *object;
    ListNode *next;
};

struct List {
    void *object;     // stays NULL: the head holds no object
    ListNode *first;  // front of the list
};

List *LIST_Create();                            // NULL when memory fails
void LIST_Destroy(List *list);                  // frees head and nodes, not objects
int LIST_AddObject(List *list, void *object);   // 0, or -1 (list unchanged)
int LIST_RemoveObject(List *list, void *object);  // 1 when found, else 0
void *LIST_RemoveFront(List *list);             // newest object, NULL when empty
void *LIST_RemoveBack(List *list);              // oldest object, NULL when empty
int LIST_Count(const List *list);
int LIST_IndexOf(const List *list, const void *object);  // -1 when absent
void *LIST_ObjectAt(const List *list, int index);        // NULL outside 0 .. count-1
