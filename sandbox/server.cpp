/*
 * Runs the sandbox's HTTP or HTTPS listener on a thread of its own. Start checks the options,
 * binds the port, installs the service's handlers and returns once the accept loop is running, so
 * the address can be used at once. RequestStop asks the loop to end and Wait joins the thread;
 * Stop does both, and the destructor calls it.
 */
#include "server.h"

#include <chrono>

#include "tls.h"
#include "util.h"

namespace sandbox {

types::Result<std::unique_ptr<Server>> Server::Start(StateStore& store, ServerOptions options) {
    auto loopback = IsLoopbackHost(options.host);
    if (!loopback) return types::Fail(loopback.error().Text());
    if (!*loopback && !options.allowRemote) {
        return types::Fail("refusing to listen on " + options.host +
                           ", which is not a loopback address: the sandbox accepts anyone who can reach it. "
                           "Give --allow-remote to do it anyway.");
    }
    if (options.port < 0 || options.port > 65535) return types::Fail("the port must be from 0 to 65535");

    // From here on an early return destroys s, so Stop has to cope with a missing http_ and a
    // thread that never started.
    std::unique_ptr<Server> s(new Server());
    if (options.tls) {
        auto m = LoadOrMakeTlsMaterial(options.certFile, options.keyFile);
        if (!m) return types::Fail(m.error().Text());
        // The server context takes its own references to both.
        auto ssl = std::make_unique<httplib::SSLServer>(m->cert.get(), m->key.get());
        if (!ssl->is_valid()) return types::Fail("cannot set up TLS with the certificate " + options.certFile);
        s->http_ = std::move(ssl);
    } else {
        s->http_ = std::make_unique<httplib::Server>();
    }
    // Headers and body go out in separate writes; without this each answer waits
    // for the client's delayed acknowledgement (tens of milliseconds).
    s->http_->set_tcp_nodelay(true);
    s->service_ = std::make_unique<Service>(store, options.service);
    s->service_->Install(*s->http_);

    if (options.port == 0) {
        s->port_ = s->http_->bind_to_any_port(options.host);
    } else {
        // Brings bind_to_port's bool into the form of the other branch, a port or -1, for the one
        // check below.
        s->port_ = s->http_->bind_to_port(options.host, options.port) ? options.port : -1;
    }
    if (s->port_ <= 0) {
        return types::Fail("cannot listen on " + options.host + " port " + std::to_string(options.port) + ": " +
                           ErrnoText(errno));
    }
    const bool v6 = options.host.find(':') != std::string::npos;
    s->url_ = std::string(options.tls ? "https" : "http") + "://" + (v6 ? "[" + options.host + "]" : options.host) +
              ":" + std::to_string(s->port_);
    // Set after the bind, which settles the port when 0 was asked for, and before the thread
    // starts answering requests.
    s->service_->SetBaseUrl(s->url_);
    // The caller may move the unique_ptr, but the object stays where it is, and its destructor
    // joins the thread.
    Server* self = s.get();
    s->thread_ = std::thread([self] {
        self->http_->listen_after_bind();
        // Ends the wait below if listening fails at once and is_running() never turns true.
        self->finished_ = true;
    });
    // A stop request before the accept loop runs would be lost; wait until it does.
    while (!s->http_->is_running() && !s->finished_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return s;
}

void Server::RequestStop() {
    if (http_) http_->stop();
}

void Server::Stop() {
    RequestStop();
    Wait();
}

void Server::Wait() {
    // Allows repeated calls, such as Wait in main followed by the destructor.
    if (thread_.joinable()) thread_.join();
}

Server::~Server() { Stop(); }

}  // namespace sandbox
