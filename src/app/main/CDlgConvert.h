// The conversion window: converts the recording group being played, or a time range of it, into
// an AVI file in the output folder. The user checks the channels (one channel is copied as
// recorded, several are always re-encoded as one mosaic picture), picks the sound channel and the
// range, and starts; the engine converts on its own thread while the window shows the progress.
// The main window makes one, hidden, hands it the group of the play area with SetFileGroup and
// shows it. User-interface thread only.
#pragma once

#include "CAVConvertor.h"
#include "CDlgPopupBase.h"
#include "quillon.h"

#include <QByteArray>
#include <QDateTime>
#include <QSize>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <vector>

class CCxTextButton;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QProgressBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace tsr {

// Shows a folder in the desktop's file manager: folder, and the file to point at in it (empty:
// none). The program's own opener asks the desktop to open the folder; tests put one of their own.
using FileManagerOpener = std::function<void(const QString &folder, const QString &file)>;
// Unset (the default): the desktop's file manager.
void SetFileManagerOpener(FileManagerOpener opener);

} // namespace tsr

class CDlgConvert : public CDlgPopupBase {
    Q_OBJECT
public:
    static constexpr int kEndId = 1033;
    static constexpr int kStartId = 1032;
    static constexpr int kEncodeId = 1035;
    static constexpr int kSoundId = 1034;
    static constexpr int kListId = 1023;
    static constexpr int kProgressId = 1014;
    static constexpr int kGroupTimeId = 1030;
    static constexpr int kFolderId = 1001;
    static constexpr int kChangeFolderId = 1002;
    static constexpr int kOpenFolderId = 1006;
    static constexpr int kTargetId = 1009;
    static constexpr int kOpenTargetId = 1010;
    static constexpr int kStartStopId = 1011;
    // The engine converts at most this many files together.
    static constexpr int kMaxSources = tsr::kMaxConvertSources;

    explicit CDlgConvert(QWidget *parent = nullptr);
    ~CDlgConvert() override;

    // Takes the group (ignored while converting): one checked row per file, the group's time,
    // and the whole group as the range. A group whose count, paths or start time do not make
    // sense is not taken.
    // pictureSizes: the picture size of each file where the caller knows it (the play area of
    // the group it plays), shown in the resolution column until a conversion reports its own.
    void SetFileGroup(const QUILLON_FILEGROUP *group, const std::vector<QSize> &pictureSizes = {});
    BOOL IsConverting() const;

    // The plug-in that reads the group (the main window's current one).
    void SetPluginNameSource(std::function<QByteArray()> source)
    {
        m_pluginName = std::move(source);
    }

    CAVConvertor &GetConvertor() { return m_convertor; }

    // Called on the conversion's thread with each progress report before it is posted; set it
    // before a start (tests hold the conversion with it).
    void SetConvertObserver(std::function<void(int type, int positionMs)> observer)
    {
        m_observer = std::move(observer);
    }

    // True while a stop waits for the conversion's thread (any thread may ask).
    bool IsStopping() const { return m_bStopping.load(); }

    BOOL OnInitDialog() override;
    void OnCancel() override;
    void OnOK() override;

    // The commands of the buttons, as their clicks give them.
    void OnStartStop();
    void OnChangeFolder();
    void OnOpenFolder();
    void OnOpenTarget();

    QTreeWidget *GetList() const { return m_pList; }

    QDateTimeEdit *GetStartEdit() const { return m_pStart; }

    QDateTimeEdit *GetEndEdit() const { return m_pEnd; }

    QComboBox *GetSoundCombo() const { return m_pSound; }

    QCheckBox *GetEncodeCheck() const { return m_pEncode; }

    QProgressBar *GetProgress() const { return m_pProgress; }

    QLineEdit *GetFolderEdit() const { return m_pFolder; }

    QLineEdit *GetTargetEdit() const { return m_pTarget; }

    CCxTextButton *GetStartButton() const { return m_pBtnStart; }

    CCxTextButton *GetChangeFolderButton() const { return m_pBtnFolder; }

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void OnPopupSize(UINT type, int cx, int cy) override;

private:
    static int STDCALL OnConvertCallBack(int type, int value, void *user);
    void OnConvertProgress(int type, int positionMs);
    void FillGroup();
    void OnItemChanged();
    void UpdateEncodeCheck();
    void StartConvert();
    // The word for a conversion whose file could not be written: the file and the reason.
    QString WriteFailedText() const;
    // Ends a conversion that ran to its end: keeps a complete file under its final name, closes;
    // true when a file was kept.
    bool FinishConvert();
    // Ends a conversion before its end: its file is removed; answers the pictures it held (-1
    // when nothing was started).
    int CancelConvert();
    void EndConvert(bool kept);
    void EnableControls(bool enable);
    int CheckedCount() const;

    QUILLON_FILEGROUP m_group{};
    bool m_bHasGroup = false;
    std::vector<QSize> m_pictureSizes;
    QDateTime m_groupStart;
    QDateTime m_groupEnd;
    CAVConvertor m_convertor;
    std::function<QByteArray()> m_pluginName;
    std::function<void(int, int)> m_observer;
    std::atomic<bool> m_bStopping{false};
    // Set while the list is filled: its changes are not the user's.
    bool m_bFilling = false;
    // The running conversion's range, whole seconds from the group's start.
    int m_nStartOffset = 0;
    int m_nDuration = 0;
    // The running conversion's channels, by the engine's source index, and what the engine
    // said of them before its end.
    std::vector<int> m_convertChannels;
    QStringList m_convertNotes;
    // Set when the engine gave up because the recording gave out early.
    QString m_strShortVerdict;

    QTreeWidget *m_pList = nullptr;
    QLineEdit *m_pGroupTime = nullptr;
    QDateTimeEdit *m_pStart = nullptr;
    QDateTimeEdit *m_pEnd = nullptr;
    QComboBox *m_pSound = nullptr;
    QCheckBox *m_pEncode = nullptr;
    QLineEdit *m_pFolder = nullptr;
    QLineEdit *m_pTarget = nullptr;
    QProgressBar *m_pProgress = nullptr;
    CCxTextButton *m_pBtnFolder = nullptr;
    CCxTextButton *m_pBtnOpenFolder = nullptr;
    CCxTextButton *m_pBtnOpenTarget = nullptr;
    CCxTextButton *m_pBtnStart = nullptr;
    std::vector<QLabel *> m_labels;
};
