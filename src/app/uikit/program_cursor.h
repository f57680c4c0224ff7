// Cursors of the program's own (the drag cursor of the bars and sliders is resource 164).
#pragma once

#include <QCursor>

namespace tsr {

inline constexpr int kDragCursorId = 164;

// The file that holds a cursor picture below the program folder, relative to it.
const char *ProgramCursorFile(int resourceId);
// The cursor of the id, from the program folder of the theme manager; a standard cursor of
// the same role when the picture is missing. The arrow for an unknown id.
QCursor LoadProgramCursor(int resourceId);

} // namespace tsr
