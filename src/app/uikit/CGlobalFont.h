#pragma once

#include "CStaticObject.h"

#include <QFont>

// The three shared fonts of the toolkit: normal (11 pixels), bold and large bold (18 pixels),
// made from the system's font with the face "Tahoma" asked for (the font configuration picks
// the nearest face installed). Made on first use, which must come after the application object
// exists; callers use the fonts and never change them.
class CGlobalFont : public CStaticObject<CGlobalFont> {
public:
    CGlobalFont();
    virtual ~CGlobalFont();

    static CGlobalFont &Global();

    const QFont &GetNormalFont() const { return m_fontNormal; }

    const QFont &GetBoldFont() const { return m_fontBold; }

    const QFont &GetLargeBoldFont() const { return m_fontLargeBold; }

private:
    QFont m_fontNormal;
    QFont m_fontBold;
    QFont m_fontLargeBold;
};
