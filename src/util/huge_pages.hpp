// Large buffers that are filled once (a whole cache file) spend most of their time in page faults
// on small pages; asking for transparent huge pages cuts that cost several-fold.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace pelvor::util {

// A hint for the whole 2 MiB-aligned part of [data, data + size); harmless when refused.
void advise_huge_pages(void* data, std::size_t size);

// Reserves `size` bytes in `buffer` and gives the reservation the hint above.
inline void reserve_large(std::string& buffer, std::size_t size) {
    buffer.reserve(size);
    advise_huge_pages(buffer.data(), buffer.capacity());
}

// Makes `buffer` hold n elements: in the memory it has when that is enough (memory lent from one
// use to the next), else in new memory with the hint above. The old memory goes first, and
// nothing in it moves over: whoever resizes writes every element before reading it. Elements
// are set only where the buffer grows, and only as its allocator sets new elements.
template <typename T, typename Allocator>
void resize_large(std::vector<T, Allocator>& buffer, std::size_t n) {
    if (buffer.capacity() < n) {
        buffer = std::vector<T, Allocator>();
        buffer.reserve(n);
        advise_huge_pages(buffer.data(), buffer.capacity() * sizeof(T));
    }
    buffer.resize(n);
}

}  // namespace pelvor::util
