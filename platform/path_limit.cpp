#include "platform/path_limit.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <climits>
#endif

namespace quendar {

int maxSavePathLength() {
#ifdef _WIN32
    // One unit of MAX_PATH is the terminating zero.
    return MAX_PATH - 1;
#elif defined(PATH_MAX)
    return PATH_MAX - 1;
#else
    return 4095;
#endif
}

} // namespace quendar
