// Large buffers that are filled once (a whole cache file) spend most of their time in page faults
// on small pages; asking for transparent huge pages cuts that cost several-fold.
#pragma once

#include <cstddef>
#include <string>

namespace pelvor::util {

// A hint for the whole 2 MiB-aligned part of [data, data + size); harmless when refused.
void advise_huge_pages(void* data, std::size_t size);

// Reserves `size` bytes in `buffer` and gives the reservation the hint above.
inline void reserve_large(std::string& buffer, std::size_t size) {
    buffer.reserve(size);
    advise_huge_pages(buffer.data(), buffer.capacity());
}

}  // namespace pelvor::util
