// Shared pieces of the network tests: the platform's sockets and pump, a steady clock, and a
// scripted HTTP server on 127.0.0.1 built from the connection class itself.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/CNetSocket.h"
#include "net/modNetSocket.h"
#include "services/Clock.h"
#include "services/EventPump.h"
#include "services/NetServices.h"

namespace keelhold::test {

class SteadyClock final : public Clock {
  public:
    uint32_t nowMs() const override;
    void sleepMs(uint32_t ms) override;
};

// The real socket service on this platform, one per test.
struct NetEnv {
    NetEnv();
    ~NetEnv();
    PlatformNet net;
    std::unique_ptr<modNetSocket> service;
    SteadyClock clock;

    // Processes events until done() or a safety limit (only reached when a test fails).
    bool pumpUntil(const std::function<bool()>& done, uint32_t limitMs = 5000);
    // Processes events for a short while, for "nothing more happens" checks.
    void pumpFor(uint32_t ms);
};

// A port on 127.0.0.1 where nothing listens (bound once, then released).
int32_t unusedPort(modNetSocket& service);

// Answers every request (once its empty line has arrived) with a script of timed pieces.
class LoopbackServer {
  public:
    struct Step {
        uint32_t afterMs = 0; // from the request's arrival
        std::string bytes;
        bool close = false; // close the connection instead of sending
    };

    LoopbackServer(modNetSocket& service, Clock& clock);
    ~LoopbackServer();

    int32_t port() const { return port_; }
    void answer(std::vector<Step> steps) { script_ = std::move(steps); }
    // Sends the pieces that are due and tidies up finished connections.
    void tick();
    const std::vector<std::string>& requests() const { return requests_; }
    int accepted() const { return accepted_; }

  private:
    struct Connection {
        std::unique_ptr<CNetSocket> socket;
        std::string request;
        bool answering = false;
        uint32_t startMs = 0;
        size_t nextStep = 0;
        bool done = false;
    };

    modNetSocket& service_;
    Clock& clock_;
    CNetSocket listener_;
    int32_t port_ = 0;
    std::vector<Step> script_;
    std::vector<std::unique_ptr<Connection>> connections_;
    std::vector<std::string> requests_;
    int accepted_ = 0;
};

// A pump that runs the platform's pump and then lets the server act.
class ServerPump final : public EventPump {
  public:
    ServerPump(EventPump& inner, LoopbackServer& server) : inner_(inner), server_(server) {}
    void processPending() override {
        inner_.processPending();
        server_.tick();
    }

  private:
    EventPump& inner_;
    LoopbackServer& server_;
};

// An HTTP answer with a Content-Length header.
std::string httpAnswer(const std::string& body, const std::string& status = "200 OK");

} // namespace keelhold::test
