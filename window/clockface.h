#pragma once

// The clock's face for every platform: plain C++, no toolkit. It holds the
// nine picture controls as layers, moves the hands on a tick and says which
// screen pixels that changed, composites any part of the face into the
// window's pixels, and decides which control a mouse press belongs to and
// when a press and a release make a click. A platform layer (Qt, Win32)
// only creates the window, delivers events and the timer, and puts pixels
// on the screen.
//
// Two kinds of pixel. Logical pixels are the window's own 250 × 250, in
// which Left, Top and the boxes of the component table are given. Screen
// (device) pixels are what the window covers on a screen of scale factor s:
// round(250 · s) on a side. A logical box [l, l + w) covers the device
// interval [l · s, (l + w) · s).
//
// Pictures come at picture scale 1 (s ≤ 1) or 2 (s > 1). When s equals the
// picture scale, layers are composited 1 : 1 straight into the window's
// pixels. At any other s (1.25, 1.5, 1.75, 3, ...) the face is composited at
// the picture scale into a scratch buffer and each device pixel becomes the
// area-weighted mean of the picture pixels its square covers, clipped to the
// face. A device pixel therefore depends only on the face under it, so a
// partial repaint equals the same area of a full one.
//
// Hit-testing is by the centre of the device pixel under the pointer: a
// press belongs to the topmost control whose box holds that centre.

#include "datetime.h"
#include "handplacement.h"
#include "pixels.h"

#include <array>
#include <cstdint>
#include <functional>

// What raises an event: the argument every handler gets and ignores.
class TObject
{
public:
    virtual ~TObject() = default;
};

// Handlers have the notify form: one argument, the object that raised the
// event.
using TNotifyEvent = std::function<void(TObject *Sender)>;

// A picture control as a layer of the face: a box of the window at (Left,
// Top), the picture drawn in it at its natural size, and a click event.
// Setting Left or Top takes effect when the face commits the position after
// the tick, so a gem is never drawn between its Left and its Top write.
class TImage : public TObject
{
public:
    TImage(const char *name, int left, int top, int width, int height);

    const char *Name;
    const int Width;
    const int Height;

    int Left() const { return m_left; }
    int Top() const { return m_top; }
    void setLeft(int left) { m_left = left; }
    void setTop(int top) { m_top = top; }

    // The box as drawn (the position last committed), in logical pixels.
    Rect BoundsRect() const { return m_box; }

    // The picture at the face's current picture scale.
    const Picture *picture() const { return m_picture; }

    TNotifyEvent OnClick;

private:
    friend class ClockFace;
    bool commitPosition();  // true when the box moved

    int m_left, m_top;
    Rect m_box;
    const Picture *m_picture = nullptr;
};

// How the window's logical pixels lie on the screen's.
class ScreenScale
{
public:
    explicit ScreenScale(double factor = 1);

    double factor() const { return m_factor; }
    int pictureScale() const { return m_pictureScale; }
    // Composited 1 : 1, without resampling.
    bool isExact() const { return m_factor == m_pictureScale; }
    // round(logical · s): the platforms size windows this way.
    int toDevice(int logical) const;
    // The device pixels a logical box touches (its edges rounded outwards):
    // exactly the box times s at integer scales.
    Rect deviceBox(const Rect &logical) const;
    // Whether the centre of device pixel (dx, dy) lies in the logical box.
    bool holds(const Rect &logical, int dx, int dy) const;

private:
    double m_factor;
    int m_pictureScale;
};

enum class MouseButton { Left, Right, Middle, Other };

class ClockFace : public TObject, private HandGems
{
public:
    static constexpr int Side = 250;  // logical pixels

    // The picture of a component at picture scale 1 or 2.
    using PictureSource = std::function<Picture(const char *name, int scale)>;

    // `now` reads the local time and `state` keeps the tick's state; tests
    // pass their own, the program the real clock and the program-wide state.
    ClockFace(std::function<TDateTime()> now, TickState *state, PictureSource pictures);
    ~ClockFace() override;
    ClockFace(const ClockFace &) = delete;
    ClockFace &operator=(const ClockFace &) = delete;

    // Declared in the window description's order.
    TImage Cyferblat;
    TImage o_Granat;
    TImage s_Brylant;
    TImage m_Szafir;
    TImage g_Tanzanit;
    TImage Peridot;
    TImage Topaz;
    TImage Ametyst;
    TImage Rubin;

    // The nine layers in the component table's order, bottom first.
    const std::array<TImage *, 9> &layers() const { return m_layers; }

    // The screen's scale factor; loads the pictures for it when the picture
    // scale changes. The face has no pictures until the first call.
    void setScale(double factor);
    const ScreenScale &scale() const { return m_scale; }
    int deviceSide() const { return m_scale.toDevice(Side); }
    // Every device pixel of the window.
    Region wholeFace() const;

    // One tick of the hands: reads the clock once, moves the gems that are
    // due and returns the device pixels to repaint, exactly the boxes the
    // moved gems left and entered (empty when nothing moved).
    Region moveHands();

    // Composites the face over `area` (device pixels) of `window`, whose
    // pixel (0, 0) is the window's top-left corner.
    void paint(const PixelView &window, const Rect &area) const;
    void paint(const PixelView &window, const Region &region) const;

    // The topmost control whose box holds device pixel (dx, dy), or null.
    TImage *controlAt(int dx, int dy) const;

    // Mouse buttons at device pixel (dx, dy). A left press goes to the
    // control under it, which holds the mouse until the left release; the
    // release clicks it (its OnClick) when it is still inside that control's
    // box. Other buttons do nothing.
    void mousePress(MouseButton button, int dx, int dy);
    void mouseRelease(MouseButton button, int dx, int dy);
    TImage *mouseHolder() const { return m_pressed; }

private:
    void setLeft(HandGem gem, std::int32_t left) override;
    void setTop(HandGem gem, std::int32_t top) override;
    TImage &control(HandGem gem);
    void loadPictures(int pictureScale);
    // Layers over `area` (picture pixels) into `view`, whose pixel (0, 0) is
    // picture pixel (viewX, viewY).
    void composite(const PixelView &view, int viewX, int viewY, const Rect &area) const;
    void resample(const PixelView &window, const Rect &area) const;

    struct Taps;  // per device column (and row): the picture pixels it averages

    std::function<TDateTime()> m_now;
    TickState *m_state;
    PictureSource m_source;
    std::array<TImage *, 9> m_layers;
    std::array<Picture, 9> m_pictures;
    int m_picturesLoaded = 0;  // the picture scale they are at
    ScreenScale m_scale;
    Taps *m_taps = nullptr;
    TImage *m_pressed = nullptr;
};

// The one-second timer's aim, for every platform: fire a few milliseconds
// after the next turn of the wall-clock second, so that every tick reads a
// new second.
namespace TickTiming {

constexpr int Interval = 1000;       // milliseconds between ticks
constexpr int LeadPastTheSecond = 5; // milliseconds after the turn

// Milliseconds from a reading to just after the next turn of the second.
int delayAfter(TDateTime reading);

} // namespace TickTiming
