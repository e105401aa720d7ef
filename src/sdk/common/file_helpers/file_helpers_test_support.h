#pragma once
// What the shared files tests need of the system, defined by each platform's test
// source (file_helpers_posix_test.cpp, file_helpers_windows_test.cpp).
#include <cstdint>
#include <string>

namespace file_helpers_test {

// The path of the file open as `fd`, links resolved, in the form Canonical gives.
std::string PathOf(int fd);
// `path` with links resolved, "/"-separated on every system, as a save may be given it.
std::string Canonical(const std::string& path);

// An exclusive lock on `path` taken with the system's own call, as another process
// would take it, not through FileLock.
class ForeignLock {
public:
    explicit ForeignLock(const std::string& path);
    ~ForeignLock() { Release(); }
    ForeignLock(const ForeignLock&) = delete;
    ForeignLock& operator=(const ForeignLock&) = delete;
    bool held() const { return held_; }
    void Release();

private:
    std::intptr_t handle_ = -1;
    bool held_ = false;
};

}  // namespace file_helpers_test
