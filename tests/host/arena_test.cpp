// The arena's allocator run over a segment of the test's own (a header and a
// small arena in private memory): how an allocation splits a free block, how
// a release merges free neighbours and the space is reused, and that a walk
// over a damaged chain stops at the damage.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "core/host/linux_segment_layout.h"

namespace {

using namespace host::segment;
using host::Commit;
using host::ShmOffset;

constexpr uint32_t ARENA_BYTES = 16 * 1024;
constexpr uint32_t HEADER = sizeof(BlockHeader);

struct Block {
    uint32_t at;
    uint32_t size;
    bool inUse;
    bool operator==(const Block& other) const { return at == other.at && size == other.size && inUse == other.inUse; }
};

std::ostream& operator<<(std::ostream& out, const Block& block) {
    return out << "{" << block.at << ", " << block.size << (block.inUse ? ", in use}" : ", free}");
}

class Arena : public ::testing::Test {
protected:
    void SetUp() override { Fresh(); }
    void TearDown() override { std::free(bytes_); }

    // A newly formatted segment (each case of a table starts with one).
    void Fresh() {
        std::free(bytes_);
        const uint32_t headerSize = RoundUp(sizeof(SegmentHeader), PAGE);
        bytes_ = static_cast<uint8_t*>(std::aligned_alloc(PAGE, headerSize + ARENA_BYTES));
        ASSERT_NE(bytes_, nullptr);
        std::memset(bytes_, 0xEE, headerSize + ARENA_BYTES);  // stale bytes a block must not show
        header_ = new (bytes_) SegmentHeader{};
        header_->arenaOffset = headerSize;
        header_->arenaSize = ARENA_BYTES;
        FormatArena(bytes_, *header_);
    }

    uint32_t Start() const { return header_->arenaOffset; }
    uint32_t End() const { return header_->arenaOffset + header_->arenaSize; }

    // The payload's offset of a new block of size bytes.
    ShmOffset Alloc(uint32_t size) {
        ShmOffset out = 0;
        EXPECT_EQ(ArenaAlloc(bytes_, *header_, size, Commit::Now, &out), host::NO_ERROR) << size;
        return out;
    }
    host::Status Free(ShmOffset payload) { return ArenaFree(bytes_, *header_, payload); }

    // The chain of blocks, read from their headers; a walk that does not
    // end at the arena's end stops where it went wrong.
    std::vector<Block> Chain() const {
        std::vector<Block> chain;
        for (uint32_t at = Start(); at < End() && chain.size() < ARENA_BYTES / HEADER;) {
            const auto* block = reinterpret_cast<const BlockHeader*>(bytes_ + at);
            chain.push_back(Block{at, block->size, block->inUse != 0});
            if (block->size == 0) break;
            at += block->size;
        }
        return chain;
    }
    BlockHeader* BlockOf(ShmOffset payload) { return reinterpret_cast<BlockHeader*>(bytes_ + payload - HEADER); }

    uint8_t* bytes_ = nullptr;
    SegmentHeader* header_ = nullptr;
};

TEST_F(Arena, AFormattedArenaIsOneFreeBlock) {
    EXPECT_EQ(Chain(), (std::vector<Block>{{Start(), ARENA_BYTES, false}}));
    EXPECT_EQ(FirstDamagedBlock(bytes_, *header_), 0u);
}

// A request is rounded up to BLOCK_ALIGN and given a header; the free block
// it comes from is split, and the rest is a free block of exactly what is left.
TEST_F(Arena, AnAllocationSplitsOffExactlyTheRest) {
    struct Case {
        uint32_t request;
        uint32_t blockSize;
    };
    for (const Case& c : {Case{1, 128}, Case{64, 128}, Case{65, 192}, Case{100, 192}, Case{4096, 4160}}) {
        Fresh();
        const ShmOffset payload = Alloc(c.request);
        EXPECT_EQ(payload, Start() + HEADER) << c.request;
        EXPECT_EQ(Chain(), (std::vector<Block>{{Start(), c.blockSize, true},
                                               {Start() + c.blockSize, ARENA_BYTES - c.blockSize, false}}))
            << c.request;
    }
}

// A free block that would leave less than two headers is handed out whole
// (a rest of one header could hold nothing); a rest of two is split off.
TEST_F(Arena, ABlockTooSmallToSplitIsTakenWhole) {
    const ShmOffset a = Alloc(256 - HEADER);  // a block of 256
    (void)Alloc(64);                          // keeps it from merging with the rest
    ASSERT_EQ(Free(a), host::NO_ERROR);
    const ShmOffset whole = Alloc(128);  // needs 192: the rest would be one header
    EXPECT_EQ(whole, a);
    EXPECT_EQ(Chain()[0], (Block{Start(), 256, true}));
    ASSERT_EQ(Free(whole), host::NO_ERROR);

    const ShmOffset split = Alloc(64);  // needs 128: the rest is two headers
    EXPECT_EQ(split, a);
    EXPECT_EQ(Chain()[0], (Block{Start(), 128, true}));
    EXPECT_EQ(Chain()[1], (Block{Start() + 128, 128, false}));
    EXPECT_EQ(Chain()[2], (Block{Start() + 256, 128, true}));
}

// Four blocks A B C D and the rest; freeing one merges it with every free
// neighbour, on either side, and the merged space is handed out again.
TEST_F(Arena, AFreedBlockMergesWithItsFreeNeighboursAndIsReused) {
    const ShmOffset a = Alloc(64);   // 128
    const ShmOffset b = Alloc(128);  // 192
    const ShmOffset c = Alloc(64);   // 128
    const ShmOffset d = Alloc(64);   // 128
    const uint32_t rest = ARENA_BYTES - 576;

    ASSERT_EQ(Free(b), host::NO_ERROR);  // between two blocks in use: stays as it is
    EXPECT_EQ(Chain(), (std::vector<Block>{{Start(), 128, true},
                                           {Start() + 128, 192, false},
                                           {Start() + 320, 128, true},
                                           {Start() + 448, 128, true},
                                           {Start() + 576, rest, false}}));
    EXPECT_EQ(Alloc(128), b) << "the freed block is reused for a request of its size";
    ASSERT_EQ(Free(b), host::NO_ERROR);

    ASSERT_EQ(Free(c), host::NO_ERROR);  // merges with the free B before it
    EXPECT_EQ(Chain(), (std::vector<Block>{{Start(), 128, true},
                                           {Start() + 128, 320, false},
                                           {Start() + 448, 128, true},
                                           {Start() + 576, rest, false}}));

    ASSERT_EQ(Free(a), host::NO_ERROR);  // merges with B and C after it
    EXPECT_EQ(Chain(),
              (std::vector<Block>{{Start(), 448, false}, {Start() + 448, 128, true}, {Start() + 576, rest, false}}));

    const ShmOffset big = Alloc(448 - HEADER);  // the merged block, whole
    EXPECT_EQ(big, a);
    ASSERT_EQ(Free(big), host::NO_ERROR);

    ASSERT_EQ(Free(d), host::NO_ERROR);  // free on both sides: one block again
    EXPECT_EQ(Chain(), (std::vector<Block>{{Start(), ARENA_BYTES, false}}));
}

TEST_F(Arena, AReusedBlockReadsAsZeros) {
    const ShmOffset a = Alloc(200);
    std::memset(bytes_ + a, 0x5A, 200);
    ASSERT_EQ(Free(a), host::NO_ERROR);
    const ShmOffset again = Alloc(200);
    ASSERT_EQ(again, a);
    const std::vector<uint8_t> zeros(BlockOf(again)->size - HEADER, 0);
    EXPECT_EQ(std::memcmp(bytes_ + again, zeros.data(), zeros.size()), 0);
}

TEST_F(Arena, AReleaseOfWhatIsNotABlockInUseIsRefused) {
    const ShmOffset a = Alloc(64);
    for (ShmOffset wrong : {ShmOffset{0}, ShmOffset{HEADER - 1}, a + 8, a - HEADER, End() + HEADER}) {
        EXPECT_EQ(Free(wrong), host::ERROR_INVALID_PARAMETER) << wrong;
    }
    ASSERT_EQ(Free(a), host::NO_ERROR);
    EXPECT_EQ(Free(a), host::ERROR_INVALID_PARAMETER) << "a second release";
}

TEST_F(Arena, ReleasingAHeapsBlockForgetsTheHeap) {
    const ShmOffset a = Alloc(256);
    header_->heaps[1] = HeapRecord{a, 256, 12};
    ASSERT_EQ(Free(a), host::NO_ERROR);
    EXPECT_EQ(header_->heaps[1].region, 0u);
    EXPECT_EQ(header_->heaps[1].size, 0u);
}

TEST_F(Arena, WhatDoesNotFitIsRefusedAndChangesNothing) {
    ShmOffset out = 99;
    EXPECT_EQ(ArenaAlloc(bytes_, *header_, ARENA_BYTES, Commit::Now, &out), host::ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(ArenaAlloc(bytes_, *header_, 0, Commit::Now, &out), host::ERROR_INVALID_PARAMETER);
    EXPECT_EQ(ArenaAlloc(bytes_, *header_, ARENA_SIZE + 1, Commit::Now, &out), host::ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(out, 99u);
    EXPECT_EQ(Chain(), (std::vector<Block>{{Start(), ARENA_BYTES, false}}));
}

// A size written over in the chain: every walk stops at it, never steps
// past the arena's end and never loops; what lies before it still works.
TEST_F(Arena, EveryWalkStopsAtADamagedBlock) {
    struct Damage {
        const char* what;
        uint32_t size;
    };
    const Damage damages[] = {{"size 0", 0},
                              {"smaller than a header", HEADER / 2},
                              {"not a multiple of the alignment", 3 * HEADER + 1},
                              {"running past the arena's end", ARENA_BYTES},
                              {"far past the end", 0xFFFFFFC0u}};
    for (const Damage& damage : damages) {
        Fresh();
        const ShmOffset a = Alloc(64);
        const ShmOffset b = Alloc(64);
        const uint32_t damaged = b - HEADER;
        BlockOf(b)->size = damage.size;
        BlockOf(b)->inUse = 0;

        EXPECT_EQ(FirstDamagedBlock(bytes_, *header_), damaged) << damage.what;
        ShmOffset out = 0;
        EXPECT_EQ(ArenaAlloc(bytes_, *header_, 256, Commit::Now, &out), host::ERROR_INVALID_DATA) << damage.what;
        EXPECT_EQ(out, 0u) << damage.what;
        EXPECT_EQ(Free(b), host::ERROR_INVALID_PARAMETER) << damage.what << ": the damaged block is no block";
        ASSERT_EQ(Free(a), host::NO_ERROR) << damage.what;
        EXPECT_EQ(BlockOf(a)->size, 128u) << damage.what << ": nothing is merged across the damage";
        EXPECT_EQ(Alloc(64), a) << damage.what << ": the space before the damage still serves";
    }
}

}  // namespace
