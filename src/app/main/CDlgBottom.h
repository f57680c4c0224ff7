// The bottom strip of the main window: a grey gradient.
#pragma once

#include <QImage>
#include <QWidget>

class CDlgBottom : public QWidget {
    Q_OBJECT
public:
    explicit CDlgBottom(QWidget *parent = nullptr);
    ~CDlgBottom() override;

    QImage RenderImage(qreal devicePixelRatio = 1.0) const;

protected:
    void paintEvent(QPaintEvent *event) override;
};
