#pragma once
// Permission checks that hold for root too: root passes every permission bit, so a check of
// what a user may not write runs, for root, in a child process that has become "nobody".
#include <filesystem>
#include <functional>
#include <optional>

namespace testsupport {

// Runs `check` as a user without privileges: in this process when it is one, else in a child
// that has become "nobody", with `folder` (and everything in it) handed to that user first.
// The check's answer; none when the child could not be made or could not drop its privileges
// (a container without that user): the caller skips. The check runs no test assertions (a
// child's would be lost) and starts no threads.
std::optional<bool> runUnprivileged(const std::filesystem::path& folder, const std::function<bool()>& check);

} // namespace testsupport
