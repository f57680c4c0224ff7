// The picture window of a preview cell and of the report dialogs: a BMP file stretched over the
// whole window (black without one) and an optional white text centred over it. Mouse buttons are
// reported to the windows the owner chose. It is a window of the platform layer, so the engine
// may present a group's pictures into it from any thread; everything else is user-interface
// thread only.
#pragma once

#include "PortWidget.h"
#include "winport.h"

#include <QFont>
#include <QImage>
#include <QString>

class CWndImg : public tsr::PortWidget {
    Q_OBJECT

public:
    explicit CWndImg(QWidget *parent = nullptr);
    ~CWndImg() override;

    // FALSE when the file does not exist; else the path is kept, the window repainted and TRUE
    // answered.
    BOOL SetImageFile(const QString &path);
    BOOL SetImageFile(const WCHAR *path);
    void ClearImage();

    const QString &GetImageFile() const { return m_strImagePath; }

    // A text drawn in white over the picture (empty: none).
    void SetText(const QString &text);

    const QString &GetText() const { return m_strText; }

    // What the window shows: the picture stretched over size (black when there is none or it
    // does not load) and the text over it.
    QImage RenderImage(const QSize &size) const;

    // Set directly by the owner: wParam of every notification, and the window and message of
    // each mouse button (a null window or message 0 reports nothing).
    int m_nID = 0;
    HWND m_hDblClkWnd = nullptr;
    UINT m_nDblClkMsg = 0;
    HWND m_hClickWnd = nullptr;
    UINT m_nClickMsg = 0;
    HWND m_hRClickWnd = nullptr;
    UINT m_nRClickMsg = 0;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void Notify(HWND window, UINT message) const;

    QString m_strImagePath;
    QString m_strText;
    QFont m_font;
    // The picture of m_strImagePath, read when the path is set.
    QImage m_image;
};
