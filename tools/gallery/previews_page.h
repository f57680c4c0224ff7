// The gallery's preview page: a generated play list (twelve one-channel groups of the AVI
// recorders with numbered pictures, in a private temporary folder) on the preview page of the
// file page, whose first page of eight cells is made by the page's worker.
#pragma once

#include <QString>

#include <memory>

class QWidget;

class PreviewsPage {
public:
    // Writes the groups and starts the engine; null with the reason in *error when the groups
    // cannot be written or no plug-in reads them.
    static std::unique_ptr<PreviewsPage> Create(const QString &programFolder, QString *error);
    ~PreviewsPage();

    PreviewsPage(const PreviewsPage &) = delete;
    PreviewsPage &operator=(const PreviewsPage &) = delete;

    // The page, about 960 x 600.
    QWidget *Window() const;
    // Starts making the first page (call once the window is shown).
    void Start();
    // The worker has ended and every cell of the first page shows its group.
    bool ReadyForScreenshot() const;

private:
    PreviewsPage();

    struct Data;
    std::unique_ptr<Data> d;
};
