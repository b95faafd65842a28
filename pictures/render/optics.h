#pragma once

#include "vec.h"

#include <algorithm>
#include <cmath>
#include <optional>

// Interfaces between two dielectrics. Convention: the normal n faces the
// side the incident direction d comes from (dot(d, n) < 0), and eta is the
// ratio of refractive indices, incident side over transmitted side.

inline Vec3 reflect(const Vec3 &d, const Vec3 &n)
{
    return d - n * (2.0 * dot(d, n));
}

// Snell's law; nothing when the ray is totally internally reflected.
inline std::optional<Vec3> refract(const Vec3 &d, const Vec3 &n, double eta)
{
    const double cosI = -dot(d, n);
    const double sin2T = eta * eta * (1.0 - cosI * cosI);
    if (sin2T > 1.0)
        return std::nullopt;
    const double cosT = std::sqrt(1.0 - sin2T);
    return d * eta + n * (eta * cosI - cosT);
}

// Unpolarised Fresnel reflectance of a smooth dielectric interface (the full
// equations, not Schlick's fit: stones live on grazing and near-critical
// angles, where the fit is worst). 1 under total internal reflection.
inline double fresnelReflectance(double cosI, double eta)
{
    cosI = std::clamp(cosI, 0.0, 1.0);
    const double sin2T = eta * eta * (1.0 - cosI * cosI);
    if (sin2T >= 1.0)
        return 1.0;
    const double cosT = std::sqrt(1.0 - sin2T);
    const double rs = (eta * cosI - cosT) / (eta * cosI + cosT);
    const double rp = (cosI - eta * cosT) / (cosI + eta * cosT);
    return 0.5 * (rs * rs + rp * rp);
}

// Beer–Lambert law: the fraction of light left after a path of the given
// length through a medium of absorption coefficient sigma (per unit length),
// for one channel or for each of red, green and blue.
inline double beerLambert(double sigma, double pathLength)
{
    return std::exp(-sigma * pathLength);
}

inline Rgb beerLambert(const Rgb &sigma, double pathLength)
{
    return {std::exp(-sigma.x * pathLength), std::exp(-sigma.y * pathLength),
            std::exp(-sigma.z * pathLength)};
}
