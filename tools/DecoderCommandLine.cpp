#include "tools/DecoderCommandLine.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>
#include <utility>

#include "tools/CommandLineDecode.h"
#include "tools/DecoderOptions.h"
#include "tools/OutputName.h"

namespace tools {
namespace {

// "-s all" develops every raw image of the file in turn.
bool decode_named_file(const DecoderOptions& o, const char* path, WrittenOutputs& written) {
    const bool every_shot = o.all_shots && !o.identify_only && !o.timestamp_only && !o.thumbnail_only;
    unsigned shot = o.all_shots ? 0 : o.shot;
    bool done = true;
    for (;;) {
        CommandLineDecode decode(o, path, shot, &written);
        done = decode.run() && done;
        if (!every_shot || ++shot >= decode.raw_count()) break;
    }
    return done;
}

bool writes_image(const DecoderOptions& o) { return !o.identify_only && !o.timestamp_only; }

// The dead-pixel list and the dark frame named on the command line are read for every photo;
// one that cannot be read stops the run before any photo is touched.
bool option_files_readable(const DecoderOptions& o) {
    for (const auto& [file, option] :
         {std::pair{o.bad_pixel_file, "-P"}, std::pair{o.dark_frame_file, "-K"}}) {
        if (!file) continue;
        FILE* f = open_for_reading(file);
        if (!f) {
            std::fprintf(stderr, "Cannot read %s, given to \"%s\": %s\n", file, option, std::strerror(errno));
            return false;
        }
        std::fclose(f);
    }
    return true;
}

} // namespace

int decoder_main(int argc, char** argv) {
    // Times print and go into files in UTC, whatever the machine's zone.
    setenv("TZ", "UTC", 1);
    tzset();
    // A reader that goes away must show up as a write error, not end the program silently.
    std::signal(SIGPIPE, SIG_IGN);
    if (argc <= 1) {
        print_decoder_usage(stderr, argc > 0 ? argv[0] : "lumivar-decode");
        return 1;
    }
    // What this program is and takes, asked for as the first word (scripts, package checks,
    // a user trying --help), answers on standard output with status 0; the usage above stays
    // as it was.
    const auto answered = [] { return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1; };
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("lumivar-decode (Lumivar) %s\n", LUMIVAR_VERSION);
        return answered();
    }
    if (std::strcmp(argv[1], "--help") == 0) {
        print_decoder_usage(stdout, argv[0]);
        return answered();
    }
    DecoderOptions options;
    const int first = parse_decoder_options(argc, argv, options, stderr);
    if (first < 0) return 1;
    if (first >= argc) {
        std::fprintf(stderr, "No files to process.\n");
        return 1;
    }
    if (!option_files_readable(options)) return 1;
    if (options.to_stdout && writes_image(options) && isatty(STDOUT_FILENO)) {
        std::fprintf(stderr, "Will not write an image to the terminal!\n");
        return 1;
    }
    bool all_done = true;
    WrittenOutputs written;
    for (int arg = first; arg < argc; ++arg)
        all_done = decode_named_file(options, argv[arg], written) && all_done;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "Cannot write standard output: %s\n", std::strerror(errno ? errno : EIO));
        all_done = false;
    }
    return all_done ? 0 : 1;
}

} // namespace tools
