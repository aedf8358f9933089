#pragma once

// An ellipse given by its horizontal semi-axis a and its flattening f (vertical semi-axis
// a (1 - f)), with the derived values e^2 = f (2 - f), g^2 = (1 - f)^2 and a^2.
struct Ellipsoid {
    Ellipsoid(double a, double f);

    struct Geodetic {
        double longitude;
        double latitude;
        double height;  // signed distance to the ellipse along its normal; negative inside
    };

    // The nearest point of the ellipse to (x, y, z), where r = |(x, y)| is the distance from the
    // axis and z the height along it: an iterative solve (no more than 100 steps, tolerance
    // 1e-14 radians).
    Geodetic cartesianToGeodetic(double x, double y, double z) const;

    double a;
    double f;
    double e2;
    double g2;
    double a2;
};
