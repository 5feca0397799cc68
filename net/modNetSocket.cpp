// The process-wide socket service, its two registries and the notification dispatcher.
#include "net/modNetSocket.h"

#include <algorithm>
#include <utility>

#include "net/NetError.h"

namespace keelhold {

namespace {

// One row of the error text table, which SocketErrorText scans in order.
struct ErrorText {
    int32_t code;
    const char* text;
};

constexpr ErrorText kErrorTexts[] = {
    {10004, "Interrupted function call."},
    {10013, "Permission denied."},
    {10014, "Bad address."},
    {10022, "Invalid argument."},
    {10024, "Too many open files."},
    {10035, "Resource temporarily unavailable."},
    {10036, "Operation now in progress."},
    {10037, "Operation already in progress."},
    {10038, "Socket operation on nonsocket."},
    {10039, "Destination address required."},
    {10040, "Message too long."},
    {10041, "Protocol wrong type for socket."},
    {10042, "Bad protocol option."},
    {10043, "Protocol not supported."},
    {10044, "Socket type not supported."},
    {10045, "Operation not supported."},
    {10046, "Protocol family not supported."},
    {10047, "Address family not supported by protocol family."},
    {10048, "Address already in use."},
    {10049, "Cannot assign requested address."},
    {10050, "Network is down."},
    {10051, "Network is unreachable."},
    {10052, "Network dropped connection on reset."},
    {10053, "Software caused connection abort."},
    {10054, "Connection reset by peer."},
    {10055, "No buffer space available."},
    {10056, "Socket is already connected."},
    {10057, "Socket is not connected."},
    {10058, "Cannot send after socket shutdown."},
    {10060, "Connection timed out."},
    {10061, "Connection refused."},
    {10065, "No route to host."},
    {10067, "Too many processes."},
    {10091, "Network subsystem is unavailable."},
    {10092, "Winsock.dll version out of range."},
    {10093, "Successful WSAStartup not yet performed."},
    {11001, "Host not found."},
    {11002, "Nonauthoritative host not found."},
    {11003, "This is a nonrecoverable error."},
    {11004, "Valid name, no data record of requested type."},
};

// Takes the first free row, or stops at a row already holding the handle, whichever comes
// first; appends when it meets neither.
void addRow(std::vector<modNetSocket::Row>& rows, int32_t handle, NetSocketOwner* owner) {
    // The scan stops at the first free row, so a handle sitting after a free row is not seen and
    // gets a second row. For example, rows {5, -1, 7} become {5, 7, 7} when 7 is added.
    // socketOwner and dispatch take the first matching row.
    for (auto& row : rows) {
        if (row.handle == -1) {
            row = {handle, owner};
            return;
        }
        if (row.handle == handle)
            return;
    }
    // With no free row and no match, the vector grows.
    rows.push_back({handle, owner});
}

void freeRow(std::vector<modNetSocket::Row>& rows, int32_t handle) {
    auto it = std::find_if(rows.begin(), rows.end(),
                           [handle](const modNetSocket::Row& r) { return r.handle == handle; });
    // Only the first matching row is freed. It stays in place as {-1, null}, so the other rows
    // keep their positions, and addRow fills it again later.
    if (it != rows.end())
        *it = {};
}

NetSocketOwner* findOwner(const std::vector<modNetSocket::Row>& rows, int32_t handle) {
    for (const auto& row : rows)
        if (row.handle == handle && handle != -1)
            return row.owner;
    return nullptr;
}

} // namespace

// Linear search over the table; any code missing from it gives "Unknown error.".
std::string SocketErrorText(int32_t code) {
    for (const auto& e : kErrorTexts)
        if (e.code == code)
            return e.text;
    return "Unknown error.";
}

modNetSocket::~modNetSocket() {
    // Connections end before the service object; this only tidies up after a leak.
    if (!registered_.empty()) {
        // Routing is removed before the channel is destroyed, so no notification can reach this
        // object while it is being destroyed.
        api_.routeChannel(nullptr);
        api_.destroyChannel();
    }
    // Any error from cleanup here is ignored.
    if (serviceStarted_)
        api_.cleanup();
}

void modNetSocket::InitiateProcesses() {
    // Counted on every call, even when the service is already started, so that each
    // FinalizeProcesses pairs with one InitiateProcesses.
    ++instanceCount_;
    if (serviceStarted_)
        return;
    serviceStarted_ = true;
    if (const int32_t code = api_.startup(); code != 0) {
        // Undone, so that a connection made later tries the start again.
        serviceStarted_ = false;
        --instanceCount_;
        throw NetError(code, "modNetSocket.InitiateProcesses", SocketErrorText(code));
    }
}

void modNetSocket::FinalizeProcesses() {
    --instanceCount_;
    // Only the call that brings the count to zero stops the service.
    if (instanceCount_ != 0 || !serviceStarted_)
        return;
    // On a failed cleanup the count is already lowered, but serviceStarted_ and both registries
    // are left as they were when the exception is thrown.
    if (api_.cleanup() != 0) {
        const int32_t code = api_.lastError();
        throw NetError(code, "modNetSocket.FinalizeProcesses", SocketErrorText(code));
    }
    sockets_.clear();
    lookups_.clear();
    serviceStarted_ = false;
}

void modNetSocket::CreateWinsockMessageWindow() {
    // A failure to create the channel is reported as out of memory, under the name of
    // RegisterSocket, its caller.
    if (!api_.createChannel())
        throw NetError(kErrOutOfMemory, "modNetSocket.RegisterSocket", kTextOutOfMemory);
}

void modNetSocket::DestroyWinsockMessageWindow() {
    // When no channel exists this does nothing.
    if (api_.hasChannel() && !api_.destroyChannel())
        throw NetError(kErrOutOfMemory, "modNetSocket.DestroyWinsockMessageWindow",
                       kTextOutOfMemory);
}

bool modNetSocket::RegisterSocket(NativeSocket s, NetSocketOwner* owner, bool notify) {
    // registered_ decides the channel's lifetime: the first socket creates the channel and routes
    // it to this object, and UnregisterSocket of the last one destroys it.
    if (registered_.empty()) {
        CreateWinsockMessageWindow();
        api_.routeChannel(this);
    }
    addRow(sockets_, s, owner);
    // With notify false no events are selected, but the socket is still registered.
    if (notify && api_.selectEvents(s) != 0) {
        const int32_t code = api_.lastError();
        throw NetError(code, "modNetSocket.RegisterSocket", SocketErrorText(code));
    }
    // The socket counts towards the channel's lifetime only once event selection has not thrown.
    registered_.insert(s);
    return true;
}

void modNetSocket::UnregisterSocket(NativeSocket s) {
    freeRow(sockets_, s);
    registered_.erase(s);
    // While any socket remains registered, the channel and all rows stay.
    if (!registered_.empty())
        return;
    sockets_.clear();
    // The lookup rows are cleared as well, so lookups still running lose their owners.
    lookups_.clear();
    // An error while tearing down the channel does not reach the caller.
    try {
        api_.routeChannel(nullptr);
        DestroyWinsockMessageWindow();
    } catch (const NetError&) {
    }
}

LookupHandle modNetSocket::StartLookup(const std::string& host, std::shared_ptr<LookupArea> area,
                                       NetSocketOwner* owner) {
    const LookupHandle handle = api_.startLookup(host, std::move(area));
    // A handle of 0 means the lookup did not start; it is returned without being recorded.
    if (handle != 0)
        addRow(lookups_, handle, owner);
    return handle;
}

void modNetSocket::UnregisterLookup(LookupHandle handle) {
    // Lookups are only freed here; nothing in registered_ depends on them.
    freeRow(lookups_, handle);
}

NetSocketOwner* modNetSocket::socketOwner(NativeSocket s) const {
    return findOwner(sockets_, s);
}

void modNetSocket::ReassignSocket(NativeSocket s, NetSocketOwner* owner) {
    for (auto& row : sockets_) {
        // Only the first matching row changes; a socket without a row is left as it is.
        if (row.handle == s && s != -1) {
            row.owner = owner;
            return;
        }
    }
}

bool modNetSocket::dispatch(int32_t hwnd, int32_t uMsg, int32_t wParam, int32_t lParam) noexcept {
    NetSocketOwner* owner = nullptr;
    // wParam carries the lookup or socket handle. Any other message, or a handle without an owner,
    // returns false.
    if (uMsg == kLookupMessage)
        owner = findOwner(lookups_, wParam);
    else if (uMsg == kSocketMessage)
        owner = findOwner(sockets_, wParam);
    if (!owner)
        return false;
    try {
        // dispatch is noexcept, so any exception from the owner is caught here. A result of true
        // means an owner was found, not that it succeeded.
        owner->WndProc(hwnd, uMsg, wParam, lParam);
    } catch (...) {
        // An owner's failure inside a notification goes no further.
    }
    return true;
}

} // namespace keelhold
