// The look of the program's popup menus (pane menu, group menu, title bar menu).
#pragma once

#include <QString>

class QMenu;

namespace tsr {

// Gives the menu the toolkit's popup colours and the normal font: white face, the popup frame
// colour around it, a light shade of the title colour behind the item under the mouse, the title
// text colour for the texts.
void StylePopupMenu(QMenu *menu);

// A text for a menu item or a button label that shows as written: both take '&' for the mark of
// their shortcut letter, so a name holding one would lose it and underline the next letter.
QString LiteralAmpersands(const QString &text);

} // namespace tsr
