#pragma once

#include "Acker.h"
#include "Snake.h"
#include "Types.h"

#include <cstdint>
#include <optional>
#include <random>
#include <string>

// The sounds the rules play; the window looks for each in its working directory, then in its data
// folder.
inline constexpr const char* EatSound = "EatIt.wav";
inline constexpr const char* CrashSound = "HitWall.wav";

struct TDirectionPool;

// The rules of the game. Everything it needs from a window is a pure virtual service, so a
// window provides them with its controls and a test with plain fields.
class TGameControl {
public:
    TGameControl();
    virtual ~TGameControl() = default;
    TGameControl(const TGameControl&) = delete;
    TGameControl& operator=(const TGameControl&) = delete;

    void Button1Click(); // Start
    void Button2Click(); // Stop
    void FormKeyPress(char32_t Key);
    void Timer1Timer(); // one game step

    void ShapesClick(std::int32_t Column, std::int32_t Row); // toggles an obstacle
    void Button3Click();                                     // "Spielfeld speichern"
    void Button4Click();                                     // "Neues Spielfeld"
    void Button5Click();                                     // "Spielfeld laden"

protected:
    // Window services.
    virtual bool BorderPassage() const = 0;
    virtual bool AutopilotOn() const = 0;
    virtual void SetRunning(bool Running) = 0;
    virtual void PaintField() = 0;
    virtual void ShowMessage(const std::string& Text) = 0;
    virtual void PlaySound(const std::string& FileName) = 0;
    virtual std::optional<std::string> AskSaveFileName() = 0;
    virtual std::optional<std::string> AskOpenFileName() = 0;
    virtual bool AskYesNo(const std::string& Text) = 0;

    void MarkSnake(std::int32_t Value);
    void Wrap(TPoint& P) const;
    std::int32_t Random(std::int32_t n);

    TPoint AutoSteer();
    bool IsBlocked(TPoint P) const;
    TPoint RandomDirection(TDirectionPool& Pool);

    TAcker Acker;
    TSnake Snake;
    TPoint NewDirection;
    TPoint FoodPos;
    bool NeedFood = false;
    bool Cheat = false;
    std::mt19937 Generator;

private:
    void PlaceFood();
    void PlaceCheatFood();
    void PlaceRandomFood();
    TPoint ChooseTarget();
    bool IsLegalMove(TPoint T) const;
};
