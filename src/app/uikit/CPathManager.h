#pragma once

#include "CStaticObject.h"
#include "winport.h"

#include <QString>

#include <memory>

class QPainter;

// The theme manager: the style folder of "UIStyle.ini" and the frame colours of its
// "color_config.ini". Read once; a changed file takes effect at the next start.
class CPathManager : public CStaticObject<CPathManager> {
public:
    // Reads "UIStyle.ini" and the colour file below the program folder (ending with '/').
    explicit CPathManager(const QString &programFolder);
    virtual ~CPathManager();

    CPathManager(const CPathManager &) = delete;
    CPathManager &operator=(const CPathManager &) = delete;

    // The process-wide instance, read from the executable's folder on first use.
    static CPathManager &Global();
    // Replaces the process-wide instance with one read below another program folder (the
    // gallery and the tests). User-interface thread, while no window of the toolkit exists.
    static void ResetGlobal(const QString &programFolder);

    // The style folder of the process-wide instance, ending with '/'.
    static QString GetThemeFolder();

    const QString &GetStyleFolder() const { return m_strStyleFolder; }

    // The program folder it was read from, ending with '/'.
    const QString &GetProgramFolder() const { return m_strProgramFolder; }

    const QString &GetCommonFolder() const { return m_strCommonFolder; }

    const QString &GetLogoFolder() const { return m_strLogoFolder; }

    int GetStyleNumber() const { return m_nStyle; }

    // Frame colour over the rectangle, inner colour from 30 pixels below its top to 10 above
    // its bottom, 1 pixel in from the sides.
    void PaintPopupBackground(QPainter *dc, const RECT &rc) const;
    // Vertical gradient of the title bar's colours, or the bottom bar's.
    void PaintBarBackground(QPainter *dc, const RECT &rc, BOOL bottom) const;

    COLORREF GetTitleTextColor() const { return m_dwRGBWndPopoTitle[2]; }

    BOOL IsFlatDesign() const { return m_nFlatDesign; }

    // One colour of the colour file: "r,g,b", each number taken as its low 8 bits; missing
    // numbers count as 0; the default when the key is missing.
    COLORREF ReadColor(const char *key, COLORREF defaultColor) const;

    COLORREF m_dwRGBWndPopoTitle[3] = {};
    COLORREF m_dwRGBWndPopoBottom[2] = {};
    COLORREF m_dwRGBDlgPopupBase = 0;
    COLORREF m_dwRGBDlgPopupBaseBK = 0;
    COLORREF m_dwRGBDlgPopupBaseCtrlBK = 0;
    int m_nFlatDesign = 0;
    COLORREF m_dwRGBListItemBK[2] = {};
    COLORREF m_dwRGBListHeadCtrlBK[2] = {};
    COLORREF m_dwRGBListItemBKFocus[2] = {};

private:
    QString m_strProgramFolder;
    QString m_strStyleFolder;
    QString m_strCommonFolder;
    QString m_strLogoFolder;
    int m_nStyle = 0;
};

namespace tsr {

// The numbers of a colour text: at most the first three, each taken as its low 8 bits (300 is
// 44, -1 is 255, 1.9 is 1); a missing or unreadable number is 0.
void SplitColorNumbers(const char *text, int out[3]);

} // namespace tsr
