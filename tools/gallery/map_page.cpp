/*
 * Builds the gallery's map page: writes generated tiles into the page's temporary folder, hosts
 * the map library's view in a PortWidget's window, then draws a curved track that ends at one
 * selected vehicle. Create must succeed before the page is used, and the destructor frees the map
 * before uninitializing the library.
 */
#include "map_page.h"

#include "PortWidget.h"
#include "generated_map.h"
#include "orvenil.h"

#include <QVBoxLayout>

#include <cmath>
#include <numbers>

namespace {

constexpr int kZoom = 16;
constexpr double kLng = 113.9342806;
constexpr double kLat = 22.5533389;

// Fixed notation with seven decimals, so kLng and kLat are passed as text with all their digits.
QByteArray degrees(double value)
{
    return QByteArray::number(value, 'f', 7);
}

} // namespace

std::unique_ptr<MapPage> MapPage::Create(QString *error)
{
    std::unique_ptr<MapPage> page(new MapPage);
    // m_dir is the private folder that receives the generated tiles, so an invalid folder ends
    // Create before anything is written.
    if (!page->m_dir.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return nullptr;
    }
    if (!tsr::gallery::UseGeneratedMap(
                page->m_dir, kLng, kLat,
                QStringLiteral("Attribution=Generated test tiles\n[Map1]\nName=No tiles\n"),
                error)) {
        return nullptr;
    }

    page->setWindowTitle(QStringLiteral("Map"));
    page->resize(900, 600);
    auto *layout = new QVBoxLayout(page.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto *host = new tsr::PortWidget(page.get());
    layout->addWidget(host);
    // The layout is activated and the host is sized before its hwnd goes to MAP_InitMap, so the
    // host already has its 900 x 600 size when the map is made.
    page->layout()->activate();
    host->resize(900, 600);

    MAP_Initialize();
    MAP_InitLangague("english");
    if (MAP_InitMap(0, host->hwnd(), kZoom, degrees(kLng), degrees(kLat), 0, "default", 1, "0,1,3",
                    &page->m_map) != 0) {
        *error = QStringLiteral("the map could not be made");
        return nullptr;
    }
    MAP_ShowToolbar(page->m_map, 8, 1);

    // A drive along a gentle curve, ending at the vehicle.
    int track = 0;
    MAP_TKInsertTrack(page->m_map, &track);
    double lng = kLng - 0.0045;
    double lat = kLat - 0.0012;
    // Each of the 91 points is recomputed from t, and i = 90 gives t = 1, where the point lands on
    // the vehicle. For example, i = 0 gives (kLng - 0.0045, kLat - 0.0012), and i = 45 gives lat =
    // kLat - 0.0006 + 0.0009 = kLat + 0.0003, the top of the curve.
    for (int i = 0; i <= 90; ++i) {
        const double t = i / 90.0;
        lng = kLng - 0.0045 * (1 - t);
        lat = kLat - 0.0012 * (1 - t) + 0.0009 * std::sin(t * std::numbers::pi);
        MAP_TKPushPoint(track, degrees(lng), degrees(lat));
    }
    MAP_TKDrawPoint(track);
    MAP_InsertVehicle(page->m_map, 0);
    MAP_SetVehicleName(page->m_map, 0, "TSR 4521");
    MAP_UpdateVehicle(page->m_map, 0, degrees(kLng), degrees(kLat), 1, 0, "45.6 km/h", "",
                      "<span class ='b'>Time:</span>2015-09-04 08:12:33<br/>"
                      "<span class ='b'>Speed:</span>45.60 km/h<br/>"
                      "<span class ='b'>Position:</span>113.9342806, 22.5533389<br/>"
                      "<span class ='b'>State:</span>ACC on<br/>&nbsp;");
    MAP_SelectVehicle(page->m_map, 0);
    return page;
}

MapPage::~MapPage()
{
    // m_map stays 0 when MAP_InitMap was never reached or failed, so only a made map is freed.
    if (m_map != 0) {
        MAP_FreeMap(m_map);
    }
    MAP_UnInitialize();
}

bool MapPage::ReadyForScreenshot() const
{
    // A zero from MAP_IsLoadComplete counts as loaded.
    return m_map != 0 && MAP_IsLoadComplete(m_map) == 0;
}
