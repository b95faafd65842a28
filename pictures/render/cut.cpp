#include "cut.h"

#include <cmath>
#include <limits>

namespace {

// A facet whose outward normal leans by `angleDeg` from vertical (+z for the
// crown, -z for the pavilion) toward `azimuth`, through the point `anchor`.
Facet leaning(double azimuth, double angleDeg, bool crown, const Vec3 &anchor)
{
    const double a = degrees(angleDeg);
    const Vec3 n{std::sin(a) * std::cos(azimuth), std::sin(a) * std::sin(azimuth),
                 crown ? std::cos(a) : -std::cos(a)};
    return {n, dot(n, anchor)};
}

} // namespace

Polyhedron buildStone(const Cut &cut)
{
    Polyhedron stone;
    const double halfGirdle = cut.girdle; // the diameter is 2
    const double sector = 2 * kPi / cut.mains;
    const double turn = degrees(cut.turnDeg);
    const double cornerRadius = cut.table;
    const double tableHeight = halfGirdle + (1 - cornerRadius) * std::tan(degrees(cut.crownAngleDeg));

    const auto onGirdle = [&](double azimuth, double z) { return Vec3{std::cos(azimuth), std::sin(azimuth), z}; };

    stone.facets.push_back({{0, 0, 1}, tableHeight});
    for (int k = 0; k < cut.mains; ++k) {
        const double main = turn + k * sector;
        const double between = main + sector / 2;
        // Crown: bezel through the girdle below each table corner; stars
        // resting on the table's edges; girdle facets in the gaps.
        stone.facets.push_back(leaning(main, cut.crownAngleDeg, true, onGirdle(main, halfGirdle)));
        if (cut.starDropDeg > 0) {
            const Vec3 edgeMiddle = onGirdle(between, 0) * (cornerRadius * std::cos(sector / 2))
                                  + Vec3{0, 0, tableHeight};
            stone.facets.push_back(leaning(between, cut.crownAngleDeg - cut.starDropDeg, true, edgeMiddle));
        }
        if (cut.upperGirdleRiseDeg > 0) {
            for (double side : {-0.25, 0.25}) {
                const double a = between + side * sector;
                stone.facets.push_back(leaning(a, cut.crownAngleDeg + cut.upperGirdleRiseDeg, true,
                                               onGirdle(a, halfGirdle)));
            }
        }
        // Pavilion: mains meeting at the culet, lower girdle facets between.
        stone.facets.push_back(leaning(main, cut.pavilionAngleDeg, false, onGirdle(main, -halfGirdle)));
        if (cut.lowerGirdleRiseDeg > 0) {
            for (double side : {-0.25, 0.25}) {
                const double a = between + side * sector;
                stone.facets.push_back(leaning(a, cut.pavilionAngleDeg + cut.lowerGirdleRiseDeg, false,
                                               onGirdle(a, -halfGirdle)));
            }
        }
    }
    return stone;
}

namespace {

// The span of a ray inside the girdle cylinder x² + y² <= 1.
bool girdleSpan(const Ray &ray, double &t0, double &t1)
{
    const double a = ray.direction.x * ray.direction.x + ray.direction.y * ray.direction.y;
    const double b = ray.origin.x * ray.direction.x + ray.origin.y * ray.direction.y;
    const double c = ray.origin.x * ray.origin.x + ray.origin.y * ray.origin.y - 1.0;
    if (a < 1e-12) { // parallel to the axis
        t0 = -std::numeric_limits<double>::infinity();
        t1 = std::numeric_limits<double>::infinity();
        return c <= 0;
    }
    const double disc = b * b - a * c;
    if (disc < 0)
        return false;
    const double root = std::sqrt(disc);
    t0 = (-b - root) / a;
    t1 = (-b + root) / a;
    return true;
}

Vec3 girdleNormal(const Vec3 &p)
{
    return normalize(Vec3{p.x, p.y, 0});
}

} // namespace

Crossing entryPoint(const Polyhedron &stone, const Ray &ray)
{
    // Slab test over all half-spaces and the cylinder: the ray is inside all
    // of them between the last entry and the first exit.
    double tIn, tOut;
    if (!girdleSpan(ray, tIn, tOut))
        return {};
    int facet = -1; // -1: entering through the girdle
    for (std::size_t i = 0; i < stone.facets.size(); ++i) {
        const Facet &f = stone.facets[i];
        const double approach = dot(f.normal, ray.direction);
        const double gap = f.offset - dot(f.normal, ray.origin);
        if (approach == 0) {
            if (gap < 0)
                return {};
            continue;
        }
        const double t = gap / approach;
        if (approach < 0) {
            if (t > tIn) {
                tIn = t;
                facet = int(i);
            }
        } else if (t < tOut) {
            tOut = t;
        }
    }
    if (tIn > tOut || tIn < 0 || !std::isfinite(tIn))
        return {};
    return {tIn, facet >= 0 ? stone.facets[facet].normal : girdleNormal(ray.at(tIn)), true};
}

Crossing exitPoint(const Polyhedron &stone, const Ray &ray)
{
    double t0 = 0, t1 = std::numeric_limits<double>::infinity();
    girdleSpan(ray, t0, t1);
    double tOut = std::max(t1, 0.0);
    int facet = -1;
    for (std::size_t i = 0; i < stone.facets.size(); ++i) {
        const Facet &f = stone.facets[i];
        const double approach = dot(f.normal, ray.direction);
        if (approach <= 0)
            continue;
        const double t = (f.offset - dot(f.normal, ray.origin)) / approach;
        if (t < tOut) {
            tOut = std::max(t, 0.0);
            facet = int(i);
        }
    }
    return {tOut, facet >= 0 ? stone.facets[facet].normal : girdleNormal(ray.at(tOut)), true};
}
