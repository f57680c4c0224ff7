#include "CGlobalFont.h"

#include <QGuiApplication>
#include <QStringList>

CGlobalFont::CGlobalFont()
{
    QFont base = QGuiApplication::font();
    // Tahoma where it is installed; otherwise a clean sans face, and a CJK face for Chinese.
    base.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans"),
                      QStringLiteral("WenQuanYi Micro Hei")});
    base.setPixelSize(11);
    base.setWeight(QFont::Normal);
    m_fontNormal = base;
    base.setWeight(QFont::Bold);
    m_fontBold = base;
    base.setPixelSize(18);
    m_fontLargeBold = base;
}

CGlobalFont::~CGlobalFont() = default;

CGlobalFont &CGlobalFont::Global()
{
    // Kept to the end of the process and never destroyed: fonts must not outlive the
    // application object's font system in a destructor run at exit.
    static auto *instance = new CGlobalFont;
    return *instance;
}
