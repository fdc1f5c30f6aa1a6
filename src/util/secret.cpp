#include "util/secret.hpp"

#include <cstring>

namespace pelvor::util {

void secure_wipe(void* data, std::size_t size) {
    if (data == nullptr || size == 0) return;
    // explicit_bzero is not removed by the optimiser, unlike a plain memset before free.
    explicit_bzero(data, size);
}

}  // namespace pelvor::util
