/*
 * Builds small raw DNG files for tests from a RawLayout of sample values. BuildRawDng cuts the
 * image into tiles or strips, asks PackRows for each block's bytes, adds them as blocks to a
 * TiffBuilder and then writes the image tags that describe them. PackRows reads samples from the
 * layout, applies the horizontal predictor and packs them to the layout's bit depth and byte
 * order. It then compresses them as lossless JPEG, zlib deflate or PackBits, chosen by the
 * layout's compression code.
 */
#include "tests/dng/DngFixtures.h"

#include "tests/support/LosslessJpegEncoder.h"

#include <zlib.h>

#include <algorithm>

namespace dngtest {

namespace {

// Appends value's low bits most significant bit first: acc holds pending bits with the newest at
// the low end and have counts those not yet written, so each full byte is the top eight of them.
// For example 12-bit 0xABC then 0xDEF write 0xAB, then 0xCD and 0xEF, leaving have at 0.
void PutBits(std::vector<uint8_t>& out, uint64_t& acc, uint32_t& have, uint32_t value, uint32_t bits) {
    acc = (acc << bits) | (value & ((uint64_t(1) << bits) - 1));
    have += bits;
    while (have >= 8) {
        have -= 8;
        out.push_back(uint8_t(acc >> have));
    }
}

// PackBits encoding: a repeat of 2 to 128 equal bytes becomes header 1 - run and the byte, so a
// run of 3 gives 0xFE, while a literal header n - 1 precedes n copied bytes.
std::vector<uint8_t> PackBitsLiterals(const std::vector<uint8_t>& raw) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < raw.size();) {
        // Runs of equal bytes as repeats, the rest as literals.
        size_t run = 1;
        while (i + run < raw.size() && run < 128 && raw[i + run] == raw[i])
            ++run;
        if (run >= 2) {
            out.push_back(uint8_t(1 - int(run)));
            out.push_back(raw[i]);
            i += run;
            continue;
        }
        // A literal starts at a byte whose successor differs and takes up to 128 bytes as they
        // stand, so equal bytes inside that span are not turned into a repeat.
        const size_t n = std::min<size_t>(128, raw.size() - i);
        out.push_back(uint8_t(n - 1));
        out.insert(out.end(), raw.begin() + long(i), raw.begin() + long(i + n));
        i += n;
    }
    return out;
}

} // namespace

std::vector<uint8_t> PackRows(const RawLayout& L, uint32_t top, uint32_t left, uint32_t rows, uint32_t cols) {
    // Lossless JPEG codes the block as one frame of cols x rows; positions past the image's right
    // or bottom edge become 0 so edge tiles keep their full size.
    if (L.compression == 7) {
        testsupport::LosslessJpegFrame frame;
        frame.precision = int(L.bits);
        frame.width = int(cols);
        frame.height = int(rows);
        frame.components = int(L.samples);
        for (uint32_t r = top; r < top + rows; ++r)
            for (uint32_t c = left; c < left + cols; ++c)
                for (uint32_t s = 0; s < L.samples; ++s)
                    frame.samples.push_back(
                        r < L.height && c < L.width
                            ? uint16_t(L.values[(size_t(r) * L.width + c) * L.samples + s])
                            : 0);
        return testsupport::encodeLosslessJpeg(frame);
    }
    std::vector<uint8_t> out;
    for (uint32_t r = top; r < top + rows; ++r) {
        std::vector<uint32_t> row;
        for (uint32_t c = left; c < left + cols; ++c)
            for (uint32_t s = 0; s < L.samples; ++s) {
                const bool inside = r < L.height && c < L.width;
                row.push_back(inside ? L.values[(size_t(r) * L.width + c) * L.samples + s] : 0);
            }
        // Differencing runs from the row's end backward so each sample subtracts its
        // still-unchanged left neighbour of the same sample; the first pixel stays as it is, and
        // unsigned wraparound is cut to the bit depth when packed.
        if (L.predictor == 2)
            for (size_t i = row.size(); i-- > L.samples;)
                row[i] = row[i] - row[i - L.samples];
        if (L.bits % 8 == 0) {
            const uint32_t bytes = L.bits / 8;
            for (uint32_t v : row)
                for (uint32_t b = 0; b < bytes; ++b)
                    out.push_back(uint8_t(v >> (L.bigEndian ? 8 * (bytes - 1 - b) : 8 * b)));
        } else {
            // Bit-packed rows restart at a byte boundary: acc and have are per row, and a partial
            // last byte is filled with zero bits on its right.
            uint64_t acc = 0;
            uint32_t have = 0;
            for (uint32_t v : row)
                PutBits(out, acc, have, v, L.bits);
            if (have) out.push_back(uint8_t(acc << (8 - have)));
        }
    }
    // Deflate runs over the whole packed block at level 6, and the buffer is trimmed to the size
    // compress2 reports.
    if (L.compression == 8) {
        uLongf size = compressBound(uLong(out.size()));
        std::vector<uint8_t> packed(size);
        compress2(packed.data(), &size, out.data(), uLong(out.size()), 6);
        packed.resize(size);
        return packed;
    }
    if (L.compression == 32773) return PackBitsLiterals(out);
    return out;
}

std::vector<uint8_t> BuildRawDng(const RawLayout& L) {
    using testsupport::TiffBuilder;
    TiffBuilder tiff(L.bigEndian ? TiffBuilder::Order::Big : TiffBuilder::Order::Little);
    TiffBuilder::Ifd& ifd = tiff.addIfd();
    std::vector<int> blocks;
    std::vector<uint32_t> counts;
    const uint32_t across = L.tiled ? (L.width + L.tileWidth - 1) / L.tileWidth : 1;
    const uint32_t down = (L.height + L.tileLength - 1) / L.tileLength;
    for (uint32_t tr = 0; tr < down; ++tr)
        for (uint32_t tc = 0; tc < across; ++tc) {
            // Tiles keep their full size with zero fill past the edges, while the last strip is
            // cut to the rows left: 10 rows in blocks of 4 give 3 strips of 4, 4 and 2 rows.
            const uint32_t rows =
                L.tiled ? L.tileLength : std::min(L.tileLength, L.height - tr * L.tileLength);
            const uint32_t cols = L.tiled ? L.tileWidth : L.width;
            std::vector<uint8_t> data = PackRows(L, tr * L.tileLength, tc * cols, rows, cols);
            counts.push_back(uint32_t(data.size()));
            blocks.push_back(tiff.addBlock(std::move(data)));
        }
    ifd.longs(254, {0}).longs(256, {L.width}).longs(257, {L.height});
    ifd.shorts(258, std::vector<uint16_t>(L.samples, uint16_t(L.bits)))
        .shorts(259, {uint16_t(L.compression)});
    ifd.shorts(262, {uint16_t(L.photometric)});
    ifd.shorts(277, {uint16_t(L.samples)});
    if (L.tiled) {
        ifd.longs(322, {L.tileWidth}).longs(323, {L.tileLength}).blockOffsets(324, blocks).longs(325, counts);
    } else {
        ifd.blockOffsets(273, blocks).longs(278, {L.tileLength}).longs(279, counts);
    }
    if (L.predictor != 1) ifd.shorts(317, {uint16_t(L.predictor)});
    if (L.sampleFormat != 1) ifd.shorts(339, std::vector<uint16_t>(L.samples, uint16_t(L.sampleFormat)));
    // Only layouts with photometric 32803 get tags 33421 and 33422; the 3 x 3 rational identity in
    // 50721 goes to three-sample or 32803 layouts.
    if (L.photometric == 32803) ifd.shorts(33421, {2, 2}).bytes(33422, {0, 1, 1, 2});
    ifd.bytes(50706, {1, 4, 0, 0});
    if (L.samples == 3 || L.photometric == 32803)
        ifd.srationals(50721, {{1, 1}, {0, 1}, {0, 1}, {0, 1}, {1, 1}, {0, 1}, {0, 1}, {0, 1}, {1, 1}});
    // The test's hook runs last, after every default tag has been set.
    if (L.extraTags) L.extraTags(ifd);
    return tiff.build();
}

} // namespace dngtest
