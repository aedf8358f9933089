/*
 * Supplies the shared constants for vectors, colours and blending, and the 4x4 matrix arithmetic.
 * Matrices are stored by column, element (row, column) at m[column * 4 + row], and multiply column
 * vectors from the left, so the translation sits in m[12] to m[14]. The create functions reset
 * their target to a default Mat4, the identity, and then fill in only the elements that differ.
 * The projections follow the GL convention of a camera looking along negative z with depth running
 * from -1 to 1.
 */
#include "engine/CCGeometry.h"

#include <GL/gl.h>

#include <cmath>

namespace cocos2d {

const Vec2 Vec2::ZERO;
const Size Size::ZERO;
const Rect Rect::ZERO;
const Color3B Color3B::WHITE(255, 255, 255);
const Color4B Color4B::WHITE(255, 255, 255, 255);
const Color4F Color4F::WHITE(1, 1, 1, 1);
// The colour already contains its alpha, so the source is added unscaled: white at half alpha is
// stored as 0.5 and gives 0.5 + 0.5 * destination. The next constant is for plain colours, where
// the blend does that scaling.
const BlendFunc BlendFunc::ALPHA_PREMULTIPLIED{GL_ONE, GL_ONE_MINUS_SRC_ALPHA};
const BlendFunc BlendFunc::ALPHA_NON_PREMULTIPLIED{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
// Source times one plus destination times zero: the source replaces what was there.
const BlendFunc BlendFunc::DISABLE{GL_ONE, GL_ZERO};
const BlendFunc BlendFunc::ADDITIVE{GL_SRC_ALPHA, GL_ONE};
const Mat4 Mat4::IDENTITY;

namespace {
// Clamps before the cast, since converting an out-of-range float to uint8_t is undefined.
// Fractions are cut, not rounded: 0.5 gives 127.5 and so 127.
uint8_t toByte(float v) {
    float s = v * 255.0f;
    if (!(s > 0)) return 0;  // also NaN
    if (s >= 255.0f) return 255;
    return static_cast<uint8_t>(s);
}
}  // namespace

Color4B::Color4B(const Color4F& c) : r(toByte(c.r)), g(toByte(c.g)), b(toByte(c.b)), a(toByte(c.a)) {}

// The right-hand matrix acts first: (A * B) applied to v is A applied to (B applied to v). The
// product is built in a separate matrix, so both operands may be the same object.
Mat4 Mat4::operator*(const Mat4& o) const {
    Mat4 r;
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += m[k * 4 + row] * o.m[c * 4 + k];
            r.m[c * 4 + row] = s;
        }
    return r;
}

// Compares exactly, with no tolerance. A matrix holding a NaN is not even equal to itself.
bool Mat4::operator==(const Mat4& o) const {
    for (int i = 0; i < 16; ++i)
        if (m[i] != o.m[i]) return false;
    return true;
}

// Treats the point as having w = 1, so translation counts, and drops the resulting w without
// dividing by it. It is therefore meant for affine matrices; for projections use transformVector
// and divide by w. The inputs are copied first because p is overwritten step by step.
void Mat4::transformPoint(Vec3* p) const {
    const float x = p->x, y = p->y, z = p->z;
    p->x = m[0] * x + m[4] * y + m[8] * z + m[12];
    p->y = m[1] * x + m[5] * y + m[9] * z + m[13];
    p->z = m[2] * x + m[6] * y + m[10] * z + m[14];
}

// The caller chooses w: 0 leaves out the translation, as for directions, and 1 includes it. The
// result keeps its w undivided.
Vec4 Mat4::transformVector(const Vec4& v) const {
    return Vec4(m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12] * v.w, m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13] * v.w,
                m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14] * v.w,
                m[3] * v.x + m[7] * v.y + m[11] * v.z + m[15] * v.w);
}

// Multiplies on the right, so the shift happens in the matrix's own axes, before its existing
// scale and rotation. On a matrix that scales by 2, translate(3, 0, 0) puts 6 into m[12].
void Mat4::translate(float x, float y, float z) {
    Mat4 t;
    createTranslation(x, y, z, &t);
    *this = *this * t;
}

// Inverts by cofactors: inv collects the transposed cofactors, which are then divided by the
// determinant. For a scale of 2, 4, 1 the determinant is 8 and inv[0] is 4, giving 0.5. A zero or
// non-finite determinant returns false and leaves the matrix untouched.
bool Mat4::inverse() {
    // Only an alias for m, not a copy, so m must stay unchanged until every cofactor has been
    // computed.
    const float* a = m;
    float inv[16];
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
             a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
             a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
             a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
              a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
             a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
             a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
             a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
              a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
             a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
              a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
              a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
             a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] + a[8] * a[1] * a[6] -
              a[8] * a[2] * a[5];
    // Expands along the first stored column, a[0] to a[3], reusing cofactors already at hand.
    float det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    if (det == 0 || !std::isfinite(det)) return false;
    det = 1.0f / det;
    for (int i = 0; i < 16; ++i) m[i] = inv[i] * det;
    return true;
}

// The result of inverse() is not passed on: a matrix that cannot be inverted comes back as an
// unchanged copy. Call inverse() itself where that difference matters.
Mat4 Mat4::getInversed() const {
    Mat4 r = *this;
    r.inverse();
    return r;
}

void Mat4::createTranslation(float x, float y, float z, Mat4* dst) {
    *dst = Mat4();
    dst->m[12] = x;
    dst->m[13] = y;
    dst->m[14] = z;
}

void Mat4::createScale(float x, float y, float z, Mat4* dst) {
    *dst = Mat4();
    dst->m[0] = x;
    dst->m[5] = y;
    dst->m[10] = z;
}

// The angle is in radians, and positive turns x towards y: a quarter turn sends (1, 0) to (0, 1).
void Mat4::createRotationZ(float radians, Mat4* dst) {
    *dst = Mat4();
    const float c = std::cos(radians), s = std::sin(radians);
    dst->m[0] = c;
    dst->m[1] = s;
    dst->m[4] = -s;
    dst->m[5] = c;
}

// Here fov is in degrees, unlike the rotation angle, and spans the full vertical view. The aspect
// and the two depths must not make a divisor zero: aspect is nonzero and zNear differs from zFar.
void Mat4::createPerspective(float fov, float aspect, float zNear, float zFar, Mat4* dst) {
    // Dividing by 360 rather than 180 converts to radians and halves the angle at once: 90 degrees
    // gives tan(45) and f = 1.
    const float f = 1.0f / std::tan(fov * 3.14159265358979f / 360.0f);
    *dst = Mat4();
    dst->m[0] = f / aspect;
    dst->m[5] = f;
    dst->m[10] = (zFar + zNear) / (zNear - zFar);
    // Puts -z into the resulting w, so dividing by w shrinks distant things. With near 1 and far
    // 3, m[10] is -2 and m[14] is -3: z = -1 gives -1 / 1 = -1, and z = -3 gives 3 / 3 = 1.
    dst->m[11] = -1;
    dst->m[14] = 2 * zFar * zNear / (zNear - zFar);
    dst->m[15] = 0;
}

// Maps the box onto -1 to 1 on each axis, so opposite sides must differ. With l = 0 and r = 960,
// m[0] is 2 / 960 and m[12] is -1, taking x = 0 to -1 and x = 960 to 1. n and f are distances
// along negative z.
void Mat4::createOrthographicOffCenter(float l, float r, float b, float t, float n, float f, Mat4* dst) {
    *dst = Mat4();
    dst->m[0] = 2 / (r - l);
    dst->m[5] = 2 / (t - b);
    dst->m[10] = -2 / (f - n);
    dst->m[12] = -(r + l) / (r - l);
    dst->m[13] = -(t + b) / (t - b);
    dst->m[14] = -(f + n) / (f - n);
}

void Mat4::createLookAt(const Vec3& eye, const Vec3& target, const Vec3& up, Mat4* dst) {
    auto norm = [](Vec3 v) {
        float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        // A zero vector is returned as it is, which avoids dividing by zero.
        return l > 0 ? v * (1 / l) : v;
    };
    auto cross = [](const Vec3& a, const Vec3& b) {
        return Vec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
    };
    auto dot = [](const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    // The z axis points from the target back to the eye, so the view runs along negative z. The
    // eye must differ from the target and up must not be parallel to the view, or a cross product
    // becomes zero and the matrix collapses.
    Vec3 zaxis = norm(eye - target);
    Vec3 xaxis = norm(cross(up, zaxis));
    Vec3 yaxis = norm(cross(zaxis, xaxis));
    *dst = Mat4();
    // The axes are written as rows, the transpose of the camera's rotation, which is its inverse.
    dst->m[0] = xaxis.x;
    dst->m[1] = yaxis.x;
    dst->m[2] = zaxis.x;
    dst->m[4] = xaxis.y;
    dst->m[5] = yaxis.y;
    dst->m[6] = zaxis.y;
    dst->m[8] = xaxis.z;
    dst->m[9] = yaxis.z;
    dst->m[10] = zaxis.z;
    // Moves the eye to the origin, measured along the new axes. An eye at (0, 0, 5) looking at the
    // origin gives m[14] = -5, so the target lands 5 units ahead at z = -5.
    dst->m[12] = -dot(xaxis, eye);
    dst->m[13] = -dot(yaxis, eye);
    dst->m[14] = -dot(zaxis, eye);
}

}  // namespace cocos2d
