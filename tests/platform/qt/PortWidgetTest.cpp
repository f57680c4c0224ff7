#include "PortWidget.h"
#include "RunQueueWait.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Presents a picture whose pixel (x, y) is blue x, green y, red 0x80 from another thread.
void presentPattern(HWND window, int width, int height)
{
    std::thread producer([=] {
        WINPORT_PICTURE picture{};
        ASSERT_TRUE(BeginPresent(window, width, height, &picture));
        for (int y = 0; y < height; ++y) {
            BYTE *row = picture.bits + y * picture.stride;
            for (int x = 0; x < width; ++x) {
                row[x * 4] = static_cast<BYTE>(x);
                row[x * 4 + 1] = static_cast<BYTE>(y);
                row[x * 4 + 2] = 0x80;
                row[x * 4 + 3] = 0xFF;
            }
        }
        ASSERT_TRUE(EndPresent(window, &picture, TRUE));
    });
    producer.join();
}

TEST(PortWidgetTest, RegistersAsAWindowWithItsClientSizeAndGoesAwayWithTheWidget)
{
    HWND id = nullptr;
    {
        tsr::PortWidget widget;
        widget.resize(120, 80);
        widget.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
        id = widget.hwnd();
        ASSERT_TRUE(IsWindow(id));
        RECT client{};
        ASSERT_TRUE(GetClientRect(id, &client));
        EXPECT_EQ(client.right, 120);
        EXPECT_EQ(client.bottom, 80);
        widget.resize(200, 150);
        ASSERT_TRUE(GetClientRect(id, &client));
        EXPECT_EQ(client.right, 200);
        EXPECT_EQ(client.bottom, 150);
    }
    EXPECT_FALSE(IsWindow(id));
    EXPECT_FALSE(PostMessageA(id, 0x1400, 0, 0));
}

TEST(PortWidgetTest, PaintsThePresentedPicture)
{
    tsr::PortWidget widget;
    widget.resize(64, 48);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    presentPattern(widget.hwnd(), 40, 30);

    const QImage shown = widget.grab().toImage();
    ASSERT_EQ(shown.size(), QSize(64, 48));
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            const QRgb expected = x < 40 && y < 30 ? qRgb(0x80, y, x) : qRgb(0, 0, 0);
            ASSERT_EQ(shown.pixel(x, y), expected) << x << "," << y;
        }
    }
    EXPECT_EQ(widget.presentedPicture().pixel(39, 29), qRgb(0x80, 29, 39));
}

// Threads of this process that Qt's thread pools started.
int pooledThreads()
{
    return static_cast<int>(tsr::test::threadIdsNamed("Thread (pooled)").size());
}

// A pane's picture is painted through its window's rounded corners (a shaped clip) on the user
// interface thread alone: with the processors busy decoding, waiting for helper threads is what
// stalled the user interface. Every row of a tall picture arrives.
TEST(PortWidgetTest, APictureInAShapedWindowIsPaintedWholeOnTheUserInterfaceThread)
{
    QWidget pane;
    pane.resize(330, 205);
    pane.setMask(QRegion(pane.rect(), QRegion::Ellipse));
    tsr::PortWidget view(&pane);
    view.setGeometry(1, 1, 328, 203);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    const int poolBefore = pooledThreads();
    presentPattern(view.hwnd(), 328, 203);
    for (int i = 0; i < 5; ++i) {
        view.repaint();
    }
    const QImage shown = pane.grab().toImage();
    EXPECT_EQ(pooledThreads(), poolBefore);
    // Inside the ellipse every row shows its own picture row, band edges included.
    for (int y = 40; y < 165; ++y) {
        for (int x = 100; x < 230; ++x) {
            ASSERT_EQ(shown.pixel(x, y), qRgb(0x80, (y - 1) & 0xFF, (x - 1) & 0xFF))
                    << x << "," << y;
        }
    }
}

class PaintCounter : public tsr::PortWidget {
public:
    using PortWidget::PortWidget;

    int paints = 0;
    // The blue byte of the top-left pixel of the picture the last paint showed.
    int shownValue = -1;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        ++paints;
        PortWidget::paintEvent(event);
        const QImage shown = presentedPicture();
        if (!shown.isNull()) {
            shownValue = qBlue(shown.pixel(0, 0));
        }
    }
};

// Presents a picture filled with one value from the calling thread.
void presentValue(HWND window, int size, int value)
{
    WINPORT_PICTURE picture{};
    ASSERT_TRUE(BeginPresent(window, size, size, &picture));
    for (int y = 0; y < size; ++y) {
        std::memset(picture.bits + y * picture.stride, value, static_cast<std::size_t>(size) * 4);
    }
    ASSERT_TRUE(EndPresent(window, &picture, TRUE));
}

// Counts the repaints of a window: the update requests its widgets' paints come from.
class UpdateRequests : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::UpdateRequest) {
            ++count;
        }
        return QObject::eventFilter(watched, event);
    }
};

// A shown window of two 32 x 32 panes side by side.
struct TwoPanes {
    TwoPanes()
    {
        window.resize(64, 32);
        left.setGeometry(0, 0, 32, 32);
        right.setGeometry(32, 0, 32, 32);
        window.show();
    }

    QWidget window;
    PaintCounter left{&window};
    PaintCounter right{&window};
};

// The panes of a mosaic show their pictures of one moment within a few milliseconds of each
// other: a picture presented while the repaint for an earlier one is still waiting goes with it,
// so the window is repainted and flushed to the screen once for both.
TEST(PortWidgetTest, PicturesPresentedTogetherAreRepaintedTogether)
{
    TwoPanes panes;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panes.window));
    PaintCounter &left = panes.left;
    PaintCounter &right = panes.right;
    QTest::qWait(50);
    UpdateRequests requests;
    panes.window.installEventFilter(&requests);

    presentValue(left.hwnd(), 32, 1);
    // Whatever the first present posted is delivered, and whatever that posted (no timer runs
    // here), before the second comes.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
    presentValue(right.hwnd(), 32, 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return left.shownValue == 1 && right.shownValue == 2; }));
    QTest::qWait(20);
    EXPECT_EQ(requests.count, 1);
}

// A picture presented while the windows are being repainted for earlier ones is not left
// unshown: after a worker presents a run of pictures as fast as it can, the last one is painted.
TEST(PortWidgetTest, TheLastOfManyPresentsIsPainted)
{
    TwoPanes panes;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panes.window));
    PaintCounter &left = panes.left;
    PaintCounter &right = panes.right;
    for (int round = 0; round < 20; ++round) {
        const int last = 200 + round % 2;
        std::atomic<bool> done{false};
        std::thread worker([&] {
            for (int value = 0; value <= last; ++value) {
                presentValue(left.hwnd(), 32, value);
                presentValue(right.hwnd(), 32, 255 - value);
            }
            done = true;
        });
        // The user-interface thread keeps painting while the worker presents.
        while (!done) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        worker.join();
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return left.shownValue == last && right.shownValue == 255 - last;
        })) << "round "
            << round;
    }
}

TEST(PortWidgetTest, APresentFromAWorkerSchedulesARepaint)
{
    PaintCounter widget;
    widget.resize(32, 32);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    QCoreApplication::processEvents();
    const int before = widget.paints;
    presentPattern(widget.hwnd(), 32, 32);
    ASSERT_TRUE(QTest::qWaitFor([&] { return widget.paints > before; }));
}

class Receiver : public tsr::PortWidget {
public:
    struct Message {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        Qt::HANDLE thread;
    };

    std::vector<Message> received;

protected:
    void onPostedMessage(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        received.push_back({message, wParam, lParam, QThread::currentThreadId()});
        PortWidget::onPostedMessage(message, wParam, lParam);
    }
};

TEST(PortWidgetTest, AMessagePostedFromAWorkerArrivesOnTheUiThreadWithItsValues)
{
    Receiver widget;
    int signalled = 0;
    QObject::connect(&widget, &tsr::PortWidget::messagePosted,
                     [&](quint32, quintptr, qintptr) { ++signalled; });
    const HWND id = widget.hwnd();
    std::thread worker([id] {
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(PostMessageA(id, 0x1413, static_cast<WPARAM>(i), -1 - i));
        }
    });
    worker.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return widget.received.size() == 3; }));
    for (int i = 0; i < 3; ++i) {
        const auto &m = widget.received[static_cast<std::size_t>(i)];
        EXPECT_EQ(m.message, 0x1413u);
        EXPECT_EQ(m.wParam, static_cast<WPARAM>(i));
        EXPECT_EQ(m.lParam, -1 - i);
        EXPECT_EQ(m.thread, QThread::currentThreadId()) << "delivered on the UI thread";
    }
    EXPECT_EQ(signalled, 3);
}

} // namespace

int main(int argc, char **argv)
{
    // The build lists the tests by running this program, without the test environment.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
