// Windows Sockets 1.1 behind the network classes: notifications by window message to a
// hidden "STATIC" window titled "SOCKET_WINDOW", lookups by WSAAsyncGetHostByName.
#pragma once
#include <memory>

#include "services/SocketApi.h"

namespace keelhold {

// Every failing call records its Winsock error for lastError(). Calls that return an int32_t
// status give 0 or a count on success and -1 on failure, except startup, which returns
// WSAStartup's code, and startLookup, which returns 0. createChannel must come before selectEvents
// and startLookup, and the window's messages reach a sink only after routeChannel has hooked it.
class Win32SocketApi final : public SocketApi {
  public:
    Win32SocketApi();
    ~Win32SocketApi() override;
    // Not copyable: the window's GWLP_USERDATA holds the address of this object's Impl.
    Win32SocketApi(const Win32SocketApi&) = delete;
    Win32SocketApi& operator=(const Win32SocketApi&) = delete;

    int32_t startup() override;
    int32_t cleanup() override;
    int32_t lastError() const override;

    bool createChannel() override;
    void routeChannel(NotificationSink* sink) override;
    bool destroyChannel() override;
    bool hasChannel() const override;
    int32_t selectEvents(NativeSocket s) override;

    std::shared_ptr<LookupArea> newLookupArea() override;
    LookupHandle startLookup(const std::string& host, std::shared_ptr<LookupArea> area) override;
    int32_t cancelLookup(LookupHandle handle) override;
    std::optional<uint32_t> resolveNow(const std::string& host) override;
    std::optional<std::string> hostName() override;

    NativeSocket open(SocketKind kind) override;
    int32_t close(NativeSocket s) override;
    int32_t bind(NativeSocket s, SocketAddress at) override;
    int32_t connect(NativeSocket s, SocketAddress to) override;
    int32_t listen(NativeSocket s, int32_t backlog) override;
    NativeSocket accept(NativeSocket s, SocketAddress* peer) override;
    int32_t send(NativeSocket s, const uint8_t* data, int32_t length) override;
    int32_t sendTo(NativeSocket s, const uint8_t* data, int32_t length, SocketAddress to) override;
    int32_t recv(NativeSocket s, uint8_t* data, int32_t length, bool peek) override;
    int32_t recvFrom(NativeSocket s, uint8_t* data, int32_t length, bool peek,
                     SocketAddress* from) override;
    std::optional<int32_t> sizeOption(NativeSocket s, SocketSizeOption option) override;
    int32_t setBroadcast(NativeSocket s, bool on) override;
    std::optional<int32_t> bytesWaiting(NativeSocket s) override;
    std::optional<SocketAddress> localAddress(NativeSocket s) override;
    std::optional<SocketAddress> peerAddress(NativeSocket s) override;

    // Through the system's ANSI code page.
    std::vector<uint8_t> textToBytes(std::string_view text) override;
    std::string bytesToText(const uint8_t* data, size_t length) override;

    // Holds all of the object's state and is defined in the source file, so this header needs no
    // Windows headers.
    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

} // namespace keelhold
