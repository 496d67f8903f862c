#pragma once

#include "Board.h"
#include "Main.h"
#include "UpDown.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

// Spins the event loop for a while, as a modal box would: timers keep firing meanwhile.
inline void SpinEvents(int Milliseconds) {
    QEventLoop Loop;
    QTimer::singleShot(Milliseconds, &Loop, &QEventLoop::quit);
    Loop.exec();
}

// Drives every modal window that opens while it lives: Act gets each new one and, while it
// stays open, gets it again every so often, since a dialog can ignore what was done to it before
// it settled. So Act must be harmless to repeat. Boxes still open a few seconds after the first
// of their chain (a box, the boxes it opens in turn, and back) fail the test, each reported once
// with its title and closed; one that will not close is left alone then, so that no test waits
// for ever without saying why.
class TModalWatcher {
public:
    static constexpr std::chrono::milliseconds Retry{250};
    static constexpr std::chrono::milliseconds Limit{5000};

    explicit TModalWatcher(std::function<void(QWidget*)> Act) : Handler(std::move(Act)) {
        Poll.setInterval(5);
        QObject::connect(&Poll, &QTimer::timeout, [this] { Drive(); });
        Poll.start();
    }

private:
    void Drive() {
        QWidget* const Modal = QApplication::activeModalWidget();
        if (Modal == nullptr) {
            Current = nullptr;
            Chain.invalidate();
            return;
        }
        if (!Chain.isValid()) {
            Chain.start();
        }
        if (Modal != Current) {
            Current = Modal;
            Acted.invalidate();
            GivenUp = false;
        }
        if (GivenUp) {
            return;
        }
        if (std::chrono::milliseconds(Chain.elapsed()) > Limit) {
            ADD_FAILURE() << Modal->metaObject()->className() << " \""
                          << Modal->windowTitle().toStdString() << "\" still open after "
                          << Limit.count() << " ms";
            GivenUp = true;
            Close(Modal);
        } else if (!Acted.isValid() || std::chrono::milliseconds(Acted.elapsed()) > Retry) {
            Acted.start();
            Handler(Modal);
        }
    }

    static void Close(QWidget* Modal) {
        if (auto* const Dialog = qobject_cast<QDialog*>(Modal)) {
            Dialog->done(QDialog::Rejected);
        } else {
            Modal->close();
        }
    }

    std::function<void(QWidget*)> Handler;
    QTimer Poll;
    QPointer<QWidget> Current;
    QElapsedTimer Chain;
    QElapsedTimer Acted;
    bool GivenUp = false;
};

// Chooses a file as a user does: the name typed into the dialog's name field, then confirmed.
// selectFile() would leave the field alone while it has the focus, and picking the file in the
// list races the folder's loading. Confirmed later, so that a box the dialog opens in turn is
// met by the watcher and not by this call.
inline void ChooseFile(QFileDialog* Dialog, const QString& Name) {
    auto* const Field = Dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(Field, nullptr) << "the file dialog has no name field";
    Field->setText(Name);
    QMetaObject::invokeMethod(Dialog, "accept", Qt::QueuedConnection);
}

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
