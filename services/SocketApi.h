// The platform's socket calls and notification channel, as the network classes need them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keelhold {

// A socket as the network classes hold it: a 32-bit value, -1 while there is none.
using NativeSocket = int32_t;
inline constexpr NativeSocket kNoSocket = -1;
// A running lookup; 0 is never a valid one.
using LookupHandle = int32_t;

// Notification numbers, as the owners' WndProc receives them in uMsg.
inline constexpr int32_t kLookupMessage = 2048;
inline constexpr int32_t kSocketMessage = 2049;

// Event codes in the low 16 bits of a socket notification's lParam.
inline constexpr int32_t kEventRead = 1;
inline constexpr int32_t kEventWrite = 2;
inline constexpr int32_t kEventAccept = 8;
inline constexpr int32_t kEventConnect = 16;
inline constexpr int32_t kEventClose = 32;
inline constexpr int32_t kAllEvents =
    kEventRead | kEventWrite | kEventAccept | kEventConnect | kEventClose;

// Socket error codes the logic tests for (Windows Sockets numbering on every platform).
inline constexpr int32_t kWouldBlock = 10035;
inline constexpr int32_t kMessageTooLong = 10040;
inline constexpr int32_t kAddressFamilyNotSupported = 10047;
inline constexpr int32_t kAddressNotAvailable = 10049;

// Packs a notification's lParam: low word a length or event code, high word an error.
inline constexpr int32_t makeNotifyParam(int32_t low, int32_t error) {
    return static_cast<int32_t>((static_cast<uint32_t>(error) << 16) |
                                (static_cast<uint32_t>(low) & 0xFFFFu));
}
inline constexpr int32_t notifyLow(int32_t lParam) {
    return static_cast<int32_t>(static_cast<uint32_t>(lParam) & 0xFFFFu);
}
inline constexpr int32_t notifyHigh(int32_t lParam) {
    return static_cast<int32_t>(static_cast<uint32_t>(lParam) >> 16);
}

// An IPv4 address (host byte order) and a port.
struct SocketAddress {
    uint32_t address = 0;
    uint16_t port = 0;
};

enum class SocketKind { Stream, Datagram };
enum class SocketSizeOption { SendBuffer, ReceiveBuffer, LargestDatagram };

// The area a lookup writes its result into. It stays alive while the platform may still
// write into it, so that a cancelled lookup never writes into freed memory.
class LookupArea {
  public:
    virtual ~LookupArea() = default;
    // The first IPv4 address of the result, once the lookup has completed successfully.
    virtual std::optional<uint32_t> firstAddress() const = 0;
};

// Receives every message of the notification channel; answers whether it handled it.
class NotificationSink {
  public:
    virtual bool dispatch(int32_t hwnd, int32_t uMsg, int32_t wParam, int32_t lParam) noexcept = 0;

  protected:
    ~NotificationSink() = default;
};

// Calls that fail answer -1 (or kNoSocket, or 0 for a lookup) and leave the socket error
// code in lastError().
class SocketApi {
  public:
    virtual ~SocketApi() = default;

    // The socket service: 0 or the error code.
    virtual int32_t startup() = 0;
    virtual int32_t cleanup() = 0;
    virtual int32_t lastError() const = 0;

    // The notification channel: created while sockets are registered; its messages reach
    // the sink while one is routed.
    virtual bool createChannel() = 0;
    virtual void routeChannel(NotificationSink* sink) = 0;
    virtual bool destroyChannel() = 0;
    virtual bool hasChannel() const = 0;
    // Reports the five socket events of the socket as kSocketMessage on the channel; from
    // then on the socket is non-blocking. 0 or -1.
    virtual int32_t selectEvents(NativeSocket s) = 0;

    // Lookups by host name, completed as kLookupMessage on the channel.
    virtual std::shared_ptr<LookupArea> newLookupArea() = 0;
    virtual LookupHandle startLookup(const std::string& host, std::shared_ptr<LookupArea> area) = 0;
    virtual int32_t cancelLookup(LookupHandle handle) = 0;
    // A lookup that blocks the caller: the first IPv4 address of the name.
    virtual std::optional<uint32_t> resolveNow(const std::string& host) = 0;
    virtual std::optional<std::string> hostName() = 0;

    virtual NativeSocket open(SocketKind kind) = 0;
    virtual int32_t close(NativeSocket s) = 0;
    virtual int32_t bind(NativeSocket s, SocketAddress at) = 0;
    virtual int32_t connect(NativeSocket s, SocketAddress to) = 0;
    virtual int32_t listen(NativeSocket s, int32_t backlog) = 0;
    virtual NativeSocket accept(NativeSocket s, SocketAddress* peer) = 0;
    // Bytes accepted or taken, or -1.
    virtual int32_t send(NativeSocket s, const uint8_t* data, int32_t length) = 0;
    virtual int32_t sendTo(NativeSocket s, const uint8_t* data, int32_t length,
                           SocketAddress to) = 0;
    virtual int32_t recv(NativeSocket s, uint8_t* data, int32_t length, bool peek) = 0;
    // A datagram larger than length fails with kMessageTooLong (and is dropped unless peeking).
    virtual int32_t recvFrom(NativeSocket s, uint8_t* data, int32_t length, bool peek,
                             SocketAddress* from) = 0;
    virtual std::optional<int32_t> sizeOption(NativeSocket s, SocketSizeOption option) = 0;
    virtual int32_t setBroadcast(NativeSocket s, bool on) = 0;
    virtual std::optional<int32_t> bytesWaiting(NativeSocket s) = 0;
    virtual std::optional<SocketAddress> localAddress(NativeSocket s) = 0;
    virtual std::optional<SocketAddress> peerAddress(NativeSocket s) = 0;

    // Text crosses the network one byte per character through the system's code page.
    virtual std::vector<uint8_t> textToBytes(std::string_view text) = 0;
    virtual std::string bytesToText(const uint8_t* data, size_t length) = 0;
};

} // namespace keelhold
