// The event pump and socket calls of this platform, made together because socket
// notifications travel through that pump.
#pragma once
#include <memory>

#include "services/SocketApi.h"
#include "services/EventPump.h"

namespace keelhold {

struct PlatformNet {
    std::unique_ptr<EventPump> pump;
    // Declared after the pump so that it ends first: it unhooks itself from the pump.
    std::unique_ptr<SocketApi> sockets;
};

PlatformNet makePlatformNet();

} // namespace keelhold
