// The gallery's video page: the whole page of the main window at 1010 x 710 with the play area
// idle, the curve page, the recording strip filled from a generated play list of twelve groups
// (each with a generated preview picture) and the empty map frame. The settings of this run and
// the pictures are kept in a private temporary folder.
#pragma once

#include "play_list_records.h"

#include <QTemporaryDir>
#include <QWidget>

#include <vector>

class CDlgPanelVideo;

class VideoPagePage : public QWidget {
public:
    // The language and the program folder are set up by the caller.
    VideoPagePage();
    ~VideoPagePage() override;

    CDlgPanelVideo *Page() const { return m_pPage; }

private:
    QTemporaryDir m_folder;
    std::vector<FILEGROUP_ITEM> m_playList;
    CDlgPanelVideo *m_pPage = nullptr;
};
