#include "tests/support/Cr2Builder.h"

#include "tests/support/LosslessJpegEncoder.h"
#include "tests/support/TiffBuilder.h"

namespace testsupport::cr2 {
namespace {

// The mosaic's lossless JPEG: two components of half the width, 12 bits, with enough
// texture that the stream is most of the file.
std::vector<uint8_t> rawStream() {
    LosslessJpegFrame frame;
    frame.precision = 12;
    frame.width = kWidth / 2;
    frame.height = kHeight;
    frame.components = 2;
    for (int row = 0; row < kHeight; ++row)
        for (int column = 0; column < kWidth; ++column)
            frame.samples.push_back(uint16_t((row * 37 + column * 101 + (row * column) % 53 * 29) % 4096));
    return encodeLosslessJpeg(frame);
}

// Bytes where the previews would be; nothing reads them as pictures.
std::vector<uint8_t> standIn(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(seed + i * 7);
    return bytes;
}

void putLong(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
}

} // namespace

File file(Layout layout) {
    TiffBuilder tiff;
    tiff.setHeaderSize(16);
    const std::vector<uint8_t> stream = rawStream();
    const int preview = tiff.addBlock(standIn(stream.size() / 4, 0x11));
    const int thumbnail = tiff.addBlock(standIn(160, 0x22));
    const int data = tiff.addBlock(stream);

    TiffBuilder::Ifd& exif = tiff.addSubIfd();
    exif.rationals(33434, {{1, 60}}).rationals(33437, {{8, 1}}).shorts(34855, {400});
    tiff.addIfd()
        .longs(256, {1536})
        .longs(257, {1024})
        .shorts(258, {8, 8, 8})
        .shorts(259, {6})
        .ascii(271, "Canon")
        .ascii(272, "Canon EOS 350D DIGITAL")
        .blockOffset(273, preview)
        .shorts(274, {1})
        .longs(279, {uint32_t(stream.size() / 4)})
        .ifdOffset(34665, exif);
    const TiffBuilder::Ifd& second = tiff.addIfd().blockOffset(513, thumbnail).longs(514, {160});
    TiffBuilder::Ifd& raw = tiff.addIfd();
    raw.shorts(259, {6}).blockOffset(273, data).longs(279, {uint32_t(stream.size())});
    if (layout == Layout::RawDirectoryLast) raw.afterBlocks();

    File out;
    out.bytes = tiff.build();
    out.rawDirectory = tiff.offsetOf(raw);
    out.rawData = tiff.blockOffsetOf(data);
    out.namesEnd = tiff.offsetOf(second);
    // The CR2 header's own fields: its mark and version, and where the raw directory is.
    const uint8_t mark[4] = {'C', 'R', 2, 0};
    for (size_t i = 0; i < 4; ++i)
        out.bytes[8 + i] = mark[i];
    putLong(out.bytes, 12, out.rawDirectory);
    return out;
}

} // namespace testsupport::cr2
