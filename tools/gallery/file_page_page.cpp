/*
 * Builds a fixed 1280 x 800 page around one file-panel widget that fills it. It then seeds the
 * panel's event names, its calendar and its preview from the current date. The LangText entries
 * and the panel itself rely on the language the caller has already loaded.
 */
#include "file_page_page.h"

#include "CDlgFileType.h"
#include "CDlgPanelFile.h"
#include "CDlgPreview.h"
#include "CLanguage.h"
#include "CWndCalendar.h"

#include <QDate>

#include <map>
#include <vector>

FilePagePage::FilePagePage(const QString &programFolder)
{
    setWindowTitle(QStringLiteral("File page"));
    setFixedSize(1280, 800);

    tsr::FilePageOptions options;
    // programFolder must already end in a slash, as main ensures, for this concatenation to form
    // the theme path.
    options.themeFolder = programFolder + QStringLiteral("Theme/");
    m_pPage = new CDlgPanelFile(options, this);
    m_pPage->setGeometry(0, 0, width(), height());

    m_pPage->GetFileType()->SetEventNames({{1001, QStringLiteral("Brake")},
                                           {1002, QStringLiteral("Left turn")},
                                           {1003, QStringLiteral("Right turn")},
                                           {1004, QStringLiteral("Door")},
                                           {1017, LangText(10024)},
                                           {1018, LangText(10025)},
                                           {1019, LangText(10026)}});

    // A few recorded days of the current month.
    const QDate today = QDate::currentDate();
    std::vector<QUILLON_DAYINFO> days;
    // Every listed day is at most 19, so all five are kept in any month. The check only drops days
    // beyond the current month's length.
    for (int day : {2, 5, 6, 11, 19}) {
        if (day > today.daysInMonth()) {
            continue;
        }
        QUILLON_DAYINFO info{};
        info.nYear = today.year();
        info.nMonth = today.month();
        info.nDay = day;
        days.push_back(info);
    }
    m_pPage->GetCalendar()->SetRecordDays(days, nullptr, 0);
    m_pPage->GetPreview()->ClearCells();
}

FilePagePage::~FilePagePage() = default;
