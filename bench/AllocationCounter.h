#pragma once

#include <cstddef>

// Heap allocations made by this process so far; counted by the replaced global operator new
// that the benchmark binary links in.
std::size_t AllocationCount();
