// The image data of a directory: tiles and strips read from the image, predicted, compressed
// and written strictly in tile-index order, by one thread or by several.
#include "dng/write/dng_image_writer.h"

#include "dng/foundation/dng_abort_sniffer.h"
#include "dng/foundation/dng_area_task.h"
#include "dng/foundation/dng_exceptions.h"
#include "dng/foundation/dng_memory.h"
#include "dng/foundation/dng_memory_stream.h"
#include "dng/foundation/dng_mutex.h"
#include "dng/foundation/dng_safe_arithmetic.h"
#include "dng/foundation/dng_stream.h"
#include "dng/foundation/dng_tag_types.h"
#include "dng/image/dng_host.h"
#include "dng/image/dng_ifd.h"
#include "dng/image/dng_image.h"
#include "dng/image/dng_lzw.h"
#include "dng/image/dng_pixel_buffer.h"
#include "dng/image/dng_read_image.h"
#include "dng/image/dng_tile_coding.h"
#include "dng/write/dng_lossless_jpeg.h"
#include "dng/write/dng_tag_sets.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>
#include <zlib.h>

namespace {

// Turns each directory's image into stored tile data: a tile, or a band of rows when uncompressed,
// is read into a scratch block, optionally permuted into sub-tile blocks, converted to the file's
// float width, run through the predictor, widened or regrouped, then stored raw or LZW-, deflate-
// or lossless-JPEG-coded. WriteImage chooses a serial loop reusing one set of four scratch blocks,
// or a threaded task whose threads own their blocks and encode whole tiles into memory streams.
// Either way tiles reach the stream in row-major index order, each placement recorded through
// RecordTilePlacement, odd lengths padded by one byte.
constexpr uint32_t kUncompressedPieceBytes = 131072;

// Owns the four per-encoder scratch blocks; raw holds the same pointers so they can be passed as
// the array WriteOneTile takes.
struct TileBuffers {
    std::unique_ptr<dng_memory_block> block[4];
    dng_memory_block* raw[4] = {};

    TileBuffers(dng_host& host, uint32_t uncompressedSize, uint32_t compressedSize, uint32_t widenedSize) {
        // Both the pixel block and the sub-tile block hold one uncompressed piece, since
        // ToSubTileBlocks copies the whole piece from one into the other; a zero size for the
        // codec or widened block still yields a one-byte allocation.
        const uint32_t sizes[4] = {uncompressedSize, uncompressedSize, std::max(compressedSize, 1u),
                                   std::max(widenedSize, 1u)};
        for (int i = 0; i < 4; ++i) {
            block[i].reset(host.Allocate(std::max(sizes[i], 1u)));
            // A null allocation becomes a memory-full error here, so EncodeTile can use every
            // block without checking.
            if (!block[i]) ThrowMemoryFull();
            raw[i] = block[i].get();
        }
    }
};

// Bytes in one interleaved row of a full-width tile, through SafeUint32Mult3; e.g. width 256, 3
// planes, 2-byte samples gives 1536.
uint32_t RowBytes(const dng_ifd& ifd, const dng_image& image) {
    return SafeUint32Mult3(ifd.fTileWidth, image.Planes(), image.PixelSize());
}

// Compressed tiles are always coded whole; only uncompressed ones are split into bands of about
// kUncompressedPieceBytes, which keeps the scratch blocks small.
uint32_t RowsPerPiece(const dng_ifd& ifd, const dng_image& image) {
    uint32_t rows = ifd.fTileLength;
    if (ifd.fCompression == 1) {
        const uint32_t rowBytes = std::max(RowBytes(ifd, image), 1u);
        // E.g. 1536-byte rows: 131072 / 1536 = 85 rows, capped by the tile length, at least one
        // row.
        rows = std::min(std::max(kUncompressedPieceBytes / rowBytes, 1u), ifd.fTileLength);
        const uint32_t block = std::max(ifd.fSubTileBlockRows, 1u);
        rows = std::max(rows, block);
        // Raised to at least one sub-tile block and rounded down to a whole number of blocks, so
        // EncodeTile's divisibility check passes for full pieces; with 2-row blocks, 85 becomes
        // 84.
        rows -= rows % block;
    }
    return rows;
}

uint32_t WidenedSize(const dng_ifd& ifd, uint32_t uncompressedSize) {
    // Only lossless JPEG widens 8-bit samples to 16 bits, which needs twice the piece size; other
    // codecs get zero, which TileBuffers turns into a one-byte block.
    return ifd.fCompression == 7 ? SafeUint32Mult(uncompressedSize, 2) : 0;
}

// The task that encodes tiles on several threads and writes them in index order.
class dng_write_tiles_task : public dng_area_task {
  public:
    // Runs only with whole tiles as pieces, so each tile is one EncodeTile call; record is called
    // with (index, start, end) by whichever thread writes the tile.
    dng_write_tiles_task(dng_image_writer& writer, dng_host& host, const dng_ifd& ifd,
                         dng_basic_tag_set& /* the tile offsets are recorded through `record` */,
                         dng_stream& stream, const dng_image& image, uint32_t fakeChannels,
                         uint32_t tilesDown, uint32_t tilesAcross, uint32_t uncompressedSize,
                         uint32_t compressedSize, std::function<void(uint32_t, uint64_t, uint64_t)> record)
        : dng_area_task("dng_write_tiles_task"), fWriter(writer), fHost(host), fIFD(ifd), fStream(stream),
          fImage(image), fFakeChannels(fakeChannels), fTilesDown(tilesDown), fTilesAcross(tilesAcross),
          fUncompressedSize(uncompressedSize), fCompressedSize(compressedSize), fRecord(std::move(record)),
          fMutex("dng_write_tiles_task", 0x70000000) {
        // With these settings the area that WriteTilesThreaded passes splits into 16-by-16 cells,
        // one per wanted thread; the cell itself is ignored, since each call pulls tile indices
        // from the shared counter.
        fMinTaskArea = 256;
        // One slot per tile, empty until that tile is handed in and again once it has been
        // written.
        fFinished.resize(size_t(tilesDown) * tilesAcross);
        fUnitCell = dng_point(16, 16);
        fMaxTileSize = dng_point(16, 16);
    }

    // The area argument is unused; every call runs the same loop until no tile indices remain.
    void ProcessArea(uint32_t, const dng_rect&, dng_abort_sniffer* sniffer) override {
        try {
            Work(sniffer);
        } catch (...) {
            // Any failure sets fAbort under the lock, so other threads drop their next finished
            // tile and the writing thread stops after its current one, then the error is rethrown.
            dng_scoped_mutex_lock lock(fMutex);
            fAbort = true;
            throw;
        }
    }

  private:
    void Work(dng_abort_sniffer* sniffer) {
        // A host per call, sharing the caller's allocator but using this thread's abort sniffer,
        // and its own scratch blocks, so encoders share no mutable buffers.
        dng_host privateHost(&fHost.Allocator(), sniffer);
        TileBuffers buffers(privateHost, fUncompressedSize, fCompressedSize,
                            WidenedSize(fIFD, fUncompressedSize));
        const uint32_t total = fTilesDown * fTilesAcross;
        for (;;) {
            // The atomic counter hands each index to exactly one thread, without the lock.
            const uint32_t index = fNextTile.fetch_add(1);
            if (index >= total) return;
            // Row-major index: with 4 tiles across, index 6 is row 1, column 2.
            const dng_rect area = fIFD.TileArea(index / fTilesAcross, index % fTilesAcross);
            auto tileStream = std::make_unique<dng_memory_stream>(privateHost.Allocator(), sniffer, 65536);
            // The memory stream takes the destination's byte order, because EncodeTile and
            // SwapToStreamOrder decide byte layout from the stream they write to; the tile's bytes
            // then copy over unchanged.
            tileStream->SetBigEndian(fStream.BigEndian());
            fWriter.EncodeTile(privateHost, fIFD, *tileStream, fImage, area, fFakeChannels, *buffers.raw[0],
                               *buffers.raw[1], *buffers.raw[2], *buffers.raw[3]);
            // A finished tile waits for those before it. One thread at a time writes every tile
            // that is ready, in index order, with the lock let go while it writes: the others
            // only hand their tiles in and go on encoding.
            std::unique_ptr<dng_memory_stream> next;
            uint32_t nextIndex = 0;
            {
                dng_scoped_mutex_lock lock(fMutex);
                // After a failure elsewhere this tile is discarded and the thread stops.
                if (fAbort) return;
                fFinished[index] = std::move(tileStream);
                // A handed-in tile is never left behind: the writer checks for ready tiles under
                // this same lock before clearing fWriting, so either it sees the tile or this
                // thread sees fWriting cleared.
                if (fWriting) continue;
                // If the next tile in order is still being encoded, whoever hands that tile in
                // later will start the writing.
                if (!TakeNextReady(next, nextIndex)) continue;
                // Set under the lock, making this thread the only one touching fStream and the tag
                // set until it clears the flag.
                fWriting = true;
            }
            WriteReady(std::move(next), nextIndex);
        }
    }

    // Under the lock: the next tile in index order, when it is done.
    bool TakeNextReady(std::unique_ptr<dng_memory_stream>& tile, uint32_t& index) {
        // False past the last tile or while the next tile in order is not handed in yet.
        if (fNextToWrite >= fFinished.size() || !fFinished[fNextToWrite]) return false;
        index = fNextToWrite++;
        // Moving the stream out empties the slot, so its memory is released once written instead
        // of at the end of the task.
        tile = std::move(fFinished[index]);
        return true;
    }

    // The writer's turn: writes the tile it holds and those that become ready meanwhile.
    void WriteReady(std::unique_ptr<dng_memory_stream> tile, uint32_t index) {
        for (;;) {
            try {
                // A failed copy or a too-big placement must clear fWriting before rethrowing;
                // ProcessArea then sets fAbort.
                WriteFinished(*tile, index);
            } catch (...) {
                dng_scoped_mutex_lock lock(fMutex);
                fWriting = false;
                throw;
            }
            // The finished memory stream is freed before the lock is taken again.
            tile.reset();
            dng_scoped_mutex_lock lock(fMutex);
            // Clearing fWriting in the same lock hold as the failed check lets a thread handing in
            // the missing tile right afterwards become the writer.
            if (fAbort || !TakeNextReady(tile, index)) {
                fWriting = false;
                return;
            }
        }
    }

    void WriteFinished(dng_memory_stream& tileStream, uint32_t index) {
        const uint64_t length = tileStream.Length();
        const uint64_t start = fStream.Position();
        tileStream.SetReadPosition(0);
        tileStream.CopyToStream(fStream, length);
        // The recorded end precedes the pad byte, so the byte count covers only the tile's own
        // data.
        fRecord(index, start, fStream.Position());
        // An odd-length tile gets one zero byte so the next tile starts at an offset of the same
        // parity as this one.
        if (length & 1) fStream.Put_uint8(0);
    }

    dng_image_writer& fWriter;
    dng_host& fHost;
    const dng_ifd& fIFD;
    dng_stream& fStream;
    const dng_image& fImage;
    uint32_t fFakeChannels;
    uint32_t fTilesDown;
    uint32_t fTilesAcross;
    uint32_t fUncompressedSize;
    uint32_t fCompressedSize;
    std::function<void(uint32_t, uint64_t, uint64_t)> fRecord;
    std::atomic<uint32_t> fNextTile{0};
    dng_mutex fMutex;
    bool fAbort = false;
    bool fWriting = false; // a thread is writing ready tiles
    uint32_t fNextToWrite = 0;
    std::vector<std::unique_ptr<dng_memory_stream>> fFinished;
};

} // namespace

// Called once per tile, by the serial loop or by the task's single writing thread, so tag-set
// updates never overlap.
void dng_image_writer::RecordTilePlacement(dng_basic_tag_set& basic, uint32_t tileIndex, uint64_t start,
                                           uint64_t end) const {
    // Offsets and counts are 32-bit in the file: nothing may lie at or beyond 4 GiB.
    if (end >= (uint64_t(1) << 32) || end < start) Throw_dng_error(fTooBigCode);
    // Because end is below 2^32 and start is not above end, both fit in 32 bits; e.g. start
    // 4294967000 with end 4294967400 throws the too-big code, 100013 or 100014.
    basic.SetTileOffset(tileIndex, uint32_t(start));
    basic.SetTileByteCount(tileIndex, uint32_t(end - start));
}

// Headroom added to a piece of n bytes to size the compressed block: deflate n + n/256 + 64, so
// 65536 gets 65856 more; LZW 2n + 1024; lossless JPEG 2n for samples of at most 8 bits.
uint32_t dng_image_writer::ExtraBufferSize(const dng_ifd& ifd, uint32_t n) const {
    switch (ifd.fCompression) {
    case 8:
        return SafeUint32Add(SafeUint32Add(n, n / 256), 64);
    case 7:
        return ifd.fBitsPerSample[0] <= 8 ? SafeUint32Mult(n, 2) : 0;
    case 5:
        return SafeUint32Add(SafeUint32Mult(n, 2), 1024);
    default:
        return 0;
    }
}

// Applies the directory's predictor to the buffer in place; float predictors also turn the buffer
// into a byte buffer, which later steps must take into account.
void dng_image_writer::ApplyPredictor(dng_host&, const dng_ifd& ifd, dng_pixel_buffer& buffer,
                                      dng_memory_block& scratch) {
    // Predictor 1 leaves the samples untouched.
    if (ifd.fPredictor == 1) return;
    if (buffer.rowStep < 0) ThrowProgramError("Row step may not be negative");
    uint32_t columns;
    bool isFloat = false;
    switch (ifd.fPredictor) {
    case cpHorizontalDifference:
        columns = 1;
        break;
    case cpHorizontalDifferenceX2:
        columns = 2;
        break;
    case cpHorizontalDifferenceX4:
        columns = 4;
        break;
    case cpFloatingPoint:
        columns = 1;
        isFloat = true;
        break;
    case cpFloatingPointX2:
        columns = 2;
        isFloat = true;
        break;
    case cpFloatingPointX4:
        columns = 4;
        isFloat = true;
        break;
    default:
        ThrowProgramError();
    }
    const uint32_t rows = buffer.area.H();
    const uint32_t rowSamples = buffer.area.W() * buffer.planes;
    // Each sample is differenced against the same plane's sample columns pixels earlier; e.g. 3
    // planes with the X2 predictor gives a step of 6.
    const uint32_t step = columns * buffer.planes;
    if (isFloat) {
        // The samples' own width: 24-bit floats lie in a byte buffer, three bytes each.
        const uint32_t bytes = (ifd.fBitsPerSample[0] + 7) / 8;
        if (bytes == 0 || (rowSamples * buffer.pixelSize) % bytes) ThrowProgramError();
        // E.g. a 256-wide, one-plane 24-bit tile arrives as 768 one-byte planes: 768 / 3 = 256
        // samples, byteStep = columns × 1; for 32-bit floats, samples = rowSamples.
        const uint32_t samples = rowSamples * buffer.pixelSize / bytes;
        // The step counts the row's pixels' samples, not the bytes a 24-bit sample was split into.
        const uint32_t byteStep = columns * (samples / buffer.area.W());
        // The scratch block must hold one row's bytes, which the row coder reorders through.
        if (scratch.LogicalSize() < uint64_t(samples) * bytes) ThrowProgramError();
        // Rows are reached through DirtyPixel, so row steps wider than the data are allowed here.
        for (uint32_t row = 0; row < rows; ++row)
            EncodeFloatPredictorRow(static_cast<uint8_t*>(buffer.DirtyPixel(buffer.area.t + int32_t(row),
                                                                            buffer.area.l, buffer.plane)),
                                    samples, bytes, byteStep, buffer.pixelSize == 1, scratch.Buffer_uint8());
        // What goes on is bytes, already in their final order.
        buffer.planes *= buffer.pixelSize;
        // E.g. one plane of 32-bit floats becomes 4 byte planes with a column step of 4 and a row
        // step of 4W, and since pixelSize is now 1 no byte swap follows.
        buffer.colStep *= int32_t(buffer.pixelSize);
        buffer.rowStep *= int32_t(buffer.pixelSize);
        buffer.pixelType = ttByte;
        buffer.pixelSize = 1;
        return;
    }
    void* data = buffer.DirtyPixel(buffer.area.t, buffer.area.l, buffer.plane);
    // The row differencers walk rows back to back, so rows must be packed without gaps.
    if (uint32_t(buffer.rowStep) != rowSamples) ThrowProgramError();
    switch (buffer.pixelSize) {
    case 1:
        DifferenceRows8(static_cast<uint8_t*>(data), rows, rowSamples, step);
        break;
    case 2:
        DifferenceRows16(static_cast<uint16_t*>(data), rows, rowSamples, step);
        break;
    case 4:
        DifferenceRows32(static_cast<uint32_t*>(data), rows, rowSamples, step);
        break;
    default:
        ThrowProgramError();
    }
}

void dng_image_writer::SwapToStreamOrder(dng_stream& stream, dng_pixel_buffer& buffer) {
    // Only when the stream's byte order differs from the host's and samples are wider than one
    // byte; e.g. 0x1234 is written as 0x3412.
    if (!stream.SwapBytes() || buffer.pixelSize == 1) return;
    // Swaps area width × planes samples per row, starting from the row's left pixel.
    const uint32_t n = buffer.area.W() * buffer.planes;
    for (int32_t row = buffer.area.t; row < buffer.area.b; ++row) {
        if (buffer.pixelSize == 2) {
            uint16_t* p = buffer.DirtyPixelAs<uint16_t>(row, buffer.area.l, buffer.plane);
            for (uint32_t i = 0; i < n; ++i)
                p[i] = uint16_t((p[i] >> 8) | (p[i] << 8));
        } else if (buffer.pixelSize == 4) {
            uint32_t* p = buffer.DirtyPixelAs<uint32_t>(row, buffer.area.l, buffer.plane);
            for (uint32_t i = 0; i < n; ++i)
                p[i] = __builtin_bswap32(p[i]);
        }
    }
}

void dng_image_writer::CompressAndWrite(dng_host&, const dng_ifd& ifd, dng_stream& stream,
                                        dng_pixel_buffer& buffer, dng_memory_block& compressed) {
    const uint32_t rows = buffer.area.H();
    const uint32_t cols = buffer.area.W();
    const uint32_t rowSamples = cols * buffer.planes;
    const uint32_t compression = ifd.fCompression;
    // Lossless JPEG writes straight to the stream, using the buffer's own steps; the compressed
    // block is not used.
    if (compression == 7) {
        if (buffer.pixelSize != 2) ThrowProgramError("Lossless JPEG needs 16-bit samples");
        EncodeLosslessJpeg(buffer.ConstPixelAs<uint16_t>(buffer.area.t, buffer.area.l, buffer.plane), rows,
                           cols, buffer.planes, ifd.fBitsPerSample[0], buffer.rowStep, buffer.colStep,
                           stream);
        return;
    }
    if (compression != 1 && compression != 5 && compression != 8) ThrowProgramError();

    // The bytes as they go into the file: 8-bit output of 16-bit samples keeps the low byte,
    // wider samples take the stream's byte order.
    if (ifd.fBitsPerSample[0] == 8 && buffer.pixelSize == 2) {
        // Narrowing in place never overtakes unread data: row k's bytes end at (k+1) × rowSamples,
        // while its 16-bit samples start at 2k × rowStep or later, with rowStep at least
        // rowSamples.
        for (uint32_t row = 0; row < rows; ++row) {
            const int32_t r = buffer.area.t + int32_t(row);
            const uint16_t* from = buffer.ConstPixelAs<uint16_t>(r, buffer.area.l, buffer.plane);
            uint8_t* to =
                static_cast<uint8_t*>(buffer.DirtyPixel(buffer.area.t, buffer.area.l, buffer.plane)) +
                uint64_t(row) * rowSamples;
            for (uint32_t i = 0; i < rowSamples; ++i)
                to[i] = uint8_t(from[i]);
        }
        buffer.pixelType = ttByte;
        buffer.pixelSize = 1;
        // The narrowed rows are packed, which the next check relies on.
        buffer.rowStep = int32_t(rowSamples);
    } else {
        SwapToStreamOrder(stream, buffer);
    }
    const uint8_t* bytes =
        static_cast<const uint8_t*>(buffer.ConstPixel(buffer.area.t, buffer.area.l, buffer.plane));
    const uint32_t rowBytes = rowSamples * buffer.pixelSize;
    // All three codecs read size contiguous bytes, so rows must be packed; fake channels keep
    // this, since 256 wide with 2 fake channels is 128 pixels of 2 planes, still 256 samples.
    if (uint32_t(buffer.rowStep) * buffer.pixelSize != rowBytes) ThrowProgramError();
    const uint32_t size = SafeUint32Mult(rowBytes, rows);

    switch (compression) {
    case 1:
        stream.Put(bytes, size);
        return;
    case 5: {
        // EncodeLZW gets the block's capacity and returns how many bytes it produced.
        const uint32_t written = EncodeLZW(bytes, size, compressed.Buffer_uint8(), compressed.LogicalSize());
        stream.Put(compressed.Buffer(), written);
        return;
    }
    default: {
        // Qualities 1 to 9 are passed to zlib as the level; anything else uses zlib's default
        // level.
        const int level = ifd.fCompressionQuality >= 1 && ifd.fCompressionQuality <= 9
                              ? ifd.fCompressionQuality
                              : Z_DEFAULT_COMPRESSION;
        // Passed in as the capacity and set by compress2 to the bytes actually produced.
        uLongf destBytes = compressed.LogicalSize();
        const int status = compress2(compressed.Buffer_uint8(), &destBytes, bytes, size, level);
        // A too-small output block surfaces as an overflow error; any other zlib failure is
        // reported as memory full.
        if (status == Z_BUF_ERROR) Throw_dng_error(dng_error_overflow, "Compression output buffer overflow");
        if (status != Z_OK) ThrowMemoryFull();
        stream.Put(compressed.Buffer(), uint32_t(destBytes));
        return;
    }
    }
}

// Encodes one piece of a tile, given by tileArea, and appends it to the stream; the uncompressed
// and sub-tile blocks must each hold a piece, the widened one twice that for lossless JPEG.
void dng_image_writer::EncodeTile(dng_host& host, const dng_ifd& ifd, dng_stream& stream,
                                  const dng_image& image, const dng_rect& tileArea, uint32_t fakeChannels,
                                  dng_memory_block& uncompressed, dng_memory_block& subTile,
                                  dng_memory_block& compressed, dng_memory_block& widened) {
    dng_pixel_buffer buffer(tileArea, 0, image.Planes(), image.PixelType(), dng_pixel_buffer::interleaved,
                            uncompressed.Buffer());
    // Areas running past the image's edge are filled through the edge_repeat mode, so edge tiles
    // are always full size.
    image.Get(buffer, dng_image::edge_repeat, 1, 1);
    // Whichever of the two piece-sized blocks does not hold the pixels becomes the predictor's
    // scratch.
    dng_memory_block* spare = &subTile;

    const uint32_t blockRows = std::max(ifd.fSubTileBlockRows, 1u);
    const uint32_t blockCols = std::max(ifd.fSubTileBlockCols, 1u);
    if (blockRows > 1 || blockCols > 1) {
        // Same area and steps, the pixels permuted: the predictor and the coder see rows of
        // the tile's width, which is how a reader undoes them.
        if (tileArea.H() % blockRows || tileArea.W() % blockCols)
            ThrowProgramError("Sub-tile blocks do not divide the tile");
        ToSubTileBlocks(uncompressed.Buffer_uint8(), subTile.Buffer_uint8(), tileArea.H(), tileArea.W(),
                        image.Planes() * image.PixelSize(), blockRows, blockCols);
        buffer.data = subTile.Buffer();
        spare = &uncompressed;
    }

    // Counted in samples before any float narrowing, so it matches the original float layout.
    const uint32_t count = tileArea.H() * tileArea.W() * image.Planes();
    if (image.PixelType() == ttFloat && ifd.fBitsPerSample[0] == 16) {
        // In place: each half lands no later than the float it came from.
        const float* from = static_cast<const float*>(buffer.data);
        uint16_t* to = static_cast<uint16_t*>(buffer.data);
        // Each half is written at byte 2i, the float it replaces at byte 4i, so no unread float is
        // overwritten.
        for (uint32_t i = 0; i < count; ++i)
            to[i] = FloatToHalf(from[i]);
        buffer.pixelType = ttShort;
        buffer.pixelSize = 2;
    } else if (image.PixelType() == ttFloat && ifd.fBitsPerSample[0] == 24) {
        // Sign and exponent first where the file's order or the float predictor wants it.
        const bool msbFirst =
            stream.BigEndian() || ifd.fPredictor == 3 || ifd.fPredictor == 34894 || ifd.fPredictor == 34895;
        const float* from = static_cast<const float*>(buffer.data);
        uint8_t* to = static_cast<uint8_t*>(buffer.data);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t v = FloatToFP24(from[i]);
            const uint8_t b[3] = {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
            // E.g. v = 0x123456 is stored as 12 34 56 MSB-first, otherwise as 56 34 12; writing at
            // byte 3i never passes the float at byte 4i.
            to[3 * i] = msbFirst ? b[0] : b[2];
            to[3 * i + 1] = b[1];
            to[3 * i + 2] = msbFirst ? b[2] : b[0];
        }
        buffer.pixelType = ttByte;
        buffer.pixelSize = 1;
        // Each float becomes three one-byte planes, e.g. 2 planes become 6, with steps scaled to
        // match.
        buffer.planes *= 3;
        buffer.colStep *= 3;
        buffer.rowStep *= 3;
    } else if (image.PixelType() == ttFloat && ifd.fBitsPerSample[0] != 32) {
        ThrowProgramError("Float samples of this width");
    }

    // The predictor runs on the final sample layout, after any sub-tile permutation or float
    // narrowing.
    ApplyPredictor(host, ifd, buffer, *spare);

    if (ifd.fCompression == 7 && buffer.pixelSize == 1) {
        // Lossless JPEG codes 16-bit samples: widen 8-bit data first.
        const uint8_t* source = static_cast<const uint8_t*>(buffer.data);
        uint16_t* target = widened.Buffer_uint16();
        for (uint32_t i = 0; i < count; ++i)
            target[i] = source[i];
        // The data now lives in the widened block, which is twice the piece size.
        buffer.data = target;
        buffer.pixelType = ttShort;
        buffer.pixelSize = 2;
    }
    if (fakeChannels > 1) {
        // A mosaic row is coded as pixels of several interleaved channels.
        if (tileArea.W() % fakeChannels) ThrowProgramError("Tile width not a multiple of the fake channels");
        // E.g. a 256-wide tile with 2 fake channels is coded as 128 pixels, each carrying both
        // channels' samples side by side.
        buffer.area.r = buffer.area.l + int32_t(tileArea.W() / fakeChannels);
        buffer.planes *= fakeChannels;
        buffer.colStep *= int32_t(fakeChannels);
    }
    CompressAndWrite(host, ifd, stream, buffer, compressed);
}

void dng_image_writer::WriteOneTile(dng_host& host, const dng_ifd& ifd, dng_basic_tag_set& basic,
                                    dng_stream& stream, const dng_image& image, uint32_t tileIndex,
                                    const dng_rect& tileArea, uint32_t rowsPerPiece, uint32_t fakeChannels,
                                    dng_memory_block* buffers[4]) {
    // A tile may be several pieces; its placement covers all of them, from this position to the
    // end of the last piece.
    const uint64_t start = stream.Position();
    for (int32_t top = tileArea.t; top < tileArea.b; top += int32_t(rowsPerPiece)) {
        dng_rect piece = tileArea;
        piece.t = top;
        // The last piece may be shorter: 256-row tiles with 84-row pieces give 84, 84, 84 and 4
        // rows.
        piece.b = std::min(tileArea.b, top + int32_t(rowsPerPiece));
        // Checked between pieces, so a cancel takes effect before the next piece is read and
        // encoded.
        host.SniffForAbort();
        EncodeTile(host, ifd, stream, image, piece, fakeChannels, *buffers[0], *buffers[1], *buffers[2],
                   *buffers[3]);
    }
    const uint64_t end = stream.Position();
    RecordTilePlacement(basic, tileIndex, start, end);
    if ((end - start) & 1) stream.Put_uint8(0);
}

void dng_image_writer::WriteImage(dng_host& host, const dng_ifd& ifd, dng_basic_tag_set& basic,
                                  dng_stream& stream, const dng_image& image, uint32_t fakeChannels) {
    // The recursion passes factor 1, so it never wraps twice.
    if (ifd.fRowInterleaveFactor > 1 && ifd.fRowInterleaveFactor < image.Height()) {
        // The stored rows come group by group; the tags keep the caller's factor.
        const dng_row_interleaved_image interleaved(image, int32_t(ifd.fRowInterleaveFactor));
        dng_ifd plain(ifd);
        plain.fRowInterleaveFactor = 1;
        WriteImage(host, plain, basic, stream, interleaved, fakeChannels);
        return;
    }
    const uint32_t rowsPerPiece = RowsPerPiece(ifd, image);
    // Scratch sizes cover one piece, not a whole tile, when uncompressed data is split.
    const uint32_t uncompressedSize = SafeUint32Mult(RowBytes(ifd, image), rowsPerPiece);
    const uint32_t compressedSize = SafeUint32Add(uncompressedSize, ExtraBufferSize(ifd, uncompressedSize));
    const uint32_t tilesDown = ifd.TilesDown();
    const uint32_t tilesAcross = ifd.TilesAcross();
    const uint32_t tiles = tilesDown * tilesAcross;

    // Threads are used only when there are several tiles and several threads and tiles are
    // compressed, coded whole; uncompressed tiles always take the serial loop.
    if (tiles > 1 && host.AreaTaskThreadCount() > 1 && rowsPerPiece == ifd.fTileLength &&
        ifd.fCompression != 1) {
        WriteTilesThreaded(host, ifd, basic, stream, image, tilesDown, tilesAcross, uncompressedSize,
                           compressedSize, fakeChannels);
        return;
    }
    // One set of blocks serves every tile in turn, since each is fully rewritten for each piece.
    TileBuffers buffers(host, uncompressedSize, compressedSize, WidenedSize(ifd, uncompressedSize));
    // Row-major order gives the same index sequence, and hence the same bytes, as the threaded
    // writer.
    for (uint32_t row = 0; row < tilesDown; ++row)
        for (uint32_t col = 0; col < tilesAcross; ++col)
            WriteOneTile(host, ifd, basic, stream, image, row * tilesAcross + col, ifd.TileArea(row, col),
                         rowsPerPiece, fakeChannels, buffers.raw);
}

void dng_image_writer::WriteTilesThreaded(dng_host& host, const dng_ifd& ifd, dng_basic_tag_set& basic,
                                          dng_stream& stream, const dng_image& image, uint32_t tilesDown,
                                          uint32_t tilesAcross, uint32_t uncompressedSize,
                                          uint32_t compressedSize, uint32_t fakeChannels) {
    // No more workers than tiles, since each needs its own scratch blocks.
    const uint32_t threads = std::min(tilesDown * tilesAcross, host.AreaTaskThreadCount());
    dng_write_tiles_task task(
        *this, host, ifd, basic, stream, image, fakeChannels, tilesDown, tilesAcross, uncompressedSize,
        compressedSize,
        [&](uint32_t index, uint64_t start, uint64_t end) { RecordTilePlacement(basic, index, start, end); });
    // A 16-row area, 16 × threads wide, which the task's cell settings split into one 16-by-16
    // cell per worker.
    host.PerformAreaTask(task, dng_rect(16, 16 * threads));
}
