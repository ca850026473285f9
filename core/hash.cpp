/*
 * Stores string-keyed entries in one dense array and links those of the same bucket into chains by
 * array index, with the strings kept in a separate block pool. An add looks for a duplicate, makes
 * room in the array, copies the strings and only then links the entry, so whatever can fail comes
 * before the entries change. Key lookups hash and walk one chain, while lookups by data word scan
 * the array. Because chains hold indexes, deleting has to renumber them and sorting has to rebuild
 * them. The atom functions share one such table, created on first use, and hand out index + 1 as
 * the id.
 */
#include "core/hash.h"

#include "core/mem.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

// A pool block: header followed by `size` bytes of strings.  Blocks are only
// ever added, so strings never move.
struct HashPoolBlock {
    HashPoolBlock *next;
    // Counts the string bytes only; the header is not included.
    size_t size;
    // Offset of the first free byte after the header, where the next string goes.
    size_t used;
};

namespace {

char *BlockBytes(HashPoolBlock *block)
{
    return reinterpret_cast<char *>(block + 1);
}

HashPoolBlock *NewBlock(size_t size)
{
    // Keeps the sum with the header from wrapping round to a small allocation.
    if (size > SIZE_MAX - sizeof(HashPoolBlock))
        return nullptr;
    auto *block = static_cast<HashPoolBlock *>(MEM_Alloc(sizeof(HashPoolBlock) + size));
    if (block)
        block->size = size;
    return block;
}

// Copies text and its NUL into the pool.  Sets *out to the copy (NULL for a
// NULL text) and returns 0, or -1 on memory failure.
int PoolAppend(HashTable *table, const char *text, const char **out)
{
    *out = nullptr;
    if (!text)
        return 0;
    size_t length = std::strlen(text);
    if (length >= SIZE_MAX - sizeof(HashPoolBlock))
        return -1;
    size_t need = length + 1;
    HashPoolBlock *block = table->pool;
    // Only the block at the head of the chain is tried, so room left in older blocks is not used
    // again.
    if (!block || block->size - block->used < need) {
        // A text of 8191 characters needs 8192 bytes and still fits an ordinary block; one
        // character more gets its own.
        if (need > HASH_POOL_BLOCK) {
            // A long string gets a block of its own; the current block keeps
            // its free room for later short strings.
            block = NewBlock(need);
            if (!block)
                return -1;
            if (table->pool) {
                // Linked in second place, so that the head remains the block with free room.
                block->next = table->pool->next;
                table->pool->next = block;
            } else {
                table->pool = block;
            }
        } else {
            block = NewBlock(HASH_POOL_BLOCK);
            if (!block)
                return -1;
            block->next = table->pool;
            table->pool = block;
        }
        table->poolCapacity += block->size;
    }
    char *copy = BlockBytes(block) + block->used;
    std::memcpy(copy, text, need);
    block->used += need;
    table->poolUsed += need;
    *out = copy;
    return 0;
}

bool Usable(const HashTable *table)
{
    return table && table->buckets && table->entries;
}

bool ValidIndex(const HashTable *table, int index)
{
    return Usable(table) && index >= 0 && index < table->count;
}

// Room for one more entry, doubling the array when full.
int ReserveEntry(HashTable *table)
{
    // Replaces the entry array when it is full, for example 1024 entries by 2048. Pointers and
    // references to a HashEntry do not survive this, but indexes and pool strings do. The old
    // array is freed only after the copy, so a failed allocation leaves the table intact.
    if (table->count < table->entryCapacity)
        return 0;
    if (table->entryCapacity >= INT_MAX)
        return -1;
    // Doubled as long long, since an int could overflow before the cap at INT_MAX is applied.
    long long wanted = table->entryCapacity > 0 ? 2LL * table->entryCapacity : HASH_FIRST_ENTRIES;
    int capacity = static_cast<int>(std::min<long long>(wanted, INT_MAX));
    auto *grown = static_cast<HashEntry *>(MEM_Calloc(static_cast<size_t>(capacity), sizeof(HashEntry)));
    if (!grown)
        return -1;
    if (table->count > 0)
        std::memcpy(grown, table->entries, static_cast<size_t>(table->count) * sizeof(HashEntry));
    MEM_Free(table->entries);
    table->entries = grown;
    table->entryCapacity = capacity;
    return 0;
}

// Puts entry `index` (next already -1) at the end of its key's chain.
void ChainAtEnd(HashTable *table, int index)
{
    HashBucket &bucket = table->buckets[HASH_Hash(table->entries[index].key)];
    // The length decides whether a chain exists, because an empty bucket has first = 0, which is
    // also a valid index.
    if (bucket.length == 0) {
        bucket.first = index;
        bucket.length = 1;
        return;
    }
    int last = bucket.first;
    // With length 3 this takes two steps from the first entry and stops at the last one.
    for (int step = 1; step < bucket.length; ++step)
        last = table->entries[last].next;
    table->entries[last].next = index;
    ++bucket.length;
}

// Takes entry `index` out of the chain of its current key.
void Unchain(HashTable *table, int index)
{
    // Must run while the entry still has its old key, since hashing that key finds the bucket.
    // Removing 5 from the chain 2, 5, 9 sets the next of entry 2 to 9 and the length to 2.
    HashEntry *entries = table->entries;
    HashBucket &bucket = table->buckets[HASH_Hash(entries[index].key)];
    int after = entries[index].next;
    if (bucket.first == index) {
        bucket.first = after;
    } else {
        int at = bucket.first;
        for (int step = 1; step < bucket.length && at >= 0; ++step) {
            if (entries[at].next == index) {
                entries[at].next = after;
                break;
            }
            at = entries[at].next;
        }
    }
    --bucket.length;
    if (bucket.length == 0)
        bucket.first = 0;
    entries[index].next = -1;
}

int AddNew(HashTable *table, const char *key, const char *value, void *data)
{
    if (!Usable(table) || !key || HASH_Find(table, key, nullptr, nullptr) >= 0)
        return -1;
    if (ReserveEntry(table) < 0)
        return -1;
    const char *keyCopy;
    const char *valueCopy;
    // The count and the chains are still untouched here, so a failed copy adds no entry.
    if (PoolAppend(table, key, &keyCopy) < 0 || PoolAppend(table, value, &valueCopy) < 0)
        return -1;
    int index = table->count;
    table->entries[index] = HashEntry{keyCopy, valueCopy, data, -1};
    ++table->count;
    ChainAtEnd(table, index);
    return index;
}

HashTable g_atoms;
bool g_atomsReady = false;

}  // namespace

// The record is overwritten without freeing anything, so a table that holds contents must go
// through HASH_FreeContents first.
int HASH_Init(HashTable *table)
{
    if (!table)
        return -1;
    *table = HashTable{};
    table->pool = NewBlock(HASH_POOL_BLOCK);
    table->entries = static_cast<HashEntry *>(MEM_Calloc(HASH_FIRST_ENTRIES, sizeof(HashEntry)));
    table->buckets = static_cast<HashBucket *>(MEM_Calloc(HASH_BUCKET_COUNT, sizeof(HashBucket)));
    // The allocations are tested together; if one failed, the others are released and the record
    // is zeroed, which makes Usable refuse it.
    if (!table->pool || !table->entries || !table->buckets) {
        MEM_Free(table->pool);
        MEM_Free(table->entries);
        MEM_Free(table->buckets);
        *table = HashTable{};
        return -1;
    }
    table->poolCapacity = HASH_POOL_BLOCK;
    table->entryCapacity = HASH_FIRST_ENTRIES;
    return 0;
}

HashTable *HASH_Create()
{
    auto *table = static_cast<HashTable *>(MEM_Alloc(sizeof(HashTable)));
    if (!table)
        return nullptr;
    if (HASH_Init(table) < 0) {
        MEM_Free(table);
        return nullptr;
    }
    return table;
}

int HASH_FreeContents(HashTable *table)
{
    if (!table)
        return -1;
    for (HashPoolBlock *block = table->pool; block;) {
        HashPoolBlock *next = block->next;
        MEM_Free(block);
        block = next;
    }
    MEM_Free(table->entries);
    MEM_Free(table->buckets);
    *table = HashTable{};
    return 0;
}

// For tables from HASH_Create, as it frees the record too. A table held in a static variable, such
// as g_atoms, is released with HASH_FreeContents.
int HASH_Destroy(HashTable *table)
{
    if (table) {
        HASH_FreeContents(table);
        MEM_Free(table);
    }
    return 0;
}

int HASH_Hash(const char *key)
{
    if (!key)
        return 0;
    // Unsigned bytes keep h in 0 .. 1022; for 7-bit keys this is the same
    // number the signed computation gives.
    unsigned h = 0;
    // For "abc" h goes 97, then 98 + 291 = 389, then 99 + 1167 = 1266, which is 243 mod 1023. The
    // sum never exceeds 255 + 3 * 1022 = 3321, so it cannot overflow.
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(key); *p; ++p)
        h = (*p + 3 * h) % HASH_BUCKET_COUNT;
    return static_cast<int>(h % HASH_BUCKET_COUNT);
}

// Keys are compared exactly, case included. On a miss the outs are left unwritten, so callers must
// check the result before using them.
int HASH_Find(const HashTable *table, const char *key, const char **value, void **data)
{
    if (!Usable(table) || !key)
        return -1;
    const HashBucket &bucket = table->buckets[HASH_Hash(key)];
    int at = bucket.first;
    for (int step = 0; step < bucket.length && at >= 0 && at < table->count; ++step) {
        const HashEntry &entry = table->entries[at];
        if (std::strcmp(entry.key, key) == 0) {
            if (value)
                *value = entry.value;
            if (data)
                *data = entry.data;
            return at;
        }
        at = entry.next;
    }
    return -1;
}

// Walks the whole array, as data words are not hashed. A NULL data word is matched like any other
// value and finds the first entry that has none.
int HASH_FindByData(const HashTable *table, const char **key, const char **value, void *data)
{
    if (!Usable(table))
        return -1;
    for (int i = 0; i < table->count; ++i) {
        const HashEntry &entry = table->entries[i];
        if (entry.data == data) {
            if (key)
                *key = entry.key;
            if (value)
                *value = entry.value;
            return i;
        }
    }
    return -1;
}

int HASH_AddEntry(HashTable *table, const char *key, const char *value, void *data)
{
    return AddNew(table, key, value, data);
}

int HASH_Add(HashTable *table, const char *key, const char *value, void *data)
{
    return AddNew(table, key, value, data) < 0 ? -1 : 0;
}

int HASH_FindOrAdd(HashTable *table, const char *key, const char *value, void *data)
{
    int index = HASH_Find(table, key, nullptr, nullptr);
    if (index >= 0)
        return index;
    return AddNew(table, key, value, data);
}

int HASH_Count(const HashTable *table)
{
    return table ? table->count : 0;
}

int HASH_SetData(HashTable *table, int index, void *data)
{
    if (!ValidIndex(table, index))
        return -1;
    table->entries[index].data = data;
    return 0;
}

int HASH_SetValue(HashTable *table, int index, const char *text)
{
    if (!ValidIndex(table, index))
        return -1;
    const char *copy;
    // The replaced string stays in the pool, so pointers to it remain readable, and every change
    // takes new pool space. For the same reason the text may be the entry's own current value.
    if (PoolAppend(table, text, &copy) < 0)
        return -1;  // the old value stays
    table->entries[index].value = copy;
    return 0;
}

int HASH_Rekey(HashTable *table, int index, const char *key, const char *value, void *data)
{
    if (!ValidIndex(table, index) || !key || !*key)
        return -1;
    int holder = HASH_Find(table, key, nullptr, nullptr);
    // The entry may keep its own key, which allows a call that changes only the value and the
    // data.
    if (holder >= 0 && holder != index)
        return -1;
    // Copy first, so that a memory failure leaves the entry where it was.
    const char *keyCopy;
    const char *valueCopy;
    if (PoolAppend(table, key, &keyCopy) < 0 || PoolAppend(table, value, &valueCopy) < 0)
        return -1;
    // Order matters: the entry leaves its chain under the old key, and joins the other one only
    // after the new key is stored.
    Unchain(table, index);
    HashEntry &entry = table->entries[index];
    entry.key = keyCopy;
    entry.value = valueCopy;
    entry.data = data;
    entry.next = -1;
    ChainAtEnd(table, index);
    return 0;
}

int HASH_GetEntry(const HashTable *table, int index, const char **key, const char **value,
                  void **data)
{
    if (!ValidIndex(table, index))
        return -1;
    const HashEntry &entry = table->entries[index];
    if (key)
        *key = entry.key;
    if (value)
        *value = entry.value;
    if (data)
        *data = entry.data;
    return 0;
}

// Every index above the deleted one drops by one, so callers must adjust any they keep. Deleting 2
// of 5 entries turns links to 3 and 4 into 2 and 3, then moves those two entries down.
int HASH_Delete(HashTable *table, int index)
{
    if (!ValidIndex(table, index))
        return -1;
    // Done before the renumbering, so that no chain refers to the removed index any more.
    Unchain(table, index);
    HashEntry *entries = table->entries;
    for (int i = 0; i < table->count; ++i)
        if (entries[i].next > index)
            --entries[i].next;
    // Empty buckets are skipped, since their first has no meaning.
    for (int b = 0; b < HASH_BUCKET_COUNT; ++b)
        if (table->buckets[b].length > 0 && table->buckets[b].first > index)
            --table->buckets[b].first;
    std::memmove(entries + index, entries + index + 1,
                 static_cast<size_t>(table->count - index - 1) * sizeof(HashEntry));
    --table->count;
    entries[table->count] = HashEntry{};
    return 0;
}

// Changes the index of entries, so indexes kept from before the call no longer hold. Data words 5,
// 9, 5 come out as 9, then the 5 from index 0, then the 5 from index 2.
int HASH_SortByData(HashTable *table)
{
    if (!Usable(table))
        return -1;
    HashEntry *entries = table->entries;
    int count = table->count;
    // Sorting in place keeps the pool (and every string pointer) as it is;
    // `next` carries the old index so that equal words keep their order.
    for (int i = 0; i < count; ++i)
        entries[i].next = i;
    // std::sort does not keep equal elements in order by itself, hence the comparison of old
    // indexes. Only the low 32 bits of the data word count, even where pointers are wider.
    std::sort(entries, entries + count, [](const HashEntry &a, const HashEntry &b) {
        uint32_t da = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(a.data));
        uint32_t db = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(b.data));
        if (da != db)
            return da > db;
        return a.next < b.next;
    });
    // Chains rebuilt in the new index order, as a fresh table would hold them.
    std::memset(table->buckets, 0, HASH_BUCKET_COUNT * sizeof(HashBucket));
    // ChainAtEnd follows links only as far as the bucket's length, so it never reaches the later
    // entries whose next still holds an old index.
    for (int i = 0; i < count; ++i) {
        entries[i].next = -1;
        ChainAtEnd(table, i);
    }
    return 0;
}

int ATOM_Get(const char *text)
{
    if (!text)
        return 0;
    if (!g_atomsReady) {
        if (HASH_Init(&g_atoms) < 0)
            return 0;
        g_atomsReady = true;
    }
    // Ids run from 1 without gaps in order of first use. They stay fixed because the atom
    // functions neither delete nor sort entries.
    int index = HASH_FindOrAdd(&g_atoms, text, nullptr, nullptr);
    return index < 0 ? 0 : index + 1;
}

int ATOM_Find(const char *text)
{
    // Asking for a text before the first ATOM_Get does not create the table.
    if (!text || !g_atomsReady)
        return 0;
    int index = HASH_Find(&g_atoms, text, nullptr, nullptr);
    return index < 0 ? 0 : index + 1;
}

// The name points into the atom table's pool and stays valid until ATOM_FreeAll.
const char *ATOM_Name(int atom)
{
    if (!g_atomsReady || atom <= 0 || atom > g_atoms.count)
        return nullptr;
    return g_atoms.entries[atom - 1].key;
}

// Ids start from 1 again afterwards, so an atom kept across this call could name a different text.
void ATOM_FreeAll()
{
    if (g_atomsReady) {
        HASH_FreeContents(&g_atoms);
        g_atomsReady = false;
    }
}
