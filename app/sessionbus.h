#pragma once

// Before QGuiApplication: points Qt's accessibility bridge at a session bus
// that answers. The bridge connects to the session bus synchronously, on the
// GUI thread, as the window first shows, and a bus whose socket takes the
// connection and never answers would hold the clock there for ever. So the
// bus is asked here first, within a deadline; one that does not answer in
// time (or no bus at all) is hidden from the bridge, which then finds none
// at once, and no assistive technology can read the clock until its next
// start.
void chooseSessionBus();
