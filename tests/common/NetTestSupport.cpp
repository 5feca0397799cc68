// The network tests' environment and scripted loopback server.
#include "tests/common/NetTestSupport.h"

#include <chrono>
#include <thread>

namespace keelhold::test {

uint32_t SteadyClock::nowMs() const {
    using namespace std::chrono;
    // The count wraps every 2^32 ms, about 49.7 days. Callers subtract in uint32_t, so an elapsed
    // time stays right across the wrap.
    return static_cast<uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void SteadyClock::sleepMs(uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The service is built over net's sockets, so net must outlive it.
NetEnv::NetEnv() : net(makePlatformNet()), service(std::make_unique<modNetSocket>(*net.sockets)) {}

NetEnv::~NetEnv() {
    // Runs before any member is destroyed, so the service goes while net still exists.
    service.reset();
}

bool NetEnv::pumpUntil(const std::function<bool()>& done, uint32_t limitMs) {
    const uint32_t start = clock.nowMs();
    // With start 1000 and limit 50, it gives up once now reads 1051. The second done() check
    // avoids a needless sleep after the last event.
    while (!done()) {
        if (clock.nowMs() - start > limitMs)
            return false;
        net.pump->processPending();
        if (!done())
            clock.sleepMs(1);
    }
    return true;
}

void NetEnv::pumpFor(uint32_t ms) {
    const uint32_t start = clock.nowMs();
    // When ms is 0 nothing is processed.
    while (clock.nowMs() - start < ms) {
        net.pump->processPending();
        clock.sleepMs(1);
    }
}

int32_t unusedPort(modNetSocket& service) {
    CNetSocket probe(service);
    // Port 0 lets the system pick a free loopback port, which is then read back.
    probe.Bind(NetValue(0), std::string("127.0.0.1"));
    return probe.LocalPort();
}

LoopbackServer::LoopbackServer(modNetSocket& service, Clock& clock)
    : service_(service), clock_(clock), listener_(service) {
    listener_.Bind(NetValue(0), std::string("127.0.0.1"));
    listener_.Listen();
    port_ = listener_.LocalPort();
    // Each Connection is owned through a unique_ptr, so the raw pointer the handlers capture stays
    // valid when connections_ grows.
    listener_.events.ConnectionRequest = [this](int32_t requestID) {
        auto c = std::make_unique<Connection>();
        c->socket = std::make_unique<CNetSocket>(service_);
        Connection* raw = c.get();
        c->socket->events.DataArrival = [this, raw](int32_t) {
            NetValue text = std::string();
            raw->socket->GetData(text);
            raw->request += std::get<std::string>(text);
            // A request is recorded once, when the end of its headers first arrives. Its arrival
            // time is the script's zero for this connection.
            if (!raw->answering && raw->request.find("\r\n\r\n") != std::string::npos) {
                raw->answering = true;
                raw->startMs = clock_.nowMs();
                requests_.push_back(raw->request);
            }
        };
        c->socket->events.CloseSck = [raw] { raw->done = true; };
        c->socket->Accept(requestID);
        ++accepted_;
        connections_.push_back(std::move(c));
    };
}

LoopbackServer::~LoopbackServer() = default;

void LoopbackServer::tick() {
    for (auto& c : connections_) {
        if (c->done || !c->answering)
            continue;
        // Every step whose afterMs has passed goes in one tick. With steps at 0 and 100 ms, a tick
        // at 50 ms sends only the first.
        while (c->nextStep < script_.size() &&
               clock_.nowMs() - c->startMs >= script_[c->nextStep].afterMs) {
            const Step& step = script_[c->nextStep++];
            if (step.close) {
                c->socket->CloseSck();
                c->done = true;
                break;
            }
            // A step met while not connected is used up without sending.
            if (c->socket->State() == sckConnected)
                c->socket->SendData(step.bytes);
        }
    }
    // Finished connections go once their last bytes are out.
    std::erase_if(connections_, [](const std::unique_ptr<Connection>& c) {
        // A done connection stays until its socket has left the connected state.
        return c->done && c->socket->State() != sckConnected;
    });
}

std::string httpAnswer(const std::string& body, const std::string& status) {
    // For body "hi" and status "200 OK", Content-Length is 2, the body's byte count.
    return "HTTP/1.1 " + status +
           "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

} // namespace keelhold::test
