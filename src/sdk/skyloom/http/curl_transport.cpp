#include "sdk/skyloom/http/http.h"

namespace http {

namespace {
class curlTransport : public RoundTripper {
public:
    explicit curlTransport(TransportOptions o) : options_(o) {}
    types::Result<Response> RoundTrip(Request&) override {
        return types::Fail("transport under construction", kind::Other);
    }

private:
    TransportOptions options_;
};
}  // namespace

std::shared_ptr<RoundTripper> NewCurlTransport(TransportOptions options) {
    return std::make_shared<curlTransport>(options);
}

}  // namespace http
