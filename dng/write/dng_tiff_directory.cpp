/*
 * Serialises TIFF tag values and whole directories to a dng_stream. Each tag class computes its
 * type and count up front and writes its payload in Put, byte-swapping by element width when the
 * stream needs it. dng_tiff_directory keeps borrowed tag pointers sorted by code, computes its
 * encoded size, and writes entries first, with values of four bytes or less inline and larger
 * values after the next-directory pointer, each padded to an even length.
 * tiff_dng_extended_color_profile writes a small file header, fills itself from a profile tag set
 * and writes itself with offsets measured from the header.
 */
#include "dng/write/dng_tiff_directory.h"

#include "dng/foundation/dng_exceptions.h"
#include "dng/foundation/dng_memory.h"
#include "dng/foundation/dng_stream.h"
#include "dng/foundation/dng_tag_codes.h"
#include "dng/metadata/dng_noise_profile.h"
#include "dng/metadata/dng_xmp.h"
#include "dng/profile/dng_camera_profile.h"
#include "dng/write/dng_tag_sets.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// Without swapping the buffer is written raw; with swapping, each element is written through its
// width-specific writer, so rationals and complex values go out as 32-bit halves and byte-like
// types stay raw.
void tag_data_ptr::Put(dng_stream& stream) const {
    const uint32_t size = Size();
    if (!stream.SwapBytes()) {
        stream.Put(fData, size);
        return;
    }
    switch (fType) {
    case ttShort:
    case ttSShort:
    case ttUnicode: {
        const uint16_t* p = static_cast<const uint16_t*>(fData);
        for (uint32_t i = 0; i < size / 2; ++i)
            stream.Put_uint16(p[i]);
        return;
    }
    case ttLong:
    case ttRational:
    case ttSLong:
    case ttSRational:
    case ttFloat:
    case ttIFD:
    case ttComplex: {
        const uint32_t* p = static_cast<const uint32_t*>(fData);
        for (uint32_t i = 0; i < size / 4; ++i)
            stream.Put_uint32(p[i]);
        return;
    }
    case ttDouble: {
        const double* p = static_cast<const double*>(fData);
        for (uint32_t i = 0; i < size / 8; ++i)
            stream.Put_real64(p[i]);
        return;
    }
    default:
        stream.Put(fData, size);
    }
}

// A non-ASCII string is typed as bytes unless forceASCII is set; the count includes the
// terminator, so "abc" gives 4.
tag_string::tag_string(uint16_t code, const dng_string& s, bool forceASCII)
    : tiff_tag(code, ttAscii, 0), fString(s) {
    if (!forceASCII && !fString.IsASCII()) fType = ttByte;
    fCount = fString.Length() + 1;
}

void tag_string::Put(dng_stream& stream) const { stream.Put(fString.Get(), fString.Length() + 1); }

// The count is an 8-byte charset prefix plus the payload: "Hi" gives 10, and a string of 3 UTF-16
// units gives 8 + 6 = 14.
tag_encoded_text::tag_encoded_text(uint16_t code, const dng_string& text)
    : tiff_tag(code, ttUndefined, 0), fText(text) {
    if (fText.IsASCII()) {
        fCount = 8 + fText.Length();
    } else {
        fUnits = fText.Get_UTF16(fUTF16);
        fCount = 8 + 2 * fUnits;
    }
}

void tag_encoded_text::Put(dng_stream& stream) const {
    if (fUnits == 0 && fText.IsASCII()) {
        stream.Put("ASCII\0\0\0", 8);
        stream.Put(fText.Get(), fText.Length());
        return;
    }
    stream.Put("UNICODE\0", 8);
    const uint16_t* units = fUTF16.Buffer_uint16();
    for (uint32_t i = 0; i < fUnits; ++i)
        stream.Put_uint16(units[i]);
}

// Each entry is a signed rational with denominator 10000; at most 16 entries fit, so a 3x3 matrix
// gives 9 and a 5x4 throws.
tag_matrix::tag_matrix(uint16_t code, const dng_matrix& m)
    : tag_data_ptr(code, ttSRational, m.Rows() * m.Cols(), fEntry) {
    if (fCount > 16) ThrowProgramError("Matrix too large for tag_matrix");
    uint32_t index = 0;
    for (uint32_t row = 0; row < m.Rows(); ++row)
        for (uint32_t col = 0; col < m.Cols(); ++col)
            fEntry[index++].SetDouble(m[row][col], 10000);
}

tag_icc_profile::tag_icc_profile(const void* profileData, uint32_t profileSize)
    : tag_data_ptr(tcICCProfile, ttUndefined, profileData ? profileSize : 0, profileData) {}

// The extra 4 bytes hold the two 16-bit dimensions written first by Put; a 2x2 pattern gives a
// count of 8.
tag_cfa_pattern::tag_cfa_pattern(uint16_t code, uint32_t rows, uint32_t cols, const uint8_t* pattern)
    : tiff_tag(code, ttUndefined, rows * cols + 4), fRows(rows), fCols(cols), fPattern(pattern) {}

void tag_cfa_pattern::Put(dng_stream& stream) const {
    stream.Put_uint16(uint16_t(fCols));
    stream.Put_uint16(uint16_t(fRows));
    // Pattern bytes go out column by column, read from a source whose rows are 8 bytes apart.
    for (uint32_t col = 0; col < fCols; ++col)
        for (uint32_t row = 0; row < fRows; ++row)
            stream.Put_uint8(fPattern[row * 8 + col]);
}

tag_exif_date_time::tag_exif_date_time(uint16_t code, const dng_date_time& dt)
    : tag_data_ptr(code, ttAscii, 20, fData) {
    // Zeroing first means an invalid date is written as 20 zero bytes; the modulos keep each field
    // within its width so 19 characters plus the terminator fit.
    std::memset(fData, 0, sizeof(fData));
    if (dt.IsValid())
        std::snprintf(fData, sizeof(fData), "%04u:%02u:%02u %02u:%02u:%02u", dt.fYear % 10000,
                      dt.fMonth % 100, dt.fDay % 100, dt.fHour % 100, dt.fMinute % 100, dt.fSecond % 100);
}

// The count is in 32-bit units rounded up: 10 bytes give 3, and Put appends 2 zero bytes to match.
tag_iptc::tag_iptc(const void* data, uint32_t length)
    : tiff_tag(tcIPTC, ttLong, (length + 3) / 4), fData(data), fLength(length) {}

void tag_iptc::Put(dng_stream& stream) const {
    stream.Put(fData, fLength);
    for (uint32_t pad = fLength; pad % 4 != 0; ++pad)
        stream.Put_uint8(0);
}

tag_xmp::tag_xmp(const dng_xmp* xmp) : tag_data_ptr(700, ttByte, 0, nullptr) {
    // A null xmp or a failed serialisation leaves the tag with a zero count; fBuffer keeps the
    // serialised bytes alive for fData.
    if (!xmp) return;
    fBuffer = xmp->Serialize(xmp->Allocator(), 0, 4096);
    if (fBuffer) {
        fData = fBuffer->Buffer();
        fCount = fBuffer->LogicalSize();
    }
}

tag_xmp::~tag_xmp() = default;

tag_dng_noise_profile::tag_dng_noise_profile(const dng_noise_profile& profile)
    : tag_data_ptr(tcNoiseProfile, ttDouble, 0, fValues) {
    if (profile.NumFunctions() > dng_noise_profile::kMaxFunctions)
        ThrowProgramError("Too many noise functions in tag_dng_noise_profile.");
    // Two doubles per function, scale then offset, so 3 functions give a count of 6.
    for (uint32_t i = 0; i < profile.NumFunctions(); ++i) {
        fValues[2 * i] = profile.NoiseFunction(i).Scale();
        fValues[2 * i + 1] = profile.NoiseFunction(i).Offset();
    }
    fCount = 2 * profile.NumFunctions();
}

// Insertion sort by code; a tag whose code equals existing ones goes after them, and the directory
// borrows the pointer without owning it.
void dng_tiff_directory::Add(const tiff_tag* tag) {
    if (fEntries >= kMaxEntries) ThrowProgramError();
    uint32_t index = 0;
    while (index < fEntries && fTag[index]->Code() <= tag->Code())
        ++index;
    for (uint32_t j = fEntries; j > index; --j)
        fTag[j] = fTag[j - 1];
    fTag[index] = tag;
    ++fEntries;
}

uint32_t dng_tiff_directory::Size() const {
    if (fEntries == 0) return 0;
    // 2 bytes for the entry count, 12 per entry and 4 for the next-directory pointer; values over
    // 4 bytes are added rounded up to even, so 3 entries with 10- and 5-byte values total 42 + 10
    // + 6 = 58.
    uint64_t size = 2 + 12 * uint64_t(fEntries) + 4;
    for (uint32_t i = 0; i < fEntries; ++i) {
        const uint64_t tagSize = uint64_t(TagTypeSize(fTag[i]->Type())) * fTag[i]->Count();
        if (tagSize > 4) size += (tagSize + 1) & ~uint64_t(1);
    }
    if (size > 0xFFFFFFFFu) ThrowOverflow("TIFF directory too large");
    return uint32_t(size);
}

void dng_tiff_directory::Put(dng_stream& stream, offset_mode mode, uint64_t explicitBase) const {
    if (fEntries == 0) return;
    uint64_t base = 0;
    if (mode == offsetsRelativeToStream)
        base = stream.Position();
    else if (mode == offsetsRelativeToExplicitBase)
        base = explicitBase;
    // Out-of-line data begins right after the 2 + 12n + 4 bytes of entries and trailer.
    uint64_t offset = base + 12 * uint64_t(fEntries) + 6;

    stream.Put_uint16(uint16_t(fEntries));
    for (uint32_t i = 0; i < fEntries; ++i) {
        const tiff_tag& tag = *fTag[i];
        stream.Put_uint16(tag.Code());
        stream.Put_uint16(tag.Type());
        stream.Put_uint32(tag.Count());
        const uint32_t size = tag.Size();
        // Offsets are assigned in entry order with the same even rounding as the data loop below,
        // so each offset matches where its value is actually written.
        if (size > 4) {
            if (offset > 0xFFFFFFFFu) ThrowOverflow("TIFF offset beyond 4 GiB");
            stream.Put_uint32(uint32_t(offset));
            offset += (uint64_t(size) + 1) & ~uint64_t(1);
        } else {
            tag.Put(stream);
            for (uint32_t pad = size; pad < 4; ++pad)
                stream.Put_uint8(0);
        }
    }
    // Next-directory pointer, zero-free only when another directory follows.
    stream.Put_uint32(fChained);
    for (uint32_t i = 0; i < fEntries; ++i) {
        const uint32_t size = fTag[i]->Size();
        if (size <= 4) continue;
        fTag[i]->Put(stream);
        if (size & 1) stream.Put_uint8(0);
    }
}

tiff_dng_extended_color_profile::tiff_dng_extended_color_profile(const dng_camera_profile& profile)
    : fProfile(profile) {}

void tiff_dng_extended_color_profile::Put(dng_stream& stream, bool includeModelRestriction) {
    // Byte-order mark, the fixed 0x4352 signature, then the directory offset 8 that immediately
    // follows this 8-byte header.
    stream.Put_uint16(stream.BigEndian() ? 0x4D4D : 0x4949);
    stream.Put_uint16(0x4352);
    stream.Put_uint32(8);
    dng_tiff_directory& directory = *this;
    // tagSet and restriction are locals, so the directory's borrowed pointers are valid only for
    // the Put inside this call.
    profile_tag_set tagSet(directory, fProfile);
    std::unique_ptr<tag_string> restriction;
    if (includeModelRestriction && fProfile.UniqueCameraModelRestriction().NotEmpty()) {
        restriction =
            std::make_unique<tag_string>(tcUniqueCameraModel, fProfile.UniqueCameraModelRestriction());
        Add(restriction.get());
    }
    // Offsets are computed with base 8, which makes them relative to the header's start, since the
    // directory begins at byte 8.
    dng_tiff_directory::Put(stream, offsetsRelativeToExplicitBase, 8);
}
