// The system's trust store on Windows: libcurl's TLS there (Schannel) checks servers
// against the system's own certificate store, so no file or directory is looked for.
#include "sdk/skyloom/http/internal.h"

namespace http::detail {

TrustStore SystemTrustStore(const std::string&) { return {"", "", "trust store of the system"}; }

}  // namespace http::detail
