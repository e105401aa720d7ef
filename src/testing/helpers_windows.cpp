/*
 * Implements the helpers' system calls for Windows: temporary directories, environment variables
 * and the time zone.
 */
#include <stdlib.h>
#include <time.h>
#include <windows.h>

#include <filesystem>
#include <random>
#include <stdexcept>

#include "sdk/common/system/utf16.h"
#include "testing/system_calls.h"

namespace testsupport {

std::string MakeTempDir() {
    std::random_device random;
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path dir = base / ("as-test-" + std::to_string(random()));
        // Creation fails if the name is taken, so a collision just draws another number. Any other
        // failure also uses up the 100 attempts before the throw.
        if (::CreateDirectoryW(dir.wstring().c_str(), nullptr)) return system_text::Narrow(dir.wstring());
    }
    throw std::runtime_error("cannot make a temporary directory");
}

// An empty value makes _putenv_s remove the variable, so getenv cannot tell empty from unset. The
// second call sets the process's block afterwards and keeps the two apart: empty stays set,
// nullopt deletes.
void SetEnv(const std::string& name, const std::optional<std::string>& value) {
    // Both the C runtime's copy and the process's own block: the plugin reads the latter.
    ::_putenv_s(name.c_str(), value ? value->c_str() : "");
    ::SetEnvironmentVariableW(system_text::Widen(name).c_str(),
                              value ? system_text::Widen(*value).c_str() : nullptr);
}

void ReadZoneAgain() { ::_tzset(); }

// Windows raises no SIGPIPE, so there is nothing to ignore.
void IgnoreBrokenPipes() {}

}  // namespace testsupport
