#pragma once

#include <vector>

class QWidget;

namespace tsr {

// The order in which the keyboard walks through controls: as they stand on screen, row by row
// from the top, each row from left to right. A control whose top lies within the upper half of
// the first control of a row belongs to that row, so a taller control beside a row of shorter
// ones is read with them.

// The given controls in that order (positions compared in the coordinates of their window).
std::vector<QWidget *> InScreenOrder(std::vector<QWidget *> controls);

// Chains the given controls' Tab order in screen order; the first of them on screen keeps its
// place in the window's chain, the others follow it.
void ChainTabOrder(std::vector<QWidget *> controls);

// The controls of a window that Tab stops at now, in screen order: shown, enabled, taking focus
// by Tab, and not inside another such control (a date field's inner editor, a list's viewport).
std::vector<QWidget *> TabStopsOf(QWidget *window);

// Moves the keyboard focus to the next (or previous) tab stop of the window in screen order,
// round from the last to the first. Answers false when the window has no tab stop.
bool FocusNextInScreenOrder(QWidget *window, bool next);

} // namespace tsr
