// The connection object: its members, the notification handling and the send and receive
// buffers.
#include "net/CNetSocket.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace keelhold {

namespace {

// Binds the object makes on its own (before a connect, for UDP) take the any address: the
// system then picks the source address by route instead of the host name's first address.
constexpr const char* kAnyAddress = "0.0.0.0";

// Takes one octet of a host-order address: for 0xC0A80001, shift 24 gives "192" and shift 0 gives
// "1".
std::string pieceOf(uint32_t address, int shift) {
    return std::to_string((address >> shift) & 0xFFu);
}

} // namespace

std::optional<uint32_t> parseDottedAddress(std::string_view text) {
    uint32_t address = 0;
    size_t pos = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (pos >= text.size() || text[pos] != '.')
                return std::nullopt;
            ++pos;
        }
        size_t end = pos;
        // The scan stops after four digits. A run like "1234" then ends with end - pos == 4, which
        // the next test rejects.
        while (end < text.size() && end - pos < 4 && text[end] >= '0' && text[end] <= '9')
            ++end;
        unsigned value = 0;
        if (end == pos || end - pos > 3 ||
            std::from_chars(text.data() + pos, text.data() + end, value).ec != std::errc{} ||
            value > 255)
            return std::nullopt;
        // Each earlier part moves up one byte before the new part fills the low byte.
        address = (address << 8) | value;
        pos = end;
    }
    if (pos != text.size())
        return std::nullopt;
    return address;
}

std::string dottedAddress(uint32_t address) {
    return pieceOf(address, 24) + "." + pieceOf(address, 16) + "." + pieceOf(address, 8) + "." +
           pieceOf(address, 0);
}

// The amount taken is capped at size(), so dropping more than is queued consumes everything.
// Consumed storage is only erased once head_ passes 64 KiB and covers more than half of bytes_.
// With 200000 stored bytes, a head_ of 120000 triggers the erase, but 70000 does not. This keeps
// the cost of repeated small drops low.
void CNetSocket::ByteQueue::drop(size_t n) {
    head_ += std::min(n, size());
    if (head_ == bytes_.size()) {
        clear();
    } else if (head_ > 65536 && head_ > bytes_.size() / 2) {
        bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
    }
}

// Every object joins the service's processing here, and the destructor's FinalizeProcesses is its
// counterpart.
CNetSocket::CNetSocket(modNetSocket& service) : service_(service), api_(service.api()) {
    service_.InitiateProcesses();
}

// An accept holder skips DestroySocket. Its handle was either handed to the accepting object,
// which set it to kNoSocket, or closed by PostAccept. Errors are swallowed because a destructor
// must not throw.
CNetSocket::~CNetSocket() {
    try {
        CancelLookups();
        if (!acceptHolder_)
            DestroySocket();
    } catch (...) {
    }
    // Whatever happened above, no registry row may keep pointing at this object.
    if (SocketHandle_ != kNoSocket && service_.socketOwner(SocketHandle_) == this)
        service_.UnregisterSocket(SocketHandle_);
    // This runs even when the cleanup above threw, so each construction's InitiateProcesses is
    // matched once.
    try {
        service_.FinalizeProcesses();
    } catch (...) {
    }
}

// --- properties ---

void CNetSocket::Protocol(int32_t enmProtocol) {
    // The protocol decides which kind of socket SocketExists opens, so it can only change while
    // closed. Only the TCP and UDP values pass.
    if (State_ != sckClosed)
        throw NetError(kErrInvalidOperation, "CNetSocket.Protocol", kTextInvalidOperation);
    if (enmProtocol != sckTCPProtocol && enmProtocol != sckUDPProtocol)
        throw NetError(kErrBadArgument, "CNetSocket.Protocol", kTextBadArgument);
    Protocol_ = enmProtocol;
}

// UDP resolves RemoteHost_ again for each datagram in SendBufferedDataUDP, so it may change while
// open. TCP fixes the peer at Connect.
void CNetSocket::RemoteHost(const std::string& strHost) {
    if (Protocol_ == sckTCPProtocol && State_ != sckClosed)
        throw NetError(kErrInvalidOperation, "CNetSocket.RemoteHost", kTextInvalidOperation);
    RemoteHost_ = strHost;
}

// Zero passes here, while Connect demands 1 to 65535 for a port it is given.
void CNetSocket::RemotePort(int32_t lngPort) {
    if (Protocol_ == sckTCPProtocol && State_ != sckClosed)
        throw NetError(kErrInvalidOperation, "CNetSocket.RemotePort", kTextInvalidOperation);
    if (lngPort < 0 || lngPort > 65535)
        throw NetError(kErrBadArgument, "CNetSocket.RemotePort", kTextBadArgument);
    RemotePort_ = lngPort;
}

// A zero local port lets the system choose one at bind, and BindInternal then records the choice
// in boundPort_.
void CNetSocket::LocalPort(int32_t lngPort) {
    if (State_ != sckClosed)
        throw NetError(kErrInvalidOperation, "CNetSocket.LocalPort", kTextInvalidOperation);
    if (lngPort < 0 || lngPort > 65535)
        throw NetError(kErrBadArgument, "CNetSocket.LocalPort", kTextBadArgument);
    LocalPort_ = lngPort;
}

// While open or listening, this gives the address recorded by BindInternal. Otherwise it resolves
// the host name on every call, which can throw.
std::string CNetSocket::LocalIP() {
    if (State_ == sckOpen || State_ == sckListening)
        return LocalIP_;
    return GetLocalIP();
}

// For TCP this counts bytes already moved into recvBuffer_. For UDP it asks the system what is
// waiting, giving 0 without a socket or when the query fails.
int32_t CNetSocket::BytesReceived() {
    if (Protocol_ == sckTCPProtocol)
        return static_cast<int32_t>(recvBuffer_.size());
    if (SocketHandle_ == kNoSocket)
        return 0;
    return api_.bytesWaiting(SocketHandle_).value_or(0);
}

// --- reporting ---

void CNetSocket::RaiseSocketError(int32_t code, const char* source) {
    // Always throws. Callers such as AddressFromText rely on control never coming back.
    throw NetError(code, source, SocketErrorText(code));
}

// Unlike RaiseSocketError, this does not throw: it leaves the object in sckError and returns. An
// Error handler can set CancelDisplay to suppress the box. The object's own MessageBox is used
// before the service's.
void CNetSocket::ReportError(int32_t code, const char* source) {
    State_ = sckError;
    SocketErrorEvent e;
    e.Number = static_cast<int16_t>(code);
    e.Description = SocketErrorText(code);
    e.Source = source;
    if (auto handler = events.Error)
        handler(e);
    if (!e.CancelDisplay) {
        if (auto box = MessageBox ? MessageBox : service_.MessageBox)
            box(e.Description, e.Source);
    }
}

// --- connecting ---

void CNetSocket::Connect(std::optional<std::string> remoteHost,
                         std::optional<NetValue> remotePort) {
    // The host and port are stored before any socket work, so they stay set even if connecting
    // fails. A port outside 1 to 65535, or one that is not numeric, throws before anything opens.
    if (State_ != sckClosed)
        throw NetError(kErrInvalidOperation, "CNetSocket.Connect", kTextInvalidOperation);
    if (remoteHost)
        RemoteHost_ = *remoteHost;
    if (remotePort) {
        const auto port = numericValue(*remotePort);
        if (!port)
            throw NetError(kErrUnsupportedType, "CNetSocket.Connect", kTextUnsupportedType);
        if (*port < 1 || *port > 65535)
            throw NetError(kErrBadArgument, "CNetSocket.Connect", kTextBadArgument);
        RemotePort_ = static_cast<int32_t>(*port);
    }
    // False means the open failure was already reported through ReportError.
    if (!SocketExists())
        return;
    // For UDP there is no connection: it binds to the any address and counts as open, and
    // datagrams later go to RemoteHost_ and RemotePort_.
    if (Protocol_ == sckUDPProtocol) {
        if (BindInternal(std::nullopt, std::string(kAnyAddress)))
            State_ = sckOpen;
        return;
    }
    // A dotted address connects at once. A host name starts an asynchronous lookup and returns
    // nullopt, and PostLookup continues the connect when the answer comes.
    if (const auto address = ResolveIfHostname(RemoteHost_))
        ConnectToIP(*address);
}

// Opens the socket lazily, of the kind Protocol_ selects. It sets the chunk sizes, then registers
// the handle so notifications for it reach this object. The result is the registration's outcome.
bool CNetSocket::SocketExists() {
    if (SocketHandle_ != kNoSocket)
        return true;
    const NativeSocket s =
        api_.open(Protocol_ == sckUDPProtocol ? SocketKind::Datagram : SocketKind::Stream);
    if (s == kNoSocket) {
        ReportError(api_.lastError(), "CNetSocket.SocketExists");
        return false;
    }
    SocketHandle_ = s;
    ProcessOptions();
    return service_.RegisterSocket(s, this, true);
}

// UDP enables broadcast and uses the largest datagram size for both directions. TCP reads the
// system's receive and send buffer sizes. These sizes cap each recv and send call. Any failing
// query throws.
void CNetSocket::ProcessOptions() {
    auto query = [this](SocketSizeOption option) {
        const auto size = api_.sizeOption(SocketHandle_, option);
        if (!size)
            RaiseSocketError(api_.lastError(), "CNetSocket.ProcessOptions");
        return *size;
    };
    if (Protocol_ == sckUDPProtocol) {
        if (api_.setBroadcast(SocketHandle_, true) != 0)
            RaiseSocketError(api_.lastError(), "CNetSocket.ProcessOptions");
        recvChunk_ = sendChunk_ = query(SocketSizeOption::LargestDatagram);
    } else {
        recvChunk_ = query(SocketSizeOption::ReceiveBuffer);
        sendChunk_ = query(SocketSizeOption::SendBuffer);
    }
}

// Returns the address only for dotted text. For names it returns nullopt even when the lookup
// started, because the result arrives later through PostLookup. Failing to start the lookup is
// reported, which leaves sckError.
std::optional<uint32_t> CNetSocket::ResolveIfHostname(const std::string& host) {
    if (const auto address = parseDottedAddress(host))
        return address;
    State_ = sckResolvingHost;
    auto area = api_.newLookupArea();
    if (!area) {
        State_ = sckError;
        throw NetError(kErrOutOfMemory, "CNetSocket.ResolveIfHostname", kTextOutOfMemory);
    }
    const LookupHandle handle = service_.StartLookup(host, area, this);
    if (handle != 0) {
        pendingLookups_.push_back({handle, LookupPurpose::Connect});
        // The area must outlive the request, since PostLookup reads the answer from it.
        lookupArea_ = std::move(area);
    } else {
        ReportError(api_.lastError(), "CNetSocket.ResolveIfHostname");
    }
    return std::nullopt;
}

// Answers are ignored once the state has left sckResolvingHost, for example after CloseSck, and so
// are handles not in pendingLookups_. Only a Connect lookup goes on to connect or report.
void CNetSocket::PostLookup(LookupHandle handle, int32_t error) {
    if (State_ != sckResolvingHost)
        return;
    const auto it = std::find_if(pendingLookups_.begin(), pendingLookups_.end(),
                                 [handle](const PendingLookup& p) { return p.handle == handle; });
    if (it == pendingLookups_.end())
        return;
    const LookupPurpose purpose = it->purpose;
    pendingLookups_.erase(it);
    if (error != 0) {
        lookupArea_.reset();
        if (purpose == LookupPurpose::Connect)
            ReportError(error, "CNetSocket.ConnectToIP");
        return;
    }
    State_ = sckHostResolved;
    const auto address = lookupArea_ ? lookupArea_->firstAddress() : std::nullopt;
    lookupArea_.reset();
    if (!address) {
        // Answered without an IPv4 address.
        ReportError(11004, "CNetSocket.ConnectToIP");
        return;
    }
    if (purpose == LookupPurpose::Connect)
        ConnectToIP(*address);
}

// Binding to the any address first lets the system pick the source address by route. The connect
// is non-blocking: a zero result or would-block leaves sckConnecting, and kEventConnect in
// PostSocket completes it.
void CNetSocket::ConnectToIP(uint32_t address) {
    if (!BindInternal(std::nullopt, std::string(kAnyAddress)))
        return;
    State_ = sckConnecting;
    if (api_.connect(SocketHandle_, {address, static_cast<uint16_t>(RemotePort_)}) == 0)
        return;
    const int32_t code = api_.lastError();
    if (code == kWouldBlock)
        return;
    // This code throws to the caller instead of being reported, so the ReportError below never
    // runs for it.
    if (code == kAddressNotAvailable)
        RaiseSocketError(code, "CNetSocket.ConnectToIP");
    ReportError(code, "CNetSocket.ConnectToIP");
}

// An object already open returns true without binding again, which lets UDP send repeatedly after
// its first bind. A given port overrides LocalPort_, and an absent or empty address means the host
// name's address. The address is parsed before the socket opens, so bad text fails without
// creating one.
bool CNetSocket::BindInternal(std::optional<NetValue> port, std::optional<std::string> address,
                              const char* source) {
    if (State_ == sckOpen)
        return true;
    int32_t localPort = LocalPort_;
    if (port) {
        const auto n = numericValue(*port);
        if (!n)
            throw NetError(kErrUnsupportedType, source, kTextUnsupportedType);
        if (*n < 0 || *n > 65535)
            throw NetError(kErrBadArgument, source, kTextBadArgument);
        localPort = static_cast<int32_t>(*n);
    }
    const std::string text = (!address || address->empty()) ? GetLocalIP() : *address;
    SocketAddress at;
    try {
        at = AddressFromText(text);
    } catch (const NetError&) {
        throw NetError(kErrBadArgument, source, kTextInvalidArgument);
    }
    if (!SocketExists())
        return false;
    // AddressFromText always returns port 0, so the local port is applied here.
    at.port = static_cast<uint16_t>(localPort);
    if (api_.bind(SocketHandle_, at) != 0)
        RaiseSocketError(api_.lastError(), source);
    LocalIP_ = dottedAddress(at.address);
    // With port 0, LocalPort_ stays 0 and the port the system chose, for example 50123, goes to
    // boundPort_.
    if (localPort != 0) {
        LocalPort_ = localPort;
    } else {
        const auto bound = api_.localAddress(SocketHandle_);
        if (!bound)
            RaiseSocketError(api_.lastError(), source);
        boundPort_ = bound->port;
    }
    return true;
}

// Dotted text is parsed without a lookup, and anything else goes through a blocking resolve. Each
// failure throws, so the function never falls off its end.
SocketAddress CNetSocket::AddressFromText(const std::string& text) {
    if (text.empty())
        RaiseSocketError(kAddressFamilyNotSupported, "CNetSocket.AddressFromText");
    if (const auto dotted = parseDottedAddress(text))
        return {*dotted, 0};
    if (const auto found = api_.resolveNow(text))
        return {*found, 0};
    RaiseSocketError(api_.lastError(), "CNetSocket.AddressFromText");
}

// Uses the first address the blocking resolve of this machine's own host name returns.
std::string CNetSocket::GetLocalIP() {
    const std::string name = GetLocalHostName();
    const auto address = api_.resolveNow(name);
    if (!address)
        RaiseSocketError(api_.lastError(), "CNetSocket.GetLocalIP");
    return dottedAddress(*address);
}

std::string CNetSocket::GetLocalHostName() {
    const auto name = api_.hostName();
    if (!name)
        RaiseSocketError(api_.lastError(), "CNetSocket.GetLocalHostName");
    return *name;
}

// --- binding, listening, accepting ---

void CNetSocket::Bind(std::optional<NetValue> localPort, std::optional<std::string> localIP) {
    // A successful bind moves the object to sckOpen, from which UDP can send or TCP can Listen.
    if (State_ != sckClosed)
        throw NetError(kErrInvalidOperation, "CNetSocket.Bind", kTextInvalidOperation);
    if (BindInternal(std::move(localPort), std::move(localIP)))
        State_ = sckOpen;
}

// From sckOpen, BindInternal returns at once and keeps the earlier bind. From sckClosed it binds
// LocalPort_ on the host name's address. The backlog is 5.
void CNetSocket::Listen() {
    if (State_ != sckClosed && State_ != sckOpen)
        throw NetError(kErrInvalidOperation, "CNetSocket.Listen", kTextInvalidOperation);
    if (!SocketExists() || !BindInternal(std::nullopt, std::nullopt))
        return;
    if (api_.listen(SocketHandle_, 5) != 0)
        RaiseSocketError(api_.lastError(), "CNetSocket.Listen");
    State_ = sckListening;
}

// Each pending connection is accepted into a temporary holder object. The ConnectionRequest
// handler receives the native handle as the request ID and may pass it to Accept on another closed
// object. During the event, the listener's remote properties show the peer. Afterwards they are
// restored, and an untaken connection is closed before the holder is destroyed.
void CNetSocket::PostAccept() {
    SocketAddress peer;
    const NativeSocket s = api_.accept(SocketHandle_, &peer);
    if (s == kNoSocket)
        RaiseSocketError(api_.lastError(), "CNetSocket.PostSocket");
    std::unique_ptr<CNetSocket> holder;
    try {
        // If the holder cannot be built, the accepted handle is closed so it does not leak.
        holder = std::make_unique<CNetSocket>(service_);
    } catch (...) {
        api_.close(s);
        throw;
    }
    // These flags let Accept find the holder and make its destructor skip DestroySocket.
    holder->acceptHolder_ = true;
    holder->SocketHandle_ = s;
    holder->State_ = sckConnected;
    holder->RemoteHostIP_ = dottedAddress(peer.address);
    holder->RemotePort_ = peer.port;

    auto savedHost = RemoteHost_;
    auto savedHostIP = RemoteHostIP_;
    const int32_t savedPort = RemotePort_;
    // Restores only while still listening. A handler that closed or reused the listener keeps
    // whatever it set.
    auto restore = [&] {
        if (State_ == sckListening) {
            RemoteHost_ = savedHost;
            RemoteHostIP_ = savedHostIP;
            RemotePort_ = savedPort;
        }
    };
    // A connection nobody takes over is closed after the event.
    auto closeUntaken = [&] {
        // Accept sets the holder's handle to kNoSocket when it takes over, so there is nothing to
        // close.
        if (holder->takenOver_ || holder->SocketHandle_ == kNoSocket)
            return;
        api_.close(holder->SocketHandle_);
        // Unregisters only when the registry row still names the holder, not an object that took
        // it over.
        if (service_.socketOwner(holder->SocketHandle_) == holder.get())
            service_.UnregisterSocket(holder->SocketHandle_);
        holder->SocketHandle_ = kNoSocket;
    };
    try {
        holder->ProcessOptions();
        // Until Accept reassigns the row, notifications for the new connection reach the holder,
        // which buffers any data that arrives.
        service_.RegisterSocket(s, holder.get(), true);
        RemoteHost_.clear();
        RemoteHostIP_ = holder->RemoteHostIP_;
        RemotePort_ = holder->RemotePort_;
        if (auto handler = events.ConnectionRequest)
            handler(static_cast<int32_t>(s));
    } catch (...) {
        restore();
        closeUntaken();
        throw;
    }
    restore();
    closeUntaken();
}

// Takes over a holder's connection by request ID. The holder must exist, be an accept holder, not
// be taken already, and not be this object. The holder's handle is cleared first so its cleanup
// cannot close the socket now owned here. Address queries that fail keep the previous values.
void CNetSocket::Accept(int32_t requestID) {
    if (State_ != sckClosed)
        throw NetError(kErrInvalidOperation, "CNetSocket.Accept", kTextInvalidOperation);
    auto* holder = dynamic_cast<CNetSocket*>(service_.socketOwner(requestID));
    if (!holder || !holder->acceptHolder_ || holder->takenOver_ || holder == this)
        throw NetError(kErrWrongProtocolOrState, "CNetSocket.Accept", kTextWrongProtocolOrState);
    holder->takenOver_ = true;
    holder->SocketHandle_ = kNoSocket;
    SocketHandle_ = requestID;
    // An accepted connection is always TCP, whatever protocol this object had.
    Protocol_ = sckTCPProtocol;
    service_.ReassignSocket(requestID, this);
    ProcessOptions();
    if (const auto local = api_.localAddress(SocketHandle_)) {
        LocalIP_ = dottedAddress(local->address);
        boundPort_ = local->port;
    }
    if (const auto peer = api_.peerAddress(SocketHandle_)) {
        RemoteHostIP_ = dottedAddress(peer->address);
        RemotePort_ = peer->port;
    }
    State_ = sckConnected;
    // Data the holder buffered during ConnectionRequest is moved over and announced, so nothing
    // read early is lost.
    if (!holder->recvBuffer_.empty()) {
        recvBuffer_.append(holder->recvBuffer_.data(), holder->recvBuffer_.size());
        holder->recvBuffer_.clear();
        if (auto handler = events.DataArrival)
            handler(static_cast<int32_t>(recvBuffer_.size()));
    }
    // The peer may have closed while the holder still had the connection. The sckConnected test
    // skips the close event if the DataArrival handler already closed this object.
    if (holder->State_ == sckClosing && State_ == sckConnected) {
        State_ = sckClosing;
        if (auto handler = events.CloseSck)
            handler();
    }
}

// --- notifications ---

void CNetSocket::WndProc(int32_t /*lngHwnd*/, int32_t uMsg, int32_t wParam, int32_t lParam) {
    // A lookup message carries the handle in wParam. A socket message carries the event in the low
    // half of lParam. Both carry the error code in the high half of lParam.
    if (uMsg == kLookupMessage)
        PostLookup(wParam, notifyHigh(lParam));
    else if (uMsg == kSocketMessage)
        PostSocket(notifyLow(lParam), notifyHigh(lParam));
}

// A notification with an error is reported and its event is not handled. Each event acts only in
// the state that expects it, so late notifications after a close do nothing.
void CNetSocket::PostSocket(int32_t event, int32_t error) {
    if (error != 0) {
        ReportError(error, "CNetSocket.PostSocket");
        return;
    }
    switch (event) {
    case kEventRead:
        if (Protocol_ == sckTCPProtocol && State_ == sckConnected) {
            if (RecvDataToBuffer() > 0)
                if (auto handler = events.DataArrival)
                    handler(static_cast<int32_t>(recvBuffer_.size()));
        } else if (Protocol_ == sckUDPProtocol && State_ == sckOpen) {
            // For UDP the datagram stays with the system until GetData or PeekData reads it. Only
            // its size is announced.
            const int32_t waiting = BytesReceived();
            if (waiting > 0)
                if (auto handler = events.DataArrival)
                    handler(waiting);
        }
        break;
    case kEventWrite:
        // A write notification means room is free after a would-block, so sending resumes from the
        // buffer's front.
        if (State_ == sckConnected && !sendBuffer_.empty())
            SendBufferedData();
        break;
    case kEventAccept:
        if (State_ == sckListening)
            PostAccept();
        break;
    case kEventConnect:
        if (State_ == sckConnecting) {
            if (const auto peer = api_.peerAddress(SocketHandle_)) {
                RemotePort_ = peer->port;
                RemoteHostIP_ = dottedAddress(peer->address);
            }
            State_ = sckConnected;
            if (auto handler = events.Connect)
                handler();
        }
        break;
    case kEventClose:
        if (State_ == sckConnected) {
            // Take what the peer sent before closing: the close can be reported while data
            // is still waiting, and in sckClosing it could no longer be read.
            int32_t took = 0;
            // Reads until the system reports nothing waiting, or a read returns no bytes.
            while (Protocol_ == sckTCPProtocol &&
                   api_.bytesWaiting(SocketHandle_).value_or(0) > 0) {
                const int32_t n = RecvDataToBuffer();
                if (n <= 0)
                    break;
                took += n;
            }
            if (took > 0)
                if (auto handler = events.DataArrival)
                    handler(static_cast<int32_t>(recvBuffer_.size()));
            // The DataArrival handler may have closed or changed the object. In that case no close
            // event follows.
            if (State_ != sckConnected)
                break;
            State_ = sckClosing;
            if (auto handler = events.CloseSck)
                handler();
        }
        break;
    default:
        break;
    }
}

// Reads at most recvChunk_ bytes, but at least one byte even when the chunk size is 0. A negative
// result sets sckError and throws. Zero appends nothing and is returned as is.
int32_t CNetSocket::RecvDataToBuffer() {
    std::vector<uint8_t> chunk(static_cast<size_t>(std::max(recvChunk_, 1)));
    const int32_t n =
        api_.recv(SocketHandle_, chunk.data(), static_cast<int32_t>(chunk.size()), false);
    if (n < 0) {
        State_ = sckError;
        RaiseSocketError(api_.lastError(), "CNetSocket.RecvDataToBuffer");
    }
    if (n > 0)
        recvBuffer_.append(chunk.data(), static_cast<size_t>(n));
    return n;
}

// --- sending ---

ByteArray CNetSocket::ValueBytes(const NetValue& data) {
    // Text goes through the API's text-to-bytes conversion, byte arrays are copied, and fixed-size
    // values use fixedBytes. Any other type throws.
    if (const auto* text = std::get_if<std::string>(&data))
        return api_.textToBytes(*text);
    if (const auto* bytes = std::get_if<ByteArray>(&data))
        return *bytes;
    if (auto fixed = fixedBytes(data))
        return std::move(*fixed);
    throw NetError(kErrUnsupportedType, "CNetSocket.SendData", kTextUnsupportedType);
}

// UDP may send from any state: it opens the socket, binds to the any address if needed, and sends
// each call's bytes as one datagram at once. Empty data sends nothing.
void CNetSocket::SendData(const NetValue& data) {
    if (Protocol_ == sckTCPProtocol && State_ != sckConnected)
        throw NetError(kErrWrongProtocolOrState, "CNetSocket.SendData", kTextWrongProtocolOrState);
    const ByteArray bytes = ValueBytes(data);
    if (bytes.empty())
        return;
    if (Protocol_ == sckUDPProtocol) {
        if (!SocketExists())
            return;
        if (State_ != sckOpen) {
            if (!BindInternal(std::nullopt, std::string(kAnyAddress)))
                return;
            State_ = sckOpen;
        }
        sendBuffer_.append(bytes.data(), bytes.size());
        SendBufferedDataUDP();
        return;
    }
    const bool wasEmpty = sendBuffer_.empty();
    sendBuffer_.append(bytes.data(), bytes.size());
    // A non-empty buffer means an earlier send is waiting for kEventWrite. Appending alone keeps
    // the bytes in order, and that pass will send them.
    if (wasEmpty)
        SendBufferedData();
}

// Sends the buffer's front in pieces of at most sendChunk_ bytes, dropping each accepted prefix.
// Would-block ends the pass, reporting bytes sent so far and bytes left, and kEventWrite resumes
// it. For 10000 bytes with an 8192 chunk, a first send of 8192 leaves 1808, and sending those
// raises SendProgress(10000, 0) and then SendComplete.
void CNetSocket::SendBufferedData() {
    int32_t sent = 0;
    while (!sendBuffer_.empty()) {
        const size_t chunk =
            std::min(sendBuffer_.size(), static_cast<size_t>(std::max(sendChunk_, 1)));
        const int32_t n = api_.send(SocketHandle_, sendBuffer_.data(), static_cast<int32_t>(chunk));
        if (n < 0) {
            const int32_t code = api_.lastError();
            if (code == kWouldBlock) {
                if (sent > 0)
                    if (auto handler = events.SendProgress)
                        handler(sent, static_cast<int32_t>(sendBuffer_.size()));
            } else {
                ReportError(code, "CNetSocket.SendBufferedData");
            }
            return;
        }
        sent += n;
        // The system may accept fewer bytes than offered, so only the accepted prefix is dropped.
        if (static_cast<size_t>(n) < sendBuffer_.size()) {
            sendBuffer_.drop(static_cast<size_t>(n));
            continue;
        }
        sendBuffer_.clear();
        if (auto handler = events.SendProgress)
            handler(sent, 0);
        if (auto handler = events.SendComplete)
            handler();
        return;
    }
}

// The destination is resolved from RemoteHost_ for each datagram, with a blocking lookup for
// names. An empty or unresolvable host throws after the datagram has already been taken from the
// buffer.
void CNetSocket::SendBufferedDataUDP() {
    // A datagram that cannot go is dropped rather than kept for a later pass.
    ByteArray datagram(sendBuffer_.data(), sendBuffer_.data() + sendBuffer_.size());
    sendBuffer_.clear();
    if (RemoteHost_.empty())
        RaiseSocketError(kAddressFamilyNotSupported, "CNetSocket.SendBufferedDataUDP");
    SocketAddress to;
    try {
        to = AddressFromText(RemoteHost_);
    } catch (const NetError&) {
        throw NetError(kErrBadArgument, "CNetSocket.SendBufferedDataUDP", kTextInvalidArgument);
    }
    to.port = static_cast<uint16_t>(RemotePort_);
    const int32_t n =
        api_.sendTo(SocketHandle_, datagram.data(), static_cast<int32_t>(datagram.size()), to);
    if (n < 0) {
        ReportError(api_.lastError(), "CNetSocket.SendBufferedDataUDP");
        return;
    }
    if (auto handler = events.SendProgress)
        handler(n, 0);
    if (auto handler = events.SendComplete)
        handler();
}

// --- receiving ---

int32_t CNetSocket::GetData(NetValue& data, std::optional<int32_t> varVarType,
                            std::optional<NetValue> maxLen) {
    // Consumes what it returns: TCP bytes leave recvBuffer_, and a UDP datagram is read off the
    // socket.
    return TakeData(data, false, "CNetSocket.GetData", varVarType, maxLen);
}

int32_t CNetSocket::PeekData(NetValue& data, std::optional<int32_t> varVarType,
                             std::optional<NetValue> maxLen) {
    // Returns the same data as GetData but leaves it in place.
    return TakeData(data, true, "CNetSocket.PeekData", varVarType, maxLen);
}

// An accept holder may be read in any state. A negative maximum throws, and a maximum that is not
// numeric means everything available.
int32_t CNetSocket::TakeData(NetValue& data, bool peek, const char* source,
                             std::optional<int32_t> varVarType, std::optional<NetValue> maxLen) {
    if (Protocol_ == sckTCPProtocol && State_ != sckConnected && !acceptHolder_)
        throw NetError(kErrWrongProtocolOrState, source, kTextWrongProtocolOrState);
    std::optional<int64_t> most;
    if (maxLen) {
        most = numericValue(*maxLen);
        if (most && *most < 0)
            throw NetError(kErrBadArgument, source, kTextBadArgument);
        if (!most)
            most = static_cast<int64_t>(BytesReceived());
    }
    return RecvData(data, peek, varVarType, most);
}

// The type comes from data's current value if it has one, else from varVarType, else a byte array.
// A fixed-size type needs its full size available, otherwise it returns 0 and leaves data
// untouched. Other types take min(available, maxLen): with 10 bytes buffered and maxLen 4, a
// string gets 4 bytes and 6 stay queued.
int32_t CNetSocket::RecvData(NetValue& data, bool peek, std::optional<int32_t> varVarType,
                             std::optional<int64_t> maxLen) {
    const bool udp = Protocol_ == sckUDPProtocol;
    const int64_t available = BytesReceived();
    int32_t kind = vbByteArray;
    if (!std::holds_alternative<std::monostate>(data))
        kind = netVarType(data);
    else if (varVarType)
        kind = *varVarType;
    if (!isSupportedVarType(kind))
        throw NetError(kErrUnsupportedType, "CNetSocket.RecvData", kTextUnsupportedType);

    const int32_t fixed = fixedSizeOf(kind);
    int64_t take = 0;
    if (fixed > 0) {
        if (available < fixed)
            return 0;
        take = fixed;
    } else {
        take = maxLen ? std::min(available, *maxLen) : available;
    }

    ByteArray bytes;
    // A UDP read also records the sender as RemoteHostIP_ and RemotePort_, so a reply goes back
    // only if RemoteHost_ is set to match.
    if (udp) {
        if (available > 0) {
            bytes.resize(static_cast<size_t>(take));
            SocketAddress from;
            const int32_t n =
                api_.recvFrom(SocketHandle_, bytes.data(), static_cast<int32_t>(take), peek, &from);
            if (n < 0)
                RaiseSocketError(api_.lastError(), "CNetSocket.RecvData");
            bytes.resize(static_cast<size_t>(n));
            take = n;
            RemoteHostIP_ = dottedAddress(from.address);
            RemotePort_ = from.port;
        }
    } else if (take > 0) {
        bytes.assign(recvBuffer_.data(), recvBuffer_.data() + take);
        if (!peek)
            recvBuffer_.drop(static_cast<size_t>(take));
    }

    if (fixed > 0)
        data = valueFromFixedBytes(kind, bytes.data());
    else if (kind == vbString)
        data = api_.bytesToText(bytes.data(), bytes.size());
    else
        data = std::move(bytes);
    // Returns the number of bytes taken, which for UDP is what the system actually delivered.
    return static_cast<int32_t>(take);
}

// --- closing ---

void CNetSocket::CloseSck() {
    // Lookups are cancelled before the handle closes, so no late answer resumes a connect.
    // LocalPort_, LocalIP_, RemoteHost_ and RemotePort_ are kept for the next Connect, Bind or
    // Listen. If closing throws, the state stays sckError.
    if (SocketHandle_ == kNoSocket) {
        State_ = sckClosed;
        return;
    }
    State_ = sckClosing;
    CancelLookups();
    DestroySocket();
    boundPort_ = 0;
    RemoteHostIP_.clear();
    recvBuffer_.clear();
    sendBuffer_.clear();
    sendChunk_ = recvChunk_ = 0;
    State_ = sckClosed;
}

// Each pending lookup is cancelled and removed from the service's registry, so a late answer
// cannot reach this object. The area is freed only after that.
void CNetSocket::CancelLookups() {
    for (const auto& lookup : pendingLookups_) {
        api_.cancelLookup(lookup.handle);
        service_.UnregisterLookup(lookup.handle);
    }
    pendingLookups_.clear();
    lookupArea_.reset();
}

// If close fails, this throws with the handle still set and registered. Only a successful close
// unregisters the handle and clears it.
void CNetSocket::DestroySocket() {
    if (SocketHandle_ == kNoSocket)
        return;
    if (api_.close(SocketHandle_) != 0) {
        State_ = sckError;
        RaiseSocketError(api_.lastError(), "CNetSocket.DestroySocket");
    }
    service_.UnregisterSocket(SocketHandle_);
    SocketHandle_ = kNoSocket;
}

} // namespace keelhold
