/*
 * Stores a hue, saturation and value table as packed HSBModify triples in a reference-counted
 * block, with saturation varying fastest, then hue, then value. Copies share the block, and
 * SetEntry copies it before writing. SetDimensions clears the fingerprint, SetRuntimeFingerprint
 * draws a new one, and Interpolate derives one from its inputs; SetEntry leaves it as it is.
 */
#include "dng/profile/dng_hue_sat_map.h"

#include "dng/foundation/dng_1d_table.h"
#include "dng/foundation/dng_exceptions.h"
#include "dng/profile/dng_function_GammaEncode_sRGB.h"

#include <atomic>
#include <cstring>

// Interpolate walks the entries as a flat float array, so each entry must be three floats with no
// padding.
static_assert(sizeof(dng_hue_sat_map::HSBModify) == 12);

namespace {

constexpr uint32_t kEncodingTableSize = 4096;
constexpr uint32_t kEncoding_sRGB = 1;

// The counter is atomic so that threads still get distinct serials.
std::atomic<uint64_t> gRuntimeFingerprintCounter{0};

} // namespace

dng_hue_sat_map::dng_hue_sat_map(const dng_hue_sat_map& other) { *this = other; }

dng_hue_sat_map& dng_hue_sat_map::operator=(const dng_hue_sat_map& other) {
    if (this == &other) return *this;
    // An invalid source resets this map to empty instead of copying partial dimensions.
    if (other.IsValid()) {
        fHueDivisions = other.fHueDivisions;
        fSatDivisions = other.fSatDivisions;
        fValDivisions = other.fValDivisions;
        fHueStep = other.fHueStep;
        fValStep = other.fValStep;
        fFingerprint = other.fFingerprint;
        fDeltas = other.fDeltas;
    } else {
        fHueDivisions = fSatDivisions = fValDivisions = fHueStep = fValStep = 0;
        fFingerprint = dng_fingerprint();
        fDeltas.Clear();
    }
    return *this;
}

bool dng_hue_sat_map::IsValid() const {
    return fHueDivisions > 0 && fSatDivisions > 1 && fValDivisions > 0 && fDeltas.Buffer() != nullptr;
}

void dng_hue_sat_map::SetDimensions(uint32_t hues, uint32_t sats, uint32_t vals) {
    if (vals == 0) vals = 1;
    // Unchanged dimensions keep the existing entries and fingerprint.
    if (hues == fHueDivisions && sats == fSatDivisions && vals == fValDivisions) return;
    // The size is computed in 64 bits and checked against the 32-bit limit; for example, 90 x 30 x
    // 1 x 12 gives 32400 bytes.
    const uint64_t bytes = uint64_t(hues) * sats * vals * sizeof(HSBModify);
    if (bytes > 0xFFFFFFFFu) ThrowOverflow();
    fDeltas.Allocate(uint32_t(bytes));
    if (bytes) std::memset(fDeltas.Buffer(), 0, bytes);
    fHueDivisions = hues;
    fSatDivisions = sats;
    fValDivisions = vals;
    // With 90 hues and 30 saturations, (hue 2, sat 5, val 1) is stored at 1 x 2700 + 2 x 30 + 5 =
    // 2765.
    fHueStep = sats;
    fValStep = hues * sats;
    fFingerprint = dng_fingerprint();
}

uint32_t dng_hue_sat_map::Index(uint32_t hue, uint32_t sat, uint32_t val) const {
    if (hue >= fHueDivisions || sat >= fSatDivisions || val >= fValDivisions || !fDeltas.Buffer())
        ThrowProgramError();
    return val * fValStep + hue * fHueStep + sat;
}

dng_hue_sat_map::HSBModify dng_hue_sat_map::GetEntry(uint32_t hue, uint32_t sat, uint32_t val) const {
    return GetConstDeltas()[Index(hue, sat, val)];
}

void dng_hue_sat_map::SetEntry(uint32_t hue, uint32_t sat, uint32_t val, const HSBModify& entry) {
    // Bad coordinates throw here, before the block is copied.
    const uint32_t index = Index(hue, sat, val);
    // Writing through a shared block would change every copy.
    EnsureWriteable();
    HSBModify* deltas = Deltas();
    deltas[index] = entry;
    if (sat == 0) {
        if (deltas[index].fValScale != 1.0f) deltas[index].fValScale = 1.0f;
    } else if (sat == 1) {
        // Because saturation varies fastest, index - 1 is the saturation-0 entry of the same hue
        // and value. A zeroed entry has value scale 0, so it takes this entry's hue shift and
        // saturation scale.
        HSBModify& zero = deltas[index - 1];
        if (zero.fValScale != 1.0f) zero = HSBModify{entry.fHueShift, entry.fSatScale, 1.0f};
    }
}

void dng_hue_sat_map::SetRuntimeFingerprint() {
    // Hashing a per-process serial gives each call its own fingerprint.
    const uint64_t serial = ++gRuntimeFingerprintCounter;
    dng_md5_printer printer;
    printer.Process(&serial, sizeof(serial));
    fFingerprint = printer.Result();
}

// Fingerprints are not compared. The bytewise comparison counts 0.0 and -0.0 as different.
bool dng_hue_sat_map::operator==(const dng_hue_sat_map& rhs) const {
    if (fHueDivisions != rhs.fHueDivisions || fSatDivisions != rhs.fSatDivisions ||
        fValDivisions != rhs.fValDivisions)
        return false;
    if (!IsValid() && !rhs.IsValid()) return true;
    if (!fDeltas.Buffer() || !rhs.fDeltas.Buffer()) return !fDeltas.Buffer() && !rhs.fDeltas.Buffer();
    return std::memcmp(fDeltas.Buffer(), rhs.fDeltas.Buffer(), DeltasCount() * sizeof(HSBModify)) == 0;
}

dng_hue_sat_map* dng_hue_sat_map::Interpolate(const dng_hue_sat_map& map1, const dng_hue_sat_map& map2,
                                              double weight1) {
    // At the end weights, the result is a copy that shares the source's entries.
    if (weight1 >= 1.0) {
        if (!map1.IsValid()) ThrowProgramError();
        return new dng_hue_sat_map(map1);
    }
    if (weight1 <= 0.0) {
        if (!map2.IsValid()) ThrowProgramError();
        return new dng_hue_sat_map(map2);
    }
    if (!map1.IsValid() || !map2.IsValid() || map1.fHueDivisions != map2.fHueDivisions ||
        map1.fSatDivisions != map2.fSatDivisions || map1.fValDivisions != map2.fValDivisions)
        ThrowProgramError();

    // The result is freed if SetDimensions throws, and release hands ownership to the caller.
    auto result = std::make_unique<dng_hue_sat_map>();
    result->SetDimensions(map1.fHueDivisions, map1.fSatDivisions, map1.fValDivisions);
    const float w1 = float(weight1);
    const float w2 = float(1.0 - weight1);
    const float* a = reinterpret_cast<const float*>(map1.GetConstDeltas());
    const float* b = reinterpret_cast<const float*>(map2.GetConstDeltas());
    float* out = reinterpret_cast<float*>(result->Deltas());
    const uint32_t floats = map1.DeltasCount() * 3;
    for (uint32_t i = 0; i < floats; ++i)
        out[i] = a[i] * w1 + b[i] * w2;

    // The same weight applied to maps with the same fingerprints yields the same fingerprint.
    dng_md5_printer printer;
    printer.Process("Interpolate", 11);
    printer.Process(&weight1, sizeof(weight1));
    printer.Process(map1.fFingerprint.data, 16);
    printer.Process(map2.fFingerprint.data, 16);
    result->fFingerprint = printer.Result();
    return result.release();
}

void dng_hue_sat_map::BuildMapEncodingTables(dng_memory_allocator& allocator, uint32_t encoding,
                                             std::unique_ptr<dng_1d_table>& encodeTable,
                                             std::unique_ptr<dng_1d_table>& decodeTable, bool subSample) {
    // Any encoding other than 1 leaves both slots null.
    encodeTable.reset();
    decodeTable.reset();
    if (encoding != kEncoding_sRGB) return;
    const dng_1d_function& encode = dng_function_GammaEncode_sRGB::Get();
    // The decode table samples the inverse of the sRGB curve.
    const dng_1d_inverse decode(encode);
    encodeTable = std::make_unique<dng_1d_table>(kEncodingTableSize);
    encodeTable->Initialize(allocator, encode, subSample);
    decodeTable = std::make_unique<dng_1d_table>(kEncodingTableSize);
    decodeTable->Initialize(allocator, decode, subSample);
}
