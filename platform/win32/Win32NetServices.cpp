// The thread's message pump with Winsock on it.
#include "services/NetServices.h"
#include "platform/win32/Win32MessagePump.h"
#include "platform/win32/Win32SocketApi.h"

namespace keelhold {

PlatformNet makePlatformNet() {
    PlatformNet net;
    net.pump = std::make_unique<Win32MessagePump>();
    net.sockets = std::make_unique<Win32SocketApi>();
    return net;
}

} // namespace keelhold
