/*
 * Implements the scoped fixtures for directories, environment variables and the time zone, plus
 * whole-file reading and writing. Each fixture changes the process or disk in its constructor and
 * undoes that in its destructor, leaving the system-specific steps to the functions of
 * system_calls.h. The environment is shared by the whole process, so overlapping scopes for one
 * variable must end in reverse order.
 */
#include "testing/helpers.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "testing/system_calls.h"

namespace testsupport {

ScopedTempDir::ScopedTempDir() : path_(MakeTempDir()) {}

ScopedTempDir::~ScopedTempDir() {
    std::error_code ec;
    // Restore permissions that tests may have taken away, so removal succeeds.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // A directory gets its bits back before the increment tries to descend into it, so nested
        // locked directories open from the top down.
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    // Copied before SetEnv, which may invalidate getenv's pointer. A variable that was not set
    // leaves old_ empty, and the destructor then unsets it again.
    if (const char* v = std::getenv(name_.c_str())) old_ = v;
    SetEnv(name_, value);
}

ScopedEnv::~ScopedEnv() { SetEnv(name_, old_); }

ScopedZone::ScopedZone(const char* zone) {
    env_.emplace("TZ", std::string(zone));
    ReadZoneAgain();
}

ScopedZone::~ScopedZone() {
    // Done by hand because members are destroyed only after this body: otherwise the zone would be
    // read again while TZ still held the test's value.
    env_.reset();
    ReadZoneAgain();
}

// A file that cannot be opened yields an empty string, not an error.
std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& contents) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << contents;
}

std::string BinaryPath() {
    if (const char* other = std::getenv("AS_TEST_BINARY"); other && *other) return other;
#ifdef AS_BINARY
    return AS_BINARY;
#else
    return "build/auto-scaling";
#endif
}

}  // namespace testsupport
