// Argon2id's working memory on transparent huge pages.
//
// libsodium takes the memory of a password check (64 MiB at the shipped
// cost) in one anonymous mapping asked for populated (MAP_POPULATE), so the
// kernel faults in and zeroes 16,384 pages of 4 KiB before the first pass and
// tears down as many when it is unmapped: about a third of a check. This file
// defines mmap and munmap in the program itself; the linker binds libsodium's
// calls to them before the C library's, whether libsodium is linked in (an
// undefined symbol of an archive member) or shared (the executable comes
// first in the dynamic lookup). A mapping of that one kind, anonymous,
// private, populated and at least one huge page long, is made without
// MAP_POPULATE, aligned to a huge page and marked MADV_HUGEPAGE, and up to
// four short-lived threads populate it 2 MiB at a time ahead of Argon2id's
// first pass, which fills its blocks in order; the kernel's zeroing then
// runs beside the hashing instead of before it. The threads are kept off
// the hashing thread's core, start together once all are created, and
// begin at the second 2 MiB, since the hashing's first write faults in the
// first at once. Unmapping that region first stops and joins the threads.
// Every other call, and every call where the kernel gives no huge pages
// ("never", or no such support), goes to the next mmap (the C library's, or
// a sanitizer's) unchanged.
#include "access/huge_pages.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr std::size_t huge_page = std::size_t{2} << 20;

using MmapFunction = void* (*)(void*, std::size_t, int, int, int, off_t);
using MunmapFunction = int (*)(void*, std::size_t);

void* system_mmap(void* address, std::size_t length, int prot, int flags, int fd, off_t offset)
{
    return reinterpret_cast<void*>(syscall(SYS_mmap, address, length, prot, flags, fd, offset));
}

int system_munmap(void* address, std::size_t length)
{
    return static_cast<int>(syscall(SYS_munmap, address, length));
}

template <typename Function>
Function next_function(const char* name, Function fallback)
{
    void* found = dlsym(RTLD_NEXT, name);
    return found ? reinterpret_cast<Function>(found) : fallback;
}

MmapFunction next_mmap()
{
    static const MmapFunction next = next_function<MmapFunction>("mmap", system_mmap);
    return next;
}

MunmapFunction next_munmap()
{
    static const MunmapFunction next = next_function<MunmapFunction>("munmap", system_munmap);
    return next;
}

// Whether the kernel hands out huge pages to a region that asks: its
// setting is "always" or "madvise". Read once; no allocation, since malloc
// may itself be on its way here.
bool kernel_gives_huge_pages()
{
    static const bool gives = [] {
        int fd = open("/sys/kernel/mm/transparent_hugepage/enabled", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        char text[128] = {};
        ssize_t n = read(fd, text, sizeof text - 1);
        close(fd);
        return n > 0 && std::strstr(text, "[never]") == nullptr;
    }();
    return gives;
}

// The one region being populated ahead, and its threads. Each takes the
// next 2 MiB not yet taken, so the region fills from its start, in the
// order Argon2id's first pass writes it; a part the hashing reaches first
// is zeroed twice, by its own fault and by the thread's. Where the memory
// is new to the machine (a virtual machine whose host backs guest memory
// only once it is touched), populating 2 MiB takes a thread about three
// times as long as the pass takes to fill it, so four keep ahead of it
// where there are cores to run them; more run no faster, the host's faults
// being the limit.
constexpr int most_fillers = 4;

struct Filling {
    std::atomic<bool> go{false};
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> next{0};
    char* region = nullptr;
    std::size_t length = 0;
    pthread_t threads[most_fillers]{};
    int running = 0;
};

Filling filling;

void* populate_ahead(void*)
{
    // Starting a thread maps its stack, which waits while another holds the
    // memory map to populate: the fillers start once all are there.
    while (!filling.go.load(std::memory_order_acquire))
        sched_yield();
    while (!filling.stop.load(std::memory_order_relaxed)) {
        std::size_t done = filling.next.fetch_add(huge_page, std::memory_order_relaxed);
        if (done >= filling.length)
            break;
        std::size_t step = filling.length - done < huge_page ? filling.length - done : huge_page;
        if (madvise(filling.region + done, step, MADV_POPULATE_WRITE) != 0)
            break;
    }
    return nullptr;
}

// The cores the process may run on but the one the hashing thread is on
// now, into cpus; how many. A new thread is often started on its parent's
// core and left there sharing it for tens of milliseconds, so the fillers
// are kept off it.
int cores_beside_this_one(cpu_set_t& cpus)
{
    if (sched_getaffinity(0, sizeof cpus, &cpus) != 0)
        return 0;
    int here = sched_getcpu();
    if (here >= 0)
        CPU_CLR(here, &cpus);
    return CPU_COUNT(&cpus);
}

// Populate the region as the caller asked: in threads of their own where
// they can start (signals blocked, so they keep going to the program's
// threads), else here.
void populate(char* region, std::size_t length)
{
    if (filling.running == 0) {
        filling.go.store(false);
        filling.stop.store(false);
        // The caller's first write is on its way to the first 2 MiB.
        filling.next.store(huge_page);
        filling.region = region;
        filling.length = length;
        // As many fillers as there are cores beside the hashing one, up to four.
        cpu_set_t cpus;
        int beside = cores_beside_this_one(cpus);
        int wanted = beside < 1 ? 1 : beside > most_fillers ? most_fillers : beside;
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        if (beside > 0)
            pthread_attr_setaffinity_np(&attributes, sizeof cpus, &cpus);
        sigset_t all, previous;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &previous);
        for (; filling.running < wanted; ++filling.running)
            if (pthread_create(&filling.threads[filling.running], &attributes, populate_ahead, nullptr) != 0)
                break;
        filling.go.store(true, std::memory_order_release);
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        pthread_attr_destroy(&attributes);
        if (filling.running > 0)
            return;
    }
    madvise(region, length, MADV_POPULATE_WRITE);
}

} // namespace

bool wants_huge_pages(std::size_t length, int flags, int fd)
{
    constexpr int kind = MAP_ANONYMOUS | MAP_PRIVATE | MAP_POPULATE;
    return (flags & (kind | MAP_FIXED | MAP_SHARED)) == kind && fd == -1 && length >= huge_page;
}

void* map_on_huge_pages(std::size_t length, int prot, int flags)
{
    MmapFunction map = next_mmap();
    // Room to start on a huge page boundary; the ends beyond it go back.
    std::size_t padded = length + huge_page;
    void* raw = map(nullptr, padded, prot, flags & ~MAP_POPULATE, -1, 0);
    if (raw == MAP_FAILED)
        return map(nullptr, length, prot, flags, -1, 0);
    std::uintptr_t start = reinterpret_cast<std::uintptr_t>(raw);
    std::uintptr_t aligned = (start + huge_page - 1) & ~(huge_page - 1);
    std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    std::size_t rounded = (length + page - 1) & ~(page - 1);
    MunmapFunction unmap = next_munmap();
    if (aligned > start)
        unmap(raw, aligned - start);
    if (start + padded > aligned + rounded)
        unmap(reinterpret_cast<void*>(aligned + rounded), start + padded - (aligned + rounded));
    char* region = reinterpret_cast<char*>(aligned);
    madvise(region, rounded, MADV_HUGEPAGE);
    if (prot & PROT_WRITE)
        populate(region, rounded);
    return region;
}

void finish_populating(void* region)
{
    if (filling.running > 0 && region == filling.region) {
        filling.stop.store(true);
        for (int i = 0; i < filling.running; ++i)
            pthread_join(filling.threads[i], nullptr);
        filling.running = 0;
    }
}

extern "C" void* mmap(void* address, std::size_t length, int prot, int flags, int fd, off_t offset)
{
    if (address == nullptr && wants_huge_pages(length, flags, fd) && kernel_gives_huge_pages()) {
        int saved = errno;
        void* region = map_on_huge_pages(length, prot, flags);
        if (region != MAP_FAILED)
            errno = saved;
        return region;
    }
    return next_mmap()(address, length, prot, flags, fd, offset);
}

extern "C" int munmap(void* address, std::size_t length)
{
    finish_populating(address);
    return next_munmap()(address, length);
}
