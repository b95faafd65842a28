#pragma once

// What an assistive technology (a screen reader, a magnifier, voice
// control) finds of the clock through Qt's accessibility: the window,
// named as the taskbar names it; in it the face, a clock whose value is
// the time the hands show; and the Topaz, a button named "Close" whose
// press closes the clock as a click does. The other stones are decoration
// and are not listed.

class TOkno;

// Installs the factory that gives the clock window its accessible tree.
void installClockAccessibility();

// After a tick: when the minute shown has changed since an assistive
// technology last heard it, tells it, at most once a minute. Nothing is
// done while no assistive technology listens.
void announceTimeShown(TOkno *window);
