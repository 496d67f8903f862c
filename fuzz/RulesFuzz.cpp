// Arbitrary bytes as a sequence of what a player and the timer do to a game: Start, Stop, keys,
// steps (only while a game runs, as the timer), presses on cells, "Neues Spielfeld", the two
// check boxes, and saving the field to memory and loading it back, or loading foreign bytes.
// The first byte seeds the generator; every later byte picks an action, some take the next
// bytes as arguments. A run of steps is capped, and an input has a budget of steps and one of
// actions that go over the whole field, so that no input is slow and the fuzzer's time goes
// into many games rather than into repeating the same work.
//
// Beside the game the target keeps the field as the rules say it must be, and after every
// action the whole field has to be exactly that. Start empties all but the obstacles, a press
// toggles an empty cell or an obstacle, "Neues Spielfeld" empties the obstacles, saving changes
// nothing and writes obstacles as 3 and all else as 0, and loading writes into empty and
// obstacle cells only. A foreign load may write any value, marks of the head, body and food too;
// such marks are not the snake's and stay until the next Start clears them or the snake or a
// food item covers them.
//
// After every step, what a step can change:
// - a collision shows "Kollission" with the snake's length once the game is stopped, plays the
//   crash sound and leaves the snake where it was;
// - otherwise the head has moved one cell (across the edge only with border passage), its old
//   cell is the neck, and the old tail's cell is empty unless the head took it or the snake
//   grew; it grew by one, kept its tail and played the eating sound exactly when its new cell
//   held food, and never moved onto an obstacle;
// - a food item placed by the step lies straight ahead of the head under the cheat, else on the
//   inner cells and not straight ahead; food that was not eaten stays where it lay;
// - the cells of the head, the neck, the old and the new tail and the food are as expected, and
//   the field has been painted once.
// After every action, besides the field:
// - the snake's segments are on the board, distinct and each a neighbour of the next, one of them
//   at least once a game has been started;
// - once a step has run since the last Start, the head's cell holds the head mark and every other
//   segment's cell the body mark (between Start and the first step the snake is not marked yet
//   and may lie on an obstacle, which that step erases);
// - a placed food item lies on its cell and not under the snake;
// - messages come from collisions only; nothing throws.

#include "FieldFiles.h"
#include "FuzzSupport.h"
#include "ScriptedHost.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <sstream>
#include <string>
#include <type_traits>

namespace {

// The bytes a mutation writes most, 0 and 0xFF (8 after the modulo), step the game, so that
// runs of them play on instead of starting afresh.
enum TAction : std::uint8_t {
    Step,
    Start,
    Stop,
    KeyW,
    KeyA,
    KeyS,
    KeyD,
    KeyF,
    StepAgain,
    OtherKey,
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
// Enough for a game that grows to most of the board under the cheat, or to a long snake under
// the autopilot, and for a few games with edits, saves and loads in between.
constexpr int StepsPerRun = 16;
constexpr int StepBudget = 1024;
constexpr int FieldActionBudget = 8;

UNCOUNTED std::string At(TPoint P) {
    return " at " + std::to_string(P.X) + "," + std::to_string(P.Y);
}

// The field as the rules say it must be: a plain table for the target's own reads, and a field
// beside it to compare the game's with as a whole, byte for byte, which costs far less than 625
// checked reads. Equal bytes are equal fields.
class TExpectedField {
public:
    static_assert(std::has_unique_object_representations_v<TAcker>);

    explicit TExpectedField(const TAcker& Start) : Field(Start) {
        for (std::int32_t x = 0; x < FieldSize; ++x) {
            for (std::int32_t y = 0; y < FieldSize; ++y) {
                Cells[CellIndex({x, y})] = Start.GetGridSquare(x, y);
            }
        }
    }

    std::int32_t xCount() const { return FieldSize; }
    std::int32_t yCount() const { return FieldSize; }

    UNCOUNTED std::int32_t GetGridSquare(std::int32_t x, std::int32_t y) const {
        return Cells[Index(x, y)];
    }

    UNCOUNTED void SetGridSquare(std::int32_t x, std::int32_t y, std::int32_t Code) {
        std::int32_t& Cell = Cells[Index(x, y)];
        if (Cell != Code) {
            Cell = Code;
            Field.SetGridSquare(x, y, Code);
        }
    }

    UNCOUNTED bool Matches(const TAcker& Actual) const {
        static const std::size_t Bytes = BoardBytes();
        return std::memcmp(&Actual, &Field, Bytes) == 0;
    }

private:
    UNCOUNTED static std::size_t Index(std::int32_t x, std::int32_t y) {
        if (!IsOnBoard({x, y})) {
            Fail("a cell off the board" + At({x, y}));
        }
        return CellIndex({x, y});
    }

    // How many of a field's bytes, from its start, hold its size and the board's cells: found by
    // setting them all once. Beyond that lies capacity that no write can reach while the size is
    // the board's, and a change of size shows within.
    UNCOUNTED static std::size_t BoardBytes() {
        TAcker Probe;
        const TAcker Blank = Probe;
        Probe.SetxCount(FieldSize);
        Probe.SetyCount(FieldSize);
        for (std::int32_t x = 0; x < FieldSize; ++x) {
            for (std::int32_t y = 0; y < FieldSize; ++y) {
                Probe.SetGridSquare(x, y, -1);
            }
        }
        const auto* Set = reinterpret_cast<const unsigned char*>(&Probe);
        const auto* Unset = reinterpret_cast<const unsigned char*>(&Blank);
        std::size_t End = 0;
        for (std::size_t i = 0; i < sizeof(TAcker); ++i) {
            End = Set[i] != Unset[i] ? i + 1 : End;
        }
        return End;
    }

    std::array<std::int32_t, CellCount> Cells{};
    TAcker Field;
};

// One cell along one axis, or from one edge to the opposite one.
UNCOUNTED bool IsNeighbour(TPoint A, TPoint B, bool AcrossTheEdge) {
    const auto Apart = [AcrossTheEdge](std::int32_t d) {
        return d == 1 || d == -1 || (AcrossTheEdge && (d == FieldSize - 1 || d == 1 - FieldSize));
    };
    const std::int32_t dx = A.X - B.X;
    const std::int32_t dy = A.Y - B.Y;
    return (Apart(dx) && dy == 0) || (dx == 0 && Apart(dy));
}

// What a step may change, taken before it.
struct TBeforeStep {
    std::int32_t Count;
    TPoint Head, Tail, BeforeTail, Direction, Food;
    bool NeedFood;
    std::size_t Sounds;
    int Paints;
};

class TRun {
public:
    // Bytes holds at least the seed.
    TRun(const std::uint8_t* Bytes, std::size_t Length)
        : Host(Bytes[0]), Data(Bytes + 1), Size(Length - 1), Expected(Host.Acker) {}

    UNCOUNTED void Play() {
        while (Pos < Size) {
            Act(static_cast<TAction>(Next() % ActionCount));
            CheckAction();
        }
    }

private:
    UNCOUNTED std::uint8_t Next() { return Pos < Size ? Data[Pos++] : 0; }

    UNCOUNTED void Act(TAction Action) {
        switch (Action) {
        case Start:
            if (!SpendFieldAction()) {
                break;
            }
            Host.Button1Click();
            EachCell([this](std::int32_t x, std::int32_t y) {
                const std::int32_t Code = Expected.GetGridSquare(x, y);
                if (Code != sqObstacle && Code != sqEmpty) {
                    Expected.SetGridSquare(x, y, sqEmpty);
                }
            });
            Started = true;
            Marked = false;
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
            for (int n = Next() % StepsPerRun; n >= 0 && Host.Running && StepsLeft > 0; --n) {
                TimerTick();
            }
            break;
        case Press: {
            const std::int32_t Column = Next() % FieldSize;
            const std::int32_t Row = Next() % FieldSize;
            Host.ShapesClick(Column, Row);
            const std::int32_t Code = Expected.GetGridSquare(Column, Row);
            if (Code == sqEmpty || Code == sqObstacle) {
                Expected.SetGridSquare(Column, Row, Code == sqEmpty ? sqObstacle : sqEmpty);
            }
            break;
        }
        case NewField:
            if (!SpendFieldAction()) {
                break;
            }
            Host.Button4Click();
            EachCell([this](std::int32_t x, std::int32_t y) {
                if (Expected.GetGridSquare(x, y) == sqObstacle) {
                    Expected.SetGridSquare(x, y, sqEmpty);
                }
            });
            break;
        case TogglePassage:
            Host.Passage = !Host.Passage;
            break;
        case ToggleAutopilot:
            Host.Autopilot = !Host.Autopilot;
            break;
        case Save: {
            if (!SpendFieldAction()) {
                break;
            }
            std::ostringstream Out;
            WriteField(Host.Acker, Out);
            Saved = Out.str();
            Require(IsSaveOf(Expected, Saved), "saved bytes are not the field");
            break;
        }
        case LoadSaved:
            if (SpendFieldAction()) {
                Load(Saved);
            }
            break;
        case LoadForeign: {
            // The length byte is read first: the rest of the input starts after it.
            const std::size_t Asked = Next() * 10U;
            const std::size_t Length = std::min(Asked, Size - Pos);
            const std::string Bytes(reinterpret_cast<const char*>(Data + Pos), Length);
            Pos += Length;
            if (SpendFieldAction()) {
                Load(Bytes);
            }
            break;
        }
        case ActionCount:
            break;
        }
    }

    // Start, "Neues Spielfeld", saving and loading go over the whole field, and repeating them
    // finds nothing new; past the budget they are skipped.
    UNCOUNTED bool SpendFieldAction() {
        if (FieldActionsLeft == 0) {
            return false;
        }
        --FieldActionsLeft;
        return true;
    }

    UNCOUNTED void Load(const std::string& Bytes) {
        std::istringstream In(Bytes);
        ReadField(Host.Acker, In);
        ExpectLoad(Expected, Bytes);
    }

    UNCOUNTED void TimerTick() {
        if (!Host.Running || StepsLeft == 0) {
            return;
        }
        --StepsLeft;
        const TSnake& Snake = Host.Snake;
        const std::int32_t Count = Snake.Count();
        const TBeforeStep Before{Count,
                                 Snake.GetHead(),
                                 Snake.GetItem(Count - 1),
                                 Snake.GetItem(std::max(Count - 2, 0)),
                                 Snake.Direction(),
                                 Host.FoodPos,
                                 Host.NeedFood,
                                 Host.Sounds.size(),
                                 Host.Paints};
        Host.Timer1Timer();
        CheckStep(Before);
        Marked = true;
    }

    UNCOUNTED void CheckStep(const TBeforeStep& Before) {
        const TSnake& Snake = Host.Snake;
        const std::int32_t Count = Snake.Count();
        const TPoint Head = Snake.GetHead();
        const bool Ate = Count == Before.Count + 1;
        Require(Host.Paints == Before.Paints + 1, "a step did not paint once");
        Require(IsOnBoard(Head), [&] { return "head off the board" + At(Head); });
        CheckFood(Before, Head, Ate);
        const std::int32_t Under = Expected.GetGridSquare(Head.X, Head.Y);
        if (Host.Messages.size() != Collisions) {
            ++Collisions;
            Require(Host.Messages.size() == Collisions && !Host.Running &&
                        !Host.RunningAtMessage.back(),
                    "collision message while the game runs");
            Require(Host.Messages.back() == "Kollission\rScore: " + std::to_string(Count),
                    [&] { return "score is not the snake's length: " + Host.Messages.back(); });
            Require(Host.Sounds.size() == Before.Sounds + 1 && Host.Sounds.back() == CrashSound,
                    "a collision without its sound");
            Require(Head == Before.Head && Count == Before.Count &&
                        Snake.GetItem(Count - 1) == Before.Tail,
                    "a collision moved the snake");
        } else {
            Require(Host.Running, "a game stopped without a collision");
            Require(IsNeighbour(Before.Head, Head, Host.Passage),
                    [&] { return "head jumped to" + At(Head); });
            Require(Under != sqObstacle, [&] { return "moved onto an obstacle" + At(Head); });
            Require(Ate == (Under == sqFood), [&] {
                return std::string(Ate ? "grew without food" : "food not eaten") + At(Head);
            });
            Require(Ate || Count == Before.Count,
                    [&] { return "a step made the length " + std::to_string(Count); });
            Require(Host.Sounds.size() == Before.Sounds + (Ate ? 1 : 0) &&
                        (!Ate || Host.Sounds.back() == EatSound),
                    "eating and its sound disagree");
            Require(Count < 2 || Snake.GetItem(1) == Before.Head, "the old head is not the neck");
            Require(Snake.GetItem(Count - 1) ==
                        (Ate ? Before.Tail : (Before.Count >= 2 ? Before.BeforeTail : Head)),
                    "the tail did not follow");
        }
        // The step erased the snake and marked it again; only the ends and the neck can differ.
        const TPoint Tail = Snake.GetItem(Count - 1);
        const TPoint Neck = Snake.GetItem(std::min(Count - 1, 1));
        Expected.SetGridSquare(Before.Tail.X, Before.Tail.Y, sqEmpty);
        if (Count >= 2) {
            Expected.SetGridSquare(Neck.X, Neck.Y, sqSnake);
            Expected.SetGridSquare(Tail.X, Tail.Y, sqSnake);
        }
        Expected.SetGridSquare(Head.X, Head.Y, sqHead);
        for (const TPoint P : {Before.Tail, Before.Head, Neck, Tail, Head}) {
            CheckCell(P);
        }
        if (!Host.NeedFood) {
            CheckCell(Host.FoodPos);
            Require(Cell(Host.FoodPos) == sqFood, [&] { return "food lost" + At(Host.FoodPos); });
        }
    }

    UNCOUNTED void CheckCell(TPoint P) const {
        Require(Cell(P) == Expected.GetGridSquare(P.X, P.Y), [&] {
            return "cell holds " + std::to_string(Cell(P)) + ", not " +
                   std::to_string(Expected.GetGridSquare(P.X, P.Y)) + At(P);
        });
    }

    // Only a placement moves the food or ends the need for it; on the cell where the last one
    // lay, a new one shows as food where none was, or as eaten there.
    UNCOUNTED bool PlacedFood(const TBeforeStep& Before, TPoint Head, bool Ate) const {
        const TPoint Food = Host.FoodPos;
        if (!Before.NeedFood) {
            return false;
        }
        if (!Host.NeedFood || Food != Before.Food) {
            return true;
        }
        return Expected.GetGridSquare(Food.X, Food.Y) != sqFood &&
               ((Ate && Head == Food) || Cell(Food) == sqFood);
    }

    UNCOUNTED void CheckFood(const TBeforeStep& Before, TPoint Head, bool Ate) {
        const TPoint Food = Host.FoodPos;
        const bool Placed = PlacedFood(Before, Head, Ate);
        if (Placed) {
            const TPoint Ahead{Before.Head.X + Before.Direction.X,
                               Before.Head.Y + Before.Direction.Y};
            if (Host.Cheat && !Host.Autopilot) {
                Require(Food == Wrapped(Ahead), [&] { return "cheat food not ahead" + At(Food); });
            } else {
                Require(Food.X >= 1 && Food.X < FieldSize - 1 && Food.Y >= 1 &&
                            Food.Y < FieldSize - 1 && Food != Ahead,
                        [&] { return "food placed" + At(Food); });
            }
            Require(IsOnBoard(Food) && Expected.GetGridSquare(Food.X, Food.Y) != sqObstacle,
                    [&] { return "food placed on an obstacle" + At(Food); });
            Expected.SetGridSquare(Food.X, Food.Y, sqFood);
        } else {
            Require(Food == Before.Food, "the food moved");
        }
        Require(Host.NeedFood == (Ate || (Before.NeedFood && !Placed)),
                "the need for food does not follow placing and eating");
    }

    // As border passage puts a cell that has left the board back on it.
    UNCOUNTED TPoint Wrapped(TPoint P) const {
        if (!Host.Passage) {
            return P;
        }
        const auto Axis = [](std::int32_t v) {
            return v >= FieldSize ? 0 : (v < 0 ? FieldSize - 1 : v);
        };
        return {Axis(P.X), Axis(P.Y)};
    }

    UNCOUNTED void CheckAction() {
        const TSnake& Snake = Host.Snake;
        const std::int32_t Count = Snake.Count();
        Require(Expected.Matches(Host.Acker), [&] {
            std::string Cells;
            EachCell([&](std::int32_t x, std::int32_t y) {
                const std::int32_t Code = Host.Acker.GetGridSquare(x, y);
                if (Code != Expected.GetGridSquare(x, y)) {
                    Cells += " " + std::to_string(Code) + At({x, y}) + ";";
                }
            });
            return "unexpected cells:" + Cells;
        });
        Require(!Started || Count > 0, "a started game without a snake");
        Require(Host.Messages.size() == Collisions, "a message without a collision");
        ++Checks;
        TPoint Ahead{};
        for (std::int32_t i = 0; i < Count; ++i) {
            const TPoint P = Snake.GetItem(i);
            Require(IsOnBoard(P), [&] { return "segment off the board" + At(P); });
            Require(OnSnake[CellIndex(P)] != Checks, [&] { return "two segments" + At(P); });
            Require(i == 0 || IsNeighbour(Ahead, P, true),
                    [&] { return "segment " + std::to_string(i) + " torn off" + At(P); });
            OnSnake[CellIndex(P)] = Checks;
            Require(!Marked || Cell(P) == (i == 0 ? sqHead : sqSnake),
                    [&] { return "segment " + std::to_string(i) + " not marked" + At(P); });
            Ahead = P;
        }
        if (Started && !Host.NeedFood) {
            const TPoint F = Host.FoodPos;
            Require(IsOnBoard(F) && Cell(F) == sqFood, [&] { return "food lost" + At(F); });
            Require(OnSnake[CellIndex(F)] != Checks,
                    [&] { return "food under the snake" + At(F); });
        }
    }

    template <typename TVisit> UNCOUNTED static void EachCell(const TVisit& Visit) {
        for (std::int32_t x = 0; x < FieldSize; ++x) {
            for (std::int32_t y = 0; y < FieldSize; ++y) {
                Visit(x, y);
            }
        }
    }

    UNCOUNTED std::int32_t Cell(TPoint P) const { return Host.Acker.GetGridSquare(P.X, P.Y); }

    TScriptedHost Host;
    const std::uint8_t* Data;
    std::size_t Size;
    std::size_t Pos = 0;
    TExpectedField Expected;
    int StepsLeft = StepBudget;
    int FieldActionsLeft = FieldActionBudget;
    std::size_t Collisions = 0;
    std::string Saved;
    bool Started = false;
    // A step has written the snake into the field since the last Start.
    bool Marked = false;
    // The number of the check that found a segment on a cell, so no check has to clear them.
    std::uint32_t Checks = 0;
    std::array<std::uint32_t, CellCount> OnSnake{};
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
