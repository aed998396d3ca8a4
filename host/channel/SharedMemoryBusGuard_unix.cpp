// The receiver's guard against SIGBUS from a segment its sender cuts short while it is read.
#include "channel/SharedMemoryBusGuard.h"

#include <atomic>
#include <csignal>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

namespace qolt::channel {

namespace {

// The receiver's mappings of segments that their sender can still cut short (it holds the
// object too). Reading past the end of the object raises SIGBUS; for an address in one of these
// mappings the handler puts zero pages over the rest of that mapping and marks it, so that the
// read goes on over zeros and the decode is refused afterwards (ReadFault) instead of the
// process dying. Any other SIGBUS goes on as if this handler were not there.
struct GuardedMapping {
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::uintptr_t> end{0};
    std::atomic<bool> faulted{false};
    std::atomic<bool> used{false};
};
constexpr int kGuardedMappings = 256;
GuardedMapping g_guarded[kGuardedMappings];
struct sigaction g_previousBus;
std::uintptr_t g_pageSize = 4096;

void onBus(int signal, siginfo_t* info, void* context)
{
    const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (GuardedMapping& m : g_guarded) {
        const std::uintptr_t begin = m.begin.load(std::memory_order_acquire);
        const std::uintptr_t end = m.end.load(std::memory_order_acquire);
        if (begin == 0 || at < begin || at >= end)
            continue;
        const std::uintptr_t page = at & ~(g_pageSize - 1);
        void* zeros = ::mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (zeros == MAP_FAILED)
            break;
        m.faulted.store(true, std::memory_order_release);
        return; // the read is made again, over zeros
    }
    if ((g_previousBus.sa_flags & SA_SIGINFO) != 0 && g_previousBus.sa_sigaction) {
        g_previousBus.sa_sigaction(signal, info, context);
        return;
    }
    if (g_previousBus.sa_handler != SIG_DFL && g_previousBus.sa_handler != SIG_IGN) {
        g_previousBus.sa_handler(signal);
        return;
    }
    // The fault comes again on return and ends the process, as it would have.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(SIGBUS, &dfl, nullptr);
}

void installBusHandler()
{
    static std::once_flag once;
    std::call_once(once, [] {
        g_pageSize = std::uintptr_t(::sysconf(_SC_PAGESIZE));
        struct sigaction action {};
        action.sa_sigaction = onBus;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &g_previousBus);
    });
}

} // namespace

// A slot for the mapping, or -1 when every slot is taken.
int guardMapping(const char* data, std::uint64_t length)
{
    installBusHandler();
    for (int i = 0; i < kGuardedMappings; ++i) {
        bool expected = false;
        if (!g_guarded[i].used.compare_exchange_strong(expected, true))
            continue;
        g_guarded[i].faulted.store(false);
        g_guarded[i].end.store(reinterpret_cast<std::uintptr_t>(data) + length, std::memory_order_release);
        g_guarded[i].begin.store(reinterpret_cast<std::uintptr_t>(data), std::memory_order_release);
        return i;
    }
    return -1;
}

// Before the mapping goes.
void unguardMapping(int slot)
{
    if (slot < 0)
        return;
    g_guarded[slot].begin.store(0, std::memory_order_release);
    g_guarded[slot].end.store(0, std::memory_order_release);
    g_guarded[slot].used.store(false, std::memory_order_release);
}

bool mappingFaulted(int slot)
{
    return g_guarded[slot].faulted.load(std::memory_order_acquire);
}

} // namespace qolt::channel
