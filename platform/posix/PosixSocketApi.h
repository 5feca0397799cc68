// BSD sockets behind the network classes, with the socket notifications produced by the
// event loop and host-name lookups run on worker threads.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "services/SocketApi.h"
#include "platform/posix/PosixEventLoop.h"

namespace keelhold {

// The Windows Sockets code for an errno value (EWOULDBLOCK 10035, EMSGSIZE 10040, ...).
int32_t socketErrorFromErrno(int error);
// The Windows Sockets code for a getaddrinfo result (EAI_NONAME 11001, ...).
int32_t socketErrorFromLookup(int result, int error);

// What a host-name lookup gives: IPv4 addresses in host byte order, or a socket error code.
struct LookupResult {
    std::vector<uint32_t> addresses;
    int32_t error = 0;
};

// getaddrinfo for IPv4; names under ".invalid" fail at once without asking a resolver.
LookupResult lookUpHostName(const std::string& host);

class PosixSocketApi final : public SocketApi {
  public:
    // Runs on the lookup workers, and on the caller's thread for resolveNow; a failure it
    // throws becomes the lookup's error.
    using Resolver = std::function<LookupResult(const std::string& host)>;

    explicit PosixSocketApi(PosixEventLoop& loop, Resolver resolver = lookUpHostName);
    ~PosixSocketApi() override;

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

    // Latin-1: one byte per character, the same for every code point below 256.
    std::vector<uint8_t> textToBytes(std::string_view text) override;
    std::string bytesToText(const uint8_t* data, size_t length) override;

    struct Impl;

  private:
    std::shared_ptr<Impl> impl_;
};

} // namespace keelhold
