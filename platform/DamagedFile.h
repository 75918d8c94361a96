#pragma once
// A user's file that cannot be read is moved aside before anything writes over it, and the
// move is announced (UserDataSetAside) so that the program can tell the photographer.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Error.h"

namespace platform {

// Renames a damaged file of the user's to "<file>.damaged-<UTC time>" (with "-2", "-3"...
// when taken), so that nothing in it is written over, logs it and posts UserDataSetAside with
// `sender` as the object. The new path, or none with the error when it could not be renamed.
// `kind` names the file for people ("catalog", "preset") and goes into userInfo as "kind".
std::optional<std::filesystem::path> setDamagedFileAside(const std::filesystem::path& file,
                                                         std::string_view kind, const std::string& reason,
                                                         const void* sender, Error* error = nullptr);

} // namespace platform
