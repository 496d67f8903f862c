// Arbitrary bytes as a sequence of what a player and the timer do to a game: Start, Stop, keys,
// steps (only while a game runs, as the timer), presses on cells, "Neues Spielfeld", the two
// check boxes, and saving the field to memory and loading it back, or loading foreign bytes.
// The first byte seeds the generator; every later byte picks an action, some take the next
// bytes as arguments.
//
// After every action:
// - the snake's segments are on the board and distinct, one of them at least once a game has
//   been started (its Count is the length of its segment list by construction);
// - once a step has run since the last Start, the head's cell holds the head mark and every other
//   segment's cell the body mark, so no obstacle lies under the snake (between Start and the
//   first step the snake is not marked yet and may lie on an obstacle, which that step erases);
// - a placed food item lies on its cell and not under the snake;
// - a collision shows "Kollission" with the snake's length, after the game was stopped;
// - nothing throws.
// A foreign load may write any value, head and body marks too, into free cells; such marks are
// not the snake and stay until the next Start clears them or the snake runs over them. Exactly
// those cells may hold a head or body mark that is not the snake's; anywhere else one is a fault.
// While no such cell exists the host's own invariant must hold in full.

#include "FieldFiles.h"
#include "ScriptedHost.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace {

enum TAction : std::uint8_t {
    Start,
    Stop,
    KeyW,
    KeyA,
    KeyS,
    KeyD,
    KeyF,
    OtherKey,
    Step,
    StepAgain,
    StepOnceMore,
    Steps,
    Press,
    NewField,
    TogglePassage,
    ToggleAutopilot,
    Save,
    LoadSaved,
    LoadForeign,
    ActionCount
};

constexpr std::size_t CellCount = FieldSize * FieldSize;

[[noreturn]] void Fail(const std::string& What) {
    std::fprintf(stderr, "broken: %s\n", What.c_str());
    std::abort();
}

// What is a text or, where the text has to be put together, a function that makes it: the checks
// run after every action, and building their texts each time would cost more than the game.
template <typename Text> void Require(bool Holds, const Text& What) {
    if (Holds) {
        return;
    }
    if constexpr (std::is_invocable_v<Text>) {
        Fail(What());
    } else {
        Fail(What);
    }
}

std::string At(TPoint P) {
    return " at " + std::to_string(P.X) + "," + std::to_string(P.Y);
}

class TRun {
public:
    // Bytes holds at least the seed.
    TRun(const std::uint8_t* Bytes, std::size_t Length)
        : Host(Bytes[0]), Data(Bytes + 1), Size(Length - 1) {}

    void Play() {
        while (Pos < Size) {
            Act(static_cast<TAction>(Next() % ActionCount));
            Check();
        }
    }

private:
    std::uint8_t Next() { return Pos < Size ? Data[Pos++] : 0; }

    void Act(TAction Action) {
        switch (Action) {
        case Start:
            Host.Button1Click();
            Started = true;
            Marked = false;
            Foreign.fill(false);
            break;
        case Stop:
            Host.Button2Click();
            break;
        case KeyW:
        case KeyA:
        case KeyS:
        case KeyD:
        case KeyF:
            Host.FormKeyPress(U"wasdf"[Action - KeyW]);
            break;
        case OtherKey: {
            const std::uint8_t Low = Next();
            Host.FormKeyPress(static_cast<char32_t>(Low | Next() << 8U));
            break;
        }
        case Step:
        case StepAgain:
        case StepOnceMore:
            TimerTick();
            break;
        case Steps:
            for (int n = Next(); n >= 0 && Host.Running; --n) {
                TimerTick();
                Check();
            }
            break;
        case Press: {
            const std::int32_t Column = Next() % FieldSize;
            Host.ShapesClick(Column, Next() % FieldSize);
            break;
        }
        case NewField:
            Host.Button4Click();
            break;
        case TogglePassage:
            Host.Passage = !Host.Passage;
            break;
        case ToggleAutopilot:
            Host.Autopilot = !Host.Autopilot;
            break;
        case Save:
            SaveToMemory();
            break;
        case LoadSaved:
            Load(Saved, false);
            break;
        case LoadForeign: {
            const std::size_t Length = std::min<std::size_t>(Next() * 10U, Size - Pos);
            Load(std::string(reinterpret_cast<const char*>(Data + Pos), Length), true);
            Pos += Length;
            break;
        }
        case ActionCount:
            break;
        }
    }

    void TimerTick() {
        if (!Host.Running) {
            return;
        }
        const std::size_t Shown = Host.Messages.size();
        Host.Timer1Timer();
        Marked = true;
        for (const TPoint P : Host.Segments()) {
            Foreign[CellIndex(P)] = false;
        }
        if (Host.Messages.size() != Shown) {
            Require(Host.Messages.size() == Shown + 1 && !Host.Running &&
                        !Host.RunningAtMessage.back(),
                    "collision message while the game runs");
            Require(Host.Messages.back() ==
                        "Kollission\rScore: " + std::to_string(Host.Snake.Count()),
                    [&] { return "score is not the snake's length: " + Host.Messages.back(); });
        }
    }

    // The field file's bytes, the same as for a file: obstacles as 3, all else as 0.
    void SaveToMemory() {
        const std::string Before = Host.Picture();
        std::ostringstream Out;
        WriteField(Host.Acker, Out);
        Saved = Out.str();
        Require(Host.Picture() == Before, "saving changed the field");
        Require(Saved.size() == CellCount * 4,
                [&] { return "saved " + std::to_string(Saved.size()) + " bytes"; });
        for (std::size_t i = 0; i < CellCount; ++i) {
            const bool Obstacle = Cell(i) == sqObstacle;
            Require(Saved.compare(i * 4, 4, Obstacle ? "\3\0\0\0" : "\0\0\0\0", 4) == 0,
                    [&] { return "saved cell " + std::to_string(i) + " wrong"; });
        }
    }

    void Load(const std::string& Bytes, bool MayBeForeign) {
        std::array<std::int32_t, CellCount> Before{};
        for (std::size_t i = 0; i < CellCount; ++i) {
            Before[i] = Cell(i);
        }
        std::istringstream In(Bytes);
        ReadField(Host.Acker, In);
        for (std::size_t i = 0; i < CellCount; ++i) {
            const std::int32_t Now = Cell(i);
            if (Now != Before[i] && Now != sqEmpty && Now != sqObstacle) {
                Require(MayBeForeign,
                        [&] { return "loading our own save wrote " + std::to_string(Now); });
                Foreign[i] = Now == sqHead || Now == sqSnake;
            }
        }
    }

    std::int32_t Cell(std::size_t i) const {
        return Host.Acker.GetGridSquare(static_cast<std::int32_t>(i / FieldSize),
                                        static_cast<std::int32_t>(i % FieldSize));
    }

    void Check() const {
        const std::vector<TPoint> Segments = Host.Segments();
        Require(!Started || !Segments.empty(), "a started game without a snake");
        std::array<bool, CellCount> OnSnake{};
        for (const TPoint P : Segments) {
            Require(IsOnBoard(P), [&] { return "segment off the board" + At(P); });
            Require(!OnSnake[CellIndex(P)], [&] { return "two segments" + At(P); });
            OnSnake[CellIndex(P)] = true;
        }
        bool AnyForeign = false;
        for (std::size_t i = 0; i < CellCount; ++i) {
            const std::int32_t Code = Cell(i);
            AnyForeign = AnyForeign || Foreign[i];
            Require((Code != sqHead && Code != sqSnake) || Foreign[i] || (Marked && OnSnake[i]),
                    [&] {
                        return "stray snake mark " + std::to_string(Code) + " in cell " +
                               std::to_string(i);
                    });
        }
        if (Marked) {
            for (std::size_t i = 0; i < Segments.size(); ++i) {
                const TPoint P = Segments[i];
                const std::int32_t Expected = i == 0 ? sqHead : sqSnake;
                Require(Host.Acker.GetGridSquare(P.X, P.Y) == Expected,
                        [&] { return "segment " + std::to_string(i) + " not marked" + At(P); });
            }
        }
        if (Started && !Host.NeedFood) {
            const TPoint F = Host.FoodPos;
            Require(IsOnBoard(F) && Host.Acker.GetGridSquare(F.X, F.Y) == sqFood,
                    [&] { return "food lost" + At(F); });
            Require(!OnSnake[CellIndex(F)], [&] { return "food under the snake" + At(F); });
        }
        if (Marked && !AnyForeign) {
            const std::string Broken = Host.BrokenInvariant();
            Require(Broken.empty(), Broken);
        }
    }

    TScriptedHost Host;
    const std::uint8_t* Data;
    std::size_t Size;
    std::size_t Pos = 0;
    std::string Saved;
    bool Started = false;
    // A step has written the snake into the field since the last Start.
    bool Marked = false;
    // Cells where a foreign load wrote a head or body mark.
    std::array<bool, CellCount> Foreign{};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    if (Size == 0) {
        return 0;
    }
    try {
        TRun(Data, Size).Play();
    } catch (const std::exception& Error) {
        Fail(std::string("exception: ") + Error.what());
    }
    return 0;
}
