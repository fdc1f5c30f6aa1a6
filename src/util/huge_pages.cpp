/*
 * Rounds the range inward to 2 MiB boundaries and asks madvise for huge pages there; a range
 * holding no whole huge page gets no call.
 */
#include "util/huge_pages.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace pelvor::util {

void advise_huge_pages(void* data, std::size_t size) {
    constexpr std::uintptr_t kHuge = std::uintptr_t{1} << 21;
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kHuge - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace pelvor::util
