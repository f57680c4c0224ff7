// The play keys of the program: an application-wide filter that turns key presses into the play
// area's commands (posted UM_PLAY_COMMAND), whichever window has the focus, but a dialog's.
#pragma once

#include "winport.h"

#include <QObject>
#include <QPointer>

#include <functional>

class CDlgVideo;
class QWidget;

class CPlayKeyFilter : public QObject {
    Q_OBJECT

public:
    // What a key press does: nothing (the key goes on to its window), consumed without a
    // command, or a play command.
    static constexpr int kPassOn = -1;
    static constexpr int kConsumed = 0;

    explicit CPlayKeyFilter(QObject *parent = nullptr);
    ~CPlayKeyFilter() override;

    // The play area the commands go to; without one every key goes on to its window.
    void SetTarget(CDlgVideo *playArea);

    CDlgVideo *GetTarget() const;

    // Escape in the target's window while no menu is open (leaving full screen or asking to
    // quit is the main window's).
    void SetEscapeHandler(std::function<void()> handler);

    // The play command of a key, kConsumed or kPassOn.
    static int CommandForKey(int key, Qt::KeyboardModifiers modifiers);
    // A text field takes typing: line and text edits, spin boxes, editable combo boxes.
    static bool IsTextField(const QWidget *widget);
    // While a text field has the focus, the key goes to it rather than becoming a play key.
    static bool TypingKey(int key, Qt::KeyboardModifiers modifiers);
    // A list of items has the focus (the file list, a preview cell, the recording strip, a
    // tree): the arrows move in it rather than changing the volume or the rate.
    static bool ChoosesWithArrows(const QWidget *widget);
    static bool IsArrowKey(int key);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<CDlgVideo> m_target;
    std::function<void()> m_escape;
};
