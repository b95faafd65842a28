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

// A convex polyhedron as the intersection of half-spaces dot(normal, p) <=
// offset; normals are unit and point out of the stone.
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

// Where a ray from outside enters the stone: its distance and facet, or a
// negative facet index when it misses.
struct Crossing
{
    double t = 0;
    int facet = -1;
};
Crossing entryPoint(const Polyhedron &stone, const Ray &ray);

// Where a ray travelling inside leaves it (always somewhere: it is convex).
Crossing exitPoint(const Polyhedron &stone, const Ray &ray);
