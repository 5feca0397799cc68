// Reads a 1 MiB body through ReadUrl from a server thread on 127.0.0.1 and reports the time
// and the CPU the reading thread spends, polling included.
//   cmake -S . -B build/net-bench -DCMAKE_BUILD_TYPE=Release -DKEELHOLD_BENCH=ON
//   -DKEELHOLD_TESTS=OFF cmake --build build/net-bench --target bench_net &&
//   build/net-bench/bench/bench_net
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "net/modNetSocket.h"
#include "net/urlDownload.h"
#include "platform/posix/PosixClock.h"
#include "platform/posix/PosixEventLoop.h"
#include "platform/posix/PosixHandles.h"
#include "platform/posix/PosixSocketApi.h"

namespace keelhold {
namespace {

// 1 << 20 = 1,048,576 bytes.
constexpr size_t kBodySize = size_t{1} << 20;

// Answers each connection's request with the body, then waits for the reader to close.
class BodyServer {
  public:
    // sin_port stays zero, so bind lets the system choose a free loopback port, and getsockname
    // reads back which port it chose.
    BodyServer() {
        listener_.reset(socket(AF_INET, SOCK_STREAM, 0));
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof in;
        if (bind(listener_.get(), reinterpret_cast<sockaddr*>(&in), len) != 0 ||
            listen(listener_.get(), 8) != 0 ||
            getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&in), &len) != 0)
            throw std::runtime_error("cannot listen on 127.0.0.1");
        port_ = ntohs(in.sin_port);
        // The whole response is built once, with a Content-Length that matches the body of 'b'
        // bytes, and is sent unchanged on every connection.
        answer_ = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBodySize) + "\r\n\r\n" +
                  std::string(kBodySize, 'b');
        // The thread starts only after port_ and answer_ are set, because serve reads answer_.
        thread_ = std::thread([this] { serve(); });
    }
    ~BodyServer() {
        // serve checks stop_ between its polls, so join waits at most about one 50 ms poll timeout
        // once the server is idle.
        stop_ = true;
        thread_.join();
    }
    int port() const { return port_; }

  private:
    void serve() {
        while (!stop_) {
            // The 50 ms timeout makes the loop wake up to see stop_ even when no connection comes.
            pollfd p{listener_.get(), POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            UniqueFd c(accept(listener_.get(), nullptr, nullptr));
            if (!c)
                continue;
            std::string request;
            char buffer[4096];
            // The request is read only up to the blank line that ends its headers, and its content
            // is not looked at.
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = recv(c.get(), buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                request.append(buffer, static_cast<size_t>(n));
            }
            // send may take fewer bytes than asked, so it is called again from the offset reached;
            // MSG_NOSIGNAL makes a closed peer give an error here instead of a SIGPIPE.
            for (size_t sent = 0; sent < answer_.size();) {
                const ssize_t n =
                    send(c.get(), answer_.data() + sent, answer_.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += static_cast<size_t>(n);
            }
            // Draining until recv returns 0 means the reader closes first, before this side moves
            // on to the next connection.
            while (recv(c.get(), buffer, sizeof buffer, 0) > 0) {
            }
        }
    }

    UniqueFd listener_;
    int port_ = 0;
    std::string answer_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// RUSAGE_THREAD counts only the calling thread, user and system time added together, in
// milliseconds: 1 s plus 500,000 µs gives 1500 ms.
double threadCpuMs() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

// The loop, socket service and reader are built once and reused for every iteration, so their
// setup is not timed.
void BM_ReadUrl1MiB(benchmark::State& state) {
    BodyServer server;
    PosixEventLoop loop;
    PosixSocketApi api(loop);
    modNetSocket service(api);
    PosixClock clock;
    urlDownload reader(service, loop, clock);
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/big";
    double cpuMs = 0;
    for (auto _ : state) {
        // Only the reading thread is measured, so the server thread's sending is not in
        // reader_cpu_ms.
        const double before = threadCpuMs();
        const std::string body = reader.ReadUrl(url);
        cpuMs += threadCpuMs() - before;
        if (body.size() != kBodySize)
            state.SkipWithError("short body");
        benchmark::DoNotOptimize(body.data());
    }
    // Declaring 1 MiB per iteration lets the library report throughput.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBodySize));
    // The CPU time is summed over all iterations and divided here, so the counter is the mean per
    // read.
    state.counters["reader_cpu_ms"] =
        benchmark::Counter(cpuMs / static_cast<double>(state.iterations()));
}
// Real time is used because the read waits on the server thread, which the calling thread's CPU
// time would not show.
BENCHMARK(BM_ReadUrl1MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace
} // namespace keelhold
