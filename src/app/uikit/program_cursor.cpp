/*
 * Maps program cursor ids to picture files under the program folder and builds QCursors from them,
 * falling back to standard Qt cursors.
 */
#include "program_cursor.h"

#include "CPathManager.h"
#include "theme_lookup.h"

#include <QHash>
#include <QPixmap>

namespace tsr {

const char *ProgramCursorFile(int resourceId)
{
    if (resourceId == kDragCursorId) {
        return "Theme/cursor/drag_164.png";
    }
    return nullptr;
}

QCursor LoadProgramCursor(int resourceId)
{
    const char *file = ProgramCursorFile(resourceId);
    if (file == nullptr) {
        return QCursor(Qt::ArrowCursor);
    }
    const QString path =
            FindFileNoCase(CPathManager::Global().GetProgramFolder() + QString::fromLatin1(file));
    QPixmap picture(path);
    if (picture.isNull()) {
        // A missing or unreadable picture gives the standard horizontal resize cursor, the usual
        // shape for dragging.
        return QCursor(Qt::SizeHorCursor);
    }
    // A 32 x 32 picture whose hot spot is the arrow's tip at (5, 0).
    return QCursor(picture, 5, 0);
}

} // namespace tsr
