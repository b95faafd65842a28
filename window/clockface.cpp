/*
 * Holds the clock's picture layers, turns logical pixels into device pixels and back, draws the
 * face and finds clicks. setScale has to run before anything shows: it loads the pictures and,
 * unless layers can be drawn 1 : 1, builds the Taps weight table. On a tick, moveHands lets the
 * gems collect new positions, commits them and returns the pixels to repaint. paint then
 * composites the layers directly or goes through resample, depending on whether the table exists.
 * Drawing, hit-testing and repaint regions all read the last committed box, so they agree between
 * ticks.
 */
#include "clockface.h"

#include "components.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// A picture control as its row of the table gives it. The row's place is a
// template argument, so a field whose name the table lacks does not compile.
template <std::size_t Layer>
TImage fromTable()
{
    constexpr Component row = PictureRows[Layer];
    return TImage(row.name, row.left, row.top, row.width, row.height);
}

// Picture pixels a device pixel averages along one axis, at most: p / s,
// and one more where its square straddles them; 5 at the smallest scale.
constexpr int MaxTaps = 8;

} // namespace

// ---- TImage ----

TImage::TImage(const char *name, int left, int top, int width, int height)
    : Name(name)
    , Width(width)
    , Height(height)
    , m_left(left)
    , m_top(top)
    , m_box{left, top, width, height}
{
}

bool TImage::commitPosition()
{
    // setLeft and setTop change only m_left and m_top, so a gem that is written back to its old
    // place counts as unmoved and costs no repaint.
    if (m_box.x == m_left && m_box.y == m_top)
        return false;
    m_box.x = m_left;
    m_box.y = m_top;
    return true;
}

// ---- ScreenScale ----

ScreenScale::ScreenScale(double factor)
    : m_factor(factor)
    , m_pictureScale(factor > 1 ? 2 : 1)
{
}

int ScreenScale::edge(int x) const
{
    // floor(v + 0.5) rounds halves up for negative values too, where std::lround would round them
    // away from zero: at factor 1.5, x = -1 gives -1, not -2.
    return static_cast<int>(std::floor(x * m_factor + 0.5));
}

Rect ScreenScale::deviceRect(const Rect &logical) const
{
    // The width is the difference of two edges, not a scaled width, so neighbouring boxes neither
    // overlap nor leave a gap. At 1.25 the box [0, 1) covers device pixel 0 and [1, 2) covers
    // pixels 1 and 2.
    const int left = edge(logical.x), top = edge(logical.y);
    return {left, top, edge(logical.right()) - left, edge(logical.bottom()) - top};
}

// Rounds outward where deviceRect rounds to the nearest edge. At 1.5 the box [1, 2) spans 1.5 to
// 3, so it reaches device pixels 1 and 2 but owns only pixel 2.
Rect ScreenScale::reach(const Rect &logical) const
{
    // At a whole factor every logical boundary is also a device boundary, so no device pixel
    // blends two sides of a box.
    if (m_factor == std::floor(m_factor))
        return deviceRect(logical);
    // Device pixel d averages the logical span (d / s, (d + 1) / s).
    const int left = static_cast<int>(std::floor(logical.x * m_factor));
    const int top = static_cast<int>(std::floor(logical.y * m_factor));
    const int right = static_cast<int>(std::ceil(logical.right() * m_factor));
    const int bottom = static_cast<int>(std::ceil(logical.bottom() * m_factor));
    return Rect{left, top, right - left, bottom - top}.intersected({0, 0, side(), side()});
}

int ScreenScale::pixelUnder(double x) const
{
    // The device pixel the toolkit scaled: the last d whose d · (1 / s),
    // computed as the toolkit computes it, is not past x.
    const double toLogical = 1 / m_factor;
    // Only a first estimate: x · s and d · (1 / s) round differently, so it can miss by a pixel
    // next to a boundary, and the two loops correct it.
    int d = static_cast<int>(std::floor(x * m_factor));
    while ((d + 1) * toLogical <= x)
        ++d;
    while (d * toLogical > x)
        --d;
    return d;
}

Rect ScreenScale::logicalCover(const Rect &device) const
{
    // At 1.5, device pixel 1 covers logical 0.67 to 1.33; rounding outward gives [0, 2) and the
    // slack makes it [0, 3).
    const int slack = m_factor == std::floor(m_factor) ? 0 : 1;
    const int left = static_cast<int>(std::floor(device.x / m_factor));
    const int top = static_cast<int>(std::floor(device.y / m_factor));
    const int right = static_cast<int>(std::ceil(device.right() / m_factor)) + slack;
    const int bottom = static_cast<int>(std::ceil(device.bottom() / m_factor)) + slack;
    return Rect{left, top, right - left, bottom - top}.intersected({0, 0, FaceSide, FaceSide});
}

// ---- ClockFace ----

// For each device column (the face is square, so rows alike): the picture
// pixels its square covers and their weights, in 1/256, summing to 256.
struct ClockFace::Taps
{
    struct Tap
    {
        int first = 0;
        int count = 0;
        std::array<std::uint32_t, MaxTaps> weight{};
    };
    std::vector<Tap> axis;
    // Mutable because resample is const yet writes here. The memory is reused from one paint to
    // the next, so two resampling paints of the same face must not overlap.
    mutable std::vector<std::uint32_t> scratch;  // the face at picture scale

    // Traced at factor 1.25 with pictures at 2: device pixel 0 spans picture 0 to 1.6, so first is
    // 0, count is 2 and the weights are 160 and 96.
    Taps(const ScreenScale &scale, int deviceSide)
    {
        const double pictureSide = ClockFace::Side * scale.pictureScale();
        axis.resize(deviceSide);
        for (int d = 0; d < deviceSide; ++d) {
            // Picture coordinates as d · p / s, not d · (p / s): exact for
            // the usual factors.
            const double from = std::min(d * double(scale.pictureScale()) / scale.factor(), pictureSide);
            // The side in device pixels is rounded, so the last square may stick out past the
            // picture. At 1.25 pixel 312 spans 499.2 to 500.8 and is cut at 500; dividing by the
            // cut span keeps its weight at 256, so the edge does not darken.
            const double to = std::min((d + 1) * double(scale.pictureScale()) / scale.factor(), pictureSide);
            Tap &tap = axis[d];
            tap.first = std::min(static_cast<int>(std::floor(from)), static_cast<int>(pictureSide) - 1);
            const int last = std::max(static_cast<int>(std::ceil(to)) - 1, tap.first);
            tap.count = std::min(last - tap.first + 1, MaxTaps);
            const double span = to - from;
            if (span <= 0) {  // past the face's edge: repeat its last pixel
                tap.count = 1;
                tap.weight[0] = 256;
                continue;
            }
            // Cumulative rounding keeps the sum at exactly 256.
            double covered = 0;
            int given = 0;
            for (int i = 0; i < tap.count; ++i) {
                const double lo = std::max(from, double(tap.first + i));
                const double hi = std::min(to, double(tap.first + i + 1));
                covered += std::max(hi - lo, 0.0);
                const int upTo = static_cast<int>(std::lround(256 * covered / span));
                tap.weight[i] = static_cast<std::uint32_t>(upTo - given);
                given = upTo;
            }
            tap.weight[tap.count - 1] += static_cast<std::uint32_t>(256 - given);
        }
    }
};

ClockFace::ClockFace(std::function<TDateTime()> now, TickState *state, PictureSource pictures)
    : Cyferblat(fromTable<pictureIndex("Cyferblat")>())
    , o_Granat(fromTable<pictureIndex("o_Granat")>())
    , s_Brylant(fromTable<pictureIndex("s_Brylant")>())
    , m_Szafir(fromTable<pictureIndex("m_Szafir")>())
    , g_Tanzanit(fromTable<pictureIndex("g_Tanzanit")>())
    , Peridot(fromTable<pictureIndex("Peridot")>())
    , Topaz(fromTable<pictureIndex("Topaz")>())
    , Ametyst(fromTable<pictureIndex("Ametyst")>())
    , Rubin(fromTable<pictureIndex("Rubin")>())
    , m_now(std::move(now))
    , m_state(state)
    , m_source(std::move(pictures))
{
    // m_layers has no initial value, so every slot must be filled here: a field listed twice would
    // leave another layer's pointer unset.
    const std::array fields{&Cyferblat, &o_Granat, &s_Brylant, &m_Szafir, &g_Tanzanit, &Peridot, &Topaz, &Ametyst, &Rubin};
    static_assert(std::tuple_size<decltype(fields)>::value == pictureCount(),
                  "a field for each picture control of the table");
    // Each field finds its row by its name, so the layers stand in table order.
    for (TImage *control : fields)
        m_layers[pictureIndex(control->Name)] = control;
}

ClockFace::~ClockFace()
{
    // Null at an exact scale, which delete accepts.
    delete m_taps;
}

void ClockFace::loadPictures(int pictureScale)
{
    for (std::size_t i = 0; i < m_layers.size(); ++i) {
        m_pictures[i] = m_source ? m_source(m_layers[i]->Name, pictureScale) : Picture();
        // The layer points into m_pictures, so a later load replaces the picture in place.
        m_layers[i]->m_picture = &m_pictures[i];
    }
    m_picturesLoaded = pictureScale;
}

void ClockFace::setScale(double factor)
{
    // NaN fails both comparisons and ends up as Smallest.
    const ScreenScale scale(ScreenScale::accepts(factor) ? factor
                            : factor > ScreenScale::Largest ? ScreenScale::Largest
                                                            : ScreenScale::Smallest);
    // m_scale starts at factor 1, so comparing factors alone would make a first setScale(1) return
    // without loading any pictures.
    if (scale.factor() == m_scale.factor() && m_picturesLoaded == scale.pictureScale())
        return;
    m_scale = scale;
    if (m_picturesLoaded != m_scale.pictureScale())
        loadPictures(m_scale.pictureScale());
    // The weights depend on the factor itself, so they are rebuilt even when the pictures stay, as
    // from 1.25 to 1.5.
    delete m_taps;
    m_taps = m_scale.isExact() ? nullptr : new Taps(m_scale, deviceSide());
}

Region ClockFace::wholeFace() const
{
    Region all;
    all.add({0, 0, deviceSide(), deviceSide()});
    return all;
}

Region ClockFace::moveHands()
{
    // The tick's writes arrive through setLeft and setTop and stay pending until commitPosition
    // below.
    tick(*m_state, m_now, *this);
    Region dirty;
    for (TImage *gem : {&s_Brylant, &m_Szafir, &g_Tanzanit}) {
        // Copied before the commit overwrites it: the place the gem leaves must be repainted as
        // well as the one it enters.
        const Rect left = gem->m_box;
        if (gem->commitPosition()) {
            dirty.add(m_scale.reach(left));
            dirty.add(m_scale.reach(gem->m_box));
        }
    }
    return dirty;
}

void ClockFace::composite(const PixelView &view, int viewX, int viewY, const Rect &area) const
{
    const int p = m_picturesLoaded;
    // The clip is in the view's coordinates, hence the shift by the view's origin.
    const Rect clip{area.x - viewX, area.y - viewY, area.width, area.height};
    for (const TImage *layer : m_layers) {
        if (!layer->m_picture || layer->m_picture->isNull())
            continue;
        compositeOver(view, *layer->m_picture, layer->m_box.x * p - viewX, layer->m_box.y * p - viewY, clip);
    }
}

void ClockFace::paint(const PixelView &window, const Rect &area) const
{
    // The window's size bounds the writes to its pixels, and deviceSide() bounds the indexes into
    // the taps table.
    const Rect within = area.intersected({0, 0, std::min(window.width, deviceSide()),
                                          std::min(window.height, deviceSide())});
    if (within.isEmpty())
        return;
    if (!m_taps)
        composite(window, 0, 0, within);
    else
        resample(window, within);
}

void ClockFace::paint(const PixelView &window, const Region &region) const
{
    for (const Rect &r : region.rects())
        paint(window, r);
}

void ClockFace::resample(const PixelView &window, const Rect &area) const
{
    const auto &axis = m_taps->axis;
    // The picture pixels under the area, composited once.
    const auto &x0 = axis[area.x], &x1 = axis[area.right() - 1];
    const auto &y0 = axis[area.y], &y1 = axis[area.bottom() - 1];
    // Runs from the first tap of the area's first pixel to the last tap of its last one. The area
    // must not be empty, which paint has checked.
    const Rect source{x0.first, y0.first, x1.first + x1.count - x0.first, y1.first + y1.count - y0.first};
    auto &scratch = m_taps->scratch;
    // Starts from opaque black on every call, so nothing of an earlier paint shows through.
    scratch.assign(static_cast<std::size_t>(source.width) * source.height, 0xff000000u);
    const PixelView view{scratch.data(), source.width, source.height, source.width};
    composite(view, source.x, source.y, source);

    for (int y = area.y; y < area.bottom(); ++y) {
        const Taps::Tap &ty = axis[y];
        std::uint32_t *out = window.row(y);
        for (int x = area.x; x < area.right(); ++x) {
            const Taps::Tap &tx = axis[x];
            // 32 bits are enough: a channel sums to at most 255 · 65536, and rounding still brings
            // that back to 255.
            std::uint32_t a = 0, r = 0, g = 0, b = 0;
            for (int j = 0; j < ty.count; ++j) {
                const std::uint32_t *in = view.row(ty.first + j - source.y) + (tx.first - source.x);
                for (int i = 0; i < tx.count; ++i) {
                    const std::uint32_t w = ty.weight[j] * tx.weight[i];
                    const std::uint32_t c = in[i];
                    a += (c >> 24) * w;
                    r += ((c >> 16) & 0xff) * w;
                    g += ((c >> 8) & 0xff) * w;
                    b += (c & 0xff) * w;
                }
            }
            // Weights sum to 65536: round and drop the fraction.
            out[x] = ((a + 32768) >> 16) << 24 | ((r + 32768) >> 16) << 16 | ((g + 32768) >> 16) << 8
                     | ((b + 32768) >> 16);
        }
    }
}

TImage *ClockFace::controlAt(int dx, int dy) const
{
    // Layers are stored bottom first, so the reverse walk meets the topmost box first. The whole
    // box counts, whatever its picture shows there.
    for (auto it = m_layers.rbegin(); it != m_layers.rend(); ++it)
        if (m_scale.deviceRect((*it)->m_box).contains(dx, dy))
            return *it;
    return nullptr;
}

void ClockFace::mousePress(MouseButton button, int dx, int dy)
{
    // A left press outside every box stores null, so the release that follows clicks nothing.
    if (button == MouseButton::Left)
        m_pressed = controlAt(dx, dy);
}

void ClockFace::mouseRelease(MouseButton button, int dx, int dy)
{
    if (button != MouseButton::Left || !m_pressed)
        return;
    TImage *held = m_pressed;
    // Let go before the handler runs, so a handler that looks at mouseHolder() finds none, and a
    // release outside the box drops the press.
    m_pressed = nullptr;
    // Tests the held control's box where it is now, which a tick may have moved since the press,
    // and ignores layers above it.
    if (m_scale.deviceRect(held->m_box).contains(dx, dy) && held->OnClick)
        held->OnClick(held);
}

void ClockFace::windowShown()
{
    activateOnce(m_shownOnce);
}

void ClockFace::windowActivated()
{
    activateOnce(m_activatedOnce);
}

// Showing and activating each have their own flag, so OnActivate can be raised once for each.
void ClockFace::activateOnce(bool &done)
{
    if (done)
        return;
    // Set before the call, so a handler that causes the same event again does not recurse. It is
    // used up even with no handler bound, so OnActivate must be bound before the window is shown.
    done = true;
    if (OnActivate)
        OnActivate(this);
}

TImage &ClockFace::control(HandGem gem)
{
    switch (gem) {
    case HandGem::Second: return s_Brylant;
    case HandGem::Minute: return m_Szafir;
    case HandGem::Hour: break;
    }
    // Hour leaves the switch to end here, which gives every path a return value.
    return g_Tanzanit;
}

// Both change only the pending position; the drawn box follows in moveHands.
void ClockFace::setLeft(HandGem gem, std::int32_t left) { control(gem).setLeft(left); }
void ClockFace::setTop(HandGem gem, std::int32_t top) { control(gem).setTop(top); }
