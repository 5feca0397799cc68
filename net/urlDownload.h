// Fetches one web page over HTTP through a connection object and gives back its body.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "net/CNetSocket.h"
#include "net/HttpResponse.h"
#include "net/modNetSocket.h"
#include "services/Clock.h"
#include "services/EventPump.h"

namespace keelhold {

class urlDownload {
  public:
    // The waits; injectable so that tests need not wait real seconds.
    struct Timing {
        uint32_t connectWaitMs = 5000;
        uint32_t answerWaitMs = 5000;
        uint32_t pollMs = 10;
    };
    // The most of a body kept; a longer answer gives empty text.
    static constexpr size_t kMaxBody = size_t{1} << 20;

    // Where an address leads: host, port, encoded request target. The "Host: " line names
    // the host, with ":port" after it when the port is not 80.
    struct Address {
        std::string host;
        int32_t port = 80;
        std::string target;
    };

    urlDownload(modNetSocket& service, EventPump& pump, Clock& clock);
    urlDownload(modNetSocket& service, EventPump& pump, Clock& clock, Timing timing);
    ~urlDownload();

    // The body of a complete answer with status 200; empty text for any other status ("no
    // page") and when no complete answer came in time.
    std::string ReadUrl(const std::string& url);

    static std::string EncodeUrl(std::string_view text);
    // "http://" removed anywhere (any case), host up to the first "/", "www." removed from
    // it, an optional ":port" after the host; nothing when there is no "/".
    static std::optional<Address> SplitAddress(std::string_view url);
    static std::string BuildRequest(const Address& address);

    CNetSocket* connection() { return sck.get(); }

  private:
    void sck_Connect();
    void sck_DataArrival(int32_t bytesTotal);
    void sck_CloseSck();
    void sck_Error(SocketErrorEvent& e);
    void makeConnection();
    void closeConnection();
    // Processes events until done() or the wait runs out; true when done() came first.
    template <typename Done> bool waitFor(uint32_t limitMs, Done done);

    modNetSocket& service_;
    EventPump& pump_;
    Clock& clock_;
    Timing timing_;
    std::unique_ptr<CNetSocket> sck;
    std::unique_ptr<HttpResponse> answer_;
};

} // namespace keelhold
