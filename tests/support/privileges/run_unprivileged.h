// Runs a test's checks as an ordinary user, so that file permissions bind them as they bind the
// program's users, also when the tests run as the superuser (CI does).
#pragma once

#include <filesystem>
#include <functional>

namespace tsr::test {

// The user and group the checks become when the tests run as the superuser ("nobody").
inline constexpr unsigned kUnprivilegedId = 65534;

// Runs checks, a body of gtest assertions, without the superuser's rights.
// Run by any other user: calls checks in this process.
// Run by the superuser: gives folder and everything in it to kUnprivilegedId (it must be
// reachable from "/" by that user), forks, and in the child drops every supplementary group,
// sets the group and user ids to kUnprivilegedId and calls checks. Each failed assertion of the
// child (and a skip, which is not allowed there) becomes a failure of the calling test at the
// same file and line; a child that cannot drop its rights, throws, crashes or ends with a non-zero
// status fails the test too. A fatal assertion ends checks only, as it would in-process.
void runUnprivileged(const std::filesystem::path &folder, const std::function<void()> &checks);

// The id of a child process that has ended and been reaped: an id no process has now, as a
// process killed long ago left it. -1 when no child could be made.
int endedProcessId();

} // namespace tsr::test
