// SharedHeapAlloc's chunking over the 196,608-byte region, and the
// configuration reserve after it.
#include <gtest/gtest.h>

#include <cstring>

#include "core/config_mutex.h"
#include "core/shared_data.h"
#include "core/shared_heap.h"
#include "tests/support/test_support.h"

namespace {

// A machine without DIF files leaves the heap untouched by the start-up.
class SharedHeapTest : public ::testing::Test {
protected:
    // Each test's figures count from this state: attached, mutex held and no chunk taken. An
    // ASSERT that fails here keeps the test body from running, so no test counts from a heap
    // already in use.
    void SetUp() override {
        ASSERT_EQ(machine.Attach(), 0u);
        ASSERT_EQ(TakeConfigMutex(), 0u);
        ASSERT_EQ(Shared().SharedHeapLeft, 0u) << "the start-up must not have touched the heap";
    }
    // This runs before the fixture's members are destroyed, so the mutex is released while machine
    // still exists.
    void TearDown() override { ReleaseConfigMutex(); }
    // The bytes unused in the current chunk, not in the whole region: 0 means that the next
    // request has to take a new chunk.
    uint32_t Left() const { return Shared().SharedHeapLeft; }
    krldtest::TestMachine machine;
};

TEST_F(SharedHeapTest, ChunksAndRoundsAsTheHeapPromises) {
    auto* first = static_cast<uint8_t*>(SharedHeapAlloc(12));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 4, 0u);
    EXPECT_EQ(Left(), 3968u - 12u) << "a first request takes a 3968-byte chunk";

    auto* second = static_cast<uint8_t*>(SharedHeapAlloc(5));
    EXPECT_EQ(second, first + 12) << "the next request follows in the same chunk";
    EXPECT_EQ(Left(), 3968u - 12u - 8u) << "5 bytes are rounded up to 8";

    // 3948 bytes are left here (3968 - 12 - 8), too few for 5000. As 5000 also exceeds the
    // 3968-byte minimum, the new chunk is 5000 bytes and this request uses it up. The 3948 bytes
    // are not joined to it.
    auto* large = static_cast<uint8_t*>(SharedHeapAlloc(5000));
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(Left(), 0u) << "a request larger than what is left takes a chunk of exactly its size";
    EXPECT_EQ(large, first + 3968) << "the rest of the old chunk is abandoned; the new one follows it";

    std::memset(large, 0xAB, 5000);  // all of it is usable memory
}

TEST_F(SharedHeapTest, ExhaustionReturnsNullAndChangesNothing) {
    // Each request uses up the chunk it takes, so the loop counts whole chunks: 49 of them,
    // 194,432 bytes, leaving 2176 of the 196,608.
    uint32_t taken = 0;
    while (SharedHeapAlloc(3968) != nullptr) taken += 3968;
    EXPECT_EQ(taken, SHARED_HEAP_SIZE / 3968 * 3968) << "every whole chunk of the region is handed out";
    const uint32_t cursor = Shared().SharedHeapCursor.offset;
    const uint32_t left = Left();
    EXPECT_EQ(SharedHeapAlloc(16), nullptr);
    EXPECT_EQ(Shared().SharedHeapCursor.offset, cursor);
    EXPECT_EQ(Left(), left);
    // What is left of the region is smaller than a chunk, so even a request
    // that would fit it takes a chunk the heap cannot supply; and the
    // configuration reserve after the region serves no request of the
    // database, even one it could hold.
    EXPECT_LT(SHARED_HEAP_SIZE - taken, SHARED_HEAP_MIN_CHUNK);
    EXPECT_EQ(SharedHeapAlloc(SHARED_HEAP_SIZE - taken), nullptr);
    EXPECT_EQ(SharedHeapAlloc(SHARED_HEAP_CONFIG_RESERVE), nullptr);
    EXPECT_EQ(Left(), left);
}

// Where the reserve lies in this process's mapping.
const uint8_t* ReserveStart() { return Shared().SharedHeap.get() + SHARED_HEAP_SIZE; }

TEST_F(SharedHeapTest, AReadTakesFromTheReserveWhateverTheDatabaseTook) {
    // The region is used up first, so that anything the read gets below can only come from the
    // reserve.
    while (SharedHeapAlloc(3968) != nullptr) {
    }
    const uint32_t cursor = Shared().SharedHeapCursor.offset;
    const uint32_t left = Left();

    // Between Begin and End the same SharedHeapAlloc serves from the reserve; callers pass nothing
    // to choose it.
    ConfigReserveBegin();
    auto* first = static_cast<uint8_t*>(SharedHeapAlloc(136));
    auto* second = static_cast<uint8_t*>(SharedHeapAlloc(5));
    auto* third = static_cast<uint8_t*>(SharedHeapAlloc(12));
    ConfigReserveEnd();
    EXPECT_EQ(first, ReserveStart()) << "a read starts at the reserve's first byte";
    EXPECT_EQ(second, first + 136);
    EXPECT_EQ(third, second + 8) << "5 bytes are rounded up to 8 here as well";
    EXPECT_FALSE(ConfigReserveRanOut());
    EXPECT_EQ(Shared().SharedHeapCursor.offset, cursor) << "the database's chunk is not touched";
    EXPECT_EQ(Left(), left);
    EXPECT_EQ(SharedHeapAlloc(16), nullptr) << "after the read, requests go to the full database again";
}

TEST_F(SharedHeapTest, EachReadBeginsTheReserveAfresh) {
    ConfigReserveBegin();
    void* first = SharedHeapAlloc(136);
    ConfigReserveEnd();
    for (int read = 0; read < 1000; ++read) {
        ConfigReserveBegin();
        ASSERT_EQ(SharedHeapAlloc(136), first) << "read " << read;
        ConfigReserveEnd();
    }
    // Left was 0 at the start. A single 136-byte request served by the database would have taken a
    // chunk and left 3832.
    EXPECT_EQ(Left(), 0u) << "the reads took no chunk of the database";
}

TEST_F(SharedHeapTest, AReadThatRunsOutGetsNullAndIsRecordedUntilTheNextRead) {
    ConfigReserveBegin();
    // Requests of 4 bytes need no rounding, so the sum can match the reserve's size to the byte.
    uint32_t taken = 0;
    while (SharedHeapAlloc(4) != nullptr) taken += 4;
    EXPECT_EQ(taken, SHARED_HEAP_CONFIG_RESERVE) << "every byte of the reserve is usable";
    EXPECT_TRUE(ConfigReserveRanOut());
    EXPECT_EQ(SharedHeapAlloc(SHARED_HEAP_SIZE + 1), nullptr) << "no size wraps into a small one";
    ConfigReserveEnd();
    EXPECT_TRUE(ConfigReserveRanOut()) << "the end of the read leaves its record for the reader";

    // Beginning again both clears the record and goes back to the reserve's first byte, though the
    // read before had used it up.
    ConfigReserveBegin();
    EXPECT_FALSE(ConfigReserveRanOut());
    EXPECT_EQ(SharedHeapAlloc(12), ReserveStart());
    ConfigReserveEnd();
    EXPECT_NE(SharedHeapAlloc(12), nullptr) << "the heap was never used for the read";
}

}  // namespace

namespace {

// Without the fixture, this test attaches, takes the mutex and releases it by itself.
TEST(SharedHeapReset, MakesTheWholeRegionFreeAgain) {
    krldtest::TestMachine machine;
    ASSERT_EQ(machine.Attach(), 0u);
    ASSERT_EQ(TakeConfigMutex(), 0u);
    void* first = SharedHeapAlloc(12);
    // The first chunk has 3956 bytes left, too few for 3968, so even the first pass takes a new
    // chunk.
    while (SharedHeapAlloc(3968) != nullptr) {
    }
    // Memory handed out earlier is given out again after this: the next request gets the address
    // that first already holds.
    SharedHeapReset();
    EXPECT_EQ(Shared().SharedHeapLeft, 0u);
    EXPECT_EQ(SharedHeapAlloc(12), first) << "the first chunk again starts the region";
    ReleaseConfigMutex();
}

}  // namespace
