#include "grow_buffer.h"

#include <cstdlib>
#include <cstring>

void grow_buffer_init(GROW_BUFFER* buffer, int32_t step) {
  buffer->data = nullptr;
  buffer->capacity = 0;
  buffer->length = 0;
  buffer->step = step > 0 ? step : 1;
}

void grow_buffer_free(GROW_BUFFER* buffer) {
  free(buffer->data);
  buffer->data = nullptr;
  buffer->capacity = 0;
  buffer->length = 0;
}

int grow_buffer_reset(GROW_BUFFER* buffer, int32_t n) {
  buffer->length = 0;
  if (n < 0) return -1;
  if (n == 0) {
    grow_buffer_free(buffer);
    return 0;
  }
  if (buffer->capacity >= n) return 0;
  // Step-wise growth from the current capacity, in 64 bits so that a large
  // n cannot wrap the sum.
  int64_t capacity = buffer->capacity;
  const int64_t steps = (static_cast<int64_t>(n) - capacity + buffer->step - 1) / buffer->step;
  capacity += steps * buffer->step;
  grow_buffer_free(buffer);
  if (capacity > INT32_MAX) return -1;
  buffer->data = static_cast<uint8_t*>(malloc(static_cast<size_t>(capacity)));
  if (!buffer->data) return -1;
  buffer->capacity = static_cast<int32_t>(capacity);
  return 0;
}

int grow_buffer_reserve(GROW_BUFFER* buffer, int32_t extra) {
  if (extra < 0) return -1;
  const int64_t needed = static_cast<int64_t>(buffer->length) + extra;
  if (buffer->capacity >= needed) return 0;
  int64_t capacity = buffer->capacity > 0 ? buffer->capacity : buffer->step;
  while (capacity < needed) capacity *= 2;
  if (capacity > INT32_MAX) return -1;
  uint8_t* data = static_cast<uint8_t*>(malloc(static_cast<size_t>(capacity)));
  if (!data) return -1;
  if (buffer->length > 0) memcpy(data, buffer->data, static_cast<size_t>(buffer->length));
  free(buffer->data);
  buffer->data = data;
  buffer->capacity = static_cast<int32_t>(capacity);
  return 0;
}

int grow_buffer_append(GROW_BUFFER* buffer, const void* bytes, int32_t n) {
  if (grow_buffer_reserve(buffer, n) != 0) return -1;
  if (n > 0) memcpy(buffer->data + buffer->length, bytes, static_cast<size_t>(n));
  buffer->length += n;
  return 0;
}
