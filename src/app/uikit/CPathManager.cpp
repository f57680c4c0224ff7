/*
 * Reads the program's theme: the style number and style folder from UIStyle.ini, then each frame
 * colour from color_config.ini in that style folder, as "r,g,b" text parsed by SplitColorNumbers.
 * The constructor does all of the reading, so the folders and colours stay fixed for the
 * instance's life. Global creates the process-wide instance on first use from the executable's
 * folder, and ResetGlobal replaces it. The colour fields feed the two painting helpers for popup
 * and bar backgrounds.
 */
#include "CPathManager.h"

#include "CLogWriter.h"
#include "draw_functions.h"
#include "runtime_helpers.h"
#include "ui_color.h"

#include <QPainter>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace tsr {
namespace {

// The number at the start of a token as the profile files write it (C locale, regardless of
// the user's), truncated towards zero and cut to its low 8 bits; 0 when there is none.
int lowByteOfNumber(const char *begin, const char *end)
{
    // std::from_chars accepts neither leading blanks nor a plus sign, so both are skipped here; it
    // reads a minus sign itself.
    while (begin < end && (*begin == ' ' || *begin == '\t')) {
        ++begin;
    }
    if (begin < end && *begin == '+') {
        ++begin;
    }
    double value = 0;
    // Text after the number is ignored, so "12px" gives 12; a piece with no number at the start
    // fails here and gives 0.
    const auto result = std::from_chars(begin, end, value);
    if (result.ec != std::errc() || !std::isfinite(value)) {
        return 0;
    }
    // Computed on the double so that values beyond the integer range stay defined.
    double low = std::fmod(std::trunc(value), 256.0);
    if (low < 0) {
        low += 256.0;
    }
    return static_cast<int>(low);
}

// A function-local static shared by Global and ResetGlobal; it is empty until one of them fills
// it, and it is destroyed at program exit.
std::unique_ptr<CPathManager> &globalInstance()
{
    static std::unique_ptr<CPathManager> instance;
    return instance;
}

std::string utf8(const QString &text)
{
    return text.toUtf8().toStdString();
}

} // namespace

void SplitColorNumbers(const char *text, int out[3])
{
    // Zeroed first, so a null text, or one with fewer than three numbers, leaves 0 in the unfilled
    // slots.
    out[0] = out[1] = out[2] = 0;
    if (text == nullptr) {
        return;
    }
    // A copy of at most 1024 characters is cut at commas; empty pieces are skipped.
    const std::size_t length = strnlen(text, 1024);
    const char *p = text;
    const char *const end = text + length;
    int count = 0;
    while (p < end && count < 3) {
        // Only non-empty pieces take a slot: "10,,20,30" gives 10, 20, 30, and ",5" puts 5 into
        // out[0].
        const char *comma = static_cast<const char *>(std::memchr(p, ',', end - p));
        const char *tokenEnd = comma != nullptr ? comma : end;
        if (tokenEnd > p) {
            // A non-empty piece without a number still takes its slot and stays 0: "x,5,6" gives
            // 0, 5, 6.
            out[count++] = lowByteOfNumber(p, tokenEnd);
        }
        p = comma != nullptr ? comma + 1 : end;
    }
}

} // namespace tsr

CPathManager::CPathManager(const QString &programFolder)
    : m_strProgramFolder(programFolder)
{
    const std::string ini = tsr::utf8(programFolder + QStringLiteral("UIStyle.ini"));
    // A missing key gives style 0; the number chooses the section, so style 2 reads "STYLE2", and
    // its FOLDER falls back to "Default".
    m_nStyle = static_cast<int>(GetPrivateProfileIntA("CONFIG", "UI_STYLE", 0, ini.c_str()));
    char section[32];
    std::snprintf(section, sizeof section, "STYLE%d", m_nStyle);
    char folder[MAX_PATH] = {};
    GetPrivateProfileStringA(section, "FOLDER", "Default", folder, sizeof folder, ini.c_str());

    const QString theme = programFolder + QStringLiteral("Theme/");
    // This must be set before any ReadColor call below, because ReadColor opens color_config.ini
    // in m_strStyleFolder.
    m_strStyleFolder = theme + QString::fromUtf8(folder) + QLatin1Char('/');
    m_strCommonFolder = theme + QStringLiteral("Common/");
    m_strLogoFolder = theme + QStringLiteral("Logo/");

    // Style 2 has its own defaults for the first title colour and the popup frame. It returns
    // before reading the list colours, which stay 0 from their initialisers.
    if (m_nStyle == 2) {
        m_dwRGBWndPopoTitle[0] = ReadColor("m_dwRGBWndPopoTitle[0]", RGB(133, 181, 227));
        m_dwRGBWndPopoTitle[1] = ReadColor("m_dwRGBWndPopoTitle[1]", RGB(255, 255, 255));
        m_dwRGBWndPopoTitle[2] = ReadColor("m_dwRGBWndPopoTitle[2]", RGB(60, 60, 60));
        m_dwRGBWndPopoBottom[0] = ReadColor("m_dwRGBWndPopoBottom[0]", RGB(255, 255, 255));
        m_dwRGBWndPopoBottom[1] = ReadColor("m_dwRGBWndPopoBottom[1]", RGB(180, 180, 180));
        // Any colour that is not all zeros turns flat design on: "0,0,1" counts as flat.
        m_nFlatDesign = ReadColor("m_nFlatDesign", RGB(0, 0, 0)) != 0;
        m_dwRGBDlgPopupBase = ReadColor("m_dwRGBDlgPopupBase", RGB(15, 76, 139));
        m_dwRGBDlgPopupBaseBK = ReadColor("m_dwRGBDlgPopupBaseBK", RGB(255, 255, 255));
        m_dwRGBDlgPopupBaseCtrlBK = ReadColor("m_dwRGBDlgPopupBaseCtrlBK", RGB(255, 255, 255));
        return;
    }
    m_dwRGBWndPopoTitle[0] = ReadColor("m_dwRGBWndPopoTitle[0]", RGB(180, 180, 180));
    m_dwRGBWndPopoTitle[1] = ReadColor("m_dwRGBWndPopoTitle[1]", RGB(255, 255, 255));
    m_dwRGBWndPopoTitle[2] = ReadColor("m_dwRGBWndPopoTitle[2]", RGB(60, 60, 60));
    m_dwRGBWndPopoBottom[0] = ReadColor("m_dwRGBWndPopoBottom[0]", RGB(255, 255, 255));
    m_dwRGBWndPopoBottom[1] = ReadColor("m_dwRGBWndPopoBottom[1]", RGB(180, 180, 180));
    m_nFlatDesign = ReadColor("m_nFlatDesign", RGB(0, 0, 0)) != 0;
    m_dwRGBDlgPopupBase = ReadColor("m_dwRGBDlgPopupBase", RGB(127, 127, 127));
    m_dwRGBDlgPopupBaseBK = ReadColor("m_dwRGBDlgPopupBaseBK", RGB(255, 255, 255));
    m_dwRGBDlgPopupBaseCtrlBK = ReadColor("m_dwRGBDlgPopupBaseCtrlBK", RGB(255, 255, 255));
    m_dwRGBListItemBK[0] = ReadColor("m_dwRGBListItemBK[0]", RGB(255, 255, 255));
    m_dwRGBListItemBK[1] = ReadColor("m_dwRGBListItemBK[1]", RGB(255, 255, 255));
    m_dwRGBListHeadCtrlBK[0] = ReadColor("m_dwRGBListHeadCtrlBK[0]", RGB(255, 255, 255));
    m_dwRGBListHeadCtrlBK[1] = ReadColor("m_dwRGBListHeadCtrlBK[1]", RGB(255, 255, 255));
    m_dwRGBListItemBKFocus[0] = ReadColor("m_dwRGBListItemBKFocus[0]", RGB(255, 255, 255));
    m_dwRGBListItemBKFocus[1] = ReadColor("m_dwRGBListItemBKFocus[1]", RGB(255, 255, 255));
}

CPathManager::~CPathManager() = default;

CPathManager &CPathManager::Global()
{
    std::unique_ptr<CPathManager> &instance = tsr::globalInstance();
    if (!instance) {
        // Created only when the slot is empty, so later calls return the same object until
        // ResetGlobal.
        instance = std::make_unique<CPathManager>(QString::fromUtf8(GetExeFolder()));
    }
    return *instance;
}

void CPathManager::ResetGlobal(const QString &programFolder)
{
    // Assigning destroys the previous instance, so references obtained from Global before this
    // call refer to a destroyed object.
    tsr::globalInstance() = std::make_unique<CPathManager>(programFolder);
}

QString CPathManager::GetThemeFolder()
{
    // Goes through Global, so this may create the instance.
    return Global().GetStyleFolder();
}

COLORREF CPathManager::ReadColor(const char *key, COLORREF defaultColor) const
{
    // The default is written as text so that a missing key goes through the same parsing as a
    // present one: RGB(133,181,227) becomes "133,181,227".
    char defaultText[48];
    std::snprintf(defaultText, sizeof defaultText, "%d,%d,%d", GetRValue(defaultColor),
                  GetGValue(defaultColor), GetBValue(defaultColor));
    char value[MAX_PATH] = {};
    const std::string file = tsr::utf8(m_strStyleFolder + QStringLiteral("color_config.ini"));
    // The file path is built and the file read again for every key.
    GetPrivateProfileStringA("COLOR", key, defaultText, value, sizeof value, file.c_str());
    int numbers[3];
    tsr::SplitColorNumbers(value, numbers);
    return RGB(numbers[0], numbers[1], numbers[2]);
}

void CPathManager::PaintPopupBackground(QPainter *dc, const RECT &rc) const
{
    if (dc == nullptr) {
        return;
    }
    DrawSolidRect(dc, &rc, m_dwRGBDlgPopupBase);
    // For rc (0,0,300,200) the inner rectangle is (1,30,299,190).
    const RECT inner = tsr::MakeRect(rc.left + 1, rc.top + 30, rc.right - 1, rc.bottom - 10);
    DrawSolidRect(dc, &inner, m_dwRGBDlgPopupBaseBK);
}

void CPathManager::PaintBarBackground(QPainter *dc, const RECT &rc, BOOL bottom) const
{
    // Only the colour pair changes; both bars use a gradient over the whole rectangle.
    if (bottom) {
        DrawGradientRect(dc, &rc, m_dwRGBWndPopoBottom[0], m_dwRGBWndPopoBottom[1]);
    } else {
        DrawGradientRect(dc, &rc, m_dwRGBWndPopoTitle[0], m_dwRGBWndPopoTitle[1]);
    }
}
