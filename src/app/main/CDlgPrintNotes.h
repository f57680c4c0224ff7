// The notes dialog of the trip report, beside it: the chosen channel picture, a text box for
// free notes, and the buttons that print the report or save the picture. Closing it closes the
// report. User-interface thread.
#pragma once

#include "CDlgPopupBase.h"

#include <QRect>
#include <QString>
#include <QStringList>

#include <vector>

class CCxTextButton;
class CDlgGetPicture;
class CWndImg;
class QPainter;
class QPlainTextEdit;

class CDlgPrintNotes : public CDlgPopupBase {
    Q_OBJECT

public:
    static constexpr int kNotesId = 1075;
    static constexpr int kPrintId = 1076;
    static constexpr int kPictureId = 101;
    static constexpr int kSaveId = 1192;

    explicit CDlgPrintNotes(QWidget *parent = nullptr);
    ~CDlgPrintNotes() override;

    // The report that owns this dialog; it outlives it.
    void SetOwner(CDlgGetPicture *owner) { m_pOwner = owner; }

    // The picture window shows the BMP file at path.
    void SetPicture(const QString &path);

    const QString &GetPicture() const { return m_strPicture; }

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void MoveTo(int x, int y) override;

    // Places the dialog once; afterwards it stays there.
    void SetPositioned() { m_bPositioned = TRUE; }

    // The notes page count on paper (at least 1), and notes page index (0: the one with the
    // picture) drawn into page in device units.
    int NotesPageCount(QPainter &dc, const QRect &page, double sx, double sy);
    void DrawNotesPage(QPainter &dc, const QRect &page, double sx, double sy, int index);

    // Takes the lines of the text box as the lines to print (done by the print button).
    void CollectLines();

    const QStringList &GetLines() const { return m_lines; }

    // Where the last printed notes page with the picture put it (device units).
    const QRect &GetPaperPicture() const { return m_paperPicture; }

    CCxTextButton *GetPrintButton() const { return m_pBtnPrint; }

    CCxTextButton *GetSaveButton() const { return m_pBtnSave; }

    QPlainTextEdit *GetNotesEdit() const { return m_pNotes; }

    CWndImg *GetPictureWnd() const { return m_pImg; }

protected:
    void OnPopupSize(UINT type, int cx, int cy) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    struct Pages {
        QStringList lines;
        // The first line of each notes page; the picture page first.
        std::vector<int> starts;
        int pictureBottom = 0;
    };

    Pages Paginate(QPainter &dc, const QRect &page, double sx, double sy);

    CCxTextButton *m_pBtnPrint = nullptr;
    QPlainTextEdit *m_pNotes = nullptr;
    QStringList m_lines;
    CDlgGetPicture *m_pOwner = nullptr;
    BOOL m_bPositioned = FALSE;
    CWndImg *m_pImg = nullptr;
    QString m_strPicture;
    CCxTextButton *m_pBtnSave = nullptr;
    QRect m_paperPicture;
};
