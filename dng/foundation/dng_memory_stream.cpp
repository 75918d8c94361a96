/*
 * The stream holds its bytes in equal-size pages from the allocator, listed in a malloc'ed pointer
 * array that grows on demand. Reads, writes and large copies all split their byte range into
 * per-page pieces through ForEachPiece. Writes first extend the length through DoSetLength, which
 * adds pages until they cover it. As a result, any range within fMemoryStreamLength has pages
 * behind it. Shrinking the length keeps the pages; they are only released at destruction.
 */
#include "dng/foundation/dng_memory_stream.h"

#include "dng/foundation/KernelSuite.h"
#include "dng/foundation/dng_exceptions.h"
#include "dng/foundation/dng_memory.h"
#include "dng/foundation/dng_safe_arithmetic.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {
const char* const kPageListOverflow = "Arithmetic overflow in DoSetLength";
}

dng_memory_stream::dng_memory_stream(dng_memory_allocator& allocator, dng_abort_sniffer* sniffer,
                                     uint32_t pageSize)
    : dng_stream(sniffer, kDefaultBufferSize, kInvalidOffset), fAllocator(allocator),
      fPageSize(std::max(pageSize, 1u)) {}

dng_memory_stream::~dng_memory_stream() {
    // Pages are released with delete, so the allocator's blocks must be deletable that way.
    for (uint32_t i = 0; i < fPageCount; ++i)
        delete fPageList[i];
    std::free(fPageList);
}

template <typename Visit> void dng_memory_stream::ForEachPiece(uint64_t offset, uint64_t count, Visit visit) {
    while (count > 0) {
        const uint64_t page = offset / fPageSize;
        const uint32_t inPage = uint32_t(offset % fPageSize);
        // With 65536-byte pages, offset 65530 and count 20 give a 6-byte piece in page 0, then a
        // 14-byte piece at the start of page 1.
        const uint32_t piece = uint32_t(std::min<uint64_t>(count, fPageSize - inPage));
        visit(fPageList[page]->Buffer_uint8() + inPage, piece);
        offset += piece;
        count -= piece;
    }
}

void dng_memory_stream::DoRead(void* data, uint32_t count, uint64_t offset) {
    // Written as count > length - offset so the bound check cannot overflow.
    if (offset > fMemoryStreamLength || count > fMemoryStreamLength - offset) ThrowEndOfFile();
    auto* out = static_cast<uint8_t*>(data);
    ForEachPiece(offset, count, [&](uint8_t* page, uint32_t n) {
        gKernelSuite.SuiteCopyBytes(page, out, n);
        out += n;
    });
}

void dng_memory_stream::AddPage() {
    if (fPageCount == fPagesAllocated) {
        uint32_t grown, doubled, capacity, bytes;
        if (!SafeUint32AddChecked(fPageCount, 32, &grown) ||
            !SafeUint32MultChecked(fPagesAllocated, 2, &doubled))
            ThrowOverflow(kPageListOverflow);
        // Capacity grows to the larger of count + 32 and double the old size: 0 slots become 32,
        // then 64, then 128.
        capacity = std::max(grown, doubled);
        if (!SafeUint32MultChecked(capacity, uint32_t(sizeof(dng_memory_block*)), &bytes))
            ThrowOverflow(kPageListOverflow);
        auto** list = static_cast<dng_memory_block**>(std::malloc(bytes));
        if (!list) ThrowMemoryFull();
        if (fPageCount) std::memcpy(list, fPageList, fPageCount * sizeof(dng_memory_block*));
        std::free(fPageList);
        fPageList = list;
        fPagesAllocated = capacity;
    }
    // The count is raised only after Allocate succeeds, so a throw leaves the list consistent.
    fPageList[fPageCount] = fAllocator.Allocate(fPageSize);
    ++fPageCount;
}

void dng_memory_stream::DoSetLength(uint64_t length) {
    // A limit of 0 means no limit.
    if (fLengthLimit && length > fLengthLimit)
        Throw_dng_error(dng_error_end_of_file, "dng_memory_stream::fLengthLimit");
    // The product is taken in 64 bits, so many large pages cannot wrap.
    while (uint64_t(fPageCount) * fPageSize < length)
        AddPage();
    fMemoryStreamLength = length;
}

void dng_memory_stream::DoWrite(const void* data, uint32_t count, uint64_t offset) {
    // Rejects offset + count past UINT64_MAX before it is used as the new length.
    if (offset > UINT64_MAX - count) ThrowOverflow(kPageListOverflow);
    DoSetLength(std::max(fMemoryStreamLength, offset + count));
    const auto* in = static_cast<const uint8_t*>(data);
    ForEachPiece(offset, count, [&](uint8_t* page, uint32_t n) {
        gKernelSuite.SuiteCopyBytes(in, page, n);
        in += n;
    });
}

void dng_memory_stream::CopyToStream(dng_stream& destination, uint64_t count) {
    // Copies below 64 KiB go through the stream's generic path; larger ones are put straight from
    // the pages.
    if (count < 65536) {
        dng_stream::CopyToStream(destination, count);
        return;
    }
    // Flushing first sends bytes still in the stream buffer to the pages before they are read
    // directly.
    Flush();
    const uint64_t start = Position();
    if (start > Length() || count > Length() - start) ThrowEndOfFile();
    ForEachPiece(start, count, [&](uint8_t* page, uint32_t n) { destination.Put(page, n); });
    // Leaves the position after the copied bytes, as a normal read would.
    SetReadPosition(start + count);
}
