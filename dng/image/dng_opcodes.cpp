/*
 * Reads opcode lists from a stream into dng_opcode objects, writes them back and applies them to
 * images. ParseOpcodeList walks a big-endian list, bounds-checks each opcode header and byte
 * count, and hands the stream to MakeOpcode, which picks a class by id. Each constructor then
 * reads and validates its own parameter block, and its PutData writes the same layout back, byte
 * count first. The gain map, table, polynomial and row/column opcodes share
 * dng_inplace_opcode::Apply, which works in bands of 64 rows and passes the pitched samples of
 * each row to ProcessRow16 or ProcessRow. The two warps build a new image through a shared tiled
 * area task, while trim, vignette and bad-pixel opcodes change the image directly.
 */
#include "dng/image/dng_opcodes.h"

#include "dng/foundation/dng_area_task.h"
#include "dng/foundation/dng_exceptions.h"
#include "dng/foundation/dng_stream.h"
#include "dng/foundation/dng_tag_types.h"
#include "dng/image/dng_host.h"
#include "dng/image/dng_image.h"
#include "dng/image/dng_info.h"
#include "dng/image/dng_negative.h"
#include "dng/image/dng_opcode_list.h"
#include "dng/image/dng_pixel_buffer.h"
#include "dng/image/dng_resample.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>

namespace {
// Lists larger than this are not opcode lists any writer makes.
constexpr uint32_t kMaxOpcodes = 4096;
} // namespace

// Keeps the parameter block of an id with no class of its own as raw bytes, so PutData can write
// it back exactly as it was read.
dng_opcode_Unknown::dng_opcode_Unknown(uint32_t id, uint32_t minVersion, uint32_t flags, dng_stream& stream)
    : dng_opcode(id, minVersion, flags) {
    SetWasReadFromStream();
    const uint32_t size = stream.Get_uint32();
    // Length minus Position counts the bytes left in the whole stream, not in this list;
    // ParseOpcodeList has already checked the tighter bound of the list's end before construction.
    if (size > stream.Length() - stream.Position())
        ThrowBadFormat("Opcode parameters beyond the end of the list");
    fData.resize(size);
    if (size) stream.Get(fData.data(), size);
}

// Same layout the constructor read: the byte count, then the raw bytes unchanged.
void dng_opcode_Unknown::PutData(dng_stream& stream) const {
    stream.Put_uint32(uint32_t(fData.size()));
    if (!fData.empty()) stream.Put(fData.data(), uint32_t(fData.size()));
}

// No processing is known for this id, so applying it throws instead of leaving the image as it
// was.
void dng_opcode_Unknown::Apply(dng_host&, dng_negative&, std::unique_ptr<dng_image>&) {
    ThrowBadFormat("Required opcode of an unknown kind");
}

// count is the list's length in bytes from offset: a 4-byte opcode count, then for each opcode a
// 16-byte header (id, minimum version, flags, byte count) followed by that many parameter bytes.
void ParseOpcodeList(dng_host& host, dng_stream& stream, uint64_t offset, uint32_t count,
                     dng_opcode_list& list) {
    // Fewer than 4 bytes cannot hold even the opcode count.
    if (count < 4) ThrowBadFormat("Opcode list too short");
    const uint64_t length = stream.Length();
    // offset is tested first so that length - offset cannot wrap; with a length of 100, an offset
    // of 90 and a count of 20, the list is rejected because 20 > 10.
    if (offset > length || count > length - offset) ThrowBadFormat("Opcode list beyond the end of the file");
    // The list's stream form is big-endian whatever the file's byte order.
    TempBigEndian order(stream);
    stream.SetReadPosition(offset);
    const uint64_t end = offset + count;
    const uint32_t opcodes = stream.Get_uint32();
    // Each opcode needs at least its 16 header bytes, so count - 4 bytes hold at most (count - 4)
    // / 16 opcodes; a count of 68 allows 4. The product is taken in 64 bits so a huge opcode count
    // cannot wrap.
    if (opcodes > kMaxOpcodes || uint64_t(opcodes) * 16 > count - 4) ThrowBadFormat("Bad opcode count");
    // Cleared only after the header checks pass; a throw later in the loop leaves the opcodes
    // appended so far in the list.
    list.Clear();
    for (uint32_t i = 0; i < opcodes; ++i) {
        // Checked once per opcode so a long list can be cancelled by the host.
        host.SniffForAbort();
        // The whole header, including the byte count read below, must lie before the list's end.
        if (stream.Position() + 16 > end) ThrowBadFormat("Opcode beyond the end of its list");
        const uint32_t id = stream.Get_uint32();
        const uint32_t minVersion = stream.Get_uint32();
        const uint32_t flags = stream.Get_uint32();
        // Where the byte count sits, so the stream can be rewound to it for the constructor.
        const uint64_t sizeAt = stream.Position();
        const uint32_t size = stream.Get_uint32();
        // Checked against this list's end, which is tighter than the stream's length that
        // RemainingBlock uses.
        if (size > end - stream.Position()) ThrowBadFormat("Opcode parameters beyond the end of the list");
        // Each constructor reads the byte count itself, through RemainingBlock, ExpectSize or its
        // own read, so the stream must sit at the count again.
        stream.SetReadPosition(sizeAt);
        std::unique_ptr<dng_opcode> opcode = MakeOpcode(id, minVersion, flags, stream);
        // Whatever the opcode read, the next one starts after this one's block.
        stream.SetReadPosition(sizeAt + 4 + size);
        list.Append(std::move(opcode));
    }
}

// Expects the stream at the opcode's byte count. The four row and column ids share one class that
// keeps the id, as do the two bad-pixel ids; any other id becomes dng_opcode_Unknown, so an
// unrecognised opcode does not stop parsing.
std::unique_ptr<dng_opcode> MakeOpcode(uint32_t id, uint32_t minVersion, uint32_t flags, dng_stream& stream) {
    switch (id) {
    case dngOpcode_GainMap:
        return std::make_unique<dng_opcode_GainMap>(minVersion, flags, stream);
    case dngOpcode_MapTable:
        return std::make_unique<dng_opcode_MapTable>(minVersion, flags, stream);
    case dngOpcode_MapPolynomial:
        return std::make_unique<dng_opcode_MapPolynomial>(minVersion, flags, stream);
    case dngOpcode_DeltaPerRow:
    case dngOpcode_DeltaPerColumn:
    case dngOpcode_ScalePerRow:
    case dngOpcode_ScalePerColumn:
        return std::make_unique<dng_opcode_RowColumnTable>(id, minVersion, flags, stream);
    case dngOpcode_TrimBounds:
        return std::make_unique<dng_opcode_TrimBounds>(minVersion, flags, stream);
    case dngOpcode_WarpRectilinear:
        return std::make_unique<dng_opcode_WarpRectilinear>(minVersion, flags, stream);
    case dngOpcode_WarpFisheye:
        return std::make_unique<dng_opcode_WarpFisheye>(minVersion, flags, stream);
    case dngOpcode_FixVignetteRadial:
        return std::make_unique<dng_opcode_FixVignetteRadial>(minVersion, flags, stream);
    case dngOpcode_FixBadPixelsConstant:
    case dngOpcode_FixBadPixelsList:
        return std::make_unique<dng_opcode_FixBadPixels>(id, minVersion, flags, stream);
    default:
        return std::make_unique<dng_opcode_Unknown>(id, minVersion, flags, stream);
    }
}

// ---- Parameter blocks.

namespace {

// Rows read and written per band by the in-place and vignette passes, which bounds each buffer to
// 64 rows of the area.
constexpr int32_t kBandRows = 64;

// NaN (a gain or coefficient a file made so) goes to 0, like anything below it.
uint16_t ToUint16(float x) {
    if (!(x > 0.0f)) return 0;
    // Rounds to the nearest code and saturates above 1: 0.5 gives 32767.5 + 0.5, truncated to
    // 32768.
    return x >= 1.0f ? 65535 : uint16_t(x * 65535.0f + 0.5f);
}
// One entry per possible 16-bit sample value.
constexpr uint32_t kMaxTableSize = 65536;
// Caps grid points times map planes at 1,048,576, so the gains take at most 4 MiB of floats.
constexpr uint32_t kMaxMapPoints = 1u << 20;

// Reads the block's byte count and checks it against what the opcode holds.
void ExpectSize(dng_stream& stream, uint64_t expected) {
    // Used by the fixed-size opcodes, whose block must match exactly.
    const uint32_t size = stream.Get_uint32();
    if (size != expected) ThrowBadFormat("Opcode parameters of the wrong size");
}

// Used by the variable-size opcodes; each caller then compares the count with what its own fields
// need.
uint32_t RemainingBlock(dng_stream& stream) {
    // The count leads the block; what follows must lie in the stream.
    const uint32_t size = stream.Get_uint32();
    if (size > stream.Length() - stream.Position())
        ThrowBadFormat("Opcode parameters beyond the end of the list");
    return size;
}

} // namespace

// Reads 32 bytes: top, left, bottom, right, first plane, plane count, row pitch and column pitch;
// this is the 32 in the 36- and 76-byte minimums below.
void dng_area_spec::GetData(dng_stream& stream) {
    const uint32_t t = stream.Get_uint32(), l = stream.Get_uint32();
    const uint32_t b = stream.Get_uint32(), r = stream.Get_uint32();
    fPlane = stream.Get_uint32();
    fPlanes = stream.Get_uint32();
    fRowPitch = stream.Get_uint32();
    fColPitch = stream.Get_uint32();
    // An empty area (t == b) is allowed here, unlike in TrimBounds; coordinates must fit int32,
    // and pitches must be nonzero because Overlap and Apply divide by them.
    if (t > b || l > r || b > INT32_MAX || r > INT32_MAX || fPlanes == 0 || fPlane > 65535 ||
        fPlanes > 65535 || fRowPitch == 0 || fColPitch == 0 || fRowPitch > INT32_MAX || fColPitch > INT32_MAX)
        ThrowBadFormat("Bad opcode area");
    fArea = dng_rect(int32_t(t), int32_t(l), int32_t(b), int32_t(r));
}

// Same order GetData reads.
void dng_area_spec::PutData(dng_stream& stream) const {
    stream.Put_uint32(uint32_t(fArea.t));
    stream.Put_uint32(uint32_t(fArea.l));
    stream.Put_uint32(uint32_t(fArea.b));
    stream.Put_uint32(uint32_t(fArea.r));
    stream.Put_uint32(fPlane);
    stream.Put_uint32(fPlanes);
    stream.Put_uint32(fRowPitch);
    stream.Put_uint32(fColPitch);
}

// Returns the part of the area inside bounds, starting at the first pitched row and column. With
// an area top of 1, row pitch 4 and bounds top 6: (6 - 1 + 3) / 4 * 4 = 8, so t = 9, the first of
// rows 1, 5, 9 inside. Bottom and right are not aligned, so callers still skip unpitched rows; the
// arithmetic is 64-bit so large pitches cannot overflow.
dng_rect dng_area_spec::Overlap(const dng_rect& bounds) const {
    dng_rect o = fArea & bounds;
    if (o.IsEmpty()) return dng_rect();
    const int64_t rp = fRowPitch, cp = fColPitch;
    const int64_t t = fArea.t + (int64_t(o.t) - fArea.t + rp - 1) / rp * rp;
    const int64_t l = fArea.l + (int64_t(o.l) - fArea.l + cp - 1) / cp * cp;
    // No pitched row or column falls inside bounds.
    if (t >= o.b || l >= o.r) return dng_rect();
    return dng_rect(int32_t(t), int32_t(l), o.b, o.r);
}

// ---- In-place opcodes.

void dng_inplace_opcode::Apply(dng_host& host, dng_negative&, std::unique_ptr<dng_image>& image) {
    // Band by band, reads the overlap, copies each pitched row's pitched samples of each plane
    // into a scratch row, lets the opcode process them, and writes them back into the band before
    // putting it.
    const dng_rect bounds = image->Bounds();
    const dng_rect overlap = fAreaSpec.Overlap(bounds);
    // A first plane past the image's planes leaves the image untouched.
    if (overlap.IsEmpty() || fAreaSpec.fPlane >= image->Planes()) return;
    // Planes the image lacks are dropped from the spec's range.
    const uint32_t planes = std::min(fAreaSpec.fPlanes, image->Planes() - fAreaSpec.fPlane);
    const uint32_t width = overlap.W();
    // Samples per pitched row; overlap.l is already a pitched column, so a width of 10 with column
    // pitch 3 gives 4 samples at offsets 0, 3, 6, 9.
    const uint32_t count = (width + fAreaSpec.fColPitch - 1) / fAreaSpec.fColPitch;
    // 16-bit images are handled as 16-bit so MapTable can index with exact codes; any other type
    // goes through float.
    const bool exact16 = image->PixelType() == ttShort;
    std::vector<float> row(count);
    std::vector<uint16_t> row16(count);
    for (int32_t top = overlap.t; top < overlap.b; top += kBandRows) {
        host.SniffForAbort();
        const dng_rect band(top, overlap.l, std::min(top + kBandRows, overlap.b), overlap.r);
        const uint32_t type = exact16 ? uint32_t(ttShort) : uint32_t(ttFloat);
        // Planar layout, band rows by overlap width by planes, in the chosen sample size.
        std::vector<uint8_t> data(size_t(band.H()) * width * planes * TagTypeSize(type));
        dng_pixel_buffer buffer(band, fAreaSpec.fPlane, planes, type, dng_pixel_buffer::planar, data.data());
        image->Get(buffer);
        for (int32_t r = band.t; r < band.b; ++r) {
            // Rows between pitched rows, counted from the area's own top, are left as read.
            if ((int64_t(r) - fAreaSpec.fArea.t) % fAreaSpec.fRowPitch) continue;
            for (uint32_t p = 0; p < planes; ++p) {
                const uint32_t plane = fAreaSpec.fPlane + p;
                if (exact16) {
                    uint16_t* s = buffer.DirtyPixelAs<uint16_t>(r, band.l, plane);
                    for (uint32_t i = 0; i < count; ++i)
                        row16[i] = s[i * fAreaSpec.fColPitch];
                    // A false return means the opcode has no 16-bit path: the samples go to [0,
                    // 1], through ProcessRow, and back through ToUint16, which clamps and rounds.
                    if (!ProcessRow16(row16.data(), count, r, band.l, plane)) {
                        for (uint32_t i = 0; i < count; ++i)
                            row[i] = row16[i] * (1.0f / 65535.0f);
                        // bounds is the full image, which GainMap needs to place each pixel as a
                        // fraction of the image.
                        ProcessRow(row.data(), count, r, band.l, plane, bounds);
                        for (uint32_t i = 0; i < count; ++i)
                            row16[i] = ToUint16(row[i]);
                    }
                    for (uint32_t i = 0; i < count; ++i)
                        s[i * fAreaSpec.fColPitch] = row16[i];
                } else {
                    float* s = buffer.DirtyPixelAs<float>(r, band.l, plane);
                    for (uint32_t i = 0; i < count; ++i)
                        row[i] = s[i * fAreaSpec.fColPitch];
                    ProcessRow(row.data(), count, r, band.l, plane, bounds);
                    for (uint32_t i = 0; i < count; ++i)
                        s[i * fAreaSpec.fColPitch] = row[i];
                }
            }
        }
        // The whole band is written back; skipped rows and columns return with the values read.
        image->Put(buffer);
    }
}

// ---- Gain map.

dng_opcode_GainMap::dng_opcode_GainMap(uint32_t minVersion, uint32_t flags, dng_stream& stream)
    : dng_inplace_opcode(dngOpcode_GainMap, minVersion, flags) {
    SetWasReadFromStream();
    // 76 bytes is the 32-byte area, two point counts, four doubles and the map plane count.
    const uint32_t size = RemainingBlock(stream);
    if (size < 76) ThrowBadFormat("GainMap parameters too short");
    fAreaSpec.GetData(stream);
    fPointsV = stream.Get_uint32();
    fPointsH = stream.Get_uint32();
    fSpacingV = stream.Get_real64();
    fSpacingH = stream.Get_real64();
    fOriginV = stream.Get_real64();
    fOriginH = stream.Get_real64();
    fMapPlanes = stream.Get_uint32();
    // In 64 bits, so three large counts cannot wrap before the cap check.
    const uint64_t points = uint64_t(fPointsV) * fPointsH * fMapPlanes;
    // The block must hold exactly 4 bytes per gain; spacings must be positive because Gain divides
    // by them, and the negated comparisons also reject NaN.
    if (fPointsV == 0 || fPointsH == 0 || fMapPlanes == 0 || points > kMaxMapPoints ||
        76 + points * 4 != size || !(fSpacingV > 0) || !(fSpacingH > 0) || !std::isfinite(fOriginV) ||
        !std::isfinite(fOriginH))
        ThrowBadFormat("Bad GainMap parameters");
    // Stored by map row, then column, with the map plane innermost, as Gain indexes them.
    fGains.resize(size_t(points));
    for (float& g : fGains)
        g = stream.Get_real32();
}

void dng_opcode_GainMap::PutData(dng_stream& stream) const {
    // Recomputed from the gains, matching the size the constructor demanded.
    stream.Put_uint32(uint32_t(76 + fGains.size() * 4));
    fAreaSpec.PutData(stream);
    stream.Put_uint32(fPointsV);
    stream.Put_uint32(fPointsH);
    stream.Put_real64(fSpacingV);
    stream.Put_real64(fSpacingH);
    stream.Put_real64(fOriginV);
    stream.Put_real64(fOriginH);
    stream.Put_uint32(fMapPlanes);
    for (float g : fGains)
        stream.Put_real32(g);
}

// Bilinear interpolation in the grid. With origin 0, spacing 0.5 and 3 points, v = 0.75 gives fv =
// 1.5, so rows 1 and 2 are mixed half and half; on a one-point axis r1 equals r0 and that axis is
// constant.
float dng_opcode_GainMap::Gain(double v, double h, uint32_t mapPlane) const {
    // Map coordinates, limited to the grid: beyond it the edge gains hold.
    const double fv = std::clamp((v - fOriginV) / fSpacingV, 0.0, double(fPointsV - 1));
    const double fh = std::clamp((h - fOriginH) / fSpacingH, 0.0, double(fPointsH - 1));
    const uint32_t r0 = uint32_t(fv), c0 = uint32_t(fh);
    const uint32_t r1 = std::min(r0 + 1, fPointsV - 1), c1 = std::min(c0 + 1, fPointsH - 1);
    const double dv = fv - r0, dh = fh - c0;
    auto at = [&](uint32_t r, uint32_t c) {
        return double(fGains[(size_t(r) * fPointsH + c) * fMapPlanes + mapPlane]);
    };
    const double top = at(r0, c0) + (at(r0, c1) - at(r0, c0)) * dh;
    const double bottom = at(r1, c0) + (at(r1, c1) - at(r1, c0)) * dh;
    return float(top + (bottom - top) * dv);
}

void dng_opcode_GainMap::ProcessRow(float* samples, uint32_t count, int32_t row, int32_t firstCol,
                                    uint32_t plane, const dng_rect& bounds) const {
    // Apply passes only planes from fAreaSpec.fPlane on, so the difference does not wrap; image
    // planes beyond the map's planes reuse its last plane.
    const uint32_t mapPlane = std::min(plane - fAreaSpec.fPlane, fMapPlanes - 1);
    // Gains are sampled at pixel centres, in fractions of the image's size.
    const double v = (row - bounds.t + 0.5) / bounds.H();
    for (uint32_t i = 0; i < count; ++i) {
        // Image column of the i-th scratch sample, spaced by the column pitch.
        const int64_t col = firstCol + int64_t(i) * fAreaSpec.fColPitch;
        const double h = (double(col - bounds.l) + 0.5) / bounds.W();
        samples[i] *= Gain(v, h, mapPlane);
    }
}

// ---- Map table.

dng_opcode_MapTable::dng_opcode_MapTable(uint32_t minVersion, uint32_t flags, dng_stream& stream)
    : dng_inplace_opcode(dngOpcode_MapTable, minVersion, flags) {
    SetWasReadFromStream();
    const uint32_t size = RemainingBlock(stream);
    // 36 bytes is the 32-byte area plus the entry count.
    if (size < 36) ThrowBadFormat("MapTable parameters too short");
    fAreaSpec.GetData(stream);
    const uint32_t n = stream.Get_uint32();
    // Exactly 2 bytes per entry, and 1 to 65536 entries.
    if (n == 0 || n > kMaxTableSize || 36 + uint64_t(n) * 2 != size)
        ThrowBadFormat("Bad MapTable parameters");
    fTable.resize(n);
    for (uint16_t& v : fTable)
        v = stream.Get_uint16();
}

void dng_opcode_MapTable::PutData(dng_stream& stream) const {
    stream.Put_uint32(uint32_t(36 + fTable.size() * 2));
    fAreaSpec.PutData(stream);
    stream.Put_uint32(uint32_t(fTable.size()));
    for (uint16_t v : fTable)
        stream.Put_uint16(v);
}

// Codes past the table's end take its last entry: with 256 entries, 1000 maps to entry 255.
// Returning true keeps Apply off the float path.
bool dng_opcode_MapTable::ProcessRow16(uint16_t* samples, uint32_t count, int32_t, int32_t, uint32_t) const {
    const size_t last = fTable.size() - 1;
    for (uint32_t i = 0; i < count; ++i)
        samples[i] = fTable[std::min<size_t>(samples[i], last)];
    return true;
}

// Reached only when Apply sees an image that is not ttShort, since ProcessRow16 handles every
// 16-bit row.
void dng_opcode_MapTable::ProcessRow(float*, uint32_t, int32_t, int32_t, uint32_t, const dng_rect&) const {
    ThrowBadFormat("MapTable on an image that is not 16-bit");
}

// ---- Map polynomial.

dng_opcode_MapPolynomial::dng_opcode_MapPolynomial(uint32_t minVersion, uint32_t flags, dng_stream& stream)
    : dng_inplace_opcode(dngOpcode_MapPolynomial, minVersion, flags) {
    SetWasReadFromStream();
    const uint32_t size = RemainingBlock(stream);
    if (size < 36) ThrowBadFormat("MapPolynomial parameters too short");
    fAreaSpec.GetData(stream);
    const uint32_t degree = stream.Get_uint32();
    // Degree 0 to 8, so 1 to 9 coefficients of 8 bytes each, exactly filling the block.
    if (degree > 8 || 36 + uint64_t(degree + 1) * 8 != size) ThrowBadFormat("Bad MapPolynomial parameters");
    fCoefficients.resize(degree + 1);
    for (double& c : fCoefficients)
        c = stream.Get_real64();
}

void dng_opcode_MapPolynomial::PutData(dng_stream& stream) const {
    stream.Put_uint32(uint32_t(36 + fCoefficients.size() * 8));
    fAreaSpec.PutData(stream);
    // The stream holds the degree, one less than the coefficient count.
    stream.Put_uint32(uint32_t(fCoefficients.size() - 1));
    for (double c : fCoefficients)
        stream.Put_real64(c);
}

void dng_opcode_MapPolynomial::ProcessRow(float* samples, uint32_t count, int32_t, int32_t, uint32_t,
                                          const dng_rect&) const {
    // Horner's rule with fCoefficients[0] as the constant term: coefficients {0.1, 0.9} give 0.9 *
    // 0.5 + 0.1 = 0.55 for x = 0.5. The result is not clamped here; the 16-bit path clamps it in
    // ToUint16.
    for (uint32_t i = 0; i < count; ++i) {
        const double x = samples[i];
        double y = 0.0;
        for (size_t k = fCoefficients.size(); k-- > 0;)
            y = y * x + fCoefficients[k];
        samples[i] = float(y);
    }
}

// ---- Per-row and per-column deltas and scales.

dng_opcode_RowColumnTable::dng_opcode_RowColumnTable(uint32_t id, uint32_t minVersion, uint32_t flags,
                                                     dng_stream& stream)
    : dng_inplace_opcode(id, minVersion, flags) {
    SetWasReadFromStream();
    const uint32_t size = RemainingBlock(stream);
    if (size < 36) ThrowBadFormat("Row or column table parameters too short");
    fAreaSpec.GetData(stream);
    const uint32_t n = stream.Get_uint32();
    // When PerRow() holds, one value per pitched row of the area, else one per pitched column: a
    // height of 10 with row pitch 4 covers rows 0, 4 and 8, so (10 + 3) / 4 = 3 values.
    const uint64_t expected =
        PerRow() ? (uint64_t(fAreaSpec.fArea.H()) + fAreaSpec.fRowPitch - 1) / fAreaSpec.fRowPitch
                 : (uint64_t(fAreaSpec.fArea.W()) + fAreaSpec.fColPitch - 1) / fAreaSpec.fColPitch;
    // One value per pitched row or column of the area, no more and no fewer.
    if (n != expected || 36 + uint64_t(n) * 4 != size) ThrowBadFormat("Bad row or column table parameters");
    fTable.resize(n);
    for (float& v : fTable)
        v = stream.Get_real32();
}

void dng_opcode_RowColumnTable::PutData(dng_stream& stream) const {
    stream.Put_uint32(uint32_t(36 + fTable.size() * 4));
    fAreaSpec.PutData(stream);
    stream.Put_uint32(uint32_t(fTable.size()));
    for (float v : fTable)
        stream.Put_real32(v);
}

void dng_opcode_RowColumnTable::ProcessRow(float* samples, uint32_t count, int32_t row, int32_t firstCol,
                                           uint32_t, const dng_rect&) const {
    const dng_rect& a = fAreaSpec.fArea;
    for (uint32_t i = 0; i < count; ++i) {
        const int64_t col = firstCol + int64_t(i) * fAreaSpec.fColPitch;
        // Index of the pitched row or column within the area: area top 2, row pitch 4 and row 10
        // give entry 2.
        const size_t k = PerRow() ? size_t((int64_t(row) - a.t) / fAreaSpec.fRowPitch)
                                  : size_t((col - a.l) / fAreaSpec.fColPitch);
        // Samples whose index falls past the table are left unchanged.
        if (k >= fTable.size()) continue;
        // IsScale() picks multiplying by the entry; otherwise the entry is added.
        if (IsScale())
            samples[i] *= fTable[k];
        else
            samples[i] += fTable[k];
    }
}

// ---- Trim bounds.

dng_opcode_TrimBounds::dng_opcode_TrimBounds(uint32_t minVersion, uint32_t flags, dng_stream& stream)
    : dng_opcode(dngOpcode_TrimBounds, minVersion, flags) {
    SetWasReadFromStream();
    // Exactly 16 bytes: top, left, bottom, right.
    ExpectSize(stream, 16);
    const uint32_t t = stream.Get_uint32(), l = stream.Get_uint32();
    const uint32_t b = stream.Get_uint32(), r = stream.Get_uint32();
    // Unlike an area spec, the rectangle must be non-empty and fit int32.
    if (t >= b || l >= r || b > INT32_MAX || r > INT32_MAX) ThrowBadFormat("Bad TrimBounds");
    fBounds = dng_rect(int32_t(t), int32_t(l), int32_t(b), int32_t(r));
}

void dng_opcode_TrimBounds::PutData(dng_stream& stream) const {
    stream.Put_uint32(16);
    stream.Put_uint32(uint32_t(fBounds.t));
    stream.Put_uint32(uint32_t(fBounds.l));
    stream.Put_uint32(uint32_t(fBounds.b));
    stream.Put_uint32(uint32_t(fBounds.r));
}

// The rectangle is cut to the image first; only no overlap at all throws.
void dng_opcode_TrimBounds::Apply(dng_host&, dng_negative&, std::unique_ptr<dng_image>& image) {
    const dng_rect trimmed = fBounds & image->Bounds();
    if (trimmed.IsEmpty()) ThrowBadFormat("TrimBounds outside the image");
    image->Trim(trimmed);
}

// ---- Rectilinear warp.

dng_opcode_WarpRectilinear::dng_opcode_WarpRectilinear(uint32_t minVersion, uint32_t flags,
                                                       dng_stream& stream)
    : dng_opcode(dngOpcode_WarpRectilinear, minVersion, flags) {
    SetWasReadFromStream();
    const uint32_t size = RemainingBlock(stream);
    // At least the plane count must be present before it can size the rest.
    if (size < 4) ThrowBadFormat("WarpRectilinear parameters too short");
    const uint32_t planes = stream.Get_uint32();
    // 1 to 4 planes of six doubles (four radial, two tangential), then the two centre doubles: 3
    // planes need 4 + 144 + 16 = 164 bytes.
    if (planes < 1 || planes > 4 || size != 4 + uint64_t(planes) * 48 + 16)
        ThrowBadFormat("Bad WarpRectilinear parameters");
    fPlanes.resize(planes);
    for (Coefficients& c : fPlanes) {
        for (double& k : c.kr)
            k = stream.Get_real64();
        for (double& k : c.kt)
            k = stream.Get_real64();
    }
    fCenterX = stream.Get_real64();
    fCenterY = stream.Get_real64();
    // Checked after reading all of the block, so the stream ends past it either way.
    for (const Coefficients& c : fPlanes)
        for (double k : {c.kr[0], c.kr[1], c.kr[2], c.kr[3], c.kt[0], c.kt[1]})
            if (!std::isfinite(k)) ThrowBadFormat("Bad WarpRectilinear parameters");
    if (!std::isfinite(fCenterX) || !std::isfinite(fCenterY))
        ThrowBadFormat("Bad WarpRectilinear parameters");
}

void dng_opcode_WarpRectilinear::PutData(dng_stream& stream) const {
    stream.Put_uint32(uint32_t(4 + fPlanes.size() * 48 + 16));
    stream.Put_uint32(uint32_t(fPlanes.size()));
    for (const Coefficients& c : fPlanes) {
        for (double k : c.kr)
            stream.Put_real64(k);
        for (double k : c.kt)
            stream.Put_real64(k);
    }
    stream.Put_real64(fCenterX);
    stream.Put_real64(fCenterY);
}

// Returns true for any negative.
bool dng_opcode_WarpRectilinear::IsValidForNegative(const dng_negative&) const { return true; }

namespace {

// The optical centre in pixels and the distance to the farthest corner, the unit of radii.
struct OpticalFrame {
    // cx and cy are the centre in pixels; m is the distance from it to the farthest corner.
    double cx, cy, m;
    // With bounds 100 wide and 50 tall and a centre of 0.5, 0.5: cx = 50, cy = 25, and m =
    // sqrt(50² + 25²), about 55.9.
    OpticalFrame(const dng_rect& b, double centerX, double centerY)
        : cx(b.l + centerX * b.W()), cy(b.t + centerY * b.H()) {
        const double w = std::max(cx - b.l, b.r - cx), h = std::max(cy - b.t, b.b - cy);
        // The floor keeps the later divisions by m finite.
        m = std::max(std::sqrt(w * w + h * h), 1e-9);
    }
};

// Used to reject NaN and infinite parameters.
bool AllFinite(std::initializer_list<double> values) {
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

} // namespace

// Maps an output position to where its value is read, in radii of the farthest corner: a radial
// polynomial in r² plus two tangential terms. kr = {1, 0, 0, 0} with zero kt gives the identity;
// planes beyond the coefficient sets reuse the last set.
void dng_opcode_WarpRectilinear::SourceOf(const dng_rect& bounds, uint32_t plane, double x, double y,
                                          double& sx, double& sy) const {
    const Coefficients& k = fPlanes[std::min<size_t>(plane, fPlanes.size() - 1)];
    const OpticalFrame frame(bounds, fCenterX, fCenterY);
    const double cx = frame.cx, cy = frame.cy, m = frame.m;
    const double dx = (x - cx) / m, dy = (y - cy) / m;
    const double r2 = dx * dx + dy * dy;
    const double f = k.kr[0] + r2 * (k.kr[1] + r2 * (k.kr[2] + r2 * k.kr[3]));
    const double tx = k.kt[0] * 2 * dx * dy + k.kt[1] * (r2 + 2 * dx * dx);
    const double ty = k.kt[1] * 2 * dx * dy + k.kt[0] * (r2 + 2 * dy * dy);
    sx = cx + m * (dx * f + tx);
    sy = cy + m * (dy * f + ty);
}

namespace {

// Fills each destination tile by bicubic sampling of the source at positions given by the source
// map, one plane at a time.
class dng_warp_task : public dng_area_task {
  public:
    using SourceMap = std::function<void(uint32_t plane, double x, double y, double& sx, double& sy)>;

    dng_warp_task(SourceMap map, const dng_image& src, dng_image& dst)
        : dng_area_task("dng_warp_task"), fMap(std::move(map)), fSrc(src), fDst(dst) {
        fWeights.Initialize(dng_resample_bicubic::Get());
    }

    void ProcessArea(uint32_t, const dng_rect& tile, dng_abort_sniffer*) override {
        for (uint32_t p = 0; p < fDst.Planes(); ++p)
            WarpPiece(tile, p);
    }

  private:
    // Largest source window read for one piece, 1,048,576 pixels.
    static constexpr int64_t kMaxSourcePixels = 1 << 20;

    // Source positions limited to the image, so no position reads far outside it.
    void Source(uint32_t plane, int32_t row, int32_t col, double& sx, double& sy) const {
        const dng_rect& b = fSrc.Bounds();
        // The map works with pixel centres, hence the +0.5 in and -0.5 out, which return to sample
        // indices.
        fMap(plane, col + 0.5, row + 0.5, sx, sy);
        sx = std::clamp(sx - 0.5, double(b.l), double(b.r - 1));
        sy = std::clamp(sy - 0.5, double(b.t), double(b.b - 1));
    }

    // Two passes over the piece: the first finds the bounding box of its source positions, the
    // second samples them from a window read once.
    void WarpPiece(const dng_rect& piece, uint32_t plane) {
        const int32_t radius = int32_t(fWeights.Radius());
        double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
        for (int32_t r = piece.t; r < piece.b; ++r)
            for (int32_t c = piece.l; c < piece.r; ++c) {
                double sx, sy;
                Source(plane, r, c, sx, sy);
                minX = std::min(minX, sx), maxX = std::max(maxX, sx);
                minY = std::min(minY, sy), maxY = std::max(maxY, sy);
            }
        // The taps run from ix - radius + 1 to ix + radius; rounding to 1/32 can raise ix to floor
        // + 1, as sx = 5.99 gives ix = 6, hence + 2 on the exclusive right and bottom edges.
        const dng_rect src(int32_t(std::floor(minY)) - radius + 1, int32_t(std::floor(minX)) - radius + 1,
                           int32_t(std::floor(maxY)) + radius + 2, int32_t(std::floor(maxX)) + radius + 2);
        // A strong warp spreads a piece's sources widely: split it until its sources fit.
        if (int64_t(src.W()) * src.H() > kMaxSourcePixels && piece.W() * piece.H() > 1) {
            const bool splitRows = piece.H() >= piece.W();
            const int32_t midR = piece.t + int32_t(piece.H() / 2), midC = piece.l + int32_t(piece.W() / 2);
            WarpPiece(splitRows ? dng_rect(piece.t, piece.l, midR, piece.r)
                                : dng_rect(piece.t, piece.l, piece.b, midC),
                      plane);
            WarpPiece(splitRows ? dng_rect(midR, piece.l, piece.b, piece.r)
                                : dng_rect(piece.t, midC, piece.b, piece.r),
                      plane);
            return;
        }
        std::vector<float> in(size_t(src.W()) * src.H());
        dng_pixel_buffer inBuffer(src, plane, 1, ttFloat, dng_pixel_buffer::interleaved, in.data());
        // The window reaches up to the filter radius past the image's edge, so it is read with
        // dng_image::edge_repeat.
        fSrc.Get(inBuffer, dng_image::edge_repeat);
        std::vector<float> out(size_t(piece.W()) * piece.H());
        const int32_t width = int32_t(2 * fWeights.Radius());
        size_t o = 0;
        for (int32_t r = piece.t; r < piece.b; ++r)
            for (int32_t c = piece.l; c < piece.r; ++c, ++o) {
                double sx, sy;
                Source(plane, r, c, sx, sy);
                // Positions in 1/32 pixel: the whole part picks the taps, the rest the phase.
                const int64_t qx = int64_t(std::floor(sx * 32.0 + 0.5)),
                              qy = int64_t(std::floor(sy * 32.0 + 0.5));
                // sx = 10.3 gives qx = floor(330.1) = 330, so ix = 10 and phase fx = 10 of 32.
                const int32_t ix = int32_t(qx >> 5), iy = int32_t(qy >> 5);
                const uint32_t fx = uint32_t(qx & 31), fy = uint32_t(qy & 31);
                const float* w = fWeights.Weights32(fy, fx);
                // Top-left tap inside the window, relative to its origin src.t, src.l.
                const float* base =
                    &in[size_t(iy - radius + 1 - src.t) * src.W() + size_t(ix - radius + 1 - src.l)];
                float sum = 0.0f;
                for (int32_t i = 0; i < width; ++i)
                    for (int32_t j = 0; j < width; ++j)
                        sum += w[i * width + j] * base[size_t(i) * src.W() + j];
                // Bicubic weights can overshoot, so results are limited to [0, 1].
                out[o] = std::clamp(sum, 0.0f, 1.0f);
            }
        dng_pixel_buffer outBuffer(piece, plane, 1, ttFloat, dng_pixel_buffer::interleaved, out.data());
        fDst.Put(outBuffer);
    }

    // Called with plane and output position; fills the source position.
    SourceMap fMap;
    // Both images are held by reference and must outlive the task, as Warp arranges.
    const dng_image& fSrc;
    dng_image& fDst;
    dng_resample_weights_2d fWeights;
};

// The source is read while the result is written, so the warp goes into a new image of the same
// bounds, planes and pixel type; the old image is released when image is reassigned.
void Warp(dng_host& host, std::unique_ptr<dng_image>& image, dng_warp_task::SourceMap map) {
    std::unique_ptr<dng_image> warped(host.CreateImage(image->Bounds(), image->Planes(), image->PixelType()));
    dng_warp_task task(std::move(map), *image, *warped);
    host.PerformAreaTask(task, image->Bounds());
    image = std::move(warped);
}

} // namespace

void dng_opcode_WarpRectilinear::Apply(dng_host& host, dng_negative&, std::unique_ptr<dng_image>& image) {
    const dng_rect bounds = image->Bounds();
    // bounds is captured from the image before the warp, and the new image has the same bounds.
    Warp(host, image, [this, bounds](uint32_t plane, double x, double y, double& sx, double& sy) {
        SourceOf(bounds, plane, x, y, sx, sy);
    });
}

// ---- Fisheye warp.

dng_opcode_WarpFisheye::dng_opcode_WarpFisheye(uint32_t minVersion, uint32_t flags, dng_stream& stream)
    : dng_opcode(dngOpcode_WarpFisheye, minVersion, flags) {
    SetWasReadFromStream();
    const uint32_t size = RemainingBlock(stream);
    if (size < 4) ThrowBadFormat("WarpFisheye parameters too short");
    const uint32_t planes = stream.Get_uint32();
    // 1 to 4 planes of four doubles, then the centre: 2 planes need 4 + 64 + 16 = 84 bytes.
    if (planes < 1 || planes > 4 || size != 4 + uint64_t(planes) * 32 + 16)
        ThrowBadFormat("Bad WarpFisheye parameters");
    fPlanes.resize(planes);
    for (auto& k : fPlanes)
        for (double& v : k)
            v = stream.Get_real64();
    fCenterX = stream.Get_real64();
    fCenterY = stream.Get_real64();
    for (const auto& k : fPlanes)
        if (!AllFinite({k[0], k[1], k[2], k[3]})) ThrowBadFormat("Bad WarpFisheye parameters");
    if (!AllFinite({fCenterX, fCenterY})) ThrowBadFormat("Bad WarpFisheye parameters");
}

void dng_opcode_WarpFisheye::PutData(dng_stream& stream) const {
    stream.Put_uint32(uint32_t(4 + fPlanes.size() * 32 + 16));
    stream.Put_uint32(uint32_t(fPlanes.size()));
    for (const auto& k : fPlanes)
        for (double v : k)
            stream.Put_real64(v);
    stream.Put_real64(fCenterX);
    stream.Put_real64(fCenterY);
}

// The normalised radius r becomes the angle atan(r), and the source lies along the same direction
// at an odd polynomial in that angle; with k = {1, 0, 0, 0}, a pixel at r = 1 reads from about
// 0.785 of the radius.
void dng_opcode_WarpFisheye::SourceOf(const dng_rect& bounds, uint32_t plane, double x, double y, double& sx,
                                      double& sy) const {
    const auto& k = fPlanes[std::min<size_t>(plane, fPlanes.size() - 1)];
    const OpticalFrame f(bounds, fCenterX, fCenterY);
    const double dx = (x - f.cx) / f.m, dy = (y - f.cy) / f.m;
    const double r = std::sqrt(dx * dx + dy * dy);
    // At the centre the direction dx / r is undefined, so the centre maps to itself.
    if (r < 1e-12) {
        sx = f.cx;
        sy = f.cy;
        return;
    }
    const double t = std::atan(r), t2 = t * t;
    const double rd = t * (k[0] + t2 * (k[1] + t2 * (k[2] + t2 * k[3])));
    sx = f.cx + f.m * dx * rd / r;
    sy = f.cy + f.m * dy * rd / r;
}

void dng_opcode_WarpFisheye::Apply(dng_host& host, dng_negative&, std::unique_ptr<dng_image>& image) {
    const dng_rect bounds = image->Bounds();
    Warp(host, image, [this, bounds](uint32_t plane, double x, double y, double& sx, double& sy) {
        SourceOf(bounds, plane, x, y, sx, sy);
    });
}

// ---- Radial vignette.

dng_opcode_FixVignetteRadial::dng_opcode_FixVignetteRadial(uint32_t minVersion, uint32_t flags,
                                                           dng_stream& stream)
    : dng_opcode(dngOpcode_FixVignetteRadial, minVersion, flags) {
    SetWasReadFromStream();
    // 56 bytes is five coefficients and two centre values, seven doubles.
    ExpectSize(stream, 56);
    for (double& k : fK)
        k = stream.Get_real64();
    fCenterX = stream.Get_real64();
    fCenterY = stream.Get_real64();
    if (!AllFinite({fK[0], fK[1], fK[2], fK[3], fK[4], fCenterX, fCenterY}))
        ThrowBadFormat("Bad FixVignetteRadial parameters");
}

void dng_opcode_FixVignetteRadial::PutData(dng_stream& stream) const {
    stream.Put_uint32(56);
    for (double k : fK)
        stream.Put_real64(k);
    stream.Put_real64(fCenterX);
    stream.Put_real64(fCenterY);
}

// 1 plus a polynomial in r² with no constant term, so the gain is 1 at the optical centre; fK[0] =
// 0.5 alone gives 1.5 at the farthest corner, where r² = 1.
double dng_opcode_FixVignetteRadial::Gain(const dng_rect& bounds, double x, double y) const {
    const OpticalFrame f(bounds, fCenterX, fCenterY);
    const double dx = (x - f.cx) / f.m, dy = (y - f.cy) / f.m;
    const double r2 = dx * dx + dy * dy;
    return 1.0 + r2 * (fK[0] + r2 * (fK[1] + r2 * (fK[2] + r2 * (fK[3] + r2 * fK[4]))));
}

// Each pixel's gain is computed once and applied to every plane of the interleaved band; results
// are not clamped here.
void dng_opcode_FixVignetteRadial::Apply(dng_host& host, dng_negative&, std::unique_ptr<dng_image>& image) {
    const dng_rect bounds = image->Bounds();
    const uint32_t planes = image->Planes();
    for (int32_t top = bounds.t; top < bounds.b; top += kBandRows) {
        host.SniffForAbort();
        const dng_rect band(top, bounds.l, std::min(top + kBandRows, bounds.b), bounds.r);
        std::vector<float> data(size_t(band.H()) * band.W() * planes);
        dng_pixel_buffer buffer(band, 0, planes, ttFloat, dng_pixel_buffer::interleaved, data.data());
        image->Get(buffer);
        size_t i = 0;
        for (int32_t r = band.t; r < band.b; ++r)
            for (int32_t c = band.l; c < band.r; ++c) {
                const float g = float(Gain(bounds, c + 0.5, r + 0.5));
                for (uint32_t p = 0; p < planes; ++p, ++i)
                    data[i] *= g;
            }
        image->Put(buffer);
    }
}

// ---- Bad pixels.

dng_opcode_FixBadPixels::dng_opcode_FixBadPixels(uint32_t id, uint32_t minVersion, uint32_t flags,
                                                 dng_stream& stream)
    : dng_opcode(id, minVersion, flags) {
    SetWasReadFromStream();
    const uint32_t size = RemainingBlock(stream);
    // The constant form is exactly 8 bytes, the constant then the phase; the list form is the
    // phase, the two counts, 8 bytes per point and 16 per rectangle, so 2 points and 1 rectangle
    // need 44.
    if (id == dngOpcode_FixBadPixelsConstant) {
        if (size != 8) ThrowBadFormat("Bad FixBadPixelsConstant parameters");
        fConstant = stream.Get_uint32();
        fBayerPhase = stream.Get_uint32();
    } else {
        if (size < 12) ThrowBadFormat("Bad FixBadPixelsList parameters");
        fBayerPhase = stream.Get_uint32();
        const uint32_t points = stream.Get_uint32(), rects = stream.Get_uint32();
        if (12 + uint64_t(points) * 8 + uint64_t(rects) * 16 != size)
            ThrowBadFormat("Bad FixBadPixelsList parameters");
        for (uint32_t i = 0; i < points; ++i) {
            const uint32_t r = stream.Get_uint32(), c = stream.Get_uint32();
            if (r > INT32_MAX || c > INT32_MAX) ThrowBadFormat("Bad pixel outside any image");
            fPoints.emplace_back(int32_t(r), int32_t(c));
        }
        for (uint32_t i = 0; i < rects; ++i) {
            const uint32_t t = stream.Get_uint32(), l = stream.Get_uint32();
            const uint32_t b = stream.Get_uint32(), r = stream.Get_uint32();
            if (t > b || l > r || b > INT32_MAX || r > INT32_MAX)
                ThrowBadFormat("Bad rectangle of bad pixels");
            fRects.emplace_back(int32_t(t), int32_t(l), int32_t(b), int32_t(r));
        }
    }
    // Phase 0 to 3, the four positions of a 2 by 2 mosaic.
    if (fBayerPhase > 3) ThrowBadFormat("Bad Bayer phase");
}

// Same layouts the constructor reads, chosen by the opcode id.
void dng_opcode_FixBadPixels::PutData(dng_stream& stream) const {
    if (OpcodeID() == dngOpcode_FixBadPixelsConstant) {
        stream.Put_uint32(8);
        stream.Put_uint32(fConstant);
        stream.Put_uint32(fBayerPhase);
        return;
    }
    stream.Put_uint32(uint32_t(12 + fPoints.size() * 8 + fRects.size() * 16));
    stream.Put_uint32(fBayerPhase);
    stream.Put_uint32(uint32_t(fPoints.size()));
    stream.Put_uint32(uint32_t(fRects.size()));
    for (const dng_point& p : fPoints) {
        stream.Put_uint32(uint32_t(p.v));
        stream.Put_uint32(uint32_t(p.h));
    }
    for (const dng_rect& r : fRects)
        for (int32_t v : {r.t, r.l, r.b, r.r})
            stream.Put_uint32(uint32_t(v));
}

// Reads the whole single-plane image as float, marks bad pixels, then sets each bad pixel to the
// mean of its unmarked same-colour neighbours. Means are taken from the values read, not from
// pixels already fixed.
void dng_opcode_FixBadPixels::Apply(dng_host& host, dng_negative&, std::unique_ptr<dng_image>& image) {
    if (image->Planes() != 1) ThrowBadFormat("Bad pixels of an image that is not a mosaic");
    const dng_rect bounds = image->Bounds();
    const uint32_t w = bounds.W(), h = bounds.H();
    std::vector<float> v(size_t(w) * h);
    dng_pixel_buffer buffer(bounds, 0, 1, ttFloat, dng_pixel_buffer::interleaved, v.data());
    image->Get(buffer);
    std::vector<uint8_t> bad(v.size(), 0);
    if (OpcodeID() == dngOpcode_FixBadPixelsConstant) {
        // A pixel is bad when its float value equals the constant divided by the pixel range,
        // compared exactly.
        const float marker = float(fConstant) / float(image->PixelRange());
        for (size_t i = 0; i < v.size(); ++i)
            bad[i] = v[i] == marker;
    } else {
        // Points outside the image are ignored, and rectangles are cut to it.
        for (const dng_point& p : fPoints)
            if (p.v >= bounds.t && p.v < bounds.b && p.h >= bounds.l && p.h < bounds.r)
                bad[size_t(p.v - bounds.t) * w + size_t(p.h - bounds.l)] = 1;
        for (const dng_rect& r : fRects) {
            const dng_rect o = r & bounds;
            for (int32_t y = o.t; y < o.b; ++y)
                for (int32_t x = o.l; x < o.r; ++x)
                    bad[size_t(y - bounds.t) * w + size_t(x - bounds.l)] = 1;
        }
    }
    // Greens lie where row + column has the parity of the phase's first green.
    const int32_t greenParity = (fBayerPhase == 1 || fBayerPhase == 2) ? 0 : 1;
    // Offsets to same-colour neighbours in a Bayer mosaic: for greens the four diagonals and the
    // four at distance 2, for red and blue the eight at distance 2.
    static const dng_point kGreen[] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}, {-2, 0}, {2, 0}, {0, -2}, {0, 2}};
    static const dng_point kOther[] = {{-2, 0}, {2, 0}, {0, -2}, {0, 2}, {-2, -2}, {-2, 2}, {2, -2}, {2, 2}};
    std::vector<float> fixed = v;
    for (uint32_t y = 0; y < h; ++y) {
        host.SniffForAbort();
        for (uint32_t x = 0; x < w; ++x) {
            const size_t i = size_t(y) * w + x;
            if (!bad[i]) continue;
            // Parity comes from image coordinates, not buffer indices, so the phase refers to the
            // image's origin.
            const bool green = int32_t((y + bounds.t + x + bounds.l) & 1) == greenParity;
            double sum = 0;
            int count = 0;
            for (const dng_point& d : green ? kGreen : kOther) {
                const int64_t yy = int64_t(y) + d.v, xx = int64_t(x) + d.h;
                // Neighbours outside the image or themselves marked bad are not counted.
                if (yy < 0 || xx < 0 || yy >= h || xx >= w) continue;
                const size_t j = size_t(yy) * w + size_t(xx);
                if (bad[j]) continue;
                sum += v[j];
                ++count;
            }
            // A bad pixel with no usable neighbour keeps its value.
            if (count) fixed[i] = float(sum / count);
        }
    }
    dng_pixel_buffer out(bounds, 0, 1, ttFloat, dng_pixel_buffer::interleaved, fixed.data());
    image->Put(out);
}
