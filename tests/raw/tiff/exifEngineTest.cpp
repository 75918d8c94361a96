/*
 * Tests for exifEngine that build TIFF entries, whole TIFF files and EXIF-bearing JPEGs in memory,
 * then feed them through addTag, addIFDEntry or dumpTag and check the resulting dictionary,
 * lastError and stream position. Bytes writes values in a chosen byte order, MemoryFile turns a
 * byte vector into a FILE*, buildTiff lays directories out one after another, and exifJpeg wraps a
 * TIFF in an APP1 block. Most tests run in both byte orders. Each expects addTag to leave the
 * stream where it found it.
 */
#include "raw/tiff/exifEngine.h"

#include "platform/ImageProperties.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace platform;

namespace {

// Bytes in a chosen byte order.
struct Bytes {
    // Chosen once at construction; u16, u32 and rational all consult it to decide which byte goes
    // first.
    bool little;
    std::vector<uint8_t> data;

    explicit Bytes(bool littleEndian) : little(littleEndian) {}
    // Each int keeps only its low byte, so callers pass values 0 to 255.
    Bytes& u8(std::initializer_list<int> values) {
        for (int v : values)
            data.push_back(uint8_t(v));
        return *this;
    }
    Bytes& u16(uint32_t v) {
        // Example: 0x1234 gives 34 12 when little and 12 34 otherwise.
        return little ? u8({int(v & 0xff), int(v >> 8 & 0xff)}) : u8({int(v >> 8 & 0xff), int(v & 0xff)});
    }
    // Built from two u16 halves, with the half order swapped by byte order: 0x00010002 little
    // gives 02 00 01 00.
    Bytes& u32(uint32_t v) { return little ? u16(v & 0xffff).u16(v >> 16) : u16(v >> 16).u16(v & 0xffff); }
    // Numerator then denominator, 8 bytes in all, the layout of a TIFF rational.
    Bytes& rational(uint32_t num, uint32_t den) { return u32(num).u32(den); }
    Bytes& text(std::string_view s) {
        data.insert(data.end(), s.begin(), s.end());
        return *this;
    }
};

// An in-memory FILE*, as the decoder's parsers hand over.
class MemoryFile {
  public:
    // An empty vector gets one zero byte, so fmemopen is never handed a size of zero.
    explicit MemoryFile(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {
        if (bytes_.empty()) bytes_.push_back(0);
        // The stream reads straight from bytes_, so bytes_ must stay alive and unmoved while file_
        // is open.
        file_ = fmemopen(bytes_.data(), bytes_.size(), "rb");
    }
    // The destructor body runs before bytes_ is destroyed, so the stream is closed while its
    // buffer still exists.
    ~MemoryFile() { fclose(file_); }
    // A copy would close the same FILE* twice.
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    FILE* get() const { return file_; }

  private:
    std::vector<uint8_t> bytes_;
    FILE* file_;
};

// One directory entry of a test TIFF. pointsTo >= 0 makes the value the offset of that
// directory.
struct Entry {
    uint16_t tag, type;
    uint32_t count;
    // Raw value bytes, already in the TIFF's byte order; up to 4 bytes sit in the entry itself,
    // longer values go after the directory.
    std::vector<uint8_t> value;
    // Index into the directory list given to buildTiff, not a byte offset.
    int pointsTo = -1;
};

// A TIFF whose directories follow the header one after another, each followed by the
// values that do not fit in their entries.
std::vector<uint8_t> buildTiff(bool little, const std::vector<std::vector<Entry>>& directories) {
    // A first pass fixes every directory's offset before anything is written, so a pointsTo may
    // name a later directory.
    std::vector<uint32_t> offsets;
    // Header size: 2-byte order mark, 2-byte 42, 4-byte first-directory offset.
    uint32_t at = 8;
    for (const auto& dir : directories) {
        offsets.push_back(at);
        // Count field, 12 bytes per entry, 4-byte next offset; 4 entries take 2 + 48 + 4 = 54
        // bytes.
        at += 2 + 12 * uint32_t(dir.size()) + 4;
        for (const Entry& e : dir)
            if (e.value.size() > 4) at += uint32_t(e.value.size() + 1) & ~1u;
    }
    Bytes out(little);
    out.text(little ? "II" : "MM").u16(42).u32(offsets.at(0));
    for (size_t d = 0; d < directories.size(); ++d) {
        const auto& dir = directories[d];
        // Where this directory's first out-of-line value lands, right after its next-directory
        // field.
        uint32_t data = offsets[d] + 2 + 12 * uint32_t(dir.size()) + 4;
        Bytes tail(little);
        out.u16(uint16_t(dir.size()));
        for (const Entry& e : dir) {
            out.u16(e.tag).u16(e.type).u32(e.count);
            if (e.pointsTo >= 0) {
                // at() throws if pointsTo names a directory that does not exist.
                out.u32(offsets.at(e.pointsTo));
            } else if (e.value.size() <= 4) {
                // Short values are padded with zeros to fill the 4-byte field, left-justified.
                std::vector<uint8_t> inline4 = e.value;
                inline4.resize(4);
                out.data.insert(out.data.end(), inline4.begin(), inline4.end());
            } else {
                out.u32(data);
                tail.data.insert(tail.data.end(), e.value.begin(), e.value.end());
                // The pad byte keeps the next value on an even offset, matching the size computed
                // in the first pass.
                if (e.value.size() % 2) tail.u8({0});
                data += uint32_t(e.value.size() + 1) & ~1u;
            }
        }
        // Next-directory offset is always zero; directories are reached only through pointsTo
        // entries.
        out.u32(0);
        // The tail goes right after the directory, where the data offsets written above point.
        out.data.insert(out.data.end(), tail.data.begin(), tail.data.end());
    }
    return out.data;
}

// A JPEG whose EXIF APP1 block carries the given TIFF.
std::vector<uint8_t> exifJpeg(const std::vector<uint8_t>& tiff) {
    // The APP1 length counts its own 2 bytes and the 6-byte Exif identifier: a 100-byte TIFF gives
    // 108.
    const size_t length = tiff.size() + 8;
    // SOI, APP1 marker, big-endian length, then the Exif identifier with its two NULs.
    std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE1, uint8_t(length >> 8), uint8_t(length), 'E', 'x',
                                 'i',  'f',  0,    0};
    jpeg.insert(jpeg.end(), tiff.begin(), tiff.end());
    // EOI after the TIFF.
    jpeg.insert(jpeg.end(), {0xFF, 0xD9});
    return jpeg;
}

// With a null dictionary the key is looked up in the root; null if either level is missing.
const Value* lookup(const Value& root, const char* dictionary, const char* key) {
    const Value* d = dictionary ? root.find(dictionary) : &root;
    return d ? d->find(key) : nullptr;
}

// Label for SCOPED_TRACE messages.
const char* order(bool little) { return little ? "II" : "MM"; }

struct ValueCase {
    const char* what;
    uint32_t tag, type, count;
    // Selects the GPS tag table; the case of tag 2 with gps false shows a GPS tag gives nothing in
    // the main table.
    bool gps;
    // Writes the value bytes through a Bytes already set to the run's byte order.
    std::function<void(Bytes&)> value;
    const char* dictionary; // where the result lands (nullptr: the root)
    const char* key;        // nullptr: nothing is added at all
    Value expected;
};

Array ints(std::initializer_list<int> v) {
    Array a;
    for (int i : v)
        a.emplace_back(i);
    return a;
}

// Built once, on first call, and shared by every run. Worked values: 1/250 is 0.004; latitude 48 +
// 51/60 + 30/3600 is 48.8583; time stamp 14, 5 and 9/2 gives "14: 5:4.50".
const std::vector<ValueCase>& valueCases() {
    static const std::vector<ValueCase> cases = {
        {"rational exposure time is a real", 33434, 5, 1, false, [](Bytes& b) { b.rational(1, 250); },
         kCGImagePropertyExifDictionary, kCGImagePropertyExifExposureTime, Value(0.004)},
        {"rational with zero denominator is 0", 33437, 5, 1, false, [](Bytes& b) { b.rational(28, 0); },
         kCGImagePropertyExifDictionary, kCGImagePropertyExifFNumber, Value(0.0)},
        {"signed rational", 37380, 10, 1, false, [](Bytes& b) { b.rational(uint32_t(-1), 3); },
         kCGImagePropertyExifDictionary, kCGImagePropertyExifExposureBiasValue, Value(-0.33333334)},
        {"version digits 0230", 36864, 7, 4, false, [](Bytes& b) { b.text("0230"); },
         kCGImagePropertyExifDictionary, kCGImagePropertyExifVersion, Value(ints({2, 3}))},
        {"version digits 0221", 36864, 7, 4, false, [](Bytes& b) { b.text("0221"); },
         kCGImagePropertyExifDictionary, kCGImagePropertyExifVersion, Value(ints({2, 21}))},
        {"FlashPix version", 40960, 7, 4, false, [](Bytes& b) { b.text("0100"); },
         kCGImagePropertyExifDictionary, kCGImagePropertyExifFlashPixVersion, Value(ints({1, 0}))},
        {"DNG version bytes give major and minor", 50706, 1, 4, false,
         [](Bytes& b) {
             // Only the first two bytes come out, as major and minor.
             b.u8({1, 4, 0, 0});
         },
         kCGImagePropertyDNGDictionary, kCGImagePropertyDNGVersion, Value(ints({1, 4}))},
        {"one SHORT ISO becomes a one-element array", 34855, 3, 1, false, [](Bytes& b) { b.u16(200).u16(0); },
         kCGImagePropertyExifDictionary, kCGImagePropertyExifISOSpeedRatings, Value(ints({200}))},
        {"SHORT array", 258, 3, 3, false, [](Bytes& b) { b.u16(12).u16(12).u16(12); }, nullptr,
         kCGImagePropertyDepth, Value(ints({12, 12, 12}))},
        {"LONG above 2^31 stays unsigned", 256, 4, 1, false, [](Bytes& b) { b.u32(0x80000000u); }, nullptr,
         kCGImagePropertyPixelWidth, Value(int64_t(0x80000000u))},
        {"count 0 gives an empty array", 37396, 3, 0, false, [](Bytes& b) { b.u32(0); },
         kCGImagePropertyExifDictionary, kCGImagePropertyExifSubjectArea, Value(Array{})},
        {"signed SHORT", 37383, 8, 1, false, [](Bytes& b) { b.u16(0xfffe).u16(0); },
         kCGImagePropertyExifDictionary, kCGImagePropertyExifMeteringMode, Value(-2)},
        {"FLOAT", 37382, 11, 1, false, [](Bytes& b) { b.u32(0x40200000); }, kCGImagePropertyExifDictionary,
         kCGImagePropertyExifSubjectDistance, Value(2.5)},
        {"DOUBLE", 37382, 12, 1, false,
         [](Bytes& b) { b.u32(b.little ? 0 : 0x3FF40000).u32(b.little ? 0x3FF40000 : 0); },
         kCGImagePropertyExifDictionary, kCGImagePropertyExifSubjectDistance, Value(1.25)},
        {"ASCII stops at the first NUL", 271, 2, 9, false,
         [](Bytes& b) {
             // Count 9 covers the five letters and four NULs; the value stops at the first NUL.
             b.text("NIKON").u8({0, 0, 0, 0});
         },
         kCGImagePropertyTIFFDictionary, kCGImagePropertyTIFFMake, Value("NIKON")},
        {"ASCII that is UTF-8 stays UTF-8", 315, 2, 6, false, [](Bytes& b) { b.text("J\xC3\xBCrg").u8({0}); },
         kCGImagePropertyTIFFDictionary, kCGImagePropertyTIFFArtist, Value("J\xC3\xBCrg")},
        {"ASCII in Latin-1 becomes UTF-8", 315, 2, 5, false, [](Bytes& b) { b.text("J\xFCrg").u8({0}); },
         kCGImagePropertyTIFFDictionary, kCGImagePropertyTIFFArtist, Value("J\xC3\xBCrg")},
        {"UTF-16 text", 33432, 14, 3, false, [](Bytes& b) { b.u16('A').u16(0xE9).u16(0); },
         kCGImagePropertyTIFFDictionary, kCGImagePropertyTIFFCopyright, Value("A\xC3\xA9")},
        {"ASCII user comment, trailing blanks dropped", 37510, 7, 16, false,
         [](Bytes& b) {
             // An 8-byte character-code header, then the text; count 16 is 8 + 8, and the two
             // trailing blanks are dropped.
             b.text("ASCII").u8({0, 0, 0}).text("Hi  ").u8({0, 0, 0, 0});
         },
         kCGImagePropertyExifDictionary, kCGImagePropertyExifUserComment, Value("Hi")},
        {"UNICODE user comment", 37510, 7, 12, false,
         [](Bytes& b) { b.text("UNICODE").u8({0}).u16('O').u16('k'); }, kCGImagePropertyExifDictionary,
         kCGImagePropertyExifUserComment, Value("Ok")},
        {"JIS user comment", 37510, 7, 12, false,
         [](Bytes& b) {
             // The 3-letter code padded to 8 bytes, then four bytes of text; the expected value is
             // that text as UTF-8.
             b.text("JIS").u8({0, 0, 0, 0, 0, 0x46, 0x7C, 0x4B, 0x5C});
         },
         kCGImagePropertyExifDictionary, kCGImagePropertyExifUserComment, Value("\xE6\x97\xA5\xE6\x9C\xAC")},
        {"GPS version bytes", 0, 1, 4, true,
         [](Bytes& b) {
             // All four bytes are kept, unlike the DNG version, which gives two.
             b.u8({2, 2, 0, 0});
         },
         kCGImagePropertyGPSDictionary, kCGImagePropertyGPSVersion, Value(ints({2, 2, 0, 0}))},
        {"GPS latitude to decimal degrees", 2, 5, 3, true,
         [](Bytes& b) { b.rational(48, 1).rational(51, 1).rational(30, 1); }, kCGImagePropertyGPSDictionary,
         kCGImagePropertyGPSLatitude, Value(48.858334)},
        {"GPS latitude reference", 1, 2, 2, true,
         [](Bytes& b) {
             // Count 2 covers the letter and its NUL.
             b.text("N").u8({0, 0, 0});
         },
         kCGImagePropertyGPSDictionary, kCGImagePropertyGPSLatitudeRef, Value("N")},
        {"GPS time stamp text", 7, 5, 3, true,
         [](Bytes& b) { b.rational(14, 1).rational(5, 1).rational(9, 2); }, kCGImagePropertyGPSDictionary,
         kCGImagePropertyGPSTimeStamp, Value("14: 5:4.50")},
        // Nothing added:
        {"ASCII header with only blanks", 37510, 7, 14, false,
         [](Bytes& b) {
             // Count 14 is the 8-byte header plus six blanks; blank text adds nothing.
             b.text("ASCII").u8({0, 0, 0}).text("      ");
         },
         nullptr, nullptr, Value()},
        {"user comment shorter than its header", 37510, 7, 8, false,
         [](Bytes& b) {
             // Count 8 is the header alone, with no text after it.
             b.text("ASCII").u8({0, 0, 0});
         },
         nullptr, nullptr, Value()},
        {"ASCII of one byte", 271, 2, 1, false,
         [](Bytes& b) {
             // Count 1 covers only the letter, and nothing is added.
             b.u8({'A', 0, 0, 0});
         },
         nullptr, nullptr, Value()},
        {"ASCII starting with NUL", 272, 2, 4, false,
         [](Bytes& b) {
             // The text ends before its first character, so nothing is added.
             b.u8({0, 'A', 'B', 0});
         },
         nullptr, nullptr, Value()},
        {"disabled row: Orientation", 274, 3, 1, false, [](Bytes& b) { b.u16(6).u16(0); }, nullptr, nullptr,
         Value()},
        {"disabled row: MakerNote", 37500, 7, 4, false, [](Bytes& b) { b.text("abcd"); }, nullptr, nullptr,
         Value()},
        {"disabled row: ComponentsConfiguration", 37121, 7, 4, false,
         [](Bytes& b) {
             // The bytes are well-formed, but the row is disabled, so nothing is added.
             b.u8({1, 2, 3, 0});
         },
         nullptr, nullptr, Value()},
        {"enabled row without key: ImageNumber", 37393, 4, 1, false, [](Bytes& b) { b.u32(7); }, nullptr,
         nullptr, Value()},
        {"unknown tag", 999, 3, 1, false, [](Bytes& b) { b.u32(1); }, nullptr, nullptr, Value()},
        {"GPS tag outside the GPS table", 2, 5, 1, false, [](Bytes& b) { b.rational(1, 1); }, nullptr,
         nullptr, Value()},
        {"type 13 gives nothing", 33434, 13, 1, false, [](Bytes& b) { b.u32(1); }, nullptr, nullptr, Value()},
        {"type 99 is refused", 33434, 99, 1, false, [](Bytes& b) { b.u32(1); }, nullptr, nullptr, Value()},
        {"size beyond the end of the file", 271, 2, 100, false, [](Bytes& b) { b.text("Canon"); }, nullptr,
         nullptr, Value()},
        {"count x size past 32 bits", 33434, 5, 0xFFFFFFFF, false, [](Bytes& b) { b.rational(1, 2); },
         nullptr, nullptr, Value()},
        {"a count too large for an array", 37396, 1, 70000, false, [](Bytes& b) { b.data.resize(70000); },
         nullptr, nullptr, Value()},
    };
    // Returns a reference to the static, valid for the whole run.
    return cases;
}

TEST(exifEngine, ConvertsEachEntryInBothByteOrders) {
    for (bool little : {true, false}) {
        for (const ValueCase& c : valueCases()) {
            SCOPED_TRACE(std::string(c.what) + " " + order(little));
            Bytes bytes(little);
            // Three bytes first, so the value starts at offset 3 and the engine must read from the
            // current position.
            bytes.text("xyz"); // the value does not start the file
            c.value(bytes);
            MemoryFile file(bytes.data);
            fseek(file.get(), 3, SEEK_SET);

            exifEngine engine;
            // Multi-byte values are read in the order set here.
            engine.setByteOrder(little);
            engine.addTag(file.get(), c.tag, c.type, c.count, c.gps);

            // addTag must put the stream back where it found it.
            EXPECT_EQ(ftell(file.get()), 3);
            const Value root = engine.copyDictionary();
            if (!c.key) {
                // copyDictionary gives a null Value when nothing was added.
                EXPECT_TRUE(root.isNull());
                continue;
            }
            const Value* got = lookup(root, c.dictionary, c.key);
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(*got, c.expected) << "got " << got->stringValue();
            const Dictionary* top = root.dictionary();
            // Exactly one top-level key: the case's dictionary, or its root key.
            EXPECT_EQ(top->size(), 1u); // nothing else was added
        }
    }
}

// Writes ImageWidth and ImageLength as a directory of the given size would.
void addSize(exifEngine& engine, uint32_t width, uint32_t height) {
    // Little-endian bytes, so callers must have set the engine to little-endian.
    Bytes b(true);
    b.u32(width).u32(height);
    MemoryFile file(b.data);
    // Reads the width at offset 0; addTag leaves the position there, so the height needs an
    // explicit seek to 4.
    engine.addTag(file.get(), 256, 4, 1, false);
    fseek(file.get(), 4, SEEK_SET);
    engine.addTag(file.get(), 257, 4, 1, false);
}

TEST(exifEngine, KeepsTheLargestImageSize) {
    exifEngine engine;
    engine.setByteOrder(true);
    addSize(engine, 6000, 4000);
    addSize(engine, 160, 120); // a thumbnail directory
    Value root = engine.copyDictionary();
    // The thumbnail's 160 by 120 did not replace the larger size.
    EXPECT_EQ(*root.find(kCGImagePropertyPixelWidth), Value(6000));
    EXPECT_EQ(*root.find(kCGImagePropertyPixelHeight), Value(4000));

    // Width 6016 beats 6000 and replaces it; height 3000 is below 4000 and is kept, so each
    // dimension is compared on its own.
    addSize(engine, 6016, 3000); // each dimension on its own
    root = engine.copyDictionary();
    EXPECT_EQ(*root.find(kCGImagePropertyPixelWidth), Value(6016));
    EXPECT_EQ(*root.find(kCGImagePropertyPixelHeight), Value(4000));
}

TEST(exifEngine, LaterEntryReplacesEarlierOne) {
    exifEngine engine;
    for (const char* make : {"Canon", "Leica"}) {
        // Six bytes: the five letters and the terminating NUL.
        std::vector<uint8_t> text(make, make + 6);
        // No byte order is set; ASCII reads the same either way.
        MemoryFile file(text);
        engine.addTag(file.get(), 271, 2, 6, false);
    }
    EXPECT_EQ(*lookup(engine.copyDictionary(), kCGImagePropertyTIFFDictionary, kCGImagePropertyTIFFMake),
              Value("Leica"));
}

// Count includes the appended NUL.
Entry ascii(uint16_t tag, const std::string& s) {
    std::vector<uint8_t> v(s.begin(), s.end());
    v.push_back(0);
    return {tag, 2, uint32_t(v.size()), v};
}

Entry rational(bool little, uint16_t tag, uint32_t num, uint32_t den) {
    // An 8-byte rational, always stored after its directory.
    return {tag, 5, 1, Bytes(little).rational(num, den).data};
}

// Two bytes, stored inline and zero-padded to four.
Entry shortValue(bool little, uint16_t tag, uint16_t v) { return {tag, 3, 1, Bytes(little).u16(v).data}; }

// The value stays empty because buildTiff writes the target directory's offset in its place.
Entry exifPointer(int directory) { return {34665, 4, 1, {}, directory}; }

// A raw file (in the outer byte order) that holds a JPEG with an EXIF block at offset 5,
// followed by an FNumber value in the outer byte order.
struct EmbeddedFixture {
    // 5-byte prefix, then the JPEG, then an 8-byte rational in the outer byte order.
    std::vector<uint8_t> file;
    uint32_t jpegLength = 0;
    long fNumberAt = 0;

    // A TIFF of N bytes gives a JPEG of N + 14 bytes: SOI 2, APP1 marker 2, length 2, Exif
    // identifier 6, EOI 2.
    EmbeddedFixture(bool outerLittle, const std::vector<uint8_t>& tiff) {
        const std::vector<uint8_t> jpeg = exifJpeg(tiff);
        jpegLength = uint32_t(jpeg.size());
        file = {'r', 'a', 'w', '!', '!'};
        file.insert(file.end(), jpeg.begin(), jpeg.end());
        // The rational sits right after the JPEG: 5 + jpegLength.
        fNumberAt = long(file.size());
        // 28/10 reads as 2.8 only in the outer byte order.
        const auto fNumber = Bytes(outerLittle).rational(28, 10).data;
        file.insert(file.end(), fNumber.begin(), fNumber.end());
    }
};

TEST(exifEngine, WalksTheTiffInsideAnEmbeddedJpeg) {
    for (bool innerLittle : {true, false}) {
        SCOPED_TRACE(order(innerLittle));
        // The outer order is always the inner one's opposite, so a walk that kept the wrong order
        // would misread values.
        const bool outerLittle = !innerLittle;
        // Directory 0 holds Make, Model, Orientation and a pointer to directory 1, which holds the
        // EXIF values.
        const auto tiff =
            buildTiff(innerLittle, {
                                       {ascii(271, "Canon"), ascii(272, "Canon EOS 350D DIGITAL"),
                                        shortValue(innerLittle, 274, 1), exifPointer(1)},
                                       {rational(innerLittle, 33434, 1, 15),
                                        shortValue(innerLittle, 34855, 400),
                                        ascii(36867, "2005:08:03 18:59:18"),
                                        {36864, 7, 4, {'0', '2', '2', '1'}}},
                                   });
        EmbeddedFixture fixture(outerLittle, tiff);
        MemoryFile file(fixture.file);
        exifEngine engine;
        engine.setByteOrder(outerLittle);
        fseek(file.get(), 5, SEEK_SET);
        // Type 7 with a count of the whole JPEG; the engine finds the EXIF block inside and walks
        // its TIFF.
        engine.addTag(file.get(), 46, 7, fixture.jpegLength, false);
        EXPECT_EQ(ftell(file.get()), 5);
        EXPECT_EQ(engine.lastError(), "");

        // The enclosing directory goes on in its own byte order.
        fseek(file.get(), fixture.fNumberAt, SEEK_SET);
        // After the embedded walk, this value must still be read in the outer byte order set
        // above.
        engine.addTag(file.get(), 33437, 5, 1, false);

        const Value root = engine.copyDictionary();
        const char* tiffDict = kCGImagePropertyTIFFDictionary;
        const char* exifDict = kCGImagePropertyExifDictionary;
        EXPECT_EQ(*lookup(root, tiffDict, kCGImagePropertyTIFFMake), Value("Canon"));
        EXPECT_EQ(*lookup(root, tiffDict, kCGImagePropertyTIFFModel), Value("Canon EOS 350D DIGITAL"));
        // Orientation is left out, as in the disabled-row case.
        EXPECT_EQ(lookup(root, tiffDict, kCGImagePropertyTIFFOrientation), nullptr);
        // 1/15 as a float.
        EXPECT_EQ(*lookup(root, exifDict, kCGImagePropertyExifExposureTime), Value(0.06666667));
        EXPECT_EQ(*lookup(root, exifDict, kCGImagePropertyExifISOSpeedRatings), Value(ints({400})));
        EXPECT_EQ(*lookup(root, exifDict, kCGImagePropertyExifDateTimeOriginal),
                  Value("2005:08:03 18:59:18"));
        EXPECT_EQ(*lookup(root, exifDict, kCGImagePropertyExifVersion), Value(ints({2, 21})));
        EXPECT_EQ(*lookup(root, exifDict, kCGImagePropertyExifFNumber), Value(2.8));
    }
}

// Each loop case still yields both directories' values.
TEST(exifEngine, EmbeddedWalkStopsOnDirectoryLoops) {
    const bool little = true;
    struct LoopCase {
        const char* what;
        std::vector<std::vector<Entry>> directories;
    };
    const std::vector<LoopCase> cases = {
        {"EXIF directory points at itself",
         {{ascii(271, "Canon"), exifPointer(1)}, {rational(little, 33434, 1, 250), exifPointer(1)}}},
        {"EXIF directory points back at the first",
         {{ascii(271, "Canon"), exifPointer(1)}, {rational(little, 33434, 1, 250), exifPointer(0)}}},
    };
    for (const LoopCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The prefix and outer order both match the inner order here.
        EmbeddedFixture fixture(little, buildTiff(little, c.directories));
        MemoryFile file(fixture.file);
        exifEngine engine;
        fseek(file.get(), 5, SEEK_SET);
        engine.addTag(file.get(), 46, 7, fixture.jpegLength, false);
        const Value root = engine.copyDictionary();
        EXPECT_EQ(*lookup(root, kCGImagePropertyTIFFDictionary, kCGImagePropertyTIFFMake), Value("Canon"));
        EXPECT_EQ(*lookup(root, kCGImagePropertyExifDictionary, kCGImagePropertyExifExposureTime),
                  Value(0.004));
    }
}

TEST(exifEngine, DamagedEmbeddedTiffLeavesAnErrorAndNoCrash) {
    const bool little = false;
    // Big-endian, so offset fields hold their most significant byte first.
    const auto good = buildTiff(little, {{ascii(271, "Canon"), ascii(272, "A model name"), exifPointer(1)},
                                         {rational(little, 33434, 1, 250)}});
    // Offsets are from the start of the TIFF; the first directory is at 8, its entries at
    // 10, 22 and 34, each with its value or offset 8 bytes in.
    struct DamageCase {
        const char* what;
        std::function<void(std::vector<uint8_t>&, size_t)> damage;
        const char* error;
        bool makeKept;
    };
    const std::vector<DamageCase> cases = {
        {"header cut short", [](auto& f, size_t t) { f.resize(t + 5); }, "TIFF file is too small to be valid",
         false},
        {"wrong byte-order mark", [](auto& f, size_t t) { f[t] = f[t + 1] = 'X'; },
         "File magic number did not match", false},
        {"wrong magic number", [](auto& f, size_t t) { f[t + 3] = 43; }, "File magic number did not match",
         false},
        {"first directory past the end", [](auto& f, size_t t) { f[t + 4] = 0x7f; },
         "IFD Offset could not be read", false},
        {"directory entries cut short", [](auto& f, size_t t) { f.resize(t + 28); }, "IFD could not be read",
         false},
        {"value offset past the end", [](auto& f, size_t t) { f[t + 18] = 0x7f; }, "", false},
        {"EXIF directory past the end", [](auto& f, size_t t) { f[t + 42] = 0x7f; },
         "IFD Offset could not be read", true},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.what);
        EmbeddedFixture fixture(little, good);
        // The TIFF starts after the 5-byte prefix and the 12 JPEG bytes before it. The 0x7f bytes
        // land on the high byte of a big-endian offset: the first-directory offset, Make's value
        // offset at 10 + 8, or the EXIF pointer at 34 + 8.
        c.damage(fixture.file, 5 + 12);
        MemoryFile file(fixture.file);
        exifEngine engine;
        fseek(file.get(), 5, SEEK_SET);
        engine.addTag(file.get(), 46, 7, fixture.jpegLength, false);
        // Compared as a string; a value offset past the end drops that entry without setting an
        // error.
        EXPECT_EQ(engine.lastError(), c.error);
        // The stream position is restored on failure too.
        EXPECT_EQ(ftell(file.get()), 5);
        const Value root = engine.copyDictionary();
        // Only damage to the EXIF pointer keeps what was read from the first directory.
        EXPECT_EQ(lookup(root, kCGImagePropertyTIFFDictionary, kCGImagePropertyTIFFMake) != nullptr,
                  c.makeKept);
    }
}

TEST(exifEngine, JpegWithoutExifBlockIsNotWalked) {
    // An APP0 JFIF block, not APP1 Exif; the TIFF-like bytes after it must not be walked.
    std::vector<uint8_t> jfif = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 'I', 'I', 42, 0};
    MemoryFile file(jfif);
    exifEngine engine;
    engine.addTag(file.get(), 46, 7, uint32_t(jfif.size()), false);
    EXPECT_TRUE(engine.copyDictionary().isNull());
    EXPECT_EQ(engine.lastError(), "");
}

// dumpTag prints the row name, the tag number, the type and the value to stdout.
TEST(exifEngine, DumpTagPrintsNameAndValue) {
    MemoryFile file(Bytes(true).rational(1, 250).data);
    exifEngine engine;
    engine.setByteOrder(true);
    testing::internal::CaptureStdout();
    engine.dumpTag(file.get(), 33434, 5, 1, raw::exifMainTags());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "ExposureTime (33434): Rational data 0.004\n");
    // dumpTag also restores the position.
    EXPECT_EQ(ftell(file.get()), 0);
}

TEST(exifEngine, EachTagFindsItsFirstRow) {
    for (const auto table : {raw::exifMainTags(), raw::exifGpsTags()}) {
        // Ends up one past the largest tag in the table, so no row holds it.
        uint32_t absent = 0;
        for (const raw::ExifTagRow& row : table) {
            absent = std::max(absent, row.tag + 1);
            const raw::ExifTagRow* first = &row;
            // Linear search for the first row with the same tag, the result findExifTag must
            // match.
            for (const raw::ExifTagRow& earlier : table)
                if (earlier.tag == row.tag) {
                    first = &earlier;
                    break;
                }
            EXPECT_EQ(raw::findExifTag(table, row.tag), first) << row.name;
        }
        EXPECT_EQ(raw::findExifTag(table, absent), nullptr);
        EXPECT_EQ(raw::findExifTag(table, 0xFFFF), nullptr); // no table holds it
    }
    // A table of its own is searched as it is.
    const raw::ExifTagRow own[] = {{7, "Seven", nullptr, nullptr, raw::kNoOverride, true},
                                   {7, "Again", nullptr, nullptr, raw::kNoOverride, true}};
    // With two rows for tag 7, the first is returned.
    EXPECT_EQ(raw::findExifTag(own, 7), &own[0]);
    EXPECT_EQ(raw::findExifTag(own, 8), nullptr);
}

TEST(exifEngine, ValuesOfAFileOnDiskAreReadWithinItsLength) {
    // A file on disk, not in memory: its length is told without moving the stream.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::tmpfile(), std::fclose);
    ASSERT_TRUE(file);
    const std::string make = "Leica Camera AG";
    // 5000 zero bytes with the make text at 4500; the stream sits at 100 afterwards.
    std::vector<uint8_t> bytes(5000, 0);
    std::copy(make.begin(), make.end(), bytes.begin() + 4500);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file.get()), bytes.size());
    ASSERT_EQ(std::fseek(file.get(), 100, SEEK_SET), 0);

    exifEngine engine;
    engine.setByteOrder(true);
    // A 12-byte little-endian directory entry of type 2, as addIFDEntry reads it from memory.
    const auto entry = [](uint16_t tag, uint32_t count, uint32_t offset) {
        return Bytes(true).u16(tag).u16(2).u32(count).u32(offset).data;
    };
    // 4500 + 5000 bytes runs past the 5000-byte file, so Model is never added.
    engine.addIFDEntry(file.get(), entry(272, 5000, 4500).data()); // past the end: dropped
    EXPECT_EQ(std::ftell(file.get()), 100);
    // Count 16 is 15 characters and a NUL, ending at 4516, inside the file.
    engine.addIFDEntry(file.get(), entry(271, uint32_t(make.size() + 1), 4500).data());
    EXPECT_EQ(std::ftell(file.get()), 100);
    const Value root = engine.copyDictionary();
    EXPECT_EQ(*lookup(root, kCGImagePropertyTIFFDictionary, kCGImagePropertyTIFFMake), Value(make));
    EXPECT_EQ(lookup(root, kCGImagePropertyTIFFDictionary, kCGImagePropertyTIFFModel), nullptr);
}

} // namespace
