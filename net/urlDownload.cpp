// The web page reader: address split, request, and the waits for connection and answer.
#include "net/urlDownload.h"
#include "services/Text.h"

#include <cctype>
#include <utility>

namespace keelhold {

namespace {

// Every occurrence removed in one pass from the left, without regard to case.
std::string removeNoCase(std::string_view text, std::string_view what) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (matchesAtIgnoringCase(text, i, what)) {
            i += what.size();
        } else {
            out += text[i];
            ++i;
        }
    }
    return out;
}

} // namespace

urlDownload::urlDownload(modNetSocket& service, EventPump& pump, Clock& clock)
    : urlDownload(service, pump, clock, Timing{}) {}

urlDownload::urlDownload(modNetSocket& service, EventPump& pump, Clock& clock, Timing timing)
    : service_(service), pump_(pump), clock_(clock), timing_(timing) {
    try {
        makeConnection();
    } catch (const NetError&) {
        // The socket service did not start; ReadUrl tries again and reports it then.
    }
}

urlDownload::~urlDownload() = default;

void urlDownload::makeConnection() {
    auto connection = std::make_unique<CNetSocket>(service_);
    connection->events.Connect = [this] { sck_Connect(); };
    connection->events.DataArrival = [this](int32_t bytesTotal) { sck_DataArrival(bytesTotal); };
    connection->events.CloseSck = [this] { sck_CloseSck(); };
    connection->events.Error = [this](SocketErrorEvent& e) { sck_Error(e); };
    sck = std::move(connection);
}

std::string urlDownload::EncodeUrl(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto code = static_cast<unsigned char>(c);
        if (code <= 32) {
            out += '%';
            out += hex[code >> 4];
            out += hex[code & 15];
        } else if (c == '+') {
            out += "%2B";
        } else if (c != '#') {
            out += c;
        }
    }
    return out;
}

std::optional<urlDownload::Address> urlDownload::SplitAddress(std::string_view url) {
    const std::string rest = removeNoCase(url, "http://");
    const size_t slash = rest.find('/');
    if (slash == std::string::npos)
        return std::nullopt;
    Address address;
    address.host = removeNoCase(std::string_view(rest).substr(0, slash), "www.");
    if (const size_t colon = address.host.find(':'); colon != std::string::npos) {
        const std::string portText = address.host.substr(colon + 1);
        int32_t port = 0;
        if (portText.empty() || portText.size() > 5)
            return std::nullopt;
        for (char c : portText) {
            if (c < '0' || c > '9')
                return std::nullopt;
            port = port * 10 + (c - '0');
        }
        if (port < 1 || port > 65535)
            return std::nullopt;
        address.port = port;
        address.host.resize(colon);
    }
    address.target = EncodeUrl(std::string_view(rest).substr(slash));
    return address;
}

std::string urlDownload::BuildRequest(const Address& address) {
    // HTTP/1.1 names the port in the Host line unless it is the default one.
    const std::string host =
        address.port == 80 ? address.host : address.host + ":" + std::to_string(address.port);
    return "GET " + address.target + " HTTP/1.1\r\n" + "Accept: */*\r\n" +
           "Accept-Language: En-us\r\n" + "User-Agent: Mozilla/4.0\r\n" + "Host: " + host + "\r\n" +
           "Connection: Keep-Alive\r\n" + "\r\n";
}

void urlDownload::sck_Connect() {
    if (answer_)
        answer_ = std::make_unique<HttpResponse>(kMaxBody);
}

void urlDownload::sck_DataArrival(int32_t bytesTotal) {
    NetValue data = ByteArray{};
    sck->GetData(data, vbByteArray, NetValue(bytesTotal));
    if (!answer_)
        return; // nothing asked for it
    const auto& bytes = std::get<ByteArray>(data);
    answer_->feed(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void urlDownload::sck_CloseSck() {
    if (answer_)
        answer_->close();
}

void urlDownload::sck_Error(SocketErrorEvent&) {
    // CancelDisplay stays true: the connection shows nothing, the state tells the waits.
}

template <typename Done> bool urlDownload::waitFor(uint32_t limitMs, Done done) {
    const uint32_t start = clock_.nowMs();
    for (;;) {
        if (done())
            return true;
        if (clock_.nowMs() - start >= limitMs)
            return false;
        pump_.processPending();
        if (done())
            return true;
        clock_.sleepMs(timing_.pollMs);
    }
}

void urlDownload::closeConnection() {
    // A close that keeps failing must not hold the caller forever.
    for (int tries = 0; tries < 100 && sck->State() != sckClosed; ++tries) {
        try {
            sck->CloseSck();
        } catch (const NetError&) {
        }
        if (sck->State() != sckClosed)
            pump_.processPending();
    }
}

std::string urlDownload::ReadUrl(const std::string& url) {
    // A call made from inside the waits of another (a timer, a click) gets nothing.
    if (answer_)
        return {};
    const auto address = SplitAddress(url);
    if (!address)
        return {};
    if (!sck)
        makeConnection(); // a service that still cannot start reaches the caller

    std::string result;
    closeConnection();
    answer_ = std::make_unique<HttpResponse>(kMaxBody);
    // The answer is dropped however the call ends, which also frees the reader for the next.
    struct DropAnswer {
        std::unique_ptr<HttpResponse>& answer;
        ~DropAnswer() { answer.reset(); }
    } dropAnswer{answer_};
    try {
        sck->Connect(address->host, address->port);
        waitFor(timing_.connectWaitMs,
                [this] { return sck->State() == sckConnected || sck->State() == sckError; });
        if (sck->State() == sckConnected) {
            sck->SendData(BuildRequest(*address));
            waitFor(timing_.answerWaitMs, [this] {
                // An answer other than 200 is no page: its header is enough to stop waiting.
                return answer_->status() != HttpResponse::Status::Incomplete ||
                       (answer_->headerRead() && answer_->statusCode() != 200) ||
                       (sck->State() != sckConnected && sck->State() != sckClosing);
            });
            if (answer_->status() == HttpResponse::Status::Complete &&
                answer_->statusCode() == 200) {
                const std::string& body = answer_->body();
                result = service_.api().bytesToText(reinterpret_cast<const uint8_t*>(body.data()),
                                                    body.size());
            }
        }
    } catch (const NetError&) {
        // A connect or send that fails at once ends the call with empty text.
    }
    closeConnection();
    return result;
}

} // namespace keelhold
