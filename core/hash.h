// String-keyed hash table and the program-wide atom table.
//
// Entries keep insertion order and are addressed by index (0 .. count-1); a
// deletion moves later entries down one index.  Keys and value strings are
// copied into a pool owned by the table.  The pool is a chain of blocks that
// are never moved or freed until the table is freed, so a key or value
// pointer handed out stays valid across later adds, re-keys and new values
// (it ends only with HASH_FreeContents / HASH_Destroy).  For that reason an
// entry records pointers into the pool, not pool offsets.
//
// The data word is a void * stored and returned as given; the table never
// owns what it points to.  Callers that keep a number there (the global
// history keeps a time) cast through uintptr_t.
#pragma once

#include <cstddef>

constexpr int HASH_BUCKET_COUNT = 1023;   // buckets 0 .. 1022, not 1024
constexpr int HASH_FIRST_ENTRIES = 1024;  // entry array doubles from here
constexpr size_t HASH_POOL_BLOCK = 8192;  // ordinary pool block size

struct HashEntry {
    const char *key;    // in the pool, NUL-terminated
    const char *value;  // in the pool, or NULL when the entry has none
    void *data;         // opaque word, NULL allowed
    int next;           // next entry of the same bucket, -1 at the chain end
};

struct HashBucket {
    int first;   // index of the chain's first entry (meaningful when length > 0)
    int length;  // number of entries in the chain
};

struct HashPoolBlock;  // one never-moving block of the string pool

struct HashTable {
    HashPoolBlock *pool;    // newest ordinary block first
    size_t poolUsed;        // bytes of the pool in use (strings with their NULs)
    size_t poolCapacity;    // bytes of all pool blocks
    HashEntry *entries;     // in index order
    int count;
    int entryCapacity;
    HashBucket *buckets;    // exactly HASH_BUCKET_COUNT
};

// Set-up and release.  HASH_Init returns 0, or -1 with nothing allocated.
int HASH_Init(HashTable *table);
HashTable *HASH_Create();
int HASH_FreeContents(HashTable *table);  // -1 for NULL; zeroes the record
int HASH_Destroy(HashTable *table);       // accepts NULL; returns 0

// Bucket number 0 .. 1022: h = (c + 3h) mod 1023 over the key's unsigned
// bytes, then mod 1023 once more.  0 for NULL.
int HASH_Hash(const char *key);

// Index of the key or -1; value (NULL when none) and data through the outs.
int HASH_Find(const HashTable *table, const char *key, const char **value, void **data);
// First entry in index order whose data word equals `data`, or -1.
int HASH_FindByData(const HashTable *table, const char **key, const char **value, void *data);

// New entry at index count; -1 for a NULL key, a key already present or
// memory failure (the table is then as it was).
int HASH_AddEntry(HashTable *table, const char *key, const char *value, void *data);
int HASH_Add(HashTable *table, const char *key, const char *value, void *data);  // 0 or -1
// Index of the key, adding it when missing (value and data ignored when present).
int HASH_FindOrAdd(HashTable *table, const char *key, const char *value, void *data);

int HASH_Count(const HashTable *table);  // 0 for NULL

// -1 for a NULL table or an index outside 0 .. count-1.
int HASH_SetData(HashTable *table, int index, void *data);
// Copies the text (NULL removes the value); on memory failure the old value
// stays and the result is -1.
int HASH_SetValue(HashTable *table, int index, const char *text);
// New key, value and data for an existing entry, which keeps its index and
// moves to the end of its new key's chain.  -1 for a NULL table, a bad
// index, a NULL or empty key, a key another entry holds, or memory failure.
int HASH_Rekey(HashTable *table, int index, const char *key, const char *value, void *data);
int HASH_GetEntry(const HashTable *table, int index, const char **key, const char **value,
                  void **data);
int HASH_Delete(HashTable *table, int index);
// Reorders entries by data word taken as an unsigned 32-bit number, largest
// first (equal words keep their relative order).  Strings do not move.
int HASH_SortByData(HashTable *table);

// Atoms: small positive ids of interned strings, 0 meaning none.
int ATOM_Get(const char *text);   // 0 for NULL or when it cannot be interned
int ATOM_Find(const char *text);  // the atom of a text interned already, else 0 (adds none)
const char *ATOM_Name(int atom);  // NULL for 0 or an unknown id
void ATOM_FreeAll();
