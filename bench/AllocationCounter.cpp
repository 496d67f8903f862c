/*
 * Counts calls to the replaced global operator new, failed ones included; the deletes only free,
 * so the count never falls.
 */
#include "AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> Allocations{0};

} // namespace

std::size_t AllocationCount() {
    return Allocations.load(std::memory_order_relaxed);
}

void* operator new(std::size_t Size) {
    Allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would throw here as if memory had run out.
    if (void* P = std::malloc(Size == 0 ? 1 : Size)) {
        return P;
    }
    throw std::bad_alloc();
}

void operator delete(void* P) noexcept {
    std::free(P);
}
void operator delete(void* P, std::size_t) noexcept {
    std::free(P);
}
