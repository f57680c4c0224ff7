// The gallery's configuration page: the settings dialog, the association list with two
// extensions from a sample play list, and the start-up association question, each drawn in
// place. The settings and associations they read and write live in a private temporary folder.
#pragma once

#include "play_list_records.h"

#include <QPoint>
#include <QTemporaryDir>
#include <QWidget>

#include <utility>
#include <vector>

class ConfigPage : public QWidget {
public:
    // The program folder is set up by the caller; the page loads English texts.
    explicit ConfigPage(const QString &programFolder);
    ~ConfigPage() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QTemporaryDir m_home;
    std::vector<FILEGROUP_ITEM> m_playList;
    std::vector<std::pair<QWidget *, QPoint>> m_places;
};
