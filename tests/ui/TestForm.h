#pragma once

#include "Board.h"
#include "Main.h"
#include "UpDown.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// Spins the event loop for a while, as a modal box would: timers keep firing meanwhile.
inline void SpinEvents(int Milliseconds) {
    QEventLoop Loop;
    QTimer::singleShot(Milliseconds, &Loop, &QEventLoop::quit);
    Loop.exec();
}

// Hands the next modal window that opens to Inspect, which has to close it.
class TModalWatcher {
public:
    explicit TModalWatcher(std::function<void(QWidget*)> Inspect) : Handler(std::move(Inspect)) {
        Poll.setInterval(5);
        QObject::connect(&Poll, &QTimer::timeout, [this] {
            if (QWidget* const Modal = QApplication::activeModalWidget()) {
                Poll.stop();
                Handler(Modal);
            }
        });
        Poll.start();
    }

private:
    std::function<void(QWidget*)> Handler;
    QTimer Poll;
};

// The window with its message and error boxes recorded instead of shown. Each box spins the
// event loop briefly, so whatever the timer does under a modal box still happens.
class TTestForm : public TForm1 {
public:
    using TForm1::Acker;
    using TForm1::AskYesNo;
    using TForm1::Cheat;
    using TForm1::FoodPos;
    using TForm1::Generator;
    using TForm1::NewDirection;
    using TForm1::PlaySound;
    using TForm1::Snake;
    using TForm1::Sounds;

    struct TBox {
        std::string Text;
        bool TimerRunning;
    };

    std::vector<TBox> Messages;
    std::vector<QString> Errors;
    int BoxesOpen = 0;
    int MostBoxesOpen = 0;
    int BoxMilliseconds = 0;
    // Called when PaintField runs; may throw to stand for a faulty handler.
    std::function<void()> OnPaint;
    // The file dialogs' answers; empty means cancelled.
    std::string SaveName;
    std::string OpenName;

    explicit TTestForm(unsigned Seed = 1) { Generator.seed(Seed); }

    // The real services behind the recorded ones.
    void ShowRealMessage(const std::string& Text) { TForm1::ShowMessage(Text); }
    std::optional<std::string> RealAskSaveFileName() { return TForm1::AskSaveFileName(); }
    std::optional<std::string> RealAskOpenFileName() { return TForm1::AskOpenFileName(); }

protected:
    void ShowMessage(const std::string& Text) override {
        Messages.push_back({Text, Timer1->isActive()});
        SpinEvents(BoxMilliseconds);
    }
    void ShowErrorBox(const QString& Text) override {
        Errors.push_back(Text);
        MostBoxesOpen = std::max(MostBoxesOpen, ++BoxesOpen);
        SpinEvents(BoxMilliseconds);
        --BoxesOpen;
    }
    void PaintField() override {
        if (OnPaint) {
            OnPaint();
        }
        TForm1::PaintField();
    }
    std::optional<std::string> AskSaveFileName() override { return Answer(SaveName); }
    std::optional<std::string> AskOpenFileName() override { return Answer(OpenName); }

private:
    static std::optional<std::string> Answer(const std::string& Name) {
        if (Name.empty()) {
            return std::nullopt;
        }
        return Name;
    }
};
