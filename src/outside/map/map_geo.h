// Web Mercator: longitude/latitude to the unit square of the world (x to the east, y to the
// south, both 0 to 1) and back, and the tile grid of 256-pixel tiles over it.
#pragma once

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace tsr::map {

constexpr int kTileSize = 256;
constexpr int kMinZoom = 1;
constexpr int kMaxZoomLimit = 20;
// Web Mercator stops here: beyond it the square would reach to infinity.
constexpr double kMaxLatitude = 85.05112878;
constexpr double kEarthCircumferenceM = 40075016.686;

struct WorldPoint {
    double x = 0;
    double y = 0;
};

inline WorldPoint toWorld(double longitude, double latitude)
{
    const double lat = std::clamp(latitude, -kMaxLatitude, kMaxLatitude) * std::numbers::pi / 180;
    return {(longitude + 180.0) / 360.0,
            (1.0 - std::log(std::tan(lat) + 1.0 / std::cos(lat)) / std::numbers::pi) / 2.0};
}

inline double latitudeOf(double worldY)
{
    const double n = std::numbers::pi * (1.0 - 2.0 * worldY);
    return std::atan(std::sinh(n)) * 180.0 / std::numbers::pi;
}

inline double longitudeOf(double worldX)
{
    return worldX * 360.0 - 180.0;
}

// The side of the world in pixels at a zoom level.
inline double worldPixels(int zoom)
{
    return double(kTileSize) * double(1u << zoom);
}

// One tile as a single key: zoom in the top bits, then x and y (each below 2^20 at zoom 20).
inline quint64 tileKey(int z, int x, int y)
{
    return (quint64(z) << 48) | (quint64(x) << 24) | quint64(y);
}

inline int tileZ(quint64 key)
{
    return int(key >> 48);
}

inline int tileX(quint64 key)
{
    return int((key >> 24) & 0xFFFFFF);
}

inline int tileY(quint64 key)
{
    return int(key & 0xFFFFFF);
}

} // namespace tsr::map
