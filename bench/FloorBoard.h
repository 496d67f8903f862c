#pragma once

#include <QMainWindow>
#include <QMenuBar>
#include <QPaintEvent>
#include <QPainter>
#include <array>
#include <cstdint>
#include <functional>

// The floor's window: a Qt Widgets window of the game's size with a menu bar and a 375 x 375
// board of 625 cells. Each tick moves a dot with a trail one cell on, so three cells change
// colour, as in an ordinary game step. Shared by the floor program and the window benchmarks.
namespace Floor {

constexpr int Cells = 25;
constexpr int CellPixels = 15;
constexpr int Trail = 10;

enum TShade : std::uint8_t { Dark, Body, Head };

class TFloorBoard : public QWidget {
public:
    explicit TFloorBoard(QWidget* Parent) : QWidget(Parent) {
        setFixedSize(Cells * CellPixels, Cells * CellPixels);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

    std::function<void()> OnPress;

    // Every cell in a colour other than black, each unlike its neighbours: the most a repaint
    // can have to draw.
    void ColourAll() {
        for (std::size_t i = 0; i < Shades.size(); ++i) {
            Shades[i] = i % 2 == 0 ? Body : Head;
        }
        update();
    }

    void Tick() {
        Recolour(Step, Body);
        Step = (Step + 1) % (Cells * Cells);
        Recolour(Step, Head);
        Recolour((Step + Cells * Cells - Trail) % (Cells * Cells), Dark);
    }

protected:
    // Black first, which is the outlines and every dark cell; then the inner squares of the rest.
    void paintEvent(QPaintEvent* Event) override {
        QPainter Painter(this);
        for (const QRect& Part : Event->region()) {
            Painter.fillRect(Part, Qt::black);
            for (int x = Part.left() / CellPixels; x <= Part.right() / CellPixels; ++x) {
                for (int y = Part.top() / CellPixels; y <= Part.bottom() / CellPixels; ++y) {
                    const TShade Shade = Shades[static_cast<std::size_t>(x * Cells + y)];
                    if (Shade != Dark) {
                        Painter.fillRect(x * CellPixels + 1, y * CellPixels + 1, CellPixels - 2,
                                         CellPixels - 2, Palette[Shade]);
                    }
                }
            }
        }
    }

    void mousePressEvent(QMouseEvent*) override {
        if (OnPress) {
            OnPress();
        }
    }

private:
    // Step i of a path that runs down the columns, alternately down and up.
    void Recolour(int i, TShade Shade) {
        const int x = i / Cells;
        const int y = x % 2 == 0 ? i % Cells : Cells - 1 - i % Cells;
        Shades[static_cast<std::size_t>(x * Cells + y)] = Shade;
        update(x * CellPixels, y * CellPixels, CellPixels, CellPixels);
    }

    std::array<TShade, Cells * Cells> Shades{};
    const std::array<QColor, 3> Palette = {QColor(Qt::black), QColor(0x3A, 0x6E, 0xA5),
                                           QColor(0x99, 0xB4, 0xD1)};
    int Step = 0;
};

class TFloorWindow : public QMainWindow {
public:
    TFloorWindow() : Board(new TFloorBoard(new QWidget(this))) {
        setWindowTitle(QStringLiteral("Floor"));
        menuBar()->addAction(QStringLiteral("Info"));
        setCentralWidget(Board->parentWidget());
        Board->move(8, 8);
        move(856, 508);
        resize(531, 394 + menuBar()->sizeHint().height());
    }

    TFloorBoard* const Board;
};

} // namespace Floor
