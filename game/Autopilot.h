#pragma once

#include "Types.h"

#include <array>
#include <cstdint>

// Directions still to be drawn in one call of the autopilot; fixed storage, so a step never
// allocates.
struct TDirectionPool {
    std::array<TPoint, 4> Items{};
    std::int32_t Count = 0;
};
