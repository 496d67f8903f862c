#pragma once

#include "Types.h"

#include <cstdint>
#include <vector>

// The snake's segments, head first, and its direction of travel.
class TSnake {
public:
    std::int32_t Count() const { return static_cast<std::int32_t>(Items.size()); }
    void SetCount(std::int32_t n);

    TPoint GetItem(std::int32_t i) const;
    void Add(TPoint P);
    void DeleteLast();
    void Clear() { SetCount(0); }

    // The head operations need at least one segment, as while a game runs.
    TPoint GetHead() const { return GetItem(0); }
    void SetHead(TPoint P);
    TPoint NextHead() const;

    TPoint Direction() const { return FDirection; }
    void SetDirection(TPoint P);

    void Advance();
    std::int32_t IndexOf(TPoint P) const;
    TPoint SegmentDirection(std::int32_t i, bool WrapAware) const;

private:
    void CheckIndex(std::int32_t i) const;

    // Shrinking keeps the vector's capacity, so a step of a full-grown snake allocates nothing.
    std::vector<TPoint> Items;
    TPoint FDirection;
};
