#pragma once
// The hand-over of a socket connected ahead of a request to libcurl (see "Early
// connections" in curl_transport.cpp). An executable links one of two forms:
//  - connect_hook.cpp defines the process's connect(), so that libcurl's connect()
//    on a handed-over socket succeeds: the build against Debian's shared libcurl;
//  - no_connect_hook.cpp defines no C library function and hands nothing over: the
//    static executable, whose C library's connect() stays its own.
#include <sys/socket.h>

namespace http::detail {

// Whether sockets connected ahead of time can be handed to libcurl at all.
bool HandsOverConnectedSockets();
// `fd` is handed to libcurl connected; its connect() on it answers "in progress".
void AdoptConnectedSocket(int fd);
// The request that took `fd` is over.
void ReleaseConnectedSocket(int fd);
// Whether `a` is the address (family, address, port) of `b`; defined with the
// transport, which compares what libcurl asks for with the early connection's peer.
bool SameAddress(const sockaddr* a, socklen_t aLen, const sockaddr_storage& b, socklen_t bLen);

}  // namespace http::detail
