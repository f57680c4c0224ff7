// Helpers shared by the toolkit's and the widgets' tests.
#pragma once

#include "ui_message.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <vector>

namespace tsr::test {

// The build's program folder, whose theme the generator wrote.
inline QString ProgramFolder()
{
    return QStringLiteral(TSR_TEST_PROGRAM_FOLDER);
}

// Collects the messages posted to it.
class MessageSink : public QObject {
public:
    struct Message {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };

    std::vector<Message> messages;

    // Delivers what is queued for this receiver and answers what arrived so far.
    const std::vector<Message> &Take()
    {
        QCoreApplication::sendPostedEvents(this, UiMessageEvent::EventType());
        return messages;
    }

protected:
    bool event(QEvent *e) override
    {
        if (e->type() == UiMessageEvent::EventType()) {
            const auto *m = static_cast<UiMessageEvent *>(e);
            messages.push_back({m->message(), m->wParam(), m->lParam()});
            return true;
        }
        return QObject::event(e);
    }
};

// A picture file of one colour (format from the suffix).
inline QString WritePicture(const QTemporaryDir &dir, const QString &name, int w, int h,
                            QColor colour)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    const QString path = dir.filePath(name);
    EXPECT_TRUE(image.save(path)) << path.toStdString();
    return path;
}

inline bool Near(QRgb a, QRgb b, int tolerance = 6)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance &&
           std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Types the folder into a folder dialog's name field and presses Enter, or presses Escape when
// the folder is empty.
template <typename Dialog>
inline void answerFolderDialog(Dialog *dialog, const QString &folder)
{
    if (folder.isEmpty()) {
        QTest::keyClick(dialog, Qt::Key_Escape);
        return;
    }
    auto *name = dialog->template findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setFocus();
    name->setText(folder);
    QTest::keyClick(name, Qt::Key_Return);
}

} // namespace tsr::test
