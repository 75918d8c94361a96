// The MD5 digests that identify a negative's raw data, and their validation.
#include "dng/image/dng_negative.h"

#include "dng/foundation/dng_area_task.h"
#include "dng/foundation/dng_exceptions.h"
#include "dng/foundation/dng_memory.h"
#include "dng/foundation/dng_safe_arithmetic.h"
#include "dng/foundation/dng_tag_types.h"
#include "dng/foundation/dng_utils.h"
#include "dng/image/dng_host.h"
#include "dng/image/dng_image.h"
#include "dng/image/dng_jpeg_image.h"
#include "dng/image/dng_linearization_info.h"
#include "dng/image/dng_pixel_buffer.h"
#include "dng/image/dng_simple_image.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Side of the square tiles the new digest hashes; the constructor shrinks it per dimension to the
// image, so a 100 x 3000 image gets 100 x 256 tiles.
constexpr int32_t kDigestTileSize = 256;
// Rows per band in the classic digest's buffered path; the buffer holds this many full rows.
constexpr uint32_t kClassicBandRows = 16;
// A linearization table of at most 256 entries means the raw data is 8-bit indices.
constexpr uint32_t kByteTableLimit = 514;

// One-pass MD5 over a byte range.
dng_fingerprint MD5(const void* data, uint32_t length) {
    dng_md5_printer printer;
    printer.Process(data, length);
    return printer.Result();
}

// Hashes a's bytes followed by b's, so swapping the arguments gives a different result; this is
// how an image digest and its mask digest are joined.
dng_fingerprint MD5(const dng_fingerprint& a, const dng_fingerprint& b) {
    dng_md5_printer printer;
    printer.Process(a.data, sizeof(a.data));
    printer.Process(b.data, sizeof(b.data));
    return printer.Result();
}

// One MD5 per 256 x 256 tile, stored by tile index, then one MD5 over them all in index order.
class dng_find_new_raw_image_digest_task : public dng_area_task {
  public:
    // The tile size is clamped per dimension to the image, and the pixel size follows the
    // requested type, not the image's, so samples can be hashed narrowed or widened.
    dng_find_new_raw_image_digest_task(const dng_image& image, uint32_t pixelType)
        : dng_area_task("dng_find_new_raw_image_digest_task"), fImage(image), fPixelType(pixelType),
          fPixelSize(TagTypeSize(pixelType)), fTileSize(std::min(kDigestTileSize, int32_t(image.Height())),
                                                        std::min(kDigestTileSize, int32_t(image.Width()))) {
        // Each tile's digest lands at its own index, so any number of threads gives the same.
        // Granule and limit both at the tile size keep the runner's grid on the digest's tiles.
        fUnitCell = fTileSize;
        fMaxTileSize = fTileSize;
    }

    // Rejects any tile size but fTileSize, because ProcessArea derives a tile's grid position by
    // dividing by it. Counts round up, e.g. width 600 gives 3 tiles across, and one scratch buffer
    // per thread is sized for a full tile of all planes.
    void Start(uint32_t threadCount, const dng_rect&, const dng_point& tileSize,
               dng_memory_allocator* allocator, dng_abort_sniffer*) override {
        if (tileSize != fTileSize) ThrowProgramError();
        fTilesAcross = SafeUint32DivideUp(fImage.Width(), uint32_t(fTileSize.h));
        fTilesDown = SafeUint32DivideUp(fImage.Height(), uint32_t(fTileSize.v));
        const uint32_t tileCount = SafeUint32Mult(fTilesAcross, fTilesDown);
        // Sized before any ProcessArea call, so each tile writes its own slot without the vector
        // growing.
        dng_guard_allocation([&] { fTileHash.assign(tileCount, dng_fingerprint()); });
        const uint32_t bufferSize = ComputeBufferSize(fPixelType, fTileSize, fImage.Planes(), padNone);
        dng_memory_allocator& blocks = allocator ? *allocator : gDefaultDNGMemoryAllocator;
        fBuffers.clear();
        // A thread count of 0 still gets one buffer, and above 128 the count stops at 128;
        // ProcessArea picks a buffer by thread index modulo this count.
        for (uint32_t i = 0; i < std::clamp(threadCount, 1u, kMaxBuffers); ++i) {
            fBuffers.emplace_back(dng_guard_allocation([&] { return blocks.Allocate(bufferSize); }));
            if (!fBuffers.back()) ThrowMemoryFull();
        }
    }

    // Reads the tile into a scratch buffer, converting to fPixelType, and stores its MD5 at its
    // grid index; e.g. with bounds at the origin and 256 tiles, a tile at top 512 and left 256 in
    // a 600-wide image is row 2, col 1, index 7.
    void ProcessArea(uint32_t threadIndex, const dng_rect& tile, dng_abort_sniffer*) override {
        dng_memory_block& block = *fBuffers[threadIndex % fBuffers.size()];
        dng_pixel_buffer buffer(tile, 0, fImage.Planes(), fPixelType, dng_pixel_buffer::interleaved,
                                block.Buffer());
        fImage.Get(buffer);
        const uint32_t row = uint32_t(tile.t - fImage.Bounds().t) / uint32_t(fTileSize.v);
        const uint32_t col = uint32_t(tile.l - fImage.Bounds().l) / uint32_t(fTileSize.h);
        // Only the tile's own bytes are hashed, so an edge tile 88 columns wide hashes 256 x 88 x
        // planes x pixel size bytes.
        const uint32_t bytes =
            SafeUint32Mult(SafeUint32Mult3(tile.H(), tile.W(), fImage.Planes()), fPixelSize);
        fTileHash[row * fTilesAcross + col] = MD5(block.Buffer(), bytes);
    }

    // Valid only after every tile has been processed; hashing the tile digests in index order
    // keeps the result independent of which thread ran which tile.
    dng_fingerprint Result() const {
        dng_md5_printer printer;
        for (const dng_fingerprint& hash : fTileHash)
            printer.Process(hash.data, sizeof(hash.data));
        return printer.Result();
    }

  private:
    static constexpr uint32_t kMaxBuffers = 128;

    // Held by reference, so the image must outlive the task.
    const dng_image& fImage;
    uint32_t fPixelType;
    uint32_t fPixelSize;
    dng_point fTileSize;
    uint32_t fTilesAcross = 0;
    uint32_t fTilesDown = 0;
    std::vector<dng_fingerprint> fTileHash;
    std::vector<std::unique_ptr<dng_memory_block>> fBuffers;
};

} // namespace

// The host runs Start once and then ProcessArea for each tile of the bounds before Result combines
// the tile digests.
dng_fingerprint dng_negative::FindImageDigest(dng_host& host, const dng_image& image,
                                              uint32_t pixelType) const {
    dng_find_new_raw_image_digest_task task(image, pixelType);
    host.PerformAreaTask(task, image.Bounds());
    return task.Result();
}

// 16-bit raw data with a linearization table under 514 bytes (at most 256 two-byte entries) is
// hashed as bytes, one per sample.
dng_fingerprint dng_negative::ComputeNewRawImageDigest(dng_host& host) const {
    const dng_image& image = RawImage();
    uint32_t pixelType = image.PixelType();
    if (pixelType == ttShort && fLinearizationInfo && fLinearizationInfo->fLinearizationTable &&
        fLinearizationInfo->fLinearizationTable->LogicalSize() < kByteTableLimit)
        pixelType = ttByte;
    const dng_fingerprint imageDigest = FindImageDigest(host, image, pixelType);
    const dng_image* mask = RawTransparencyMask();
    if (!mask) return imageDigest;
    // With a mask the result is MD5(image digest, mask digest), the mask read in its own pixel
    // type.
    return MD5(imageDigest, FindImageDigest(host, *mask, mask->PixelType()));
}

// Hashes the samples row by row with planes interleaved; overflow is checked for width x planes x
// sample size x 16, e.g. width 6000, one plane and 16-bit samples give 12000 bytes a row and a
// 192000-byte buffer.
dng_fingerprint dng_negative::ComputeClassicRawImageDigest(dng_host& host) const {
    const dng_image& image = RawImage();
    // 8-bit samples are digested widened to 16 bits.
    const uint32_t pixelType = image.PixelType() == ttByte ? uint32_t(ttShort) : image.PixelType();
    const uint32_t sampleSize = TagTypeSize(pixelType);
    uint32_t rowStep = 0;
    uint32_t bufferSize = 0;
    if (!SafeUint32MultChecked(image.Width(), image.Planes(), &rowStep) ||
        !SafeUint32MultChecked(rowStep, sampleSize, &bufferSize) ||
        !SafeUint32MultChecked(bufferSize, kClassicBandRows, &bufferSize))
        ThrowOverflow("Arithmetic overflow computing buffer size.");
    dng_md5_printer printer;
    const dng_rect& bounds = image.Bounds();
    // An image held whole with its samples in that order is digested where it lies: the
    // digest is one serial pass beside the encoding, and a copy first makes it longer.
    const auto* whole = dynamic_cast<const dng_simple_image*>(&image);
    // Each row of such an image is one contiguous run, so hashing it in place feeds the same bytes
    // as the banded path; 8-bit images never qualify here, since pixelType is then 16-bit.
    if (whole && whole->PixelType() == pixelType && whole->Buffer().colStep == int32_t(image.Planes()) &&
        whole->Buffer().planeStep == 1) {
        for (int32_t row = bounds.t; row < bounds.b; ++row)
            printer.Process(whole->Buffer().ConstPixel(row, bounds.l, 0), rowStep * sampleSize);
        return printer.Result();
    }

    std::unique_ptr<dng_memory_block> block(host.Allocate(bufferSize));
    if (!block) ThrowMemoryFull();
    // The last band is cut at the bottom edge: a height of 100 gives six 16-row bands and one of 4
    // rows.
    for (int32_t top = bounds.t; top < bounds.b; top += int32_t(kClassicBandRows)) {
        const int32_t bottom = std::min(bounds.b, top + int32_t(kClassicBandRows));
        const dng_rect band(top, bounds.l, bottom, bounds.r);
        dng_pixel_buffer buffer(band, 0, image.Planes(), pixelType, dng_pixel_buffer::interleaved,
                                block->Buffer());
        image.Get(buffer);
        printer.Process(block->Buffer(), band.H() * rowStep * sampleSize);
    }
    return printer.Result();
}

// Cached once valid; float data or a mask switches to the new digest, which then fills both slots.
void dng_negative::FindRawImageDigest(dng_host& host) {
    if (fRawImageDigest.IsValid()) return;
    if (RawImage().PixelType() == ttFloat || RawTransparencyMask()) {
        FindNewRawImageDigest(host);
        fRawImageDigest = fNewRawImageDigest;
        return;
    }
    fRawImageDigest = ComputeClassicRawImageDigest(host);
}

// Computed once; a valid cached value is returned unchanged.
void dng_negative::FindNewRawImageDigest(dng_host& host) {
    if (fNewRawImageDigest.IsValid()) return;
    fNewRawImageDigest = ComputeNewRawImageDigest(host);
}

// Computed once, and it is a program error to ask for it with no raw JPEG image.
void dng_negative::FindRawJPEGImageDigest(dng_host& host) {
    if (fRawJPEGImageDigest.IsValid()) return;
    if (!fRawJPEGImage) ThrowProgramError("No raw JPEG image");
    fRawJPEGImageDigest = fRawJPEGImage->FindDigest(host);
}

// Clears the slot so the Find call recomputes it, and on an exception puts the stored value back
// before rethrowing. The classic digest also passes when bytes 4 to 15 match, or when the first
// four stored bytes read as little-endian 8; any other mismatch marks the negative damaged and
// leaves the computed value in the slot.
void dng_negative::ValidateStoredDigest(dng_host& host, bool isNewDigest, const dng_fingerprint& stored) {
    dng_fingerprint& slot = isNewDigest ? fNewRawImageDigest : fRawImageDigest;
    slot = dng_fingerprint();
    try {
        if (isNewDigest)
            FindNewRawImageDigest(host);
        else
            FindRawImageDigest(host);
    } catch (...) {
        slot = stored;
        throw;
    }
    if (slot == stored) return;
    if (!isNewDigest) {
        // Older writers differed only in the first four bytes, or wrote a marker value there.
        if (std::memcmp(stored.data + 4, slot.data + 4, 12) == 0) return;
        const uint32_t marker = uint32_t(stored.data[0]) | uint32_t(stored.data[1]) << 8 |
                                uint32_t(stored.data[2]) << 16 | uint32_t(stored.data[3]) << 24;
        if (marker == 8) return;
    }
    SetIsDamaged(true);
}

// Only checked when a stage-1 image exists and the negative is not a preview, and only when a
// digest was stored; a valid new digest is preferred over the classic one.
void dng_negative::ValidateRawImageDigest(dng_host& host) {
    if (!fStage1Image || fIsPreview) return;
    if (fRawImageDigest.IsNull() && fNewRawImageDigest.IsNull()) return;
    const bool isNewDigest = fNewRawImageDigest.IsValid();
    const dng_fingerprint stored = isNewDigest ? fNewRawImageDigest : fRawImageDigest;
    // Once a raw JPEG image or its digest is present, the stored digest is compared with the JPEG
    // digest instead of a recomputed raw digest.
    if (fRawJPEGImageDigest.IsNull() && !fRawJPEGImage) {
        ValidateStoredDigest(host, isNewDigest, stored);
        return;
    }
    FindRawJPEGImageDigest(host);
    if (fRawJPEGImageDigest != stored) SetIsDamaged(true);
}

// The stored ID is returned as is when null or when there are no enhance parameters; otherwise it
// is MD5(ID bytes, parameter bytes), and the stored field is left unchanged.
dng_fingerprint dng_negative::RawDataUniqueID() const {
    std::lock_guard<std::mutex> lock(fRawDataUniqueIDMutex);
    if (fRawDataUniqueID.IsNull() || fEnhanceParams.IsEmpty()) return fRawDataUniqueID;
    dng_md5_printer printer;
    printer.Process(fRawDataUniqueID.data, sizeof(fRawDataUniqueID.data));
    printer.Process(fEnhanceParams.Get(), fEnhanceParams.Length());
    return printer.Result();
}

void dng_negative::SetRawDataUniqueID(const dng_fingerprint& id) {
    std::lock_guard<std::mutex> lock(fRawDataUniqueIDMutex);
    fRawDataUniqueID = id;
}

// Hashes, in this order, a little-endian stream of the image digest, model name, eight crop
// rationals and the three opcode lists; reordering any of them changes every ID.
void dng_negative::FindRawDataUniqueID(dng_host& host) {
    if (RawDataUniqueID().IsValid()) return;
    dng_md5_printer_stream printer;
    printer.SetLittleEndian();
    // The new raw digest is used when there is no raw JPEG image or when a mask exists; otherwise
    // the JPEG digest is used.
    if (!fRawJPEGImage || RawTransparencyMask()) {
        FindNewRawImageDigest(host);
        printer.Put(fNewRawImageDigest.data, sizeof(fNewRawImageDigest.data));
    } else {
        FindRawJPEGImageDigest(host);
        printer.Put(fRawJPEGImageDigest.data, sizeof(fRawJPEGImageDigest.data));
    }
    printer.Put(fModelName.Get(), fModelName.Length());
    for (const dng_urational* r :
         {&fDefaultCropSizeH, &fDefaultCropSizeV, &fDefaultCropOriginH, &fDefaultCropOriginV,
          &fDefaultUserCropT, &fDefaultUserCropL, &fDefaultUserCropB, &fDefaultUserCropR}) {
        printer.Put_uint32(r->n);
        printer.Put_uint32(r->d);
    }
    fOpcodeList1.Write(printer);
    fOpcodeList2.Write(printer);
    fOpcodeList3.Write(printer);
    // The lock is held only while the result is stored, not during the hashing above.
    std::lock_guard<std::mutex> lock(fRawDataUniqueIDMutex);
    printer.Flush();
    fRawDataUniqueID = printer.Result();
}

// Clearing first is needed, since FindRawDataUniqueID returns early while an ID is valid.
void dng_negative::RecomputeRawDataUniqueID(dng_host& host) {
    SetRawDataUniqueID(dng_fingerprint());
    FindRawDataUniqueID(host);
}

// Never overwrites an existing digest and does nothing without data.
void dng_negative::FindOriginalRawFileDigest() {
    if (fOriginalRawFileDigest.IsNull() && fOriginalRawFileData)
        fOriginalRawFileDigest = MD5(fOriginalRawFileData->Buffer(), fOriginalRawFileData->LogicalSize());
}

// On a mismatch the stored digest is put back after the negative is marked damaged; a match leaves
// the recomputed, equal value.
void dng_negative::ValidateOriginalRawFileDigest() {
    if (fOriginalRawFileDigest.IsNull() || !fOriginalRawFileData) return;
    const dng_fingerprint stored = fOriginalRawFileDigest;
    fOriginalRawFileDigest = dng_fingerprint();
    FindOriginalRawFileDigest();
    if (fOriginalRawFileDigest != stored) {
        SetIsDamaged(true);
        fOriginalRawFileDigest = stored;
    }
}
