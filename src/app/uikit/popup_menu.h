// The look of the program's popup menus (pane menu, group menu, title bar menu).
#pragma once

class QMenu;

namespace tsr {

// Gives the menu the toolkit's popup colours and the normal font: white face, the popup frame
// colour around it, a light shade of the title colour behind the item under the mouse, the title
// text colour for the texts.
void StylePopupMenu(QMenu *menu);

} // namespace tsr
