// The colours of the generated theme: one light, flat style with a blue accent, matching the
// neutral greys the program's windows paint themselves (0xE6E6E6 pages, 0x7F7F7F outlines).
#pragma once

#include <QColor>

namespace tsr::theme::style {

inline const QColor kAccent(47, 125, 225);
inline const QColor kAccentDark(29, 93, 176);
inline const QColor kAccentLight(225, 236, 251);
inline const QColor kAccentBorder(150, 186, 236);
inline const QColor kInk(52, 62, 78);
inline const QColor kInkMuted(112, 122, 138);
inline const QColor kLine(208, 214, 222);
inline const QColor kFace(246, 248, 251);
inline const QColor kFaceBorder(196, 204, 216);
inline const QColor kDisabledFace(240, 241, 243);
inline const QColor kDisabledBorder(216, 219, 224);
inline const QColor kDanger(222, 68, 82);
inline const QColor kWhite(255, 255, 255);
// The play control bar.
inline const QColor kBar(244, 246, 249);
inline const QColor kBarLine(214, 219, 226);
inline const QColor kTrack(214, 220, 228);
// Empty video panes.
inline const QColor kVideoTop(40, 45, 54);
inline const QColor kVideoBottom(22, 25, 31);
inline const QColor kVideoGlyph(68, 76, 90);
// Pages and bands the program paints itself.
inline const QColor kPage(0xE6, 0xE6, 0xE6);
inline const QColor kBand(0xF2, 0xF2, 0xF2);
inline const QColor kTopBarTop(0xE6, 0xE6, 0xE6);
inline const QColor kTopBarBottom(0xB7, 0xB7, 0xB7);
inline const QColor kPageOutline(0x7F, 0x7F, 0x7F);
inline constexpr int kTopBarHeight = 60;

// The popup frames and bars ("color_config.ini").
inline const QColor kTitleTop(246, 248, 251);
inline const QColor kTitleBottom(226, 232, 240);
inline const QColor kTitleText(40, 52, 70);
inline const QColor kBottomTop(226, 232, 240);
inline const QColor kBottomBottom(236, 240, 245);
inline const QColor kPopupFrame(150, 162, 178);
inline const QColor kPopupInner(255, 255, 255);
inline const QColor kPopupControl(255, 255, 255);
inline const QColor kListItem(255, 255, 255);
inline const QColor kListItemAlt(247, 249, 252);
inline const QColor kListHead(236, 240, 245);
inline const QColor kListHeadBottom(226, 232, 240);
inline const QColor kListFocus(225, 236, 251);
inline const QColor kListFocusBottom(210, 227, 250);
inline constexpr int kTitleBarHeight = 30;

} // namespace tsr::theme::style
