/*
 * Tests for raw::pre_interpolate, each on a small Sensor fixture whose photosites are filled
 * through pattern_code. They check how green is merged, the colour count and pattern each option
 * combination leaves, how a shrunk image is expanded and how X-Trans holes are filled at half
 * size. The last test covers lifting of single dark photosites on four-colour mosaics. Each test
 * sets fields on t.s, calls pre_interpolate once and then reads the results back.
 */
#include <gtest/gtest.h>

#include "raw/core/PhotositeAccess.h"
#include "raw/develop/SensorPrep.h"
#include "tests/raw/SensorFixture.h"

using sensortest::kRggb;
using sensortest::Sensor;

// Each photosite gets a distinct value 10 + 4r + c in the slot of its own pattern code. That makes
// it possible to tell which photosite's value ended up in slot 1.
TEST(PreInterpolate, SecondGreenMovesIntoTheGreenSlot) {
    Sensor t(4, 4);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            t.pixel(r, c)[raw::pattern_code(kRggb, r, c)] = uint16_t(10 + 4 * r + c);
    raw::pre_interpolate(t.s);
    EXPECT_EQ(t.s.cfa_pattern, 0x94949494u) << "code 3 becomes 1";
    EXPECT_EQ(t.s.colour_count, 3);
    EXPECT_EQ(t.s.merge_greens, 0);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            const int code = raw::pattern_code(kRggb, r, c);
            const bool green = code == 1 || code == 3;
            // Both green codes must end in slot 1 with their own value. Every other photosite must
            // leave slot 1 at zero.
            EXPECT_EQ(t.pixel(r, c)[1], green ? 10 + 4 * r + c : 0) << r << "," << c;
        }
}

TEST(PreInterpolate, FourColourAndHalfSizeOptions) {
    struct Case {
        const char* name;
        uint32_t pattern;
        int fourColour, halfSize;
        int colours, merge;
        uint32_t patternAfter;
    } cases[] = {
        {"four colours", kRggb, 1, 0, 4, 1, kRggb},
        {"half size", kRggb, 0, 1, 4, 1, 0},
        {"both", kRggb, 1, 1, 4, 0, 0},
        {"x-trans", raw::kPatternXTrans, 0, 0, 3, 0, raw::kPatternXTrans},
    };
    for (const auto& c : cases) {
        Sensor t(2, 2);
        t.s.cfa_pattern = c.pattern;
        t.s.four_colour_option = c.fourColour;
        t.s.half_size_option = c.halfSize;
        raw::pre_interpolate(t.s);
        EXPECT_EQ(t.s.colour_count, c.colours) << c.name;
        EXPECT_EQ(t.s.merge_greens, c.merge) << c.name;
        EXPECT_EQ(t.s.cfa_pattern, c.patternAfter) << c.name;
    }
}

TEST(PreInterpolate, ShrunkImageExpandsToTheVisibleSize) {
    Sensor t(2, 3); // two by three pixels of 2x2 blocks
    t.s.shrink_image = 1;
    t.s.visible_height = 4;
    t.s.visible_width = 6;
    // Block i holds 100*i + slot + 1 in each slot, so every slot of every block has a different
    // value.
    for (int i = 0; i < 6; ++i)
        for (int slot = 0; slot < 4; ++slot)
            t.s.pixel_image[i][slot] = uint16_t(100 * i + slot + 1);
    raw::pre_interpolate(t.s);
    ASSERT_EQ(t.s.image_height, 4);
    ASSERT_EQ(t.s.image_width, 6);
    EXPECT_EQ(t.s.shrink_image, 0);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 6; ++c) {
            const int code = raw::pattern_code(kRggb, r, c);
            const uint16_t* p = t.pixel(r, c);
            // For example, pixel (3,5) lies in block (3/2)*3 + 5/2 = 5.
            const int block = (r / 2) * 3 + c / 2;
            EXPECT_EQ(p[code], 100 * block + code + 1) << r << "," << c;
            const int green = code == 3 ? p[1] : 0; // moved there by the green step
            // Apart from its own slot and a green moved into slot 1, every slot of the expanded
            // pixel must be zero.
            EXPECT_EQ(p[0] + p[1] + p[2] + p[3] - p[code] - green, 0) << r << "," << c;
        }
}

TEST(PreInterpolate, HalfSizeXTransFillsTheRedAndBlueHoles) {
    Sensor t(6, 6);
    t.s.shrink_image = t.s.half_size_option = 1;
    t.s.cfa_pattern = raw::kPatternXTrans;
    t.s.visible_height = t.s.visible_width = 12;
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 6; ++c) {
            // The holes are column 2 in rows 0, 1 and 3. Rows 2, 4 and 5 keep their values.
            const bool hole = c == 2 && r != 2 && r != 4 && r != 5;
            t.pixel(r, c)[0] = hole ? 0 : uint16_t(10 * c + 1);
            t.pixel(r, c)[2] = hole ? 0 : uint16_t(20 * c + 2);
        }
    raw::pre_interpolate(t.s);
    EXPECT_EQ(t.s.visible_height, 6);
    EXPECT_EQ(t.s.visible_width, 6);
    EXPECT_EQ(t.s.cfa_pattern, 0u);
    for (int r : {0, 3}) {
        // The hole takes the mean of columns 1 and 3: red (11 + 31) >> 1 = 21, blue (22 + 62) >> 1
        // = 42.
        EXPECT_EQ(t.pixel(r, 2)[0], (11 + 31) >> 1) << r;
        EXPECT_EQ(t.pixel(r, 2)[2], (22 + 62) >> 1) << r;
    }
    EXPECT_EQ(t.pixel(1, 2)[0], 0) << "only every third row from the first hole";
}

// A four-colour mosaic (the G1's GM/YC cell, and a word whose eight rows all differ): a
// single photosite below all eight photosites two steps away is lifted to the darkest of
// them; a dark row of one colour, a brighter photosite, the other colours and the frame's
// outer two rows stay as they were.
TEST(PreInterpolate, FourColourSensorLiftsSingleDarkPhotosites) {
    for (const uint32_t pattern : {0xB4B4B4B4u, 0x4E1B39D2u}) {
        SCOPED_TRACE(pattern);
        Sensor t(12, 12);
        t.s.cfa_pattern = pattern;
        t.s.colour_count = 4;
        // Values grow with both row and column, so the smallest of any ring of neighbours is its
        // top-left corner.
        auto value = [](int r, int c) { return uint16_t(1000 + 10 * r + c); };
        for (int r = 0; r < 12; ++r)
            for (int c = 0; c < 12; ++c)
                t.pixel(r, c)[raw::pattern_code(pattern, r, c)] = value(r, c);
        const int own = raw::pattern_code(pattern, 4, 4);
        t.pixel(4, 4)[own] = 100; // single dip
        for (int c = 0; c < 12; c += 2)
            t.pixel(8, c)[raw::pattern_code(pattern, 8, c)] = 200; // a dark line of one colour
        t.pixel(6, 6)[raw::pattern_code(pattern, 6, 6)] = 5000;    // a bright photosite
        t.pixel(0, 0)[raw::pattern_code(pattern, 0, 0)] = 1;       // in the frame
        raw::pre_interpolate(t.s);
        // The ring two steps from (4,4) runs from (2,2) to (6,6), so its darkest value is
        // value(2,2) = 1022.
        EXPECT_EQ(t.pixel(4, 4)[own], value(2, 2)) << "the darkest around it";
        // Only columns 2 through 8 are checked. Columns 0 and 10 are left out of this check.
        for (int c = 2; c < 10; c += 2)
            EXPECT_EQ(t.pixel(8, c)[raw::pattern_code(pattern, 8, c)], 200) << "line at column " << c;
        EXPECT_EQ(t.pixel(6, 6)[raw::pattern_code(pattern, 6, 6)], 5000);
        EXPECT_EQ(t.pixel(0, 0)[raw::pattern_code(pattern, 0, 0)], 1);
        EXPECT_EQ(t.pixel(5, 5)[raw::pattern_code(pattern, 5, 5)], value(5, 5));
        EXPECT_EQ(t.s.cfa_pattern, pattern);
        EXPECT_EQ(t.s.colour_count, 4);
    }
}
