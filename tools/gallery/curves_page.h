// The gallery's curves page: the curve page of the video page three times over, each on another
// chart (speed, acceleration, inputs), and the channel timeline of the file page, all filled
// with a generated day of driving.
#pragma once

#include "play_list_records.h"

#include <QWidget>

#include <vector>

class CDlgCurve;
class CWndChannelRecord;

class CurvesPage : public QWidget {
public:
    // The language and the program folder are set up by the caller.
    CurvesPage();
    ~CurvesPage() override;

private:
    CDlgCurve *AddCurvePage(const QRect &geometry, int entryId);
    void FillDay(CDlgCurve *page);

    std::vector<FILEGROUP_ITEM> m_playList;
    CWndChannelRecord *m_pTimeline = nullptr;
};
