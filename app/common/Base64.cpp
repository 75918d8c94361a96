/*
 * Encodes bytes to Base64 three at a time through appendGroup, decodes by accumulating six bits
 * per alphabet character, and writes lower-case hex. The decoder ignores anything outside the
 * alphabet, so padding and line breaks need no special handling.
 */
#include "app/common/Base64.h"

#include <array>

#include "platform/TextEncoding.h"

namespace app {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Built at compile time: 128 ASCII slots, holding -1 for characters outside the alphabet and
// otherwise the character's 6-bit value, e.g. 'A' is 0 and '/' is 63.
constexpr std::array<int8_t, 128> decodingTable() {
    std::array<int8_t, 128> table{};
    table.fill(-1);
    for (int i = 0; i < 64; ++i)
        table[size_t(kAlphabet[i])] = int8_t(i);
    return table;
}
constexpr auto kDecoding = decodingTable();

void appendGroup(std::string& out, const uint8_t* b, size_t n) {
    // Packs up to three bytes big-endian into 24 bits, with missing bytes as zero. One input byte
    // yields two characters and "==", and two yield three characters and "=".
    const uint32_t v = uint32_t(b[0]) << 16 | (n > 1 ? uint32_t(b[1]) << 8 : 0) | (n > 2 ? b[2] : 0);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += n > 1 ? kAlphabet[(v >> 6) & 63] : '=';
    out += n > 2 ? kAlphabet[v & 63] : '=';
}

} // namespace

std::string base64EncodedString(std::span<const uint8_t> data, int wrapWidth) {
    // The width is rounded down to a multiple of 4 so breaks fall between groups: 76 stays 76, 78
    // becomes 76, and anything below 4 means no wrapping.
    const size_t line = wrapWidth >= 4 ? size_t(wrapWidth / 4 * 4) : 0;
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4 + (line ? data.size() / line * 2 + 2 : 0));
    size_t i = 0, column = 0;
    for (; i + 3 <= data.size(); i += 3) {
        appendGroup(out, data.data() + i, 3);
        column += 4;
        // The break follows a full group, so output whose full groups end exactly at a line
        // boundary also ends with CR LF; for example, 57 bytes at width 76 end in a break.
        if (line && column == line) {
            out += "\r\n";
            column = 0;
        }
    }
    if (i < data.size()) appendGroup(out, data.data() + i, data.size() - i);
    return out;
}

std::string base64EncodedString(std::string_view text, int wrapWidth) {
    return base64EncodedString(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                               wrapWidth);
}

platform::Data dataWithBase64EncodedString(std::string_view text) {
    platform::Data out;
    out.reserve(text.size() / 4 * 3 + 2);
    uint32_t bits = 0;
    int count = 0;
    for (unsigned char c : text) {
        // Bytes outside ASCII are what a lossy ASCII conversion turns into '?': skipped.
        if (c >= 128 || kDecoding[c] < 0) continue;
        bits = bits << 6 | uint32_t(kDecoding[c]);
        if (++count == 4) {
            out.push_back(uint8_t(bits >> 16));
            out.push_back(uint8_t(bits >> 8));
            out.push_back(uint8_t(bits));
            bits = 0;
            count = 0;
        }
    }
    // Leftover characters are handled here. Two leave 12 bits holding one byte (shift 4); three
    // leave 18 bits holding two bytes (shifts 10 and 2). A lone leftover character carries less
    // than a byte and is dropped.
    if (count >= 2) out.push_back(uint8_t(bits >> (count == 3 ? 10 : 4)));
    if (count == 3) out.push_back(uint8_t(bits >> 2));
    return out;
}

std::optional<std::string> stringWithBase64EncodedString(std::string_view text) {
    const platform::Data bytes = dataWithBase64EncodedString(text);
    // An empty decode is reported as none, so empty input, or input with no alphabet characters,
    // gives none.
    if (bytes.empty()) return std::nullopt;
    return platform::convertText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                 "UTF-8", "UTF-8");
}

std::string hexEncodedString(std::span<const uint8_t> data) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(data.size() * 2);
    for (uint8_t b : data) {
        // High nibble first: 0xAB gives "ab".
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

} // namespace app
