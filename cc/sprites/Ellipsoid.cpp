/*
 * Finds the foot of the normal from a point to the ellipse. It starts from the crossing on the
 * line to the centre, then draws a circle round the point through the current foot, solves for the
 * circle's other crossing and moves to the mean of the two latitudes. The crossings close in on
 * each other until the latitudes agree.
 */
#include "cc/sprites/Ellipsoid.h"

#include <cmath>

namespace {

// std::pow gives NaN for a negative base with a fractional exponent, so the sign is taken out
// first.
double cbrtSigned(double v) { return v > 0 ? std::pow(v, 1.0 / 3.0) : -std::pow(-v, 1.0 / 3.0); }

}  // namespace

Ellipsoid::Ellipsoid(double a_, double f_) : a(a_), f(f_), e2(f_ * (2 - f_)), g2((1 - f_) * (1 - f_)), a2(a_ * a_) {}

Ellipsoid::Geodetic Ellipsoid::cartesianToGeodetic(double x, double y, double z) const {
    const double r2 = x * x + y * y;
    const double r = std::sqrt(r2);
    // Zero on the ellipse, negative inside and positive outside; the sign is used again for k in
    // the loop.
    const double s = g2 * (r2 - a2) + z * z;
    const double dist = std::sqrt(r2 + z * z);
    // At the centre there is no direction to divide out, so the pole is returned: with a 2 and f
    // 0.5, e2 is 0.75 and the height is -1.
    if (dist < 1e-10 * a) return {0.0, M_PI / 2, -a * std::sqrt(1 - e2)};
    const double cz = r / dist, sz = z / dist;
    double t = z / (dist + r);
    const double B = g2 * r * cz + z * sz;
    // Distance to the ellipse along the line to the centre. Dividing s by the sum avoids the
    // cancellation of the usual root formula near the surface.
    double k = s / (B + std::sqrt(B * B - (1 - e2 * cz * cz) * s));
    const double lambda = std::atan2(y, x);
    double phi = std::atan2(z - k * sz, g2 * (r - k * cz));
    if (std::fabs(k) < 1e-10 * dist) return {lambda, phi, k};
    // Latitude of the normal at the crossing whose direction has T as the tangent of its half
    // angle; both arguments are scaled by 1 + T * T.
    auto phiOf = [&](double T) {
        const double P = 1 + T * T, M = 1 - T * T;
        return std::atan2(z * P - 2 * k * T, g2 * (r * P - k * M));
    };
    for (int n = 0; n < 100; ++n) {
        const double A = g2 * (2 * r + k) * k + s;
        double b = -4 * k * z / A;
        double c = 2 * ((1 + e2) * k * k + s) / A;
        double d = b;
        // Divides the known root t out of the quartic in T, which leaves a cubic for the other
        // crossings.
        b = b + t;
        c = c + t * b;
        d = d + t * c;
        const double Q = (3 * c - b * b) / 9;
        const double R = (b * (9 * c - 2 * b * b) - 27 * d) / 54;
        const double D = Q * Q * Q + R * R;
        double T, phiT;
        if (D >= 0) {
            const double sq = std::sqrt(D);
            T = cbrtSigned(R + sq) + cbrtSigned(R - sq) - b / 3;
            phiT = phiOf(T);
        } else {
            const double q = -Q;
            const double alpha = std::acos(R / (q * std::sqrt(q)));
            T = 2 * std::sqrt(q) * std::cos(alpha / 3) - b / 3;
            phiT = phiOf(T);
            // With three real roots, takes one whose latitude has the same sign as the current
            // estimate.
            if (phiT * phi < 0) {
                T = 2 * std::sqrt(q) * std::cos((alpha + 2 * M_PI) / 3) - b / 3;
                phiT = phiOf(T);
            }
            if (phiT * phi < 0) {
                T = 2 * std::sqrt(q) * std::cos((alpha + 4 * M_PI) / 3) - b / 3;
                phiT = phiOf(T);
            }
        }
        const double delta = std::fabs((phiT - phi) / 2);
        phi = (phiT + phi) / 2;
        const double w = std::sqrt(1 - e2 * std::sin(phi) * std::sin(phi));
        // The last step returns its estimate even if the tolerance was not met.
        if (delta < 1e-14 || n == 99) return {lambda, phi, r * std::cos(phi) + z * std::sin(phi) - a * w};
        const double m = a / w;
        const double dR = r - std::cos(phi) * m;
        const double dZ = z - std::sin(phi) * m * g2;
        // The new circle's radius is the distance to the foot at phi; it gets its sign back from
        // s.
        k = std::sqrt(dR * dR + dZ * dZ);
        if (s <= 0) k = -k;
        t = dZ / (dR + k);
    }
    return {lambda, phi, 0.0};
}
