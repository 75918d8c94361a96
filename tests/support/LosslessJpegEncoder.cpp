/*
 * Encodes JPEG streams for tests. encodeLosslessJpeg writes SOI, one DHT segment holding every
 * table it needs, SOF3, a DRI segment when restarts are asked for, SOS, the scan and EOI;
 * encodeLossyJpeg writes DQT, DC and AC tables, a one-component SOF1 and a scan of given
 * coefficient codes. Both build code arrays from the same DHT sources with canonicalHuffmanCodes,
 * so the bits match the tables in the headers. In the lossless scan, predict or predictSmallRaw
 * forms each prediction from SampleGrid, and tableOf picks each component's table for both SOS and
 * the scan.
 */
#include "tests/support/LosslessJpegEncoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>

#include "dng/image/dng_lossless_jpeg_predictor.h"
#include "tests/support/BitWriter.h"

namespace testsupport {
namespace {

using Codes = std::array<HuffmanCode, 256>;

// Difference categories 0..16 get codes of 2, 2, 3, 3, 3, 4, 5, ... 15 bits.
const std::vector<uint8_t> kCategoryCounts = {0, 2, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0};
// The counts give 17 codes of lengths 2 to 15 and leave one 15-bit pattern, the all-ones one,
// unused as T.81 requires; the order lists symbols shortest code first, so category 4 gets the
// first 2-bit code.
const uint8_t kCategoryOrder[17] = {4, 5, 3, 6, 2, 7, 1, 8, 0, 9, 10, 11, 12, 13, 14, 15, 16};

// A DHT source (counts, then symbols); each rotation gives the codes to other categories.
std::vector<uint8_t> categoryTable(int rotation) {
    std::vector<uint8_t> source = kCategoryCounts;
    // Rotation r starts the order at index 5r modulo 17; as 5 and 17 share no factor, every
    // rotation is a full permutation: rotation 1 gives the 2-bit codes to categories 7 and 1.
    for (int i = 0; i < 17; ++i)
        source.push_back(kCategoryOrder[(i + rotation * 5) % 17]);
    return source;
}

// AC symbols (run << 4 | size, end of block 0x00, 16 zeros 0xF0), all with 8-bit codes.
std::vector<uint8_t> acTable() {
    std::vector<uint8_t> source(16, 0);
    std::vector<uint8_t> symbols = {0x00, 0xF0};
    for (int run = 0; run < 16; ++run)
        for (int size = 1; size < 16; ++size)
            symbols.push_back(uint8_t(run << 4 | size));
    // All 242 symbols (2, plus 16 runs times 15 sizes) get 8-bit codes, within the 256 that length
    // allows.
    source[7] = uint8_t(symbols.size());
    source.insert(source.end(), symbols.begin(), symbols.end());
    return source;
}

void segment(std::vector<uint8_t>& out, uint8_t marker, const std::vector<uint8_t>& body) {
    // The length counts its own two bytes and the body, not the marker.
    const size_t length = body.size() + 2;
    out.insert(out.end(), {0xFF, marker, uint8_t(length >> 8), uint8_t(length)});
    out.insert(out.end(), body.begin(), body.end());
}

void put16(std::vector<uint8_t>& out, int v) {
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

void putCode(BitWriter& w, const Codes& codes, int symbol) {
    w.put(codes[symbol].code, codes[symbol].length);
}

// A category and its extra bits: negative values as value + 2^category - 1.
void putValue(BitWriter& w, const Codes& codes, int value, int runNibble = 0) {
    // The category is the bit length of the magnitude: -5 has category 3 and extra bits -5 + 8 - 1
    // = 2, written as 010; 0 has category 0 and no extra bits.
    const int category = std::bit_width(unsigned(std::abs(value)));
    putCode(w, codes, runNibble << 4 | category);
    if (category) w.put(uint32_t(value >= 0 ? value : value + (1 << category) - 1), category);
}

// T.81 differences are taken modulo 2^16; 32768 alone has category 16.
void putDifference(BitWriter& w, const Codes& codes, uint32_t difference, bool dng10) {
    // A difference of 0xFFFF reads as -1 (category 1, extra bit 0); 0x8000 has no signed 16-bit
    // form, so it takes the category-16 code, with 16 extra bits only when dng10 is set.
    difference &= 0xFFFF;
    if (difference == 0x8000) {
        putCode(w, codes, 16);
        if (dng10) w.put(difference, 16);
        return;
    }
    putValue(w, codes, difference < 0x8000 ? int(difference) : int(difference) - 0x10000);
}

class SampleGrid {
  public:
    explicit SampleGrid(const LosslessJpegFrame& f)
        : f_(f), perColumn_(f.smallRaw ? 3 + f.smallRaw : f.components) {}
    int perColumn() const { return perColumn_; }
    int32_t at(int y, int x, int c) const {
        // Samples are row-major with perColumn values a column; at throws std::out_of_range when
        // the frame has too few. The grid keeps a reference, so the frame must outlive it.
        return f_.samples.at((size_t(y) * f_.width + x) * perColumn_ + c);
    }

  private:
    const LosslessJpegFrame& f_;
    int perColumn_;
};

// T.81: the first line of the scan and of each restart interval predicts from the left
// (the first column from half the range); later lines take the first column from above.
int32_t predict(const LosslessJpegFrame& f, const SampleGrid& g, int y, int x, int c, bool firstLine) {
    // Half the range after the point transform: precision 12 and transform 0 give 2048.
    const int32_t initial = 1 << (f.precision - f.pointTransform - 1);
    if (firstLine) return x == 0 ? initial : g.at(y, x - 1, c);
    if (x == 0) return g.at(y - 1, 0, c);
    // Passes the left, above and upper-left samples of the same component to the frame's
    // predictor.
    return LosslessJPEGPrediction(uint32_t(f.predictor), g.at(y, x - 1, c), g.at(y - 1, x, c),
                                  g.at(y - 1, x - 1, c));
}

// Small raws chain their luma samples through the line: each is predicted from the luma
// sample coded just before it.
int32_t predictSmallRaw(const LosslessJpegFrame& f, const SampleGrid& g, int y, int x, int c, bool firstLine,
                        int32_t lastLuma) {
    // Chroma components come after the luma ones, so c <= smallRaw marks luma.
    const bool luma = c <= f.smallRaw;
    // Every luma sample but a line's first predicts from the last luma coded, whether in this
    // column or the one to its left.
    if (luma && (x || c)) return lastLuma;
    if (x) return g.at(y, x - 1, c);
    // Chroma in column 0 and the line's first luma use half the range on an interval's first line,
    // else the first column of the line above.
    return firstLine ? 1 << (f.precision - f.pointTransform - 1) : g.at(y - 1, 0, c);
}

// Selects a component's DC table: 0 for all when tables are shared, 0 for luma and 1 for chroma in
// small raws, otherwise the component index capped at 3, the highest table id JPEG allows.
int tableOf(const LosslessJpegFrame& f, int c) {
    if (!f.tablePerComponent) return 0;
    if (f.smallRaw) return c > f.smallRaw ? 1 : 0;
    return std::min(c, 3);
}

std::vector<uint8_t> encodeScan(const LosslessJpegFrame& f, const std::vector<Codes>& codes) {
    const SampleGrid g(f);
    BitWriter w(true);
    int interval = 0;
    for (int y = 0; y < f.height; ++y) {
        // With restartRows 4, rows 0, 4, 8 and so on begin intervals, and each restarts prediction
        // as a first line.
        const bool intervalStart = f.restartRows ? y % f.restartRows == 0 : y == 0;
        // Markers RST0 to RST7 cycle before every interval but the first: the ninth marker is RST0
        // again.
        if (intervalStart && y > 0) w.marker(uint8_t(0xD0 + (interval++ & 7)));
        // Reset each line, and read only after the line's first luma sample has set it.
        int32_t lastLuma = 0;
        for (int x = 0; x < f.width; ++x)
            for (int c = 0; c < g.perColumn(); ++c) {
                const int32_t p = f.smallRaw ? predictSmallRaw(f, g, y, x, c, intervalStart, lastLuma)
                                             : predict(f, g, y, x, c, intervalStart);
                const int32_t sample = g.at(y, x, c);
                // Updated after the prediction, so the next luma sample sees this one.
                if (c <= f.smallRaw) lastLuma = sample;
                putDifference(w, codes[tableOf(f, c)], uint32_t(sample - p), f.dng10Differences);
            }
    }
    return w.finish();
}

} // namespace

std::vector<uint8_t> encodeLosslessJpeg(const LosslessJpegFrame& f) {
    // A small raw is always a three-component frame with 2 tables; otherwise one table per
    // component up to 4, or 1 when tables are shared.
    const int frameComponents = f.smallRaw ? 3 : f.components;
    const int tables = f.tablePerComponent ? (f.smallRaw ? 2 : std::min(frameComponents, 4)) : 1;
    std::vector<uint8_t> out = {0xFF, 0xD8};

    std::vector<uint8_t> dht;
    std::vector<Codes> codes;
    for (int id = 0; id < tables; ++id) {
        const std::vector<uint8_t> source = categoryTable(id);
        // Each table's class-and-id byte is its id with class 0, the DC class that lossless scans
        // use.
        dht.push_back(uint8_t(id));
        dht.insert(dht.end(), source.begin(), source.end());
        codes.push_back(canonicalHuffmanCodes(source));
    }
    segment(out, 0xC4, dht);

    // Only the first component carries the luma sampling, 2 by 1 for smallRaw 1 and 2 by 2 for
    // smallRaw 3; chroma stays 1 by 1.
    const int sampling = f.smallRaw == 1 ? 0x21 : f.smallRaw == 3 ? 0x22 : 0x11;
    std::vector<uint8_t> sof = {uint8_t(f.precision)};
    // SOF counts photosites, so a small raw doubles the grid's width, and its height too when
    // smallRaw is 3.
    put16(sof, f.height * (f.smallRaw == 3 ? 2 : 1));
    put16(sof, f.width * (f.smallRaw ? 2 : 1));
    sof.push_back(uint8_t(frameComponents));
    for (int i = 0; i < frameComponents; ++i)
        sof.insert(sof.end(), {uint8_t(i + 1), uint8_t(i ? 0x11 : sampling), 0});
    segment(out, 0xC3, sof);

    if (f.restartRows) {
        std::vector<uint8_t> dri;
        // The restart interval counts MCUs, one per grid column, so restartRows rows of width
        // columns.
        put16(dri, f.restartRows * f.width);
        segment(out, 0xDD, dri);
    }

    std::vector<uint8_t> sos = {uint8_t(frameComponents)};
    for (int i = 0; i < frameComponents; ++i)
        sos.insert(sos.end(), {uint8_t(i + 1), uint8_t(tableOf(f, i) << 4)});
    // Ss carries the predictor, Se is 0, and the low nibble of the last byte holds the point
    // transform.
    sos.insert(sos.end(), {uint8_t(f.predictor), 0, uint8_t(f.pointTransform)});
    segment(out, 0xDA, sos);

    const std::vector<uint8_t> scan = encodeScan(f, codes);
    out.insert(out.end(), scan.begin(), scan.end());
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

std::vector<uint8_t> encodeLossyJpeg(const LossyJpegFrame& f) {
    std::vector<uint8_t> out = {0xFF, 0xD8};
    std::vector<uint8_t> dqt = {0x10}; // 16-bit entries, table 0
    // Entries are written big-endian in the order given.
    for (uint16_t q : f.quantisation)
        put16(dqt, q);
    segment(out, 0xDB, dqt);

    const std::vector<uint8_t> dc = categoryTable(0), ac = acTable();
    std::vector<uint8_t> dht = {0x00};
    dht.insert(dht.end(), dc.begin(), dc.end());
    // 0x10 is class 1 (AC) with id 0, after the DC table's class-0 byte.
    dht.push_back(0x10);
    dht.insert(dht.end(), ac.begin(), ac.end());
    segment(out, 0xC4, dht);

    std::vector<uint8_t> sof = {uint8_t(f.precision)};
    put16(sof, f.height);
    put16(sof, f.width);
    sof.insert(sof.end(), {1, 1, 0x11, 0});
    segment(out, 0xC1, sof);
    // One component with DC and AC table 0, spectral range 0 to 63 and no successive
    // approximation.
    segment(out, 0xDA, {1, 1, 0x00, 0, 63, 0});

    const Codes dcCodes = canonicalHuffmanCodes(dc), acCodes = canonicalHuffmanCodes(ac);
    BitWriter w(true);
    for (const DctBlock& block : f.blocks) {
        putValue(w, dcCodes, block.dcDifference);
        for (auto [run, value] : block.ac) {
            // A zero value writes the 16-zero code 0xF0 and ignores its run; end of block is
            // written only when the block asks for it.
            if (value == 0)
                putCode(w, acCodes, 0xF0);
            else
                putValue(w, acCodes, value, run);
        }
        if (block.endOfBlock) putCode(w, acCodes, 0x00);
    }
    const std::vector<uint8_t> scan = w.finish();
    out.insert(out.end(), scan.begin(), scan.end());
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

} // namespace testsupport
