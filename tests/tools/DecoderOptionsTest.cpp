// The decoder command line's options: what each sets, and the exact texts and exit status
// of usage and option errors (from the built program).
#include <gtest/gtest.h>

#include <pty.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/RunDecoder.h"
#include "tools/DecoderOptions.h"

using testsupport::Outcome;
using testsupport::runDecoder;
using tools::DecoderOptions;

namespace {

// The usage listing, line by line. UsageWithoutArgumentsAndOnHelp joins these lines into the exact
// expected usage text, and EveryListedOptionIsTaken parses each line's option words and
// placeholder back into a command line. Editing a line therefore changes both tests.
const char* const kUsage[] = {
    "-v        Print verbose messages",
    "-c        Write the image to standard output (nothing when the decode fails first)",
    "-e        Extract the embedded thumbnail instead of decoding",
    "-i        Identify files only",
    "-i -v     Identify files and list their metadata",
    "-z        Set the files' dates to the camera's timestamp",
    "-w        Use the camera's white balance",
    "-a        Automatic white balance over the whole image",
    "-A <x y w h> Automatic white balance over a grey box",
    "-r <r g b g> White-balance multipliers of your own",
    "+M/-M     Use / do not use the file's embedded colour matrix",
    "-C <r b>  Correct chromatic aberration (red and blue scales)",
    "-P <file> Fix the dead pixels listed in this file",
    "-K <file> Subtract a dark frame (16-bit raw PGM)",
    "-k <num>  Black (darkness) level",
    "-S <num>  Saturation level",
    "-n <num>  Wavelet denoising threshold",
    "-H [0-9]  Highlights (0 clip, 1 unclip, 2 blend, 3 and above rebuild)",
    "-t [0-7]  Flip (0 none, 3 180 degrees, 5 90 degrees anticlockwise, 6 90 degrees clockwise)",
    "-o [0-6]  Output colour space (raw, sRGB, Adobe, Wide, ProPhoto, XYZ, ACES)",
    "-d        Document mode: no colour, no interpolation",
    "-D        Totally raw: document mode without scaling",
    "-j        Do not stretch or rotate raw pixels",
    "-W        Don't automatically brighten the image",
    "-b <num>  Brightness (default 1.0)",
    "-g <p ts> Gamma power and toe slope (default 2.222 4.5)",
    "-q [0-3]  Interpolation quality",
    "-h        Half-size colour image",
    "-f        Interpolate RGGB as four colours",
    "-m <num>  Median filter passes over R-G and B-G",
    "-s [0..N-1] Which raw image of each file, or \"all\"",
    "-6        16-bit output (default 8-bit)",
    "-4        Linear 16-bit output (16-bit, gamma 1 1)",
    "-T        TIFF output instead of PPM",
};

// Parses `words` as if typed after the program name and returns the options. The program name is
// argv[0], so the index stored in `*first` counts it.
DecoderOptions parsed(std::vector<std::string> words, int* first = nullptr) {
    words.insert(words.begin(), "lumivar-decode");
    std::vector<char*> argv;
    // Each argv entry points into the by-value copy `words`, which lives until the function
    // returns. That is longer than the parse needs.
    for (std::string& w : words)
        argv.push_back(w.data());
    DecoderOptions o;
    // Errors go to stderr. The return value is the argv index where option parsing stopped.
    const int at = tools::parse_decoder_options(int(argv.size()), argv.data(), o, stderr);
    if (first) *first = at;
    return o;
}

} // namespace

// Without arguments the usage goes to standard error as a refusal; asked for with --help as
// the first word, it is the answer, on standard output. -h is the half-size option.
TEST(DecoderCommandLine, UsageWithoutArgumentsAndOnHelp) {
    // The banner uses the version and program name macros the build defines. After it come the
    // kUsage lines, each ended by a newline, and then one trailing blank line.
    std::string expected = "\nLumivar raw decoder, version " LUMIVAR_VERSION "\n"
                           "Part of Lumivar, by the Lumivar developers\n"
                           "\nUsage:  " LUMIVAR_DECODE_PROGRAM " [OPTION]... [FILE]...\n\n";
    for (const char* line : kUsage)
        expected += std::string(line) + "\n";
    expected += "\n";
    // With no arguments the usage is a refusal: status 1, nothing on standard output, and the
    // whole text on standard error.
    const Outcome bare = runDecoder({});
    EXPECT_EQ(bare.status, 1);
    EXPECT_EQ(bare.out, "");
    EXPECT_EQ(bare.err, expected);
    // `--help` as the first word answers with status 0, and the usage on standard output, whether
    // or not a file follows it.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"--help", "photo.nef"}}) {
        const Outcome help = runDecoder(args);
        EXPECT_EQ(help.status, 0) << args.size();
        EXPECT_EQ(help.out, expected) << args.size();
        EXPECT_EQ(help.err, "") << args.size();
    }
    // `--help` is recognised only as the first word. After `-v` it is an unknown option.
    const Outcome late = runDecoder({"-v", "--help"});
    EXPECT_EQ(late.status, 1);
    EXPECT_EQ(late.err, "Unknown option \"--help\".\n");
    // `-h` means half-size here, not help.
    EXPECT_TRUE(parsed({"-h", "photo.nef"}).half_size);
}

TEST(DecoderCommandLine, VersionAsTheFirstWord) {
    const Outcome o = runDecoder({"--version", "photo.nef"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "lumivar-decode (Lumivar) " LUMIVAR_VERSION "\n");
    EXPECT_EQ(o.err, "");
    // Behind another option it is a word like any other that is not an option.
    const Outcome late = runDecoder({"-v", "--version"});
    EXPECT_EQ(late.status, 1);
    EXPECT_EQ(late.err, "Unknown option \"--version\".\n");
    // An answer that could not be written is no answer.
    const int full = open("/dev/full", O_WRONLY);
    if (full < 0) GTEST_SKIP() << "no /dev/full";
    EXPECT_EQ(runDecoder({"--version"}, full).status, 1);
    close(full);
}

// Every case must exit with 1, print exactly its error text, and write nothing to standard output.
// Flags cannot be combined (`-vT`), and `+` is taken only before M. `-r` consumes four words even
// when one is a file name. `-g -2` counts as non-numeric. A line of options with no file gives "No
// files to process."
TEST(DecoderCommandLine, OptionErrorsAreReportedBeforeAnyFile) {
    struct Case {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"-X", "photo.nef"}, "Unknown option \"-X\".\n"},
        {{"-v", "-Q", "photo.nef"}, "Unknown option \"-Q\".\n"},
        {{"-vT", "photo.nef"}, "Unknown option \"-vT\".\n"},
        {{"+v", "photo.nef"}, "Unknown option \"+v\".\n"},
        {{"-", "photo.nef"}, "Unknown option \"-\".\n"},
        {{"-b", "bright", "photo.nef"}, "Non-numeric argument to \"-b\"\n"},
        {{"-r", "1", "1", "photo.nef", "1"}, "Non-numeric argument to \"-r\"\n"},
        {{"-g", "-2", "4.5", "photo.nef"}, "Non-numeric argument to \"-g\"\n"},
        {{"-s", "first", "photo.nef"}, "Non-numeric argument to \"-s\"\n"},
        // An option at the end of the line without its arguments.
        {{"-b"}, "Missing argument to \"-b\"\n"},
        {{"-A", "0", "0", "10"}, "Missing argument to \"-A\"\n"},
        {{"-v", "-K"}, "Missing argument to \"-K\"\n"},
        {{"-s"}, "Missing argument to \"-s\"\n"},
        {{"-v", "-T"}, "No files to process.\n"},
    };
    for (const Case& c : cases) {
        const Outcome o = runDecoder(c.args);
        EXPECT_EQ(o.status, 1) << c.error;
        EXPECT_EQ(o.err, c.error);
        EXPECT_EQ(o.out, "");
    }
}

// openpty gives a terminal pair. Its slave end becomes standard output, so `-c` must refuse to
// write image data there. Both ends are closed before the checks.
TEST(DecoderCommandLine, RefusesToWriteAnImageToATerminal) {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) GTEST_SKIP() << "no pseudo-terminal";
    const Outcome o = runDecoder({"-c", "photo.nef"}, slave);
    close(slave);
    close(master);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "Will not write an image to the terminal!\n");
}

TEST(DecoderOptions, EachOptionSetsItsValue) {
    int first = 0;
    // Counting the program name at index 0, the fourteen option words take indexes 1 to 14, so
    // "a.nef" is at 15. `-I` is accepted though the usage does not list it. The `-v` after the
    // file is never read.
    DecoderOptions o = parsed(
        {"-v", "-w", "+M", "-k", "512", "-S", "16000", "-q", "1", "-m", "2", "-6", "-T", "-I", "a.nef", "-v"},
        &first);
    EXPECT_EQ(first, 15); // options stop at the first file name
    EXPECT_TRUE(o.verbose && o.use_camera_wb && o.tiff);
    EXPECT_EQ(o.camera_matrix, DecoderOptions::Matrix::Use);
    EXPECT_EQ(o.user_black, 512);
    EXPECT_EQ(o.user_saturation, 16000);
    EXPECT_EQ(o.quality, 1);
    EXPECT_EQ(o.median_passes, 2);
    // `-6` is stored as a bit count, 16.
    EXPECT_EQ(o.output_bits, 16);
    EXPECT_EQ(parsed({"-M"}).camera_matrix, DecoderOptions::Matrix::Ignore);

    // `-A` takes x y w h, so grey_box[2] is the width, 100. `-r` takes four multipliers, and the
    // third is 1.5.
    o = parsed({"-A", "8", "16", "100", "50", "-r", "2", "1", "1.5", "1"});
    EXPECT_TRUE(o.grey_box_given);
    EXPECT_EQ(o.grey_box[2], 100u);
    EXPECT_FLOAT_EQ(o.user_multipliers[2], 1.5f);
}

// Whatever the usage lists, the parser takes: each line's options with as many arguments
// as its placeholder names.
TEST(DecoderOptions, EveryListedOptionIsTaken) {
    // Each usage line becomes a command line: its option words, one "1" per placeholder value,
    // then "photo.nef". Parsing must reach that file. For "-A <x y w h>" the words are -A 1 1 1 1
    // photo.nef, six in all. photo.nef then sits at argv index 6, which equals words.size()
    // because argv[0] is the program name.
    for (const char* line : kUsage) {
        SCOPED_TRACE(line);
        std::vector<std::string> words;
        std::string text = line;
        // When no double space follows the option words, as in the `-s` and `-A` lines, the whole
        // line is read. The loop still stops at the placeholder.
        const size_t description = text.find("  ");
        std::istringstream head(text.substr(0, description));
        for (std::string word; head >> word;) {
            if (word[0] == '<' || word[0] == '[') {
                // "<x y w h>" is four numbers, "[0-9]" one.
                const size_t close = text.find_first_of(">]", text.find(word));
                const std::string inside = text.substr(text.find(word) + 1, close - text.find(word) - 1);
                // The count is one more than the spaces inside the placeholder: "x y w h" gives 4,
                // while "0-9" and "0..N-1" each give 1.
                const size_t count = 1 + std::count(inside.begin(), inside.end(), ' ');
                words.insert(words.end(), count, "1");
                break;
            }
            const size_t slash = word.find('/');
            // "+M/-M" adds both forms, so both are parsed in one run.
            words.push_back(word.substr(0, slash)); // "+M/-M": both forms
            if (slash != std::string::npos) words.push_back(word.substr(slash + 1));
        }
        words.push_back("photo.nef");
        int first = 0;
        parsed(words, &first);
        EXPECT_EQ(first, int(words.size())) << "refused";
    }
    // `-W` sets full_scale_white. `-4` does not, though it is also a linear 16-bit option.
    EXPECT_TRUE(parsed({"-W"}).full_scale_white);
    EXPECT_FALSE(parsed({"-4"}).full_scale_white);
}

TEST(DecoderOptions, NumbersWithRulesOfTheirOwn) {
    EXPECT_EQ(parsed({"-o", "4"}).output_space, 4);
    // `-o` takes only a single character. "12" and "x" both leave the default space, 1.
    EXPECT_EQ(parsed({"-o", "12"}).output_space, 1); // two characters: unchanged
    EXPECT_EQ(parsed({"-o", "x"}).output_space, 1);

    // The power is stored as its reciprocal, 1/2.4 ≈ 0.4167, and the toe slope as given. A power
    // of 0 is stored as 0 rather than divided.
    DecoderOptions o = parsed({"-g", "2.4", "12.92"});
    EXPECT_FLOAT_EQ(o.gamma[0], 1 / 2.4f);
    EXPECT_FLOAT_EQ(o.gamma[1], 12.92f);
    EXPECT_FLOAT_EQ(parsed({"-g", "0", "0"}).gamma[0], 0);
    // `-4` sets 16 bits and also the gamma pair 1 1.
    o = parsed({"-4"});
    EXPECT_EQ(o.output_bits, 16);
    EXPECT_FLOAT_EQ(o.gamma[0], 1);
    EXPECT_FLOAT_EQ(o.gamma[1], 1);

    // Each scale is stored as its reciprocal: 2 gives 0.5, and 0 keeps the default 1.0.
    o = parsed({"-C", "0", "2"}); // a zero scale leaves red alone
    EXPECT_DOUBLE_EQ(o.aberration_scales[0], 1.0);
    EXPECT_DOUBLE_EQ(o.aberration_scales[1], 0.5);

    // Values above 9 are capped, so 50 gives 9.
    EXPECT_EQ(parsed({"-H", "50"}).highlight_mode, 9);
    EXPECT_EQ(parsed({"-t", "6"}).user_flip, 6);
    // 90 is outside the flip codes, so user_flip stays -1.
    EXPECT_EQ(parsed({"-t", "90"}).user_flip, -1); // not an orientation code: the file's stays

    // The word "all" sets all_shots, while a number selects one shot.
    o = parsed({"-s", "all"});
    EXPECT_TRUE(o.all_shots);
    EXPECT_EQ(parsed({"-s", "3"}).shot, 3u);
}

TEST(DecoderOptions, DocumentModes) {
    struct Case {
        const char* option;
        int mode;
        bool no_stretch;
    } cases[] = {{"-d", 1, false}, {"-D", 2, true}, {"-E", 3, true}, {"-j", 0, true}};
    for (const Case& c : cases) {
        const DecoderOptions o = parsed({c.option});
        EXPECT_EQ(o.document_mode, c.mode) << c.option;
        EXPECT_EQ(o.no_rotate_or_stretch, c.no_stretch) << c.option;
    }
}
