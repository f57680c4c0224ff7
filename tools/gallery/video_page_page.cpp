/*
 * Builds the video page over generated data. The constructor points the settings at an ini file in
 * a temporary folder, sets m_nWndNum to 2 and turns on the map, curve, picker and bar, then fills
 * twelve play-list items, each with a drawn preview bitmap. It then embeds CDlgPanelVideo, loads
 * its picker, delivers its queued UI messages and selects picker entry 2. The destructor deletes
 * the panel before clearing the ini path.
 */
#include "video_page_page.h"

#include "CDlgPanelVideo.h"
#include "CSetting.h"
#include "CWndPickerManager.h"
#include "ui_message.h"

#include <QCoreApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPolygonF>

#include <cstring>

namespace {

constexpr int kGroups = 12;

// A preview as a recorder's front camera might take it: sky, horizon, road and lane marks; the
// hue of the sky changes through the day.
QImage previewPicture(int i)
{
    QImage image(176, 99, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 50);
    // Hues wrap modulo 360; for example, i = 11 gives a sky from hue 343 down to hue 107.
    sky.setColorAt(0, QColor::fromHsv((200 + i * 13) % 360, 120, 235));
    sky.setColorAt(1, QColor::fromHsv((30 + i * 7) % 360, 60, 250));
    p.fillRect(QRect(0, 0, 176, 50), sky);
    p.fillRect(QRect(0, 44, 176, 8), QColor(70 + i * 4, 110, 70));
    p.fillRect(QRect(0, 50, 176, 49), QColor(96, 100, 104));
    p.setBrush(QColor(70, 72, 76));
    p.setPen(Qt::NoPen);
    // A trapezoid of road narrows from the full bottom edge to 16 px at y = 48.
    p.drawPolygon(QPolygonF({QPointF(80, 48), QPointF(96, 48), QPointF(176, 99), QPointF(0, 99)}));
    p.setBrush(QColor(240, 240, 230));
    for (int k = 0; k < 3; ++k) {
        // i % 3 shifts the marks by 0, 4 or 8 px, and their width grows downward. For example, k =
        // 2 and i = 2 give y = 93 and w = 1 + 45/12 = 4.75.
        const double y = 55 + k * 15 + (i % 3) * 4;
        const double w = 1 + (y - 48) / 12;
        p.drawRect(QRectF(88 - w / 2, y, w, 7));
    }
    return image;
}

} // namespace

VideoPagePage::VideoPagePage()
{
    setWindowTitle(QStringLiteral("Video page"));
    resize(1010, 710);
    CSetting *settings = GetSetting();
    settings->m_strIniFile = m_folder.filePath(QStringLiteral("Player.ini"));
    settings->m_nWndNum = 2;
    settings->SetShowMap(1);
    settings->SetShowCurve(1);
    settings->SetShowPicker(1);
    settings->SetShowBar(1);

    // resize value-initialises the new items, so szPreviewPath is all zero bytes unless filled
    // below.
    m_playList.resize(kGroups);
    for (int i = 0; i < kGroups; ++i) {
        FILEGROUP_ITEM &item = m_playList[static_cast<std::size_t>(i)];
        item.group.nCount = 1;
        item.group.stStart.wYear = 2015;
        item.group.stStart.wMonth = 9;
        item.group.stStart.wDay = 3;
        // For example, i = 11 gives 18:17:23, since 77 % 60 = 17 and 143 % 60 = 23.
        item.group.stStart.wHour = static_cast<WORD>(7 + i);
        item.group.stStart.wMinute = static_cast<WORD>(i * 7 % 60);
        item.group.stStart.wSecond = static_cast<WORD>(i * 13 % 60);
        item.group.nDuration = 300000;
        const QString path = m_folder.filePath(QStringLiteral("preview_%1.bmp").arg(i));
        const QByteArray bytes = path.toUtf8();
        // The memcpy copies no terminator; requiring size < MAX_PATH leaves at least one of the
        // zeroed bytes after the path. A failed save leaves the preview path empty.
        if (previewPicture(i).save(path) && bytes.size() < MAX_PATH) {
            std::memcpy(item.szPreviewPath, bytes.constData(),
                        static_cast<std::size_t>(bytes.size()));
        }
    }

    m_pPage = new CDlgPanelVideo(this);
    m_pPage->setGeometry(0, 0, 1010, 710);
    // The page holds a pointer to m_playList, which is fully sized before this call.
    m_pPage->SetGroupList(&m_playList);
    m_pPage->LoadPicker();
    // Delivers the UI messages the page has queued now, rather than waiting for the event loop,
    // before the picker selection is made.
    QCoreApplication::sendPostedEvents(m_pPage, tsr::UiMessageEvent::EventType());
    m_pPage->GetPicker()->Select(2);
}

VideoPagePage::~VideoPagePage()
{
    // Deleted here because the QWidget base would delete its children only after this body.
    delete m_pPage;
    GetSetting()->m_strIniFile.clear();
}
