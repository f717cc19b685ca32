// What the three control pages share among their sources: the font base,
// the tally frame's class and the key and touch filter.
#pragma once

#include "pageframe.h"

#include <QFrame>
#include <QString>

namespace control_pages {

// Fonts 1 to 13 of 15 to 27 pixels.
constexpr int kFontBase = 15;

// The frame's border follows the tally light: off, red, green, blue; any
// other value leaves the frame as it was.
inline void applyTally(QFrame *frame, int tallyLight) {
    static const char *const kClasses[] = {"frame6", "frame3", "frame4", "frame5"};
    if (tallyLight < 0 || tallyLight > 3)
        return;
    pageframe::setClass(frame, QString::fromLatin1(kClasses[tallyLight]));
}

// The pages take no keys that could click or move a child, and no raw
// touches: the main window's touch handling turns those into clicks.
inline bool consumedByControlPage(QEvent *event) { return pageframe::consumesKeysAndTouches(event); }

} // namespace control_pages
