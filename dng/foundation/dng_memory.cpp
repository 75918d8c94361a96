/*
 * Heap owners. dng_memory_data holds one malloc'ed buffer, freed on Clear or destruction.
 * dng_malloc_block over-allocates by fixed padding and rounds its start up to 32 bytes. The
 * allocator creates such blocks and also passes plain malloc and free through. The default
 * allocator lives in constant-initialised storage whose destructor never runs, so it stays usable
 * while static objects are destroyed.
 */
#include "dng/foundation/dng_memory.h"

#include "dng/foundation/KernelSuite.h"
#include "dng/foundation/dng_exceptions.h"
#include "dng/foundation/dng_safe_arithmetic.h"

#include <cstdlib>

dng_memory_data::dng_memory_data(uint32_t size) { Allocate(size); }

dng_memory_data::dng_memory_data(uint32_t count, std::size_t elementSize) { Allocate(count, elementSize); }

dng_memory_data::~dng_memory_data() { Clear(); }

void dng_memory_data::Clear() {
    std::free(fBuffer);
    fBuffer = nullptr;
}

void dng_memory_data::Allocate(uint32_t size) {
    // Clearing first means a reallocation releases the old buffer, and a zero size leaves fBuffer
    // null instead of calling malloc(0).
    Clear();
    if (size == 0) return;
    fBuffer = std::malloc(size);
    if (!fBuffer) ThrowMemoryFull();
}

void dng_memory_data::Allocate(uint32_t count, std::size_t elementSize) {
    // elementSize is narrowed to 32 bits only after checking that it fits, and only then is the
    // 32-bit product formed.
    if (elementSize > UINT32_MAX) ThrowOverflow("elementSize overflow");
    Allocate(SafeUint32Mult(count, uint32_t(elementSize)));
}

dng_memory_block* dng_memory_block::Clone(dng_memory_allocator& allocator) const {
    dng_memory_block* copy = allocator.Allocate(fLogicalSize);
    // Only the logical size is copied, not the padding.
    gKernelSuite.SuiteCopyBytes(fBuffer, copy->Buffer(), fLogicalSize);
    return copy;
}

namespace {
// The padding covers up to 31 bytes lost to alignment plus spare bytes past the logical end.
constexpr uint32_t kBlockPadding = 160;
constexpr uintptr_t kBlockAlignment = 32;
} // namespace

dng_malloc_block::dng_malloc_block(uint32_t logicalSize) : dng_memory_block(logicalSize) {
    fMalloc = std::malloc(SafeUint32Add(logicalSize, kBlockPadding));
    if (!fMalloc) ThrowMemoryFull();
    const uintptr_t raw = reinterpret_cast<uintptr_t>(fMalloc);
    // Rounds up to the next multiple of 32. For example, raw 0x1008 becomes 0x1020, using 24 of
    // the 160 padding bytes.
    SetBuffer(reinterpret_cast<void*>((raw + kBlockAlignment - 1) & ~(kBlockAlignment - 1)));
}

// Frees the original malloc pointer, not the aligned Buffer().
dng_malloc_block::~dng_malloc_block() { std::free(fMalloc); }

dng_memory_block* dng_memory_allocator::Allocate(uint32_t size) {
    // The block is made with new, so the caller releases it with delete.
    return dng_guard_allocation([size]() -> dng_memory_block* { return new dng_malloc_block(size); });
}

void* dng_memory_allocator::Malloc(std::size_t size) { return std::malloc(size); }

void dng_memory_allocator::Free(void* p) { std::free(p); }

namespace {
// Constant-initialised and never destroyed: static objects may release blocks during exit.
union NeverDestroyedAllocator {
    dng_memory_allocator allocator;
    constexpr NeverDestroyedAllocator() : allocator() {}
    // The empty union destructor means the allocator's own destructor is never called.
    ~NeverDestroyedAllocator() {}
};
constinit NeverDestroyedAllocator gDefaultAllocatorStorage;
} // namespace

dng_memory_allocator& gDefaultDNGMemoryAllocator = gDefaultAllocatorStorage.allocator;
