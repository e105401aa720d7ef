#pragma once
// The few system calls the test support makes, one source per system.
#include <optional>
#include <string>

namespace testsupport {

// A new, empty, private directory under the system's temporary folder.
std::string MakeTempDir();
// Sets the variable, or removes it with nullopt.
void SetEnv(const std::string& name, const std::optional<std::string>& value);
// Makes the C library read TZ again.
void ReadZoneAgain();
// A child that exits early must not end the test run (POSIX's SIGPIPE).
void IgnoreBrokenPipes();

}  // namespace testsupport
