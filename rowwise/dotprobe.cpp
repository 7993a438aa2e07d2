// dotprobe(A, B, C): the 32-bit Windows module that behaves as dotscale. It is built
// from dotscale's own source under its own module name, so the two cannot drift apart.
#define DOTSCALE_MODULE_NAME "dotprobe"
#include "dotscale.cpp"
