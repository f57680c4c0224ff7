// The gallery's file page: the main window's file page at 1280 x 800 with a calendar of recorded
// days, the drives of this machine, input names and an empty preview page.
#pragma once

#include <QWidget>

class CDlgPanelFile;

class FilePagePage : public QWidget {
public:
    // The language and the program folder are set up by the caller.
    explicit FilePagePage(const QString &programFolder);
    ~FilePagePage() override;

private:
    CDlgPanelFile *m_pPage = nullptr;
};
