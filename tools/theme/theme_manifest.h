// Every file of the generated theme: the pictures the program's windows name, at the sizes
// their layouts give them, and the colour file of the style folder. The theme generator writes
// exactly these files and the tests check them against this list.
#pragma once

#include <span>

namespace tsr::theme {

struct ThemeFile {
    const char *path; // below the program folder
    int width;        // pixels; 0 for a text file
    int height;
    int frames; // pictures in the file: more than 1 for an animation
};

// The style folder "UIStyle.ini" names for style 0.
inline constexpr const char *kStyleFolder = "Theme/Default/";
inline constexpr const char *kColorConfig = "Theme/Default/color_config.ini";
// Written last by the generator, so that a build can tell a complete theme.
inline constexpr const char *kStampFile = "Theme/theme.stamp";

std::span<const ThemeFile> Manifest();

} // namespace tsr::theme
