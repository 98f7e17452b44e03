#include <gtest/gtest.h>

#include <cstring>

#include "grow_buffer.h"

namespace {

struct ResetCase {
  const char* name;
  int32_t step;
  int32_t start_capacity;  // made by a first reset, 0 for a fresh buffer
  int32_t n;
  int32_t expected_capacity;
  bool keeps_block;
};

const ResetCase kResetCases[] = {
    // 10 * 632 + 1024 = 7344, rounded up to whole steps of 1024.
    {"GuessForA632ByteBlockIs8192", 1024, 0, 7344, 8192, false},
    {"ExactMultipleIsKept", 1024, 0, 4096, 4096, false},
    {"OneByteTakesOneStep", 1024, 0, 1, 1024, false},
    {"GrowsInStepsFromTheCurrentCapacity", 1000, 1000, 2500, 3000, false},
    {"LargeEnoughBlockIsReused", 1024, 8192, 5000, 8192, true},
    {"ZeroReleasesTheBlock", 1024, 2048, 0, 0, false},
};

class GrowBufferReset : public testing::TestWithParam<ResetCase> {};

TEST_P(GrowBufferReset, GivesTheCapacityOfWholeSteps) {
  const ResetCase& c = GetParam();
  GROW_BUFFER buffer;
  grow_buffer_init(&buffer, c.step);
  if (c.start_capacity > 0) {
    ASSERT_EQ(grow_buffer_reset(&buffer, c.start_capacity), 0);
  }
  ASSERT_EQ(grow_buffer_append(&buffer, "abc", 3), 0);
  const uint8_t* before = buffer.data;
  ASSERT_EQ(grow_buffer_reset(&buffer, c.n), 0);
  EXPECT_EQ(buffer.capacity, c.expected_capacity);
  EXPECT_EQ(buffer.length, 0);
  if (c.expected_capacity == 0) {
    EXPECT_EQ(buffer.data, nullptr);
  }
  if (c.keeps_block) {
    EXPECT_EQ(buffer.data, before);
  }
  grow_buffer_free(&buffer);
}

INSTANTIATE_TEST_SUITE_P(Cases, GrowBufferReset, testing::ValuesIn(kResetCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GrowBuffer, ReserveDoublesFromTheStepAndKeepsTheContents) {
  GROW_BUFFER buffer;
  grow_buffer_init(&buffer, 1024);
  ASSERT_EQ(grow_buffer_reserve(&buffer, 10), 0);
  EXPECT_EQ(buffer.capacity, 1024);
  ASSERT_EQ(grow_buffer_append(&buffer, "0123456789", 10), 0);
  ASSERT_EQ(grow_buffer_reserve(&buffer, 1020), 0);
  EXPECT_EQ(buffer.capacity, 2048);
  ASSERT_EQ(grow_buffer_reserve(&buffer, 5000), 0);
  EXPECT_EQ(buffer.capacity, 8192);
  EXPECT_EQ(buffer.length, 10);
  EXPECT_EQ(memcmp(buffer.data, "0123456789", 10), 0);
  grow_buffer_free(&buffer);
  EXPECT_EQ(buffer.data, nullptr);
  EXPECT_EQ(buffer.capacity, 0);
}

TEST(GrowBuffer, ReserveOfTwiceAFullCapacityQuadruplesIt) {
  GROW_BUFFER buffer;
  grow_buffer_init(&buffer, 1024);
  ASSERT_EQ(grow_buffer_reset(&buffer, 2048), 0);
  buffer.length = buffer.capacity;
  ASSERT_EQ(grow_buffer_reserve(&buffer, 2 * buffer.capacity), 0);
  EXPECT_EQ(buffer.capacity, 8192);
  grow_buffer_free(&buffer);
}

TEST(GrowBuffer, RefusesSizesPastTheSigned32BitRange) {
  GROW_BUFFER buffer;
  grow_buffer_init(&buffer, 1024);
  EXPECT_EQ(grow_buffer_reset(&buffer, -1), -1);
  EXPECT_EQ(grow_buffer_reset(&buffer, INT32_MAX), -1);  // INT32_MAX rounds up past it
  EXPECT_EQ(buffer.data, nullptr);
  ASSERT_EQ(grow_buffer_append(&buffer, "x", 1), 0);
  EXPECT_EQ(grow_buffer_reserve(&buffer, INT32_MAX), -1);
  EXPECT_EQ(buffer.length, 1);
  EXPECT_EQ(buffer.data[0], 'x');
  grow_buffer_free(&buffer);
}

}  // namespace
