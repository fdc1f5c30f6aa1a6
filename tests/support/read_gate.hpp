// Holds each read of one file until the test has had its say: the kernel stops the reader (any
// thread of any process) at every read of the file and asks a listener of ours (fanotify's
// permission events) whether it may go on. Before answering, the test may act: grow the file, ask
// for a stop, or refuse the read. So a test can put itself between two reads of a file without
// any guess at how fast the reader goes.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <thread>

namespace pelvor::test {

class ReadGate {
public:
    // Called on the gate's own thread with the number of this read (1 for the first); true lets
    // the read go on, false refuses it (the reader's read fails with EPERM).
    using OnRead = std::function<bool(unsigned read)>;

    // Whether the kernel lets this process hold reads (it takes the administrator's rights).
    static bool available() {
        const int fd = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY);
        if (fd < 0) return false;
        ::close(fd);
        return true;
    }

    ReadGate(const std::filesystem::path& file, OnRead on_read) : on_read_(std::move(on_read)) {
        fan_ = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY | O_LARGEFILE);
        wake_ = ::eventfd(0, EFD_CLOEXEC);
        if (fan_ < 0 || wake_ < 0 ||
            ::fanotify_mark(fan_, FAN_MARK_ADD, FAN_ACCESS_PERM, AT_FDCWD, file.c_str()) != 0) {
            close_all();
            throw std::runtime_error("cannot hold the reads of " + file.string());
        }
        thread_ = std::thread([this] { listen(); });
    }
    ~ReadGate() {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(wake_, &one, sizeof one);
        thread_.join();
        close_all();  // reads held past this point go on
    }
    ReadGate(const ReadGate&) = delete;
    ReadGate& operator=(const ReadGate&) = delete;

    // The reads of the file so far, refused ones included.
    unsigned reads() const { return reads_.load(); }

private:
    void listen() {
        for (;;) {
            pollfd fds[2] = {{fan_, POLLIN, 0}, {wake_, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents & POLLIN) return;
            alignas(fanotify_event_metadata) char buffer[4096];
            const ssize_t n = ::read(fan_, buffer, sizeof buffer);
            if (n <= 0) continue;
            auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
            for (ssize_t left = n; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
                if (event->mask & FAN_ACCESS_PERM) {
                    const bool allow = on_read_(++reads_);
                    fanotify_response response{event->fd,
                                               static_cast<std::uint32_t>(allow ? FAN_ALLOW : FAN_DENY)};
                    [[maybe_unused]] const auto w = ::write(fan_, &response, sizeof response);
                }
                if (event->fd >= 0) ::close(event->fd);
            }
        }
    }
    void close_all() {
        if (fan_ >= 0) ::close(fan_);
        if (wake_ >= 0) ::close(wake_);
        fan_ = wake_ = -1;
    }

    OnRead on_read_;
    int fan_ = -1;
    int wake_ = -1;
    std::atomic<unsigned> reads_{0};
    std::thread thread_;
};

}  // namespace pelvor::test
