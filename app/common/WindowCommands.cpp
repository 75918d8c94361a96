/*
 * Window-free decisions of the editing window, declared in the header. SpinnerCountdown's counter
 * and the function-local static intent list are the only state; every other function depends only
 * on its arguments. The export path runs from typeForExportSelection to extensionForType and then
 * to withTypeExtension, which puts that extension on the save panel's answer. resolutionLevel
 * gives the index that resStringForInt turns into a name from app::pcdResolutionMenuList, and
 * resolutionDiagnostic uses those names for its Photo CD texts.
 */
#include "app/common/WindowCommands.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

#include "app/common/AppFiles.h"
#include "app/common/AppTables.h"

namespace window_commands {

namespace {
// Roughly the square root of two, so two small zoom steps make one doubling: 0.5 zoomed in gives
// 0.707, and zoomed in again gives about 1.0.
constexpr double kRootTwo = 1.414;

// The cast to unsigned char keeps std::tolower defined for bytes above 127.
std::string lowercase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The result is at most 63 characters; snprintf truncates anything longer and always ends the text
// with a null.
std::string format(const char* pattern, double value) {
    std::array<char, 64> buffer{};
    std::snprintf(buffer.data(), buffer.size(), pattern, value);
    return buffer.data();
}
} // namespace

// Example: 1.0 is above 0.9 and becomes 2.0, and zoomedOut(2.0) is above 1.1 and becomes 1.0. A
// factor of 0.5 becomes 0.707.
double zoomedIn(double factor) { return factor > 0.9 ? factor * 2.0 : factor * kRootTwo; }

double zoomedOut(double factor) { return factor > 1.1 ? factor * 0.5 : factor / kRootTwo; }

// Cycle 1 → 6 → 3 → 8 → 0. Code 0 is treated like 1, so four clockwise turns from 1 end at 0,
// which still means upright.
std::optional<int32_t> rotatedClockwise(int32_t orientation) {
    switch (orientation) {
    case 0:
    case 1:
        return 6;
    case 6:
        return 3;
    case 3:
        return 8;
    case 8:
        return 0;
    default:
        return std::nullopt;
    }
}

// The reverse cycle: 1 → 8 → 3 → 6 → 0. Any other code gives none.
std::optional<int32_t> rotatedCounterClockwise(int32_t orientation) {
    switch (orientation) {
    case 0:
    case 1:
        return 8;
    case 8:
        return 3;
    case 3:
        return 6;
    case 6:
        return 0;
    default:
        return std::nullopt;
    }
}

// An identifier made only of digits comes back empty, and digits in the middle stay: "K2a3" →
// "K2a".
std::string parameterID(std::string_view identifier) {
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    while (!identifier.empty() && isDigit(identifier.front()))
        identifier.remove_prefix(1);
    while (!identifier.empty() && isDigit(identifier.back()))
        identifier.remove_suffix(1);
    return std::string(identifier);
}

// Selections 0, 7 and negative numbers all fall through to JPEG.
std::string_view typeForExportSelection(int64_t selection) {
    if (selection == 1) return "public.tiff";
    if (selection == 2) return "com.adobe.dng";
    if (selection >= 3 && selection <= 6) return "com.ilm.openexr-image";
    return "public.jpeg";
}

// Any type not listed, including "public.tiff", gives "tif".
std::string_view extensionForType(std::string_view type) {
    if (type == "public.jpeg") return "jpg";
    if (type == "com.adobe.dng") return "dng";
    if (type == "com.ilm.openexr-image") return "exr";
    return "tif";
}

std::string_view typeForProxyExtension(std::string_view extension) {
    const std::string ext = lowercase(extension);
    return ext == "jpg" || ext == "jpeg" ? "public.jpeg" : "public.tiff";
}

std::filesystem::path withTypeExtension(const std::filesystem::path& chosen, std::string_view extension) {
    // An empty file name or an empty extension leaves the answer unchanged. Because of this check,
    // the back() call below always has a character to read.
    if (chosen.filename().empty() || extension.empty()) return chosen;
    const std::string has = app::lowercaseExtension(chosen);
    const std::string wanted = lowercase(extension);
    const bool same =
        has == wanted || (wanted == "jpg" && has == "jpeg") || (wanted == "tif" && has == "tiff");
    if (same) return chosen;
    std::filesystem::path named = chosen;
    // A name typed with a trailing full stop gets no second one.
    named += (chosen.filename().string().back() == '.' ? "" : ".") + std::string(extension);
    return named;
}

bool isPhotoCdFile(const std::filesystem::path& file) { return app::lowercaseExtension(file) == "pcd"; }

std::optional<double> steppedValue(double value, double minimum, double maximum, StepCommand command) {
    // Example: a range of 0 to 10 steps by 0.01 and pages by 0.1, while 0 to 100 steps by 0.1 and
    // pages by 1.0. A reversed range gives a negative difference and so the 0.01 step.
    const double step = maximum - minimum < 13.0 ? 0.01 : 0.1;
    double delta = 0;
    switch (command) {
    case StepCommand::Up:
        delta = step;
        break;
    case StepCommand::Down:
        delta = -step;
        break;
    case StepCommand::PageUp:
        delta = 10 * step;
        break;
    case StepCommand::PageDown:
        delta = -10 * step;
        break;
    case StepCommand::Other:
        return std::nullopt;
    }
    // Clamped: stepping past the formatter's range would store a value the field refuses.
    return std::clamp(value + delta, std::min(minimum, maximum), std::max(minimum, maximum));
}

// "%0.0f" rounds to whole percent: a factor of 0.333 shows "Zoom: 33%".
std::string zoomText(double factor) { return format("Zoom: %0.0f%%", factor * 100.0); }

// Trace: after an active tick the counter is 15. Fifteen idle ticks count it down to 0, and the
// sixteenth idle tick returns Stop and parks the counter at -1. Further idle ticks do nothing. A
// fresh counter of 0 stops on its first idle tick.
SpinnerCountdown::Action SpinnerCountdown::tick(bool active) {
    if (active) {
        // A stopped spinner (-1) starts again too: a redraw after a quiet spell shows it.
        const bool start = counter_ <= 0;
        counter_ = kTicks;
        // engineStarted sets the counter to 15, so an active tick right after it does not start
        // the spinner again.
        return start ? Action::Start : Action::None;
    }
    if (counter_ == 0) {
        counter_ = -1;
        return Action::Stop;
    }
    if (counter_ > 0) --counter_;
    return Action::None;
}

// Only exact sizes match. A 3072×2048 output is level 4, while 3000×2000 gives 6.
int resolutionLevel(double width, double height) {
    const double side = std::max(width, height);
    constexpr std::array<double, 6> sides{192, 384, 768, 1536, 3072, 6144};
    for (size_t level = 0; level < sides.size(); ++level)
        if (side == sides[level]) return int(level);
    return 6;
}

const std::vector<std::string>& renderingIntents() {
    static const std::vector<std::string> list{"Default", "Absolute Colorimetric", "Relative Colorimetric",
                                               "Perceptual", "Saturation"};
    return list;
}

// Maps the ICC header value to the position in renderingIntents(): header 0 (perceptual) → index
// 3.
int renderingIntentIndex(std::optional<uint32_t> headerIntent) {
    if (!headerIntent) return 0;
    switch (*headerIntent) {
    case 0:
        return 3; // perceptual
    case 1:
        return 2; // relative colorimetric
    case 2:
        return 4; // saturation
    case 3:
        return 1; // absolute colorimetric
    default:
        return 0;
    }
}

std::string resStringForInt(int level) {
    const auto names = app::pcdResolutionMenuList();
    // Negative or out-of-range levels, such as 6 from resolutionLevel, give "Error" rather than
    // reading past the list.
    if (level < 0 || level >= int(names.size())) return "Error";
    return std::string(names[size_t(level)]);
}

std::string resolutionDiagnostic(int level, int selectedLevel, std::optional<int64_t> ipeStatus,
                                 std::optional<std::string> scannerProfile) {
    std::string text;
    if (level == selectedLevel) {
        text = "Image resolution is " + resStringForInt(level) +
               ". This matches the resolution selected in Preferences.\n";
        // The hint is added only when the matching level is 3 or lower.
        if (selectedLevel <= 3)
            text +=
                "This resolution is lower that the usual 16Base resolution that most Photo CD images have; "
                "you may be able to increase resolution by changing the Prefereneces value. ";
    } else if (level >= selectedLevel) {
        // Reached only when the shown level is above the selected one, because equality was
        // handled above.
        text = "A Photo CD resolution error occured. ";
    } else if (selectedLevel != 5) {
        // The shown level is below the selection here, and the selection is anything other than 5.
        text = "The Photo CD resolution that you selected in preferences (" + resStringForInt(selectedLevel) +
               ") was not available; the best available resolution is displayed. ";
    } else if (!ipeStatus) {
        // Below a selection of 5, the text comes from the wrapper's ipeStatus. With no status this
        // text is used, statuses 1 to 3 have their own texts, and any other value gives the
        // unknown text. Example: level 4 against selection 5 with status 1 reports that no IPE
        // files were found.
        text = "Requested 64Base but no IPE status present. ";
    } else {
        switch (*ipeStatus) {
        case 1:
            text = "No Image Pac Extension (IPE) files found to build a 64Base resolution image. ";
            break;
        case 2:
            text =
                "Image Pac Extension (IPE) files for a high resolution 64Base image found, but Lumivar is "
                "being prevented from accessing them. In order to allow access, open the root folder of the "
                "Photo CD in Lumivar's Browser Window. See the website for further information. ";
            break;
        case 3:
            text = "Image Pac Extension (IPE) files found. ";
            break;
        default:
            text = "An unknown error occured - IPE not tested for 64Base. ";
            break;
        }
    }
    // The profile line is added after whichever branch ran, even the error ones.
    if (scannerProfile) text += "\n\nScanner profile: " + *scannerProfile + " ";
    return text;
}

} // namespace window_commands
