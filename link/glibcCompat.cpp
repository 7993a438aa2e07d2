// Linked into the MATLAB modules (.mexa64) only, which carry the C++ runtime inside
// them. That runtime was built against this system's glibc and would import a few
// functions at versions newer than glibc 2.17, so that an older Linux could not load
// the module. The module defines them itself, over what glibc 2.17 already offers;
// the export map keeps these definitions inside the module.
#if defined(__linux__) && defined(__x86_64__)

#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

extern "C" {

// The runtime asks whether the process is single-threaded; "no" keeps its reference
// counts atomic, which is right whatever the host does.
char __libc_single_threaded = 0;

// pthread_once and __pthread_key_create at the versions libpthread gave them before
// glibc 2.34 moved them into libc.
int mextoolboxPthreadOnce(pthread_once_t*, void (*)());
int mextoolboxPthreadKeyCreate(pthread_key_t*, void (*)(void*));
__asm__(".symver mextoolboxPthreadOnce,pthread_once@GLIBC_2.2.5");
__asm__(".symver mextoolboxPthreadKeyCreate,__pthread_key_create@GLIBC_2.2.5");

int pthread_once(pthread_once_t* once, void (*routine)()) { return mextoolboxPthreadOnce(once, routine); }
int __pthread_key_create(pthread_key_t* key, void (*destructor)(void*)) {
    return mextoolboxPthreadKeyCreate(key, destructor);
}

// std::thread's start, join and detach (the worker threads MEXTOOLBOX_THREADS asks
// for), at the versions libpthread gave them before glibc 2.34.
int mextoolboxPthreadCreate(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
int mextoolboxPthreadJoin(pthread_t, void**);
int mextoolboxPthreadDetach(pthread_t);
__asm__(".symver mextoolboxPthreadCreate,pthread_create@GLIBC_2.2.5");
__asm__(".symver mextoolboxPthreadJoin,pthread_join@GLIBC_2.2.5");
__asm__(".symver mextoolboxPthreadDetach,pthread_detach@GLIBC_2.2.5");

// The thread-specific keys the C++ runtime's threads use.
int mextoolboxPthreadKeyCreatePublic(pthread_key_t*, void (*)(void*));
int mextoolboxPthreadKeyDelete(pthread_key_t);
void* mextoolboxPthreadGetSpecific(pthread_key_t);
int mextoolboxPthreadSetSpecific(pthread_key_t, const void*);
__asm__(".symver mextoolboxPthreadKeyCreatePublic,pthread_key_create@GLIBC_2.2.5");
__asm__(".symver mextoolboxPthreadKeyDelete,pthread_key_delete@GLIBC_2.2.5");
__asm__(".symver mextoolboxPthreadGetSpecific,pthread_getspecific@GLIBC_2.2.5");
__asm__(".symver mextoolboxPthreadSetSpecific,pthread_setspecific@GLIBC_2.2.5");

int pthread_key_create(pthread_key_t* key, void (*destructor)(void*)) {
    return mextoolboxPthreadKeyCreatePublic(key, destructor);
}
int pthread_key_delete(pthread_key_t key) { return mextoolboxPthreadKeyDelete(key); }
void* pthread_getspecific(pthread_key_t key) { return mextoolboxPthreadGetSpecific(key); }
// GCC takes glibc's access attribute on the value for a read of it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
int pthread_setspecific(pthread_key_t key, const void* value) {
    return mextoolboxPthreadSetSpecific(key, value);
}
#pragma GCC diagnostic pop

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*routine)(void*),
                   void* argument) {
    return mextoolboxPthreadCreate(thread, attributes, routine, argument);
}
int pthread_join(pthread_t thread, void** result) { return mextoolboxPthreadJoin(thread, result); }
int pthread_detach(pthread_t thread) { return mextoolboxPthreadDetach(thread); }

// Random bytes for std::random_device, from the kernel.
int getentropy(void* buffer, std::size_t length) {
    if (length > 256) {
        errno = EIO;
        return -1;
    }
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (length > 0) {
        const long got = syscall(SYS_getrandom, bytes, length, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        bytes += got;
        length -= static_cast<std::size_t>(got);
    }
    return 0;
}

std::uint32_t arc4random() {
    std::uint32_t value = 0;
    while (getentropy(&value, sizeof value) != 0) {
    }
    return value;
}

}  // extern "C"

#endif
