// The gallery's report page: the trip report with four generated channel pictures, the driver,
// the speed and the map with the vehicle on generated tiles, and the notes dialog beside it with
// typed notes, both drawn in place.
#pragma once

#include <QTemporaryDir>
#include <QWidget>

#include <memory>

class CDlgGetPicture;

class ReportPage : public QWidget {
public:
    // Null, with *error set, when the tiles or the pictures cannot be written.
    static std::unique_ptr<ReportPage> Create(QString *error);
    ~ReportPage() override;

    // The report's map has loaded and shows the vehicle.
    bool ReadyForScreenshot() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    ReportPage() = default;

    QTemporaryDir m_dir;
    CDlgGetPicture *m_report = nullptr;
    bool m_placed = false;
};
