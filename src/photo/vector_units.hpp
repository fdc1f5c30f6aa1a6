// Which vector units the processor has, asked once each, for the code that picks a kernel.
#pragma once

namespace pelvor::photo {

inline bool has_ssse3() {
    static const bool yes = __builtin_cpu_supports("ssse3");
    return yes;
}

inline bool has_avx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}

inline bool has_avx512f() {
    static const bool yes = __builtin_cpu_supports("avx512f");
    return yes;
}

inline bool has_avx512bw() {
    static const bool yes = has_avx512f() && __builtin_cpu_supports("avx512bw");
    return yes;
}

}  // namespace pelvor::photo
