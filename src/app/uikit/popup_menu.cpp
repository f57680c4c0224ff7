/*
 * Applies the theme manager's popup colours and normal font to a QMenu through a style sheet, and
 * escapes ampersands for menu and button texts. StylePopupMenu reads the colours each time it
 * runs, so a menu styled after a theme change gets the new ones.
 */
#include "popup_menu.h"

#include "CGlobalFont.h"
#include "CPathManager.h"
#include "ui_color.h"

#include <QMenu>

namespace tsr {

namespace {

QString colorName(COLORREF colour)
{
    return ColorFromRef(colour).name(QColor::HexRgb);
}

} // namespace

void StylePopupMenu(QMenu *menu)
{
    const CPathManager &theme = CPathManager::Global();
    const QColor title = ColorFromRef(theme.m_dwRGBWndPopoTitle[0]);
    // The hover colour is 35% title colour and 65% white: a pure blue title (0, 0, 255) gives
    // about (166, 166, 255).
    const QColor hover = QColor::fromRgbF(static_cast<float>(title.redF() * 0.35 + 0.65),
                                          static_cast<float>(title.greenF() * 0.35 + 0.65),
                                          static_cast<float>(title.blueF() * 0.35 + 0.65));
    menu->setFont(CGlobalFont::Global().GetNormalFont());
    menu->setStyleSheet(
            QStringLiteral("QMenu { background: %1; border: 1px solid %2; padding: 4px 0px; }"
                           "QMenu::item { color: %3; padding: 5px 28px 5px 28px; }"
                           "QMenu::item:selected { background: %4; }"
                           "QMenu::item:disabled { color: #a0a0a0; }"
                           "QMenu::separator { height: 1px; background: #e4e4e4; "
                           "margin: 4px 10px; }"
                           "QMenu::indicator { width: 13px; height: 13px; left: 9px; }"
                           "QMenu::right-arrow { width: 8px; height: 8px; right: 8px; }")
                    .arg(colorName(theme.m_dwRGBDlgPopupBaseBK),
                         colorName(theme.m_dwRGBDlgPopupBase), colorName(theme.GetTitleTextColor()),
                         hover.name(QColor::HexRgb)));
}

QString LiteralAmpersands(const QString &text)
{
    QString doubled = text;
    // Each '&' becomes '&&', the escaped form that menus and buttons show as a single '&'.
    return doubled.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace tsr
