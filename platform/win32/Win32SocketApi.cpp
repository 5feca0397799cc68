// Winsock calls, the hidden message window whose messages are routed through the socket
// service's dispatcher, and the lookup result areas.
#include <winsock2.h>
#include <windows.h>

#include "platform/win32/Win32SocketApi.h"

#include <cstring>
#include <map>

#include "platform/win32/Handles.h"
#include "platform/win32/Utf.h"

namespace keelhold {

namespace {

// A socket travels as a 32-bit NativeSocket. It is widened back through uint32_t so a 64-bit
// SOCKET gets no sign extension.
SOCKET toSocket(NativeSocket s) {
    return static_cast<SOCKET>(static_cast<uint32_t>(s));
}

// INVALID_SOCKET becomes kNoSocket, so callers test a single sentinel.
NativeSocket fromSocket(SOCKET s) {
    return s == INVALID_SOCKET ? kNoSocket : static_cast<NativeSocket>(s);
}

sockaddr_in toSockaddr(SocketAddress a) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(a.port);
    in.sin_addr.s_addr = htonl(a.address);
    return in;
}

SocketAddress fromSockaddr(const sockaddr_in& in) {
    return {ntohl(in.sin_addr.s_addr), ntohs(in.sin_port)};
}

// Converts UTF-8 to UTF-16, then to the ANSI code page, using a sizing call followed by a filling
// call. Empty input, or a conversion that reports no size, yields an empty string.
std::string toAnsi(std::string_view utf8) {
    const std::wstring wide = toWide(utf8);
    if (wide.empty())
        return {};
    const int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                            nullptr, nullptr);
    return out;
}

// The reverse of toAnsi: ANSI code page to UTF-16 to UTF-8. An empty input or a failed sizing call
// gives an empty string.
std::string fromAnsi(const char* data, size_t length) {
    if (length == 0)
        return {};
    const int n = MultiByteToWideChar(CP_ACP, 0, data, static_cast<int>(length), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_ACP, 0, data, static_cast<int>(length), wide.data(), n);
    return toUtf8(wide);
}

// Only an IPv4 entry of 4-byte addresses with at least one address yields a value. The first
// address is copied with memcpy, which assumes nothing about its alignment, and is returned in
// host order.
std::optional<uint32_t> firstAddressOf(const hostent* he) {
    if (!he || he->h_addrtype != AF_INET || he->h_length != 4 || !he->h_addr_list ||
        !he->h_addr_list[0])
        return std::nullopt;
    in_addr a;
    std::memcpy(&a, he->h_addr_list[0], sizeof a);
    return ntohl(a.s_addr);
}

// The fixed 1024-byte area WSAAsyncGetHostByName writes a HOSTENT into.
class Win32LookupArea final : public LookupArea {
  public:
    // The memory is locked once for the area's whole life. If allocation or locking fails, valid()
    // is false and newLookupArea returns nothing.
    Win32LookupArea() : memory_(GlobalAlloc(GMEM_FIXED, MAXGETHOSTSTRUCT)) {
        if (memory_)
            bytes_ = static_cast<char*>(GlobalLock(memory_.get()));
    }
    ~Win32LookupArea() override {
        if (memory_)
            GlobalUnlock(memory_.get());
    }
    bool valid() const { return bytes_ != nullptr; }
    char* bytes() { return bytes_; }
    // Called by channelProc only when the completion message reports no error. Until then
    // firstAddress returns nothing, even though Winsock may already have written bytes here.
    void markReady() { ready_ = true; }
    // A lookup that may still write here: the area is given up instead of freed.
    void abandon() {
        // release leaves the block allocated but unowned, so a late write from Winsock still lands
        // in live memory. With memory_ emptied, the destructor also skips GlobalUnlock.
        memory_.release();
        bytes_ = nullptr;
    }
    std::optional<uint32_t> firstAddress() const override {
        if (!ready_ || !bytes_)
            return std::nullopt;
        return firstAddressOf(reinterpret_cast<const hostent*>(bytes_));
    }

  private:
    UniqueHglobal memory_;
    char* bytes_ = nullptr;
    bool ready_ = false;
};

} // namespace

// State shared by the public methods and the window procedure. channelProc finds it through the
// window's GWLP_USERDATA, which routeChannel sets.
struct Win32SocketApi::Impl {
    // The Winsock error of the last call that failed, as read by Win32SocketApi::lastError.
    // Successful calls leave it unchanged.
    int32_t lastError = 0;
    UniqueHwnd window;
    // The window's own procedure, saved while the window is subclassed. It is non-null exactly
    // while channelProc is installed.
    WNDPROC previousProc = nullptr;
    NotificationSink* sink = nullptr;
    // Areas of lookups that may still be written, by request handle. A cancelled lookup
    // can still complete (WSACancelAsyncRequest may come too late), so its area stays here
    // until its message has arrived.
    std::map<HANDLE, std::shared_ptr<Win32LookupArea>> inFlight;

    // Saves WSAGetLastError and returns -1, so a failing call can end with return impl_->fail().
    int32_t fail() {
        lastError = WSAGetLastError();
        return -1;
    }

    // For kLookupMessage, wParam is the request handle. Its area leaves inFlight before dispatch,
    // and it is marked ready only if lParam carries no error. Once finished goes out of scope, the
    // area is freed unless the owner still holds it. Messages the sink does not take go on to the
    // saved procedure.
    static LRESULT CALLBACK channelProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<Impl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (!self)
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        std::shared_ptr<Win32LookupArea> finished;
        if (msg == kLookupMessage) {
            const auto it = self->inFlight.find(reinterpret_cast<HANDLE>(wParam));
            if (it != self->inFlight.end()) {
                finished = std::move(it->second);
                self->inFlight.erase(it);
                if (WSAGETASYNCERROR(lParam) == 0)
                    finished->markReady();
            }
        }
        // The dispatcher catches whatever an owner throws: nothing unwinds through here.
        if (self->sink &&
            self->sink->dispatch(static_cast<int32_t>(reinterpret_cast<intptr_t>(hwnd)),
                                 static_cast<int32_t>(msg), static_cast<int32_t>(wParam),
                                 static_cast<int32_t>(lParam)))
            return 0;
        return CallWindowProcW(self->previousProc, hwnd, msg, wParam, lParam);
    }
};

Win32SocketApi::Win32SocketApi() : impl_(std::make_unique<Impl>()) {}

// The order matters. Unhooking first stops channelProc from reaching this Impl; then the window is
// destroyed. Areas still in flight are abandoned, so pending lookups never write into freed
// memory.
Win32SocketApi::~Win32SocketApi() {
    routeChannel(nullptr);
    impl_->window.reset();
    for (auto& [handle, area] : impl_->inFlight)
        area->abandon();
}

// Requests Winsock 1.1 and returns WSAStartup's own error code; it does not set lastError.
int32_t Win32SocketApi::startup() {
    WSADATA data;
    return WSAStartup(MAKEWORD(1, 1), &data);
}

int32_t Win32SocketApi::cleanup() {
    return WSACleanup() == 0 ? 0 : impl_->fail();
}

int32_t Win32SocketApi::lastError() const {
    return impl_->lastError;
}

// Keeps an existing window. The predefined STATIC class needs no registration, and the window is
// made with no parent and without WS_VISIBLE.
bool Win32SocketApi::createChannel() {
    if (impl_->window)
        return true;
    impl_->window.reset(CreateWindowExW(0, L"STATIC", L"SOCKET_WINDOW", 0, 0, 0, 0, 0, nullptr,
                                        nullptr, GetModuleHandleW(nullptr), nullptr));
    return static_cast<bool>(impl_->window);
}

// The window is subclassed only once. Calling with a sink while already hooked just swaps the
// sink, and calling with null restores the saved procedure and clears USERDATA. Without a window
// only the sink is stored, so routeChannel must be called again after createChannel to hook it.
void Win32SocketApi::routeChannel(NotificationSink* sink) {
    impl_->sink = sink;
    HWND hwnd = impl_->window.get();
    if (!hwnd)
        return;
    if (sink && !impl_->previousProc) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(impl_.get()));
        impl_->previousProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Impl::channelProc)));
    } else if (!sink && impl_->previousProc) {
        SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(impl_->previousProc));
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        impl_->previousProc = nullptr;
    }
}

bool Win32SocketApi::destroyChannel() {
    if (!impl_->window)
        return true;
    routeChannel(nullptr);
    // The window leaves its owner only once it is gone; one that stays is tried again later.
    if (!DestroyWindow(impl_->window.get()))
        return false;
    // DestroyWindow has already ended the window, so ownership is dropped without destroying it a
    // second time.
    impl_->window.release();
    return true;
}

bool Win32SocketApi::hasChannel() const {
    return static_cast<bool>(impl_->window);
}

// WSAAsyncSelect puts the socket in non-blocking mode and has these five events posted to the
// window as kSocketMessage. Without a window the call fails with WSAEINVAL.
int32_t Win32SocketApi::selectEvents(NativeSocket s) {
    if (!impl_->window) {
        impl_->lastError = WSAEINVAL;
        return -1;
    }
    if (WSAAsyncSelect(toSocket(s), impl_->window.get(), kSocketMessage,
                       FD_READ | FD_WRITE | FD_ACCEPT | FD_CONNECT | FD_CLOSE) != 0)
        return impl_->fail();
    return 0;
}

std::shared_ptr<LookupArea> Win32SocketApi::newLookupArea() {
    auto area = std::make_shared<Win32LookupArea>();
    if (!area->valid())
        return nullptr;
    return area;
}

// Only an area made by newLookupArea is accepted. The return value is 0 on failure; otherwise it
// is the request HANDLE, which is also the inFlight key and arrives later as wParam with
// kLookupMessage.
LookupHandle Win32SocketApi::startLookup(const std::string& host,
                                         std::shared_ptr<LookupArea> area) {
    auto winArea = std::dynamic_pointer_cast<Win32LookupArea>(area);
    if (!winArea || !impl_->window) {
        impl_->lastError = WSAEINVAL;
        return 0;
    }
    const std::string ansi = toAnsi(host);
    HANDLE handle = WSAAsyncGetHostByName(impl_->window.get(), kLookupMessage, ansi.c_str(),
                                          winArea->bytes(), MAXGETHOSTSTRUCT);
    if (!handle) {
        impl_->fail();
        return 0;
    }
    // inFlight holds a reference, so the area outlives the caller's own reference until the
    // completion message arrives.
    impl_->inFlight[handle] = std::move(winArea);
    return static_cast<LookupHandle>(reinterpret_cast<intptr_t>(handle));
}

// Leaves the area alone. A cancelled request's area leaves inFlight only through channelProc or
// the destructor.
int32_t Win32SocketApi::cancelLookup(LookupHandle handle) {
    if (WSACancelAsyncRequest(reinterpret_cast<HANDLE>(static_cast<intptr_t>(handle))) != 0)
        return impl_->fail();
    return 0;
}

// Resolves host synchronously. A host entry with no usable IPv4 address returns nothing and sets
// the error to WSANO_DATA.
std::optional<uint32_t> Win32SocketApi::resolveNow(const std::string& host) {
    const hostent* he = gethostbyname(toAnsi(host).c_str());
    if (!he) {
        impl_->fail();
        return std::nullopt;
    }
    const auto address = firstAddressOf(he);
    if (!address)
        impl_->lastError = WSANO_DATA;
    return address;
}

// One byte is held back from gethostname so the zero-filled array always stays terminated for
// strlen.
std::optional<std::string> Win32SocketApi::hostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) {
        impl_->fail();
        return std::nullopt;
    }
    return fromAnsi(name, std::strlen(name));
}

NativeSocket Win32SocketApi::open(SocketKind kind) {
    const SOCKET s = kind == SocketKind::Stream ? socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)
                                                : socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET)
        impl_->fail();
    return fromSocket(s);
}

int32_t Win32SocketApi::close(NativeSocket s) {
    return closesocket(toSocket(s)) == 0 ? 0 : impl_->fail();
}

int32_t Win32SocketApi::bind(NativeSocket s, SocketAddress at) {
    const sockaddr_in in = toSockaddr(at);
    return ::bind(toSocket(s), reinterpret_cast<const sockaddr*>(&in), sizeof in) == 0
               ? 0
               : impl_->fail();
}

int32_t Win32SocketApi::connect(NativeSocket s, SocketAddress to) {
    const sockaddr_in in = toSockaddr(to);
    return ::connect(toSocket(s), reinterpret_cast<const sockaddr*>(&in), sizeof in) == 0
               ? 0
               : impl_->fail();
}

int32_t Win32SocketApi::listen(NativeSocket s, int32_t backlog) {
    return ::listen(toSocket(s), backlog) == 0 ? 0 : impl_->fail();
}

// peer is written only when a connection was accepted.
NativeSocket Win32SocketApi::accept(NativeSocket s, SocketAddress* peer) {
    sockaddr_in in{};
    int len = sizeof in;
    const SOCKET accepted = ::accept(toSocket(s), reinterpret_cast<sockaddr*>(&in), &len);
    if (accepted == INVALID_SOCKET) {
        impl_->fail();
        return kNoSocket;
    }
    if (peer)
        *peer = fromSockaddr(in);
    return fromSocket(accepted);
}

int32_t Win32SocketApi::send(NativeSocket s, const uint8_t* data, int32_t length) {
    const int n = ::send(toSocket(s), reinterpret_cast<const char*>(data), length, 0);
    return n == SOCKET_ERROR ? impl_->fail() : n;
}

int32_t Win32SocketApi::sendTo(NativeSocket s, const uint8_t* data, int32_t length,
                               SocketAddress to) {
    const sockaddr_in in = toSockaddr(to);
    const int n = ::sendto(toSocket(s), reinterpret_cast<const char*>(data), length, 0,
                           reinterpret_cast<const sockaddr*>(&in), sizeof in);
    return n == SOCKET_ERROR ? impl_->fail() : n;
}

// Returns the byte count, 0 when the peer has closed in order, or -1 with lastError set. With
// peek, the data stays queued.
int32_t Win32SocketApi::recv(NativeSocket s, uint8_t* data, int32_t length, bool peek) {
    const int n = ::recv(toSocket(s), reinterpret_cast<char*>(data), length, peek ? MSG_PEEK : 0);
    return n == SOCKET_ERROR ? impl_->fail() : n;
}

// A zero length still hands recvfrom a valid one-byte pointer. from is written whether or not the
// call succeeds.
int32_t Win32SocketApi::recvFrom(NativeSocket s, uint8_t* data, int32_t length, bool peek,
                                 SocketAddress* from) {
    sockaddr_in in{};
    int len = sizeof in;
    char none = 0;
    const int n = ::recvfrom(toSocket(s), length > 0 ? reinterpret_cast<char*>(data) : &none,
                             length, peek ? MSG_PEEK : 0, reinterpret_cast<sockaddr*>(&in), &len);
    if (from)
        *from = fromSockaddr(in);
    return n == SOCKET_ERROR ? impl_->fail() : n;
}

// Any option other than the send or receive buffer size reads SO_MAX_MSG_SIZE.
std::optional<int32_t> Win32SocketApi::sizeOption(NativeSocket s, SocketSizeOption option) {
    int value = 0;
    int len = sizeof value;
    const int name = option == SocketSizeOption::SendBuffer      ? SO_SNDBUF
                     : option == SocketSizeOption::ReceiveBuffer ? SO_RCVBUF
                                                                 : SO_MAX_MSG_SIZE;
    if (getsockopt(toSocket(s), SOL_SOCKET, name, reinterpret_cast<char*>(&value), &len) != 0) {
        impl_->fail();
        return std::nullopt;
    }
    return value;
}

int32_t Win32SocketApi::setBroadcast(NativeSocket s, bool on) {
    const BOOL value = on ? TRUE : FALSE;
    return setsockopt(toSocket(s), SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&value),
                      sizeof value) == 0
               ? 0
               : impl_->fail();
}

// FIONREAD reports the bytes that one recv could read now.
std::optional<int32_t> Win32SocketApi::bytesWaiting(NativeSocket s) {
    u_long waiting = 0;
    if (ioctlsocket(toSocket(s), FIONREAD, &waiting) != 0) {
        impl_->fail();
        return std::nullopt;
    }
    return static_cast<int32_t>(waiting);
}

std::optional<SocketAddress> Win32SocketApi::localAddress(NativeSocket s) {
    sockaddr_in in{};
    int len = sizeof in;
    if (getsockname(toSocket(s), reinterpret_cast<sockaddr*>(&in), &len) != 0) {
        impl_->fail();
        return std::nullopt;
    }
    return fromSockaddr(in);
}

std::optional<SocketAddress> Win32SocketApi::peerAddress(NativeSocket s) {
    sockaddr_in in{};
    int len = sizeof in;
    if (getpeername(toSocket(s), reinterpret_cast<sockaddr*>(&in), &len) != 0) {
        impl_->fail();
        return std::nullopt;
    }
    return fromSockaddr(in);
}

std::vector<uint8_t> Win32SocketApi::textToBytes(std::string_view text) {
    const std::string ansi = toAnsi(text);
    return std::vector<uint8_t>(ansi.begin(), ansi.end());
}

std::string Win32SocketApi::bytesToText(const uint8_t* data, size_t length) {
    return fromAnsi(reinterpret_cast<const char*>(data), length);
}

} // namespace keelhold
