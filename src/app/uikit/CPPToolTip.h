#pragma once

#include "winport.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class QEvent;

// The tool tips of the program's bars and pages: a text (plain or rich text) that appears near
// the cursor over the tool window. Qt's own tool tips show it; the owner keeps relaying its
// events as it would to a tool-tip window, which needs no work here.
class CPPToolTip {
public:
    CPPToolTip() = default;
    ~CPPToolTip() = default;

    // TRUE once it has a parent window.
    BOOL Create(QWidget *parent, BOOL balloonSize = TRUE);

    BOOL IsCreated() const { return m_parent != nullptr; }

    // Placement and show behaviour flags of the tip; Qt places and times its tips itself.
    void SetDirection(int direction) { m_direction = direction; }

    void SetBehaviour(int behaviour) { m_behaviour = behaviour; }

    // Gives the tool window its tip text (replacing an earlier one).
    void AddTool(QWidget *tool, const QString &text);
    void RelayEvent(QEvent *event);

private:
    QPointer<QWidget> m_parent;
    int m_direction = 0;
    int m_behaviour = 0;
};
