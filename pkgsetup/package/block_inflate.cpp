#include "block_inflate.h"

#include <cstring>

// Raw deflate: negative window bits mean no zlib header and no checksum.
static const int RAW_WINDOW_BITS = -15;

int inflate_block(const uint8_t* source, uint32_t n, GROW_BUFFER* buffer) {
  // The first guess is ten times the stored size; checked because n comes
  // from the file and the buffer's sizes are signed 32-bit.
  const int64_t guess = static_cast<int64_t>(n) * 10 + 1024;
  if (guess > INT32_MAX) {
    grow_buffer_reset(buffer, 0);
    return -1;
  }
  if (grow_buffer_reset(buffer, static_cast<int32_t>(guess)) != 0) return -1;

  z_stream stream;
  memset(&stream, 0, sizeof stream);
  if (inflateInit2(&stream, RAW_WINDOW_BITS) != Z_OK) return -1;
  stream.next_in = const_cast<Bytef*>(source);
  stream.avail_in = n;
  int result = 0;
  for (;;) {
    stream.next_out = buffer->data + buffer->length;
    stream.avail_out = static_cast<uInt>(buffer->capacity - buffer->length);
    const int status = inflate(&stream, Z_NO_FLUSH);
    buffer->length = static_cast<int32_t>(stream.total_out);
    if (status == Z_STREAM_END) break;
    if (status != Z_OK) {
      result = -1;
      break;
    }
    // Room left over means the input is used up: an early end is no error.
    if (stream.avail_out > 0) break;
    // Full: ask for twice the capacity beyond the contents, which (growth
    // being by doubling) quadruples it.
    const int64_t extra = static_cast<int64_t>(buffer->capacity) * 2;
    if (extra > INT32_MAX || grow_buffer_reserve(buffer, static_cast<int32_t>(extra)) != 0) {
      result = -1;
      break;
    }
  }
  if (inflateEnd(&stream) != Z_OK) result = -1;
  return result;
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
