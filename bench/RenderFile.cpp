/*
 * Decodes one raw image, renders it through the threaded engine and writes the output as a 16-bit
 * grey TIFF, timing each stage and reading peak resident memory from /proc. main parses the
 * arguments into Options and calls renderFile, which drives Run: go decodes, then exportRender
 * configures the engine and calls writeStrips, which pulls tiles from the output and feeds them to
 * GreyTiff. GreyTiff must be opened before rows are written and committed last. An optional --then
 * change invalidates one stage and exports again, adding a second RenderStats. The peak counter is
 * reset only before and after the decode, so a second render's peak also spans the first.
 */
#include "bench/RenderFile.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <ostream>
#include <sstream>

#include "pipeline/ThreadedImageEngine.h"
#include "platform/AtomicFile.h"
#include "platform/Plist.h"
#include "raw/wrapper/rawWrapper.h"
#include "settings/Schema.h"
#include "tiling/BitmapImage.h"
#include "tiling/TiledEngine.h"

namespace renderfile {
namespace {

using Clock = std::chrono::steady_clock;
// Rows per strip for upright output; a turned image is written as a single strip instead.
constexpr uint32_t kStripRows = 512;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One field of /proc/self/status, in bytes.
uint64_t statusBytes(const char* field) {
    // Lines look like "VmRSS:   2048 kB". stoull skips the spaces and stops at " kB", so 2048
    // becomes 2097152 bytes. The check for ':' after the name keeps a short field name from
    // matching a longer one. An unreadable file or a missing field yields 0.
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t length = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':')
            return std::stoull(line.substr(length + 1)) * 1024;
    return 0;
}

// An uncompressed little-endian 16-bit grey TIFF, strip by strip, through a temporary file.
class GreyTiff {
  public:
    GreyTiff(const std::filesystem::path& path, uint32_t width, uint32_t height, uint32_t rowsPerStrip)
        : file_(path), width_(width), height_(height), rowsPerStrip_(rowsPerStrip) {}

    // Builds the whole header before any pixel data, so the row count and strip size must already
    // be final. Rows passed to write then follow the header in strip order.
    bool open(platform::Error* error) {
        if (!file_.open(error)) return false;
        // Rounds up: a height of 1200 with 512 rows gives 3 strips, the last holding 176 rows.
        const uint32_t strips = (height_ + rowsPerStrip_ - 1) / rowsPerStrip_;
        const uint32_t entries = 10;
        // IFD layout: a 2-byte entry count, ten 12-byte entries and a 4-byte next-IFD offset make
        // 126 bytes. Adding the 8-byte file header gives tables = 134.
        const uint32_t ifdSize = 2 + entries * 12 + 4;
        const uint32_t tables = 8 + ifdSize;
        // With several strips, the offset and byte-count arrays (4 bytes per strip each) sit
        // between the IFD and the pixels. With 3 strips, data starts at 134 + 24 = 158. A single
        // strip keeps both values inline in its entries, so data starts at 134.
        const uint32_t data = strips > 1 ? tables + 8 * strips : tables;
        std::string header = "II";
        put16(header, 42);
        put32(header, 8);
        put16(header, uint16_t(entries));
        const auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
            put16(header, tag);
            put16(header, type);
            put32(header, count);
            // A single SHORT value is left-justified in the 4-byte value field and padded with
            // zeros. LONGs and arrays fill the whole field.
            if (type == 3 && count == 1)
                put16(header, uint16_t(value)), put16(header, 0);
            else
                put32(header, value);
        };
        const uint64_t stripBytes = uint64_t(width_) * rowsPerStrip_ * 2;
        // The entries are written in ascending tag order, as TIFF requires.
        entry(256, 4, 1, width_);                          // ImageWidth
        entry(257, 4, 1, height_);                         // ImageLength
        entry(258, 3, 1, 16);                              // BitsPerSample
        entry(259, 3, 1, 1);                               // Compression: none
        entry(262, 3, 1, 1);                               // PhotometricInterpretation: black is zero
        // With several strips the value is the file offset of the offsets array; with one strip it
        // is the strip's own offset.
        entry(273, 4, strips, strips > 1 ? tables : data); // StripOffsets
        entry(277, 3, 1, 1);                               // SamplesPerPixel
        entry(278, 4, 1, rowsPerStrip_);                   // RowsPerStrip
        // With one strip the byte count is the whole image, width × height × 2, truncated to 32
        // bits.
        entry(279, 4, strips, strips > 1 ? tables + 4 * strips : uint32_t(uint64_t(width_) * height_ * 2));
        entry(284, 3, 1, 1); // PlanarConfiguration: chunky
        // A next-IFD offset of zero ends the file after this one image.
        put32(header, 0);
        if (strips > 1) {
            for (uint32_t s = 0; s < strips; ++s)
                put32(header, uint32_t(data + s * stripBytes));
            for (uint32_t s = 0; s < strips; ++s)
                put32(header,
                      uint32_t(uint64_t(std::min(rowsPerStrip_, height_ - s * rowsPerStrip_)) * width_ * 2));
        }
        return file_.write(header, error);
    }
    bool write(std::string_view littleEndianRows, platform::Error* error) {
        return file_.write(littleEndianRows, error);
    }
    bool commit(platform::Error* error) { return file_.commit(error); }

  private:
    static void put16(std::string& s, uint16_t v) { s += char(v & 0xFF), s += char(v >> 8); }
    static void put32(std::string& s, uint32_t v) {
        put16(s, uint16_t(v & 0xFFFF)), put16(s, uint16_t(v >> 16));
    }

    platform::AtomicFile file_;
    uint32_t width_, height_, rowsPerStrip_;
};

// The even mean of a strip's red, green and blue, as little-endian grey rows.
std::string greyRows(const platform::Bitmap& strip) {
    // Two output bytes per pixel. The caller guarantees 64 bits per pixel, so each input pixel is
    // four 16-bit components, read in host order.
    std::string grey(strip.width() * strip.height() * 2, '\0');
    size_t at = 0;
    for (size_t y = 0; y < strip.height(); ++y) {
        const auto* row = reinterpret_cast<const uint16_t*>(strip.data() + y * strip.bytesPerRow());
        for (size_t x = 0; x < strip.width(); ++x) {
            // The fourth component is ignored. The sum is taken in 32 bits because three 65535s
            // overflow 16. Adding 1 before dividing by 3 rounds to nearest: 0, 0, 2 gives 3 / 3 =
            // 1.
            const auto v = uint16_t((uint32_t(row[4 * x]) + row[4 * x + 1] + row[4 * x + 2] + 1) / 3);
            // The low byte is stored first whatever the host order, matching the "II" header.
            grey[at++] = char(v & 0xFF), grey[at++] = char(v >> 8);
        }
    }
    return grey;
}

int32_t orientationOf(const platform::Dictionary& settings) {
    const auto found = settings.find(settings::ImageOrientation.c_str());
    // A missing orientation key counts as 0, which writeStrips treats as upright.
    return found == settings.end() ? 0 : found->second.intValue();
}

class Run {
  public:
    Run(const Options& options, Result& result) : o_(options), r_(result) {}

    void go() {
        wrapper_ = std::make_shared<rawWrapper>(o_.input, o_.input.filename().string(), false);
        engine_ = ThreadedImageEngine::create(wrapper_, false);
        // The engine is also kept in the Result, past the end of this Run.
        r_.engine = engine_;
        engine_->setImageParameters(o_.settings);
        // Clears VmHWM so that decodePeakBytes measures only the decode.
        resetPeakResident();
        // The decode on its own first, so that its memory and time stand apart.
        const auto start = Clock::now();
        engine_->processStage0();
        const double decodeSeconds = secondsSince(start);
        r_.decodePeakBytes = peakResidentBytes();
        r_.decoderStatus = wrapper_->dcStatus().value_or("");
        if (const auto error = wrapper_->error()) return fail(error->failureReason);
        // A second reset, so each render's peak is measured from the post-decode state rather than
        // from the decode's peak.
        resetPeakResident();
        r_.afterDecodeBytes = statusBytes("VmRSS");
        // The statistics snapshot is taken after processStage0, so the decode falls outside the
        // delta; exportRender adds it back when begun is null.
        if (!exportRender(decodeSeconds, nullptr, engine_->statistics())) return;
        if (!o_.then) return;
        // Only the one key changes; the rest are the original settings.
        platform::Dictionary changed = o_.settings;
        changed[o_.then->first] = o_.then->second;
        // The change's own render (a pass for keys of stages 0 to 3) counts with the export's.
        const auto before = engine_->statistics();
        const auto again = Clock::now();
        engine_->invalidateImageStage(std::vector<std::string>{o_.then->first}, changed);
        // Passing the invalidation's start time makes stagesSeconds include the invalidation
        // itself. The decode time is 0 because nothing is decoded again.
        exportRender(0, &again, before);
    }

  private:
    void fail(std::string message) {
        r_.exitStatus = 1;
        r_.message = std::move(message);
    }

    // As the document exports: the type's rendering space, the whole image rendered without
    // delegate, the output stage's cache flushed, then the image at scale 1, here in strips.
    bool exportRender(double decodeSeconds, const Clock::time_point* begun,
                      const ThreadedImageEngine::Statistics& before) {
        // begun is null only for the first render.
        const auto start = begun ? *begun : Clock::now();
        engine_->configureRenderingSpaceForType(o_.type, false);
        engine_->engineActiveRectDirty();
        const double stagesSeconds = secondsSince(start);
        const auto output = engine_->outputImage();
        if (!output) {
            fail("Internal Error - finalCGImage does not exist");
            return false;
        }
        const auto exportStart = Clock::now();
        output->flushCache();
        // Orientation comes from the engine's current parameters, falling back to the command-line
        // settings when the engine has none.
        if (!writeStrips(*output, orientationOf(engine_->imageParameters().value_or(o_.settings))))
            return false;
        const auto after = engine_->statistics();
        RenderStats s;
        // The + 1 restores the decode that happened before the before snapshot. It applies to the
        // first render only.
        s.decodes = after.newImages - before.newImages + (begun ? 0 : 1);
        s.stage0Runs = after.decodes - before.decodes + (begun ? 0 : 1);
        for (int i = 1; i < 4; ++i)
            s.stageTiles[i] = after.stageTiles[i] - before.stageTiles[i];
        s.decodeSeconds = decodeSeconds;
        s.stagesSeconds = stagesSeconds;
        s.exportSeconds = secondsSince(exportStart);
        // For the first render, the total also includes the separately timed decode.
        s.totalSeconds = secondsSince(start) + decodeSeconds;
        s.peakBytes = peakResidentBytes();
        r_.renders.push_back(s);
        return true;
    }

    // Upright images go in strips; a turned or mirrored one in one piece, as its strips
    // would not stack.
    bool writeStrips(TiledEngine& output, int32_t orientation) {
        const auto space = engine_->renderingSpace();
        const platform::Rect extent = output.extent();
        const auto width = uint32_t(extent.width), height = uint32_t(extent.height);
        const bool upright = orientation == 0 || orientation == 1;
        // A turned or mirrored image is fetched whole: rows equals height, so the loop runs once.
        const uint32_t rows = upright ? kStripRows : height;
        std::unique_ptr<GreyTiff> tiff;
        platform::Error error;
        for (uint32_t y = 0; y < height; y += rows) {
            const uint32_t h = std::min(rows, height - y);
            // Strips are requested from the top of the extent's y range downward. For a height of
            // 1200, the rects start at y = 688, then 176, then 0 with h = 176, so the file
            // receives the highest-y rows first.
            const platform::Rect rect{0, double(height - y - h), double(width), double(h)};
            const auto tile = output.imageTile(0, 1.0, rect, space, nullptr, false, orientation);
            const auto bitmap = tile ? tile->getImageRef() : nullptr;
            // greyRows reads four 16-bit components per pixel, so any other format is rejected
            // before anything is written.
            if (!bitmap || bitmap->bitsPerComponent() != 16 || bitmap->bitsPerPixel() != 64) {
                fail("Internal Error - could not get linear buffer to export");
                return false;
            }
            // The TIFF is created from the first bitmap. For a turned image the height comes from
            // the bitmap, not the extent, since orientation can swap the sides.
            if (!tiff) {
                r_.width = uint32_t(bitmap->width());
                r_.height = upright ? height : uint32_t(bitmap->height());
                tiff = std::make_unique<GreyTiff>(o_.output, r_.width, r_.height, upright ? rows : r_.height);
                if (!tiff->open(&error)) break;
            }
            // The strip callback gets the index of the render in progress, 0 for the export and 1
            // for the change's render, because the stats are pushed only after all strips.
            if (o_.onStrip) o_.onStrip(int(r_.renders.size()), y, *bitmap);
            if (!tiff->write(greyRows(*bitmap), &error)) break;
        }
        // A zero-height extent never creates the TIFF, and that failure is reported as "nothing to
        // write". Errors from open or write stop the loop and skip commit.
        if (tiff && error.failureReason.empty() && tiff->commit(&error)) return true;
        fail(error.failureReason.empty() ? "nothing to write" : error.failureReason);
        return false;
    }

    const Options& o_;
    Result& r_;
    std::shared_ptr<rawWrapper> wrapper_;
    std::shared_ptr<ThreadedImageEngine> engine_;
};

std::string megabytes(uint64_t bytes) {
    std::ostringstream s;
    // One decimal in MiB: 1572864 bytes prints as "1.5 MiB".
    s << std::fixed << std::setprecision(1) << bytes / 1048576.0 << " MiB";
    return s.str();
}

void printStats(const Result& result, std::ostream& out) {
    const uint64_t afterDecode = result.afterDecodeBytes;
    // The size of the full 16-bit RGBA image at 8 bytes a pixel. The memory figures below are
    // expressed in multiples of it.
    const double image = double(result.width) * result.height * 8;
    out << std::fixed << std::setprecision(3);
    out << "image: " << result.width << " x " << result.height << " (16-bit RGBA "
        << megabytes(uint64_t(image)) << ")\n";
    out << "decode peak: " << megabytes(result.decodePeakBytes) << ", resident after it "
        << megabytes(afterDecode) << "\n";
    for (size_t i = 0; i < result.renders.size(); ++i) {
        const RenderStats& s = result.renders[i];
        out << "render " << i + 1 << ": decodes " << s.decodes << " (stage-0 runs " << s.stage0Runs
            << "), tiles stage 1 " << s.stageTiles[1] << ", stage 2 " << s.stageTiles[2] << ", stage 3 "
            << s.stageTiles[3] << "\n";
        out << "  decode " << s.decodeSeconds << " s, stages " << s.stagesSeconds << " s, export "
            << s.exportSeconds << " s, total " << s.totalSeconds << " s\n";
        // The line is skipped for an empty image, avoiding a division by zero. "Growth" is the
        // peak above the post-decode resident size. "Whole run" takes the larger of this render's
        // peak and the decode's peak.
        if (image > 0)
            out << "  peak since the decode " << megabytes(s.peakBytes) << ": growth " << std::setprecision(2)
                << (double(s.peakBytes) - double(afterDecode)) / image << " images, whole run "
                << std::max(double(s.peakBytes), double(result.decodePeakBytes)) / image << " images\n"
                << std::setprecision(3);
    }
}

constexpr const char* kUsage =
    "usage: render_file [--settings S.plist] [--type UTI] [--then KEY=VALUE] [--stats] IN OUT.tiff\n";

} // namespace

// Tried in order: boolean words, then an integer, then a real, then the raw text. "12" becomes an
// integer; "1.5" fails the integer test at '.' and becomes a real; "abc" and the empty string stay
// text.
platform::Value parseValue(const std::string& text) {
    if (text == "true" || text == "YES") return true;
    if (text == "false" || text == "NO") return false;
    char* end = nullptr;
    const long long integer = std::strtoll(text.c_str(), &end, 10);
    if (!text.empty() && *end == '\0') return integer;
    const double real = std::strtod(text.c_str(), &end);
    if (!text.empty() && *end == '\0') return real;
    return text;
}

uint64_t peakResidentBytes() { return statusBytes("VmHWM"); }

void resetPeakResident() {
    // On Linux, writing "5" to clear_refs resets the process's peak resident size, VmHWM. If the
    // file cannot be opened, nothing is reset.
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

Result renderFile(const Options& options) {
    Result result;
    Run(options, result).go();
    return result;
}

// Returns 2 for usage errors, the Result's exitStatus for a failed render, and 0 on success. Stats
// are printed only on success.
int main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    Options options;
    bool stats = false;
    std::vector<std::string> files;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--stats") {
            stats = true;
        } else if ((a == "--settings" || a == "--type" || a == "--then") && hasValue) {
            const std::string& v = args[++i];
            if (a == "--type") {
                options.type = v;
            } else if (a == "--then") {
                const size_t eq = v.find('=');
                // An empty key is rejected; an empty value is kept as an empty string.
                if (eq == std::string::npos || eq == 0) {
                    err << "render_file: --then wants KEY=VALUE\n" << kUsage;
                    return 2;
                }
                options.then.emplace(v.substr(0, eq), parseValue(v.substr(eq + 1)));
            } else {
                platform::Value root;
                platform::Error error;
                if (!platform::readPlistFile(v, root, &error) || !root.dictionary()) {
                    err << "render_file: " << v << ": not a settings dictionary " << error.failureReason
                        << "\n";
                    return 2;
                }
                // A later --settings replaces the earlier dictionary rather than merging with it.
                options.settings = *root.dictionary();
            }
        } else if (!a.empty() && a[0] == '-') {
            err << "render_file: unknown option " << a << "\n" << kUsage;
            return 2;
        } else {
            files.push_back(a);
        }
    }
    // Exactly two positional arguments are needed: the input and then the output.
    if (files.size() != 2) {
        err << kUsage;
        return 2;
    }
    options.input = files[0];
    options.output = files[1];
    const Result result = renderFile(options);
    if (result.exitStatus != 0) {
        err << "render_file: " << options.input.string() << ": " << result.message;
        if (!result.decoderStatus.empty()) err << " (decoder status: " << result.decoderStatus << ")";
        err << "\n";
        return result.exitStatus;
    }
    if (stats) printStats(result, out);
    return 0;
}

} // namespace renderfile
