#pragma once

// What an assistive technology (a screen reader, a magnifier, voice
// control) finds of the clock through Qt's accessibility: the window,
// named as the taskbar names it; in it the face, whose name is the time
// the hands show; and the Topaz, a button named "Close" whose press closes
// the clock as a click does. The other stones are decoration and are not
// listed. The tree is that of any QWindow that shows a ClockFace.
//
// While an assistive technology is on, the face and Close take the
// keyboard focus in turn, the face first; with none, nothing has it and
// all below do nothing.

class QWindow;

// The window's property that tells where the face's device pixel (0, 0)
// lies in the window (a QPoint; none at the corner): not there when the
// window is held at another size than the face's and the face is centred.
inline constexpr char FaceOrigin[] = "faceOrigin";

// Installs the factory that gives the clock window its accessible tree.
void installClockAccessibility();

// After a tick: when the minute shown has changed since an assistive
// technology last heard it, tells it, at most once a minute.
void announceTimeShown(QWindow *window);

// The window became the focused one: tells which part has the focus.
void tellReaderFocus(QWindow *window);
// Moves the focus to the next (step 1) or the previous (step -1) part and
// tells it; false when no assistive technology is on.
bool moveReaderFocus(QWindow *window, int step);
// Whether Close has the focus.
bool readerFocusIsOnClose(QWindow *window);
