// The popup shown while a search or a list refill runs: an animated picture and "Loading...",
// centred on its owner.
#pragma once

#include "winport.h"

#include <QDialog>
#include <QImage>
#include <QString>

class CPictureEx;
class QLabel;

class CDlgLoading : public QDialog {
    Q_OBJECT
public:
    static constexpr int kPictureId = 1184;
    static constexpr int kTextId = 1185;

    // The picture "loading.gif" comes from the theme folder (ending with '/'); the settings'
    // theme folder when none is given.
    explicit CDlgLoading(QWidget *owner, const QString &themeFolder = QString());
    ~CDlgLoading() override;

    // Starts the animation when it is not running and shows the popup.
    void Show();
    // Stops the animation, centres the popup on its owner and hides it.
    void Hide();
    BOOL IsVisible() const;

    CPictureEx *GetPicture() const { return m_pPicture; }

    QLabel *GetTextLabel() const { return m_pText; }

    // The popup's background and outline (the controls excluded).
    QImage RenderImage(qreal devicePixelRatio = 1.0) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    BOOL OnInitDialog(const QString &themeFolder);
    void CenterOnOwner();

    QString m_strText;
    CPictureEx *m_pPicture = nullptr;
    QLabel *m_pText = nullptr;
};
