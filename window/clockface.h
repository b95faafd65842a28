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
// which Left, Top and the boxes of the component table are given. Device
// pixels are what the window covers on a screen of scale factor s; the one
// rule between them is ScreenScale's.
//
// When s equals the picture scale (1 or 2), layers are composited 1 : 1
// straight into the window's pixels. At any other s (1.25, 1.5, 1.75, 3,
// ...) the face is composited at the picture scale into a scratch buffer and
// each device pixel becomes the area-weighted mean of the picture pixels its
// square covers, clipped to the face. A device pixel therefore depends only
// on the face under it, so a partial repaint equals the same area of a full
// one.

#include "components.h"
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

// The face's side in logical pixels, the window's own 250 × 250.
inline constexpr int FaceSide = 250;

// What a window held larger than the face (by a tiling window manager)
// shows around it: the darkest grey of the dial's own cord.
inline constexpr std::uint32_t DialGround = 0xff383838;

// How the face's logical pixels lie on a screen of scale factor s: the one
// rule for every conversion between the two, on every platform.
//
// Logical coordinate x falls on the device edge round(x · s), halves up. A
// logical box [l, r) owns the device pixels between the edges of its sides,
// which are those whose centres lie in (l · s, r · s]: every device pixel of
// the window belongs to exactly one logical pixel, and a box is hit-tested
// and drawn 1 : 1 on the same pixels. The window's side is the edge of 250.
//
// Pictures come at picture scale 1 (s ≤ 1) or 2 (s > 1); at any other s the
// face is resampled, so a device pixel on a box's edge shows a blend of
// both sides, and a box reaches every device pixel its area meets.
class ScreenScale
{
public:
    // The factors the face can be drawn and hit-tested at. Below the
    // smallest, a device pixel would average more picture pixels than the
    // resampler takes; above the largest (500 %, the most the desktops
    // offer) the face outgrows any screen.
    static constexpr double Smallest = 0.25;
    static constexpr double Largest = 5;
    static bool accepts(double factor) { return factor >= Smallest && factor <= Largest; }  // false for NaN

    // Any positive factor; the face itself is drawn only at accepted ones.
    explicit ScreenScale(double factor = 1);

    double factor() const { return m_factor; }
    int pictureScale() const { return m_pictureScale; }
    // Composited 1 : 1, without resampling.
    bool isExact() const { return m_factor == m_pictureScale; }

    // The device edge of logical coordinate x.
    int edge(int x) const;
    // The window's side in device pixels.
    int side() const { return edge(FaceSide); }
    // The device pixels a box owns: where it is hit-tested.
    Rect deviceRect(const Rect &logical) const;
    // Every device pixel a box's pictures reach when resampled: what to
    // repaint when it moves. The box's own pixels when drawn 1 : 1.
    Rect reach(const Rect &logical) const;
    // The device pixel under a pointer at logical coordinate x, where a
    // toolkit gives positions as device positions times 1 / s (as Qt does).
    int pixelUnder(double x) const;
    // The logical pixels to name to a toolkit that takes logical regions
    // for a device rectangle. At fractional factors one more column and
    // row, as a toolkit may round a rectangle's position and size apart.
    Rect logicalCover(const Rect &device) const;
    // Where a window of this side starts on a screen side of `screen`
    // device pixels: centred, an odd difference truncated toward zero, and
    // before the screen's start when the face is the larger.
    int centredOn(int screen) const { return (screen - side()) / 2; }

private:
    double m_factor;
    int m_pictureScale;
};

enum class MouseButton { Left, Right, Middle, Other };

class ClockFace : public TObject, private HandGems
{
public:
    static constexpr int Side = FaceSide;  // logical pixels

    // The picture of a component at picture scale 1 or 2.
    using PictureSource = std::function<Picture(const char *name, int scale)>;

    // `now` reads the local time and `state` keeps the tick's state; tests
    // pass their own, the program the real clock and the program-wide state.
    ClockFace(std::function<TDateTime()> now, TickState *state, PictureSource pictures);
    ~ClockFace() override;
    ClockFace(const ClockFace &) = delete;
    ClockFace &operator=(const ClockFace &) = delete;

    // The picture controls, each a field named after it; the component
    // table gives their boxes and their painting order (layers()).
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
    const std::array<TImage *, pictureCount()> &layers() const { return m_layers; }

    // The screen's scale factor; loads the pictures for it when the picture
    // scale changes. The face has no pictures until the first call. A
    // platform checks the factor first (ScreenScale::accepts): the face
    // takes any other as the nearest accepted one.
    void setScale(double factor);
    const ScreenScale &scale() const { return m_scale; }
    int deviceSide() const { return m_scale.side(); }
    // Every device pixel of the window.
    Region wholeFace() const;

    // One tick of the hands: reads the clock once, moves the gems that are
    // due and returns the device pixels to repaint, all that the boxes the
    // moved gems left and entered reach (empty when nothing moved).
    Region moveHands();
    // The time the hands show, to the minute, from the reading the last
    // tick took: what an assistive technology reads out as the clock's value.
    struct TimeShown
    {
        int hour;    // 0-23
        int minute;  // 0-59
        int minuteOfDay() const { return hour * 60 + minute; }
    };
    TimeShown timeShown() const { return {HourOf(m_state->CZAS), MinuteOf(m_state->CZAS)}; }

    // The window's activation event, bound by name like the controls'.
    TNotifyEvent OnActivate;
    // The first-time rules every platform follows. The window is shown:
    // the first time, the hands are placed (OnActivate) before the first
    // paint, so the first frame already shows the time, as when the window
    // takes the focus while it is being shown. The window became the focused
    // one: the first time, OnActivate; later activations raise nothing.
    void windowShown();
    void windowActivated();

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
    void activateOnce(bool &done);
    void loadPictures(int pictureScale);
    // Layers over `area` (picture pixels) into `view`, whose pixel (0, 0) is
    // picture pixel (viewX, viewY).
    void composite(const PixelView &view, int viewX, int viewY, const Rect &area) const;
    void resample(const PixelView &window, const Rect &area) const;

    struct Taps;  // per device column (and row): the picture pixels it averages

    std::function<TDateTime()> m_now;
    TickState *m_state;
    PictureSource m_source;
    std::array<TImage *, pictureCount()> m_layers;
    std::array<Picture, pictureCount()> m_pictures;
    int m_picturesLoaded = 0;  // the picture scale they are at
    ScreenScale m_scale;
    Taps *m_taps = nullptr;
    TImage *m_pressed = nullptr;
    bool m_shownOnce = false;
    bool m_activatedOnce = false;
};
