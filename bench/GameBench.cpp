#include "AllocationCounter.h"
#include "ScriptedHost.h"
#include "Serpentine.h"

#include <benchmark/benchmark.h>
#include <chrono>

namespace {

// One step of an autopilot game whose snake keeps its length: the position is set back
// (untimed) whenever the snake grew or the game ended. Time is the step's own; allocations are
// counted over the ordinary steps, those that neither ate nor crashed.
void Step(benchmark::State& State) {
    const auto Length = static_cast<std::int32_t>(State.range(0));
    TScriptedHost Host(42);
    Host.Autopilot = true;
    Host.Passage = true;
    LaySerpentine(Host, Length);
    const TAcker StartField = Host.Acker;
    const TSnake StartSnake = Host.Snake;
    std::size_t Allocations = 0;
    std::int64_t Steps = 0;
    for (auto _ : State) {
        if (!Host.Running || Host.Snake.Count() != Length) {
            Host.Acker = StartField;
            Host.Snake = StartSnake;
            Host.NeedFood = true;
            Host.Running = true;
        }
        const std::size_t Before = AllocationCount();
        const auto Begin = std::chrono::steady_clock::now();
        Host.Timer1Timer();
        const auto End = std::chrono::steady_clock::now();
        // Eating and crashing record a sound or a message in the host; those are not the rules'.
        if (Host.Running && Host.Snake.Count() == Length) {
            Allocations += AllocationCount() - Before;
            ++Steps;
        }
        State.SetIterationTime(std::chrono::duration<double>(End - Begin).count());
    }
    State.counters["allocs/step"] =
        benchmark::Counter(static_cast<double>(Allocations) / static_cast<double>(Steps));
    State.counters["ordinary steps"] = benchmark::Counter(static_cast<double>(Steps));
}
BENCHMARK(Step)->Arg(10)->Arg(100)->Arg(400)->UseManualTime();

// Food placement when no inner cell is free: every step searches and places nothing.
void PlacementOnAFullBoard(benchmark::State& State) {
    TScriptedHost Host(42);
    Host.Passage = true;
    Host.Button1Click();
    for (std::int32_t x = 1; x < FieldSize - 1; ++x) {
        for (std::int32_t y = 1; y < FieldSize - 1; ++y) {
            Host.Acker.SetGridSquare(x, y, sqObstacle);
        }
    }
    Host.PlaceSnake({{0, 0}}, {1, 0});
    const std::size_t Before = AllocationCount();
    for (auto _ : State) {
        Host.Timer1Timer();
    }
    State.counters["allocs/step"] = benchmark::Counter(
        static_cast<double>(AllocationCount() - Before) / static_cast<double>(State.iterations()));
}
BENCHMARK(PlacementOnAFullBoard);

} // namespace

BENCHMARK_MAIN();
