// The folder browser: the user picks a folder of the file system, starting at a given one.
#pragma once

#include <QString>

class QWidget;

class CBrowseFolder {
public:
    CBrowseFolder();
    virtual ~CBrowseFolder();

    // Opens the folder dialog over the owner, at the start folder when it exists, and answers
    // the chosen folder; empty when the user cancelled.
    QString Browse(const QString &startFolder, QWidget *owner);

private:
    QString m_strPath;
    QString m_strInitPath;
};
