// The gallery's map page: the map library's view in a platform window, with generated tiles
// from a private temporary folder, a driven track, the vehicle and its information bubble, and
// the toolbar.
#pragma once

#include <QTemporaryDir>
#include <QWidget>

#include <memory>

class MapPage : public QWidget {
public:
    // Null, with *error set, when the tiles cannot be written or the map cannot be made.
    static std::unique_ptr<MapPage> Create(QString *error);
    ~MapPage() override;

    // Every tile of the first view has arrived.
    bool ReadyForScreenshot() const;

private:
    MapPage() = default;

    QTemporaryDir m_dir;
    int m_map = 0;
};
