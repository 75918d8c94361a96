// The reading side of a directory: the image reader decides and moves the samples.
#include "dng/foundation/dng_exceptions.h"
#include "dng/foundation/dng_stream.h"
#include "dng/foundation/dng_tag_types.h"
#include "dng/image/dng_ifd.h"
#include "dng/image/dng_read_image.h"

#include <algorithm>

namespace {

// Offsets and counts are held in the directory up to 32, beyond that in the stream.
uint64_t HeldOrStored(dng_stream* stream, const uint64_t* held, uint32_t count, uint32_t type,
                      uint64_t position, uint32_t index) {
    // Up to kMaxHeldTiles the directory's own array answers, with no stream needed.
    if (count <= dng_ifd::kMaxHeldTiles) return held[index];
    // Without a stream, as CanRead passes, a list kept in the file cannot be read.
    if (!stream) ThrowBadFormat();
    // ttShort entries take 2 bytes, any other type 4; e.g. index 40 of a short list at P is read
    // at P + 80.
    const uint32_t size = type == ttShort ? 2 : 4;
    stream->SetReadPosition(position + uint64_t(index) * size);
    return size == 2 ? stream->Get_uint16() : stream->Get_uint32();
}

// Copies the geometry and sample fields, then lists one offset and byte count per tile, in tile
// order, with planes one after another when they are separate.
dng_read_layout LayoutOf(const dng_ifd& ifd, dng_stream* stream) {
    dng_read_layout layout;
    layout.fImageWidth = ifd.fImageWidth;
    layout.fImageLength = ifd.fImageLength;
    layout.fSamplesPerPixel = ifd.fSamplesPerPixel;
    std::copy(std::begin(ifd.fBitsPerSample), std::end(ifd.fBitsPerSample), layout.fBitsPerSample);
    std::copy(std::begin(ifd.fSampleFormat), std::end(ifd.fSampleFormat), layout.fSampleFormat);
    layout.fCompression = ifd.fCompression;
    layout.fPredictor = ifd.fPredictor;
    layout.fPlanarConfiguration = ifd.fPlanarConfiguration;
    layout.fUsesStrips = ifd.fUsesStrips;
    layout.fUsesTiles = ifd.fUsesTiles;
    layout.fTileWidth = ifd.fTileWidth;
    layout.fTileLength = ifd.fTileLength;
    layout.fRowInterleaveFactor = ifd.fRowInterleaveFactor;
    layout.fSubTileBlockRows = ifd.fSubTileBlockRows;
    layout.fSubTileBlockCols = ifd.fSubTileBlockCols;
    layout.fSampleBitShift = ifd.fSampleBitShift;

    const uint32_t tiles = ifd.TilesPerImage();
    // Held at 1 or more so the index arithmetic below never divides by zero when a tile side is 0.
    const uint32_t across = std::max(ifd.TilesAcross(), 1u);
    const uint32_t perPlane = across * std::max(ifd.TilesDown(), 1u);
    uint64_t heldCounts[dng_ifd::kMaxHeldTiles];
    // Widened copy, since HeldOrStored reads from a 64-bit array.
    std::copy(std::begin(ifd.fTileByteCount), std::end(ifd.fTileByteCount), heldCounts);
    for (uint32_t i = 0; i < tiles; ++i) {
        layout.fTileOffset.push_back(HeldOrStored(stream, ifd.fTileOffset,
                                                  std::max(ifd.fTileOffsetsCount, 1u), ifd.fTileOffsetsType,
                                                  ifd.fTileOffsetsOffset, i));
        // A directory filled by hand for uncompressed data may leave its counts to the layout.
        const uint32_t within = i % perPlane;
        // The position within its plane gives the tile's row and column; e.g. 4 across and 12 per
        // plane put tile 13 at row 0, column 1 of the second plane.
        const uint64_t count = ifd.fTileByteCountsCount == 0
                                   ? ifd.TileByteCount(ifd.TileArea(within / across, within % across))
                                   : HeldOrStored(stream, heldCounts, ifd.fTileByteCountsCount,
                                                  ifd.fTileByteCountsType, ifd.fTileByteCountsOffset, i);
        layout.fTileByteCount.push_back(count);
    }
    return layout;
}

} // namespace

// No stream is given, so only directories whose lists are held can be checked.
bool dng_ifd::CanRead() const {
    dng_read_image reader;
    return reader.CanRead(LayoutOf(*this, nullptr));
}

void dng_ifd::ReadImage(dng_host& host, dng_stream& stream, dng_image& image, dng_jpeg_image*,
                        dng_fingerprint* jpegDigest) const {
    dng_read_image reader;
    // The layout is rebuilt on every call, reading stored lists from this stream.
    reader.Read(host, LayoutOf(*this, &stream), stream, image, jpegDigest);
}
