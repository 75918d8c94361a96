/*
 * Builds the inspector's rows from an image-metadata dictionary. propTree walks the dictionary,
 * and a nested dictionary becomes a group row titled from kGroups. Any other key is shown only
 * when the property table lists it with a nonzero format, named by the table's display name or by
 * prettyName. prettyValue picks the text by that format code: a formatter in numberText, the
 * version or GPS-reference text, or else plainText, which hands kinds it does not handle to
 * describe. An exception while converting one key drops that key alone and is logged.
 */
#include "app/inspector/InspectorModel.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <exception>

#include "platform/ImageProperties.h"
#include "platform/Log.h"

namespace {

using platform::Value;
using Property = InspectorModel::Property;

// The table's order gives the index that itemIndex returns and prettyValue reads the format from.
std::span<const Property> properties() { return InspectorModel::propertyTable(); }

struct Group {
    std::string_view key;
    std::string_view title;
};
// Keys match without regard to case; a group key not listed here is titled with the key itself.
constexpr std::array<Group, 5> kGroups{{
    {platform::kCGImagePropertyTIFFDictionary, "TIFF Metadata"},
    {platform::kCGImagePropertyExifDictionary, "EXIF Metadata"},
    {platform::kCGImagePropertyExifAuxDictionary, "EXIF Auxiliary Metadata"},
    {platform::kCGImagePropertyDNGDictionary, "DNG Metadata"},
    {platform::kCGImagePropertyGPSDictionary, "GPS Data"},
}};

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // The unsigned char cast keeps bytes above 127 within tolower's allowed range.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
    return true;
}

std::string groupTitle(std::string_view key) {
    for (const auto& g : kGroups)
        if (equalsIgnoringCase(key, g.key)) return std::string(g.title);
    return std::string(key);
}

std::string format(const char* fmt, double x) {
    char text[64];
    // Text longer than the buffer is cut at 63 characters.
    std::snprintf(text, sizeof text, fmt, x);
    return text;
}

std::string trimmed(const std::string& s) {
    const char* space = " \t\n\r\f\v";
    const size_t first = s.find_first_not_of(space);
    // All-whitespace text gives an empty string.
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(space) - first + 1);
}

// A text from a table of codes, or "" when the code lies outside it.
template <size_t N> std::string pick(const std::array<const char*, N>& names, int64_t n, int64_t first = 0) {
    // n maps to names[n - first]: with first 1, kMeteringModes reads 1 as "Average" and 6 as
    // "Partial", while 0 or 7 gives "".
    if (n < first || n >= first + int64_t(N)) return {};
    return names[size_t(n - first)];
}

// Turns an out-of-table code into "Other", e.g. metering mode 255.
std::string orOther(std::string text) { return text.empty() ? "Other" : text; }

// Seconds as the photographer reads them. A time of zero (or less) has no reciprocal.
std::string exposureTime(double t) {
    if (!std::isfinite(t) || t <= 0) return {};
    // Below a second the time is shown as a reciprocal, so 0.004 gives "1/250"; from 1 to 10 it
    // gets one decimal (2.5 gives "2.5"), and from 10 on whole seconds (15 gives "15").
    if (t < 1) return format("1/%1.0f", 1 / t);
    if (t < 10) return format("%1.1f", t);
    return format("%1.0f", t);
}

std::string fNumber(double x) {
    if (!std::isfinite(x)) return {};
    // Two decimals below 1 keep 0.95 as "0.95"; otherwise 2.8 gives "2.8".
    return format(x < 1 ? "%1.2f" : "%1.1f", x);
}

// Degrees, minutes ' and seconds ", rounded to hundredths of a second first so that a
// value just short of a whole minute reads as the next minute, not as 60 seconds.
std::string gpsCoordinate(double x) {
    // The bound keeps x * 360000 well inside llround's range.
    if (!std::isfinite(x) || std::fabs(x) > 1e6) return {};
    const auto hundredths = int64_t(std::llround(std::fabs(x) * 360000.0));
    // Traced: 12.9999999 gives 4679999.96 hundredths, rounded to 4680000, so 13 degrees, 0 minutes
    // and 0.00 seconds instead of 12° 59' 60.00".
    const int64_t degrees = hundredths / 360000, minutes = hundredths % 360000 / 6000;
    // hundredths % 6000 is the hundredths of a second within the minute.
    const double seconds = double(hundredths % 6000) / 100.0;
    char text[96];
    std::snprintf(text, sizeof text, "%s%lld\u00b0 %lld' %2.2f\"", x < 0 ? "-" : "", (long long)degrees,
                  (long long)minutes, seconds);
    return text;
}

std::string gpsReference(const std::string& s) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kRefs{
        {{"N", "North"}, {"S", "South"}, {"W", "West"}, {"E", "East"}}};
    for (const auto& [ref, word] : kRefs)
        if (equalsIgnoringCase(s, ref)) return std::string(word);
    return s;
}

std::string versionText(const Value& v) {
    const platform::Array* parts = v.array();
    // A value that is not an array gives empty text, and prettyValue shows that empty text as it
    // is.
    if (!parts) return {};
    std::string text;
    // Each part's string value is joined to the text with "." between parts.
    for (const Value& part : *parts)
        text = InspectorModel::appendWithSeparator(text, part.stringValue(), ".");
    return text;
}

// The first `count` characters of UTF-8 text.
std::string firstCharacters(const std::string& text, size_t count) {
    size_t i = 0;
    // i moves one byte per character and then past every continuation byte (10xxxxxx), so the cut
    // never falls inside a multi-byte character; "é" counts as one character of two bytes.
    for (size_t seen = 0; i < text.size() && seen < count; ++seen) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            ++i;
    }
    return text.substr(0, i);
}

size_t characterCount(const std::string& text) {
    size_t n = 0;
    // Counts lead bytes only, so each UTF-8 character counts once whatever its length.
    for (unsigned char c : text)
        n += (c & 0xC0) != 0x80;
    return n;
}

constexpr std::array<const char*, 9> kExposurePrograms{
    "Undefined",        "Manual",         "Normal program", "Aperture priority", "Shutter priority",
    "Creative program", "Action program", "Portrait mode",  "Landscape mode"};
constexpr std::array<const char*, 6> kMeteringModes{
    "Average", "Center Weighted Average", "Spot", "MultiSpot", "Pattern", "Partial"};
// The four "Other" entries fill codes 5 to 8, so "Fine weather" stays at 9; codes above 24 fall to
// orOther.
constexpr std::array<const char*, 25> kLightSources{"Unknown",
                                                    "Daylight",
                                                    "Fluorescent",
                                                    "Tungsten (incandescent light)",
                                                    "Flash",
                                                    "Other",
                                                    "Other",
                                                    "Other",
                                                    "Other",
                                                    "Fine weather",
                                                    "Cloudy weather",
                                                    "Shade",
                                                    "Daylight fluorescent (D 5700 - 7100K)",
                                                    "Day white fluorescent (N 4600 - 5500K)",
                                                    "Cool white fluorescent (W 3800 - 4500K)",
                                                    "White fluorescent (WW 3250 - 3800K)",
                                                    "Warm white fluorescent (L 2600 - 3250K)",
                                                    "Standard light A",
                                                    "Standard light B",
                                                    "Standard light C",
                                                    "D55",
                                                    "D65",
                                                    "D75",
                                                    "D50",
                                                    "ISO studio tungsten"};
constexpr std::array<const char*, 9> kSensingMethods{"None",
                                                     "Not defined",
                                                     "One-chip color area sensor",
                                                     "Two-chip color area sensor",
                                                     "Three-chip color area sensor",
                                                     "Color sequential area sensor",
                                                     "Other",
                                                     "Trilinear sensor",
                                                     "Color sequential linear sensor"};
constexpr std::array<const char*, 4> kFileSources{"Others", "Scanner of transparent type",
                                                  "Scanner of reflex type", "Digital camera"};
constexpr std::array<const char*, 3> kExposureModes{"Auto exposure", "Manual exposure", "Auto bracket"};
constexpr std::array<const char*, 4> kSceneCaptureTypes{"Standard", "Landscape", "Portrait", "Night scene"};
constexpr std::array<const char*, 5> kGainControls{"None", "Low gain up", "High gain up", "Low gain down",
                                                   "High gain down"};
constexpr std::array<const char*, 3> kNormalLowHigh{"Normal", "Low", "High"};

// The formatter's text for a number, or "" to fall through to the plain text.
std::string numberText(int formatter, int64_t n, double x) {
    // Only the codes listed here have a formatter; any other code, or a listed one whose value is
    // out of range, returns "" and prettyValue falls back to plainText.
    switch (formatter) {
    case 2:
        return n == 2 ? "RGB" : "";
    case 3:
        return exposureTime(x);
    case 4:
        return fNumber(x);
    case 5:
        return pick(kExposurePrograms, n);
    // x is read as a base-2 exponent of seconds: x = 7 gives 2^-7 = 1/128, shown as "1/128".
    case 7:
        return exposureTime(std::pow(2.0, -x));
    // Half the exponent: x = 3 gives 2^1.5 ≈ 2.83, shown as "2.8".
    case 8:
        return fNumber(std::pow(2.0, x / 2));
    // A non-finite x gives "" rather than printing a non-finite number.
    case 9:
        return std::isfinite(x) ? format("%1.5g ft-L", std::pow(2.0, x)) : "";
    case 10:
        return orOther(pick(kMeteringModes, n, 1));
    case 11:
        return orOther(pick(kLightSources, n));
    case 12:
        // The value is decoded bit by bit, see flashText.
        return InspectorModel::flashText(n);
    case 13:
        return format("%1.5g BCPS", x);
    case 14:
        return orOther(pick(kSensingMethods, n));
    case 15:
        return orOther(pick(kFileSources, n));
    case 16:
        return n == 1 ? "A directly photographed image" : "";
    case 17:
        return n == 0 ? "Normal process" : n == 1 ? "Custom process" : "";
    case 18:
        return orOther(pick(kExposureModes, n));
    case 19:
        return n == 0 ? "Auto white balance" : n == 1 ? "Manual white balance" : "";
    case 20:
        return pick(kSceneCaptureTypes, n);
    case 21:
        return pick(kGainControls, n);
    case 22:
        return pick(kNormalLowHigh, n);
    case 23:
        return n == 2 ? "Inches" : n == 3 ? "Centimeters" : "";
    case 24:
        return gpsCoordinate(x);
    case 26:
        return n == 0 ? "Sea level" : n == 1 ? "Sea level reference (negative value)" : "";
    default:
        return {};
    }
}

std::string plainText(const Value& v, int index) {
    switch (v.kind()) {
    case Value::Kind::String:
        return trimmed(*v.string());
    case Value::Kind::Real:
        // Five significant digits from 1000 up and three below: 1234.56 gives "1234.6", and
        // 3.14159 gives "3.14".
        return format(*v.real() >= 1000 ? "%.5g" : "%.3g", *v.real());
    case Value::Kind::Integer:
    case Value::Kind::Bool:
        return std::to_string(v.int64Value());
    case Value::Kind::Array: {
        const platform::Array& items = *v.array();
        // A one-element array shows as its element, without parentheses.
        if (items.size() == 1) return InspectorModel::prettyValue(items[0], index);
        std::string text;
        // Each element is formatted with the array's own property index, so every element goes
        // through the same formatter.
        for (const Value& item : items)
            text = InspectorModel::appendWithSeparator(text, InspectorModel::prettyValue(item, index), ", ");
        // Text over 20 characters is cut to 17 plus "...", 20 in all; "1, 2, 3" stays whole and
        // becomes "( 1, 2, 3 )".
        if (characterCount(text) > 20) text = firstCharacters(text, 17) + "...";
        return "( " + text + " )";
    }
    default:
        return InspectorModel::describe(v);
    }
}

} // namespace

int InspectorModel::itemIndex(std::string_view key) {
    // Linear search with an exact, case-sensitive match, unlike group titles; -1 when the key is
    // absent.
    for (size_t i = 0; i < properties().size(); ++i)
        if (properties()[i].key == key) return int(i);
    return -1;
}

std::string InspectorModel::prettyName(std::string_view key) {
    std::string name(key);
    // Keys of two characters or fewer are returned unchanged.
    if (name.size() <= 2) return name;
    size_t from = 1;
    // A space goes before each capital after the first character: "ExposureTime" gives "Exposure
    // Time".
    while (from < name.size()) {
        size_t at = from;
        while (at < name.size() && !std::isupper(static_cast<unsigned char>(name[at])))
            ++at;
        if (at >= name.size()) break;
        name.insert(at, 1, ' ');
        from = at + 2; // past the letter, which now stands at at + 1
        // The loop stops when at most one character follows the spaced capital, so "PixelXY" gives
        // "Pixel XY".
        if (name.size() - from <= 1) break;
    }
    return name;
}

std::string InspectorModel::flashText(int64_t n) {
    std::string text = (n & 1) ? "Flash fired" : "Flash did not fire";
    // Bit 0 is fired, bits 1-2 the return light, bits 3-4 the mode, bit 5 no flash function and
    // bit 6 red-eye: n = 25 gives "Flash fired; auto mode; flash function present".
    const int64_t returnLight = (n >> 1) & 3, mode = (n >> 3) & 3;
    // Return-light values 0 and 1 add nothing.
    if (returnLight == 2) text = appendWithSeparator(text, "strobe return light not detected", "; ");
    if (returnLight == 3) text = appendWithSeparator(text, "strobe return light detected", "; ");
    static constexpr std::array<const char*, 4> kModes{"", "compulsory flash firing",
                                                       "compulsory flash suppression", "auto mode"};
    if (mode != 0) text = appendWithSeparator(text, kModes[size_t(mode)], "; ");
    // This part is always added, so every text has at least two parts.
    text =
        appendWithSeparator(text, (n & 0x20) ? "no flash function present" : "flash function present", "; ");
    if (n & 0x40) text = appendWithSeparator(text, "red-eye reduction supported", "; ");
    return text;
}

std::string InspectorModel::prettyValue(const Value& v, int index) {
    // An index outside the table, such as -1 from describe, uses format 1, which numberText has no
    // case for, so the plain text is shown.
    const int kind =
        index >= 0 && size_t(index) < properties().size() ? properties()[size_t(index)].format : 1;
    std::string text;
    // Format 6 always uses versionText, with no plain-text fallback.
    if (kind == 6) return versionText(v);
    // Format-25 strings are trimmed before the lookup, so " N " gives "North"; other kinds of
    // value go through numberText only when they are numbers.
    if (kind == 25 && v.isString())
        text = gpsReference(trimmed(*v.string()));
    else if (v.isNumber())
        text = numberText(kind, v.int64Value(), v.doubleValue());
    // An empty formatter result falls back to plainText with the same index.
    return text.empty() ? plainText(v, index) : text;
}

std::string InspectorModel::appendWithSeparator(std::string_view s, std::string_view t,
                                                std::string_view separator) {
    std::string out(s);
    // No separator comes before the first part, so folding from an empty string joins "a" and "b"
    // as "a, b".
    if (!out.empty()) out += separator;
    out += t;
    return out;
}

std::string InspectorModel::describe(const Value& v) {
    switch (v.kind()) {
    case Value::Kind::Null:
        return "(null)";
    case Value::Kind::Date:
        // A date shows as whole seconds since 1970.
        return format("%.0f", v.date()->secondsSince1970);
    case Value::Kind::Data: {
        static const char* hex = "0123456789abcdef";
        std::string text = "<";
        const platform::Data& bytes = *v.data();
        // At most 64 bytes are shown as hex, with a space between groups of four: bytes 01 to 05
        // give "<01020304 05>", and longer data ends in " ...>".
        for (size_t i = 0; i < bytes.size() && i < 64; ++i) {
            if (i && i % 4 == 0) text += ' ';
            text += hex[bytes[i] >> 4];
            text += hex[bytes[i] & 15];
        }
        return text + (bytes.size() > 64 ? " ...>" : ">");
    }
    case Value::Kind::Dictionary: {
        std::string text = "{";
        // Entries appear as " key = value;" inside braces, each value described recursively.
        for (const auto& [key, value] : *v.dictionary())
            text += " " + key + " = " + describe(value) + ";";
        return text + " }";
    }
    case Value::Kind::Array: {
        std::string text;
        for (const Value& item : *v.array())
            text = appendWithSeparator(text, describe(item), ", ");
        return "( " + text + " )";
    }
    default:
        // Strings, numbers and booleans go to plainText with no property index.
        return plainText(v, -1);
    }
}

std::vector<InspectorRow> InspectorModel::propTree(const platform::Dictionary& metadata) {
    std::vector<InspectorRow> rows;
    for (const auto& [key, value] : metadata) {
        try {
            // Any dictionary value becomes a group, whether or not its key is in kGroups or the
            // table; its rows come from the same walk one level down.
            if (const platform::Dictionary* group = value.dictionary()) {
                rows.push_back({groupTitle(key), "", propTree(*group), true});
                continue;
            }
            const int index = itemIndex(key);
            // Keys missing from the table, or listed with format 0, get no row.
            if (index < 0 || properties()[size_t(index)].format == 0) continue;
            const auto& property = properties()[size_t(index)];
            std::string name =
                property.displayName.empty() ? prettyName(key) : std::string(property.displayName);
            rows.push_back({std::move(name), prettyValue(value, index), {}, false});
        } catch (const std::exception& e) {
            // A failing key is logged and dropped; rows already built for earlier keys are kept.
            LV_LOG("%s MetaData exception: %s - %s", __PRETTY_FUNCTION__, key.c_str(), e.what());
        }
    }
    // Rows follow the dictionary's iteration order.
    return rows;
}
