/*
 * Moves a user's unreadable file to a free name beside it, stamped with the current UTC time, then
 * logs the move and posts UserDataSetAside; if the rename fails, only the error is reported.
 */
#include "platform/DamagedFile.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <system_error>

#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/Notifications.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

// Basic ISO 8601 form in UTC, always 16 characters, well inside the 32-byte buffer.
std::string utcTime() {
    std::time_t t = std::chrono::system_clock::to_time_t(Clock::now());
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &tm);
    return text;
}

} // namespace

std::optional<fs::path> setDamagedFileAside(const fs::path& file, std::string_view kind,
                                            const std::string& reason, const void* sender, Error* error) {
    const std::string what(kind);
    // Readers often lead their reason with the file's path, which is told apart.
    std::string why = reason;
    if (const std::string lead = file.string() + ": "; why.starts_with(lead)) why.erase(0, lead.size());
    const std::string base = file.string() + ".damaged-" + utcTime();
    fs::path aside = base;
    std::error_code ec;
    // Suffixes run from -2 to -999; an error from exists also ends the loop, leaving the current
    // name.
    for (int n = 2; fs::exists(aside, ec) && n < 1000; ++n)
        aside = base + "-" + std::to_string(n);
    // On failure the file stays where it was, and nothing is logged or posted.
    if (::rename(file.c_str(), aside.c_str()) != 0) {
        const int err = errno;
        fail(error, Error{std::string(kPosixErrorDomain), err,
                          "Could not set the damaged " + what + " " + file.string() +
                              " aside: " + std::strerror(err)});
        return std::nullopt;
    }
    LV_LOG("The %s %s could not be read (%s); it was set aside as %s", what.c_str(), file.c_str(),
           why.c_str(), aside.c_str());
    NotificationCenter::defaultCenter().post(
        notification::UserDataSetAside, sender,
        {{"kind", what}, {"file", file.string()}, {"aside", aside.string()}, {"reason", why}});
    return aside;
}

} // namespace platform
