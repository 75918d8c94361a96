#include "tests/support/Cr3Builder.h"

#include <algorithm>

namespace testsupport::cr3 {

void zeros(BitWriter& w, int n) {
    for (int i = 0; i < n; ++i)
        w.put(0, 1);
}

namespace {

// An encoder of band lines, as the decoder reads them: predicted lines (low band or no
// wavelet) or high-band residuals with a Rice parameter carried per column.
class LineEncoder {
  public:
    explicit LineEncoder(size_t width, bool high = false)
        : high_(high), above_k_(width, 0), line_k_(width, 0) {}

    void line(const std::vector<int32_t>& above, const std::vector<int32_t>& cur) {
        const size_t w = cur.size();
        if (high_) k_ = above_k_[0];
        for (size_t x = 0; x < w;) {
            const int32_t b = above[x], a = x ? cur[x - 1] : b, d = x + 1 < w ? above[x + 1] : b;
            if (a == b && b == d && (!high_ || a == 0)) {
                size_t n = 0;
                while (x + n < w && cur[x + n] == a)
                    ++n;
                const size_t covered = run(n, w - x);
                std::fill(line_k_.begin() + long(x), line_k_.begin() + long(x + covered), uint8_t(k_));
                x += covered;
                if (x == w) break;
            }
            const int32_t c = x ? above[x - 1] : b, a_now = x ? cur[x - 1] : b;
            value(cur[x] - (high_ ? 0 : predict(a_now, b, c)));
            if (high_ && above_k_[x] > k_ + 1) k_ = std::min(k_ + 1, 15);
            line_k_[x] = uint8_t(k_);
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

    static int32_t predict(int32_t a, int32_t b, int32_t c) {
        if (c >= std::max(a, b)) return std::min(a, b);
        if (c <= std::min(a, b)) return std::max(a, b);
        return a + b - c;
    }

    // Codes as much of a run of n as the code can say; returns the samples it covers.
    size_t run(size_t n, size_t left) {
        size_t length = 0;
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
        if (!length) return 0;
        out_.put(uint32_t(n - length), kE[s_]);
        s_ = std::max(s_ - 1, 0);
        return n;
    }

    void value(int32_t r) {
        const uint32_t v = r >= 0 ? uint32_t(2 * r) : uint32_t(-2 * r - 1);
        const uint32_t prefix = v >> k_;
        if (prefix >= 41) {
            zeros(out_, 41);
            out_.put(1, 1);
            out_.put(v, 21);
        } else {
            zeros(out_, int(prefix));
            out_.put(1, 1);
            out_.put(v & ((1u << k_) - 1), k_);
        }
        k_ += ((v >> k_) > 2) + ((v >> k_) > 5) - (k_ > 0 && v < (1u << (k_ - 1)));
        k_ = std::min(k_, 15);
    }

    bool high_;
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

Blob encode_plane(const std::vector<int32_t>& samples, size_t width, bool high) {
    if (samples.empty()) return {};
    LineEncoder e(width, high);
    std::vector<int32_t> above(width, 0);
    for (size_t y = 0; y * width < samples.size(); ++y) {
        const std::vector<int32_t> cur(samples.begin() + long(y * width),
                                       samples.begin() + long((y + 1) * width));
        e.line(above, cur);
        above = cur;
    }
    return e.finish();
}

Blob media_tiles(const std::vector<TileBands>& tiles, uint32_t header_size) {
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
            header(h, 0xFF02, plane_size, p << 28);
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

Blob media(const std::vector<Blob>& planes, uint32_t header_size) {
    TileBands tile;
    for (const Blob& p : planes)
        tile.push_back({p});
    return media_tiles({tile}, header_size);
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
