// A growable byte buffer, the home of every block expanded in memory.
#pragma once

#include <cstdint>

struct GROW_BUFFER {
  uint8_t* data;     // owned heap block, or null
  int32_t capacity;  // size of the block in bytes (0 without one)
  int32_t length;    // bytes in use, from the start of the block
  int32_t step;      // growth unit, fixed at init (1024 in the package code)
};

// Starts an empty buffer with no block and the given growth step.
void grow_buffer_init(GROW_BUFFER* buffer, int32_t step);
// Releases the block, if any; the buffer is empty afterwards.
void grow_buffer_free(GROW_BUFFER* buffer);
// Empties the buffer and guarantees capacity for n bytes, discarding the
// contents; returns 0, or -1 when n is negative, the capacity would pass
// INT32_MAX or the allocation fails (the buffer is then empty, without block).
int grow_buffer_reset(GROW_BUFFER* buffer, int32_t n);
// Guarantees room for extra more bytes after the contents, keeping them;
// capacity grows by doubling. Returns 0, or -1 on overflow or when the
// allocation fails (the buffer is then unchanged).
int grow_buffer_reserve(GROW_BUFFER* buffer, int32_t extra);
// Appends n bytes, growing as needed; returns 0, or -1 as grow_buffer_reserve.
int grow_buffer_append(GROW_BUFFER* buffer, const void* bytes, int32_t n);
