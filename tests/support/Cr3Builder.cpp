#include "tests/support/Cr3Builder.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace testsupport::cr3 {

void zeros(BitWriter& w, int n) {
    for (int i = 0; i < n; ++i)
        w.put(0, 1);
}

namespace {

// Band lines coded from the format's description: adaptive Rice values, the median
// prediction of predicted lines (low band or no wavelet) or the plain samples of high
// bands, and run mode where the context is flat.
class LineEncoder {
  public:
    LineEncoder(size_t width, bool high, uint32_t rounding)
        : high_(high), r_(rounding), above_k_(width, 0), line_k_(width, 0) {}

    void line(const std::vector<int32_t>& above, const std::vector<int32_t>& cur) {
        const size_t w = cur.size();
        // High bands carry the Rice parameter per column; a line opens with the parameter
        // its first column had on the line above.
        if (high_) k_ = above_k_[0];
        for (size_t x = 0; x < w;) {
            const Context c = context(above, cur, x);
            if (flat(c)) {
                const int64_t repeated = high_ ? 0 : c.left;
                size_t n = 0;
                while (x + n < w && cur[x + n] == repeated)
                    ++n;
                const size_t covered = run(n, w - x);
                std::fill(line_k_.begin() + long(x), line_k_.begin() + long(x + covered), uint8_t(k_));
                x += covered;
                if (x == w) break;
            }
            sample(context(above, cur, x), cur[x], x);
            ++x;
        }
        if (high_) above_k_.swap(line_k_);
    }
    Blob finish() { return out_.finish(0); }

  private:
    static constexpr uint32_t kR[32] = {1,   1,   1,   1,   2,    2,    2,    2,    4,     4,    4,
                                        4,   8,   8,   8,   8,    16,   16,   32,   32,    64,   64,
                                        128, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768};
    static constexpr int kE[32] = {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,  2,  3,  3,  3,  3,
                                   4, 4, 5, 5, 6, 6, 7, 7, 8, 9, 10, 11, 12, 13, 14, 15};

    struct Context {
        int64_t left, above, above_left, above_right;
    };

    // Neighbours missing at either end of a line take the sample above.
    static Context context(const std::vector<int32_t>& above, const std::vector<int32_t>& cur, size_t x) {
        const int64_t up = above[x];
        return {x ? cur[x - 1] : up, up, x ? above[x - 1] : up, x + 1 < cur.size() ? above[x + 1] : up};
    }

    bool flat(const Context& c) const {
        if (high_) return c.left == 0 && c.above == 0 && c.above_right == 0;
        const int64_t r = r_;
        return std::abs(c.left - c.above) <= r && std::abs(c.left - c.above_right) <= r;
    }

    static int64_t median(const Context& c) {
        const int64_t a = c.left, b = c.above;
        if (c.above_left >= std::max(a, b)) return std::min(a, b);
        if (c.above_left <= std::min(a, b)) return std::max(a, b);
        return a + b - c.above_left;
    }

    // Even values code residuals from 0 up, odd values those from -1 down.
    static uint64_t signed_value(int64_t residual) {
        return residual >= 0 ? uint64_t(2 * residual) : uint64_t(-2 * residual - 1);
    }

    void sample(const Context& c, int32_t s, size_t x) {
        if (high_) {
            value(signed_value(s));
            if (above_k_[x] > k_ + 1) k_ = std::min(k_ + 1, 15);
            line_k_[x] = uint8_t(k_);
            return;
        }
        const int64_t residual = s - median(c);
        if (!r_) return value(signed_value(residual));
        // The coded residual is scaled by twice the rounding step and its low bit added.
        const int64_t step = 2 * int64_t(r_);
        const int64_t scaled = residual >= 0 ? residual / step : -((-residual + step - 1) / step);
        const int64_t low = residual - scaled * step;
        if (low > 1) throw std::invalid_argument("residual not codable with this rounding step");
        value(signed_value(scaled) << 1 | uint64_t(low));
    }

    // A Rice code: the prefix (zero bits closed by a 1) is v >> k, then the k low bits;
    // prefixes from 41 up are written as 41 and followed by v in 21 bits.
    void value(uint64_t v) {
        const uint64_t prefix = v >> k_;
        if (prefix >= 41) {
            if (v >> 21) throw std::invalid_argument("value too large for the escape code");
            zeros(out_, 41);
            out_.put(1, 1);
            out_.put(uint32_t(v), 21);
        } else {
            zeros(out_, int(prefix));
            out_.put(1, 1);
            out_.put(uint32_t(v & ((1u << k_) - 1)), k_);
        }
        k_ += (prefix > 2) + (prefix > 5) - (v < (uint64_t(1) << k_) / 2);
        k_ = std::min(k_, 15);
    }

    // A run of n repeated samples with `left` samples to the line end. A 1 bit opens a run
    // of one; each further 1 bit adds R[s] and raises s, a 0 bit ends the run. A run that
    // reaches the line end stops there; any other gives the rest of its length in E[s]
    // bits and lowers s by one. Returns the samples covered.
    size_t run(size_t n, size_t left) {
        out_.put(n ? 1 : 0, 1);
        if (!n) return 0;
        size_t length = 1;
        if (n == left) {
            while (length < left) {
                out_.put(1, 1);
                length += kR[s_];
                s_ = std::min(s_ + 1, 31);
            }
            return left;
        }
        while (length + kR[s_] <= n) {
            out_.put(1, 1);
            length += kR[s_];
            s_ = std::min(s_ + 1, 31);
        }
        out_.put(0, 1);
        out_.put(uint32_t(n - length), kE[s_]);
        s_ = std::max(s_ - 1, 0);
        return n;
    }

    bool high_;
    uint32_t r_;
    BitWriter out_;
    int k_ = 0, s_ = 0;
    std::vector<uint8_t> above_k_, line_k_;
};

void header(Blob& h, uint16_t marker, uint32_t size, uint32_t word) {
    put(h, marker, 2);
    put(h, 8, 2);
    put(h, size, 4);
    put(h, word, 4);
}

} // namespace

Blob encode_plane(const std::vector<int32_t>& samples, size_t width, bool high, uint32_t rounding) {
    if (samples.empty()) return {};
    LineEncoder e(width, high, rounding);
    std::vector<int32_t> above(width, 0);
    for (size_t y = 0; y * width < samples.size(); ++y) {
        const std::vector<int32_t> cur(samples.begin() + long(y * width),
                                       samples.begin() + long((y + 1) * width));
        e.line(above, cur);
        above = cur;
    }
    return e.finish();
}

Blob media_tiles(const std::vector<TileBands>& tiles, uint32_t header_size,
                 const std::vector<uint32_t>& plane_rounding) {
    Blob h, data;
    for (uint32_t t = 0; t < tiles.size(); ++t) {
        uint32_t tile_size = 0;
        for (const auto& plane : tiles[t])
            for (const Blob& band : plane)
                tile_size += uint32_t(band.size());
        header(h, 0xFF01, tile_size, t << 16);
        for (uint32_t p = 0; p < tiles[t].size(); ++p) {
            uint32_t plane_size = 0;
            for (const Blob& band : tiles[t][p])
                plane_size += uint32_t(band.size());
            const uint32_t rounding = p < plane_rounding.size() ? plane_rounding[p] : 0;
            header(h, 0xFF02, plane_size, p << 28 | rounding << 25);
            for (const Blob& band : tiles[t][p]) {
                header(h, 0xFF03, uint32_t(band.size()), 0);
                data.insert(data.end(), band.begin(), band.end());
            }
        }
    }
    h.resize(header_size, 0);
    h.insert(h.end(), data.begin(), data.end());
    return h;
}

Blob media(const std::vector<Blob>& planes, uint32_t header_size,
           const std::vector<uint32_t>& plane_rounding) {
    TileBands tile;
    for (const Blob& p : planes)
        tile.push_back({p});
    return media_tiles({tile}, header_size, plane_rounding);
}

namespace {

// The 48 x 44 frame of whole_file, one tile of four level-0 planes.
Blob whole_frame_media(const Cmp1& c) {
    std::vector<Blob> planes;
    for (int p = 0; p < 4; ++p) {
        std::vector<int32_t> samples(24 * 22);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = int32_t(i % 24 * 50 + p * 300) - 2000;
        planes.push_back(encode_plane(samples, 24));
    }
    return media(planes, c.header_size);
}

Cmp1 whole_frame_header(uint32_t claimed_width, uint32_t claimed_height) {
    Cmp1 c;
    c.width = c.tile_width = claimed_width ? claimed_width : 48;
    c.height = c.tile_height = claimed_height ? claimed_height : 44;
    c.header_size = 12 + 4 * 24;
    return c;
}

} // namespace

Blob whole_file(uint32_t claimed_width, uint32_t claimed_height) {
    const Cmp1 c = whole_frame_header(claimed_width, claimed_height);
    const Blob coded = whole_frame_media(c);
    auto moov_for = [&](uint64_t offset) { return raw_track(c, uint32_t(coded.size()), offset); };
    return file(moov_for(mdat_payload_offset(moov_for(0))), coded);
}

Blob whole_file_with_preview(size_t preview_size) {
    const Cmp1 c = whole_frame_header(0, 0);
    const Blob coded = whole_frame_media(c);
    Blob preview(preview_size);
    for (size_t i = 0; i < preview.size(); ++i)
        preview[i] = uint8_t(i * 13 + 5);
    auto moov_for = [&](uint64_t start) {
        return join({jpeg_track(uint32_t(preview.size()), start),
                     raw_track(c, uint32_t(coded.size()), start + preview.size())});
    };
    return file(moov_for(mdat_payload_offset(moov_for(0))), join({preview, coded}));
}

} // namespace testsupport::cr3
