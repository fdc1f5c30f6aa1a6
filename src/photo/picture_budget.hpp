// One budget for the memory that decoded pictures, and measuring them, hold at one time: shared
// by every thread of the process, so that what files declare cannot push a scan past a fixed
// bound. A decoder claims its picture's share before allocating it; the claim travels with the
// picture and is returned when the picture is gone.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace pelvor::photo {

class PictureBudget {
public:
    class Claim {
    public:
        Claim(Claim&& other) noexcept;
        Claim& operator=(Claim&&) = delete;
        Claim(const Claim&) = delete;
        ~Claim();
        std::uint64_t bytes() const { return bytes_; }

    private:
        friend class PictureBudget;
        Claim(PictureBudget* owner, std::uint64_t bytes, std::thread::id holder)
            : owner_(owner), bytes_(bytes), holder_(holder) {}
        PictureBudget* owner_;
        std::uint64_t bytes_;
        std::thread::id holder_;
    };

    explicit PictureBudget(std::uint64_t capacity) : capacity_(capacity) {}
    PictureBudget(const PictureBudget&) = delete;
    PictureBudget& operator=(const PictureBudget&) = delete;

    // The budget every decoder of the process draws from.
    static PictureBudget& shared();

    std::uint64_t capacity() const { return capacity_; }
    std::uint64_t in_use() const;
    std::size_t waiting() const;          // claims waiting for their turn or their memory
    std::uint64_t claimed_total() const;  // every byte claimed since the budget was made

    // Waits until `bytes` are free, claims being served in the order they were asked for. None
    // at once when `bytes` exceed the whole budget, and when this thread already holds a claim
    // and the bytes are not free now: its own claim would never come back while it waits.
    std::optional<Claim> claim(std::uint64_t bytes);
    // `bytes` of `whole` (at most all of it) as a claim of their own, given back on their own.
    Claim split(Claim& whole, std::uint64_t bytes);

private:
    static constexpr std::uint64_t kTrimFrom = std::uint64_t{64} << 20;
    void release(std::uint64_t bytes, std::thread::id holder);

    const std::uint64_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable freed_;
    std::uint64_t used_ = 0;
    std::uint64_t claimed_total_ = 0;
    std::uint64_t next_ticket_ = 0;  // the turn the next waiting claim takes
    std::uint64_t serving_ = 0;      // the turn that may claim now
    std::map<std::thread::id, unsigned> holders_;
};

}  // namespace pelvor::photo
