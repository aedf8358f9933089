// The point-to-ellipse solver behind the sprites' elliptical masks.

#include <gtest/gtest.h>

#include <cmath>

#include "cc/sprites/Ellipsoid.h"

TEST(Ellipsoid, DistancesToTheOutline) {
    const Ellipsoid e(100, 0.5);  // semi-axes 100 and 50
    struct Case {
        double dx, dz, height;
    } cases[] = {
        {99, 1, -0.9792}, {98, 1, -1.9783}, {1, 49, -0.9975}, {100, 1, 0.0200}, {0, 60, 10.0}, {150, 0, 50.0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(e.cartesianToGeodetic(0, c.dx, c.dz).height, c.height, 5e-5) << c.dx << ", " << c.dz;
    // The centre, and a point on the outline (no iteration).
    EXPECT_DOUBLE_EQ(e.cartesianToGeodetic(0, 0, 0).height, -50.0);
    EXPECT_DOUBLE_EQ(e.cartesianToGeodetic(0, 0, 0).latitude, M_PI / 2);
    EXPECT_NEAR(e.cartesianToGeodetic(0, 100, 0).height, 0.0, 1e-12);
    // A tall ellipse (negative flattening) gives finite heights of the right sign.
    const Ellipsoid tall(50, -1.0);  // semi-axes 50 and 100
    EXPECT_LT(tall.cartesianToGeodetic(0, 10, 90).height, 0.0);
    EXPECT_GT(tall.cartesianToGeodetic(0, 10, 101).height, 0.0);
    // Every pixel offset a mask asks for (1 to the semi-axis each way) has a finite height.
    for (int x = 1; x <= 50; ++x)
        for (int z = 1; z <= 100; ++z)
            ASSERT_TRUE(std::isfinite(tall.cartesianToGeodetic(0, x, z).height)) << x << ", " << z;
}
