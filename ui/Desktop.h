#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QFileDialog;

// What the window takes from the desktop it runs on: the face, the place, the dialogs' locale.

// Makes the face with Tahoma's metrics that Wine's fonts ship known to the application, where it
// is installed; the window takes it when it exists. Returns the font's id, or -1 without it. On
// Windows the window takes the system's Tahoma, and nothing is registered.
int RegisterDesignedFace();

// Where a window whose frame has the given size first shows: at the designed place, moved left
// and up just as far as it must to lie wholly inside the available area, on a screen of that
// many device pixels to the logical one.
QPoint FittedPlace(QPoint Designed, QSize Frame, const QRect& Available, double Ratio);

// Has the dialog's file list write sizes and dates the German way whatever the system's locale.
void GiveGermanDetails(QFileDialog* Dialog);
