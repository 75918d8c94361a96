/*
 * Turns an int32 status into texts for log lines. A code is looked up first in a three-entry table
 * of the file's own and, for positive codes not in it, in the C library's errno name and message.
 * getErrorString and getErrorDescription fall back to "Unknown Error" when nothing matches.
 * getLogString joins them after a prefix and the calling function's name, and outputLogString logs
 * that line only for non-zero statuses.
 */
#include "app/common/MacOSStatusHelper.h"

#include <array>
#include <cctype>
#include <cstring>

#include "platform/Log.h"

namespace {

struct StatusText {
    int32_t status;
    const char* name;
    const char* comment;
};

constexpr int32_t kDuplicateKeychain = -25296;

// The status codes the program reports itself: a document cannot be saved (-4), and the
// keychain's duplicate, which has a text of its own.
constexpr std::array<StatusText, 3> kStatusTexts{{
    {0, "noErr", "No error"},
    {-4, "unimpErr", "Unimplemented core routine"},
    {kDuplicateKeychain, "errSecDuplicateKeychain", "A keychain with the same name already exists."},
}};

const StatusText* find(int32_t status) {
    for (const auto& entry : kStatusTexts)
        if (entry.status == status) return &entry;
    return nullptr;
}

std::string statusName(int32_t status) {
    if (const StatusText* entry = find(status)) return entry->name;
    // Only positive codes go to strerrorname_np, which gives null for an unknown errno; zero and
    // negative codes missing from the table give an empty name.
    if (status > 0) {
        const char* name = strerrorname_np(status);
        if (name) return name;
    }
    return {};
}

std::string statusComment(int32_t status) {
    if (const StatusText* entry = find(status)) return entry->comment;
    // The errno name serves as the test that the code is known, so an unknown positive code gives
    // an empty comment rather than strerror's generic text.
    if (status > 0 && strerrorname_np(status)) return std::strerror(status);
    return {};
}

std::string withPrefix(std::string text, MacOSStatusHelper::Prefix prefix) {
    // Empty text becomes "Unknown Error" before the prefix is added, so a prefix never stands
    // alone.
    if (text.empty()) text = "Unknown Error";
    return prefix ? std::string(*prefix) + text : text;
}

} // namespace

std::string MacOSStatusHelper::getErrorString(int32_t status, Prefix prefix) {
    // The duplicate-keychain code gets this short phrase instead of its table name.
    return withPrefix(status == kDuplicateKeychain ? "Keychain already exists" : statusName(status), prefix);
}

std::string MacOSStatusHelper::getErrorDescription(int32_t status, Prefix prefix) {
    std::string comment = statusComment(status);
    size_t first = 0;
    // When the comment holds no letter, first reaches its end and the empty substring becomes
    // "Unknown Error".
    while (first < comment.size() && !std::isalpha(static_cast<unsigned char>(comment[first])))
        ++first;
    return withPrefix(comment.substr(first), prefix);
}

std::string MacOSStatusHelper::getLogString(int32_t status, const char* calledFunction, Prefix prefix) {
    // With no prefix, status -4 and function "save", the result is "Application Error save
    // unimpErr: Unimplemented core routine"; the two inner calls take no prefix.
    std::string text(prefix ? *prefix : "Application Error ");
    text += calledFunction ? calledFunction : "";
    return text + " " + getErrorString(status) + ": " + getErrorDescription(status);
}

void MacOSStatusHelper::outputLogString(int32_t status, const char* calledFunction) {
    if (status == 0) return;
    LV_LOG("%s", getLogString(status, calledFunction).c_str());
}
