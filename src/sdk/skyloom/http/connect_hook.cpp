// The executable's own connect(): for a socket handed to libcurl already connected
// (and still connected to the address asked for) it answers "in progress", so that
// libcurl finds the socket writable with no error pending and goes on at once.
// Every other call goes to the system's connect() unchanged. Exported from the
// executable, so the shared libcurl's calls come here too.
#include "sdk/skyloom/http/connect_hook.h"

#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

namespace http::detail {
namespace {

std::atomic<int> adoptedCount{0};
std::mutex adoptedMu;
std::vector<int> adoptedSockets;

}  // namespace

bool HandsOverConnectedSockets() { return true; }

void AdoptConnectedSocket(int fd) {
    std::lock_guard<std::mutex> l(adoptedMu);
    adoptedSockets.push_back(fd);
    adoptedCount.fetch_add(1);
}

void ReleaseConnectedSocket(int fd) {
    std::lock_guard<std::mutex> l(adoptedMu);
    auto it = std::find(adoptedSockets.begin(), adoptedSockets.end(), fd);
    if (it == adoptedSockets.end()) return;
    adoptedSockets.erase(it);
    adoptedCount.fetch_sub(1);
}

// True (and the socket released) when `fd` is an adopted socket and is connected
// to `addr`: a connect() that would only fail with EISCONN.
bool connectsAdopted(int fd, const sockaddr* addr, socklen_t len) {
    if (adoptedCount.load() == 0 || !addr) return false;
    std::lock_guard<std::mutex> l(adoptedMu);
    auto it = std::find(adoptedSockets.begin(), adoptedSockets.end(), fd);
    if (it == adoptedSockets.end()) return false;
    sockaddr_storage peer{};
    socklen_t peerLen = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0) return false;
    if (!SameAddress(addr, len, peer, peerLen)) return false;
    adoptedSockets.erase(it);
    adoptedCount.fetch_sub(1);
    return true;
}

}  // namespace http::detail

extern "C" int connect(int fd, const sockaddr* addr, socklen_t len) {
    if (http::detail::connectsAdopted(fd, addr, len)) {
        errno = EINPROGRESS;
        return -1;
    }
    using connectFn = int (*)(int, const sockaddr*, socklen_t);
    static const connectFn next = reinterpret_cast<connectFn>(::dlsym(RTLD_NEXT, "connect"));
    if (next) return next(fd, addr, len);
    return static_cast<int>(::syscall(SYS_connect, fd, addr, len));
}
