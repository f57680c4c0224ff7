/*
 * Keeps the parent window and puts each tool's text into Qt's own tool tip on that widget; relayed
 * events are ignored.
 */
#include "CPPToolTip.h"

#include <QWidget>

BOOL CPPToolTip::Create(QWidget *parent, BOOL /*balloonSize*/)
{
    m_parent = parent;
    return parent != nullptr ? TRUE : FALSE;
}

void CPPToolTip::AddTool(QWidget *tool, const QString &text)
{
    if (tool != nullptr) {
        tool->setToolTip(text);
    }
}

void CPPToolTip::RelayEvent(QEvent * /*event*/)
{}
