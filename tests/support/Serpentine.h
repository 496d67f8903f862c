#pragma once

#include "Types.h"

#include <cstdint>

// Starts a game and replaces its snake by one of Length segments laid out row by row from the
// top, head last, heading down into the free rows below. The host's check boxes are set first.
template <typename THost> void LaySerpentine(THost& Host, std::int32_t Length) {
    Host.Button1Click();
    Host.Snake.Clear();
    for (std::int32_t i = Length - 1; i >= 0; --i) {
        const std::int32_t Row = i / FieldSize;
        const std::int32_t Column = Row % 2 == 0 ? i % FieldSize : FieldSize - 1 - i % FieldSize;
        Host.Snake.Add({Column, Row});
    }
    Host.Snake.SetDirection({0, 1});
    Host.MarkSnake(sqSnake);
}
