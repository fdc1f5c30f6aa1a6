// The bad-shot grey with the units every x86-64 processor has.
#include "photo/measure/plain_kernels.hpp"

namespace pelvor::photo {

void luma_plain(const std::uint8_t* rgb, std::uint8_t* grey, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* p = rgb + 3 * i;
        grey[i] = static_cast<std::uint8_t>((2126u * p[0] + 7152u * p[1] + 722u * p[2]) / 10000u);
    }
}

}  // namespace pelvor::photo
