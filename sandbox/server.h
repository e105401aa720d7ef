#pragma once
// A running sandbox: the HTTP(S) server bound to its address, answering with the
// Service on a thread of its own until stopped.
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include <httplib.h>

#include "service.h"
#include "state.h"

namespace sandbox {

struct ServerOptions {
    std::string host = "127.0.0.1";
    int port = 0;              // 0: any free port
    bool allowRemote = false;  // binding a non-loopback address must be asked for
    bool tls = false;
    std::string certFile;  // with tls: PEM files to use, made self-signed when both are missing
    std::string keyFile;
    ServiceOptions service;
};

class Server {
public:
    // Opens nothing but the socket: the state store is the caller's.
    static types::Result<std::unique_ptr<Server>> Start(StateStore& store, ServerOptions options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    int port() const { return port_; }
    const std::string& url() const { return url_; }

    // Stops accepting, finishes the requests in progress and joins the thread.
    void Stop();
    // Asks the server to stop; safe from any thread. Wait() then returns.
    void RequestStop();
    // Blocks until the server has stopped.
    void Wait();

private:
    Server() = default;

    std::unique_ptr<httplib::Server> http_;
    std::unique_ptr<Service> service_;
    std::thread thread_;
    std::atomic<bool> finished_{false};
    int port_ = 0;
    std::string url_;
};

}  // namespace sandbox
