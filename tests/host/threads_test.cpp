// Threads: started at a routine with its argument, ended by returning or by
// ThreadEnd, and joined.
#include <gtest/gtest.h>

#include <atomic>
#include <new>

#include "core/host/faults.h"
#include "core/host/host.h"

namespace {

// Runs routines on host threads and reads what they leave in these shared counters. A test that
// checks a counter sets it to 0 before starting threads, because the counters outlive each test,
// and where a thread was started it joins it before reading, so the result is final.
std::atomic<uint32_t> sum{0};
std::atomic<uint32_t> beforeEnd{0};
std::atomic<uint32_t> afterEnd{0};

void AddArgument(uint32_t argument) { sum += argument; }

void EndEarly(uint32_t argument) {
    beforeEnd += argument;
    host::ThreadEnd();
    afterEnd += argument;  // never reached
}

// A routine that uses a fair part of a small stack, as the pages' workers
// do when they format list items.
void UseStack(uint32_t argument) {
    // volatile keeps the compiler from dropping the writes, so the stack pages are really touched.
    volatile char buffer[8192];
    for (uint32_t i = 0; i < sizeof buffer; ++i) buffer[i] = static_cast<char>(argument + i);
    // Adds 1 if the byte reads back right, else 0. Both sides are cut to 8 bits: argument 3 gives
    // 103 at index 100.
    sum += static_cast<uint32_t>(static_cast<unsigned char>(buffer[100]) == ((argument + 100) & 0xFF));
}

TEST(HostThreads, StartAndJoinWithArguments) {
    sum = 0;
    host::ThreadId threads[8] = {};
    for (uint32_t i = 0; i < 8; ++i) ASSERT_EQ(host::ThreadStart(AddArgument, i + 1, &threads[i]), 0u);
    for (host::ThreadId thread : threads) EXPECT_EQ(host::ThreadJoin(thread), 0u);
    // 1 + 2 + ... + 8 = 36, so a lost or repeated argument would change the sum.
    EXPECT_EQ(sum.load(), 36u);
}

TEST(HostThreads, ThreadEndStopsTheRoutine) {
    beforeEnd = 0;
    afterEnd = 0;
    host::ThreadId thread = 0;
    ASSERT_EQ(host::ThreadStart(EndEarly, 5, &thread), 0u);
    ASSERT_EQ(host::ThreadJoin(thread), 0u);
    EXPECT_EQ(beforeEnd.load(), 5u);
    EXPECT_EQ(afterEnd.load(), 0u);
}

// Adds before it throws, so a sum of 5 proves that the routine ran.
void ThrowAfterAdding(uint32_t argument) {
    sum += argument;
    throw std::bad_alloc();
}

// An exception that ends a routine ends its thread, not the process.
TEST(HostThreads, ARoutineEndedByAnExceptionEndsOnlyItsThread) {
    sum = 0;
    host::ThreadId thread = 0;
    ASSERT_EQ(host::ThreadStart(ThrowAfterAdding, 5, &thread), 0u);
    // The join reports success, just as for a routine that returned.
    EXPECT_EQ(host::ThreadJoin(thread), 0u);
    EXPECT_EQ(sum.load(), 5u);
}

TEST(HostThreads, SmallStackIsEnough) {
    sum = 0;
    host::ThreadId thread = 0;
    ASSERT_EQ(host::ThreadStart(UseStack, 3, &thread), 0u);
    ASSERT_EQ(host::ThreadJoin(thread), 0u);
    EXPECT_EQ(sum.load(), 1u);
}

TEST(HostThreads, JoinOnlyThreadsStartedHereOnce) {
    host::ThreadId thread = 0;
    ASSERT_EQ(host::ThreadStart(AddArgument, 0, &thread), 0u);
    EXPECT_EQ(host::ThreadJoin(thread), 0u);
    // The first join uses up the id, so a second one is refused like an id that was never given
    // out.
    EXPECT_EQ(host::ThreadJoin(thread), host::ERROR_INVALID_HANDLE);
    EXPECT_EQ(host::ThreadJoin(12345), host::ERROR_INVALID_HANDLE);
    EXPECT_EQ(host::ThreadStart(nullptr, 0, &thread), host::ERROR_INVALID_PARAMETER);
}

TEST(HostThreads, InjectedFaultStartsNothing) {
    sum = 0;
    host::FaultSet({host::Role::Threads, 1, host::FaultMode::Once, host::ERROR_NOT_ENOUGH_MEMORY});
    // A nonzero start value shows that the failed start itself sets the id to 0.
    host::ThreadId thread = 99;
    EXPECT_EQ(host::ThreadStart(AddArgument, 7, &thread), host::ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(thread, 0u);
    host::FaultClear();
    EXPECT_EQ(sum.load(), 0u);
}

}  // namespace
