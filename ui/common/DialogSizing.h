#pragma once

class QRect;
class QWidget;

// Sizes a small dialog to the primary screen's available area (360 x 640 without a screen) and
// centres it there: the preferred size, shrunk to leave a margin, never a minimum above it.
void fitDialogToScreen(QWidget *dialog, int preferredWidth, int preferredHeight, int minimumWidth, int minimumHeight);

// The part of the screen that the window of widget covers (the primary screen's available area
// without a widget).
QRect windowArea(const QWidget *widget);

// The same for a given area.
void fitDialogToArea(QWidget *dialog, const QRect &area, int preferredWidth, int preferredHeight, int minimumWidth,
                     int minimumHeight);
