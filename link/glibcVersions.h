// The C library functions a module imports, bound to their oldest versions, so that
// a module built here loads on older Linux systems that MATLAB supports. The linker
// otherwise takes the newest version this system's glibc has, e.g. exp@GLIBC_2.29
// (glibc 2.29's faster exp without errno wrapper), which a glibc 2.28 cannot give.
// The old entry points compute the same values: the digests test shows the bits.
// tests/abi/check_mexa64.sh lists what each module imports and fails on any
// version above GLIBC_2.17.
#pragma once

#if defined(__linux__) && defined(__x86_64__) && defined(__GLIBC__) && !defined(MEX_HOST_OCTAVE)
__asm__(".symver exp,exp@GLIBC_2.2.5");
__asm__(".symver log,log@GLIBC_2.2.5");
// The lookup of the host's interrupt query (matlabInterrupt.h). These lived in libdl
// before glibc 2.34, which MATLAB's process always has loaded; the sanitisers put
// their own dlopen in front of glibc's, so the sanitised build keeps the default.
#if !defined(__SANITIZE_ADDRESS__)
__asm__(".symver dlsym,dlsym@GLIBC_2.2.5");
__asm__(".symver dlopen,dlopen@GLIBC_2.2.5");
__asm__(".symver dlclose,dlclose@GLIBC_2.2.5");
#endif
#endif
