// An asynchronous TCP (and UDP) connection object whose progress arrives as events while the
// program processes its pending notifications.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/NetError.h"
#include "net/NetValue.h"
#include "services/SocketApi.h"
#include "net/modNetSocket.h"

namespace keelhold {

// State values.
inline constexpr int32_t sckClosed = 0;
// The state codes skip 3; sckClosed is also the value State_ starts with.
inline constexpr int32_t sckOpen = 1;
inline constexpr int32_t sckListening = 2;
inline constexpr int32_t sckResolvingHost = 4;
inline constexpr int32_t sckHostResolved = 5;
inline constexpr int32_t sckConnecting = 6;
inline constexpr int32_t sckConnected = 7;
inline constexpr int32_t sckClosing = 8;
inline constexpr int32_t sckError = 9;

// Protocol values.
inline constexpr int32_t sckTCPProtocol = 0;
inline constexpr int32_t sckUDPProtocol = 1;

// Four decimal numbers 0 to 255 joined by "."; nothing for any other text.
std::optional<uint32_t> parseDottedAddress(std::string_view text);
std::string dottedAddress(uint32_t address);

// The arguments of the Error event; Description and CancelDisplay may be changed.
struct SocketErrorEvent {
    int16_t Number = 0;
    std::string Description;
    int32_t sCode = 0;
    std::string Source;
    std::string HelpFile;
    int32_t HelpContext = 0;
    // Starts true, so no box appears unless an Error handler sets it to false; that box then goes
    // to MessageBox below, or to the service's MessageBox when that is empty.
    bool CancelDisplay = true;
};

// Derives from NetSocketOwner and overrides its WndProc, the entry point through which pending
// notifications reach this object.
class CNetSocket final : public NetSocketOwner {
  public:
    // Raised synchronously; a handler may call back into the object.
    struct Events {
        std::function<void()> CloseSck;
        std::function<void()> Connect;
        std::function<void(int32_t requestID)> ConnectionRequest;
        std::function<void(int32_t bytesTotal)> DataArrival;
        std::function<void(SocketErrorEvent& e)> Error;
        std::function<void()> SendComplete;
        std::function<void(int32_t bytesSent, int32_t bytesRemaining)> SendProgress;
    };

    // Only a reference to the service is kept in service_, so the service must outlive this
    // object.
    explicit CNetSocket(modNetSocket& service);
    ~CNetSocket();
    // Copying is deleted because a copy would hold the same native socket handle and the same
    // service reference as the original.
    CNetSocket(const CNetSocket&) = delete;
    CNetSocket& operator=(const CNetSocket&) = delete;

    Events events;
    // Shows the box an Error handler asks for by clearing CancelDisplay (text, title); when
    // empty, the service's MessageBox is used.
    std::function<void(const std::string& text, const std::string& title)> MessageBox;

    int32_t State() const { return State_; }
    NativeSocket SocketHandle() const { return SocketHandle_; }
    int32_t Protocol() const { return Protocol_; }
    void Protocol(int32_t enmProtocol);
    const std::string& RemoteHost() const { return RemoteHost_; }
    void RemoteHost(const std::string& strHost);
    int32_t RemotePort() const { return RemotePort_; }
    void RemotePort(int32_t lngPort);
    const std::string& RemoteHostIP() const { return RemoteHostIP_; }
    // Gives boundPort_ whenever it is nonzero and LocalPort_ only otherwise; for example
    // LocalPort_ 0 with boundPort_ 5000 reads as 5000.
    int32_t LocalPort() const { return boundPort_ != 0 ? boundPort_ : LocalPort_; }
    void LocalPort(int32_t lngPort);
    std::string LocalIP();
    std::string LocalHostName() { return GetLocalHostName(); }
    int32_t BytesReceived();
    const std::string& Tag() const { return Tag_; }
    void Tag(const std::string& strTag) { Tag_ = strTag; }

    void Connect(std::optional<std::string> remoteHost = std::nullopt,
                 std::optional<NetValue> remotePort = std::nullopt);
    // Wraps the port as a NetValue holding int32_t, so both forms of Connect go through the
    // optional-argument version.
    void Connect(const std::string& remoteHost, int32_t remotePort) {
        Connect(std::optional<std::string>(remoteHost), std::optional<NetValue>(remotePort));
    }
    void SendData(const NetValue& data);
    // Gives the number of bytes taken.
    int32_t GetData(NetValue& data, std::optional<int32_t> varVarType = std::nullopt,
                    std::optional<NetValue> maxLen = std::nullopt);
    int32_t PeekData(NetValue& data, std::optional<int32_t> varVarType = std::nullopt,
                     std::optional<NetValue> maxLen = std::nullopt);
    void CloseSck();
    void Bind(std::optional<NetValue> localPort = std::nullopt,
              std::optional<std::string> localIP = std::nullopt);
    void Listen();
    void Accept(int32_t requestID);

    // Override of the NetSocketOwner entry point; the object's notifications arrive through this
    // call.
    void WndProc(int32_t lngHwnd, int32_t uMsg, int32_t wParam, int32_t lParam) override;

    // Chunk lengths taken from the socket; exposed for tests and diagnostics.
    int32_t sendChunkLength() const { return sendChunk_; }
    int32_t receiveChunkLength() const { return recvChunk_; }

  private:
    // Bytes taken from the front without moving the rest each time.
    class ByteQueue {
      public:
        // size is bytes_.size() minus head_; for example 10 bytes appended with head_ at 4 leave
        // size 6, and data() points at the fifth stored byte.
        size_t size() const { return bytes_.size() - head_; }
        bool empty() const { return size() == 0; }
        const uint8_t* data() const { return bytes_.data() + head_; }
        // Inserts at the end of bytes_; the insert may reallocate, so a pointer taken from data()
        // before it must not be used after it.
        void append(const uint8_t* p, size_t n) { bytes_.insert(bytes_.end(), p, p + n); }
        void drop(size_t n);
        void clear() {
            bytes_.clear();
            head_ = 0;
        }

      private:
        std::vector<uint8_t> bytes_;
        size_t head_ = 0;
    };

    // Connect is the only purpose a lookup can have here.
    enum class LookupPurpose { Connect };
    struct PendingLookup {
        LookupHandle handle;
        LookupPurpose purpose;
    };

    bool SocketExists();
    void ProcessOptions();
    std::optional<uint32_t> ResolveIfHostname(const std::string& host);
    void PostLookup(LookupHandle handle, int32_t error);
    void ConnectToIP(uint32_t address);
    bool BindInternal(std::optional<NetValue> port, std::optional<std::string> address,
                      const char* source = "CNetSocket.BindInternal");
    SocketAddress AddressFromText(const std::string& text);
    std::string GetLocalIP();
    std::string GetLocalHostName();
    void PostSocket(int32_t event, int32_t error);
    void PostAccept();
    int32_t RecvDataToBuffer();
    void SendBufferedData();
    void SendBufferedDataUDP();
    // GetData and PeekData: their state and length checks, raised under the caller's name.
    int32_t TakeData(NetValue& data, bool peek, const char* source,
                     std::optional<int32_t> varVarType, std::optional<NetValue> maxLen);
    int32_t RecvData(NetValue& data, bool peek, std::optional<int32_t> varVarType,
                     std::optional<int64_t> maxLen);
    void CancelLookups();
    void DestroySocket();
    void ReportError(int32_t code, const char* source);
    // Marked noreturn, so control never comes back to the caller and nothing after a call to it
    // runs; ReportError is declared without that mark.
    [[noreturn]] void RaiseSocketError(int32_t code, const char* source);
    ByteArray ValueBytes(const NetValue& data);

    // A reference member, bound at construction and never reseated.
    modNetSocket& service_;
    SocketApi& api_;
    NativeSocket SocketHandle_ = kNoSocket;
    int32_t State_ = sckClosed;
    int32_t Protocol_ = sckTCPProtocol;
    std::string RemoteHost_;
    int32_t RemotePort_ = 0;
    std::string RemoteHostIP_;
    int32_t LocalPort_ = 0;
    // Zero counts as unset: LocalPort() then reports LocalPort_ instead.
    int32_t boundPort_ = 0;
    std::string LocalIP_;
    std::string Tag_;
    int32_t sendChunk_ = 0;
    int32_t recvChunk_ = 0;
    ByteQueue sendBuffer_;
    ByteQueue recvBuffer_;
    // A vector, so several lookups can be outstanding at once, each paired with its purpose.
    std::vector<PendingLookup> pendingLookups_;
    std::shared_ptr<LookupArea> lookupArea_;
    bool acceptHolder_ = false;
    bool takenOver_ = false;
};

} // namespace keelhold
