// Drawing the curve page with a whole day of one-second samples: speed, three acceleration axes
// and eight input/output lanes, 86,400 samples each, on each of its chart pages, against the
// same page without data in the same run. Each figure is the median of the drawings of a
// 1000 x 260 page into an image (what a repaint of the page costs, without the screen).
//
// Goal: under 20 ms a drawing with the day loaded.
//
// Usage: curve_page_bench [--rounds N, default 60]

#include "CDlgCurve.h"
#include "CLanguage.h"
#include "CPathManager.h"
#include "CWndIO.h"
#include "CWndSensor.h"
#include "CWndSpeedCurve.h"
#include "utilities.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kDaySeconds = 86400;

SYSTEMTIME theDay()
{
    return SYSTEMTIME{2015, 9, 4, 3, 0, 0, 0, 0};
}

void fillDay(CDlgCurve &page)
{
    QUILLON_FILEINFO info{};
    info.stStart = theDay();
    info.nDuration = (kDaySeconds - 1) * 1000;
    info.llEnd = static_cast<std::int64_t>(kDaySeconds - 1) * 1000000;
    info.nFrameRate = 25;
    CWndSpeedCurve *speed = page.GetSpeedCurve();
    speed->SetFileInfo(&info);
    speed->ResetCurve();
    CWndIO *io = page.GetIO();
    io->SetFileInfo(&info);
    CWndSensor *sensor = page.GetSensor();
    const SYSTEMTIME day = theDay();
    sensor->SetDay(&day);
    const std::int64_t midnight = SystemTimeToTime64(day, FALSE);
    for (int s = 0; s < kDaySeconds; ++s) {
        const auto stampUs = static_cast<std::uint64_t>(s) * 1000000ULL;
        const double t = s / 60.0;
        speed->AddSpeed(stampUs, static_cast<unsigned>(60 + 40 * std::sin(t / 7.0)));
        sensor->AddSample(static_cast<std::uint64_t>(midnight + s) * 1000000ULL,
                          static_cast<int>(300 * std::sin(t)), static_cast<int>(200 * std::cos(t)),
                          1024 + static_cast<int>(100 * std::sin(t * 3)));
        io->AddIOState(stampUs, static_cast<BYTE>((s / 37) & 0xFF), 0);
    }
}

// The median time of drawing the page into an image, in milliseconds.
double medianDrawMs(CDlgCurve &page, int rounds)
{
    QImage image(page.size(), QImage::Format_RGB32);
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        QPainter painter(&image);
        page.render(&painter);
        painter.end();
        times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    int rounds = 60;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--rounds") {
            rounds = std::max(5, std::atoi(argv[i + 1]));
        }
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    CPathManager::ResetGlobal(QStringLiteral(TSR_PROGRAM_FOLDER));
    GetLanguage()->LoadFile(QStringLiteral(TSR_PROGRAM_FOLDER "language/english"));

    CDlgCurve empty;
    empty.Create(nullptr);
    empty.resize(1000, 260);
    CDlgCurve full;
    full.Create(nullptr);
    full.resize(1000, 260);
    fillDay(full);

    std::printf("curve page 1000 x 260, a day of one-second samples (86,400 per series), median "
                "of %d drawings\n",
                rounds);
    std::printf("%-16s %12s %12s %8s\n", "page", "empty ms", "day ms", "ratio");
    bool met = true;
    const struct {
        const char *name;
        int page;
    } pages[] = {{"speed", CDlgCurve::kSpeedPage},
                 {"input/output", CDlgCurve::kIOPage},
                 {"acceleration", CDlgCurve::kSensorPage}};
    for (const auto &p : pages) {
        empty.ShowPage(p.page);
        full.ShowPage(p.page);
        const double emptyMs = medianDrawMs(empty, rounds);
        const double fullMs = medianDrawMs(full, rounds);
        std::printf("%-16s %12.2f %12.2f %8.2f\n", p.name, emptyMs, fullMs, fullMs / emptyMs);
        met = met && fullMs < 20.0;
    }
    std::printf("goal (a drawing with the day loaded under 20 ms): %s\n", met ? "met" : "NOT MET");
    return 0;
}
