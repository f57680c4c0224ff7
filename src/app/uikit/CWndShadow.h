#pragma once

class QWidget;

// The drop shadow of a popup. The program never initialises the shadow kit, so a popup shows
// no shadow; the object stays for the popup's lifetime and does nothing.
class CWndShadow {
public:
    void Create(QWidget * /*window*/) {}
};
