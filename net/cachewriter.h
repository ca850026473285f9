// The "CacheWriter" stream: copies a response body into the file of a new
// disk-cache entry while the body goes on to the stream that shows it, and
// enters the entry into the cache when the body has ended whole.
//
// A write error, a downstream that stops taking the body, or an abort
// deletes the copy; the downstream still gets every byte it will take.
#pragma once

#include <cstddef>
#include <cstdio>

struct CacheEntry;
struct Stream;

// The new stream in front of `downstream`; NULL when memory runs out or the
// entry's file cannot be opened for writing (the entry stays the caller's).
// Once made, the stream owns the entry and the downstream.
Stream *CACHE_NewCacheWriter(Stream *downstream, CacheEntry *entry, const char *url);

// Tests: the routine that writes into the cache file (fwrite by default).
typedef size_t (*CacheFileWrite)(const void *bytes, size_t size, size_t count, FILE *file);
void CACHE_SetFileWrite(CacheFileWrite write);  // NULL: fwrite
