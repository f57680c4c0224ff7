// The gallery's play area page: a generated card (a four-channel group of the AVI recorders with
// numbered pictures, sound and GPS records, in a private temporary folder) playing in the play
// area of the video page, with the settings of a new installation kept in that folder.
#pragma once

#include <QString>

#include <memory>

class QWidget;

class PlayAreaPage {
public:
    // Writes the card, starts the engine and shows nothing yet; null with the reason in *error
    // when the card cannot be written or no plug-in reads it.
    static std::unique_ptr<PlayAreaPage> Create(const QString &programFolder, QString *error);
    ~PlayAreaPage();

    PlayAreaPage(const PlayAreaPage &) = delete;
    PlayAreaPage &operator=(const PlayAreaPage &) = delete;

    // The play area, about 1000 x 700, playing the group once it is shown.
    QWidget *Window() const;
    // Starts the group (call once the window is shown); false when it did not open.
    bool Play();
    // Every pane of the group shows a picture.
    bool AllPanesShowPictures() const;
    // Every pane shows a picture and the group has played for two seconds, so the control bar
    // shows the clock of the playing group.
    bool ReadyForScreenshot() const;
    int ChannelCount() const;

private:
    PlayAreaPage();

    struct Data;
    std::unique_ptr<Data> d;
};
