// The selector table for 16-bit callers.
#include <gtest/gtest.h>

#include <vector>

#include "core/host/faults.h"
#include "core/host/host.h"

namespace {

// Registers flat buffers with the host, maps the 32-bit addresses it hands out back to pointers,
// and checks both the status and the out-pointer. An address holds a nonzero selector in its upper
// 16 bits and an offset in the lower 16 that starts at 0, so adding to the address moves through
// the buffer. A buffer is registered first, then mapped as often as needed, then unregistered
// once; after that its address answers ERROR_INVALID_SEGMENT.
TEST(HostSixteenBit, RegisteredBufferMapsBackWithItsOffsets) {
    std::vector<char> buffer(1000);
    uint32_t address = 0;
    ASSERT_EQ(host::Register16BitBuffer(buffer.data(), 1000, &address), 0u);
    EXPECT_NE(address >> 16, 0u);
    EXPECT_EQ(address & 0xFFFF, 0u);
    void* flat = nullptr;
    ASSERT_EQ(host::FlatFrom16Bit(address, 1000, &flat), 0u);
    EXPECT_EQ(flat, buffer.data());
    ASSERT_EQ(host::FlatFrom16Bit(address + 999, 1, &flat), 0u);
    EXPECT_EQ(flat, buffer.data() + 999);
    EXPECT_EQ(host::Unregister16BitBuffer(address), 0u);
    EXPECT_EQ(host::FlatFrom16Bit(address, 1, &flat), host::ERROR_INVALID_SEGMENT);
    EXPECT_EQ(host::Unregister16BitBuffer(address), host::ERROR_INVALID_SEGMENT);
}

// The caller writes size bytes at the address: all of them must lie inside
// the registered buffer.
TEST(HostSixteenBit, TheWholeAccessMustFitTheBuffer) {
    std::vector<char> buffer(1000);
    uint32_t address = 0;
    ASSERT_EQ(host::Register16BitBuffer(buffer.data(), 1000, &address), 0u);
    struct Case {
        uint32_t offset;
        uint32_t size;
        host::Status result;
        const char* why;
    };
    // Offset plus size may reach the limit but not pass it: 592 + 408 = 1000 fits, 593 + 408 =
    // 1001 does not. In the last row, 999 + 0xFFFFFFFF wraps to 998 in 32 bits, so a check on the
    // plain sum would accept it.
    const Case cases[] = {
        {0, 1000, host::NO_ERROR, "the whole buffer"},
        {0, 1001, host::ERROR_INVALID_PARAMETER, "one byte past the end"},
        {592, 408, host::NO_ERROR, "ends on the last byte"},
        {593, 408, host::ERROR_INVALID_PARAMETER, "runs one byte past the end"},
        {999, 0, host::NO_ERROR, "size 0: the offset alone, inside"},
        {1000, 0, host::ERROR_INVALID_PARAMETER, "size 0 at the limit: the offset is outside"},
        {1000, 1, host::ERROR_INVALID_PARAMETER, "starts past the end"},
        {999, 0xFFFFFFFFu, host::ERROR_INVALID_PARAMETER, "a size that would wrap the sum"},
    };
    for (const Case& c : cases) {
        // Starts as a non-null junk value, so the nullptr expected on failure must have been
        // written by the call.
        void* flat = reinterpret_cast<void*>(1);
        EXPECT_EQ(host::FlatFrom16Bit(address + c.offset, c.size, &flat), c.result) << c.why;
        EXPECT_EQ(flat, c.result == 0 ? buffer.data() + c.offset : nullptr) << c.why;
    }
    EXPECT_EQ(host::Unregister16BitBuffer(address), 0u);
}

// Address 0 is a null pointer, not a bad selector: it maps to nullptr with success, whatever
// buffer size is asked for.
TEST(HostSixteenBit, ZeroStaysZero) {
    void* flat = reinterpret_cast<void*>(1);
    ASSERT_EQ(host::FlatFrom16Bit(0, 408, &flat), 0u);
    EXPECT_EQ(flat, nullptr);
}

TEST(HostSixteenBit, SizesUpTo64KiB) {
    std::vector<char> buffer(65537);
    uint32_t address = 0;
    EXPECT_EQ(host::Register16BitBuffer(buffer.data(), 65537, &address), host::ERROR_INVALID_PARAMETER);
    EXPECT_EQ(host::Register16BitBuffer(buffer.data(), 0, &address), host::ERROR_INVALID_PARAMETER);
    EXPECT_EQ(host::Register16BitBuffer(nullptr, 16, &address), host::ERROR_INVALID_PARAMETER);
    // 65536 is the largest size a 16-bit offset can cover: its last byte is at 0xFFFF.
    ASSERT_EQ(host::Register16BitBuffer(buffer.data(), 65536, &address), 0u);
    void* flat = nullptr;
    ASSERT_EQ(host::FlatFrom16Bit(address + 0xFFFF, 1, &flat), 0u);
    EXPECT_EQ(flat, buffer.data() + 0xFFFF);
    // Only the address as handed out unregisters a buffer. With an offset of 4 the call is refused
    // and the buffer stays registered, so the next line still succeeds.
    EXPECT_EQ(host::Unregister16BitBuffer(address + 4), host::ERROR_INVALID_PARAMETER);
    EXPECT_EQ(host::Unregister16BitBuffer(address), 0u);
}

TEST(HostSixteenBit, SelectorsAreDistinctAndNotReusedAtOnce) {
    char a[16], b[16];
    uint32_t first = 0, second = 0, third = 0;
    ASSERT_EQ(host::Register16BitBuffer(a, 16, &first), 0u);
    ASSERT_EQ(host::Register16BitBuffer(b, 16, &second), 0u);
    EXPECT_NE(first, second);
    ASSERT_EQ(host::Unregister16BitBuffer(first), 0u);
    ASSERT_EQ(host::Register16BitBuffer(a, 16, &third), 0u);
    EXPECT_NE(third, first);  // a stale address must not reach the new buffer
    void* flat = nullptr;
    EXPECT_EQ(host::FlatFrom16Bit(first, 1, &flat), host::ERROR_INVALID_SEGMENT);
    // Bytes 3 to 15 are the last 13 of b, which stays mapped although first is gone.
    ASSERT_EQ(host::FlatFrom16Bit(second + 3, 13, &flat), 0u);
    EXPECT_EQ(flat, b + 3);
    EXPECT_EQ(host::Unregister16BitBuffer(second), 0u);
    EXPECT_EQ(host::Unregister16BitBuffer(third), 0u);
}

TEST(HostSixteenBit, InjectedFault) {
    char a[16];
    uint32_t address = 0;
    ASSERT_EQ(host::Register16BitBuffer(a, 16, &address), 0u);
    // Set after the registration, so the first mapping meets the fault and the second goes
    // through.
    host::FaultSet({host::Role::SixteenBit, 1, host::FaultMode::Once, host::ERROR_INVALID_SEGMENT});
    void* flat = reinterpret_cast<void*>(1);
    EXPECT_EQ(host::FlatFrom16Bit(address, 16, &flat), host::ERROR_INVALID_SEGMENT);
    EXPECT_EQ(flat, nullptr);
    ASSERT_EQ(host::FlatFrom16Bit(address, 16, &flat), 0u);
    EXPECT_EQ(flat, a);
    host::FaultClear();
    EXPECT_EQ(host::Unregister16BitBuffer(address), 0u);
}

}  // namespace
