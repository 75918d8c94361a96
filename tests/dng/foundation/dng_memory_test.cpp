/*
 * Tests how dng_memory_data, dng_malloc_block and dng_ref_counted_block allocate and release
 * memory. The malloc blocks must be 32-byte aligned and writable 128 bytes past their logical
 * size, and a padded size beyond 32 bits throws dng_error_overflow. dng_ref_counted_block shares
 * one buffer between its copies and copies it only when EnsureWriteable is called while other
 * holders remain. The release tests depend on a sanitizer to show double frees.
 */
#include "dng/foundation/dng_memory.h"
#include "dng/foundation/dng_ref_counted_block.h"

#include "tests/dng/DngErrorMatchers.h"

#include <cstring>
#include <memory>

TEST(DngMemoryData, AllocateAndRelease) {
    dng_memory_data data(16);
    ASSERT_NE(data.Buffer(), nullptr);
    // Allocate(0) frees the earlier buffer and leaves Buffer null.
    data.Allocate(0);
    EXPECT_EQ(data.Buffer(), nullptr) << "size 0 frees the old buffer";

    // Allocate(count, element size): 10 × 4 = 40 bytes, so index 9 is the last uint32 in the
    // buffer.
    data.Allocate(10, sizeof(uint32_t));
    ASSERT_NE(data.Buffer_uint32(), nullptr);
    data.Buffer_uint32()[9] = 7;
}

TEST(DngMemoryData, SizeLimits) {
    dng_memory_data data;
    // Both requests come to 2^32 bytes (1 × 2^32 and 65536 × 65536) and are refused with
    // dng_error_overflow. The buffer stays null afterwards.
    EXPECT_DNG_ERROR(data.Allocate(1, std::size_t(1) << 32), dng_error_overflow);
    EXPECT_DNG_ERROR(data.Allocate(65536, 65536), dng_error_overflow);
    EXPECT_EQ(data.Buffer(), nullptr);
}

TEST(DngMallocBlock, AlignedWithPadding) {
    // Even a size of 0 must give a non-null, 32-byte aligned buffer.
    for (uint32_t size : {0u, 1u, 33u, 4096u}) {
        std::unique_ptr<dng_memory_block> block(gDefaultDNGMemoryAllocator.Allocate(size));
        ASSERT_NE(block->Buffer(), nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block->Buffer()) % 32, 0u);
        EXPECT_EQ(block->LogicalSize(), size);
        // Kernels may touch up to 128 bytes past the logical size.
        std::memset(block->Buffer(), 0xA5, size + 128);
    }
}

TEST(DngMallocBlock, PaddedSizeMustFit) {
    // The padding adds 160 bytes. 4294967135 + 160 is UINT32_MAX, so one byte more can no longer
    // be represented.
    EXPECT_DNG_ERROR(dng_malloc_block(4294967136u), dng_error_overflow);
    // The largest size whose padding fits: either it is granted or memory runs out, never overflow.
    try {
        dng_malloc_block block(4294967135u);
        EXPECT_EQ(block.LogicalSize(), 4294967135u);
    } catch (const dng_exception& e) {
        EXPECT_EQ(e.ErrorCode(), dng_error_memory);
    }
}

// Clone gives a separate buffer with the same size and bytes.
TEST(DngMemoryBlock, CloneCopiesBytes) {
    std::unique_ptr<dng_memory_block> block(gDefaultDNGMemoryAllocator.Allocate(5));
    std::memcpy(block->Buffer(), "abcde", 5);
    std::unique_ptr<dng_memory_block> copy(block->Clone(gDefaultDNGMemoryAllocator));
    ASSERT_EQ(copy->LogicalSize(), 5u);
    EXPECT_EQ(std::memcmp(copy->Buffer(), "abcde", 5), 0);
    EXPECT_NE(copy->Buffer(), block->Buffer());
}

TEST(DngRefCountedBlock, CopyOnWriteWithThreeSharers) {
    // The copy constructor and the assignment both share a's buffer, so all three point at one
    // allocation.
    dng_ref_counted_block a(4);
    std::memcpy(a.Buffer(), "old", 4);
    dng_ref_counted_block b(a);
    dng_ref_counted_block c;
    c = b;
    ASSERT_EQ(b.Buffer(), a.Buffer());
    ASSERT_EQ(c.Buffer(), a.Buffer());

    // b is one of three holders, so EnsureWriteable gives b a private copy and leaves a and c
    // sharing the old buffer.
    b.EnsureWriteable();
    ASSERT_NE(b.Buffer(), a.Buffer());
    EXPECT_EQ(c.Buffer(), a.Buffer()) << "the other two keep sharing";
    std::memcpy(b.Buffer(), "new", 4);
    EXPECT_STREQ(static_cast<const char*>(a.Buffer()), "old");
    EXPECT_STREQ(static_cast<const char*>(c.Buffer()), "old");

    // a and c still share (count 2): a must copy too, after which c is alone.
    const void* shared = c.Buffer();
    // a still shares with c, so it must copy as well.
    a.EnsureWriteable();
    EXPECT_NE(a.Buffer(), shared);
    // c now holds the old buffer alone, so no copy is made.
    c.EnsureWriteable();
    EXPECT_EQ(c.Buffer(), shared) << "a sole owner writes in place";
    EXPECT_EQ(c.LogicalSize(), 4u);
}

TEST(DngRefCountedBlock, ReleasesOnceInAnyOrder) {
    // Under the address sanitizer a double free or a use after free fails this test.
    for (int order = 0; order < 2; ++order) {
        // Three holders of one buffer; two are released, in either order, and the third must still
        // be able to write all 8 bytes and then release it.
        auto original = std::make_unique<dng_ref_counted_block>(8);
        auto first = std::make_unique<dng_ref_counted_block>(*original);
        auto second = std::make_unique<dng_ref_counted_block>(*first);
        if (order == 0) {
            original.reset();
            first.reset();
        } else {
            first.reset();
            original.reset();
        }
        std::memset(second->Buffer(), 1, 8);
        second.reset();
    }
}

TEST(DngRefCountedBlock, EmptyAndSelfAssignment) {
    dng_ref_counted_block empty;
    EXPECT_EQ(empty.Buffer(), nullptr);
    EXPECT_EQ(empty.LogicalSize(), 0u);
    // Copying an empty block gives another null buffer, and EnsureWriteable on it is exercised
    // with nothing to copy.
    dng_ref_counted_block copy(empty);
    EXPECT_EQ(copy.Buffer(), nullptr);
    copy.EnsureWriteable();

    dng_ref_counted_block block(3);
    const void* before = block.Buffer();
    dng_ref_counted_block& alias = block;
    // Self-assignment through a reference must keep the single holder, so the next EnsureWriteable
    // does not copy.
    block = alias;
    EXPECT_EQ(block.Buffer(), before);
    block.EnsureWriteable();
    EXPECT_EQ(block.Buffer(), before) << "still the only owner";

    block.Allocate(0);
    EXPECT_EQ(block.Buffer(), nullptr);
}
