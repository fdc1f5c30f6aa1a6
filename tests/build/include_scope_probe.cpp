// Compiled with the include folders of one library only: with one of that library's own headers
// it must compile, with a header of a library above it (PROBE_ABOVE) it must not be found.
#if defined(PROBE_ABOVE)
#include PELVOR_PROBE_ABOVE
#else
#include PELVOR_PROBE_OWN
#endif
