#pragma once

#include "vec.h"

#include <vector>

// A faceted stone's cut, in the proportions a cutter would quote. The stone
// is built in girdle units: the girdle is a circle of radius 1 about the z
// axis, the table faces +z (the viewer). Angles are from the girdle plane.
struct Cut
{
    int mains = 8;                // crown and pavilion main facets around
    double table = 0.56;          // table width (corner to corner) over girdle diameter
    double crownAngleDeg = 34.5;  // crown mains (bezels)
    double starDropDeg = 13.0;    // star facets this much flatter than the bezels; 0: no stars
    double upperGirdleRiseDeg = 6.0; // upper girdle facets this much steeper; 0: none
    double pavilionAngleDeg = 40.8;
    double lowerGirdleRiseDeg = 1.5; // lower girdle facets this much steeper; 0: none
    double girdle = 0.02;         // girdle thickness over diameter
    double turnDeg = 0;           // the whole stone turned about its axis
};

// A convex solid: the intersection of half-spaces dot(normal, p) <= offset
// (normals unit, pointing out of the stone) and of the girdle's cylinder
// x² + y² <= 1, which stands in for the many polished girdle flats.
struct Facet
{
    Vec3 normal;
    double offset;
};

struct Polyhedron
{
    std::vector<Facet> facets;
};

Polyhedron buildStone(const Cut &cut);

// Where a ray crosses the stone's surface: its distance and the outward
// normal there; `hit` false when a ray from outside misses.
struct Crossing
{
    double t = 0;
    Vec3 normal;
    bool hit = false;
};
Crossing entryPoint(const Polyhedron &stone, const Ray &ray);

// Where a ray travelling inside leaves it (always somewhere: it is convex).
Crossing exitPoint(const Polyhedron &stone, const Ray &ray);
