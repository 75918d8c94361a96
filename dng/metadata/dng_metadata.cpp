/*
 * Holds everything about an image other than its pixels and keeps the EXIF, XMP and IPTC-IIM forms
 * of that data consistent. The maker note, both EXIF records, the IPTC block and the XMP are owned
 * through unique_ptrs, so Clone deep-copies each one that is present and leaves absent ones null.
 * The IPTC block travels with its source-file offset. An MD5 of the block is stored in the XMP.
 * SynchronizeMetadata, through dng_xmp::TakeIPTC, compares the block against that digest to decide
 * whether to merge it, and RebuildIPTC rebuilds the block from the XMP and stores the matching
 * digest.
 */
#include "dng/metadata/dng_metadata.h"

#include "dng/foundation/dng_date_time.h"
#include "dng/foundation/dng_exceptions.h"
#include "dng/foundation/dng_memory.h"
#include "dng/metadata/dng_exif.h"
#include "dng/metadata/dng_xmp.h"

namespace {
// A null block stays null; otherwise the block is copied into memory from the given allocator.
std::unique_ptr<dng_memory_block> CloneBlock(const std::unique_ptr<dng_memory_block>& block,
                                             dng_memory_allocator& allocator) {
    return std::unique_ptr<dng_memory_block>(block ? block->Clone(allocator) : nullptr);
}

template <typename T> std::unique_ptr<T> CloneObject(const std::unique_ptr<T>& object) {
    return std::unique_ptr<T>(object ? object->Clone() : nullptr);
}
} // namespace

dng_metadata::~dng_metadata() = default;

// The copy stays in a unique_ptr until the last step, so if any Clone below throws, the partly
// built object is freed. The private default constructor is used, so no host factories run and
// every field is then copied or cloned explicitly.
dng_metadata* dng_metadata::Clone(dng_memory_allocator& allocator) const {
    std::unique_ptr<dng_metadata> copy(dng_guard_allocation([] { return new dng_metadata; }));
    copy->fHasBaseOrientation = fHasBaseOrientation;
    copy->fBaseOrientation = fBaseOrientation;
    copy->fIsMakerNoteSafe = fIsMakerNoteSafe;
    copy->fMakerNote = CloneBlock(fMakerNote, allocator);
    copy->fExif = CloneObject(fExif);
    copy->fOriginalExif = CloneObject(fOriginalExif);
    copy->fIPTCBlock = CloneBlock(fIPTCBlock, allocator);
    copy->fIPTCOffset = fIPTCOffset;
    copy->fXMP = CloneObject(fXMP);
    copy->fEmbeddedXMPDigest = fEmbeddedXMPDigest;
    copy->fXMPPriority = fXMPPriority;
    copy->fSecondXMP = fSecondXMP;
    copy->fSourceMIME = fSourceMIME;
    return copy.release();
}

void dng_metadata::SetBaseOrientation(const dng_orientation& orientation) {
    fHasBaseOrientation = true;
    fBaseOrientation = orientation;
}

void dng_metadata::SetMakerNote(std::unique_ptr<dng_memory_block> block) { fMakerNote = std::move(block); }

void dng_metadata::ClearMakerNote() {
    fIsMakerNoteSafe = false;
    fMakerNote.reset();
}

void dng_metadata::ResetExif(std::unique_ptr<dng_exif> exif) { fExif = std::move(exif); }

void dng_metadata::ResetOriginalExif(std::unique_ptr<dng_exif> exif) { fOriginalExif = std::move(exif); }

void dng_metadata::ResetXMP(std::unique_ptr<dng_xmp> xmp) { fXMP = std::move(xmp); }

const void* dng_metadata::IPTCData() const { return fIPTCBlock ? fIPTCBlock->Buffer() : nullptr; }

uint32_t dng_metadata::IPTCLength() const { return fIPTCBlock ? fIPTCBlock->LogicalSize() : 0; }

// The stored offset is reported only while a block exists; with no block the answer is -1 whatever
// offset was last set.
int64_t dng_metadata::IPTCOffset() const { return fIPTCBlock ? fIPTCOffset : -1; }

// A block set without an offset gets -1, so IPTCOffset reports no source position for it.
void dng_metadata::SetIPTC(std::unique_ptr<dng_memory_block> block) { SetIPTC(std::move(block), -1); }

void dng_metadata::SetIPTC(std::unique_ptr<dng_memory_block> block, int64_t offset) {
    fIPTCBlock = std::move(block);
    fIPTCOffset = offset;
}

void dng_metadata::ClearIPTC() { SetIPTC(nullptr); }

dng_fingerprint dng_metadata::IPTCDigest(bool includePadding) const {
    uint32_t length = IPTCLength();
    if (length == 0) return dng_fingerprint();
    // Without padding, at most three trailing zeros are dropped, the most that padding to a
    // multiple of 4 adds. For example, a 10-byte block ending in two zeros hashes its first 8
    // bytes, and the loop stops at the first nonzero byte.
    const uint8_t* data = fIPTCBlock->Buffer_uint8();
    // TIFF writers pad the block to whole words.
    for (uint32_t removed = 0; !includePadding && removed < 3 && length > 0 && data[length - 1] == 0;
         ++removed)
        --length;
    dng_md5_printer printer;
    printer.Process(data, length);
    return printer.Result();
}

// Clearing first means that with no XMP, or an XMP that yields no IPTC, the metadata ends with no
// block. The digest of the new padded block is written into the XMP, so a later TakeIPTC finds a
// match and keeps the block instead of merging it again.
void dng_metadata::RebuildIPTC(dng_memory_allocator& allocator, bool padForTIFF) {
    ClearIPTC();
    if (!fXMP) return;
    fXMP->MakeIPTC(*this, allocator, padForTIFF);
    fXMP->SetIPTCDigest(IPTCDigest(true));
}

// Throws when there is no EXIF record. The original EXIF is cloned only when absent, so the first
// call captures the values before later syncs alter them. TakeIPTC may clear the IPTC block, and
// fXMPPriority decides whether the XMP or the base orientation wins.
void dng_metadata::SynchronizeMetadata() {
    if (!fExif) ThrowProgramError("Expected valid fExif field in dng_metadata::SynchronizeMetadata");
    if (!fOriginalExif) fOriginalExif.reset(fExif->Clone());
    if (!fXMP) return;
    fXMP->PrepareNamespaces();
    fXMP->TakeIPTC(*this);
    fXMP->SyncExif(*fExif);
    fXMP->SyncOrientation(*this, fXMPPriority);
}

// A single timestamp is taken and handed to every record, so the EXIF date and both XMP dates
// agree. A missing record is skipped.
void dng_metadata::UpdateDateTimeToNow() {
    dng_date_time_info now;
    CurrentDateTimeAndZone(now);
    if (fExif) fExif->SetDateTime(now);
    if (fXMP) {
        fXMP->UpdateDateTime(now);
        fXMP->UpdateMetadataDate(now);
    }
}
