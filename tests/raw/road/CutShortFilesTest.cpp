// Camera files cut short anywhere, as an interrupted copy leaves them: once the file has
// named its camera, the reason is the truncation, whether the cut fell in a directory, a
// box, before a track or inside the sensor data. A cut past everything the sensor data
// needs (the tail of a raw directory written last) still gives the whole image.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/support/Cr2Builder.h"
#include "tests/support/Cr3Builder.h"
#include "tests/support/DecodeBytes.h"

namespace {

testsupport::DecodeOutcome decode(const std::vector<uint8_t>& bytes, size_t length) {
    return testsupport::decodeBytesInMemory(bytes.data(), length, "cut.raw");
}

// Every byte over the structure, then a spread over the data behind it.
std::vector<size_t> cuts(size_t from, size_t dense_until, size_t size) {
    std::set<size_t> at;
    for (size_t n = from; n < std::min(dense_until, size); ++n)
        at.insert(n);
    for (size_t n = dense_until; n < size; n += 61)
        at.insert(n);
    at.insert(size - 1);
    return {at.begin(), at.end()};
}

// Truncated, or (a cut after everything the sensor data needs) the whole file's image.
void expectTruncatedAt(const std::vector<uint8_t>& bytes, size_t length,
                       const testsupport::DecodeOutcome& whole) {
    const testsupport::DecodeOutcome out = decode(bytes, length);
    if (out.decoded) {
        EXPECT_EQ(out.summary(), whole.summary()) << "cut at " << length;
        EXPECT_EQ(out.firstValue, whole.firstValue) << "cut at " << length;
        EXPECT_EQ(out.lastValue, whole.lastValue) << "cut at " << length;
        return;
    }
    const std::string opening = "The file is truncated: it ends at byte " + std::to_string(length) + ", ";
    EXPECT_EQ(out.status.rfind(opening, 0), 0u) << "cut at " << length << ": " << out.status;
}

} // namespace

TEST(CutShortFiles, EveryCutOfACr2ThatNamedItsCameraIsTruncatedOrWhole) {
    using testsupport::cr2::Layout;
    for (const Layout layout : {Layout::DirectoriesFirst, Layout::RawDirectoryLast}) {
        const testsupport::cr2::File cr2 = testsupport::cr2::file(layout);
        SCOPED_TRACE(layout == Layout::DirectoriesFirst ? "directories first" : "raw directory last");
        const testsupport::DecodeOutcome whole = decode(cr2.bytes, cr2.bytes.size());
        ASSERT_TRUE(whole.decoded) << whole.status;
        EXPECT_EQ(whole.width * whole.height, uint32_t(testsupport::cr2::kWidth * testsupport::cr2::kHeight));
        for (const size_t length :
             cuts(cr2.namesEnd, std::max(cr2.rawDirectory, cr2.rawData) + 96, cr2.bytes.size()))
            expectTruncatedAt(cr2.bytes, length, whole);
    }
}

TEST(CutShortFiles, EveryCutOfACr3IsTruncatedOrWhole) {
    const std::vector<uint8_t> cr3 = testsupport::cr3::whole_file_with_preview(4096);
    const testsupport::DecodeOutcome whole = decode(cr3, cr3.size());
    ASSERT_TRUE(whole.decoded) << whole.status;
    // The boxes ftyp and moov, then the mdat box's header.
    auto boxSize = [&cr3](size_t at) {
        return size_t(cr3[at]) << 24 | size_t(cr3[at + 1]) << 16 | size_t(cr3[at + 2]) << 8 | cr3[at + 3];
    };
    const size_t moov = boxSize(0), mdat = moov + boxSize(moov);
    // "ftypcrx " names the maker from the twelfth byte on.
    for (const size_t length : cuts(12, mdat + 96, cr3.size()))
        expectTruncatedAt(cr3, length, whole);
}
