// No early connections: the executable keeps the C library's connect().
#include "sdk/skyloom/http/connect_hook.h"

namespace http::detail {

bool HandsOverConnectedSockets() { return false; }
void AdoptConnectedSocket(int) {}
void ReleaseConnectedSocket(int) {}

}  // namespace http::detail
