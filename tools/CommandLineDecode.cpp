/*
 * Takes one raw image of one file through the decoder: run identifies the file, then stamps its
 * dates, lists it, extracts its thumbnail, or develops and writes the image. Every step reads and
 * fills one DecoderState, owned by state_ and reached through s_. Options are copied into the
 * state before identification, and the flip is applied after it so the user's value wins. Texts
 * thrown as DecoderText and running out of memory are caught in run and reported there. Files go
 * out through an AtomicFile and are recorded in the run's shared WrittenOutputs, and release frees
 * the state's files and buffers when the object is destroyed.
 */
#include "tools/CommandLineDecode.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <new>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <system_error>

#include "platform/AtomicFile.h"
#include "raw/core/DecoderError.h"
#include "raw/core/FileBackedMemory.h"
#include "raw/develop/Demosaic.h"
#include "raw/develop/SensorPrep.h"
#include "raw/identify/Identify.h"
#include "raw/loaders/Loaders.h"
#include "raw/loaders/SensorDataSize.h"
#include "raw/output/FileOutput.h"
#include "raw/road/RoadSteps.h"
#include "tools/IdentifyListing.h"
#include "tools/OutputName.h"

namespace tools {
namespace {

// Texts thrown by prepare_sensor_data; run reports them as the reason the file failed.
constexpr const char* kNoLoaderText = "No loader for this file";
constexpr const char* kDarkFrameText = "The dark frame cannot be subtracted from this photo.";

// A JPEG writer, or no writer, gives ".jpg"; a layer thumbnail with one byte per pixel (bits 5 to
// 7 of thumbnail_misc equal to 1) gives ".pgm"; every other writer gives ".ppm".
const char* thumbnail_extension(const raw::DecoderState& s) {
    if (s.thumbnail_writer == raw::jpeg_thumb || !s.thumbnail_writer) return ".jpg";
    const bool one_colour = s.thumbnail_writer == raw::layer_thumb && (s.thumbnail_misc >> 5 & 7) == 1;
    return one_colour ? ".pgm" : ".ppm";
}

// TIFF output takes precedence over the colour count; one colour gives PGM, three give PPM, and
// any other count, such as 4, gives PAM.
const char* image_extension(const raw::DecoderState& s) {
    if (s.tiff_output) return ".tiff";
    if (s.colour_count == 1) return ".pgm";
    return s.colour_count == 3 ? ".ppm" : ".pam";
}

// An offset above LLONG_MAX would turn negative as a signed off_t, so such an offset, or a null
// file, leaves the position where it was.
void seek(FILE* f, uint64_t offset) {
    if (f && offset <= uint64_t(LLONG_MAX)) fseeko(f, off_t(offset), SEEK_SET);
}

// The bytes the thumbnail's writer reads from its offset.
uint64_t thumbnail_bytes(const raw::DecoderState& s) {
    // The product is taken in 64 bits so large dimensions cannot overflow; for example, a 160 by
    // 120 ppm16 thumbnail needs 19200 * 6 = 115200 bytes.
    const uint64_t pixels = uint64_t(s.thumbnail_width) * s.thumbnail_height;
    if (s.thumbnail_writer == raw::ppm_thumb) return pixels * 3;
    if (s.thumbnail_writer == raw::ppm16_thumb) return pixels * 3 * 2;
    if (s.thumbnail_writer == raw::rollei_thumb) return pixels * 2;
    if (s.thumbnail_writer == raw::layer_thumb) return pixels * (s.thumbnail_misc >> 5 & 7);
    // JPEG thumbnails, and any writer not listed above, are taken to read the length that
    // identification stored.
    return s.thumbnail_length;
}

// Returns 0 when the file is null, fstat fails, or the size is not positive, so write_thumbnail
// then treats any nonzero offset as lying past the end.
uint64_t file_length(FILE* f) {
    struct stat info {};
    return f && fstat(fileno(f), &info) == 0 && info.st_size > 0 ? uint64_t(info.st_size) : 0;
}

} // namespace

FILE* open_for_reading(const char* path) {
    FILE* f = std::fopen(path, "rb");
    struct stat info {};
    // A folder opens, but reading it fails later with a reason that blames the contents.
    if (f && fstat(fileno(f), &info) == 0 && S_ISDIR(info.st_mode)) {
        std::fclose(f);
        // errno is set after fclose, because fclose could change it, so the caller's strerror
        // names the folder.
        errno = EISDIR;
        return nullptr;
    }
    return f;
}

// s_ binds to *state_ after state_ is made, which holds only because state_ is declared before s_.
CommandLineDecode::CommandLineDecode(const DecoderOptions& options, const char* path, unsigned shot,
                                     WrittenOutputs* written)
    : o_(options), path_(path), shot_(shot), written_(written), state_(std::make_unique<raw::DecoderState>()),
      s_(*state_) {}

// Because release runs here, a decode that threw and was caught in run still closes its files and
// frees its buffers.
CommandLineDecode::~CommandLineDecode() { release(); }

void CommandLineDecode::release() {
    // Standard output is never closed; write_to flushes it instead.
    if (s_.output_file && s_.output_file != stdout) std::fclose(s_.output_file);
    s_.output_file = nullptr;
    if (s_.input_file) std::fclose(s_.input_file);
    s_.input_file = nullptr;
    // Each buffer is freed and then nulled so the state keeps no pointer to freed memory; the
    // remaining file-backed blocks are freed by release_all at the end.
    for (void* block : {static_cast<void*>(s_.raw_buffer), static_cast<void*>(s_.pixel_image),
                        static_cast<void*>(s_.meta_block), static_cast<void*>(s_.output_profile)})
        raw::file_backed_free(s_, block);
    s_.raw_buffer = nullptr;
    s_.pixel_image = nullptr;
    s_.meta_block = nullptr;
    s_.output_profile = nullptr;
    raw::file_backed_release_all(s_);
}

// Identification always runs first. A timestamp request is handled before a thumbnail request, and
// a thumbnail request before a listing. A thumbnail with no loader is copied straight out of the
// file, while one with a loader becomes a small image and goes on to develop_and_write.
bool CommandLineDecode::run() {
    try {
        if (!identify()) return false;
        if (o_.timestamp_only) return stamp_dates();
        if (o_.thumbnail_only) {
            // A zero offset means the file has no thumbnail.
            if (!s_.thumbnail_offset) {
                std::fprintf(stderr, "%s has no thumbnail.\n", path_);
                return false;
            }
            if (!s_.thumbnail_loader) return write_thumbnail();
            prepare_thumbnail_image();
        } else if (o_.identify_only) {
            return list_identity();
        }
        return develop_and_write();
    } catch (const raw::DecoderText& thrown) {
        report_decoder_failure(thrown.text);
    } catch (const std::bad_alloc&) {
        report_decoder_failure(raw::kOutOfMemoryText);
    }
    return false;
}

// For path "a.nef", the text "a.nef: cut short" is printed as it is, and any other text is printed
// after "a.nef: ".
void CommandLineDecode::report_decoder_failure(const char* thrown) {
    // As DCRaw has it: a thrown text is the reason (the message may hold an earlier data
    // error, or the step that ran out of memory), else the message left.
    const char* text = thrown && *thrown       ? thrown
                       : s_.decoder_message[0] ? s_.decoder_message
                                               : "Decoding failed";
    // Some texts name the file already.
    if (std::strncmp(text, path_, std::strlen(path_)) == 0)
        std::fprintf(stderr, "%s\n", text);
    else
        std::fprintf(stderr, "%s: %s\n", path_, text);
}

// The state is filled from the options before identify_camera runs, and the flip is applied
// afterwards so it overrides the orientation found in the file.
bool CommandLineDecode::identify() {
    apply_options_before_identifying();
    s_.input_file = open_for_reading(path_);
    if (!s_.input_file) {
        // errno comes from fopen, or is EISDIR when the path is a folder.
        std::fprintf(stderr, "%s: %s\n", path_, std::strerror(errno));
        return false;
    }
    raw::identify_camera(s_);
    apply_options_after_identifying();
    return true;
}

void CommandLineDecode::apply_options_before_identifying() {
    raw::DecoderState& s = s_;
    s.input_path = path_;
    s.shot_index = shot_;
    s.verbose_output = o_.verbose;
    s.half_size_option = o_.half_size;
    s.four_colour_option = o_.four_colour;
    s.use_as_shot_wb = o_.use_camera_wb;
    s.embedded_matrix_refused = o_.camera_matrix == DecoderOptions::Matrix::Ignore;
    // A grey box given with -A turns on automatic white balance even without -a.
    s.auto_white_balance = o_.auto_wb || o_.grey_box_given;
    std::copy(std::begin(o_.grey_box), std::end(o_.grey_box), s.grey_box);
    std::copy(std::begin(o_.user_multipliers), std::end(o_.user_multipliers), s.user_multipliers);
    s.highlight_mode = o_.highlight_mode;
    s.median_passes = o_.median_passes;
    s.no_demosaic_mode = o_.document_mode;
    s.denoise_threshold = o_.denoise_threshold;
    std::copy(std::begin(o_.aberration_scales), std::end(o_.aberration_scales), s.aberration_scales);
    s.output_space = o_.output_space;
    s.tiff_output = o_.tiff;
    s.gamma_params[0] = o_.gamma[0];
    s.gamma_params[1] = o_.gamma[1];
    s.output_bits = o_.output_bits;
    s.brightness = o_.brightness;
    s.full_scale_white = o_.full_scale_white;
    s.as_shot_white_xyz[0] = -1000; // no white point yet
    // Decoding from the command line keeps all buffers in ordinary memory.
    s.use_file_backed_memory = false;
}

void CommandLineDecode::apply_options_after_identifying() {
    // A negative user_flip means no -t was given, so the orientation found in the file is kept.
    if (o_.user_flip >= 0) s_.orientation_code = o_.user_flip;
}

bool CommandLineDecode::stamp_dates() {
    if (!s_.capture_time) {
        std::fprintf(stderr, "%s has no timestamp.\n", path_);
        return false;
    }
    // With -z -i, the time and shot order are printed instead of touching the file.
    if (o_.identify_only) {
        std::printf("%10ld%10d %s\n", long(s_.capture_time), int(s_.shot_order), path_);
        return true;
    }
    if (o_.verbose) std::fprintf(stderr, "%s time set to %d.\n", path_, int(s_.capture_time));
    // Access and modification times are both set to the capture time; flags 0 follows a symbolic
    // link.
    const struct timespec times[2] = {{time_t(s_.capture_time), 0}, {time_t(s_.capture_time), 0}};
    if (utimensat(AT_FDCWD, path_, times, 0) != 0) {
        std::fprintf(stderr, "%s: %s\n", path_, std::strerror(errno));
        return false;
    }
    return true;
}

// With -v, the full listing is printed only when a make was found; without it, one line is printed
// only when raw images were found. Success requires raw images in either case.
bool CommandLineDecode::list_identity() {
    if (o_.verbose) {
        if (s_.camera_make[0]) print_identify_listing(stdout, s_, path_, o_);
    } else if (s_.raw_count) {
        std::printf("%s is a %s %s image.\n", path_, s_.camera_make, s_.camera_model);
    }
    if (s_.raw_count) return true;
    report_cannot_decode();
    return false;
}

// The program's own line, then the reason identification found, or the window's for a
// file it did not recognise.
void CommandLineDecode::report_cannot_decode() {
    std::fprintf(stderr, "Cannot decode file %s\n", path_);
    std::fprintf(stderr, "%s: %s\n", path_, s_.decoder_message[0] ? s_.decoder_message : raw::kNotParsedText);
}

// A thumbnail the file does not hold whole (cut off, or a stand-in left where a preview was
// stripped) would come out as a picture no viewer opens.
bool CommandLineDecode::write_thumbnail() {
    // The offset is compared with the length before the subtraction, so neither step can wrap. For
    // example, length 1000, offset 900 and 200 bytes needed gives 200 > 100, so the thumbnail is
    // reported as cut off.
    const uint64_t length = file_length(s_.input_file), needed = thumbnail_bytes(s_);
    if (s_.thumbnail_offset > length || needed > length - s_.thumbnail_offset) {
        raw::set_truncated_reason(s_, length, s_.thumbnail_offset + needed, "its thumbnail");
        std::fprintf(stderr, "%s: %s\n", path_, s_.decoder_message);
        return false;
    }
    seek(s_.input_file, s_.thumbnail_offset);
    const bool jpeg = !s_.thumbnail_writer || s_.thumbnail_writer == raw::jpeg_thumb;
    uint8_t start[2] = {};
    // A JPEG must begin with the bytes FF D8, and fewer than two bytes needed fails before any
    // read.
    if (jpeg && (needed < sizeof start || std::fread(start, 1, sizeof start, s_.input_file) != sizeof start ||
                 start[0] != 0xFF || start[1] != 0xD8)) {
        std::fprintf(stderr, "%s: The file's thumbnail is damaged: it is not a JPEG picture.\n", path_);
        return false;
    }
    // The two bytes just read moved the position, so it is set back for the writer.
    seek(s_.input_file, s_.thumbnail_offset);
    return write_file(s_.thumbnail_writer ? s_.thumbnail_writer : raw::jpeg_thumb, thumbnail_extension(s_),
                      true);
}

// A thumbnail stored as pixels goes through the road like a small, already rendered image.
void CommandLineDecode::prepare_thumbnail_image() {
    // thumbnail_image_ makes develop_and_write skip the raw-count checks and name the output as a
    // thumbnail. The fields below give the image no margins, no colour pattern (cfa_pattern 0, so
    // no shrinking or interpolation), no black level and neutral multipliers.
    thumbnail_image_ = true;
    s_.raw_loader = s_.thumbnail_loader;
    s_.sensor_data_offset = s_.thumbnail_offset;
    s_.sensor_height = s_.visible_height = s_.thumbnail_height;
    s_.sensor_width = s_.visible_width = s_.thumbnail_width;
    s_.margin_top = s_.margin_left = 0;
    s_.cfa_pattern = 0;
    s_.colour_count = 3;
    s_.rotated_width = 0;
    s_.pixel_aspect_ratio = 1;
    s_.black_level = 0;
    std::fill(std::begin(s_.channel_black), std::end(s_.channel_black), uint16_t(0));
    std::fill(std::begin(s_.daylight_multipliers), std::end(s_.daylight_multipliers), 1.0f);
    s_.use_as_shot_wb = 0;
    s_.camera_colour_output = 1;
}

bool CommandLineDecode::develop_and_write() {
    if (!thumbnail_image_) {
        if (!s_.raw_count) {
            report_cannot_decode();
            return false;
        }
        // A file with two raw images accepts -s 0 and -s 1; -s 2 fails here.
        if (shot_ >= s_.raw_count) {
            std::fprintf(stderr, "%s: \"-s %u\" requests a nonexistent image!\n", path_, shot_);
            return false;
        }
    }
    develop();
    // Damaged data fails the file: no image of what could be read is left to pass for a result.
    if (!loader_message_.empty()) {
        std::fprintf(stderr, "%s: %s\n", path_, loader_message_.c_str());
        return false;
    }
    // thumbnail_image_ is passed on so a developed thumbnail is named as a thumbnail.
    return write_file(raw::write_ppm_tiff, image_extension(s_), thumbnail_image_);
}

void CommandLineDecode::develop() {
    prepare_sensor_data();
    // A failed load writes nothing, so nothing is developed for it either.
    if (loader_message_.empty()) finish_image();
}

void CommandLineDecode::prepare_sensor_data() {
    raw::DecoderState& s = s_;
    const bool aberration = o_.aberration_scales[0] != 1 || o_.aberration_scales[1] != 1;
    // Shrinking applies only to images with a colour pattern. The size is rounded up, for example
    // (4001 + 1) >> 1 = 2001.
    const int shrink = s.cfa_pattern && (o_.half_size || o_.denoise_threshold != 0 || aberration) ? 1 : 0;
    s.shrink_image = shrink;
    s.image_height = uint16_t((s.visible_height + shrink) >> shrink);
    s.image_width = uint16_t((s.visible_width + shrink) >> shrink);
    // Both throws reach the catch in run, which reports the text.
    if (s.foveon_sensor) throw raw::DecoderText{raw::kFoveonText};
    if (!s.raw_loader) throw raw::DecoderText{kNoLoaderText};
    if (o_.verbose)
        std::fprintf(stderr, "Loading %s %s image from %s ...\n", s.camera_make, s.camera_model, path_);
    // Sensor data is checked as readable before buffers are allocated and before anything is
    // loaded.
    raw::refuse_unreadable_sensor_data(s);
    raw::allocate_decode_buffers(s, "main()");
    raw::load_sensor_data(s);
    // Whatever message the state holds after loading counts as damage, and develop_and_write fails
    // the file on it.
    loader_message_ = s.decoder_message;
    // Once the active area is cropped, raw_buffer is freed and nulled so release skips it.
    if (s.raw_buffer) {
        raw::crop_active_area(s);
        raw::file_backed_free(s, s.raw_buffer);
        s.raw_buffer = nullptr;
    }
    if (s.zero_pixels_bad) raw::fill_zero_pixels(s);
    raw::bad_pixels(s, o_.bad_pixel_file);
    // Without the frame asked for, the photo would come out with its noise as if it were done.
    if (o_.dark_frame_file && !raw::subtract_dark_frame(s, o_.dark_frame_file))
        throw raw::DecoderText{kDarkFrameText};
    // A negative user_black means no -k was given, and parsing accepts only numbers that start
    // with a digit.
    if (o_.user_black >= 0) {
        // The given level replaces every measured one, the black pattern included.
        s.black_level = uint32_t(o_.user_black);
        std::fill(s.channel_black, s.channel_black + 7, uint16_t(0));
    }
    raw::normalise_blacks(s);
    // -S 0 leaves the measured white level in place.
    if (o_.user_saturation > 0) s.white_level = uint32_t(o_.user_saturation);
}

void CommandLineDecode::finish_image() {
    raw::DecoderState& s = s_;
    // Document mode counts 1 for -d, 2 for -D and 3 for -E: scaling is skipped from 2 upward, and
    // interpolation runs only with a colour pattern and mode 0.
    if (s.no_demosaic_mode < 2) raw::scale_colors(s);
    raw::pre_interpolate(s);
    if (s.cfa_pattern && !s.no_demosaic_mode) raw::interpolate_by_quality(s, o_.quality);
    // "-o 0" keeps a four-colour image in its camera colours.
    raw::finish_development(s,
                            {.rotate_and_stretch = !o_.no_rotate_or_stretch, .four_colours_in_srgb = false});
}

// Standard output skips the naming, the overwrite checks and the record of written files. A file
// with no raw images still counts as one for naming.
bool CommandLineDecode::write_file(raw::Routine writer, const char* extension, bool thumbnail) {
    if (o_.to_stdout) {
        if (o_.verbose) std::fprintf(stderr, "Writing data to standard output ...\n");
        return write_to(stdout, writer, "standard output");
    }
    const std::string name =
        output_name(path_, {extension, thumbnail, o_.all_shots, shot_, std::max(s_.raw_count, 1u)});
    // A raw file already named as the output would be (an older camera's .TIF) is the only
    // copy of the photo.
    std::error_code ec;
    // With the error_code overload, an output that does not exist yet compares as not equivalent
    // instead of throwing.
    if (std::filesystem::equivalent(name, path_, ec)) {
        std::fprintf(stderr, "%s is the raw file being decoded: it is not written over.\n", name.c_str());
        return false;
    }
    // A name already written by another input in this run is refused, so an earlier result is not
    // replaced.
    if (const std::string* earlier = written_ ? written_->input_written_to(name) : nullptr) {
        std::fprintf(stderr, "%s: %s would replace the output of %s written in this run.\n", path_,
                     name.c_str(), earlier->c_str());
        return false;
    }
    if (o_.verbose) std::fprintf(stderr, "Writing data to %s ...\n", name.c_str());
    // The old file stays whole until the new one is complete.
    platform::AtomicFile file(name);
    platform::Error error;
    if (!file.open(&error)) {
        std::fprintf(stderr, "%s\n", error.failureReason.c_str());
        return false;
    }
    // Writing goes to the temporary path, and commit puts it in place only after write_to has
    // succeeded.
    FILE* out = std::fopen(file.temporaryPath().c_str(), "wb");
    if (!out) {
        std::fprintf(stderr, "Cannot write %s: %s\n", name.c_str(), std::strerror(errno));
        return false;
    }
    if (!write_to(out, writer, name.c_str())) return false;
    if (!file.commit(&error)) {
        std::fprintf(stderr, "%s\n", error.failureReason.c_str());
        return false;
    }
    // The name is recorded only after commit, so a failed write blocks no later input.
    if (written_) written_->add(name, path_);
    return true;
}

// errno is cleared first, so any value left afterwards comes from this write; EIO stands in when
// no errno was set. output_file is cleared before the close, so release does not close the file a
// second time.
bool CommandLineDecode::write_to(FILE* out, raw::Routine writer, const char* name) {
    s_.output_file = out;
    errno = 0;
    writer(s_);
    bool failed = std::ferror(out) != 0;
    int error = errno;
    s_.output_file = nullptr;
    if (out == stdout ? std::fflush(out) != 0 : std::fclose(out) != 0) {
        failed = true;
        error = errno;
    }
    if (failed) std::fprintf(stderr, "Cannot write %s: %s\n", name, std::strerror(error ? error : EIO));
    // Reported once here; the check of standard output at the end looks for new failures.
    if (out == stdout) std::clearerr(stdout);
    return !failed;
}

} // namespace tools
