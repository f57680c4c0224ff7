// A long name in the program's message box: the deletion question, the deletion report and the
// key message show it whole, wrapped inside the box, with its end (the part that tells which file
// it is) on screen.
#include "CDlgMsgTip.h"
#include "failure_words.h"
#include "group_deletion.h"
#include "path_bytes.h"
#include "quillon.h"
#include "small_test_support.h"

#include <QImage>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

// A path with a folder name of 160 characters without a space, as a recorder's maker or a user
// may give, ending with the given character.
std::string longPath(char last)
{
    return "/media/card/" + std::string(159, 'F') + last + "/20150109/1_20150109-110000_1025h.avi";
}

QUILLON_FILEGROUP groupOf(const std::string &path)
{
    QUILLON_FILEGROUP group{};
    std::memcpy(group.szPath[0], path.data(), path.size());
    group.nChannel[0] = 0;
    group.nCount = 1;
    return group;
}

// The box as it shows the prompt: its picture.
QImage shownBox(const QString &prompt, UINT type)
{
    CDlgMsgTip box(type);
    box.SetText(prompt, QStringLiteral("Tessaro"));
    box.show();
    const QImage image = box.RenderImage();
    tsr::test::SaveShot(&box, QStringLiteral("longname-%1.png").arg(prompt.size()));
    box.hide();
    return image;
}

TEST(LongNamesBox, TheEndOfALongNameShowsInTheQuestionTheReportAndTheKeyMessage)
{
    tsr::test::UseProgramTheme();

    // Two paths whose long folder names differ in their last character only: where the end of the
    // name is cut off, the two boxes look the same.
    struct Case {
        const char *name;
        std::function<QString(const std::string &path)> prompt;
        UINT type;
    };

    const Case cases[] = {
            {"deletion question",
             [](const std::string &path) { return tsr::DeletionQuestion(groupOf(path), {0}); },
             MB_OKCANCEL},
            {"deletion report",
             [](const std::string &path) {
                 QUILLON_FILEGROUP group = groupOf(path);
                 const tsr::DeletionListing listing = tsr::ListForDeletion(group, 0);
                 return tsr::DeleteGroupFiles(group, listing, QStringLiteral("/media/card"),
                                              [](const QByteArray &) { return false; })
                         .report;
             },
             MB_OK},
            {"key message",
             [](const std::string &path) {
                 return tsr::NoKeyMessage(tsr::PathFromBytes(path),
                                          QStringLiteral("/opt/tessaro/plugin/ombra.ini"));
             },
             MB_OK},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString one = c.prompt(longPath('G'));
        const QString other = c.prompt(longPath('H'));
        ASSERT_NE(one, other);
        ASSERT_TRUE(one.contains(QString::fromStdString(longPath('G'))));
        const QImage shownOne = shownBox(one, c.type);
        const QImage shownOther = shownBox(other, c.type);
        ASSERT_EQ(shownOne.size(), shownOther.size());
        EXPECT_NE(shownOne, shownOther) << "the end of the name is not on screen";
    }
}

} // namespace
