// libmat of the stand-in host. Modules link against it as they do against the
// host's own, but call nothing in it; it exists so that a module file's library
// needs are the same in the stand-in host as in the real one.
extern "C" int matStandInHost(void) { return 1; }
