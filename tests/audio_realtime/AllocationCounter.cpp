/*
 * Replaces the program's allocation functions with ones that add one to a per-thread counter and
 * then pass the request on to the real allocator. The preprocessor picks which layer is replaced:
 * the C++ operators in sanitizer builds, the malloc family otherwise. Each allocating thread
 * claims a slot in a fixed table on its first allocation and keeps a thread-local pointer to it.
 * The query functions join that table with the names under /proc/self/task by kernel thread id, so
 * a test can compare a thread's count before and after some work.
 */
#include "AllocationCounter.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// One slot per thread that ever allocated: its kernel thread id and its count. Nothing here
// allocates (the counter runs inside the allocator).
struct Slot {
    std::atomic<pid_t> tid{0};
    std::atomic<int64_t> count{0};
};
// Limits the threads that allocate over the whole run, not those alive at once, since slots are
// not given back.
constexpr int kSlots = 8192;
// Constant-initialized, so allocations made by static constructors can already be counted.
Slot gSlots[kSlots];
std::atomic<int> gUsed{0};
thread_local Slot* tSlot = nullptr;

// Returns null once the table is full; such a thread goes uncounted but its allocations still
// work.
Slot* thisThreadsSlot() {
    Slot* s = tSlot;
    if (!s) {
        const int i = gUsed.fetch_add(1, std::memory_order_relaxed);
        if (i >= kSlots) return nullptr;
        s = &gSlots[i];
        // The kernel id, unlike pthread_self, matches the entry names in /proc/self/task. Until it
        // is stored the slot reads 0, which matches no thread.
        s->tid.store(pid_t(::syscall(SYS_gettid)), std::memory_order_relaxed);
        tSlot = s;
    }
    return s;
}

void countOne() {
    if (Slot* s = thisThreadsSlot()) s->count.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtimes own malloc: the C++ allocations are counted.
void* operator new(std::size_t n) {
    countOne();
    // A request for 0 bytes must still give a non-null pointer, so it asks for 1.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    countOne();
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return operator new(n, std::nothrow); }
void* operator new(std::size_t n, std::align_val_t a) {
    countOne();
    void* p = nullptr;
    // posix_memalign rejects alignments below the size of a pointer, so smaller ones are raised to
    // it.
    if (::posix_memalign(&p, std::max(sizeof(void*), std::size_t(a)), n ? n : 1) == 0) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t a) { return operator new(n, a); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
#else
// glibc's allocator stays in use under its own names; every entry point counts first (operator
// new and the C libraries reach it through malloc).
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

void* malloc(size_t n) {
    countOne();
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t size) {
    countOne();
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n) {
    countOne();
    return __libc_realloc(p, n);
}
void free(void* p) { __libc_free(p); }
void* memalign(size_t alignment, size_t n) {
    countOne();
    return __libc_memalign(alignment, n);
}
// Counted once, inside memalign.
void* aligned_alloc(size_t alignment, size_t n) { return memalign(alignment, n); }
int posix_memalign(void** out, size_t alignment, size_t n) {
    // A power of two shares no bit with itself minus one: 24 & 23 is 16, so 24 is refused,
    // uncounted.
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* p = memalign(alignment, n);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}
void* valloc(size_t n) { return memalign(size_t(::sysconf(_SC_PAGESIZE)), n); }
void* pvalloc(size_t n) {
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages: with 4096-byte pages, 5000 becomes 9095 / 4096 = 2 pages, 8192
    // bytes.
    return memalign(page, (n + page - 1) / page * page);
}
}
#endif

namespace alloccount {

std::map<pid_t, std::string> threadNames() {
    std::map<pid_t, std::string> names;
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks) return names;
    while (const dirent* e = ::readdir(tasks)) {
        if (e->d_name[0] == '.') continue;
        const std::string comm = std::string("/proc/self/task/") + e->d_name + "/comm";
        char name[32] = {0};
        const int fd = ::open(comm.c_str(), O_RDONLY | O_CLOEXEC);
        // A thread may end between the listing and this open; it is left out.
        if (fd < 0) continue;
        ssize_t n = ::read(fd, name, sizeof name - 1);
        ::close(fd);
        if (n <= 0) continue;
        if (name[n - 1] == '\n') name[n - 1] = 0;
        names[pid_t(std::atoi(e->d_name))] = name;
    }
    ::closedir(tasks);
    return names;
}

// The match is exact, and the kernel keeps at most 15 characters of a name. Building the name map
// allocates, which counts towards the calling thread.
int64_t allocationsOfThreadsNamed(const std::string& name, int* threads) {
    const std::map<pid_t, std::string> names = threadNames();
    int64_t total = 0;
    int found = 0;
    for (const auto& [tid, comm] : names) {
        if (comm != name) continue;
        ++found;
        // gUsed keeps growing after the table is full, so it is capped before it serves as a
        // bound.
        const int used = std::min(gUsed.load(), kSlots);
        for (int i = 0; i < used; ++i)
            if (gSlots[i].tid.load() == tid) total += gSlots[i].count.load();
    }
    if (threads) *threads = found;
    return total;
}

int64_t allocationsOfThisThread() {
    Slot* s = thisThreadsSlot();
    return s ? s->count.load() : 0;
}

}  // namespace alloccount
