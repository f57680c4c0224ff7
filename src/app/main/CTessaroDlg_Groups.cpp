// The group menu of the main window: a right click on a group of the preview page or the
// recording strip removes it from the play list or deletes its recording files, all of them or
// the file of one channel; the play area's pane menu reaches the same one-file deletion.
#include "CDlgMsgTip.h"
#include "CDlgVideo.h"
#include "CLanguage.h"
#include "CTessaroDlg.h"
#include "group_deletion.h"
#include "path_bytes.h"
#include "popup_menu.h"
#include "ui_message.h"
#include "utilities.h"

#include <QCursor>
#include <QMenu>

#include <algorithm>

static_assert(CTessaroDlg::kCmdDeleteFileLast - CTessaroDlg::kCmdDeleteFileFirst + 1 ==
              CDlgVideo::kPaneCount);
static_assert(CTessaroDlg::kCmdDeleteFileLast < CTessaroDlg::kCmdDeleteGroupFiles &&
              CTessaroDlg::kCmdDeleteGroupFiles < CTessaroDlg::kCmdRemoveGroup &&
              CTessaroDlg::kCmdRemoveGroup < CTessaroDlg::kCmdDeleteFileMoreFirst);

namespace {

// Where the group stands in the list, -1 when it is not there.
int indexOfGroup(const std::vector<FILEGROUP_ITEM> &list, const QUILLON_FILEGROUP &group)
{
    const auto found = std::find_if(list.begin(), list.end(), [&](const FILEGROUP_ITEM &item) {
        return tsr::SameGroup(item.group, group);
    });
    return found == list.end() ? -1 : static_cast<int>(found - list.begin());
}

} // namespace

WPARAM CTessaroDlg::FileCommand(int slot)
{
    if (slot < 0 || slot >= QUILLON_MAX_CHANNELS) {
        return 0;
    }
    const auto first = static_cast<int>(kCmdDeleteFileLast - kCmdDeleteFileFirst + 1);
    if (slot < first) {
        return kCmdDeleteFileFirst + static_cast<WPARAM>(slot);
    }
    return kCmdDeleteFileMoreFirst + static_cast<WPARAM>(slot - first);
}

int CTessaroDlg::SlotOfCommand(WPARAM command)
{
    if (command >= kCmdDeleteFileFirst && command <= kCmdDeleteFileLast) {
        return static_cast<int>(command - kCmdDeleteFileFirst);
    }
    const auto first = static_cast<int>(kCmdDeleteFileLast - kCmdDeleteFileFirst + 1);
    const auto more = static_cast<WPARAM>(QUILLON_MAX_CHANNELS - first);
    if (command >= kCmdDeleteFileMoreFirst && command < kCmdDeleteFileMoreFirst + more) {
        return first + static_cast<int>(command - kCmdDeleteFileMoreFirst);
    }
    return -1;
}

bool CTessaroDlg::TakeRightClickedGroup(LPARAM index)
{
    const std::vector<FILEGROUP_ITEM> &list = *GetVideo()->GetGroupList();
    if (index < 0 || index >= static_cast<LPARAM>(list.size())) {
        return false;
    }
    m_rClickGroup = list[static_cast<std::size_t>(index)];
    return true;
}

void CTessaroDlg::ShowGroupMenu(int index)
{
    if (!TakeRightClickedGroup(index)) {
        return;
    }
    if (m_pGroupMenu != nullptr) {
        m_pGroupMenu->close();
    }

    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("groupMenu"));
    tsr::StylePopupMenu(menu);
    auto add = [](QMenu *to, WPARAM command, const QString &text) {
        QAction *action = to->addAction(text);
        action->setData(QVariant::fromValue(static_cast<qulonglong>(command)));
    };
    add(menu, kCmdRemoveGroup, LangText(10040));
    QMenu *files = menu->addMenu(LangText(10039));
    files->setObjectName(QStringLiteral("groupDeleteMenu"));
    tsr::StylePopupMenu(files);
    add(files, kCmdDeleteGroupFiles, LangText(20600));
    const QUILLON_FILEGROUP &group = m_rClickGroup->group;
    const int count = std::clamp<int>(group.nCount, 0, QUILLON_MAX_CHANNELS);
    for (int slot = 0; slot < count; ++slot) {
        // A path without a folder part gets no item.
        const std::optional<QString> name =
                tsr::RecordFileName(std::string_view(group.szPath[slot], MAX_PATH));
        if (!name) {
            continue;
        }
        const long long channel = static_cast<long long>(group.nChannel[slot]) + 1;
        add(files, FileCommand(slot),
            QStringLiteral("%1%2:%3").arg(LangText(10004), QString::number(channel),
                                          tsr::LiteralAmpersands(tsr::ShownPath(*name))));
    }
    // The command runs once the menu has finished with the click: the deletion question runs an
    // event loop, which would delete the hidden menu under its own handler.
    connect(menu, &QMenu::triggered, this, [this](QAction *action) {
        const auto command = static_cast<WPARAM>(action->data().toULongLong());
        QMetaObject::invokeMethod(this, [this, command] { OnCommand(command); },
                                  Qt::QueuedConnection);
    });
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    m_pGroupMenu = menu;
    menu->popup(QCursor::pos());
}

int CTessaroDlg::FindRightClickedGroup() const
{
    return m_rClickGroup ? indexOfGroup(m_playList, m_rClickGroup->group) : -1;
}

void CTessaroDlg::RemoveGroup()
{
    const int index = FindRightClickedGroup();
    if (index >= 0) {
        PostMessage(hwnd(), UM_LIST_COMMAND, kRemoveGroup, static_cast<LPARAM>(index) + 1);
    }
}

void CTessaroDlg::DeleteGroupFiles()
{
    DeleteFiles(-1);
}

void CTessaroDlg::DeleteChannelFile(WPARAM command)
{
    const int slot = SlotOfCommand(command);
    if (slot >= 0) {
        DeleteFiles(slot);
    }
}

void CTessaroDlg::DeleteFiles(int slot)
{
    const int index = FindRightClickedGroup();
    if (index < 0) {
        return;
    }
    // The question and the report run event loops, in which a search may replace the play list
    // and its folder: the deletion works on the group and the folder the user was asked about,
    // and finds the group in the lists again afterwards.
    const FILEGROUP_ITEM asked = m_playList[static_cast<std::size_t>(index)];
    const QString folder = m_strListFolder;
    // What the question lists is what may be removed: the files as they are now.
    const tsr::DeletionListing listing = tsr::ListForDeletion(asked.group, slot);
    if (listing.files.empty()) {
        return;
    }
    if (tsr::MessageText(this, tsr::DeletionQuestion(asked.group, listing.files), LangText(10005),
                         MB_OKCANCEL) != IDOK) {
        return;
    }
    // The playing group's files are closed first.
    CDlgVideo *video = GetVideo();
    const std::vector<FILEGROUP_ITEM> &shown = *video->GetGroupList();
    const int current = video->GetCurrentIndex();
    if (current >= 0 && current < static_cast<int>(shown.size()) &&
        tsr::SameGroup(shown[static_cast<std::size_t>(current)].group, asked.group)) {
        video->StopPlay();
    }

    QUILLON_FILEGROUP changed = asked.group;
    const tsr::DeletionResult result = tsr::DeleteGroupFiles(changed, listing, folder);
    tsr::MessageText(this, result.report, LangText(10005), MB_OK);
    if (result.deleted == 0) {
        return;
    }
    // The lists as they are now.
    const int now = indexOfGroup(m_playList, asked.group);
    if (changed.nCount == 0) {
        m_rClickGroup.reset();
        if (now >= 0) {
            OnRemoveGroup(static_cast<LPARAM>(now) + 1);
        }
        return;
    }
    if (now >= 0) {
        m_playList[static_cast<std::size_t>(now)].group = changed;
    }
    m_rClickGroup = asked;
    m_rClickGroup->group = changed;
    // The play area's copy of the group, wherever it stands in its (possibly filtered) list.
    for (FILEGROUP_ITEM &item : *video->GetGroupList()) {
        if (tsr::SameGroup(item.group, asked.group)) {
            item.group = changed;
        }
    }
}
