/*
 * Builds small raw files for the fuzzer. Each Shape entry becomes a one-strip TIFF through build:
 * its tags carry the entry's compression, bit depth, photometric value and camera, plus an
 * optional maker tag or code table, over a strip of noise. Each Container entry has its own
 * builder for a format with its own header. loaderSeeds walks the shape table, then the container
 * table, and returns one seed per entry with the loader name it expects. A nonzero claimed width
 * or height replaces the frame only in the tags and headers; the data keep the lengths of the
 * small frame.
 */
#include "tests/support/LoaderSeeds.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <utility>

#include "tests/support/Cr3Builder.h"
#include "tests/support/FujiCompressedEncoder.h"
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
    // Written to tags 259, 258 and 262; among the entries, photometric 32803 is the TIFF/EP CFA
    // value, 6 is YCbCr and 2 is RGB.
    uint16_t compression, bits, photometric;
    // The small frame: the data length is always computed from it, and it fills the frame tags
    // when no size is claimed.
    int width, height;
    // Always called with the small frame, never the claimed one; for 64 by 32 the 12-bit packed
    // entries give 64 * 32 * 3 / 2 = 3072 bytes.
    uint64_t (*bytes)(uint64_t w, uint64_t h); // the strip's length
    Order order = Order::Little;
    // Written only when nonzero, as tag extraTag holding the single long extraValue; the Samsung
    // entries use tag 40976 with 8.
    uint16_t extraTag = 0; // a maker tag that names the loader, with a long value
    uint32_t extraValue = 0;
    // When set, build calls it and stores the result as bytes under tag 51009.
    std::vector<uint8_t> (*codeTable)() = nullptr; // a code table the loader reads from tag 51009
};

// A complete prefix code for differences of 0 to 12 bits, as the Huffman delta loader reads
// it: the count (plus 12, modulo 16), 12 unused bytes, each code's start on a 12-bit scale
// and its length.
std::vector<uint8_t> deltaCodeTable() {
    // Each start is the previous start plus 4096 >> previous length, so the codes tile the 12-bit
    // range: 0x000 + (4096 >> 2) = 0x400, and the last, 0xFF8 + (4096 >> 9) = 0x1000, closes it.
    const uint16_t starts[13] = {0x000, 0x400, 0x600, 0x800, 0xA00, 0xC00, 0xE00,
                                 0xF00, 0xF80, 0xFC0, 0xFE0, 0xFF0, 0xFF8};
    const uint8_t lengths[13] = {2, 3, 3, 3, 3, 3, 4, 5, 6, 7, 8, 9, 9};
    // The first byte, 17, gives the count 13 once 12 is added modulo 16 (17 + 12 = 29, less 16);
    // the 12 zero bytes follow.
    std::vector<uint8_t> out = {13 + 4, 0};
    out.resize(out.size() + 12, 0);
    // The 13 starts go low byte first, before the 13 lengths in the same order.
    for (uint16_t start : starts)
        out.insert(out.end(), {uint8_t(start), uint8_t(start >> 8)});
    out.insert(out.end(), std::begin(lengths), std::end(lengths));
    return out;
}

// Bytes that look like coded data: no long runs, every bit pattern.
std::vector<uint8_t> noise(uint64_t size, uint32_t seed) {
    std::vector<uint8_t> out(size);
    // Multiplying the seed and adding 1 keeps seed 0 out of the all-zero state, which the xorshift
    // steps below would never leave; the same size and seed always give the same bytes.
    uint32_t x = seed * 2654435761u + 1;
    for (uint8_t& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Each byte is bits 9 to 16 of the state after one xorshift round.
        b = uint8_t(x >> 9);
    }
    return out;
}

// The frame tags may claim another size than the data has.
std::vector<uint8_t> build(const Shape& shape, uint32_t seed, uint32_t width, uint32_t height) {
    TiffBuilder tiff(shape.order);
    // The length follows the small frame while tags 256, 257 and 278 take the passed width and
    // height, so a claimed size only changes what the tags say.
    const uint64_t length = shape.bytes(uint64_t(shape.width), uint64_t(shape.height));
    const int strip = tiff.addBlock(noise(length, seed));
    auto& ifd0 = tiff.addIfd();
    // NewSubfileType 0 is TIFF's full-resolution image.
    ifd0.longs(254, {0}).longs(256, {width}).longs(257, {height});
    ifd0.shorts(258, {shape.bits}).shorts(259, {shape.compression}).shorts(262, {shape.photometric});
    ifd0.ascii(271, shape.make).ascii(272, shape.model).blockOffset(273, strip).shorts(274, {1});
    // One sample a photosite and rows per strip equal to the tagged height, so the frame is a
    // single strip whose byte count is the data length.
    ifd0.shorts(277, {1}).longs(278, {height}).longs(279, {uint32_t(length)});
    // A 2 by 2 CFA pattern of red, green, green, blue in TIFF/EP colour numbering.
    ifd0.shorts(33421, {2, 2}).bytes(33422, {0, 1, 1, 2});
    if (shape.extraTag) ifd0.longs(shape.extraTag, {shape.extraValue});
    if (shape.codeTable) ifd0.bytes(51009, shape.codeTable());
    return tiff.build();
}

// Writes the low `bytes` bytes of value at `at`, least significant first when little, else most
// significant first: 0x1234 in 2 big-endian bytes gives 12 34. Nothing grows the vector, so the
// range must already exist.
void put(std::vector<uint8_t>& out, size_t at, uint64_t value, int bytes, bool little) {
    for (int i = 0; i < bytes; ++i)
        out[at + size_t(i)] = uint8_t(value >> (8 * (little ? i : bytes - 1 - i)));
}

// Copies the characters with no terminator over bytes already there; the vector must reach at +
// s.size().
void text(std::vector<uint8_t>& out, size_t at, std::string_view s) {
    std::copy(s.begin(), s.end(), out.begin() + std::ptrdiff_t(at));
}

// Containers with a fixed header of their own, the frame given there.
std::vector<uint8_t> nokiaRaw(uint32_t width, uint32_t height) {
    // 64 by 32 samples of 10 bits take 2560 bytes, placed right after the 512-byte header.
    const uint32_t size = 64 * 32 * 10 / 8, offset = 512;
    std::vector<uint8_t> out = noise(offset + size, 101);
    // The header is zeroed after the noise fill, so only the fields written below mark the file.
    std::fill(out.begin(), out.begin() + offset, 0);
    text(out, 0, "NOKIARAW");
    // Data offset, data size, width and height, little-endian, at fixed positions 300 to 311.
    put(out, 300, offset, 4, true);
    put(out, 304, size, 4, true);
    put(out, 308, width, 2, true);
    put(out, 310, height, 2, true);
    return out;
}

std::vector<uint8_t> phoneRaw(uint32_t width, uint32_t height) {
    const uint32_t offset = 512, size = 64 * 32 * 10 / 8;
    std::vector<uint8_t> out = noise(offset + size, 102);
    std::fill(out.begin(), out.begin() + offset, 0);
    // The magic holds NUL bytes, so its length is given; a string_view built from the bare literal
    // would stop at the first NUL and copy nothing.
    text(out, 0, std::string_view("\x00\x01\x00\x01\x00\x40", 6));
    text(out, 6, "Lumivar");
    text(out, 14, "Phone");
    const bool little = true;
    // The same 2560-byte 10-bit data as the Nokia file, with a 2-byte data offset at 38 and the
    // frame at 42 and 44.
    put(out, 38, offset, 2, little);
    put(out, 42, width, 2, little);
    put(out, 44, height, 2, little);
    return out;
}

std::vector<uint8_t> threePerWord(uint32_t width, uint32_t height) {
    // Data start at 64 KiB; 2048 samples three to a 4-byte word give 682 words, 2728 bytes, plus
    // 64 more bytes.
    const uint32_t offset = 0x10000, size = 64 * 32 / 3 * 4 + 64;
    std::vector<uint8_t> out = noise(offset + size, 103);
    std::fill(out.begin(), out.begin() + offset, 0);
    text(out, 0, "XPDS");
    text(out, 2048, "Lumivar");
    // Height comes before width here: height at 2089, width at 2091.
    put(out, 2089, height, 2, true);
    put(out, 2091, width, 2, true);
    text(out, 2149, "Three");
    return out;
}

std::vector<uint8_t> quickTake(const char* magic, uint32_t seed, uint32_t width, uint32_t height) {
    // 2048 bytes, one per photosite of the small frame, after a 736-byte header.
    const uint32_t offset = 736, size = 64 * 32;
    std::vector<uint8_t> out = noise(offset + size, seed);
    std::fill(out.begin(), out.begin() + offset, 0);
    text(out, 0, magic);
    // Big-endian, height first, at 544 and 546; the two QuickTake seeds differ only in magic and
    // noise seed.
    put(out, 544, height, 2, false);
    put(out, 546, width, 2, false);
    return out;
}

// Panasonic's own TIFF: the frame in tags 2 and 3, the encoding in tag 45 once tag 1 gives
// a version. The fixed encodings take 16-byte blocks of ten 12-bit samples (eleven in
// encoding 6) in groups of 16 rows; the block code at least a byte a photosite. The data
// fill whole 16 KiB pages, as the page reader takes them.
std::vector<uint8_t> panasonic(uint16_t encoding, uint32_t seed, uint32_t width, uint32_t height) {
    TiffBuilder tiff(Order::Little);
    // The header's magic is 0x55 rather than TIFF's 42.
    tiff.setMagic(0x55);
    // One 16 KiB page of noise serves every encoding: encoding 5 at 60 columns takes 6 blocks of
    // 16 bytes a row, 3072 bytes for 32 rows.
    const int block = tiff.addBlock(noise(16384, seed));
    auto& ifd0 = tiff.addIfd();
    // Width and height go into 16-bit tags, so a claimed size above 65535 keeps only its low 16
    // bits.
    ifd0.bytes(1, {'0', '3', '4', '0'}, 7).shorts(2, {uint16_t(width)}).shorts(3, {uint16_t(height)});
    ifd0.shorts(10, {12}).shorts(45, {encoding});
    ifd0.ascii(271, "Panasonic").ascii(272, "DMC-GH5").shorts(274, {1}).blockOffset(280, block);
    return tiff.build();
}

// Lossless-JPEG tables over differences in 32-bit words: the header's table codes the
// lengths 4 ("0"), 0 ("10") and 8 ("11"); the frame tags, not the header's, give the size.
std::vector<uint8_t> hasselblad(uint32_t width, uint32_t height) {
    std::vector<uint8_t> data = {0xFF, 0xD8, 0xFF, 0xC4, 0, 22, 0,    1,    2, 0,    0,    0, 0,  0,  0, 0, 0,
                                 0,    0,    0,    0,    0, 0,  4,    0,    8, 0xFF, 0xC3, 0, 11, 12, 0, 2, 0,
                                 2,    1,    1,    0x11, 0, 0,  0xFF, 0xDA, 0, 8,    1,    1, 0,  1,  0, 0};
    // 4096 bytes of noise, two per photosite of the small frame, are appended after the header
    // bytes as the entropy-coded data.
    const std::vector<uint8_t> coded = noise(64 * 32 * 2, 118);
    data.insert(data.end(), coded.begin(), coded.end());
    TiffBuilder tiff(Order::Little);
    const int strip = tiff.addBlock(data);
    auto& ifd0 = tiff.addIfd();
    // Compression 7 is TIFF's JPEG; the byte count in tag 279 covers the header bytes and the
    // coded bytes together.
    ifd0.longs(254, {0}).longs(256, {width}).longs(257, {height}).shorts(258, {12}).shorts(259, {7});
    ifd0.shorts(262, {32803}).ascii(271, "Hasselblad").ascii(272, "H3D").blockOffset(273, strip);
    ifd0.shorts(274, {1}).shorts(277, {1}).longs(278, {height}).longs(279, {uint32_t(data.size())});
    ifd0.shorts(33421, {2, 2}).bytes(33422, {0, 1, 1, 2});
    return tiff.build();
}

// Four shots of 16-bit words, each at its own tile offset.
std::vector<uint8_t> sinarFourShot(uint32_t width, uint32_t height) {
    TiffBuilder tiff(Order::Little);
    std::vector<int> shots;
    for (uint32_t shot = 0; shot < 4; ++shot)
        shots.push_back(tiff.addBlock(noise(64 * 32 * 2, 110 + shot)));
    auto& ifd0 = tiff.addIfd();
    ifd0.longs(254, {0}).longs(256, {width}).longs(257, {height}).shorts(258, {16}).shorts(259, {1});
    ifd0.shorts(262, {32803}).ascii(271, "Sinar").ascii(272, "Sinar 4shot").shorts(274, {1});
    ifd0.shorts(277, {1}).blockOffsets(324, shots);
    return tiff.build();
}

// Rows of 16-bit words in tiles of 16 rows, which the Leaf tag sends to the tile reader.
std::vector<uint8_t> leafTiles(uint32_t width, uint32_t height) {
    TiffBuilder tiff(Order::Little);
    // Two tiles of 64 columns by 16 rows of 16-bit words, 2048 bytes each, with seeds 114 and 115.
    const int top = tiff.addBlock(noise(64 * 16 * 2, 114)), bottom = tiff.addBlock(noise(64 * 16 * 2, 115));
    auto& ifd0 = tiff.addIfd();
    ifd0.longs(254, {0}).longs(256, {width}).longs(257, {height}).shorts(258, {16}).shorts(259, {1});
    ifd0.shorts(262, {32803}).ascii(271, "Leaf").ascii(272, "Aptus 22").shorts(274, {1}).shorts(277, {1});
    // The tile width follows the tagged width while the tile byte counts stay those of 64 columns,
    // so a claimed width changes only what the tags say.
    ifd0.longs(322, {width}).longs(323, {16}).blockOffsets(324, {top, bottom});
    ifd0.longs(325, {64 * 16 * 2, 64 * 16 * 2}).shorts(33421, {2, 2}).bytes(33422, {0, 1, 1, 2});
    ifd0.longs(34303, {1});
    return tiff.build();
}

// Phase One's own container: a directory of (tag, type, length, value) records. Format 1
// holds 16-bit words, mixed in pairs; format 3 compressed rows found through a strip table.
std::vector<uint8_t> phaseOne(uint32_t format, uint32_t seed, uint32_t width, uint32_t height) {
    // Layout: the model field starts at 12, the 4-byte strip table at 44, the data at 172 and the
    // directory at 4268 (172 + 32 * 128).
    constexpr uint32_t kRows = 32, kRowBytes = 64 * 2, kModel = 12, kStrips = kModel + 32;
    constexpr uint32_t kData = kStrips + 4 * kRows, kDirectory = kData + kRows * kRowBytes;
    std::vector<uint8_t> out = noise(kDirectory, seed);
    // Noise is left only in the data; everything before it is zeroed, so the header, model and
    // strip table read exactly as written.
    std::fill(out.begin(), out.begin() + kData, 0);
    text(out, 0, "IIII");
    put(out, 4, 0x52617700, 4, true);
    put(out, 8, kDirectory, 4, true);
    text(out, kModel, "P 45+");
    // Strip entry r holds r * 128, one row of 64 16-bit words: row 31 gets 3968.
    for (uint32_t r = 0; r < kRows; ++r)
        put(out, kStrips + 4 * r, r * kRowBytes, 4, true);
    // Each record is written as tag, 4, 4, value; width and height also appear less 8 under 0x10C
    // and 0x10D, and 0x10F, 0x21C and 0x301 hold the positions of the data, the strip table and
    // the model.
    const std::pair<uint32_t, uint32_t> records[] = {
        {0x108, width},      {0x109, height}, {0x10A, 4},     {0x10B, 2},       {0x10C, width - 8},
        {0x10D, height - 8}, {0x10E, format}, {0x10F, kData}, {0x21C, kStrips}, {0x301, kModel},
    };
    // The directory is a 4-byte record count, a 4-byte zero, then 16 bytes a record: 8 + 10 * 16 =
    // 168 bytes from 4268.
    out.resize(kDirectory + 8 + std::size(records) * 16);
    put(out, kDirectory, std::size(records), 4, true);
    put(out, kDirectory + 4, 0, 4, true);
    size_t at = kDirectory + 8;
    for (const auto& [tag, value] : records) {
        for (uint32_t field : {tag, 4u, 4u, value}) {
            put(out, at, field, 4, true);
            at += 4;
        }
    }
    return out;
}

// A RAF: the big-endian header's offsets to the thumbnail (whose EXIF names the camera),
// the records that give the frame, and the sensor block, whose compressed data's own header
// repeats the frame: 768 columns (one strip, the narrowest the code has) in 24 rows, the
// fewest identification takes.
std::vector<uint8_t> fujiCompressed(uint32_t width, uint32_t height) {
    FujiCompressedFrame frame;
    frame.height = 24;
    frame.photosites.resize(size_t(frame.width) * size_t(frame.height));
    for (size_t i = 0; i < frame.photosites.size(); ++i)
        frame.photosites[i] = uint16_t(1000 + i % 768 * 3 + i / 768 * 11);
    FujiCompressedStream stream = encodeFujiCompressed(frame);
    if (width != uint32_t(frame.width) || height != uint32_t(frame.height)) {
        // A claimed frame, within the header's rules; every strip as long as the one coded.
        FujiCompressedHeader& h = stream.header;
        // The claimed width rounds down to a multiple of 24, never below 768, then up to whole
        // strips of 768: 1000 gives 984, then 1536, so 2 strips.
        h.rawWidth = uint16_t(std::max(768u, width - width % 24));
        h.roundedWidth = uint16_t((h.rawWidth + 767) / 768 * 768);
        h.strips = uint8_t(h.roundedWidth / 768);
        // The height rounds down to a multiple of 6, at least 6, in groups of 6 rows: 100 gives 96
        // and 16 line groups.
        h.rawHeight = uint16_t(std::max(6u, height - height % 6));
        h.lineGroups = uint16_t(h.rawHeight / 6);
        // Every strip size is set to the coded strip's length, and the strip list is resized to
        // the new count.
        stream.sizes.assign(h.strips, uint32_t(stream.strips[0].size()));
        stream.strips.resize(h.strips);
    }
    // The sensor block: a directory of the camera's own tags around the compressed data.
    const std::vector<uint8_t> coded = stream.bytes();
    // The sensor block is a big-endian TIFF whose first directory holds only tag 61440, pointing
    // at a sub-directory with the frame, the value 12 under 61443, and the offset and length of
    // the compressed stream.
    TiffBuilder block(Order::Big);
    const int codedBlock = block.addBlock(coded);
    auto& sensor = block.addSubIfd();
    sensor.longs(61441, {width}).longs(61442, {height}).longs(61443, {12});
    sensor.blockOffset(61447, codedBlock).longs(61448, {uint32_t(coded.size())});
    block.addIfd().ifdOffset(61440, sensor);
    const std::vector<uint8_t> data = block.build();

    TiffBuilder exif(Order::Little);
    exif.addIfd().ascii(271, "FUJIFILM").ascii(272, "Lumivar").shorts(274, {1});
    // A JPEG start and APP1 marker with a zero length to patch, then the Exif identifier and a
    // little-endian TIFF naming the camera.
    std::vector<uint8_t> thumbnail = {0xFF, 0xD8, 0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    const std::vector<uint8_t> tiff = exif.build();
    thumbnail.insert(thumbnail.end(), tiff.begin(), tiff.end());
    // The APP1 length counts its own two bytes and all that follows, so it is the total less the
    // four bytes of the two markers, written big-endian.
    put(thumbnail, 4, thumbnail.size() - 4, 2, false);

    // The thumbnail sits at 256 and the records directly after it; every header offset and length
    // below is big-endian.
    constexpr uint32_t kThumbnail = 256;
    const uint32_t records = kThumbnail + uint32_t(thumbnail.size());
    std::vector<uint8_t> out(records + 4 + 3 * 4 + 4 + 4 + 4 + 2, 0);
    text(out, 0, "FUJIFILMCCD-RAW 0201FF383501");
    put(out, 84, kThumbnail, 4, false);
    put(out, 88, thumbnail.size(), 4, false);
    put(out, 92, records, 4, false);
    std::copy(thumbnail.begin(), thumbnail.end(), out.begin() + kThumbnail);
    size_t at = records;
    auto field = [&](uint64_t value, int bytes) {
        put(out, at, value, bytes, false);
        at += size_t(bytes);
    };
    // A count of 3, then each record as a two-byte tag and a two-byte value length; 0x100 and
    // 0x121 both carry the claimed height, then width.
    field(3, 4);
    field(0x100, 2), field(4, 2), field(height, 2), field(width, 2);
    field(0x121, 2), field(4, 2), field(height, 2), field(width, 2);
    field(0x130, 2), field(2, 2), field(0x00, 1), field(0x08, 1);
    // The sensor block is appended at the current end, so its offset is out.size() taken before
    // the insert.
    put(out, 100, out.size(), 4, false);
    put(out, 104, data.size(), 4, false);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// A format with its own header; its builder takes the frame to claim.
struct Container {
    const char* name;
    const char* loader;
    std::vector<uint8_t> (*build)(uint32_t width, uint32_t height);
    // The small frame built when no size is claimed; entries whose data need another frame
    // override it.
    uint32_t width = 64, height = 32;
};

// Panasonic encodings 5 and 7 use 60 columns, six blocks of ten, and encoding 6 uses 66, six
// blocks of eleven; the RAF uses the 768 by 24 frame its encoder builds.
const Container kContainers[] = {
    {"nokia.raw", "nokia_load_raw", nokiaRaw},
    {"phone.raw", "nokia_load_raw", phoneRaw},
    {"three-per-word.raw", "three_per_word_load_raw", threePerWord},
    {"quicktake-100.qtk", "quicktake_100_load_raw",
     [](uint32_t w, uint32_t h) { return quickTake("qktk", 104, w, h); }},
    {"quicktake-150.qtk", "radc_load_raw",
     [](uint32_t w, uint32_t h) { return quickTake("qktn", 105, w, h); }},
    {"panasonic-4.rw2", "panasonic_blocks_load_raw",
     [](uint32_t w, uint32_t h) { return panasonic(4, 106, w, h); }},
    {"panasonic-5.rw2", "panasonic_blocks_load_raw",
     [](uint32_t w, uint32_t h) { return panasonic(5, 107, w, h); }, 60},
    {"panasonic-6.rw2", "panasonic_blocks_load_raw",
     [](uint32_t w, uint32_t h) { return panasonic(6, 108, w, h); }, 66},
    {"panasonic-7.rw2", "panasonic_blocks_load_raw",
     [](uint32_t w, uint32_t h) { return panasonic(7, 109, w, h); }, 60},
    {"sinar-4shot.tif", "sinar_4shot_load_raw", sinarFourShot},
    {"leaf-tiles.mos", "leaf_hdr_load_raw", leafTiles},
    {"phase-one-words.iiq", "phase_one_plain_load_raw",
     [](uint32_t w, uint32_t h) { return phaseOne(1, 116, w, h); }},
    {"phase-one-compressed.iiq", "phase_one_load_raw_c",
     [](uint32_t w, uint32_t h) { return phaseOne(3, 117, w, h); }},
    {"fuji-compressed.raf", "fuji_compressed_load_raw", fujiCompressed, 768, 24},
    {"hasselblad.3fr", "hasselblad_load_raw", hasselblad},
    {"crx.cr3", "crx_load_raw", [](uint32_t w, uint32_t h) { return cr3::whole_file(w, h); }, 48, 44},
};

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
     [](uint64_t w, uint64_t h) { return w * h; }, Order::Little, 0, 0, deltaCodeTable},
    {"packed-32769.tif", "packed_bits_load_raw", "Lumivar", "Packed", 32769, 12, 32803, 64, 32,
     [](uint64_t w, uint64_t h) { return w * h * 3 / 2; }},
    {"packed-32773.tif", "packed_bits_load_raw", "Lumivar", "Packed", 32773, 12, 32803, 64, 32,
     [](uint64_t w, uint64_t h) { return w * h * 3 / 2; }},
    {"samsung-block.srw", "samsung_block_load_raw", "SAMSUNG", "NX100", 32770, 12, 32803, 64, 32,
     [](uint64_t w, uint64_t h) { return w * h; }, Order::Little, 40976, 8},
    {"samsung-huffman.srw", "samsung_huffman_load_raw", "SAMSUNG", "NX100", 32772, 12, 32803, 64, 32,
     [](uint64_t w, uint64_t h) { return w * h; }, Order::Little, 40976, 8},
    {"samsung-adaptive.srw", "samsung_adaptive_load_raw", "SAMSUNG", "NX100", 32773, 12, 32803, 64, 32,
     [](uint64_t w, uint64_t h) { return w * h; }, Order::Little, 40976, 8},
};
// clang-format on

} // namespace

std::vector<LoaderSeed> loaderSeeds(uint32_t claimedWidth, uint32_t claimedHeight) {
    std::vector<LoaderSeed> out;
    // Shapes take seeds 1 to 19 in table order, apart from the containers' fixed seeds from 101
    // up.
    uint32_t seed = 1;
    for (const Shape& shape : kShapes) {
        // A claim of 0 keeps the entry's small frame, so zero itself cannot be claimed; width and
        // height are chosen independently.
        const uint32_t w = claimedWidth ? claimedWidth : uint32_t(shape.width);
        const uint32_t h = claimedHeight ? claimedHeight : uint32_t(shape.height);
        out.push_back({shape.name, shape.loader, build(shape, seed++, w, h)});
    }
    // Containers follow the shapes in table order, so the result is 19 shape seeds, then 16
    // container seeds.
    for (const Container& c : kContainers)
        out.push_back(
            {c.name, c.loader,
             c.build(claimedWidth ? claimedWidth : c.width, claimedHeight ? claimedHeight : c.height)});
    return out;
}

} // namespace testsupport
