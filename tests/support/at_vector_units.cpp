// Runs a test executable with the kernels held to a narrower level of vector units:
//   pelvor_at_vector_units <level> <executable> [argument...]
// Decided at run time, on the processor that runs the tests: where its own level is that level or
// a narrower one, the executable's own run has taken those paths already, and this run is skipped
// (exit code 77, which CTest is told means skipped).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "photo/vector_units.hpp"

int main(int argc, char** argv) {
    using namespace pelvor::photo;
    constexpr int kSkipped = 77;
    const auto level = argc >= 3 ? vector_units_named(argv[1]) : std::nullopt;
    if (!level) {
        std::fprintf(stderr,
                     "usage: pelvor_at_vector_units plain|ssse3|avx2|avx512 <executable> [argument...]\n");
        return 2;
    }
    const VectorUnits own = processor_vector_units();
    if (own <= *level) {
        std::printf("this processor's own level is %s: the run at %s is the executable's own run\n",
                    std::string(vector_units_name(own)).c_str(), argv[1]);
        return kSkipped;
    }
    if (::setenv("PELVOR_VECTOR_UNITS", argv[1], 1) != 0) {
        std::perror("setenv");
        return 2;
    }
    ::execv(argv[2], argv + 2);
    std::perror(argv[2]);
    return 127;
}
