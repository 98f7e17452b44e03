#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "block_inflate.h"
#include "test_support.h"

namespace {

Bytes inflate_whole(const Bytes& stored, int* result, int32_t* capacity = nullptr) {
  GROW_BUFFER buffer;
  grow_buffer_init(&buffer, 1024);
  *result = inflate_block(stored.data(), static_cast<uint32_t>(stored.size()), &buffer);
  Bytes out(buffer.data, buffer.data + buffer.length);
  if (capacity) *capacity = buffer.capacity;
  grow_buffer_free(&buffer);
  return out;
}

struct BlockCase {
  const char* name;
  std::function<Bytes()> content;
  int level;
};

const BlockCase kBlockCases[] = {
    {"ShortText", [] { return text_bytes("[locale]\nTitle\n[]\n"); }, 9},
    {"RandomBytesStoredInsideDeflate", [] { return random_bytes(70000, 1); }, 0},
    {"RandomBytesCompressed", [] { return random_bytes(70000, 2); }, 9},
    // Expands far past 10 * n + 1024: several quadruplings.
    {"MegabyteOfZerosFromAFewHundredBytes", [] { return Bytes(1 << 20, 0); }, 9},
    {"RepetitiveText", [] { return repetitive_bytes(300000); }, 6},
};

class InflateBlock : public testing::TestWithParam<BlockCase> {};

TEST_P(InflateBlock, ExpandsTheWholeBlock) {
  const Bytes content = GetParam().content();
  const Bytes stored = deflated(content, GetParam().level);
  int result = 1;
  int32_t capacity = 0;
  const Bytes out = inflate_whole(stored, &result, &capacity);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(out, content);
  EXPECT_GE(capacity, static_cast<int32_t>(stored.size() * 10 + 1024));
}

INSTANTIATE_TEST_SUITE_P(Cases, InflateBlock, testing::ValuesIn(kBlockCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InflateBlockEdges, ExpansionPastTheGuessQuadruplesTheCapacity) {
  const Bytes content(200000, 'z');
  const Bytes stored = deflated(content, 9);
  ASSERT_LT(stored.size() * 10 + 1024, content.size());
  int result = 1;
  int32_t capacity = 0;
  EXPECT_EQ(inflate_whole(stored, &result, &capacity), content);
  // The guess rounded to steps of 1024, then multiplied by four each time.
  int32_t expected = static_cast<int32_t>((stored.size() * 10 + 1024 + 1023) / 1024 * 1024);
  while (expected < static_cast<int32_t>(content.size()) + 1) expected *= 4;
  EXPECT_EQ(capacity, expected);
}

TEST(InflateBlockEdges, EmptyStoredBytesGiveAnEmptyBlock) {
  int result = 0;
  EXPECT_TRUE(inflate_whole(Bytes(), &result).empty());
}

TEST(InflateBlockEdges, AStreamThatEndsEarlyKeepsWhatWasExpanded) {
  const Bytes content = random_bytes(50000, 3);
  Bytes stored = deflated(content, 0);
  stored.resize(stored.size() / 2);
  int result = -1;
  const Bytes out = inflate_whole(stored, &result);
  EXPECT_EQ(result, 0);
  ASSERT_GT(out.size(), 0u);
  ASSERT_LT(out.size(), content.size());
  EXPECT_TRUE(std::equal(out.begin(), out.end(), content.begin()));
}

TEST(InflateBlockEdges, GarbageFails) {
  int result = 0;
  inflate_whole(Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, &result);
  EXPECT_EQ(result, -1);
}

TEST(InflateBlockEdges, RefusesAStoredSizeWhoseGuessOverflows) {
  GROW_BUFFER buffer;
  grow_buffer_init(&buffer, 1024);
  const uint8_t byte = 0;
  // Only the length matters: the guess 10 * n + 1024 would not fit 32 bits.
  EXPECT_EQ(inflate_block(&byte, 0x20000000u, &buffer), -1);
  EXPECT_EQ(buffer.length, 0);
  grow_buffer_free(&buffer);
}

// Runs the caller's side of the streaming protocol over stored bytes read in
// chunks of chunk_size; returns the output and whether the end was seen.
Bytes stream_out(const Bytes& stored, size_t chunk_size, bool* ended) {
  uint8_t window[INFLATE_WINDOW_SIZE];
  int produced = -1;
  INFLATE_STREAM stream;
  Bytes out;
  *ended = false;
  if (inflate_stream_init(&produced, &stream, window) != 0) return out;
  EXPECT_EQ(produced, 0);
  size_t at = 0;
  bool failed = false;
  while (at < stored.size() && !*ended && !failed) {
    const size_t n = std::min(chunk_size, stored.size() - at);
    const uint8_t* chunk = stored.data() + at;
    at += n;
    int used = 0;
    while (used < static_cast<int>(n)) {
      const int offered = static_cast<int>(n) - used;
      const int result = inflate_stream_step(offered, &stream, chunk + used);
      out.insert(out.end(), window, window + produced);
      produced = 0;
      if (result < 0) {
        failed = true;
        break;
      }
      if (result > offered) {
        *ended = true;
        break;
      }
      used += result;
    }
  }
  if (!*ended && !failed) {
    for (;;) {
      const int result = inflate_stream_step(0, &stream, nullptr);
      const bool full = produced == INFLATE_WINDOW_SIZE;
      out.insert(out.end(), window, window + produced);
      produced = 0;
      if (result > 0) *ended = true;
      if (result != 0 || !full) break;
    }
  }
  inflate_stream_abandon(&stream);
  return out;
}

struct StreamCase {
  const char* name;
  std::function<Bytes()> content;
  int level;
};

const StreamCase kStreamCases[] = {
    {"Empty", [] { return Bytes(); }, 9},
    {"ExactlyOneWindow", [] { return random_bytes(4096, 4); }, 0},
    {"ExactlyOneWindowCompressed", [] { return repetitive_bytes(4096); }, 9},
    {"ExactlyTwoWindows", [] { return random_bytes(8192, 5); }, 0},
    {"OneByteMoreThanAWindow", [] { return random_bytes(4097, 6); }, 0},
    {"RandomBytes", [] { return random_bytes(100000, 7); }, 6},
    {"Text", [] { return repetitive_bytes(250000); }, 9},
    {"ManyZeros", [] { return Bytes(3 << 20, 0); }, 9},
};

class InflateStream : public testing::TestWithParam<StreamCase> {};

TEST_P(InflateStream, ChunksOf4096And1GiveTheSameBytes) {
  const Bytes content = GetParam().content();
  const Bytes stored = deflated(content, GetParam().level);
  bool ended_big = false, ended_small = false;
  EXPECT_EQ(stream_out(stored, 4096, &ended_big), content);
  EXPECT_EQ(stream_out(stored, 1, &ended_small), content);
  EXPECT_TRUE(ended_big);
  EXPECT_TRUE(ended_small);
}

INSTANTIATE_TEST_SUITE_P(Cases, InflateStream, testing::ValuesIn(kStreamCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InflateStreamEdges, AStepWithAFullWindowReturnsZeroAndChangesNothing) {
  const Bytes stored = deflated(random_bytes(10000, 8), 0);
  uint8_t window[INFLATE_WINDOW_SIZE];
  int produced = 0;
  INFLATE_STREAM stream;
  ASSERT_EQ(inflate_stream_init(&produced, &stream, window), 0);
  const int first = inflate_stream_step(static_cast<int>(stored.size()), &stream, stored.data());
  ASSERT_EQ(produced, INFLATE_WINDOW_SIZE);
  ASSERT_GT(first, 0);
  const Bytes before(window, window + sizeof window);
  const uLong total_in = stream.stream.total_in;
  EXPECT_EQ(inflate_stream_step(static_cast<int>(stored.size()) - first, &stream, stored.data() + first), 0);
  EXPECT_EQ(produced, INFLATE_WINDOW_SIZE);
  EXPECT_EQ(stream.stream.total_in, total_in);
  EXPECT_EQ(Bytes(window, window + sizeof window), before);
  inflate_stream_abandon(&stream);
}

TEST(InflateStreamEdges, AnEndExactlyAtAFullWindowIsRecognised) {
  const Bytes content = random_bytes(INFLATE_WINDOW_SIZE, 9);
  const Bytes stored = deflated(content, 0);
  uint8_t window[INFLATE_WINDOW_SIZE];
  int produced = 0;
  INFLATE_STREAM stream;
  ASSERT_EQ(inflate_stream_init(&produced, &stream, window), 0);
  const int available = static_cast<int>(stored.size());
  const int result = inflate_stream_step(available, &stream, stored.data());
  EXPECT_EQ(produced, INFLATE_WINDOW_SIZE);
  EXPECT_EQ(result, available + available + 1);  // all consumed, and ended
  EXPECT_EQ(Bytes(window, window + produced), content);
  inflate_stream_abandon(&stream);
}

TEST(InflateStreamEdges, StoredBytesThatStopBeforeTheEndReadAsAnEnd) {
  const Bytes content = random_bytes(3000, 10);
  Bytes stored = deflated(content, 0);
  stored.resize(stored.size() - 100);
  bool ended = false;
  const Bytes out = stream_out(stored, 4096, &ended);
  EXPECT_TRUE(ended);
  ASSERT_EQ(out.size(), content.size() - 100);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), content.begin()));
}

TEST(InflateStreamEdges, GarbageFailsWithMinusOne) {
  const Bytes garbage{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  uint8_t window[INFLATE_WINDOW_SIZE];
  int produced = 0;
  INFLATE_STREAM stream;
  ASSERT_EQ(inflate_stream_init(&produced, &stream, window), 0);
  EXPECT_EQ(inflate_stream_step(static_cast<int>(garbage.size()), &stream, garbage.data()), -1);
  inflate_stream_abandon(&stream);
}

struct LimitedCase {
  const char* name;
  std::function<Bytes()> stored;
  uint32_t limit;
  int result;
  size_t kept;  // bytes in the buffer afterwards
};

const LimitedCase kLimited[] = {
    {"EndsExactlyAtTheLimit", [] { return deflated(Bytes(100000, 'a'), 9); }, 100000,
     INFLATE_BLOCK_ENDED, 100000},
    {"OneBytePastTheLimit", [] { return deflated(Bytes(100001, 'a'), 9); }, 100000,
     INFLATE_BLOCK_TOO_LARGE, 100001},
    // A few KiB that would expand to 16 MiB stop after the limit's worth.
    {"HugeExpansionStopsAtTheLimit", [] { return deflated(Bytes(16 << 20, 0), 1); }, 1 << 20,
     INFLATE_BLOCK_TOO_LARGE, (1 << 20) + 1},
    {"CutShortStream",
     [] {
       Bytes b = deflated(random_bytes(10000, 3), 9);
       b.resize(5000);
       return b;
     },
     1 << 20, INFLATE_BLOCK_UNFINISHED, 0},
    {"NoDeflateAtAll", [] { return Bytes{0xFF, 0xFF, 0xFF}; }, 1 << 20, INFLATE_BLOCK_FAILED, 0},
};

class InflateBlockLimited : public testing::TestWithParam<LimitedCase> {};

TEST_P(InflateBlockLimited, NeverExpandsMoreThanOneBytePastTheLimit) {
  const Bytes stored = GetParam().stored();
  GROW_BUFFER buffer;
  grow_buffer_init(&buffer, 1024);
  EXPECT_EQ(inflate_block_limited(stored.data(), static_cast<uint32_t>(stored.size()), GetParam().limit,
                                  &buffer),
            GetParam().result);
  if (GetParam().kept > 0) {
    EXPECT_EQ(static_cast<size_t>(buffer.length), GetParam().kept);
  }
  EXPECT_LE(static_cast<int64_t>(buffer.capacity), 2 * (static_cast<int64_t>(GetParam().limit) + 1));
  grow_buffer_free(&buffer);
}

INSTANTIATE_TEST_SUITE_P(Cases, InflateBlockLimited, testing::ValuesIn(kLimited),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
