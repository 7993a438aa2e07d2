// libut of the stand-in host: MATLAB's undocumented interrupt query, which the modules
// look up at run time. True once the test's chosen poll has come (interruptAfterPolls).
#include "host.h"

extern "C" bool utIsInterruptPending(void) { return host::detail::interruptPending(); }
