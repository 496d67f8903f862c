#pragma once

#include "Types.h"

#include <ostream>

// Lets GoogleTest show a cell as (x, y) instead of raw bytes.
inline void PrintTo(TPoint P, std::ostream* Out) {
    *Out << '(' << P.X << ", " << P.Y << ')';
}
