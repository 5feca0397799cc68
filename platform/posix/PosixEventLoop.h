// The POSIX event loop: poll() over watched descriptors with callbacks, and tasks posted
// from worker threads, run on the loop's thread.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "services/EventPump.h"
#include "platform/posix/PosixHandles.h"

namespace keelhold {

class PosixEventLoop final : public EventPump {
  public:
    using WatchId = uint64_t;
    using ReadyFn = std::function<void(short revents)>;

    // The thread-safe half of the loop. Workers keep it (shared), so a post after the loop
    // has ended is dropped instead of reaching freed memory.
    class Poster {
      public:
        Poster();
        // Queues a task for the loop's thread; false once the loop has ended.
        bool post(std::function<void()> task);

      private:
        friend class PosixEventLoop;
        std::deque<std::function<void()>> take();
        void drainWakeups();
        void close();

        std::mutex mutex_;
        std::deque<std::function<void()>> tasks_;
        bool closed_ = false;
        UniqueFd readEnd_;
        UniqueFd writeEnd_;
    };

    PosixEventLoop();
    ~PosixEventLoop() override;
    PosixEventLoop(const PosixEventLoop&) = delete;
    PosixEventLoop& operator=(const PosixEventLoop&) = delete;

    // Calls onReady with poll's revents whenever fd is ready for events; events 0 leaves the
    // descriptor out of poll() altogether (so a hang-up cannot spin the loop).
    WatchId watch(int fd, short events, ReadyFn onReady);
    void setEvents(WatchId id, short events);
    void unwatch(WatchId id);

    // Any thread: runs task on the loop's thread at its next pass.
    void post(std::function<void()> task) { poster_->post(std::move(task)); }
    std::shared_ptr<Poster> poster() const { return poster_; }

    // Runs everything that is ready now, again and again until nothing is (as a message pump
    // empties its queue), without blocking.
    void processPending() override;
    // Blocks up to timeoutMs (-1: no limit) until something is ready, then runs it and
    // everything else pending; false when the time ran out with nothing to run.
    bool waitAndProcess(int timeoutMs);

  private:
    struct Watch {
        int fd;
        short events;
        std::shared_ptr<ReadyFn> onReady;
    };
    // One poll() and the callbacks and tasks it finds ready; true when anything ran.
    bool pass(int timeoutMs);

    std::shared_ptr<Poster> poster_;
    std::map<WatchId, Watch> watches_;
    WatchId nextId_ = 1;
};

} // namespace keelhold
