#pragma once

// What the fuzz targets share: their failure report, and what a field file must do to a field,
// written apart from the code they check.

#include "Acker.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <type_traits>

// Keeps a target's own checks out of the coverage count, so that the fuzzer's measure of
// progress is the program's code alone.
#if defined(__clang__)
#define UNCOUNTED __attribute__((no_sanitize("coverage")))
#else
#define UNCOUNTED
#endif

[[noreturn]] inline void Fail(const std::string& What) {
    std::fprintf(stderr, "broken: %s\n", What.c_str());
    std::abort();
}

// What is a text or, where the text has to be put together, a function that makes it: the checks
// run often, and building their texts each time would cost more than the program under test.
template <typename Text> UNCOUNTED void Require(bool Holds, const Text& What) {
    if (Holds) {
        return;
    }
    if constexpr (std::is_invocable_v<Text>) {
        Fail(What());
    } else {
        Fail(What);
    }
}

constexpr std::size_t CellBytes = 4;

UNCOUNTED inline std::int32_t LittleEndian(std::string_view Bytes, std::size_t At) {
    std::uint32_t Value = 0;
    for (std::size_t i = 0; i < CellBytes; ++i) {
        Value |= static_cast<std::uint32_t>(static_cast<unsigned char>(Bytes[At + i])) << (8 * i);
    }
    return static_cast<std::int32_t>(Value);
}

// A load of Bytes: x-major four-byte values into the empty and obstacle cells; the marks of the
// snake and the food stay; the cells beyond a short input keep their values. Field is a TAcker or
// anything with its size and cell accessors.
template <typename TField> UNCOUNTED void ExpectLoad(TField& Field, std::string_view Bytes) {
    std::size_t At = 0;
    for (std::int32_t x = 0; x < Field.xCount(); ++x) {
        for (std::int32_t y = 0; y < Field.yCount(); ++y, At += CellBytes) {
            if (At + CellBytes > Bytes.size()) {
                return;
            }
            const std::int32_t Code = Field.GetGridSquare(x, y);
            if (Code == sqEmpty || Code == sqObstacle) {
                Field.SetGridSquare(x, y, LittleEndian(Bytes, At));
            }
        }
    }
}

// Whether Bytes is what saving Field writes: every cell, x-major, obstacles as 3 and all else as
// 0.
template <typename TField> UNCOUNTED bool IsSaveOf(const TField& Field, std::string_view Bytes) {
    const auto Cells = static_cast<std::size_t>(Field.xCount() * Field.yCount());
    if (Bytes.size() != Cells * CellBytes) {
        return false;
    }
    std::size_t At = 0;
    for (std::int32_t x = 0; x < Field.xCount(); ++x) {
        for (std::int32_t y = 0; y < Field.yCount(); ++y, At += CellBytes) {
            const std::int32_t Code = Field.GetGridSquare(x, y);
            if (LittleEndian(Bytes, At) != (Code == sqObstacle ? sqObstacle : sqEmpty)) {
                return false;
            }
        }
    }
    return true;
}
