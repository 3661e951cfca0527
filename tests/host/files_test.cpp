// Files: the three open modes, deny-write between opens in one process and
// between processes, positions, reading and writing, existence, rename and
// delete, DOS-style paths through the drive map, and injected faults.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "core/host/faults.h"
#include "core/host/host.h"
#include "tests/host/machine_fixture.h"
#include "tests/support/test_support.h"

namespace {

using host::File;
using host::OpenMode;
using host::SeekTo;

// The modes differ in what the open does to the file: READ fails if it is absent, READ_WRITE
// creates it if needed and keeps its bytes, and REPLACE empties it in the open call, before any
// write.
constexpr OpenMode READ = OpenMode::ExistingReadDenyWrite;
constexpr OpenMode READ_WRITE = OpenMode::OpenOrCreateReadWriteDenyWrite;
constexpr OpenMode REPLACE = OpenMode::CreateOrReplaceWriteDenyWrite;

// Closes on scope exit, so a failing expectation leaves no lock behind.
struct OpenFile {
    // Starts out closed, and a refused open leaves it closed, so one OpenFile can be tried again
    // until an open succeeds.
    File file;
    ~OpenFile() {
        // Runs before the fixture's TearDown, so a fault rule may still be set here. The close
        // works all the same, because closing is not subject to faults.
        if (file.IsOpen()) (void)host::FileClose(&file);
    }
};

// Seeks to the start first, since callers may have just written and stand at the end. One read of
// at most 4096 bytes is made, so a longer file would come back cut; the text is then shrunk to the
// count read.
std::string ReadAll(File file) {
    uint32_t position = 0;
    EXPECT_EQ(host::FileSeek(file, SeekTo::Start, &position), 0u);
    std::string text(4096, '\0');
    uint32_t got = 0;
    EXPECT_EQ(host::FileRead(file, text.data(), static_cast<uint32_t>(text.size()), &got), 0u);
    text.resize(got);
    return text;
}

class HostFiles : public ::testing::Test {
protected:
    // The fault rule lives outside the fixture. A failed ASSERT leaves the test body before its
    // own FaultClear, and without this the rule would carry over into the next test of the
    // process.
    void TearDown() override { host::FaultClear(); }
    krldtest::TempDir dir;
};

TEST_F(HostFiles, ReadModeNeedsAnExistingFile) {
    OpenFile f;
    EXPECT_EQ(host::FileOpen((dir / "absent.txt").c_str(), READ, &f.file), host::ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(f.file.IsOpen());
    EXPECT_FALSE(krldtest::FileExists(dir / "absent.txt"));
    // The two errors tell which part of the path is missing: the file itself in a directory that
    // exists, or a directory on the way to it.
    EXPECT_EQ(host::FileOpen((dir / "nodir/absent.txt").c_str(), READ, &f.file), host::ERROR_PATH_NOT_FOUND);

    krldtest::WriteFile(dir / "present.txt", "abc");
    ASSERT_EQ(host::FileOpen((dir / "present.txt").c_str(), READ, &f.file), 0u);
    EXPECT_TRUE(krldtest::SameBytes(ReadAll(f.file), "abc"));
    // Starts at 7 so that the 0 expected below proves that the failing write sets the count.
    uint32_t written = 7;
    EXPECT_NE(host::FileWrite(f.file, "x", 1, &written), 0u);  // read only
    EXPECT_EQ(written, 0u);
}

TEST_F(HostFiles, OpenOrCreateKeepsContent) {
    OpenFile f;
    ASSERT_EQ(host::FileOpen((dir / "new.txt").c_str(), READ_WRITE, &f.file), 0u);
    uint32_t written = 0;
    ASSERT_EQ(host::FileWrite(f.file, "hello", 5, &written), 0u);
    EXPECT_EQ(written, 5u);
    EXPECT_TRUE(krldtest::SameBytes(ReadAll(f.file), "hello"));
    ASSERT_EQ(host::FileClose(&f.file), 0u);
    EXPECT_FALSE(f.file.IsOpen());

    // Opened a second time in the same mode: the end at 5 shows that "hello" was kept, and the
    // write from there adds to it instead of overwriting.
    ASSERT_EQ(host::FileOpen((dir / "new.txt").c_str(), READ_WRITE, &f.file), 0u);
    uint32_t position = 0;
    ASSERT_EQ(host::FileSeek(f.file, SeekTo::End, &position), 0u);
    EXPECT_EQ(position, 5u);
    ASSERT_EQ(host::FileWrite(f.file, "!", 1, &written), 0u);
    ASSERT_EQ(host::FileFlush(f.file), 0u);
    // Read through the path while f is still open, so the bytes must have reached the file itself
    // and not wait for the close.
    EXPECT_TRUE(krldtest::SameBytes(*krldtest::ReadFile(dir / "new.txt"), "hello!"));
}

TEST_F(HostFiles, CreateOrReplaceEmptiesTheFile) {
    krldtest::WriteFile(dir / "old.txt", "a long old content");
    OpenFile f;
    ASSERT_EQ(host::FileOpen((dir / "old.txt").c_str(), REPLACE, &f.file), 0u);
    // Checked before the first write, so it is the open that empties the file. Were the old bytes
    // kept, writing "new" at the start would leave "newong old content".
    EXPECT_TRUE(krldtest::SameBytes(*krldtest::ReadFile(dir / "old.txt"), ""));
    uint32_t written = 0;
    ASSERT_EQ(host::FileWrite(f.file, "new", 3, &written), 0u);
    ASSERT_EQ(host::FileClose(&f.file), 0u);
    EXPECT_TRUE(krldtest::SameBytes(*krldtest::ReadFile(dir / "old.txt"), "new"));

    ASSERT_EQ(host::FileOpen((dir / "fresh.txt").c_str(), REPLACE, &f.file), 0u);
    EXPECT_TRUE(krldtest::FileExists(dir / "fresh.txt"));
}

// Every mode denies writers: readers share, anything with a writer in it
// is refused, whichever comes first.
TEST_F(HostFiles, DenyWriteBetweenTwoOpensInOneProcess) {
    struct Case {
        OpenMode first, second;
        host::Status expected;
    };
    // All nine pairs of the three modes, as first and second open. 32 is ERROR_SHARING_VIOLATION,
    // and READ with READ is the one pair that gives 0.
    const Case cases[] = {
        {READ, READ, 0},        {READ, READ_WRITE, 32},       {READ, REPLACE, 32},
        {READ_WRITE, READ, 32}, {READ_WRITE, READ_WRITE, 32}, {READ_WRITE, REPLACE, 32},
        {REPLACE, READ, 32},    {REPLACE, READ_WRITE, 32},    {REPLACE, REPLACE, 32},
    };
    const std::string path = dir / "shared.txt";
    for (const Case& c : cases) {
        // Written anew each round, because a REPLACE in the round before has emptied the file. The
        // two handles are closed at the end of the round, so no lock reaches into the next.
        krldtest::WriteFile(path, "content");
        SCOPED_TRACE(testing::Message() << "first " << int(c.first) << ", second " << int(c.second));
        OpenFile first, second;
        ASSERT_EQ(host::FileOpen(path.c_str(), c.first, &first.file), 0u);
        EXPECT_EQ(host::FileOpen(path.c_str(), c.second, &second.file), c.expected);
        EXPECT_EQ(second.file.IsOpen(), c.expected == 0);
        // With REPLACE first, the successful first open has already emptied the file, so its
        // content could not show whether the refused second open cut anything.
        if (c.expected != 0 && c.first != REPLACE) {
            // A refused replace cut nothing.
            EXPECT_TRUE(krldtest::SameBytes(*krldtest::ReadFile(path), "content"));
        }
    }
}

TEST_F(HostFiles, CloseLiftsTheLock) {
    const std::string path = dir / "lock.txt";
    OpenFile first, second;
    ASSERT_EQ(host::FileOpen(path.c_str(), READ_WRITE, &first.file), 0u);
    EXPECT_EQ(host::FileOpen(path.c_str(), READ_WRITE, &second.file), host::ERROR_SHARING_VIOLATION);
    ASSERT_EQ(host::FileClose(&first.file), 0u);
    EXPECT_EQ(host::FileOpen(path.c_str(), READ_WRITE, &second.file), 0u);
}

// Runs body in a child process; its exit code.
int InChild(const std::function<int()>& body) { return krldtest::RunInChild(body).exitCode; }

TEST_F(HostFiles, DenyWriteBetweenProcesses) {
    const std::string path = dir / "between.txt";
    krldtest::WriteFile(path, "data");
    {
        // Kept in a block of its own: the reader has to be closed before the writer below opens,
        // or that open would be refused by this process's own lock.
        OpenFile reader;
        ASSERT_EQ(host::FileOpen(path.c_str(), READ, &reader.file), 0u);
        // Another process may read beside a reader, but not write.
        EXPECT_EQ(InChild([&] {
                      File f;
                      return static_cast<int>(host::FileOpen(path.c_str(), READ, &f));
                  }),
                  0);
        EXPECT_EQ(InChild([&] {
                      File f;
                      return static_cast<int>(host::FileOpen(path.c_str(), REPLACE, &f));
                  }),
                  32);
    }
    {
        OpenFile writer;
        ASSERT_EQ(host::FileOpen(path.c_str(), READ_WRITE, &writer.file), 0u);
        EXPECT_EQ(InChild([&] {
                      File f;
                      return static_cast<int>(host::FileOpen(path.c_str(), READ, &f));
                  }),
                  32);
    }
    // The child's refused REPLACE must not have emptied the file on its way to the refusal, and
    // the READ_WRITE open keeps content, so the first bytes are still there.
    EXPECT_TRUE(krldtest::SameBytes(*krldtest::ReadFile(path), "data"));
}

TEST_F(HostFiles, LockOfAnotherProcessEndsWithIt) {
    const std::string path = dir / "held.txt";
    // Two pipes keep the processes in step: over toParent the child says that it has tried the
    // open, over toChild the parent lets it end. No sleep is needed to get the order right.
    int toParent[2], toChild[2];
    ASSERT_EQ(pipe(toParent), 0);
    ASSERT_EQ(pipe(toChild), 0);
    krldtest::HelperProcess holder = krldtest::StartChild([&] {
        File f;
        // The outcome is sent either way, so a failed open in the child shows up as 'n' in the
        // parent instead of leaving it blocked in read.
        char signal = host::FileOpen(path.c_str(), READ_WRITE, &f) == 0 ? 'y' : 'n';
        (void)!write(toParent[1], &signal, 1);
        (void)!read(toChild[0], &signal, 1);  // hold the lock until told
        return 0;                             // dies without closing
    });
    char signal = 0;
    // Blocks until the child has made its open. Without this the opens below could come first and
    // find the file absent or free.
    ASSERT_EQ(read(toParent[0], &signal, 1), 1);
    ASSERT_EQ(signal, 'y');
    OpenFile f;
    EXPECT_EQ(host::FileOpen(path.c_str(), READ, &f.file), host::ERROR_SHARING_VIOLATION);
    EXPECT_EQ(host::FileOpen(path.c_str(), READ_WRITE, &f.file), host::ERROR_SHARING_VIOLATION);
    (void)!write(toChild[1], "x", 1);
    // The lock goes when the child has ended, not when it is told to, so the parent must wait here
    // before it opens the file again.
    holder.Wait();
    EXPECT_EQ(host::FileOpen(path.c_str(), READ_WRITE, &f.file), 0u);
    for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) close(fd);
}

TEST_F(HostFiles, PositionsOnFilesOfEverySize) {
    struct Case {
        const char* content;
        uint32_t end, oneBeforeEnd;
        char lastByte;  // what a read at OneBeforeEnd gives (0: nothing)
    };
    const std::string longText(5000, 'q');
    // In an empty file OneBeforeEnd stays at 0 instead of going below the start, and the read
    // there gives nothing. In "ab\x1a" the end is 3 and the last byte is at 2: the DOS end-of-file
    // character counts as an ordinary byte.
    const Case cases[] = {
        {"", 0, 0, 0},
        {"z", 1, 0, 'z'},
        {"ab\x1a", 3, 2, '\x1a'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        krldtest::WriteFile(dir / "pos.txt", c.content);
        OpenFile f;
        ASSERT_EQ(host::FileOpen((dir / "pos.txt").c_str(), READ, &f.file), 0u);
        // 99 here and 9 for got below are values no case expects, so a call that left its result
        // unset would be noticed.
        uint32_t position = 99;
        ASSERT_EQ(host::FileSeek(f.file, SeekTo::End, &position), 0u);
        EXPECT_EQ(position, c.end);
        ASSERT_EQ(host::FileSeek(f.file, SeekTo::OneBeforeEnd, &position), 0u);
        EXPECT_EQ(position, c.oneBeforeEnd);
        char byte = 0;
        uint32_t got = 9;
        ASSERT_EQ(host::FileRead(f.file, &byte, 1, &got), 0u);
        EXPECT_EQ(got, c.lastByte == 0 ? 0u : 1u);
        EXPECT_EQ(byte, c.lastByte);
        // Going back to the start after the read shows that the seek does not depend on where the
        // read left the position.
        ASSERT_EQ(host::FileSeek(f.file, SeekTo::Start, &position), 0u);
        EXPECT_EQ(position, 0u);
    }
    // 5000 letters and an 'E' make 5001 bytes, so the last byte is at 5000 and the end at 5001.
    // The distinct last letter shows that the read hit that byte and not one before it.
    krldtest::WriteFile(dir / "long.txt", longText + "E");
    OpenFile f;
    ASSERT_EQ(host::FileOpen((dir / "long.txt").c_str(), READ, &f.file), 0u);
    uint32_t position = 0;
    ASSERT_EQ(host::FileSeek(f.file, SeekTo::OneBeforeEnd, &position), 0u);
    EXPECT_EQ(position, 5000u);
    char byte = 0;
    uint32_t got = 0;
    ASSERT_EQ(host::FileRead(f.file, &byte, 1, &got), 0u);
    EXPECT_EQ(byte, 'E');
    ASSERT_EQ(host::FileSeek(f.file, SeekTo::End, &position), 0u);
    EXPECT_EQ(position, 5001u);
}

TEST_F(HostFiles, ReadStopsAtTheEnd) {
    krldtest::WriteFile(dir / "short.txt", "12345");
    OpenFile f;
    ASSERT_EQ(host::FileOpen((dir / "short.txt").c_str(), READ, &f.file), 0u);
    char buffer[16] = {};
    uint32_t got = 0;
    ASSERT_EQ(host::FileRead(f.file, buffer, 3, &got), 0u);
    EXPECT_EQ(std::string(buffer, got), "123");
    // Asks for 16 bytes with 2 left: a short read is a success, and only the count tells. The text
    // is built from that count, since the buffer may still hold the '3' of the first read behind
    // "45".
    ASSERT_EQ(host::FileRead(f.file, buffer, sizeof buffer, &got), 0u);
    EXPECT_EQ(std::string(buffer, got), "45");
    // Reading at the end is no error either: the status is 0 and the count is 0, which is how a
    // caller knows that the file is done.
    ASSERT_EQ(host::FileRead(f.file, buffer, sizeof buffer, &got), 0u);
    EXPECT_EQ(got, 0u);
}

TEST_F(HostFiles, ClosedFileIsAnInvalidHandle) {
    // A File that was never opened. Each call that needs an open file must refuse it, the close
    // included, so closing twice is reported and not silently accepted.
    File closed;
    uint32_t value = 0;
    char byte = 0;
    EXPECT_EQ(host::FileSeek(closed, SeekTo::End, &value), host::ERROR_INVALID_HANDLE);
    EXPECT_EQ(host::FileRead(closed, &byte, 1, &value), host::ERROR_INVALID_HANDLE);
    EXPECT_EQ(host::FileWrite(closed, &byte, 1, &value), host::ERROR_INVALID_HANDLE);
    EXPECT_EQ(host::FileFlush(closed), host::ERROR_INVALID_HANDLE);
    EXPECT_EQ(host::FileSetSize(closed, 0), host::ERROR_INVALID_HANDLE);
    EXPECT_EQ(host::FileClose(&closed), host::ERROR_INVALID_HANDLE);
}

// Cutting back and extending; the position is not moved.
TEST_F(HostFiles, SetSizeCutsOrExtends) {
    const std::string path = dir / "sized.txt";
    krldtest::WriteFile(path, "0123456789");
    OpenFile f;
    ASSERT_EQ(host::FileOpen(path.c_str(), READ_WRITE, &f.file), 0u);
    uint32_t position = 0;
    // Puts the position at 10, beyond both sizes set below, so the calls are made with a position
    // outside the file.
    ASSERT_EQ(host::FileSeek(f.file, SeekTo::End, &position), 0u);
    ASSERT_EQ(host::FileSetSize(f.file, 4), 0u);
    EXPECT_TRUE(krldtest::SameBytes(*krldtest::ReadFile(path), "0123"));
    ASSERT_EQ(host::FileSetSize(f.file, 6), 0u);
    // Growing from 4 to 6 fills the gap with zero bytes. The length is given because a plain
    // literal would end at the first of them.
    EXPECT_TRUE(krldtest::SameBytes(*krldtest::ReadFile(path), std::string("0123\0\0", 6)));

    // The rule strikes the first counted call of the role after it is set, here the FileSetSize to
    // 0.
    host::FaultSet({host::Role::Files, 1, host::FaultMode::Once, host::ERROR_WRITE_PROTECT});
    EXPECT_EQ(host::FileSetSize(f.file, 0), host::ERROR_WRITE_PROTECT);
    host::FaultClear();
    EXPECT_EQ(krldtest::ReadFile(path)->size(), 6u) << "a faulted call changes nothing";
}

// A lock that is let go within the wait is waited for; one that is kept is
// a sharing violation once the wait is over. Either way it is one call of
// the role, and an injected fault is not retried.
TEST_F(HostFiles, OpenWhenFreeWaitsForALockBoundedly) {
    using Clock = std::chrono::steady_clock;
    const std::string path = dir / "awaited.txt";
    krldtest::WriteFile(path, "kept");
    OpenFile holder, waiter;
    ASSERT_EQ(host::FileOpen(path.c_str(), READ_WRITE, &holder.file), 0u);
    // The thread closes the holder through a reference, so holder must outlive it and is not
    // touched by the test again until after the join.
    std::thread release([&holder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        (void)host::FileClose(&holder.file);
    });
    // This rule is set to restart the count, which would otherwise include the holder's open. Its
    // call number is too high to be reached, so nothing fails.
    host::FaultSet({host::Role::Any, UINT32_MAX, host::FaultMode::Once, host::ERROR_GEN_FAILURE});
    const Clock::time_point start = Clock::now();
    // An EXPECT and not an ASSERT: leaving the test here with the thread not yet joined would end
    // the whole program.
    EXPECT_EQ(host::FileOpenWhenFree(path.c_str(), READ_WRITE, 5000, &waiter.file), 0u);
    const auto waited = Clock::now() - start;
    release.join();
    // The attempts made while waiting count as one call, and the close in the thread is not
    // counted at all.
    EXPECT_EQ(host::FaultCallCount(host::Role::Files), 1u);
    host::FaultClear();
    EXPECT_TRUE(waiter.file.IsOpen());
    // The clock is read after the thread was started, so part of its 200 ms may already be over.
    // The bound of 150 ms leaves room for that.
    EXPECT_GE(waited, std::chrono::milliseconds(150));
    EXPECT_TRUE(krldtest::SameBytes(*krldtest::ReadFile(path), "kept"));

    OpenFile refused;
    const Clock::time_point again = Clock::now();
    // Here waiter is the one that holds the lock, from the open that succeeded above, and it keeps
    // it for the full 300 ms.
    EXPECT_EQ(host::FileOpenWhenFree(path.c_str(), REPLACE, 300, &refused.file), host::ERROR_SHARING_VIOLATION);
    EXPECT_GE(Clock::now() - again, std::chrono::milliseconds(300));
    EXPECT_FALSE(refused.file.IsOpen());
    EXPECT_TRUE(krldtest::SameBytes(*krldtest::ReadFile(path), "kept")) << "a refused replace cuts nothing";

    // The injected error is the same one a real lock gives. That no lock exists on other.txt and
    // that the call returns long before its 5000 ms show that the fault was not taken for a lock.
    host::FaultSet({host::Role::Files, 1, host::FaultMode::Once, host::ERROR_SHARING_VIOLATION});
    const Clock::time_point faulted = Clock::now();
    EXPECT_EQ(host::FileOpenWhenFree((dir / "other.txt").c_str(), READ_WRITE, 5000, &refused.file),
              host::ERROR_SHARING_VIOLATION);
    EXPECT_LT(Clock::now() - faulted, std::chrono::milliseconds(1000)) << "an injected fault is not waited out";
    EXPECT_FALSE(krldtest::FileExists(dir / "other.txt"));
}

TEST_F(HostFiles, ADirectoryIsNotAFile) {
    krldtest::MakeDirectory(dir / "sub");
    OpenFile f;
    EXPECT_EQ(host::FileOpen((dir / "sub").c_str(), READ, &f.file), host::ERROR_ACCESS_DENIED);
    EXPECT_FALSE(f.file.IsOpen());
    // Starts as true, so the false below must have been written by the call. A directory gives a
    // plain "no" and not an error.
    bool exists = true;
    ASSERT_EQ(host::FileExists((dir / "sub").c_str(), &exists), 0u);
    EXPECT_FALSE(exists);
}

TEST_F(HostFiles, ExistsRenameDelete) {
    bool exists = true;
    ASSERT_EQ(host::FileExists((dir / "a.txt").c_str(), &exists), 0u);
    EXPECT_FALSE(exists);
    // A path whose parent is missing is also a successful "no", so callers need not tell the two
    // kinds of absence apart.
    ASSERT_EQ(host::FileExists((dir / "a.txt/below").c_str(), &exists), 0u);
    EXPECT_FALSE(exists);
    krldtest::WriteFile(dir / "a.txt", "A");
    ASSERT_EQ(host::FileExists((dir / "a.txt").c_str(), &exists), 0u);
    EXPECT_TRUE(exists);

    krldtest::WriteFile(dir / "b.txt", "B");
    // The target exists already: the rename replaces it, and b.txt then has the content of a.txt.
    ASSERT_EQ(host::FileRename((dir / "a.txt").c_str(), (dir / "b.txt").c_str()), 0u);
    EXPECT_FALSE(krldtest::FileExists(dir / "a.txt"));
    EXPECT_TRUE(krldtest::SameBytes(*krldtest::ReadFile(dir / "b.txt"), "A"));
    EXPECT_EQ(host::FileRename((dir / "a.txt").c_str(), (dir / "c.txt").c_str()), host::ERROR_FILE_NOT_FOUND);

    ASSERT_EQ(host::FileDelete((dir / "b.txt").c_str()), 0u);
    EXPECT_FALSE(krldtest::FileExists(dir / "b.txt"));
    EXPECT_EQ(host::FileDelete((dir / "b.txt").c_str()), host::ERROR_FILE_NOT_FOUND);
}

// Puts a failure into the same string as a path, as "error N", so one table can expect either. The
// size given to the call is the whole buffer, and what is returned ends at its first zero byte.
std::string Resolved(const std::string& path, uint32_t size = host::HOST_PATH_SIZE) {
    std::string result(size, '\0');
    const host::Status status = host::FileResolveLink(path.c_str(), result.data(), size);
    if (status != 0) return "error " + std::to_string(status);
    return result.c_str();
}

// A path that is no link comes back as given; a link gives the file at the
// end of its chain, existing or not, a relative target taken from its
// link's directory.
TEST_F(HostFiles, ResolveLinkGivesTheFileAWriteReaches) {
    krldtest::MakeDirectory(dir / "sub");
    krldtest::WriteFile(dir / "sub/real.cfg", "R");
    ASSERT_EQ(symlink((dir / "sub/real.cfg").c_str(), (dir / "absolute.cfg").c_str()), 0);
    // The target is relative to the link's directory, not to the directory the test runs in. Taken
    // from the latter, sub/real.cfg would not lead to the expected file.
    ASSERT_EQ(symlink("sub/real.cfg", (dir / "relative.cfg").c_str()), 0);
    ASSERT_EQ(symlink("absolute.cfg", (dir / "chain.cfg").c_str()), 0);
    ASSERT_EQ(symlink("sub/missing.cfg", (dir / "dangling.cfg").c_str()), 0);
    // Two links that point at each other have no end to reach. The call must give up with an error
    // instead of following them forever.
    ASSERT_EQ(symlink("loop-b.cfg", (dir / "loop-a.cfg").c_str()), 0);
    ASSERT_EQ(symlink("loop-a.cfg", (dir / "loop-b.cfg").c_str()), 0);
    const struct {
        std::string path;
        std::string expected;
    } cases[] = {
        {dir / "sub/real.cfg", dir / "sub/real.cfg"},
        {dir / "absent.cfg", dir / "absent.cfg"},
        {dir / "nodir/absent.cfg", dir / "nodir/absent.cfg"},
        {dir / "absolute.cfg", dir / "sub/real.cfg"},
        {dir / "relative.cfg", dir / "sub/real.cfg"},
        {dir / "chain.cfg", dir / "sub/real.cfg"},
        {dir / "dangling.cfg", dir / "sub/missing.cfg"},
        {dir / "loop-a.cfg", "error " + std::to_string(host::ERROR_PATH_NOT_FOUND)},
    };
    for (const auto& c : cases) EXPECT_EQ(Resolved(c.path), c.expected) << c.path;

    const std::string target = dir / "sub/real.cfg";
    // A buffer as long as the path has no room for the ending zero, so it is refused and not cut
    // short. One byte more is enough.
    EXPECT_EQ(Resolved(dir / "absolute.cfg", static_cast<uint32_t>(target.size())),
              "error " + std::to_string(host::ERROR_BUFFER_OVERFLOW));
    EXPECT_EQ(Resolved(dir / "absolute.cfg", static_cast<uint32_t>(target.size() + 1)), target);
    char result[8];
    EXPECT_EQ(host::FileResolveLink("", result, sizeof result), host::ERROR_INVALID_PARAMETER);
}

TEST_F(HostFiles, ResolveLinkLeavesADosPathAsGiven) {
    hosttest::DescribedMachine machine("[drives]\nC = \"drive-c\"\n");
    krldtest::WriteFile(machine / "drive-c/QEZ/VIDEO.CFG", "mapped");
    // The file exists under the mapped drive but is no link, so the name comes back in its DOS
    // form, not as the Linux path it stands for.
    EXPECT_EQ(Resolved("C:\\QEZ\\VIDEO.CFG"), "C:\\QEZ\\VIDEO.CFG");
    krldtest::WriteFile(dir / "real.cfg", "R");
    ASSERT_EQ(symlink((dir / "real.cfg").c_str(), (machine / "drive-c/QEZ/LINK.CFG").c_str()), 0);
    EXPECT_EQ(Resolved("C:\\QEZ\\LINK.CFG"), dir / "real.cfg") << "a followed link gives the Linux path";
}

mode_t PermissionsOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    // Masks off the file type that stat puts in the same field, leaving the bits that chmod sets.
    return info.st_mode & 07777;
}

// With TargetPermissions the renamed file takes the bits of the file it
// replaces; without, or with nothing to replace, it keeps its own.
TEST_F(HostFiles, RenameCanKeepTheReplacedFilesPermissions) {
    const std::string from = dir / "from.txt";
    const std::string to = dir / "to.txt";
    const struct {
        const char* why;
        host::RenameKeeps keeps;
        bool targetExists;
        mode_t expected;
    } cases[] = {
        {"the replaced file's bits", host::RenameKeeps::TargetPermissions, true, 0640},
        {"nothing asked for: its own bits", host::RenameKeeps::Nothing, true, 0604},
        {"nothing to replace: its own bits", host::RenameKeeps::TargetPermissions, false, 0604},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Clears away the target left by the round before, or the case with nothing to replace
        // would find one.
        std::remove(to.c_str());
        krldtest::WriteFile(from, "new");
        // Set by hand because the bits of a new file depend on the process's umask. 0604 and 0640
        // differ, so the result tells which file they came from.
        ASSERT_EQ(chmod(from.c_str(), 0604), 0);
        if (c.targetExists) {
            krldtest::WriteFile(to, "old");
            ASSERT_EQ(chmod(to.c_str(), 0640), 0);
        }
        ASSERT_EQ(host::FileRename(from.c_str(), to.c_str(), c.keeps), 0u);
        EXPECT_FALSE(krldtest::FileExists(from));
        EXPECT_TRUE(krldtest::SameBytes(krldtest::ReadFile(to).value_or(""), "new"));
        EXPECT_EQ(PermissionsOf(to), c.expected);
    }
}

TEST_F(HostFiles, ResolveAndRenameAreSubjectToFaults) {
    krldtest::WriteFile(dir / "from.txt", "new");
    ASSERT_EQ(chmod((dir / "from.txt").c_str(), 0604), 0);
    krldtest::WriteFile(dir / "to.txt", "old");
    ASSERT_EQ(chmod((dir / "to.txt").c_str(), 0640), 0);
    // FromThenOn makes one rule fail both calls below. It is set after the files are prepared, so
    // it meets only the calls under test.
    host::FaultSet({host::Role::Files, 1, host::FaultMode::FromThenOn, host::ERROR_ACCESS_DENIED});
    char result[64] = "untouched";
    EXPECT_EQ(host::FileResolveLink((dir / "to.txt").c_str(), result, sizeof result), host::ERROR_ACCESS_DENIED);
    EXPECT_STREQ(result, "untouched");
    EXPECT_EQ(
        host::FileRename((dir / "from.txt").c_str(), (dir / "to.txt").c_str(), host::RenameKeeps::TargetPermissions),
        host::ERROR_ACCESS_DENIED);
    host::FaultClear();
    // Still 0604 and not 0640: a failed rename must not have given the source the target's bits
    // beforehand.
    EXPECT_EQ(PermissionsOf(dir / "from.txt"), 0604u) << "nothing was changed";
    EXPECT_TRUE(krldtest::SameBytes(krldtest::ReadFile(dir / "to.txt").value_or(""), "old"));
}

TEST_F(HostFiles, DosPathsGoThroughTheDriveMap) {
    // Maps C: to drive-c in the test machine's directory, so C:\QEZ\KELF.CFG is the file
    // drive-c/QEZ/KELF.CFG written below. Declared before f, it is still there when f is closed.
    hosttest::DescribedMachine machine("[drives]\nC = \"drive-c\"\n");
    krldtest::WriteFile(machine / "drive-c/QEZ/KELF.CFG", "mapped");
    bool exists = false;
    ASSERT_EQ(host::FileExists("C:\\QEZ\\KELF.CFG", &exists), 0u);
    EXPECT_TRUE(exists);
    OpenFile f;
    ASSERT_EQ(host::FileOpen("C:\\QEZ\\KELF.CFG", READ, &f.file), 0u);
    EXPECT_TRUE(krldtest::SameBytes(ReadAll(f.file), "mapped"));
}

TEST_F(HostFiles, InjectedFaultsDoNothing) {
    host::FaultSet({host::Role::Files, 1, host::FaultMode::Once, host::ERROR_DISK_FULL});
    OpenFile f;
    EXPECT_EQ(host::FileOpen((dir / "f.txt").c_str(), READ_WRITE, &f.file), host::ERROR_DISK_FULL);
    EXPECT_FALSE(f.file.IsOpen());
    EXPECT_FALSE(krldtest::FileExists(dir / "f.txt"));

    // The same open now succeeds, since a Once rule is used up by the call it struck.
    ASSERT_EQ(host::FileOpen((dir / "f.txt").c_str(), READ_WRITE, &f.file), 0u);
    host::FaultSet({host::Role::Files, 1, host::FaultMode::Once, host::ERROR_WRITE_PROTECT});
    uint32_t written = 9;
    EXPECT_EQ(host::FileWrite(f.file, "abc", 3, &written), host::ERROR_WRITE_PROTECT);
    EXPECT_EQ(written, 0u);
    // The open above created the file, so it exists but is empty: the faulted write put none of
    // its 3 bytes into it.
    EXPECT_TRUE(krldtest::SameBytes(*krldtest::ReadFile(dir / "f.txt"), ""));
}

// A release is not subject to faults: the file is closed and its lock gone.
TEST_F(HostFiles, CloseIsNotSubjectToFaults) {
    const std::string path = dir / "close.txt";
    OpenFile f, again;
    ASSERT_EQ(host::FileOpen(path.c_str(), READ_WRITE, &f.file), 0u);
    host::FaultSet({host::Role::Files, 1, host::FaultMode::FromThenOn, host::ERROR_GEN_FAILURE});
    EXPECT_EQ(host::FileClose(&f.file), 0u);
    EXPECT_FALSE(f.file.IsOpen());
    // The close is not even counted, so it cannot shift the call number at which a later fault
    // strikes.
    EXPECT_EQ(host::FaultCallCount(host::Role::Files), 0u);
    // The rule has not struck yet and would fail the next counted call, so it must go before the
    // open that proves the lock is lifted.
    host::FaultClear();
    EXPECT_EQ(host::FileOpen(path.c_str(), READ_WRITE, &again.file), 0u);
}

}  // namespace
