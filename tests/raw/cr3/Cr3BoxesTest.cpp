// The CR3 box walk, the CMP1 header check and the choice of raw and thumbnail track.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>

#include "raw/cr3/Cr3.h"
#include "raw/loaders/Loaders.h"
#include "raw/road/DCRaw.h"
#include "tests/raw/ContainerBytes.h"
#include "tests/support/Cr3Builder.h"
#include "tests/support/Samples.h"

using namespace testsupport::cr3;

namespace {

// Member order matters here: file is built first, so its state and bytes exist before the
// constructor body runs the walk, and walk is already default-constructed when the body fills it
// in.
struct Walked {
    testsupport::ParsedFile file;
    int result;
    raw::cr3_walk walk;

    explicit Walked(Blob bytes) : file(std::move(bytes)) {
        // The walk covers the whole built file, from byte 0 to its length. The return code is kept
        // beside the state the walk filled, so a test can check both.
        result = raw::parse_cr3_boxes(*file.s, 0, file.file->bytes().size(), -1, walk);
    }
};

// shot_index is set before identify_cr3 because identification reads it when choosing among equal
// raw tracks. The unique_ptr keeps the file and its state alive for the caller.
std::unique_ptr<testsupport::ParsedFile> identified(Blob bytes, uint32_t shot = 0) {
    auto f = std::make_unique<testsupport::ParsedFile>(std::move(bytes));
    f->s->shot_index = shot;
    raw::identify_cr3(*f->s);
    return f;
}

// The tile matches the image, so the track holds a single tile.
Cmp1 sized(uint32_t width, uint32_t height) {
    Cmp1 c;
    c.width = c.tile_width = width;
    c.height = c.tile_height = height;
    return c;
}

} // namespace

// The tracks are numbered from 1 in moov order: jpeg 100, raw 64x48, raw 128x96, jpeg 300, jpeg
// 200. Track 3 wins as the largest raw track, and the 300-byte jpeg at 8000 becomes the thumbnail.
// The smaller raw track does not raise raw_count, although two equal tracks give 2 in the next
// test.
TEST(Cr3Boxes, ChoosesTheLargestRawTrackAndTheLargestJpeg) {
    Cmp1 big = sized(128, 96);
    // CFA layout 3 is the one expected to give the pattern 0x16161616 checked below.
    big.cfa = 3;
    const Blob moov = join({jpeg_track(100, 5000), raw_track(sized(64, 48), 10, 6000),
                            raw_track(big, 20, 7000), jpeg_track(300, 8000), jpeg_track(200, 9000)});
    auto f = identified(file(moov));
    const raw::DecoderState& s = *f->s;
    EXPECT_STREQ(s.camera_make, "Canon");
    EXPECT_EQ(s.raw_count, 1u);
    EXPECT_EQ(s.cr3_selected_track, 3);
    EXPECT_EQ(s.sensor_width, 128);
    EXPECT_EQ(s.sensor_height, 96);
    EXPECT_EQ(s.sensor_data_offset, 7000u);
    EXPECT_EQ(s.cfa_pattern, 0x16161616u);
    EXPECT_EQ(s.raw_loader, raw::crx_load_raw);
    EXPECT_EQ(s.thumbnail_offset, 8000u);
    EXPECT_EQ(s.thumbnail_length, 300u);
}

TEST(Cr3Boxes, ShotIndexPicksAmongEqualTracks) {
    const Blob moov = join({raw_track(sized(64, 48), 10, 6000), raw_track(sized(64, 48), 10, 7000)});
    // Shot 0 takes the first track and shot 1 the second. Shot 5 lies past the end and falls back
    // to the last track, so both 1 and 5 expect 7000.
    for (uint32_t shot : {0u, 1u, 5u}) {
        SCOPED_TRACE(shot);
        auto f = identified(file(moov), shot);
        EXPECT_EQ(f->s->raw_count, 2u);
        EXPECT_EQ(f->s->sensor_data_offset, shot == 0 ? 6000u : 7000u); // past the end: the last
    }
}

TEST(Cr3Boxes, Cmp1HeaderChecks) {
    struct Case {
        const char* what;
        Cmp1 header;
        bool valid;
    };
    // Each case starts from the default Cmp1, which the first case shows to be valid, and changes
    // only the fields under test.
    auto with = [](auto change) {
        Cmp1 c;
        change(c);
        return c;
    };
    const Case cases[] = {
        {"a plain 14-bit four-plane header", Cmp1{}, true},
        {"8-bit single plane", with([](Cmp1& c) { c.planes = 1, c.bits = 8; }), true},
        {"single plane of 14 bits", with([](Cmp1& c) { c.planes = 1; }), false},
        {"8-bit four planes", with([](Cmp1& c) { c.bits = 8; }), false},
        {"zero bits", with([](Cmp1& c) { c.bits = 0; }), false},
        {"odd tile width", with([](Cmp1& c) { c.tile_width = 63; }), false},
        {"odd image height", with([](Cmp1& c) { c.height = 47, c.tile_height = 47; }), false},
        {"three planes", with([](Cmp1& c) { c.planes = 3; }), false},
        {"version 0x0200", with([](Cmp1& c) { c.version = 0x200; }), false},
        {"no media header", with([](Cmp1& c) { c.header_size = 0; }), false},
        {"15 bits, type 0", with([](Cmp1& c) { c.bits = 15; }), false},
        {"15 bits, type 1", with([](Cmp1& c) { c.bits = 15, c.encoding = 1; }), true},
        {"type 3", with([](Cmp1& c) { c.encoding = 3; }), true},
        {"type 2", with([](Cmp1& c) { c.encoding = 2; }), false},
        {"CFA layout 4", with([](Cmp1& c) { c.cfa = 4; }), false},
        {"tile wider than the image", with([](Cmp1& c) { c.tile_width = 66; }), false},
        {"zero tile height", with([](Cmp1& c) { c.tile_height = 0; }), false},
        {"three wavelet levels", with([](Cmp1& c) { c.levels = 3; }), true},
        {"four wavelet levels", with([](Cmp1& c) { c.levels = 4; }), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Blob b = cmp1(c.header);
        raw::cr3_track_record t{};
        // The header reader is given the bytes that follow the first 8 bytes of the built box.
        EXPECT_EQ(raw::read_cmp1_header(b.data() + 8, t), c.valid);
        auto f = identified(file(raw_track(c.header, 10, 100)));
        // The same header is also run through full identification: a header the reader refuses
        // must leave no raw track counted.
        EXPECT_EQ(f->s->raw_count, c.valid ? 1u : 0u);
    }
}

TEST(Cr3Boxes, SampleSizeAndOffsetPayloads) {
    // stsz: 12 bytes hold the size 4 bytes on, 16 bytes 12 bytes on, anything else refuses.
    auto track_with = [](const Blob& stsz, const Blob& co64) {
        // stsd has 8 zero bytes before its CRAW entry, and the CRAW entry has 82 zero bytes before
        // its CMP1 box.
        const Blob stsd = box("stsd", join({Blob(8, 0), box("CRAW", join({Blob(82, 0), cmp1(Cmp1{})}))}));
        return file(track("vide", box("stbl", join({stsd, box("stsz", stsz), box("co64", co64)}))));
    };
    Blob co64 = Blob(8, 0);
    // co64 is 8 zero bytes followed by one 8-byte chunk offset.
    put(co64, 0x123456789A, 8);
    Blob stsz12(4, 0), stsz16(12, 0);
    put(stsz12, 77, 4);
    // stsz12 is 4 zero bytes, the size 77 at byte 4, then a further 4-byte value, 12 bytes in all.
    // stsz16 below is 12 zero bytes followed by 88 at byte 12.
    put(stsz12, 1, 4);
    put(stsz16, 88, 4);
    struct Case {
        const char* what;
        Blob stsz, co64;
        int result;
        uint32_t size;
    };
    const Case cases[] = {
        {"12-byte stsz", stsz12, co64, 0, 77},
        {"16-byte stsz", stsz16, co64, 0, 88},
        {"20-byte stsz", Blob(20, 0), co64, raw::kCr3BadStsz, 0},
        {"12-byte co64", stsz12, Blob(12, 0), raw::kCr3BadCo64, 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Walked w(track_with(c.stsz, c.co64));
        EXPECT_EQ(w.result, c.result);
        EXPECT_EQ(w.file.s->cr3_tracks[1].media_size, c.size);
        // The offset is only checked when the walk got through co64.
        if (!c.result) {
            EXPECT_EQ(w.file.s->cr3_tracks[1].media_offset, 0x123456789Au);
        }
        auto f = identified(track_with(c.stsz, c.co64));
        EXPECT_EQ(f->s->raw_count, c.result ? 0u : 1u);
    }
}

TEST(Cr3Boxes, BrokenBoxesEndTheWalk) {
    // Size field 1 announces an 8-byte size after the name. Only 2 bytes follow, so the 16-byte
    // header cannot fit.
    Blob long_header; // a 64-bit size whose header does not fit the range
    put(long_header, 1, 4);
    long_header.insert(long_header.end(), {'f', 'r', 'e', 'e', 0, 0});
    Blob zero_size;
    put(zero_size, 0, 4);
    zero_size.insert(zero_size.end(), {'f', 'r', 'e', 'e'});
    // "IM" is neither the II nor the MM byte-order mark, so the TIFF parser refuses the block.
    const Blob bad_tiff = {'I', 'M', 42, 0, 8, 0, 0, 0};
    // An stsd payload of 12 zero bytes, too short for the walk.
    const Blob short_stsd = box("trak", box("mdia", box("minf", box("stbl", box("stsd", Blob(12, 0))))));
    Blob short_craw = box("stsd", join({Blob(8, 0), box("CRAW", Blob(20, 0))}));
    short_craw = track("vide", box("stbl", short_craw));
    struct Case {
        const char* what;
        Blob moov;
        int result;
    };
    const Case cases[] = {
        {"zero-sized box below the top", zero_size, raw::kCr3ZeroSize},
        {"64-bit header past the range", long_header, raw::kCr3LongHeader},
        {"bad CMT1", canon_uuid(box("CMT1", bad_tiff)), raw::kCr3BadCmt1},
        {"bad CMT2", canon_uuid(box("CMT2", bad_tiff)), raw::kCr3BadCmt2},
        {"bad CMT3", canon_uuid(box("CMT3", bad_tiff)), raw::kCr3BadCmt34},
        {"bad CMT4", canon_uuid(box("CMT4", Blob(4, 0))), raw::kCr3BadCmt34},
        {"short stsd", short_stsd, raw::kCr3ShortPayload},
        {"short CRAW entry", short_craw, raw::kCr3ShortCraw},
        {"other uuid boxes are skipped", box("uuid", Blob(40, 0)), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Walked(file(c.moov)).result, c.result);
    }
}

TEST(Cr3Boxes, MetadataBlocksReachTheTiffParser) {
    // TIFF tags 256 and 274 are image width and orientation. Finding them in ifd_table[0] and
    // orientation_code shows that CMT1 reaches the TIFF parser.
    const Blob cmt1 = tiff_block({{256, 1234}, {257, 567}, {274, 6}});
    const Blob moov = join({canon_uuid(box("CMT1", cmt1)), raw_track(Cmp1{}, 10, 100)});
    auto f = identified(file(moov));
    EXPECT_EQ(f->s->ifd_table[0].width, 1234u);
    EXPECT_EQ(f->s->orientation_code, 6);
}

TEST(Cr3Boxes, DeepNestingKeepsWhatWasFound) {
    // One empty box wrapped 31 more times gives 32 nested levels, which is deep enough to stop the
    // walk with kCr3TooDeep.
    Blob nest = box("skip", {});
    for (int i = 0; i < 31; ++i)
        nest = box("skip", nest);
    Walked w(file(join({raw_track(Cmp1{}, 10, 100), nest})));
    EXPECT_EQ(w.result, raw::kCr3TooDeep);
    // The raw track comes before the nest, so it is recorded before the walk fails, and
    // identification still counts it.
    auto f = identified(file(join({raw_track(Cmp1{}, 10, 100), nest})));
    EXPECT_EQ(f->s->raw_count, 1u);
}

TEST(Cr3Boxes, SixteenthTrackEndsTheWalk) {
    Blob moov;
    // The widths run 64, 66, …, 96 for tracks 1 to 17, so the widest track the walk may keep shows
    // where it stopped.
    for (int i = 0; i < 17; ++i) {
        const Blob t = raw_track(sized(64 + 2 * i, 48), 10, 100 + i);
        moov.insert(moov.end(), t.begin(), t.end());
    }
    auto f = identified(file(moov));
    // 64 + 2 * 14 = 92 is the width of track 15. The 16th track ends the walk, so the wider tracks
    // 16 and 17 are never seen.
    EXPECT_EQ(f->s->sensor_width, 64 + 2 * 14); // tracks 1 to 15 only
}

TEST(Cr3Boxes, TimedMetadataRecordsAreBounded) {
    // Records {size, type, 6 bytes}; items {size, tag}. A note item is a TIFF block.
    auto le = [](Blob& b, uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
    };
    auto record = [&](uint16_t type, const Blob& items, uint32_t size_delta = 0) {
        Blob r;
        // The 12-byte record header counts in its size. size_delta pushes the stated size past the
        // bytes actually present.
        le(r, 12 + items.size() + size_delta, 4);
        le(r, type, 2);
        r.insert(r.end(), 6, 0);
        r.insert(r.end(), items.begin(), items.end());
        return r;
    };
    auto item = [&](uint32_t tag, const Blob& data, uint32_t size_delta = 0) {
        Blob i;
        le(i, 8 + data.size() + size_delta, 4);
        le(i, tag, 4);
        i.insert(i.end(), data.begin(), data.end());
        return i;
    };
    auto ctmd_file = [&](const Blob& media) {
        auto moov_for = [&](uint64_t offset) {
            return track("meta", sample_table("CTMD", {}, uint32_t(media.size()), offset));
        };
        // The moov is built once with offset 0, only to learn where the mdat payload will start.
        // It is then built again with that offset, which only works if the moov's length does not
        // depend on the offset value.
        return file(moov_for(mdat_payload_offset(moov_for(0))), media);
    };
    const Blob note = tiff_block({{1, 2}});
    struct Case {
        const char* what;
        Blob media;
        int result;
    };
    const Case cases[] = {
        {"records with a maker note", join({record(1, Blob(12, 0)), record(7, item(37500, note))}), 0},
        {"record past the track", record(1, Blob(4, 0), 100), raw::kCr3BadRecord},
        {"item past its record", record(8, item(37500, note, 100)), raw::kCr3BadRecordItem},
        {"note without a TIFF header", record(7, item(37500, Blob(12, 0))), raw::kCr3BadRecordData},
        {"type 9 notes are not read", record(9, item(37500, Blob(12, 0))), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Walked(ctmd_file(c.media)).result, c.result);
    }
}

TEST(Cr3Boxes, EveryTruncationEndsCleanly) {
    const Blob moov = join({canon_uuid(box("CMT1", tiff_block({{256, 10}}))), jpeg_track(100, 5000),
                            raw_track(Cmp1{}, 10, 6000)});
    const Blob whole = file(moov);
    // Every prefix of the file is tried, from 0 bytes up to one byte short. Each must return from
    // identification with at most one raw track counted.
    for (size_t n = 0; n < whole.size(); ++n) {
        auto f = identified(Blob(whole.begin(), whole.begin() + long(n)));
        EXPECT_LE(f->s->raw_count, 1u);
    }
}

TEST(Cr3Boxes, SampleFileIsTheEosM50) {
    LV_REQUIRE_SAMPLE("CanonRaw.cr3");
    // DCRaw::state() is shared, so the decode lock is held for the whole load, the check and the
    // processing.
    std::scoped_lock lock(DCRaw::decodeLock());
    DCRaw decoder;
    uint64_t pixelSize = 0;
    ASSERT_TRUE(decoder.loadFile(testsupport::samplePath("CanonRaw.cr3").string(), &pixelSize))
        << decoder.dcStatus();
    const raw::DecoderState& s = DCRaw::state();
    EXPECT_STREQ(s.camera_make, "Canon");
    EXPECT_STREQ(s.camera_model, "EOS M50");
    EXPECT_EQ(s.raw_count, 1u);
    EXPECT_EQ(s.cr3_selected_track, 3);
    uint16_t* buffer = nullptr;
    uint16_t width = 0, height = 0;
    // The image data were stripped: the media the track names lies past the end of the file.
    EXPECT_FALSE(decoder.processFileAndCreateBuffer("", &buffer, 0, &width, &height));
    EXPECT_EQ(decoder.dcStatus(),
              "The file is truncated: it ends at byte 52502, but its sensor data needs 32340426 bytes.");
    // The buffer is freed even though processing failed; std::free accepts the nullptr it started
    // as.
    std::free(buffer);
}
