/*
 * Plain value types for geometry, colours, blend factors, matrices and vertices. Small operations
 * are inline here, while the matrix maths, the float-to-byte colour conversion and the named
 * constants are only declared. The inline comparisons are exact, so floats that differ by rounding
 * are unequal and NaN does not equal itself. The vertex records at the end are built from these
 * types, so adding a field to Vec2, Vec3 or Color4B changes the vertex layout.
 */
#pragma once

#include <cstdint>

namespace cocos2d {

struct Vec2 {
    float x = 0, y = 0;
    Vec2() = default;
    Vec2(float x_, float y_) : x(x_), y(y_) {}
    bool operator==(const Vec2& o) const { return x == o.x && y == o.y; }
    bool operator!=(const Vec2& o) const { return !(*this == o); }
    Vec2 operator+(const Vec2& o) const { return Vec2(x + o.x, y + o.y); }
    Vec2 operator-(const Vec2& o) const { return Vec2(x - o.x, y - o.y); }
    Vec2 operator*(float s) const { return Vec2(x * s, y * s); }
    // The type is still incomplete here, so the constant can only be declared; its definition
    // belongs in one source file.
    static const Vec2 ZERO;
};

struct Vec3 {
    float x = 0, y = 0, z = 0;
    Vec3() = default;
    Vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    bool operator==(const Vec3& o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const Vec3& o) const { return !(*this == o); }
    Vec3 operator+(const Vec3& o) const { return Vec3(x + o.x, y + o.y, z + o.z); }
    Vec3 operator-(const Vec3& o) const { return Vec3(x - o.x, y - o.y, z - o.z); }
    Vec3 operator*(float s) const { return Vec3(x * s, y * s, z * s); }
};

struct Vec4 {
    float x = 0, y = 0, z = 0, w = 0;
    Vec4() = default;
    Vec4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
};

struct Size {
    float width = 0, height = 0;
    Size() = default;
    Size(float w, float h) : width(w), height(h) {}
    bool operator==(const Size& o) const { return width == o.width && height == o.height; }
    bool operator!=(const Size& o) const { return !(*this == o); }
    static const Size ZERO;
};

struct Rect {
    Vec2 origin;
    Size size;
    Rect() = default;
    Rect(float x, float y, float w, float h) : origin(x, y), size(w, h) {}
    bool equals(const Rect& o) const { return origin == o.origin && size == o.size; }
    float getMinX() const { return origin.x; }
    float getMinY() const { return origin.y; }
    // The far edge is origin plus extent: x 10 and width 20 give 30. A negative width is not
    // normalised, so the maximum then lies below the minimum.
    float getMaxX() const { return origin.x + size.width; }
    float getMaxY() const { return origin.y + size.height; }
    static const Rect ZERO;
};

struct Color3B {
    uint8_t r = 0, g = 0, b = 0;
    Color3B() = default;
    Color3B(uint8_t r_, uint8_t g_, uint8_t b_) : r(r_), g(g_), b(b_) {}
    bool operator==(const Color3B& o) const { return r == o.r && g == o.g && b == o.b; }
    static const Color3B WHITE;
};

// Color4B names Color4F in a constructor before that type is complete, which a reference allows as
// long as the constructor body is elsewhere.
struct Color4F;

struct Color4B {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    Color4B() = default;
    Color4B(uint8_t r_, uint8_t g_, uint8_t b_, uint8_t a_) : r(r_), g(g_), b(b_), a(a_) {}
    // Each channel times 255, clamped to 0..255, truncated (0.5 gives 127).
    explicit Color4B(const Color4F& c);
    bool operator==(const Color4B& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    static const Color4B WHITE;
};

struct Color4F {
    float r = 0, g = 0, b = 0, a = 0;
    Color4F() = default;
    Color4F(float r_, float g_, float b_, float a_) : r(r_), g(g_), b(b_), a(a_) {}
    // Maps 0..255 onto 0..1, so 255 gives 1.0 and 51 gives 0.2; explicit keeps a byte colour from
    // turning into a float colour unnoticed.
    explicit Color4F(const Color4B& c) : r(c.r / 255.0f), g(c.g / 255.0f), b(c.b / 255.0f), a(c.a / 255.0f) {}
    bool operator==(const Color4F& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    static const Color4F WHITE;
};

struct BlendFunc {
    // Both factors default to 0, which is GL_ZERO: that draws transparent black, unlike DISABLE,
    // which copies the source.
    unsigned int src = 0, dst = 0;
    bool operator==(const BlendFunc& o) const { return src == o.src && dst == o.dst; }
    bool operator!=(const BlendFunc& o) const { return !(*this == o); }
    // {ONE, ONE_MINUS_SRC_ALPHA}, {SRC_ALPHA, ONE_MINUS_SRC_ALPHA}, {ONE, ZERO}, {SRC_ALPHA, ONE}.
    static const BlendFunc ALPHA_PREMULTIPLIED;
    static const BlendFunc ALPHA_NON_PREMULTIPLIED;
    static const BlendFunc DISABLE;
    static const BlendFunc ADDITIVE;
};

// Column-major 4x4 matrix (m[12..14] is the translation), as GL takes it.
struct Mat4 {
    // Each group of four numbers is one column, so element (row, column) is m[column * 4 + row]. A
    // new Mat4 is the identity.
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    static const Mat4 IDENTITY;
    Mat4 operator*(const Mat4& o) const;
    bool operator==(const Mat4& o) const;
    void transformPoint(Vec3* point) const;  // w = 1
    Vec4 transformVector(const Vec4& v) const;
    bool inverse();
    Mat4 getInversed() const;
    // The new translation applies before the existing transform: on a matrix that scales by 2,
    // moving by x = 3 puts 6 in m[12].
    void translate(float x, float y, float z);  // this = this * T

    static void createTranslation(float x, float y, float z, Mat4* dst);
    static void createScale(float x, float y, float z, Mat4* dst);
    static void createRotationZ(float radians, Mat4* dst);
    static void createPerspective(float fieldOfViewDegrees, float aspect, float zNear, float zFar, Mat4* dst);
    static void createOrthographicOffCenter(float left, float right, float bottom, float top, float zNear, float zFar,
                                            Mat4* dst);
    static void createLookAt(const Vec3& eye, const Vec3& target, const Vec3& up, Mat4* dst);
};

// Vertex records shared by the renderer, sprites and draw nodes.
struct Tex2F {
    float u = 0, v = 0;
};
struct V2F_C4B_T2F {
    Vec2 vertices;
    Color4B colors;
    Tex2F texCoords;
};
struct V3F_C4B_T2F {
    Vec3 vertices;
    Color4B colors;
    Tex2F texCoords;
};
// Top-left, bottom-left, top-right, bottom-right.
struct V3F_C4B_T2F_Quad {
    V3F_C4B_T2F tl, bl, tr, br;
};
// The sums are 8 + 4 + 8 and 12 + 4 + 8 bytes. With no padding the colour starts at byte 8 or 12
// and the texture coordinates at 12 or 16, which attribute offsets must match.
static_assert(sizeof(V2F_C4B_T2F) == 20, "V2F_C4B_T2F is 20 bytes");
static_assert(sizeof(V3F_C4B_T2F) == 24, "V3F_C4B_T2F is 24 bytes");

}  // namespace cocos2d
