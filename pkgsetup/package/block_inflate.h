// Raw deflate expansion (RFC 1951, no zlib header): whole blocks into a
// GROW_BUFFER, and files streamed through a fixed 4096-byte window.
#pragma once

#include <cstdint>

#include <zlib.h>

#include "grow_buffer.h"

constexpr int INFLATE_WINDOW_SIZE = 4096;

// One streaming expansion. The caller owns the window and the counter: the
// stream writes into the window from the counter on and advances it; the
// caller writes the waiting bytes out and sets the counter back to 0.
struct INFLATE_STREAM {
  z_stream stream;
  uint8_t* window;    // caller's area of INFLATE_WINDOW_SIZE bytes
  int window_size;    // INFLATE_WINDOW_SIZE
  int* produced;      // caller's counter of bytes waiting in the window
  bool ended;         // the library stream has been ended (end or failure)
};

// Expands n stored bytes into the buffer (which is reset to 10 * n + 1024
// first); returns 0, or -1 on a library error or when that size overflows.
// Either way the buffer's length is the number of bytes expanded.
int inflate_block(const uint8_t* source, uint32_t n, GROW_BUFFER* buffer);

// Results of inflate_block_limited.
enum INFLATE_BLOCK_RESULT {
  INFLATE_BLOCK_ENDED = 0,        // the stream reached its end within the limit
  INFLATE_BLOCK_FAILED = -1,      // a library error, or no memory
  INFLATE_BLOCK_TOO_LARGE = -2,   // the expansion passed the limit
  INFLATE_BLOCK_UNFINISHED = -3,  // the input ran out before the stream's end
};

// inflate_block that never expands more than limit + 1 bytes, so a small
// hostile block cannot make the reader allocate without bound. The buffer
// holds what was expanded, whatever the result.
int inflate_block_limited(const uint8_t* source, uint32_t n, uint32_t limit,
                          GROW_BUFFER* buffer);

// Starts a stream writing into window; sets *counter to 0. Returns 0, or -1
// when the library refuses to start.
int inflate_stream_init(int* counter, INFLATE_STREAM* stream, uint8_t* window);

// Feeds up to available bytes of input (null input: none). Returns the bytes
// consumed while the stream goes on; 0 at once when the window is full; a
// value greater than available when the stream has ended (consumed is then
// result - available - 1); -1 on failure. After an end or -1 the stream is
// finished and must not be stepped again.
int inflate_stream_step(int available, INFLATE_STREAM* stream, const uint8_t* input);

// Ends a stream that was abandoned before it finished; harmless otherwise.
void inflate_stream_abandon(INFLATE_STREAM* stream);
