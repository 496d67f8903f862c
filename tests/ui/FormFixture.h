/*
 * Gives each test a window that is already exposed and active, and helpers that turn a column and
 * row into panel pixels for pressing a cell or reading its colour. A scoped working directory
 * keeps the files of a test apart. The table of controls feeds the check that every caption listed
 * fits its control in the font really in use.
 */
#pragma once

#include "TestForm.h"

#include <QCheckBox>
#include <QDir>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <cstdint>
#include <gtest/gtest.h>

// What the window tests share: the window shown and active, its cells' colours, its controls'
// places and captions.

inline QColor Pixel(const QImage& Image, int X, int Y) {
    return Image.pixelColor(X, Y);
}

// Fill colour of a cell as the screen shows it, and its outline.
inline QColor Fill(TTestForm& Form, std::int32_t Column, std::int32_t Row) {
    // Each call renders the panel anew, so changes not yet on the screen count too. The middle of
    // the cell keeps clear of its outline.
    return Pixel(Form.Panel1->grab().toImage(), Column * CellSize + CellSize / 2,
                 Row * CellSize + CellSize / 2);
}

// Reads the cell's top left pixel, which belongs to the outline.
inline QColor Outline(TTestForm& Form, std::int32_t Column, std::int32_t Row) {
    return Pixel(Form.Panel1->grab().toImage(), Column * CellSize, Row * CellSize);
}

// Sends the press without a release, so the cell has to change on the press alone.
inline void PressCell(TTestForm& Form, std::int32_t Column, std::int32_t Row,
                      Qt::MouseButton Button = Qt::LeftButton) {
    QTest::mousePress(Form.Panel1, Button, {},
                      QPoint(Column * CellSize + CellSize / 2, Row * CellSize + CellSize / 2));
}

// Makes a fresh folder the working directory for as long as it lives.
class TWorkingFolder {
public:
    TWorkingFolder() : Previous(QDir::currentPath()) { QDir::setCurrent(Folder.path()); }
    // This body runs before the members are destroyed, so the process has left the folder by the
    // time QTemporaryDir removes it.
    ~TWorkingFolder() { QDir::setCurrent(Previous); }
    TWorkingFolder(const TWorkingFolder&) = delete;
    TWorkingFolder& operator=(const TWorkingFolder&) = delete;

    QString File(const QString& Name) const { return Folder.filePath(Name); }

private:
    QTemporaryDir Folder;
    QString Previous;
};

class FormTest : public testing::Test {
protected:
    // Focus and key tests need an active window. A failed ASSERT here makes gtest skip the test's
    // body.
    void SetUp() override {
        Form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
        Form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Form));
    }

    // Goes to the window, not to a control, so Qt passes the key on to whatever has the focus. The
    // handle exists only once the window has been shown.
    void Type(char Key) { QTest::keyClick(Form.windowHandle(), Key); }

    TTestForm Form;
};

// Name is the object name for findChild, Place is left, top, width and height, and a null Caption
// marks a control without text to check.
struct TControl {
    const char* Name;
    QRect Place;
    const char* Caption;
};

inline const TControl Controls[] = {
    {"Panel1", {8, 8, 375, 375}, nullptr},
    {"Button1", {430, 8, 75, 25}, "Start"},
    {"Button2", {430, 40, 75, 25}, "Stop"},
    {"CheckBox1", {400, 88, 97, 17}, "RandDurchgang"},
    {"UpDown1", {400, 111, 16, 21}, nullptr},
    {"Label2", {421, 114, 64, 13}, "TimerInterval"},
    {"Button3", {400, 320, 107, 25}, "Spielfeld speichern"},
    {"Button4", {400, 289, 107, 25}, "Neues Spielfeld"},
    {"Button5", {400, 352, 107, 25}, "Spielfeld laden"},
    {"CheckBox2", {400, 138, 97, 17}, "KI einschalten"},
    {"Label1",
     {400, 201, 107, 82},
     "Das Spielfeld kann verändert werden. Durch klicken kann man Hindernisse aufstellen "
     "bzw. beseitigen."},
};

// The control shows its caption whole: on one line, within the room its kind leaves for text.
inline void ExpectCaptionFits(const QWidget* Widget, const char* Caption) {
    const QString Text = QString::fromUtf8(Caption);
    QStyle* const Style = Widget->style();
    const QFontMetrics Metrics = Widget->fontMetrics();
    // Starts at the full width and loses what the style takes: a check box 97 wide with an
    // indicator of 13 and a spacing of 6 would leave 78.
    int Room = Widget->width();
    if (const auto* const Button = qobject_cast<const QPushButton*>(Widget)) {
        EXPECT_EQ(Button->text(), Text);
        Room -= 2 * Style->pixelMetric(QStyle::PM_ButtonMargin);
    } else if (const auto* const Box = qobject_cast<const QCheckBox*>(Widget)) {
        EXPECT_EQ(Box->text(), Text);
        Room -= Style->pixelMetric(QStyle::PM_IndicatorWidth) +
                Style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
    } else {
        const auto* const Label = qobject_cast<const QLabel*>(Widget);
        ASSERT_NE(Label, nullptr);
        EXPECT_EQ(Label->text(), Text);
        // A wrapped text may be wider than its label, so its height at the label's width decides,
        // and the one-line checks below are left out.
        if (Label->wordWrap()) {
            EXPECT_LE(Label->heightForWidth(Label->width()), Label->height());
            return;
        }
    }
    EXPECT_LE(Metrics.horizontalAdvance(Text), Room);
    EXPECT_LE(Metrics.height(), Widget->height());
}

// The window's face: Tahoma at 11 pixels when designed, else a smaller size of the system's, and
// the captions fit either.
inline void ExpectFittedFace(bool Designed) {
    const TTestForm Form;
    // QFontInfo tells the font actually matched, while the QFont itself would only repeat what was
    // asked for.
    const QFontInfo Face(Form.font());
    EXPECT_EQ(Face.family() == "Tahoma", Designed) << Face.family().toStdString();
    if (Designed) {
        EXPECT_EQ(Face.pixelSize(), 11);
    } else {
        EXPECT_LT(Face.pixelSize(), 11);
    }
    for (const TControl& Control : Controls) {
        SCOPED_TRACE(Control.Name);
        if (Control.Caption != nullptr) {
            ExpectCaptionFits(Form.findChild<QWidget*>(Control.Name), Control.Caption);
        }
    }
}
