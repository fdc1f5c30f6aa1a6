#include "photo/picture_budget.hpp"

#include <malloc.h>

#include <algorithm>
#include <new>
#include <utility>

namespace pelvor::photo {

PictureBudget::Claim::Claim(Claim&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), bytes_(other.bytes_), holder_(other.holder_) {}

PictureBudget::Claim::~Claim() {
    if (owner_) owner_->release(bytes_, holder_);
}

PictureBudget& PictureBudget::shared() {
    // Enough for measuring any picture at the decoders' 512 MiB sample limit, with room for
    // several ordinary photos at once, and a quarter GiB short of the 1.5 GiB a scan may take in
    // all. Never destroyed: a picture on a thread that outlives the end of main still gives its
    // memory back to it.
    alignas(PictureBudget) static unsigned char storage[sizeof(PictureBudget)];
    static PictureBudget* const budget = [] {
        // What a claim stands for must leave the process when it is freed, or the next claim's
        // memory comes on top of it. The allocator's own rule would raise the size it maps on
        // its own to each large block freed (up to 32 MiB), keeping such blocks in each thread's
        // heap after they are freed: several workers would each keep tens of MiB beside the
        // budget. Blocks from 1 MiB up are mapped on their own and unmapped when freed.
        ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
        ::mallopt(M_TRIM_THRESHOLD, 4 << 20);
        return ::new (storage) PictureBudget(5ull << 28);
    }();
    return *budget;
}

std::uint64_t PictureBudget::in_use() const {
    std::lock_guard lock(mutex_);
    return used_;
}

std::size_t PictureBudget::waiting() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(next_ticket_ - serving_);
}

std::uint64_t PictureBudget::claimed_total() const {
    std::lock_guard lock(mutex_);
    return claimed_total_;
}

std::optional<PictureBudget::Claim> PictureBudget::claim(std::uint64_t bytes) {
    if (bytes > capacity_) return std::nullopt;
    const auto me = std::this_thread::get_id();
    std::unique_lock lock(mutex_);
    if (holders_.contains(me)) {
        if (bytes > capacity_ - used_) return std::nullopt;
    } else {
        const std::uint64_t ticket = next_ticket_++;
        freed_.wait(lock, [&] { return ticket == serving_ && bytes <= capacity_ - used_; });
        ++serving_;
        freed_.notify_all();  // the next in line may fit as well
    }
    used_ += bytes;
    claimed_total_ += bytes;
    ++holders_[me];
    return Claim(this, bytes, me);
}

PictureBudget::Claim PictureBudget::split(Claim& whole, std::uint64_t bytes) {
    bytes = std::min(bytes, whole.bytes_);
    std::lock_guard lock(mutex_);
    whole.bytes_ -= bytes;
    ++holders_[whole.holder_];
    return Claim(this, bytes, whole.holder_);
}

void PictureBudget::release(std::uint64_t bytes, std::thread::id holder) {
    // A large claim's memory is freed by now; what the allocator still keeps of it in its heaps
    // goes back to the system before another claim may take its place.
    if (bytes >= kTrimFrom) ::malloc_trim(0);
    {
        std::lock_guard lock(mutex_);
        used_ -= bytes;
        if (const auto it = holders_.find(holder); it != holders_.end() && --it->second == 0)
            holders_.erase(it);
    }
    freed_.notify_all();
}

}  // namespace pelvor::photo
