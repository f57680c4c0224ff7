// The gallery's convert page: the conversion window with a four-channel group, once as it opens
// (every channel checked, re-encoding forced) and once with one channel checked and a conversion
// part-way, each drawn in place.
#pragma once

#include <QPoint>
#include <QWidget>

#include <utility>
#include <vector>

class ConvertPage : public QWidget {
public:
    // The language and the program folder are set up by the caller.
    ConvertPage();
    ~ConvertPage() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    std::vector<std::pair<QWidget *, QPoint>> m_places;
};
