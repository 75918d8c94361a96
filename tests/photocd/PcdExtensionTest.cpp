// 64Base: the extension index file, its extension files and what goes wrong with them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "photocd/pcdDecode.h"
#include "tests/photocd/PcdTestFiles.h"
#include "tests/support/PhotoCdBuilder.h"

using testsupport::PcdExtensionLayer;
using testsupport::PcdResidualWriter;

namespace {

// A stripe of residuals that are all the same value.
std::vector<int8_t> row(int width, int8_t value) { return std::vector<int8_t>(width, value); }

// Reads a big-endian 32-bit word; the tests use it to find blocks inside the index through the
// words at bytes 44, 48 and 56.
uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
}

// Builds a 16Base pack file and a 64Base extension, an index plus its files, under one TempFolder.
// SetUp may be called again inside a test after changing firstStripe_, and tests remove
// extensionDir_ between cases so no earlier extension remains.
class PcdExtension : public testing::Test {
  public:
    void SetUp() override {
        PcdResidualWriter w16;
        w16.row(0, 2047, row(3072, 0)).row(2, 2047, row(1536, 0)).row(3, 2047, row(1536, 0));
        w16.row(0, 8191, {});
        const auto codes = testsupport::defaultPcdCodes();
        pack_ = folder_.write(
            "IMAGES/IMG0001.PCD",
            pcdtest::pack16Base(testsupport::pcdTableBlock({codes, codes, codes}), w16.finish()).data());
        extensionDir_ = folder_.path() / "IPE" / "IMG0001" / "64BASE";
        index_ = (extensionDir_ / "INFO.IC").string();

        // Luma: two rows in two stripes each; chroma 1 and 2: one stripe of row 0, chroma 2
        // in a third file and shifted right by a column offset.
        PcdResidualWriter luma;
        // Luma row 0 gets 8 in its first stripe and -8 in its second, and row 1 gets 1 and -1.
        // Over the base value of 100 this gives 108 and 92 either side of column 3072 on row 0,
        // 101 and 99 on row 1, and 100 on row 2, which has no residual.
        luma.extensionRow(0, 0, 0, firstStripe_).extensionRow(0, 0, 1, row(3072, -8));
        luma.extensionRow(0, 1, 0, row(3072, 1)).extensionRow(0, 1, 1, row(3072, -1));
        std::vector<uint8_t> first = luma.finish();
        // Chroma 1's record follows the luma records in the same file, and its byte offset is what
        // layer 1 points at.
        const uint32_t chroma1At = static_cast<uint32_t>(first.size());
        const std::vector<uint8_t> chroma1 = PcdResidualWriter().extensionRow(1, 0, 0, row(1536, 8)).finish();
        first.insert(first.end(), chroma1.begin(), chroma1.end());
        // IPE0002.ICD is named in the index but never written; chroma 2 lives in IPE0003.ICD, the
        // third name.
        files_ = {{"IPE0001.ICD", first},
                  {"IPE0003.ICD", PcdResidualWriter().extensionRow(2, 0, 0, row(1536, -8)).finish()}};

        PcdExtensionLayer l0{2, 6144, 0, 3072, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}};
        PcdExtensionLayer l1{1, 1536, 0, 1536, {{0, chroma1At}}};
        // Each stripe entry names a file by its position in the list given to pcdExtensionIndex
        // and a byte offset in it, so {2, 0} is the start of IPE0003.ICD.
        PcdExtensionLayer l2{1, 1536, 3072, 1536, {{2, 0}}};
        layers_ = {l0, l1, l2};
        index_bytes_ = testsupport::pcdExtensionIndex(layers_, {"IPE0001.ICD", "IPE0002.ICD", "IPE0003.ICD"},
                                                      {codes, codes, codes});
    }

    void writeExtension() {
        folder_.write(std::filesystem::relative(index_, folder_.path()).string(), index_bytes_);
        for (const auto& [name, bytes] : files_)
            folder_.write((std::filesystem::relative(extensionDir_, folder_.path()) / name).string(), bytes);
    }

    // Scaled YCC with replicated chroma, so that each pixel shows its own planes' residuals.
    void decode64Base(pcdDecode& decoder) {
        decoder.setInterpolation(0);
        decoder.setColorMode(3);
        // Asking for level 5 and getting 6144 x 4096 with no error text shows the extension was
        // used rather than dropped.
        ASSERT_TRUE(decoder.parseFile(pack_, index_, 5));
        EXPECT_EQ(decoder.errorText(), "");
        ASSERT_EQ(decoder.level(), 5);
        ASSERT_EQ(decoder.width(), 6144);
        ASSERT_EQ(decoder.height(), 4096);
        ASSERT_TRUE(decoder.buildHigherLevels());
    }

    // Eight is the default stripe; RecordsStartAnywhereInAByte replaces it and rebuilds the
    // fixture.
    std::vector<int8_t> firstStripe_ = row(3072, 8);
    pcdtest::TempFolder folder_;
    std::string pack_;
    std::filesystem::path extensionDir_;
    std::string index_;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files_;
    std::vector<PcdExtensionLayer> layers_;
    std::vector<uint8_t> index_bytes_;
};

TEST_F(PcdExtension, StripesOfEveryLayerLandInTheirPlanes) {
    writeExtension();
    pcdDecode decoder;
    ASSERT_NO_FATAL_FAILURE(decode64Base(decoder));

    std::vector<uint8_t> rgb(size_t(6144) * 4096 * 3);
    // The three channel pointers are one byte apart with a stride of 3, filling interleaved RGB.
    ASSERT_TRUE(decoder.read8BitImage(rgb.data(), rgb.data() + 1, rgb.data() + 2, nullptr, 3));
    auto at = [&](int r, int c, int ch) { return rgb[(size_t(r) * 6144 + c) * 3 + ch]; };
    // Expected plane values such as 100 ± 8 are converted into 8-bit output before they are
    // compared.
    auto scaled8 = [](int v) { return uint8_t(((int64_t(v) * 2994414646272LL) >> 39) * 255 / 1388); };
    struct Expect {
        int row, column, channel, value;
    } expected[] = {
        {0, 0, 0, 108},    {0, 3071, 0, 108}, {0, 3072, 0, 92},  {0, 6143, 0, 92},  {1, 0, 0, 101},
        {1, 6143, 0, 99},  {2, 0, 0, 100},    {0, 0, 1, 164},    {1, 3071, 1, 164}, {0, 3072, 1, 156},
        {0, 3071, 2, 137}, {0, 3072, 2, 129}, {1, 6143, 2, 129}, {2, 3072, 2, 137},
    };
    for (const Expect& e : expected)
        EXPECT_EQ(at(e.row, e.column, e.channel), scaled8(e.value))
            << e.row << "," << e.column << " channel " << e.channel;
}

// Records are not padded to whole bytes: a stripe of 3072 + k bits (k codes of two bits,
// the rest of one) starts the next record k bits into a byte.
TEST_F(PcdExtension, RecordsStartAnywhereInAByte) {
    // The first k codes are 8s, so luma is 108 up to column k - 1 and 100 from column k. A k of 8
    // keeps the next record byte-aligned, while 3 and 5 do not.
    for (int k : {8, 3, 5}) {
        SCOPED_TRACE(k);
        firstStripe_ = row(3072, 0);
        std::fill_n(firstStripe_.begin(), k, 8);
        // Rebuilds the extension with the new stripe; files are rewritten in the same folder,
        // which is why extensionDir_ is removed at the end of each case.
        SetUp();
        writeExtension();
        pcdDecode decoder;
        ASSERT_NO_FATAL_FAILURE(decode64Base(decoder));
        const pcdtest::Rgb16Image image = pcdtest::read16(decoder);
        auto scaled16 = [](int v) { return uint16_t(((int64_t(v) * 2994414646272LL) >> 39) * 65535 / 1388); };
        const struct {
            int row, column, luma;
        } expected[] = {{0, 0, 108},   {0, k - 1, 108}, {0, k, 100},   {0, 3071, 100}, {0, 3072, 92},
                        {0, 6143, 92}, {1, 0, 101},     {1, 6143, 99}, {2, 0, 100}};
        for (const auto& e : expected)
            EXPECT_EQ(image.at(e.row, e.column, 0), scaled16(e.luma)) << e.row << "," << e.column;
        std::filesystem::remove_all(extensionDir_);
    }
}

// Each case rebuilds the fixture, damages one part and expects parseFile still to succeed at level
// 4, 3072 wide, with errorText naming the cause.
TEST_F(PcdExtension, FailuresFallBackTo16Base) {
    struct Case {
        const char* label;
        std::function<void(PcdExtension&)> damage;
        const char* error;
    };
    const Case cases[] = {
        {"index absent", [](PcdExtension&) {}, "Could not open 64Base IPE file"},
        {"short path",
         [](PcdExtension& f) {
             f.writeExtension();
             // The extension is present, but the decoder is given only the bare index file name.
             f.index_ = "INFO.IC";
         },
         "IPE filename too short to be valid"},
        {"index cut",
         [](PcdExtension& f) {
             f.index_bytes_.resize(50);
             f.writeExtension();
         },
         "IC File too small"},
        {"two layers",
         [](PcdExtension& f) {
             // The word at 44 locates the layer block; its second byte set to 2 must be refused as
             // the layer count.
             f.index_bytes_[be32(f.index_bytes_, 44) + 1] = 2;
             f.writeExtension();
         },
         "Invalid number of layers"},
        {"no files",
         [](PcdExtension& f) {
             // The word at 48 locates the block whose second byte, set to 0, is refused as the
             // file count.
             f.index_bytes_[be32(f.index_bytes_, 48) + 1] = 0;
             f.writeExtension();
         },
         "Invalid number of IPE files"},
        {"bad table",
         [](PcdExtension& f) {
             f.index_bytes_[be32(f.index_bytes_, 56) + 1] = 20;
             f.writeExtension();
         },
         "Huffman code error!!"},
        {"extension absent",
         [](PcdExtension& f) {
             // Drops IPE0003.ICD, the file chroma 2 reads from.
             f.files_.pop_back();
             f.writeExtension();
         },
         "Could not open 64Base extension image"},
        {"layer past the index",
         [](PcdExtension& f) {
             const size_t layerBlock = be32(f.index_bytes_, 44);
             // Setting the top byte of this offset to 0x7F points it far past the end of the
             // index.
             f.index_bytes_[layerBlock + 2 + 18 + 14] = 0x7F; // chroma 1's run table offset
             f.writeExtension();
         },
         "IC File too small"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SetUp();
        c.damage(*this);
        pcdDecode decoder;
        ASSERT_TRUE(decoder.parseFile(pack_, index_, 5));
        EXPECT_EQ(decoder.errorText(), c.error);
        EXPECT_EQ(decoder.level(), 4);
        EXPECT_EQ(decoder.width(), 3072);
        std::filesystem::remove_all(extensionDir_);
    }
}

} // namespace
