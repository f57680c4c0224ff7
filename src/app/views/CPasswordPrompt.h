// How a recording's password is asked for when the engine refuses to open a group without one.
#pragma once

class QWidget;

// Asks the user for a recording password. Called on the user-interface thread only.
class CPasswordPrompt {
public:
    virtual ~CPasswordPrompt();

    // Shows the question modally; wrongPassword: the password the user typed last did not open
    // the recording, and the question says so. True when the user confirmed a password and it
    // was added to the settings' recording password list (the caller then opens again with the
    // list as it stands); false when the user gave up.
    virtual bool AskPassword(QWidget *parent, bool wrongPassword) = 0;
};

// The prompt the program shows until a prompt of its own is set: the password dialog.
class CPopupPasswordPrompt : public CPasswordPrompt {
public:
    bool AskPassword(QWidget *parent, bool wrongPassword) override;
};
