#include "block_inflate.h"

#include <cstring>

// Raw deflate: negative window bits mean no zlib header and no checksum.
static const int RAW_WINDOW_BITS = -15;

int inflate_block_limited(const uint8_t* source, uint32_t n, uint32_t limit,
                          GROW_BUFFER* buffer) {
  // One byte beyond the limit is expanded so that passing it shows.
  const int64_t cap = static_cast<int64_t>(limit) + 1;
  // The first guess is ten times the stored size; checked because n comes
  // from the file and the buffer's sizes are signed 32-bit.
  int64_t guess = static_cast<int64_t>(n) * 10 + 1024;
  if (guess > cap) guess = cap;
  if (guess > INT32_MAX) {
    grow_buffer_reset(buffer, 0);
    return INFLATE_BLOCK_FAILED;
  }
  if (grow_buffer_reset(buffer, static_cast<int32_t>(guess)) != 0) return INFLATE_BLOCK_FAILED;

  z_stream stream;
  memset(&stream, 0, sizeof stream);
  if (inflateInit2(&stream, RAW_WINDOW_BITS) != Z_OK) return INFLATE_BLOCK_FAILED;
  stream.next_in = const_cast<Bytef*>(source);
  stream.avail_in = n;
  int result = INFLATE_BLOCK_FAILED;
  for (;;) {
    const int64_t usable = buffer->capacity < cap ? buffer->capacity : cap;
    stream.next_out = buffer->data + buffer->length;
    stream.avail_out = static_cast<uInt>(usable - buffer->length);
    const int status = inflate(&stream, Z_NO_FLUSH);
    buffer->length = static_cast<int32_t>(stream.total_out);
    if (status == Z_STREAM_END) {
      result = buffer->length > static_cast<int64_t>(limit) ? INFLATE_BLOCK_TOO_LARGE
                                                           : INFLATE_BLOCK_ENDED;
      break;
    }
    // No progress with all input used: the stored bytes end before the stream.
    if (status == Z_BUF_ERROR && stream.avail_in == 0) {
      result = INFLATE_BLOCK_UNFINISHED;
      break;
    }
    if (status != Z_OK) break;
    // Room left over means the input is used up: an early end.
    if (stream.avail_out > 0) {
      result = INFLATE_BLOCK_UNFINISHED;
      break;
    }
    if (buffer->length >= cap) {
      result = INFLATE_BLOCK_TOO_LARGE;
      break;
    }
    // Full: ask for twice the capacity beyond the contents, which (growth
    // being by doubling) quadruples it; no more than the cap needs.
    int64_t extra = static_cast<int64_t>(buffer->capacity) * 2;
    if (extra > cap - buffer->length) extra = cap - buffer->length;
    if (extra > INT32_MAX || grow_buffer_reserve(buffer, static_cast<int32_t>(extra)) != 0) break;
  }
  if (inflateEnd(&stream) != Z_OK) result = INFLATE_BLOCK_FAILED;
  return result;
}

int inflate_block(const uint8_t* source, uint32_t n, GROW_BUFFER* buffer) {
  // An early end is no error here: the bytes expanded so far are the block.
  const int result = inflate_block_limited(source, n, INT32_MAX, buffer);
  return result == INFLATE_BLOCK_ENDED || result == INFLATE_BLOCK_UNFINISHED ? 0 : -1;
}

int inflate_stream_init(int* counter, INFLATE_STREAM* stream, uint8_t* window) {
  memset(&stream->stream, 0, sizeof stream->stream);
  stream->window = window;
  stream->window_size = INFLATE_WINDOW_SIZE;
  stream->produced = counter;
  *counter = 0;
  stream->ended = false;
  if (inflateInit2(&stream->stream, RAW_WINDOW_BITS) != Z_OK) {
    stream->ended = true;
    return -1;
  }
  return 0;
}

// Ends the library stream; returns 0, or -1 when zlib reports a failure.
static int end_stream(INFLATE_STREAM* stream) {
  stream->ended = true;
  return inflateEnd(&stream->stream) == Z_OK ? 0 : -1;
}

int inflate_stream_step(int available, INFLATE_STREAM* stream, const uint8_t* input) {
  if (stream->ended) return -1;
  if (*stream->produced >= stream->window_size) return 0;
  const int offered = input ? (available > 0 ? available : 0) : 0;
  z_stream* z = &stream->stream;
  z->next_in = const_cast<Bytef*>(input);
  z->avail_in = static_cast<uInt>(offered);
  z->next_out = stream->window + *stream->produced;
  z->avail_out = static_cast<uInt>(stream->window_size - *stream->produced);
  const int status = inflate(z, Z_NO_FLUSH);
  const int consumed = offered - static_cast<int>(z->avail_in);
  *stream->produced = stream->window_size - static_cast<int>(z->avail_out);

  if (status == Z_OK) return consumed;
  if (status == Z_STREAM_END) return end_stream(stream) != 0 ? -1 : consumed + offered + 1;
  // No progress without input while the window still has room: the stored
  // bytes ran out before the stream's end, which reads as an end.
  if (offered == 0 && *stream->produced < stream->window_size)
    return end_stream(stream) != 0 ? -1 : consumed + 1;
  end_stream(stream);
  return -1;
}

void inflate_stream_abandon(INFLATE_STREAM* stream) {
  if (!stream->ended) end_stream(stream);
}
