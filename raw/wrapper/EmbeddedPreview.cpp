/*
 * Finds and copies the JPEG preview that a raw file carries. locatePreview runs the decoder's
 * header walk under the decoder's shared lock and keeps only the offset, length and orientation of
 * a JPEG thumbnail. previewWithin checks those against the file's size and the byte cap. The bytes
 * are then read from disk, or copied from memory, after the lock is released. startingLikeJpeg
 * drops a result that does not open with the JPEG start marker.
 */
#include "raw/wrapper/EmbeddedPreview.h"

#include <fstream>
#include <mutex>
#include <system_error>

#include "raw/output/FileOutput.h"
#include "raw/road/DCRaw.h"

namespace raw {
namespace {

// Where the preview's bytes lie and the decoder's orientation code for it, cut to its three low
// bits.
struct PreviewLocation {
    uint64_t offset = 0;
    uint64_t length = 0;
    int orientation = 0;
};

// The decoder's header walk, over the file at the path or, when given, over its bytes.
std::optional<PreviewLocation> locatePreview(const std::filesystem::path& file,
                                             const std::span<const uint8_t>* bytes) {
    // The values below are read through DCRaw::state() rather than through the decoder object, so
    // they are read while this lock is still held and copied out before it is released.
    std::scoped_lock lock(DCRaw::decodeLock());
    DCRaw decoder;
    // A file the decoder cannot develop (header only, no loader) may still carry its preview.
    if (bytes)
        decoder.loadBytes(*bytes, file.string(), nullptr);
    else
        decoder.loadFile(file.string(), nullptr);
    const DecoderState& s = DCRaw::state();
    // A thumbnail of any other kind counts as none, as does one with a zero length or a zero
    // offset.
    if (s.thumbnail_writer != jpeg_thumb || s.thumbnail_length == 0 || s.thumbnail_offset == 0) return {};
    return PreviewLocation{s.thumbnail_offset, s.thumbnail_length,
                           s.orientation_code > 0 ? s.orientation_code & 7 : 0};
}

// Where the preview lies, if all of it is within a file of fileSize bytes.
std::optional<PreviewLocation> previewWithin(const std::optional<PreviewLocation>& where, uint64_t fileSize) {
    if (!where || where->length > kMaxEmbeddedPreviewBytes) return {};
    // Subtracting after checking that offset is at most fileSize keeps the test from overflowing,
    // which offset + length could. For example, with fileSize 1000, offset 900 and length 200, 200
    // > 100 rejects the preview.
    if (where->offset > fileSize || where->length > fileSize - where->offset) return {};
    return where;
}

std::optional<EmbeddedPreview> startingLikeJpeg(EmbeddedPreview preview) {
    // 0xFF 0xD8 is the JPEG start-of-image marker; anything shorter than four bytes is refused
    // outright.
    if (preview.jpeg.size() < 4 || preview.jpeg[0] != 0xFF || preview.jpeg[1] != 0xD8) return {};
    return preview;
}

} // namespace

std::optional<EmbeddedPreview> readEmbeddedPreview(const std::filesystem::path& file) {
    const std::optional<PreviewLocation> found = locatePreview(file, nullptr);
    if (!found) return {};
    std::error_code ec;
    const uint64_t fileSize = std::filesystem::file_size(file, ec);
    if (ec) return {};
    const std::optional<PreviewLocation> where = previewWithin(found, fileSize);
    if (!where) return {};

    std::ifstream in(file, std::ios::binary);
    if (!in.seekg(std::streamoff(where->offset))) return {};
    EmbeddedPreview preview;
    preview.jpeg.resize(where->length);
    // A short read leaves the stream failed, so a file that shrank since its size was taken yields
    // nothing.
    if (!in.read(reinterpret_cast<char*>(preview.jpeg.data()), std::streamsize(where->length))) return {};
    preview.orientation = where->orientation;
    return startingLikeJpeg(std::move(preview));
}

std::optional<EmbeddedPreview> readEmbeddedPreview(std::span<const uint8_t> bytes,
                                                   const std::filesystem::path& file) {
    // The bytes are also handed to the decoder, so the header walk reads memory, and the bound is
    // the span's size.
    const std::optional<PreviewLocation> where = previewWithin(locatePreview(file, &bytes), bytes.size());
    if (!where) return {};
    EmbeddedPreview preview;
    const auto first = bytes.begin() + std::ptrdiff_t(where->offset);
    preview.jpeg.assign(first, first + std::ptrdiff_t(where->length));
    preview.orientation = where->orientation;
    return startingLikeJpeg(std::move(preview));
}

} // namespace raw
