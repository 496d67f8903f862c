#pragma once

#include "GameControl.h"
#include "StepClock.h"

#include <QMainWindow>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class QAction;
class QCheckBox;
class QLabel;
class QMenuBar;
class QPushButton;
class TBoard;
class TSounds;
class TUpDown;
enum class TUpDownDirection;

// The main window. The rules are its own handlers (TGameControl); it lays out the controls,
// routes their events into the handlers and provides the window services.
class TForm1 : public QMainWindow, public TGameControl {
    Q_OBJECT
    // First, since the controls are made inside it.
    QWidget* const Central;

public:
    explicit TForm1(QWidget* Parent = nullptr);
    ~TForm1() override;

    // The controls, under their designer names; owned by the window.
    TBoard* const Panel1;
    TStepClock* const Timer1;
    QPushButton* const Button1;
    QPushButton* const Button2;
    QCheckBox* const CheckBox1;
    QMenuBar* const MainMenu1;
    QAction* const Info1;
    TUpDown* const UpDown1;
    QLabel* const Label2;
    QPushButton* const Button3;
    QPushButton* const Button4;
    QPushButton* const Button5;
    QCheckBox* const CheckBox2;
    QLabel* const Label1;

    void Info1Click();
    void UpDown1ChangingEx(bool& AllowChange, std::int32_t NewValue, TUpDownDirection Direction);

protected:
    bool BorderPassage() const override;
    bool AutopilotOn() const override;
    void SetRunning(bool Running) override;
    void PaintField() override;
    void ShowMessage(const std::string& Text) override;
    void PlaySound(const std::string& FileName) override;
    std::optional<std::string> AskSaveFileName() override;
    std::optional<std::string> AskOpenFileName() override;
    bool AskYesNo(const std::string& Text) override;

    // The error box for an exception that escaped a handler.
    virtual void ShowErrorBox(const QString& Text);

    // The window's alone; they go before the window does, in FormDestroy.
    std::unique_ptr<TSounds> Sounds;

    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void moveEvent(QMoveEvent* Event) override;

private:
    void FormCreate();
    void FormDestroy();
    void LayOut();
    void FitFont();
    void PlaceOnScreen();
    void RouteEvents();

    // Runs a handler; an exception that escapes it is shown, and the program goes on.
    template <typename Handler> void Guard(Handler&& Run);
    void ReportError(const char* Text);

    bool ErrorBoxOpen = false;
    bool Framed = false;
};
