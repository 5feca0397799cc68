// The socket service shared by all connections of the process: its start and stop, the
// registries of sockets and lookups with their owners, and the dispatch of notifications.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "services/SocketApi.h"

namespace keelhold {

// What a registered socket or lookup is delivered to.
class NetSocketOwner {
  public:
    virtual void WndProc(int32_t lngHwnd, int32_t uMsg, int32_t wParam, int32_t lParam) = 0;

  protected:
    ~NetSocketOwner() = default;
};

// The text of a socket error code; "Unknown error." for any code outside the table.
std::string SocketErrorText(int32_t code);

class modNetSocket final : public NotificationSink {
  public:
    // One registry row; a freed row holds handle -1 and no owner.
    struct Row {
        int32_t handle = -1;
        NetSocketOwner* owner = nullptr;
    };

    explicit modNetSocket(SocketApi& api) : api_(api) {}
    ~modNetSocket();
    modNetSocket(const modNetSocket&) = delete;
    modNetSocket& operator=(const modNetSocket&) = delete;

    void InitiateProcesses();
    void FinalizeProcesses();
    bool RegisterSocket(NativeSocket s, NetSocketOwner* owner, bool notify);
    void UnregisterSocket(NativeSocket s);
    void DestroyWinsockMessageWindow();
    LookupHandle StartLookup(const std::string& host, std::shared_ptr<LookupArea> area,
                             NetSocketOwner* owner);
    void UnregisterLookup(LookupHandle handle);

    // Every message of the channel passes here; owners' errors end here.
    bool dispatch(int32_t hwnd, int32_t uMsg, int32_t wParam, int32_t lParam) noexcept override;

    // The owner of a registered socket (first row), or null.
    NetSocketOwner* socketOwner(NativeSocket s) const;
    // Hands a registered socket to another owner (an accepted connection changing hands).
    void ReassignSocket(NativeSocket s, NetSocketOwner* owner);

    SocketApi& api() { return api_; }
    int32_t instanceCount() const { return instanceCount_; }
    bool serviceStarted() const { return serviceStarted_; }
    const std::vector<Row>& socketRows() const { return sockets_; }
    const std::vector<Row>& lookupRows() const { return lookups_; }

    // Shows a message box (text, title) for connections whose Error handler asks for it.
    std::function<void(const std::string& text, const std::string& title)> MessageBox;

  private:
    void CreateWinsockMessageWindow();

    SocketApi& api_;
    int32_t instanceCount_ = 0;
    bool serviceStarted_ = false;
    std::vector<Row> sockets_;
    std::vector<Row> lookups_;
    std::set<NativeSocket> registered_;
};

} // namespace keelhold
