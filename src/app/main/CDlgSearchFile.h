// The find-file dialog: a drive (or any folder typed in its place), one of the recorded days its
// reader reports, a time range and the inputs/outputs whose events are wanted. Choosing a day
// moves both ends of the range to that day, their times kept. OK checks the choice (the drive
// folder exists, the range is not reversed) and ends with IDOK; the main window then reads the
// choice with GetChoice.
#pragma once

#include "CDlgPopupBase.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <span>
#include <vector>

class CCxTextButton;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

namespace tsr {

// What the user chose in the find-file dialog.
struct FileSearchChoice {
    // The drive folder followed by the chosen day folder; empty when the drive has none.
    QString folder;
    QDateTime from;
    QDateTime to;
    // The check flag (1 ticked, 0 not) of each input/output handed to the dialog, in order.
    std::vector<int> ioFlags;
};

// The drive text as a folder: trimmed, every "//" made one separator, ending with '/'. Empty
// for an empty text.
QString SearchDriveFolder(const QString &driveText);

// A recorded day of a drive and the folder that holds its recordings.
struct SearchDay {
    QDate date;
    QString folder;
};

// The days the reader that recognises the folder reports, in its order; none when no reader
// recognises it (or it is the sibling recorders', or its path is too long for the readers).
// Runs the readers' day search on the calling thread.
std::vector<SearchDay> ReaderDays(const QString &folder);

} // namespace tsr

class CDlgSearchFile : public CDlgPopupBase {
    Q_OBJECT
public:
    static constexpr int kDriveId = 1056;
    static constexpr int kFromId = 1057;
    static constexpr int kToId = 1058;
    static constexpr int kDayId = 1091;
    static constexpr int kIoListId = 1093;
    // Inputs/outputs the main window hands over, and names a day folder may give.
    static constexpr int kMaxIO = 12;
    static constexpr int kMaxFolderIO = 16;
    static constexpr int kMaxIONameChars = 20;
    // A drive here is any folder (the open card's, typed or mounted): as long as the readers
    // take a path.
    static constexpr int kMaxDriveChars = MAX_PATH - 1;

    // Answers the input/output names of a day folder (up to 16; an empty name is not given).
    using IONameSource = std::function<QStringList(const QString &folder)>;
    // Answers the recorded days of a drive folder (ending with '/').
    using DaySource = std::function<std::vector<tsr::SearchDay>(const QString &drive)>;

    // The range starts as the whole of today, 00:00:00 to 23:59:59; the drives are the mounted
    // volumes other than optical discs; the days are those the readers report (tsr::ReaderDays).
    explicit CDlgSearchFile(QWidget *parent = nullptr);
    ~CDlgSearchFile() override;

    // Before the dialog is shown. Names and flags beyond kMaxIO, or beyond the shorter of the
    // two, are not taken.
    void SetIONames(std::span<const QString> names, std::span<const int> flags);
    void SetTimeRange(const QDateTime &from, const QDateTime &to);
    void SetDrives(const QStringList &drives);

    // The drive shown first; empty: the last drive of the list.
    void SetDriveText(const QString &text) { m_strDriveText = text; }

    void SetIONameSource(IONameSource source) { m_ioNameSource = std::move(source); }

    // Before the dialog is shown: where the days of a drive come from.
    void SetDaySource(DaySource source) { m_daySource = std::move(source); }

    // The drive text as it was at OK (trimmed).
    const QString &GetDriveText() const { return m_strDriveText; }

    // The user's choice after IDOK.
    tsr::FileSearchChoice GetChoice() const;

    BOOL OnInitDialog() override;
    void OnOK() override;

    // The mounted volumes a search may start from, sorted by path.
    static QStringList MountedDrives();

    QComboBox *GetDriveCombo() const { return m_pDrive; }

    QComboBox *GetDayCombo() const { return m_pDay; }

    QDateTimeEdit *GetFromEdit() const { return m_pFrom; }

    QDateTimeEdit *GetToEdit() const { return m_pTo; }

    QTreeWidget *GetIoList() const { return m_pIoList; }

    CCxTextButton *GetOkButton() const { return m_pBtnOk; }

    CCxTextButton *GetCancelButton() const { return m_pBtnCancel; }

protected:
    void OnPopupSize(UINT type, int cx, int cy) override;

private:
    void FillDayFolders();
    // Moves both ends of the range to the chosen day, keeping their times.
    void OnDayChosen();
    void RefreshIONames();
    void OnIoItemChanged(QTreeWidgetItem *item);
    QString ChosenFolder() const;

    QStringList m_drives;
    QString m_strDriveText;
    QString m_strSearchedDrive;
    std::vector<tsr::SearchDay> m_days;
    QDateTime m_timeFrom;
    QDateTime m_timeTo;
    std::vector<QString> m_ioNames;
    std::vector<int> m_ioFlags;
    bool m_bAllChecked = false;
    bool m_bUpdatingList = false;
    QString m_strChosenFolder;
    IONameSource m_ioNameSource;
    DaySource m_daySource;

    std::vector<QLabel *> m_labels;
    QComboBox *m_pDrive = nullptr;
    QComboBox *m_pDay = nullptr;
    QDateTimeEdit *m_pFrom = nullptr;
    QDateTimeEdit *m_pTo = nullptr;
    QTreeWidget *m_pIoList = nullptr;
    CCxTextButton *m_pBtnOk = nullptr;
    CCxTextButton *m_pBtnCancel = nullptr;
};
