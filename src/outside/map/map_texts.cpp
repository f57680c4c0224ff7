#include "map_texts.h"

#include <QByteArray>

#include <atomic>

namespace tsr::map {

namespace {

std::atomic<bool> g_chinese{false};

struct TextRow {
    MapText id;
    const char *english;
    const char *chinese;
};

constexpr TextRow kTexts[] = {
        {MapText::TilesMissing, "Map tiles are not available", "地图图块不可用"},
        {MapText::ZoomIn, "Zoom in", "放大"},
        {MapText::ZoomOut, "Zoom out", "缩小"},
        {MapText::CentreVehicle, "Centre on the vehicle", "车辆居中"},
        {MapText::MapTypes, "Map type", "地图类型"},
};

} // namespace

void setMapLanguage(const char *languageName)
{
    g_chinese = QByteArray(languageName).trimmed().toLower().startsWith("chinese");
}

QString mapText(MapText id)
{
    for (const TextRow &row : kTexts) {
        if (row.id == id) {
            return QString::fromUtf8(g_chinese ? row.chinese : row.english);
        }
    }
    return {};
}

} // namespace tsr::map
