#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "raw/core/TextFields.h"
#include "tests/support/MemoryFile.h"

using namespace raw;
using namespace std::string_literals;
using testsupport::MemoryFile;

TEST(TextFields, ReadTextKeepsWhatFitsAndSkipsTheRestOfTheStoredText) {
    struct Case {
        std::string bytes;
        size_t count;
        std::string text; // what the 6-byte field holds
        int next;         // the byte read after, EOF at the end
    };
    const Case cases[] = {
        {"abc\0\0\0Z"s, 6, "abc", 'Z'},  // shorter text, zero padding read past
        {"abcdefghZ"s, 8, "abcde", 'Z'}, // longer than the field: the rest skipped
        {"ab\0cdZ"s, 5, "ab", 'Z'},      // the text ends at its first zero byte
        {"abc"s, 8, "abc", EOF},         // the file ends inside the text
        {"abcdefg"s, 6, "abcde", 'g'},   // exactly the field's worth of bytes, one skipped
        {""s, 4, "", EOF},
    };
    for (const Case& c : cases) {
        MemoryFile file(std::vector<uint8_t>(c.bytes.begin(), c.bytes.end()));
        auto s = std::make_unique<DecoderState>();
        s->input_file = file.get();
        char field[6];
        std::memset(field, 'x', sizeof field);
        read_text(*s, field, c.count);
        EXPECT_EQ(std::string(field), c.text) << c.bytes;
        EXPECT_EQ(field[5], 0) << c.bytes;
        EXPECT_EQ(std::fgetc(s->input_file), c.next) << c.bytes;
    }
}

TEST(TextFields, SetTextCutsToTheFieldAndClearsItsTail) {
    char field[6];
    std::memset(field, 'x', sizeof field);
    set_text(field, "abcdefgh");
    EXPECT_STREQ(field, "abcde");
    set_text(field, "ab");
    EXPECT_STREQ(field, "ab");
    for (size_t i = 2; i < sizeof field; ++i)
        EXPECT_EQ(field[i], 0) << i;
}

TEST(TextFields, FitRefusesWhatClampHoldsToTheRange) {
    struct Case {
        int64_t value;
        uint16_t fitted;  // a size read from a file: 0 when it does not fit
        uint16_t clamped; // a size the decoder worked out: held to the range
    };
    const Case cases[] = {
        {0, 0, 0},         {4000, 4000, 4000},           {65535, 65535, 65535},
        {65536, 0, 65535}, {int64_t(1) << 40, 0, 65535}, {-1, 0, 0},
    };
    for (const Case& c : cases) {
        if (c.value >= 0) {
            EXPECT_EQ(fit16(uint64_t(c.value)), c.fitted) << c.value;
        }
        EXPECT_EQ(clamp16(c.value), c.clamped) << c.value;
    }
}
