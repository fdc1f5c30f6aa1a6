// An owned file descriptor, closed on every path out of its scope.
#pragma once

#include <cstddef>

namespace pelvor::util {

// Lets this process hold `more` open files beside what it holds otherwise, as far as the system
// allows: raises the soft limit on open files towards the hard one, never lowers it.
void make_room_for_open_files(std::size_t more);

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset();

private:
    int fd_ = -1;
};

}  // namespace pelvor::util
