/*
 * Keeps the snake as a list of points, head at index 0, and works out its moves without knowing
 * the field or its edges. A step is made of several calls: NextHead gives the target, Advance
 * makes room behind the head, SetHead fills it in, and DeleteLast drops the tail if the snake is
 * not to grow.
 */
#include "Snake.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

// A segment may lie anywhere in TPoint's range. Unsigned arithmetic wraps at its limits where the
// signed one would overflow, and converting back keeps the two's-complement result.
std::int32_t WrappingSum(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

std::int32_t WrappingDifference(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

} // namespace

void TSnake::SetCount(std::int32_t n) {
    n = std::max(n, 0);
    while (Count() > n) {
        DeleteLast();
    }
    while (Count() < n) {
        Add({0, 0});
    }
}

TPoint TSnake::GetItem(std::int32_t i) const {
    CheckIndex(i);
    return Items[static_cast<std::size_t>(i)];
}

void TSnake::Add(TPoint P) {
    Items.push_back(P);
}

void TSnake::DeleteLast() {
    if (!Items.empty()) {
        Items.pop_back();
    }
}

void TSnake::SetHead(TPoint P) {
    CheckIndex(0);
    Items.front() = P;
}

TPoint TSnake::NextHead() const {
    const TPoint Head = GetHead();
    return {WrappingSum(Head.X, FDirection.X), WrappingSum(Head.Y, FDirection.Y)};
}

// Reduces the input to signs, so (5, 0) becomes (1, 0). A diagonal throws and leaves the old
// direction; (0, 0) is accepted.
void TSnake::SetDirection(TPoint P) {
    const TPoint D{Sign(P.X), Sign(P.Y)};
    if (D.X != 0 && D.Y != 0) {
        throw EAccessViolation("Mindestens eine Koordinate muss gleich Null sein.");
    }
    FDirection = D;
}

// Grows the list by one and copies from the back, so nothing is overwritten before it has moved.
// Until SetHead is called, the first two entries are equal.
void TSnake::Advance() {
    Add({0, 0});
    for (std::size_t i = Items.size() - 1; i >= 1; --i) {
        Items[i] = Items[i - 1];
    }
}

std::int32_t TSnake::IndexOf(TPoint P) const {
    for (std::int32_t i = 0; i < Count(); ++i) {
        if (Items[static_cast<std::size_t>(i)] == P) {
            return i;
        }
    }
    return -1;
}

TPoint TSnake::SegmentDirection(std::int32_t i, bool WrapAware) const {
    CheckIndex(i);
    TPoint D = FDirection;
    if (i > 0) {
        const TPoint Ahead = Items[static_cast<std::size_t>(i - 1)];
        const TPoint Here = Items[static_cast<std::size_t>(i)];
        D = {WrappingDifference(Ahead.X, Here.X), WrappingDifference(Ahead.Y, Here.Y)};
    }
    // Neighbours further than one cell apart lie across an edge: ahead at X 24, here at 0, gives
    // 24, which becomes -1, a step left.
    if (WrapAware && (D.X > 1 || D.X < -1 || D.Y > 1 || D.Y < -1)) {
        D = {-Sign(D.X), -Sign(D.Y)};
    }
    return D;
}

void TSnake::CheckIndex(std::int32_t i) const {
    if (i < 0 || i >= Count()) {
        throw EAccessViolation("Ungültiges Array-Element.");
    }
}
