// poll() passes over the watched descriptors and the posted tasks.
#include "platform/posix/PosixEventLoop.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

#include "services/BoundaryReport.h"

namespace keelhold {

namespace {

// A pump pass is repeated while it finds work; a bound keeps a descriptor that stays ready
// from holding the caller forever.
constexpr int kMaxPassesPerPump = 64;

// Non-blocking lets post() write to a full pipe and drainWakeups() read an empty one without
// stalling; close-on-exec keeps the pipe out of child processes.
void setNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL, 0);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
}

} // namespace

PosixEventLoop::Poster::Poster() {
    int fds[2];
    if (pipe(fds) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");
    readEnd_.reset(fds[0]);
    writeEnd_.reset(fds[1]);
    setNonBlocking(fds[0]);
    setNonBlocking(fds[1]);
}

bool PosixEventLoop::Poster::post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    if (closed_)
        return false;
    // The task is queued before the byte is written, so a poll woken by that byte always finds the
    // task at take().
    tasks_.push_back(std::move(task));
    const char one = 1;
    // A full pipe already holds a wake-up; nothing is lost.
    [[maybe_unused]] const ssize_t n = write(writeEnd_.get(), &one, 1);
    return true;
}

std::deque<std::function<void()>> PosixEventLoop::Poster::take() {
    std::lock_guard lock(mutex_);
    // The whole queue is swapped out under the lock, so tasks run without holding it and any they
    // post wait for a later pass.
    return std::exchange(tasks_, {});
}

void PosixEventLoop::Poster::drainWakeups() {
    char buffer[64];
    // Reading stops once the non-blocking pipe is empty and read fails.
    while (read(readEnd_.get(), buffer, sizeof buffer) > 0) {
    }
}

void PosixEventLoop::Poster::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    // Tasks still queued are dropped unrun; later posts from workers that hold the shared Poster
    // return false.
    tasks_.clear();
}

PosixEventLoop::PosixEventLoop() : poster_(std::make_shared<Poster>()) {}

PosixEventLoop::~PosixEventLoop() {
    poster_->close();
}

PosixEventLoop::WatchId PosixEventLoop::watch(int fd, short events, ReadyFn onReady) {
    const WatchId id = nextId_++;
    // The callback sits behind a shared_ptr so that a copy outlives an unwatch made from inside
    // itself.
    watches_[id] = Watch{fd, events, std::make_shared<ReadyFn>(std::move(onReady))};
    return id;
}

void PosixEventLoop::setEvents(WatchId id, short events) {
    if (auto it = watches_.find(id); it != watches_.end())
        it->second.events = events;
}

void PosixEventLoop::unwatch(WatchId id) {
    watches_.erase(id);
}

bool PosixEventLoop::pass(int timeoutMs) {
    std::vector<pollfd> fds;
    std::vector<WatchId> ids;
    // Slot 0 is the wake-up pipe; slot i holds the watch ids[i - 1].
    fds.push_back({poster_->readEnd_.get(), POLLIN, 0});
    for (const auto& [id, w] : watches_) {
        if (w.events == 0)
            continue;
        fds.push_back({w.fd, w.events, 0});
        ids.push_back(id);
    }
    int ready = poll(fds.data(), fds.size(), timeoutMs);
    // A signal counts as a timeout with nothing ready.
    if (ready < 0 && errno == EINTR)
        ready = 0;
    if (ready < 0)
        return false;

    bool ran = false;
    // Callbacks may watch and unwatch; each one is looked up again before it runs.
    for (size_t i = 1; i < fds.size(); ++i) {
        if (fds[i].revents == 0)
            continue;
        auto it = watches_.find(ids[i - 1]);
        // A watch that an earlier callback removed in this pass, or one now on another descriptor,
        // is skipped.
        if (it == watches_.end() || it->second.fd != fds[i].fd)
            continue;
        const auto callback = it->second.onReady;
        ran = true;
        try {
            (*callback)(fds[i].revents);
        } catch (const std::exception& e) {
            // Nothing may unwind through the loop; the callback owns its failures.
            reportBoundaryFailure("descriptor callback", e.what());
        } catch (...) {
            reportBoundaryFailure("descriptor callback", "unknown error");
        }
    }
    // The pipe is emptied before the queue is taken, so a post landing after take() leaves its
    // byte behind and wakes the next poll.
    if (fds[0].revents != 0)
        poster_->drainWakeups();
    for (auto& task : poster_->take()) {
        ran = true;
        try {
            task();
        } catch (const std::exception& e) {
            reportBoundaryFailure("posted task", e.what());
        } catch (...) {
            reportBoundaryFailure("posted task", "unknown error");
        }
    }
    return ran;
}

void PosixEventLoop::processPending() {
    // Zero-timeout passes repeat while they run anything, at most 64 times.
    for (int i = 0; i < kMaxPassesPerPump && pass(0); ++i) {
    }
}

bool PosixEventLoop::waitAndProcess(int timeoutMs) {
    // Only this first pass may block; with a timeout of 500 and nothing ready, the call returns
    // false after about 500 ms.
    const bool ran = pass(timeoutMs);
    if (ran)
        processPending();
    return ran;
}

} // namespace keelhold
