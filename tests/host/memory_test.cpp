// Private memory: zeroed blocks, blocks of 0 bytes, and injected faults.
#include <gtest/gtest.h>

#include <cstring>

#include "core/host/faults.h"
#include "core/host/host.h"

namespace {

TEST(HostPrivateMemory, BlocksAreZeroedAndWritable) {
    for (uint32_t size : {0u, 1u, 4096u, 100000u}) {
        void* block = nullptr;
        ASSERT_EQ(host::PrivateAlloc(size, &block), 0u);
        ASSERT_NE(block, nullptr);
        auto* bytes = static_cast<unsigned char*>(block);
        for (uint32_t i = 0; i < size; ++i) ASSERT_EQ(bytes[i], 0) << i;
        std::memset(block, 0xAB, size);
        EXPECT_EQ(host::PrivateFree(block), 0u);
    }
}

TEST(HostPrivateMemory, InjectedFaultGivesNoBlock) {
    host::FaultSet({host::Role::PrivateMemory, 2, host::FaultMode::Once, host::ERROR_NOT_ENOUGH_MEMORY});
    void* first = nullptr;
    void* second = reinterpret_cast<void*>(1);
    ASSERT_EQ(host::PrivateAlloc(16, &first), 0u);
    EXPECT_EQ(host::PrivateAlloc(16, &second), host::ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(second, nullptr);
    // A free is not subject to faults (the sanitizer build would report the
    // block as leaked otherwise).
    host::FaultSet({host::Role::PrivateMemory, 1, host::FaultMode::FromThenOn, host::ERROR_GEN_FAILURE});
    EXPECT_EQ(host::PrivateFree(first), 0u);
    EXPECT_EQ(host::PrivateFree(nullptr), host::ERROR_INVALID_PARAMETER);
    host::FaultClear();
}

}  // namespace
