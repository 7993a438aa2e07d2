// Tells the host which interface generation the module was built for.
#include "mexhost.h"

extern "C" const char* mexVersion(void);

extern "C" const char* mexVersion(void) { return "MATLAB R14 native"; }
