#pragma once

#include "GameControl.h"
#include "PointPrinter.h"

#include <array>
#include <cstddef>
#include <deque>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

// A window stand-in for the rules: check boxes as fields, shown texts and played sounds
// recorded, dialog answers queued, and a seeded generator.
class TScriptedHost : public TGameControl {
public:
    explicit TScriptedHost(unsigned Seed = 1) { Generator.seed(Seed); }

    using TGameControl::Acker;
    using TGameControl::AutoSteer;
    using TGameControl::Cheat;
    using TGameControl::FoodPos;
    using TGameControl::Generator;
    using TGameControl::IsBlocked;
    using TGameControl::MarkSnake;
    using TGameControl::NeedFood;
    using TGameControl::NewDirection;
    using TGameControl::RandomDirection;
    using TGameControl::Snake;
    using TGameControl::Wrap;

    bool Passage = false;
    bool Autopilot = false;
    bool Running = false;
    int Paints = 0;
    std::vector<std::string> Messages;
    std::vector<std::string> Sounds;
    std::vector<std::string> Questions;
    std::deque<std::optional<std::string>> SaveNames;
    std::deque<std::optional<std::string>> OpenNames;
    std::deque<bool> Answers;
    // Whether the game was still running when each message was shown.
    std::vector<bool> RunningAtMessage;

    // Lays out the top-left corner of the board from rows of text: '.' empty, '#' obstacle,
    // '*' food; cells not named keep their value.
    void Draw(std::initializer_list<std::string_view> Rows) {
        std::int32_t y = 0;
        for (const std::string_view Row : Rows) {
            for (std::int32_t x = 0; x < static_cast<std::int32_t>(Row.size()); ++x) {
                const char C = Row[static_cast<std::size_t>(x)];
                Acker.SetGridSquare(x, y, C == '#' ? sqObstacle : (C == '*' ? sqFood : sqEmpty));
                if (C == '*') {
                    FoodPos = {x, y};
                }
            }
            ++y;
        }
    }

    // Puts a running game's snake on the board, head first, marked as a step leaves it. The old
    // snake's marks go; cells it lay on unmarked (as after Start) keep their value.
    void PlaceSnake(std::initializer_list<TPoint> Body, TPoint Direction) {
        for (const TPoint P : Segments()) {
            const std::int32_t Code = Acker.GetGridSquare(P.X, P.Y);
            if (Code == sqHead || Code == sqSnake) {
                Acker.SetGridSquare(P.X, P.Y, sqEmpty);
            }
        }
        Snake.Clear();
        for (const TPoint P : Body) {
            Snake.Add(P);
        }
        Snake.SetDirection(Direction);
        MarkSnake(sqSnake);
    }

    // Puts a running game's food on P, so the next step places none at random.
    void PlaceFood(TPoint P) {
        Acker.SetGridSquare(P.X, P.Y, sqFood);
        FoodPos = P;
        NeedFood = false;
    }

    // The board as text, a row a line: '.' empty, 'o' body, 'H' head, '*' food, '#' obstacle.
    std::string Picture(std::int32_t Rows = FieldSize, std::int32_t Columns = FieldSize) const {
        std::string Text;
        for (std::int32_t y = 0; y < Rows; ++y) {
            for (std::int32_t x = 0; x < Columns; ++x) {
                Text += CellChar(Acker.GetGridSquare(x, y));
            }
            Text += '\n';
        }
        return Text;
    }

    std::vector<TPoint> Segments() const {
        std::vector<TPoint> Result;
        for (std::int32_t i = 0; i < Snake.Count(); ++i) {
            Result.push_back(Snake.GetItem(i));
        }
        return Result;
    }

    // What a running game's field and snake must agree on after every step; empty when
    // they do.
    std::string BrokenInvariant() const {
        std::ostringstream Out;
        // The first segment on each cell, found in one pass: cheap enough for every step of a
        // soak.
        std::array<std::int32_t, FieldSize * FieldSize> FirstOn;
        FirstOn.fill(-1);
        for (std::int32_t i = Snake.Count() - 1; i >= 0; --i) {
            const TPoint P = Snake.GetItem(i);
            if (IsOnBoard(P)) {
                FirstOn[CellIndex(P)] = i;
            }
        }
        std::int32_t Heads = 0;
        for (std::int32_t x = 0; x < FieldSize; ++x) {
            for (std::int32_t y = 0; y < FieldSize; ++y) {
                const std::int32_t Code = Acker.GetGridSquare(x, y);
                const std::int32_t At = FirstOn[CellIndex({x, y})];
                Heads += Code == sqHead ? 1 : 0;
                if ((Code == sqHead || Code == sqSnake) && At < 0) {
                    Out << "stray snake mark at " << x << "," << y << "; ";
                }
            }
        }
        if (Heads != 1) {
            Out << Heads << " head marks; ";
        }
        for (std::int32_t i = 0; i < Snake.Count(); ++i) {
            const TPoint P = Snake.GetItem(i);
            if (!IsOnBoard(P)) {
                Out << "segment " << i << " off the board; ";
                continue;
            }
            const std::int32_t Code = Acker.GetGridSquare(P.X, P.Y);
            const bool First = FirstOn[CellIndex(P)] == i;
            if (First && Code != (i == 0 ? sqHead : sqSnake)) {
                Out << "segment " << i << " marked " << Code << "; ";
            }
        }
        if (!NeedFood && IsOnBoard(FoodPos) && FirstOn[CellIndex(FoodPos)] < 0 &&
            Acker.GetGridSquare(FoodPos.X, FoodPos.Y) != sqFood) {
            Out << "food lost at " << FoodPos.X << "," << FoodPos.Y << "; ";
        }
        return Out.str();
    }

protected:
    bool BorderPassage() const override { return Passage; }
    bool AutopilotOn() const override { return Autopilot; }
    void SetRunning(bool Value) override { Running = Value; }
    void PaintField() override { ++Paints; }
    void ShowMessage(const std::string& Text) override {
        Messages.push_back(Text);
        RunningAtMessage.push_back(Running);
    }
    void PlaySound(const std::string& FileName) override { Sounds.push_back(FileName); }
    std::optional<std::string> AskSaveFileName() override { return Next(SaveNames); }
    std::optional<std::string> AskOpenFileName() override { return Next(OpenNames); }
    bool AskYesNo(const std::string& Text) override {
        Questions.push_back(Text);
        const bool Yes = !Answers.empty() && Answers.front();
        if (!Answers.empty()) {
            Answers.pop_front();
        }
        return Yes;
    }

private:
    static char CellChar(std::int32_t Code) {
        switch (Code) {
        case sqEmpty:
            return '.';
        case sqSnake:
            return 'o';
        case sqFood:
            return '*';
        case sqObstacle:
            return '#';
        case sqHead:
            return 'H';
        default:
            return '?';
        }
    }

    static std::optional<std::string> Next(std::deque<std::optional<std::string>>& Queue) {
        if (Queue.empty()) {
            return std::nullopt;
        }
        auto Name = Queue.front();
        Queue.pop_front();
        return Name;
    }
};
