// BSD sockets with Windows Sockets error codes; poll() readiness turned into the one-shot
// socket notifications that WSAAsyncSelect would post; lookups on worker threads.
#include "platform/posix/PosixSocketApi.h"
#include "platform/posix/PosixHandles.h"
#include "services/BoundaryReport.h"
#include "services/Text.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <netdb.h>
#include <netinet/in.h>
#include <new>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace keelhold {

// Turns an errno value into the Windows Sockets code that callers compare against. Zero stays
// zero, so "no error" passes straight through. Several errno values that describe one condition
// share a code: for example, EMFILE and ENFILE both give 10024, and ESHUTDOWN and EPIPE both give
// 10058.
int32_t socketErrorFromErrno(int error) {
    switch (error) {
    case 0:
        return 0;
    case EINTR:
        return 10004;
    case EACCES:
    case EPERM:
        return 10013;
    case EFAULT:
        return 10014;
    case EINVAL:
        return 10022;
    case EMFILE:
    case ENFILE:
        return 10024;
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EAGAIN:
        return 10035;
    case EINPROGRESS:
        return 10036;
    case EALREADY:
        return 10037;
    case ENOTSOCK:
    case EBADF:
        return 10038;
    case EDESTADDRREQ:
        return 10039;
    case EMSGSIZE:
        return 10040;
    case EPROTOTYPE:
        return 10041;
    case ENOPROTOOPT:
        return 10042;
    case EPROTONOSUPPORT:
        return 10043;
    case ESOCKTNOSUPPORT:
        return 10044;
#if EOPNOTSUPP != ENOTSUP
    case ENOTSUP:
#endif
    case EOPNOTSUPP:
        return 10045;
    case EPFNOSUPPORT:
        return 10046;
    case EAFNOSUPPORT:
        return 10047;
    case EADDRINUSE:
        return 10048;
    case EADDRNOTAVAIL:
        return 10049;
    case ENETDOWN:
        return 10050;
    case ENETUNREACH:
        return 10051;
    case ENETRESET:
        return 10052;
    case ECONNABORTED:
        return 10053;
    case ECONNRESET:
        return 10054;
    case ENOBUFS:
    case ENOMEM:
        return 10055;
    case EISCONN:
        return 10056;
    case ENOTCONN:
        return 10057;
    case ESHUTDOWN:
    case EPIPE:
        return 10058;
    case ETIMEDOUT:
        return 10060;
    case ECONNREFUSED:
        return 10061;
    case EHOSTUNREACH:
    case EHOSTDOWN:
        return 10065;
    default:
        // Some failure the table has no name for: still an error, never "would block".
        return 10022;
    }
}

// Maps a getaddrinfo result to a code. The errno passed in matters only for EAI_SYSTEM, where the
// failure's real cause is in errno. EAI_NODATA and EAI_ADDRFAMILY may be absent from the headers,
// hence the guards. Both give 11004, the code also used when a name yields no IPv4 address. Any
// result not listed gives 11003, the same as EAI_FAIL.
int32_t socketErrorFromLookup(int result, int error) {
    switch (result) {
    case 0:
        return 0;
    case EAI_NONAME:
        return 11001;
    case EAI_AGAIN:
        return 11002;
    case EAI_FAIL:
        return 11003;
#ifdef EAI_NODATA
    case EAI_NODATA:
        return 11004;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
        return 11004;
#endif
    case EAI_MEMORY:
        return 10055;
    case EAI_SYSTEM:
        return socketErrorFromErrno(error);
    default:
        return 11003;
    }
}

namespace {

// Names under ".invalid" never resolve: answered at once without asking any resolver.
bool isInvalidName(std::string name) {
    // Trailing dots are stripped from the by-value copy, so "host.invalid." and "INVALID." are
    // caught. The suffix test needs at least one character before ".invalid", as in "a.invalid" (9
    // characters).
    while (!name.empty() && name.back() == '.')
        name.pop_back();
    return equalsIgnoringCase(name, "invalid") ||
           (name.size() > 8 && endsWithIgnoringCase(name, ".invalid"));
}

// The resolver's answer, or its failure as an error: nothing escapes to a thread entry.
LookupResult guardedLookUp(const PosixSocketApi::Resolver& resolve,
                           const std::string& host) noexcept {
    // A resolver that reports success with no addresses is turned into error 11004. After this, an
    // error of 0 always comes with at least one address, and resolveNow's front() relies on that.
    // Running out of memory maps to 10055, the same as ENOMEM; any other exception maps to 11003.
    try {
        LookupResult result = resolve(host);
        if (result.error == 0 && result.addresses.empty())
            result.error = 11004;
        return result;
    } catch (const std::bad_alloc&) {
        return {{}, 10055};
    } catch (...) {
        return {{}, 11003};
    }
}

// The caller's lookup buffer, handed out by newLookupArea. finishLookup fills it on the loop
// thread, so the worker thread never writes to it.
class PosixLookupArea final : public LookupArea {
  public:
    std::optional<uint32_t> firstAddress() const override {
        if (addresses.empty())
            return std::nullopt;
        return addresses.front();
    }
    std::vector<uint32_t> addresses;
};

// Converts host-order address and port to network order. For example, port 80 is stored as
// htons(80) in sin_port.
sockaddr_in toSockaddr(SocketAddress a) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(a.port);
    in.sin_addr.s_addr = htonl(a.address);
    return in;
}

// The inverse of toSockaddr: network order back to host order.
SocketAddress fromSockaddr(const sockaddr_in& in) {
    return {ntohl(in.sin_addr.s_addr), ntohs(in.sin_port)};
}

} // namespace

// IPv4 only. The SOCK_STREAM hint keeps getaddrinfo from repeating each address once per socket
// type. Addresses come back in host byte order, in the resolver's order. errno is read straight
// after the call so that an EAI_SYSTEM failure maps to its cause.
LookupResult lookUpHostName(const std::string& host) {
    LookupResult result;
    if (isInvalidName(host)) {
        result.error = 11001;
        return result;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    UniqueAddressList list;
    const int rc = getaddrinfo(host.c_str(), nullptr, &hints, list.put());
    if (rc != 0) {
        result.error = socketErrorFromLookup(rc, errno);
        return result;
    }
    for (const addrinfo* p = list.get(); p; p = p->ai_next) {
        if (p->ai_family == AF_INET && p->ai_addr) {
            sockaddr_in in{};
            // Copied rather than cast, so nothing depends on the alignment of ai_addr. For AF_INET
            // entries it holds a sockaddr_in.
            std::memcpy(&in, p->ai_addr, sizeof in);
            result.addresses.push_back(ntohl(in.sin_addr.s_addr));
        }
    }
    if (result.addresses.empty())
        result.error = 11004;
    return result;
}

// What the notifications of one registered socket need to know: which one-shot events are
// armed, as WSAAsyncSelect re-enables them after the matching call.
struct SocketWatch {
    // The event loop's watch for this descriptor. Its poll mask is recomputed from the flags below
    // by Impl::update.
    PosixEventLoop::WatchId id = 0;
    // A datagram socket (stream false) gets read notifications without being connected.
    bool stream = true;
    bool connecting = false;
    bool connected = false;
    bool listening = false;
    bool readEnabled = true;
    // Cleared once an accept notification is sent, and set again by accept().
    bool acceptEnabled = true;
    // Set only when send() would block; cleared when the write notification is sent.
    bool writeArmed = false;
    // Set after a close or a failed connect has been reported. From then on the socket is polled
    // for nothing.
    bool closeReported = false;
};

// Held by shared_ptr. Loop callbacks and lookup completions keep only a weak_ptr, so they do
// nothing once the PosixSocketApi has been destroyed.
struct PosixSocketApi::Impl : std::enable_shared_from_this<PosixSocketApi::Impl> {
    Impl(PosixEventLoop& l, Resolver r) : loop(l), resolver(std::move(r)) {}

    // The result is written by the worker thread. The area belongs to the caller and is filled
    // only in finishLookup.
    struct PendingLookup {
        std::shared_ptr<LookupResult> result;
        std::shared_ptr<PosixLookupArea> area;
    };

    PosixEventLoop& loop;
    const Resolver resolver;
    int32_t lastError = 0;
    // Only records createChannel and destroyChannel. Whether notifications are delivered depends
    // on sink, not on this flag.
    bool channel = false;
    NotificationSink* sink = nullptr;
    // Keyed by descriptor. The shared_ptr identity lets emit tell whether a handler closed the
    // socket and a new one was registered under the same number.
    std::map<int, std::shared_ptr<SocketWatch>> watches;
    std::map<LookupHandle, PendingLookup> lookups;
    // Only ever increases. startLookup keeps it positive, so 0 can mean failure.
    LookupHandle nextLookup = 0;

    // Must run straight after the failing call, before anything else can change errno.
    int32_t fail() {
        lastError = socketErrorFromErrno(errno);
        return -1;
    }

    SocketWatch* find(int fd) {
        auto it = watches.find(fd);
        return it == watches.end() ? nullptr : it->second.get();
    }

    // Recomputes the poll mask from the flags. POLLOUT is wanted while connecting or while a write
    // is armed. POLLIN follows acceptEnabled on a listening socket, and otherwise needs
    // readEnabled plus a connection or a datagram socket. For example, an unconnected stream
    // socket that is neither listening nor connecting polls nothing, yet stays registered.
    void update(int fd) {
        SocketWatch* w = find(fd);
        if (!w)
            return;
        short events = 0;
        if (!w->closeReported) {
            if (w->connecting || w->writeArmed)
                events |= POLLOUT;
            if (w->listening ? w->acceptEnabled : (w->readEnabled && (w->connected || !w->stream)))
                events |= POLLIN;
        }
        loop.setEvents(w->id, events);
    }

    // A receive asks for the next read notification, as Winsock re-enables FD_READ; errno of
    // the receive is kept for the caller.
    void rearmRead(int fd) {
        // update can change errno, and recv's fail() reads errno after this call, so errno is
        // restored here.
        const int saved = errno;
        if (SocketWatch* w = find(fd)) {
            w->readEnabled = true;
            update(fd);
        }
        errno = saved;
    }

    // Delivers one notification; false when the socket was closed or re-registered by it.
    bool emit(int fd, const std::shared_ptr<SocketWatch>& w, int32_t event, int32_t error) {
        // The handler may close the socket, which erases its entry, or reopen the same descriptor
        // number with a new SocketWatch. The identity check catches both cases, so the caller
        // stops touching w.
        if (sink)
            sink->dispatch(0, kSocketMessage, fd, makeNotifyParam(event, error));
        const auto it = watches.find(fd);
        return it != watches.end() && it->second == w;
    }

    // Runs on the loop thread. A connecting socket is handled alone, then a listening one;
    // otherwise read is handled before write. The shared_ptr copy keeps w alive even if a handler
    // erases the entry.
    void onReady(int fd, short revents) {
        const auto it = watches.find(fd);
        if (it == watches.end())
            return;
        const std::shared_ptr<SocketWatch> w = it->second;
        if (w->connecting) {
            if (!(revents & (POLLOUT | POLLERR | POLLHUP)))
                return;
            int err = 0;
            socklen_t len = sizeof err;
            // SO_ERROR holds the outcome of the non-blocking connect. A failure is reported once,
            // with that error, and the socket then stops being polled.
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
            w->connecting = false;
            if (err != 0) {
                w->closeReported = true;
                update(fd);
                emit(fd, w, kEventConnect, socketErrorFromErrno(err));
                return;
            }
            w->connected = true;
            update(fd);
            // As on Windows, a made connection can be written to at once.
            if (emit(fd, w, kEventConnect, 0))
                emit(fd, w, kEventWrite, 0);
            return;
        }
        if (w->listening) {
            // One accept notification at a time; the next waits for accept() to re-enable it.
            if ((revents & POLLIN) && w->acceptEnabled) {
                w->acceptEnabled = false;
                update(fd);
                emit(fd, w, kEventAccept, 0);
            }
            return;
        }
        if ((revents & (POLLIN | POLLERR | POLLHUP)) && w->readEnabled) {
            int waiting = 0;
            ioctl(fd, FIONREAD, &waiting);
            char probe;
            // For a stream socket with no bytes queued, a one-byte peek tells end of stream (0)
            // from a spurious wakeup (EAGAIN) or a broken connection (another errno). A datagram
            // socket is always treated as readable, even for an empty datagram. For example, a
            // peer shutdown gives POLLIN, FIONREAD 0 and peek 0, which is reported as a close with
            // error 0.
            const ssize_t n =
                waiting > 0 || !w->stream ? 1 : ::recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
            // Reads stay disabled until recv or recvFrom re-arms them. If the handler removed the
            // socket, nothing more is done.
            if (n > 0) {
                w->readEnabled = false;
                update(fd);
                if (!emit(fd, w, kEventRead, 0))
                    return;
            } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                // Nothing left to read: the peer closed, or the connection broke.
                const int32_t error = n == 0 ? 0 : socketErrorFromErrno(errno);
                // Reported once; update now clears the whole mask.
                w->closeReported = true;
                update(fd);
                emit(fd, w, kEventClose, error);
                return;
            }
        }
        // Reached after a read notification too, when the socket is still the same one, or after a
        // peek that would block.
        if ((revents & (POLLOUT | POLLERR | POLLHUP)) && w->writeArmed) {
            w->writeArmed = false;
            update(fd);
            emit(fd, w, kEventWrite, 0);
        }
    }

    // Runs on the loop thread, from the task posted by the worker. A cancelled handle finds no
    // entry, and its result is dropped. The length is 4 bytes per IPv4 address, so 3 addresses
    // give 12.
    void finishLookup(LookupHandle handle) {
        const auto it = lookups.find(handle);
        if (it == lookups.end())
            return; // cancelled
        // Taken out of the map and erased before dispatch, so the handler can start or cancel
        // lookups freely.
        const PendingLookup pending = std::move(it->second);
        lookups.erase(it);
        pending.area->addresses = pending.result->addresses;
        const int32_t length = static_cast<int32_t>(pending.area->addresses.size() * 4);
        if (sink)
            sink->dispatch(0, kLookupMessage, handle,
                           makeNotifyParam(length, pending.result->error));
    }
};

PosixSocketApi::PosixSocketApi(PosixEventLoop& loop, Resolver resolver)
    : impl_(std::make_shared<Impl>(loop, std::move(resolver))) {}

// Stops polling every registered socket but does not close the descriptors. Any pending lookup
// completion finds its weak pointer expired.
PosixSocketApi::~PosixSocketApi() {
    for (const auto& [fd, w] : impl_->watches)
        impl_->loop.unwatch(w->id);
}

// Nothing to set up or tear down here; both calls report success.
int32_t PosixSocketApi::startup() {
    return 0;
}
int32_t PosixSocketApi::cleanup() {
    return 0;
}
int32_t PosixSocketApi::lastError() const {
    return impl_->lastError;
}

bool PosixSocketApi::createChannel() {
    impl_->channel = true;
    return true;
}

// May be null; notifications are then dropped.
void PosixSocketApi::routeChannel(NotificationSink* sink) {
    impl_->sink = sink;
}

bool PosixSocketApi::destroyChannel() {
    impl_->channel = false;
    return true;
}

bool PosixSocketApi::hasChannel() const {
    return impl_->channel;
}

// The socket is made non-blocking on every call but registered only once. Its starting state is
// read from the socket itself: its type, whether it is listening (SO_ACCEPTCONN), and whether it
// is connected (getpeername succeeds). The watch is created with an empty mask, and update then
// sets the real one.
int32_t PosixSocketApi::selectEvents(NativeSocket s) {
    const int flags = fcntl(s, F_GETFL, 0);
    if (flags < 0 || fcntl(s, F_SETFL, flags | O_NONBLOCK) != 0)
        return impl_->fail();
    if (impl_->find(s))
        return 0;
    auto w = std::make_shared<SocketWatch>();
    int type = 0, accepting = 0;
    socklen_t len = sizeof type;
    getsockopt(s, SOL_SOCKET, SO_TYPE, &type, &len);
    len = sizeof accepting;
    getsockopt(s, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &len);
    sockaddr_in peer{};
    socklen_t peerLen = sizeof peer;
    w->stream = type == SOCK_STREAM;
    w->listening = accepting != 0;
    w->connected = getpeername(s, reinterpret_cast<sockaddr*>(&peer), &peerLen) == 0;
    std::weak_ptr<Impl> weak = impl_;
    // Captures the descriptor and a weak pointer only, so a readiness event after destruction does
    // nothing.
    w->id = impl_->loop.watch(s, 0, [weak, s](short revents) {
        if (auto impl = weak.lock())
            impl->onReady(s, revents);
    });
    impl_->watches[s] = std::move(w);
    impl_->update(s);
    return 0;
}

std::shared_ptr<LookupArea> PosixSocketApi::newLookupArea() {
    return std::make_shared<PosixLookupArea>();
}

// Only areas made by newLookupArea are accepted; any other gives 10014 and handle 0. The entry is
// recorded before the thread starts, so the completion always finds it unless it was cancelled. If
// the thread cannot be created, the entry is removed and the call fails with 10067.
LookupHandle PosixSocketApi::startLookup(const std::string& host,
                                         std::shared_ptr<LookupArea> area) {
    auto posixArea = std::dynamic_pointer_cast<PosixLookupArea>(area);
    if (!posixArea) {
        impl_->lastError = 10014;
        return 0;
    }
    // Keeps handles positive, so 0 stays free to mean failure.
    if (++impl_->nextLookup <= 0)
        impl_->nextLookup = 1;
    const LookupHandle handle = impl_->nextLookup;
    auto result = std::make_shared<LookupResult>();
    auto poster = impl_->loop.poster();
    std::weak_ptr<Impl> weak = impl_;
    auto complete = [weak, handle] {
        if (auto impl = weak.lock())
            impl->finishLookup(handle);
    };
    impl_->lookups[handle] = {result, posixArea};
    try {
        // The worker touches only its own result and the loop's queue. Its failures come
        // back as the lookup's error, completed like any other result.
        std::thread([resolver = impl_->resolver, host, result, poster, complete]() noexcept {
            *result = guardedLookUp(resolver, host);
            try {
                poster->post(complete);
            } catch (const std::exception& e) {
                // The lookup stays pending; its owner's wait is bounded (the page reader's).
                reportBoundaryFailure("lookup worker", e.what());
            } catch (...) {
                reportBoundaryFailure("lookup worker", "unknown error");
            }
        }).detach();
    } catch (const std::system_error&) {
        impl_->lookups.erase(handle);
        impl_->lastError = 10067;
        return 0;
    }
    return handle;
}

// Removes the entry only. The worker still runs, and its completion is then ignored. Unknown
// handles also return 0.
int32_t PosixSocketApi::cancelLookup(LookupHandle handle) {
    impl_->lookups.erase(handle);
    return 0;
}

// Resolves synchronously on the caller's thread. front() is reached only with error 0, which
// guardedLookUp guarantees comes with an address.
std::optional<uint32_t> PosixSocketApi::resolveNow(const std::string& host) {
    const LookupResult result = guardedLookUp(impl_->resolver, host);
    if (result.error != 0) {
        impl_->lastError = result.error;
        return std::nullopt;
    }
    return result.addresses.front();
}

std::optional<std::string> PosixSocketApi::hostName() {
    char name[256] = {};
    // One byte short of the buffer, so the final zero survives even a truncated name without a
    // terminator.
    if (gethostname(name, sizeof name - 1) != 0) {
        impl_->fail();
        return std::nullopt;
    }
    return std::string(name);
}

NativeSocket PosixSocketApi::open(SocketKind kind) {
    // IPv4 only. SOCK_CLOEXEC keeps the descriptor from passing across exec into started programs.
    const int fd = kind == SocketKind::Stream
                       ? socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP)
                       : socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) {
        impl_->fail();
        return kNoSocket;
    }
    return fd;
}

int32_t PosixSocketApi::close(NativeSocket s) {
    // Unwatched before closing, so the loop never polls a closed or reused descriptor number. An
    // emit in progress then sees the entry gone.
    if (const auto it = impl_->watches.find(s); it != impl_->watches.end()) {
        impl_->loop.unwatch(it->second->id);
        impl_->watches.erase(it);
    }
    return ::close(s) == 0 ? 0 : impl_->fail();
}

int32_t PosixSocketApi::bind(NativeSocket s, SocketAddress at) {
    const sockaddr_in in = toSockaddr(at);
    if (::bind(s, reinterpret_cast<const sockaddr*>(&in), sizeof in) != 0)
        return impl_->fail();
    return 0;
}

int32_t PosixSocketApi::connect(NativeSocket s, SocketAddress to) {
    const sockaddr_in in = toSockaddr(to);
    const int rc = ::connect(s, reinterpret_cast<const sockaddr*>(&in), sizeof in);
    // Even an immediate success marks the socket as connecting, so the outcome always arrives
    // through POLLOUT as a connect notification. This happens only if the socket is registered.
    if (rc != 0 && errno != EINPROGRESS)
        return impl_->fail();
    // Either way the outcome arrives as the connect notification.
    if (SocketWatch* w = impl_->find(s)) {
        w->connecting = true;
        impl_->update(s);
    }
    if (rc == 0)
        return 0;
    impl_->lastError = kWouldBlock; // what a non-blocking connect answers on Windows
    return -1;
}

int32_t PosixSocketApi::listen(NativeSocket s, int32_t backlog) {
    if (::listen(s, backlog) != 0)
        return impl_->fail();
    // Switches POLLIN from read to accept notifications.
    if (SocketWatch* w = impl_->find(s)) {
        w->listening = true;
        impl_->update(s);
    }
    return 0;
}

NativeSocket PosixSocketApi::accept(NativeSocket s, SocketAddress* peer) {
    sockaddr_in in{};
    socklen_t len = sizeof in;
    const int fd = accept4(s, reinterpret_cast<sockaddr*>(&in), &len, SOCK_CLOEXEC);
    // Accept notifications are re-enabled whether or not the accept succeeded. The new socket is
    // not registered; it gets notifications only after selectEvents.
    if (SocketWatch* w = impl_->find(s)) {
        w->acceptEnabled = true;
        impl_->update(s);
    }
    if (fd < 0) {
        impl_->fail();
        return kNoSocket;
    }
    if (peer)
        *peer = fromSockaddr(in);
    return fd;
}

int32_t PosixSocketApi::send(NativeSocket s, const uint8_t* data, int32_t length) {
    // MSG_NOSIGNAL turns a broken connection into an EPIPE error (10058) instead of a SIGPIPE that
    // could end the host process.
    const ssize_t n = ::send(s, data, static_cast<size_t>(length), MSG_NOSIGNAL);
    if (n >= 0)
        return static_cast<int32_t>(n);
    // Only a send that would block arms a single write notification.
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (SocketWatch* w = impl_->find(s)) {
            w->writeArmed = true;
            impl_->update(s);
        }
    }
    return impl_->fail();
}

// Sends to the given address; unlike send, a would-block here arms no write notification.
int32_t PosixSocketApi::sendTo(NativeSocket s, const uint8_t* data, int32_t length,
                               SocketAddress to) {
    const sockaddr_in in = toSockaddr(to);
    const ssize_t n = ::sendto(s, data, static_cast<size_t>(length), MSG_NOSIGNAL,
                               reinterpret_cast<const sockaddr*>(&in), sizeof in);
    if (n < 0)
        return impl_->fail();
    return static_cast<int32_t>(n);
}

int32_t PosixSocketApi::recv(NativeSocket s, uint8_t* data, int32_t length, bool peek) {
    const ssize_t n = ::recv(s, data, static_cast<size_t>(length), peek ? MSG_PEEK : 0);
    // Any receive, a peek included, re-arms the read notification, whatever its outcome.
    impl_->rearmRead(s);
    if (n < 0)
        return impl_->fail();
    return static_cast<int32_t>(n);
}

int32_t PosixSocketApi::recvFrom(NativeSocket s, uint8_t* data, int32_t length, bool peek,
                                 SocketAddress* from) {
    sockaddr_in in{};
    socklen_t len = sizeof in;
    uint8_t none = 0;
    // MSG_TRUNC makes recvfrom return the datagram's full length. For example, a 1200-byte
    // datagram read into 512 bytes gives n = 1200: the first 512 bytes and the sender are filled
    // in, and the call fails with kMessageTooLong. A zero length still passes a valid pointer.
    const ssize_t n =
        ::recvfrom(s, length > 0 ? data : &none, static_cast<size_t>(length),
                   MSG_TRUNC | (peek ? MSG_PEEK : 0), reinterpret_cast<sockaddr*>(&in), &len);
    impl_->rearmRead(s);
    if (n < 0)
        return impl_->fail();
    if (from)
        *from = fromSockaddr(in);
    if (n > length) {
        impl_->lastError = kMessageTooLong;
        return -1;
    }
    return static_cast<int32_t>(n);
}

// For LargestDatagram, SO_TYPE is queried only to check that the descriptor is a socket. The
// answer is 65535 minus 20 bytes of IPv4 header and 8 bytes of UDP header, which is 65507.
std::optional<int32_t> PosixSocketApi::sizeOption(NativeSocket s, SocketSizeOption option) {
    int value = 0;
    socklen_t len = sizeof value;
    const int name = option == SocketSizeOption::SendBuffer      ? SO_SNDBUF
                     : option == SocketSizeOption::ReceiveBuffer ? SO_RCVBUF
                                                                 : SO_TYPE;
    if (getsockopt(s, SOL_SOCKET, name, &value, &len) != 0) {
        impl_->fail();
        return std::nullopt;
    }
    // No option tells the largest datagram here: that of IPv4 over UDP.
    if (option == SocketSizeOption::LargestDatagram)
        return 65507;
    return value;
}

int32_t PosixSocketApi::setBroadcast(NativeSocket s, bool on) {
    const int value = on ? 1 : 0;
    if (setsockopt(s, SOL_SOCKET, SO_BROADCAST, &value, sizeof value) != 0)
        return impl_->fail();
    return 0;
}

// The number of bytes queued for reading, from FIONREAD.
std::optional<int32_t> PosixSocketApi::bytesWaiting(NativeSocket s) {
    int waiting = 0;
    if (ioctl(s, FIONREAD, &waiting) != 0) {
        impl_->fail();
        return std::nullopt;
    }
    return waiting;
}

std::optional<SocketAddress> PosixSocketApi::localAddress(NativeSocket s) {
    sockaddr_in in{};
    socklen_t len = sizeof in;
    if (getsockname(s, reinterpret_cast<sockaddr*>(&in), &len) != 0) {
        impl_->fail();
        return std::nullopt;
    }
    return fromSockaddr(in);
}

std::optional<SocketAddress> PosixSocketApi::peerAddress(NativeSocket s) {
    sockaddr_in in{};
    socklen_t len = sizeof in;
    if (getpeername(s, reinterpret_cast<sockaddr*>(&in), &len) != 0) {
        impl_->fail();
        return std::nullopt;
    }
    return fromSockaddr(in);
}

// Turns UTF-8 into single bytes, Latin-1 style. ASCII passes through unchanged. C3 A9 gives (0x03
// << 6) | 0x29 = 0xE9. Any other sequence becomes one '?': its lead byte and up to three
// continuation bytes are consumed, so E2 82 AC gives a single '?', and a stray continuation byte
// also gives one '?'.
std::vector<uint8_t> PosixSocketApi::textToBytes(std::string_view text) {
    std::vector<uint8_t> out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out.push_back(c);
            ++i;
            continue;
        }
        // A two-byte form of U+0080..U+00FF is that byte; anything else has no byte.
        if ((c == 0xC2 || c == 0xC3) && i + 1 < text.size() &&
            (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
            out.push_back(static_cast<uint8_t>(((c & 0x1F) << 6) |
                                               (static_cast<unsigned char>(text[i + 1]) & 0x3F)));
            i += 2;
            continue;
        }
        size_t length = 1;
        if (c >= 0xC0 && c < 0xE0)
            length = 2;
        else if (c >= 0xE0 && c < 0xF0)
            length = 3;
        else if (c >= 0xF0 && c < 0xF8)
            length = 4;
        size_t j = 1;
        while (j < length && i + j < text.size() &&
               (static_cast<unsigned char>(text[i + j]) & 0xC0) == 0x80)
            ++j;
        out.push_back('?');
        i += j;
    }
    return out;
}

// The inverse of textToBytes. Each byte of 0x80 or more becomes two UTF-8 bytes, so 0xE9 gives C3
// A9, which textToBytes turns back into 0xE9.
std::string PosixSocketApi::bytesToText(const uint8_t* data, size_t length) {
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        const uint8_t b = data[i];
        if (b < 0x80) {
            out += static_cast<char>(b);
        } else {
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

} // namespace keelhold
