// A password or key held in memory: wiped when it goes out of scope, on every path.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace pelvor::util {

void secure_wipe(void* data, std::size_t size);

class Secret {
public:
    Secret() = default;
    explicit Secret(std::string value) : value_(std::move(value)) {}
    Secret(const Secret& other) : value_(other.value_) {}
    Secret(Secret&& other) noexcept : value_(std::move(other.value_)) { other.wipe(); }
    Secret& operator=(Secret other) noexcept {
        wipe();
        value_.swap(other.value_);
        return *this;
    }
    ~Secret() { wipe(); }

    std::string_view view() const { return value_; }
    bool empty() const { return value_.empty(); }
    void wipe() {
        secure_wipe(value_.data(), value_.capacity());
        value_.clear();
    }

private:
    std::string value_;
};

}  // namespace pelvor::util
