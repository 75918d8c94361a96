#include "photocd/PcdResidualDecoder.h"

#include "photocd/PcdFailure.h"

namespace photocd {

namespace {

struct RowHeader {
    int plane = -1;   // PcdPlaneKind, or -1 for a corrupt plane number
    int lumaRow = 0;  // the record's row on the luma grid
    int sequence = 0; // stripe within the row (extension files)
};

// `bits`: the 24 bits that follow the sync pattern, in bits 23-0.
RowHeader parseHeader(uint32_t bits, bool extension) {
    RowHeader h;
    if (extension) {
        static const int kinds[4] = {kLuma, kChroma1, kChroma2, -1};
        h.plane = kinds[((bits >> 19) & 6) / 2];
        const int row = static_cast<int>((bits >> 6) & 0x3FFF);
        h.lumaRow = h.plane == kLuma ? row : row * 2;
        h.sequence = static_cast<int>((bits >> 1) & 0xF);
    } else {
        static const int kinds[4] = {kLuma, -1, kChroma1, kChroma2};
        h.plane = kinds[(bits >> 22) & 3];
        h.lumaRow = static_cast<int>((bits >> 9) & 0x1FFF);
    }
    return h;
}

// Reads a record's header after its sync pattern and skips the header bytes. The window is
// only sure to hold 25 valid bits, enough for the pack's fields (down to bit 9) but not for
// an extension record's sequence number (bits 4-1): there the sync's last byte goes first.
RowHeader readHeader(PcdBitReader& reader, bool extension) {
    if (!reader.advance(16))
        throw PcdFailure{"Unexpected end of file while attempting to read plane, row and sequence numbers"};
    const auto skip = [&reader](int bytes) {
        for (; bytes > 0; --bytes) // a byte at a time, as a longer step may exceed the window
            if (!reader.advance(8))
                throw PcdFailure{"Unexpected end of file while attempting to read IPE headers"};
    };
    if (!extension) {
        const RowHeader h = parseHeader(reader.window() & 0xFFFFFF, false);
        skip(3);
        return h;
    }
    skip(1);
    const RowHeader h = parseHeader(reader.window() >> 8, true);
    skip(3);
    return h;
}

// False when the data ran out inside the row.
bool decodeRow(PcdBitReader& reader, const PcdHuffmanTable& table, uint8_t* row, int width, int start,
               int length) {
    for (int i = 0; i < length; ++i) {
        const PcdHuffmanEntry& e = table.lookup(reader.window());
        if (e.length == PcdHuffmanTable::kInvalidLength) {
            for (int j = i; j < length; ++j)
                if (start + j >= 0 && start + j < width) row[start + j] = 0;
            if (!reader.resync())
                throw PcdFailure{"Unexpected end of file while attempting recover from an error "
                                 "in the Huffman sequence"};
            return true;
        }
        if (!reader.advance(e.length)) return false;
        if (start + i < width) // stripes that claim more than the row are cut
            row[start + i] = static_cast<uint8_t>(e.value);
    }
    return true;
}

} // namespace

void decodeResidualRows(PcdBitReader& reader, const PcdResidualTarget& target, int64_t budget) {
    bool seen[3] = {false, false, false};
    auto planeMissing = [&] {
        if (!target.waitForAllPlanes) return false;
        for (int p = 0; p < 3; ++p)
            if (target.planes[p] && !seen[p]) return true;
        return false;
    };
    int lastRow = 0;
    while ((planeMissing() || lastRow < target.lumaHeight) && budget > 0 && reader.resync()) {
        --budget;
        const RowHeader h = readHeader(reader, target.extensionLayout);
        lastRow = h.lumaRow;
        if (h.lumaRow >= target.lumaHeight) continue;
        if (h.plane < 0) throw PcdFailure{"Corrupt Image"};
        seen[h.plane] = true;
        PcdPlane* plane = target.planes[h.plane];
        if (!plane || !target.tables[h.plane]) continue;
        const bool chroma = h.plane != kLuma;
        const int row = chroma ? h.lumaRow / 2 : h.lumaRow;
        if (row >= plane->height) continue;
        int start = 0;
        int length = plane->width;
        if (target.extensionLayout) {
            length = target.stripeLength;
            start =
                h.sequence * target.stripeLength + (chroma ? target.columnOffset / 2 : target.columnOffset);
        }
        if (!decodeRow(reader, *target.tables[h.plane], plane->row(row), plane->width, start, length)) return;
    }
}

} // namespace photocd
