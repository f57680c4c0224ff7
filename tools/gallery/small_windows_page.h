// The gallery's small-windows page: the main window's title bar at full width, the bottom strip,
// the loading popup, the message box of each type and the about dialog, each drawn in place.
#pragma once

#include <QPoint>
#include <QWidget>

#include <utility>
#include <vector>

class SmallWindowsPage : public QWidget {
public:
    // The language and the program folder are set up by the caller.
    explicit SmallWindowsPage(const QString &programFolder);
    ~SmallWindowsPage() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    // The popups and their places: a popup centres itself when it first shows, which a child
    // does only once the page shows.
    std::vector<std::pair<QWidget *, QPoint>> m_places;
};
