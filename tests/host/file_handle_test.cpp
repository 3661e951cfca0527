// The owners of host resources: FileHandle closes the file it holds when it
// goes out of scope, when it receives another and when a moved-in file takes
// its place, hands its file over on a move or a release, and reports a close
// made early; PrivateBuffer does the same for a block of private memory.
// Neither makes a host call a fault sweep counts beyond the one it wraps.
#include "core/host/file_handle.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "core/host/faults.h"
#include "core/host/host.h"
#include "tests/support/test_support.h"

namespace {

using host::FileHandle;
using host::PrivateBuffer;

constexpr host::OpenMode READ_WRITE = host::OpenMode::OpenOrCreateReadWriteDenyWrite;

class HostFileHandle : public ::testing::Test {
protected:
    void TearDown() override { host::FaultClear(); }

    // True while some open file of this process holds path's lock: a second
    // writer is refused then.
    bool Held(const std::string& path) {
        host::File probe;
        const host::Status status = host::FileOpen(path.c_str(), READ_WRITE, &probe);
        if (status == host::NO_ERROR) (void)host::FileClose(&probe);
        EXPECT_TRUE(status == host::NO_ERROR || status == host::ERROR_SHARING_VIOLATION) << status;
        return status == host::ERROR_SHARING_VIOLATION;
    }
    FileHandle Open(const std::string& path) {
        FileHandle handle;
        EXPECT_EQ(host::FileOpen(path.c_str(), READ_WRITE, handle.Receive()), 0u);
        EXPECT_TRUE(handle.IsOpen());
        return handle;
    }

    krldtest::TempDir dir;
    const std::string first = dir / "first.txt";
    const std::string second = dir / "second.txt";
};

TEST_F(HostFileHandle, ClosesWhenItGoesOutOfScope) {
    {
        FileHandle handle = Open(first);
        EXPECT_TRUE(Held(first));
    }
    EXPECT_FALSE(Held(first));
}

TEST_F(HostFileHandle, ReceivingAnotherFileClosesTheOneHeld) {
    FileHandle handle = Open(first);
    ASSERT_EQ(host::FileOpen(second.c_str(), READ_WRITE, handle.Receive()), 0u);
    EXPECT_FALSE(Held(first));
    EXPECT_TRUE(Held(second));
}

TEST_F(HostFileHandle, AFailedOpenLeavesNothingHeld) {
    FileHandle handle = Open(first);
    EXPECT_EQ(host::FileOpen((dir / "absent/x.txt").c_str(), host::OpenMode::ExistingReadDenyWrite, handle.Receive()),
              host::ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(handle.IsOpen());
    EXPECT_FALSE(Held(first));
}

TEST_F(HostFileHandle, AMoveHandsTheFileOver) {
    FileHandle from = Open(first);
    const int descriptor = from.get().descriptor;
    FileHandle to(std::move(from));
    EXPECT_FALSE(from.IsOpen());
    EXPECT_EQ(to.get().descriptor, descriptor);
    EXPECT_TRUE(Held(first));

    // Assigned over a handle that holds a file, the moved-in file replaces
    // it and the one held is closed.
    FileHandle other = Open(second);
    other = std::move(to);
    EXPECT_FALSE(to.IsOpen());
    EXPECT_FALSE(Held(second));
    EXPECT_TRUE(Held(first));
    other = FileHandle();
    EXPECT_FALSE(Held(first));
}

TEST_F(HostFileHandle, AReleasedFileIsTheCallersToClose) {
    host::File file;
    {
        FileHandle handle = Open(first);
        file = handle.release();
        EXPECT_FALSE(handle.IsOpen());
    }
    ASSERT_TRUE(file.IsOpen());
    EXPECT_TRUE(Held(first));
    EXPECT_EQ(host::FileClose(&file), 0u);
    EXPECT_FALSE(Held(first));
}

TEST_F(HostFileHandle, AnEarlyCloseGivesTheCloseResult) {
    FileHandle handle = Open(first);
    EXPECT_EQ(handle.Close(), 0u);
    EXPECT_FALSE(handle.IsOpen());
    EXPECT_FALSE(Held(first));
    EXPECT_EQ(handle.Close(), host::ERROR_INVALID_HANDLE) << "nothing is open any more";
}

// The fault sweeps count host calls: an owner adds none, and closing and
// freeing stay out of reach of the injector.
TEST_F(HostFileHandle, OwnersMakeNoCallOfTheirOwnAndCannotBeFaulted) {
    host::FaultClear();  // the counts start here
    {
        FileHandle handle = Open(first);
        PrivateBuffer buffer;
        ASSERT_EQ(buffer.Allocate(64), 0u);
        EXPECT_EQ(host::FaultCallCount(host::Role::Files), 1u);
        EXPECT_EQ(host::FaultCallCount(host::Role::PrivateMemory), 1u);
        // Every call from here on would fail, but a release is no such call.
        host::FaultSet({host::Role::Any, 1, host::FaultMode::FromThenOn, host::ERROR_GEN_FAILURE});
    }
    EXPECT_EQ(host::FaultCallCount(host::Role::Any), 0u);
    EXPECT_FALSE(host::FaultStruck());
    host::FaultClear();
    EXPECT_FALSE(Held(first)) << "closed despite the rule";
}

TEST_F(HostFileHandle, ABufferOwnsItsBlockUntilReleased) {
    PrivateBuffer buffer;
    EXPECT_EQ(buffer.get(), nullptr);
    ASSERT_EQ(buffer.Allocate(16), 0u);
    ASSERT_NE(buffer.get(), nullptr);
    EXPECT_EQ(buffer.as<unsigned char>()[15], 0u) << "private blocks read as zero";

    PrivateBuffer moved(std::move(buffer));
    EXPECT_EQ(buffer.get(), nullptr);
    void* block = moved.release();
    EXPECT_EQ(moved.get(), nullptr);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(host::PrivateFree(block), 0u);

    // A failed allocation holds nothing, and gives the host's error.
    host::FaultSet({host::Role::PrivateMemory, 1, host::FaultMode::Once, host::ERROR_NOT_ENOUGH_MEMORY});
    EXPECT_EQ(moved.Allocate(16), host::ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(moved.get(), nullptr);
}

}  // namespace
