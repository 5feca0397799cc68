// The POSIX event loop with BSD sockets on it.
#include "services/NetServices.h"
#include "platform/posix/PosixEventLoop.h"
#include "platform/posix/PosixSocketApi.h"

namespace keelhold {

PlatformNet makePlatformNet() {
    PlatformNet net;
    auto loop = std::make_unique<PosixEventLoop>();
    net.sockets = std::make_unique<PosixSocketApi>(*loop);
    net.pump = std::move(loop);
    return net;
}

} // namespace keelhold
