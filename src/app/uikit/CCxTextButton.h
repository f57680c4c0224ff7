#pragma once

#include "CCxButton.h"

// The text button of the dialogs (OK, Cancel ...): without a caption it draws its window text.
class CCxTextButton : public CCxButton {
    Q_OBJECT
public:
    explicit CCxTextButton(QWidget *parent = nullptr);

protected:
    void DrawItem(QPainter &dc, int index) const override;
};
