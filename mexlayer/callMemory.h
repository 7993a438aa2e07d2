// What a call may allocate, checked before it allocates anything.
//
// A module that asks the host for more memory than the process can have does not
// always get an error: on Linux the request is usually granted, and the kernel ends
// the host (and the user's workspace with it) once the pages are written. So before
// it allocates, a module adds up what the call will hold at its peak (each output as
// the host will hold it, plus the module's own work space) and compares that with
// what the process may still use, the smallest of
//   - the memory the kernel reports as available (MemAvailable in /proc/meminfo);
//   - for each memory cgroup the process belongs to and each of its ancestors, the
//     limit less the use (cgroup v2 memory.max and memory.current; v1
//     memory.limit_in_bytes and memory.usage_in_bytes);
//   - the address-space limit (RLIMIT_AS) less the process's current size, and in a
//     32-bit process the 4 GiB its pointers reach.
// A call that needs more is refused with the identifier mextoolbox:NAME:memory and a
// message giving both sizes. What cannot be read counts as no limit, so elsewhere than
// Linux nothing is refused here.
//
// For tests only: the environment variable MEXTOOLBOX_TEST_SYSROOT names a folder that
// stands in for "/" when /proc and /sys/fs/cgroup are read (the address-space limit is
// the process's own), so that a test can present any memory state.
//
// The reading is plain C library and POSIX calls (open, read), nothing newer.
#pragma once

#include "inputs.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace callMemory {

using Bytes = std::uint64_t;
constexpr Bytes noLimit = UINT64_MAX;

// Sizes saturate at noLimit instead of wrapping: a request past 2^64 bytes stays a
// request too large, never a small or negative one.
inline Bytes times(Bytes a, Bytes b) { return a != 0 && b > noLimit / a ? noLimit : a * b; }
inline Bytes plus(Bytes a, Bytes b) { return b > noLimit - a ? noLimit : a + b; }

// An array of rows x cols elements of elementBytes each.
inline Bytes arrayBytes(Bytes rows, Bytes cols, Bytes elementBytes) {
    return times(times(rows, cols), elementBytes);
}

// How many copies of each output the host holds when the call returns: Octave's MEX
// interface copies every output into an array of its own before it frees the
// module's; MATLAB and Octave's native interface take the module's array as it is.
#if defined(MEX_HOST_OCTAVE)
constexpr Bytes outputCopies = 2;
#else
constexpr Bytes outputCopies = 1;
#endif

// Calls that need less than this are not checked: reading the system's state costs
// more than such a call, and no limit a host runs under is that tight.
constexpr Bytes smallestChecked = Bytes(4) << 20;

// ---- reading the system's state ----

// Path of a system file, under MEXTOOLBOX_TEST_SYSROOT when it is set. False when the
// path does not fit.
inline bool systemPath(char* path, std::size_t size, const char* first, const char* second = "",
                       const char* third = "") {
    const char* root = std::getenv("MEXTOOLBOX_TEST_SYSROOT");
    const int length = std::snprintf(path, size, "%s%s%s%s", root ? root : "", first, second, third);
    return length > 0 && static_cast<std::size_t>(length) < size;
}

// The start of a system file (at most size - 1 bytes), as a string; false if unreadable.
// Plain open and read: the C library's buffered files take several times as long.
inline bool readStart(const char* path, char* text, std::size_t size) {
#if defined(__linux__)
    const int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0) return false;
    std::size_t length = 0;
    while (length + 1 < size) {
        const ssize_t got = read(file, text + length, size - 1 - length);
        if (got <= 0) break;
        length += static_cast<std::size_t>(got);
    }
    close(file);
#else
    std::FILE* file = std::fopen(path, "r");
    if (!file) return false;
    const std::size_t length = std::fread(text, 1, size - 1, file);
    std::fclose(file);
#endif
    text[length] = '\0';
    return length > 0;
}

// Counts from 2^62 bytes on are how cgroup v1 says "no limit".
constexpr Bytes noLimitFrom = Bytes(1) << 62;

// A file holding one count of bytes, or "max" for none; false if it holds neither.
inline bool readCount(const char* path, Bytes* count) {
    char text[64];
    if (!readStart(path, text, sizeof text)) return false;
    if (std::strncmp(text, "max", 3) == 0) {
        *count = noLimit;
        return true;
    }
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (end == text) return false;
    *count = value >= noLimitFrom ? noLimit : value;
    return true;
}

// MemAvailable of /proc/meminfo.
inline Bytes availableMemory() {
    char path[4096], text[8192];
    if (!systemPath(path, sizeof path, "/proc/meminfo") || !readStart(path, text, sizeof text))
        return noLimit;
    const char* line = std::strstr(text, "MemAvailable:");
    if (!line) return noLimit;
    char* end = nullptr;
    const unsigned long long kilobytes = std::strtoull(line + std::strlen("MemAvailable:"), &end, 10);
    return end == line ? noLimit : times(kilobytes, 1024);
}

// A count in a cgroup's memory.stat: the number after "name " at the start of a line.
inline Bytes statCount(const char* path, const char* name) {
    char text[8192];
    if (!readStart(path, text, sizeof text)) return 0;
    const std::size_t length = std::strlen(name);
    for (const char* line = text; line && *line;
         line = std::strchr(line, '\n') ? std::strchr(line, '\n') + 1 : nullptr)
        if (std::strncmp(line, name, length) == 0 && line[length] == ' ')
            return std::strtoull(line + length + 1, nullptr, 10);
    return 0;
}

// Limit less use in the cgroup folder `group` under `mount` and in each folder above it,
// the smallest of them; noLimit where there are none. The use counts the page cache,
// of which the inactive file pages are given back on demand: with `cache` true those
// count as room (reading them costs more than the rest together).
inline Bytes cgroupRoom(const char* mount, const char* group, const char* limitFile, const char* useFile,
                        const char* inactiveName, bool cache) {
    char folder[4096];
    if (std::snprintf(folder, sizeof folder, "%s", group) >= static_cast<int>(sizeof folder)) return noLimit;
    Bytes room = noLimit;
    for (;;) {
        char limitPath[4096], usePath[4096], statPath[4096];
        Bytes limit = 0, use = 0;
        if (systemPath(limitPath, sizeof limitPath, mount, folder, limitFile) &&
            systemPath(usePath, sizeof usePath, mount, folder, useFile) &&
            systemPath(statPath, sizeof statPath, mount, folder, "/memory.stat") &&
            readCount(limitPath, &limit) && limit != noLimit) {
            if (!readCount(usePath, &use) || use == noLimit) use = 0;
            const Bytes inactive = cache ? statCount(statPath, inactiveName) : 0;
            use = inactive < use ? use - inactive : 0;
            const Bytes here = use < limit ? limit - use : 0;
            if (here < room) room = here;
        }
        // Up one folder: "/a/b" to "/a", "/a" to "" (the mount itself), then done.
        char* slash = std::strrchr(folder, '/');
        if (!slash) break;
        *slash = '\0';
    }
    return room;
}

// Whether "memory" is one of the words of a comma-separated list of controllers.
inline bool listsMemory(const char* controllers) {
    const std::size_t length = std::strlen("memory");
    for (const char* at = std::strstr(controllers, "memory"); at; at = std::strstr(at + 1, "memory")) {
        const bool starts = at == controllers || at[-1] == ',';
        const bool ends = at[length] == '\0' || at[length] == ',';
        if (starts && ends) return true;
    }
    return false;
}

// The memory cgroups of /proc/self/cgroup: the v2 group ("0::/path") and the v1 group
// whose controllers include "memory" ("4:memory:/path").
inline Bytes cgroupMemory(bool cache) {
    char path[4096], text[8192];
    if (!systemPath(path, sizeof path, "/proc/self/cgroup") || !readStart(path, text, sizeof text))
        return noLimit;
    Bytes room = noLimit;
    char* next = text;
    while (next && *next) {
        char* line = next;
        next = std::strchr(line, '\n');
        if (next) *next++ = '\0';
        char* controllers = std::strchr(line, ':');
        char* group = controllers ? std::strchr(controllers + 1, ':') : nullptr;
        if (!group) continue;
        *group++ = '\0';
        ++controllers;
        if (std::strcmp(group, "/") == 0) group[0] = '\0';
        Bytes here = noLimit;
        if (controllers[0] == '\0')
            here =
                cgroupRoom("/sys/fs/cgroup", group, "/memory.max", "/memory.current", "inactive_file", cache);
        else if (listsMemory(controllers))
            here = cgroupRoom("/sys/fs/cgroup/memory", group, "/memory.limit_in_bytes",
                              "/memory.usage_in_bytes", "total_inactive_file", cache);
        if (here < room) room = here;
    }
    return room;
}

// RLIMIT_AS less the process's size (the first count of /proc/self/statm, in pages).
inline Bytes addressSpace() {
#if defined(__linux__)
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return noLimit;
    const Bytes most = static_cast<Bytes>(limit.rlim_cur);
    char path[4096], text[256];
    Bytes size = 0;
    if (systemPath(path, sizeof path, "/proc/self/statm") && readStart(path, text, sizeof text)) {
        const long page = sysconf(_SC_PAGESIZE);
        size = times(std::strtoull(text, nullptr, 10), page > 0 ? static_cast<Bytes>(page) : 4096);
    }
    return size < most ? most - size : 0;
#else
    return noLimit;
#endif
}

// What the process may still use: the smallest of the three, and in a 32-bit process
// no more than its pointers reach. With `cache` false a cgroup's page cache counts as
// used, which errs on the low side.
inline Bytes available(bool cache = true) {
    Bytes room = availableMemory();
    const Bytes cgroup = cgroupMemory(cache);
    if (cgroup < room) room = cgroup;
    const Bytes space = addressSpace();
    if (space < room) room = space;
    if (static_cast<Bytes>(SIZE_MAX) < room) room = SIZE_MAX;
    return room;
}

// ---- the check ----

// The unit of writeSize for `bytes` (0 kB ... 5 EB) and its divisor: the next unit once
// the size rounds to 1000 of this one.
inline int unitOf(Bytes bytes, Bytes* divisor) {
    int unit = 0;
    *divisor = 1000;
    while (unit < 5 && (bytes / *divisor >= 1000 ||
                        (bytes % *divisor + *divisor / 2) / *divisor + bytes / *divisor >= 1000)) {
        *divisor *= 1000;
        ++unit;
    }
    return unit;
}

constexpr const char* unitNames[] = {"kB", "MB", "GB", "TB", "PB", "EB"};

// `bytes` in unit `unit` (divisor 1000^(unit+1)) with `decimals` digits after the
// point, rounded half up. Integer arithmetic only, which the 32-bit builds keep off
// the x87 unit: the digits come by long division of the remainder, which stays below
// the divisor (at most 10^18, so ten times it fits in 64 bits).
inline void writeInUnit(char* text, std::size_t size, Bytes bytes, int unit, Bytes divisor, int decimals) {
    Bytes scale = 1, fraction = 0, remainder = bytes % divisor;
    for (int digit = 0; digit < decimals; ++digit) {
        remainder *= 10;
        fraction = fraction * 10 + remainder / divisor;
        remainder %= divisor;
        scale *= 10;
    }
    const Bytes scaled = bytes / divisor * scale + fraction + (remainder >= divisor - remainder ? 1 : 0);
    if (decimals == 0)
        std::snprintf(text, size, "%llu %s", static_cast<unsigned long long>(scaled), unitNames[unit]);
    else
        std::snprintf(text, size, "%llu.%0*llu %s", static_cast<unsigned long long>(scaled / scale),
                      decimals % 20, static_cast<unsigned long long>(scaled % scale), unitNames[unit]);
}

// "512 bytes", "16.9 GB", "2.3 EB": decimal units, one decimal below 100.
inline void writeSize(char* text, std::size_t size, Bytes bytes) {
    if (bytes == noLimit) {
        std::snprintf(text, size, "more than 18.4 EB");
        return;
    }
    if (bytes < 1000) {
        std::snprintf(text, size, "%llu bytes", static_cast<unsigned long long>(bytes));
        return;
    }
    Bytes divisor = 1;
    const int unit = unitOf(bytes, &divisor);
    writeInUnit(text, size, bytes, unit, divisor, 1);
    // 99.96 rounds to "100.0": three digits before the point take none after it.
    if (bytes / divisor >= 100 || std::strncmp(text, "100.", 4) == 0)
        writeInUnit(text, size, bytes, unit, divisor, 0);
}

// The message of a refusal: "the output needs 16.9 GB; about 5.2 GB are available."
// Where both amounts round to the same text ("1.5 GB; about 1.5 GB"), both are
// written in the needed amount's unit with as many more decimals as it takes to tell
// them apart: "1.54 GB; about 1.45 GB".
inline void writeMessage(char* text, std::size_t size, Bytes needed, bool outputs, bool workSpace,
                         Bytes room) {
    char neededText[48], roomText[48];
    writeSize(neededText, sizeof neededText, needed);
    writeSize(roomText, sizeof roomText, room);
    if (std::strcmp(neededText, roomText) == 0 && needed != noLimit && needed >= 1000) {
        Bytes divisor = 1;
        const int unit = unitOf(needed, &divisor);
        int decimals = 2;
        for (Bytes step = divisor / 100; step > 1 && std::strcmp(neededText, roomText) == 0; step /= 10) {
            writeInUnit(neededText, sizeof neededText, needed, unit, divisor, decimals);
            writeInUnit(roomText, sizeof roomText, room, unit, divisor, decimals);
            ++decimals;
        }
        if (std::strcmp(neededText, roomText) == 0) {  // apart only in the last bytes
            std::snprintf(neededText, sizeof neededText, "%llu bytes",
                          static_cast<unsigned long long>(needed));
            std::snprintf(roomText, sizeof roomText, "%llu bytes", static_cast<unsigned long long>(room));
        }
    }
    const char* what = !workSpace ? "the output needs"
                       : outputs  ? "the output and work space need"
                                  : "the work space needs";
    std::snprintf(text, size, "%s %s; about %s are available.\n", what, neededText, roomText);
}

// Whether a call's outputs (`outputs` bytes, as the module creates them) and its work
// space (`workSpace` bytes) fit in what the process may use; if not, `message` says so.
struct Check {
    bool fits = true;
    char message[160] = "";
};

inline Check check(Bytes outputs, Bytes workSpace) {
    Check result;
    const Bytes needed = plus(times(outputs, outputCopies), workSpace);
    if (needed < smallestChecked) return result;
    // The quick reading first; the cgroups' page cache is read only when it matters.
    if (needed <= available(false)) return result;
    const Bytes room = available(true);
    if (needed <= room) return result;
    result.fits = false;
    writeMessage(result.message, sizeof result.message, needed, outputs != 0, workSpace != 0, room);
    return result;
}

// Refuses the call through the error call, with reason `memory`, when it does not fit.
inline void requireRoom(Bytes outputs, Bytes workSpace) {
    const Check result = check(outputs, workSpace);
    if (!result.fits) inputs::reject(inputs::reason::memory, result.message);
}

}  // namespace callMemory
