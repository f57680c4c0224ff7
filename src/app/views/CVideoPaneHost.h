// What a video pane asks of the play area that owns it: the commands of its clicks and of its
// menu, and the little state the menu shows. The play area implements it; the panes hold a
// pointer to it that stays valid for their whole life (the play area owns the panes).
// Everything is called on the user-interface thread.
#pragma once

#include "winport.h"

#include <string>

class CVideoPaneHost {
public:
    virtual ~CVideoPaneHost() = default;

    // ---- Commands -------------------------------------------------------------------------
    // The pane becomes the selected one (highlight frame, sound channel).
    virtual void SelectPane(int pane) = 0;
    // Shows the pane alone, or returns to the grid when it is shown alone.
    virtual void TogglePaneMaximised(int pane) = 0;
    virtual void ShowOneWindow() = 0;
    virtual void ShowFourWindows() = 0;
    virtual void ShowNineWindows() = 0;
    // Runs the settings dialog.
    virtual void OpenSettings() = 0;
    // Every pane lays out its view again after the aspect mode changed.
    virtual void RelayoutPanes() = 0;
    virtual void ToggleMirror(int channel) = 0;
    virtual void ToggleMirrorAll() = 0;
    virtual void ToggleFullScreen() = 0;
    // commandId is the menu command of the file item: 32789 + the channel slot.
    virtual void DeleteChannelFile(int commandId) = 0;

    // The wheel over a pane's picture: steps up zoom in about the point, down zoom out. The
    // point is in the view's units, 0..1000 across and down what it shows now.
    virtual void ZoomPane(int pane, int x, int y, int steps)
    {
        (void)pane, (void)x, (void)y, (void)steps;
    }

    // Dragging a zoomed picture: phase 0 starts at the point, 1 moves to it, 2 ends there.
    virtual void PanPane(int pane, int phase, int x, int y)
    {
        (void)pane, (void)phase, (void)x, (void)y;
    }

    // ---- State the pane menu shows ----------------------------------------------------------
    virtual BOOL IsMirrored(int channel) = 0;
    // A group is open and every channel of it is mirrored.
    virtual BOOL AreAllMirrored() = 0;
    virtual BOOL IsFullScreen() = 0;
    // A recording group is open in the player.
    virtual BOOL IsGroupOpen() = 0;
    // Of the group on screen (the play list's current entry): its file count (nCount as the
    // reader reported it, not checked), the channel number of a slot and the slot's file path
    // (narrow text as stored in the record, at most MAX_PATH bytes; empty for a slot outside
    // the record). The pane checks every slot against the record's bounds before asking.
    virtual int GetGroupFileCount() = 0;
    virtual int GetGroupChannel(int slot) = 0;
    virtual std::string GetGroupFilePath(int slot) = 0;
};
