// The reductions' kernels for the plain level: the shared loops with the units every x86-64
// processor has (SSE2).
#include "photo/reduction_kernels.hpp"

namespace pelvor::photo::reduction_kernels {

// The __restrict qualifiers promise the compiler that acc, rows and w never overlap, so callers
// must pass separate buffers; the work itself is the shared loop, instantiated here for this
// level.
void add_taps_plain(float* __restrict acc, const float* __restrict rows, const float* __restrict w,
                    std::uint32_t taps, std::size_t n, bool first) {
    add_taps_loop<4, 8>(acc, rows, w, taps, n, first);
}

// Each 8-bit or 16-bit sample becomes a float exactly, since every value up to 65535 fits in a
// float's 24-bit significand, so no rounding enters before the taps are added.
template <typename T>
void to_floats_plain(float* __restrict out, const T* __restrict in, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) out[k] = static_cast<float>(in[k]);
}

// Ch is fixed at compile time so the shared loop is built per channel count; only 1 to 4 are
// instantiated below.
template <unsigned Ch>
void combine_columns_plain(float* __restrict sums, const float* __restrict mid, const std::uint32_t* first,
                           const std::uint32_t* offset, const float* weights, std::uint32_t x0,
                           std::uint32_t x1, std::size_t lo) {
    combine_columns_loop<Ch>(sums, mid, first, offset, weights, x0, x1, lo);
}

// Only mid is restricted: rows is an array of row pointers that is read through, not written.
void interleave_plain(float* __restrict mid, const float* const* rows, std::size_t n) {
    interleave_loop(mid, rows, n);
}

template <typename T>
void store_rows_plain(T* __restrict out, const float* __restrict sums, std::size_t stride, unsigned rows,
                      float max) {
    store_rows_loop(out, sums, stride, rows, max);
}

// The templates are defined only in this file, so every sample type and channel count used
// elsewhere must be instantiated here, or linking fails.
template void to_floats_plain(float*, const std::uint8_t*, std::size_t);
template void to_floats_plain(float*, const std::uint16_t*, std::size_t);
template void combine_columns_plain<1>(float*, const float*, const std::uint32_t*, const std::uint32_t*,
                                       const float*, std::uint32_t, std::uint32_t, std::size_t);
template void combine_columns_plain<2>(float*, const float*, const std::uint32_t*, const std::uint32_t*,
                                       const float*, std::uint32_t, std::uint32_t, std::size_t);
template void combine_columns_plain<3>(float*, const float*, const std::uint32_t*, const std::uint32_t*,
                                       const float*, std::uint32_t, std::uint32_t, std::size_t);
template void combine_columns_plain<4>(float*, const float*, const std::uint32_t*, const std::uint32_t*,
                                       const float*, std::uint32_t, std::uint32_t, std::size_t);
template void store_rows_plain(std::uint8_t*, const float*, std::size_t, unsigned, float);
template void store_rows_plain(std::uint16_t*, const float*, std::size_t, unsigned, float);

}  // namespace pelvor::photo::reduction_kernels
