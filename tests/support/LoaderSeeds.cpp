#include "tests/support/LoaderSeeds.h"

#include <cstdint>

#include "tests/support/TiffBuilder.h"

namespace testsupport {
namespace {

using Order = TiffBuilder::Order;

// One raw directory: the frame, the packing and the camera that choose the loader.
struct Shape {
    const char* name;
    const char* loader;
    const char* make;
    const char* model;
    uint16_t compression, bits, photometric;
    int width, height;
    uint64_t (*bytes)(uint64_t w, uint64_t h); // the strip's length
    Order order = Order::Little;
};

// Bytes that look like coded data: no long runs, every bit pattern.
std::vector<uint8_t> noise(uint64_t size, uint32_t seed) {
    std::vector<uint8_t> out(size);
    uint32_t x = seed * 2654435761u + 1;
    for (uint8_t& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = uint8_t(x >> 9);
    }
    return out;
}

// The frame tags may claim another size than the data has.
std::vector<uint8_t> build(const Shape& shape, uint32_t seed, uint32_t width, uint32_t height) {
    TiffBuilder tiff(shape.order);
    const uint64_t length = shape.bytes(uint64_t(shape.width), uint64_t(shape.height));
    const int strip = tiff.addBlock(noise(length, seed));
    auto& ifd0 = tiff.addIfd();
    ifd0.longs(254, {0}).longs(256, {width}).longs(257, {height});
    ifd0.shorts(258, {shape.bits}).shorts(259, {shape.compression}).shorts(262, {shape.photometric});
    ifd0.ascii(271, shape.make).ascii(272, shape.model).blockOffset(273, strip).shorts(274, {1});
    ifd0.shorts(277, {1}).longs(278, {height}).longs(279, {uint32_t(length)});
    ifd0.shorts(33421, {2, 2}).bytes(33422, {0, 1, 1, 2});
    return tiff.build();
}

// clang-format off
const Shape kShapes[] = {
    {"words16.tif", "plain_words_load_raw", "Lumivar", "Words", 1, 16, 32803, 64, 32,
     [](uint64_t w, uint64_t h) { return w * h * 2; }},
    {"packed12.tif", "packed_bits_load_raw", "Lumivar", "Packed", 1, 12, 32803, 64, 32,
     [](uint64_t w, uint64_t h) { return w * h * 3 / 2; }},
    {"packed14.tif", "packed_bits_load_raw", "Lumivar", "Packed", 1, 14, 32803, 64, 32,
     [](uint64_t w, uint64_t h) { return w * h * 7 / 4; }},
    {"olympus.orf", "adaptive_12bit_load_raw", "OLYMPUS", "E-1", 1, 16, 32803, 64, 32,
     [](uint64_t w, uint64_t h) { return w * h; }},
    {"sony-huffman.srf", "sony_huffman_load_raw", "SONY", "DSLR-A100", 32767, 12, 32803, 64, 32,
     [](uint64_t w, uint64_t h) { return w * h / 2; }},
    {"nikon-packed.nef", "packed_bits_load_raw", "NIKON CORPORATION", "NIKON D1", 34713, 12, 32803, 64, 32,
     [](uint64_t w, uint64_t h) { return w * h * 3 / 2; }, Order::Big},
    {"nikon-ycbcr.nef", "ycbcr12_pair_load_raw", "NIKON CORPORATION", "NIKON D1", 34713, 12, 32803, 64, 32,
     [](uint64_t w, uint64_t h) { return w * h * 3; }, Order::Big},
    {"nikon-words.nef", "plain_words_load_raw", "NIKON CORPORATION", "NIKON D1", 34713, 12, 32803, 64, 32,
     [](uint64_t w, uint64_t h) { return w * h * 2; }, Order::Big},
    {"nikon-14bit.nef", "nikon_14bit_load_raw", "NIKON CORPORATION", "NIKON D1", 34713, 14, 32803, 64, 32,
     [](uint64_t w, uint64_t h) { return h * (w * 14 / 8 + 8); }, Order::Big},
    {"kodak-262.kdc", "kodak_262_load_raw", "Kodak", "DCS Pro 14N", 262, 12, 32803, 64, 32,
     [](uint64_t w, uint64_t h) { return w * h; }},
    {"kodak-block.dcr", "kodak_block_load_raw", "Kodak", "DCS Pro 14N", 65000, 12, 32803, 64, 32,
     [](uint64_t w, uint64_t h) { return w * h * 2; }},
    {"kodak-ycc.dcr", "kodak_ycc_load_raw", "Kodak", "DCS Pro 14N", 65000, 12, 6, 64, 32,
     [](uint64_t w, uint64_t h) { return w * h * 2; }},
    {"kodak-rgb.dcr", "kodak_rgb_blocks_load_raw", "Kodak", "DCS Pro 14N", 65000, 12, 2, 64, 32,
     [](uint64_t w, uint64_t h) { return w * h * 3; }},
    {"pentax.pef", "huffman_delta_load_raw", "PENTAX Corporation", "PENTAX K10D", 65535, 12, 32803, 64, 32,
     [](uint64_t w, uint64_t h) { return w * h; }},
    {"packed-32769.tif", "packed_bits_load_raw", "Lumivar", "Packed", 32769, 12, 32803, 64, 32,
     [](uint64_t w, uint64_t h) { return w * h * 3 / 2; }},
    {"packed-32773.tif", "packed_bits_load_raw", "Lumivar", "Packed", 32773, 12, 32803, 64, 32,
     [](uint64_t w, uint64_t h) { return w * h * 3 / 2; }},
};
// clang-format on

} // namespace

std::vector<LoaderSeed> loaderSeeds(uint32_t claimedWidth, uint32_t claimedHeight) {
    std::vector<LoaderSeed> out;
    uint32_t seed = 1;
    for (const Shape& shape : kShapes) {
        const uint32_t w = claimedWidth ? claimedWidth : uint32_t(shape.width);
        const uint32_t h = claimedHeight ? claimedHeight : uint32_t(shape.height);
        out.push_back({shape.name, shape.loader, build(shape, seed++, w, h)});
    }
    return out;
}

} // namespace testsupport
