// A socket API that passes every call to the real one; tests override single calls to make
// them fail.
#pragma once
#include "services/SocketApi.h"

namespace keelhold::test {

// Every override passes its arguments unchanged to the wrapped api, so a subclass replaces only
// the calls it wants to fail and leaves the rest real.
class ForwardingSocketApi : public SocketApi {
  public:
    // The wrapped api is held by reference, so it must outlive this object; nothing here starts,
    // stops or owns it.
    explicit ForwardingSocketApi(SocketApi& inner) : inner_(inner) {}

    int32_t startup() override { return inner_.startup(); }
    int32_t cleanup() override { return inner_.cleanup(); }
    // A code set by failWith takes precedence over the inner api's own last error. Once error_ is
    // zero again, the inner api's code shows through; for example, after failWith(10024),
    // lastError() answers 10024 whatever the inner api reports.
    int32_t lastError() const override { return error_ ? error_ : inner_.lastError(); }
    bool createChannel() override { return inner_.createChannel(); }
    void routeChannel(NotificationSink* sink) override { inner_.routeChannel(sink); }
    bool destroyChannel() override { return inner_.destroyChannel(); }
    bool hasChannel() const override { return inner_.hasChannel(); }
    int32_t selectEvents(NativeSocket s) override { return inner_.selectEvents(s); }
    std::shared_ptr<LookupArea> newLookupArea() override { return inner_.newLookupArea(); }
    LookupHandle startLookup(const std::string& host, std::shared_ptr<LookupArea> area) override {
        return inner_.startLookup(host, std::move(area));
    }
    int32_t cancelLookup(LookupHandle handle) override { return inner_.cancelLookup(handle); }
    std::optional<uint32_t> resolveNow(const std::string& host) override {
        return inner_.resolveNow(host);
    }
    std::optional<std::string> hostName() override { return inner_.hostName(); }
    NativeSocket open(SocketKind kind) override { return inner_.open(kind); }
    int32_t close(NativeSocket s) override { return inner_.close(s); }
    int32_t bind(NativeSocket s, SocketAddress at) override { return inner_.bind(s, at); }
    int32_t connect(NativeSocket s, SocketAddress to) override { return inner_.connect(s, to); }
    int32_t listen(NativeSocket s, int32_t backlog) override { return inner_.listen(s, backlog); }
    NativeSocket accept(NativeSocket s, SocketAddress* peer) override {
        return inner_.accept(s, peer);
    }
    int32_t send(NativeSocket s, const uint8_t* data, int32_t length) override {
        return inner_.send(s, data, length);
    }
    int32_t sendTo(NativeSocket s, const uint8_t* data, int32_t length, SocketAddress to) override {
        return inner_.sendTo(s, data, length, to);
    }
    int32_t recv(NativeSocket s, uint8_t* data, int32_t length, bool peek) override {
        return inner_.recv(s, data, length, peek);
    }
    int32_t recvFrom(NativeSocket s, uint8_t* data, int32_t length, bool peek,
                     SocketAddress* from) override {
        return inner_.recvFrom(s, data, length, peek, from);
    }
    std::optional<int32_t> sizeOption(NativeSocket s, SocketSizeOption option) override {
        return inner_.sizeOption(s, option);
    }
    int32_t setBroadcast(NativeSocket s, bool on) override { return inner_.setBroadcast(s, on); }
    std::optional<int32_t> bytesWaiting(NativeSocket s) override { return inner_.bytesWaiting(s); }
    std::optional<SocketAddress> localAddress(NativeSocket s) override {
        return inner_.localAddress(s);
    }
    std::optional<SocketAddress> peerAddress(NativeSocket s) override {
        return inner_.peerAddress(s);
    }
    std::vector<uint8_t> textToBytes(std::string_view text) override {
        return inner_.textToBytes(text);
    }
    std::string bytesToText(const uint8_t* data, size_t length) override {
        return inner_.bytesToText(data, length);
    }

  protected:
    // Answers -1 with the given code as the last error.
    int32_t failWith(int32_t code) {
        // The code stays set until clearError, so lastError keeps answering it even after later
        // forwarded calls succeed.
        error_ = code;
        // -1 suits the calls that return int32_t. Calls returning a handle or socket must drop
        // this value and return their own failure value, as FailingApi's startLookup and open do.
        return -1;
    }
    // Call this before forwarding a call whose real errors should be seen; otherwise an earlier
    // injected code would hide them.
    void clearError() { error_ = 0; }

    // Protected so that subclasses can forward the calls they override whenever they are not
    // failing.
    SocketApi& inner_;

  private:
    // Zero means no injected error; there is no separate flag, so failWith(0) leaves lastError
    // forwarding to the inner api.
    int32_t error_ = 0;
};

} // namespace keelhold::test
