// Value types of the renderer: colours, vectors, matrices and transforms.
// All are plain 32-bit float records.
#pragma once
#include <cmath>

namespace LmUtils {

// Three floats that start at zero. The index operators count on from x, so x, y and z must stay
// adjacent and in this order.
struct Vector {
  float x = 0, y = 0, z = 0;
  Vector() = default;
  Vector(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
  // i runs from 0 (x) to 2 (z) and is not checked.
  float &operator[](int i) { return (&x)[i]; }
  float operator[](int i) const { return (&x)[i]; }
  Vector operator+(const Vector &b) const { return {x + b.x, y + b.y, z + b.z}; }
  Vector operator-(const Vector &b) const { return {x - b.x, y - b.y, z - b.z}; }
  Vector operator-() const { return {-x, -y, -z}; }
  Vector operator*(float s) const { return {x * s, y * s, z * s}; }
  Vector operator/(float s) const { return {x / s, y / s, z / s}; }
  Vector &operator+=(const Vector &b) { x += b.x; y += b.y; z += b.z; return *this; }
  Vector &operator-=(const Vector &b) { x -= b.x; y -= b.y; z -= b.z; return *this; }
  Vector &operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
  // Exact comparison with no tolerance: -0 equals 0, and a NaN makes two vectors unequal.
  bool operator==(const Vector &b) const { return x == b.x && y == b.y && z == b.z; }
  bool operator!=(const Vector &b) const { return !(*this == b); }
  float lengthSqr() const { return x * x + y * y + z * z; }
  float length() const { return std::sqrt(lengthSqr()); }
};
inline Vector operator*(float s, const Vector &v) { return v * s; }
inline float dot(const Vector &a, const Vector &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// The order of the arguments sets the sign: (1,0,0) and (0,1,0) give (0,0,1), swapped they give
// (0,0,-1).
inline Vector cross(const Vector &a, const Vector &b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// (3,0,4) has length 5 and becomes (0.6, 0, 0.8). A zero vector comes back unchanged instead of
// being divided by zero, so callers cannot count on unit length.
inline Vector normalize(const Vector &v) {
  float l = v.length();
  return l > 0 ? v / l : v;
}
// A failed comparison picks b, so a NaN in a is dropped while a NaN in b is kept.
inline Vector componentMin(const Vector &a, const Vector &b) {
  return {a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.z < b.z ? a.z : b.z};
}
// Treats a NaN as componentMin does: b's component wins whenever the comparison fails.
inline Vector componentMax(const Vector &a, const Vector &b) {
  return {a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y, a.z > b.z ? a.z : b.z};
}

struct Color {
  float r = 0, g = 0, b = 0;
  Color() = default;
  Color(float r_, float g_, float b_) : r(r_), g(g_), b(b_) {}
  // Grey of one value; explicit, so that a plain float does not turn into a colour unasked.
  explicit Color(float v) : r(v), g(v), b(v) {}
  float &operator[](int i) { return (&r)[i]; }
  float operator[](int i) const { return (&r)[i]; }
  Color operator+(const Color &o) const { return {r + o.r, g + o.g, b + o.b}; }
  Color operator-(const Color &o) const { return {r - o.r, g - o.g, b - o.b}; }
  Color operator*(const Color &o) const { return {r * o.r, g * o.g, b * o.b}; }
  Color operator*(float s) const { return {r * s, g * s, b * s}; }
  Color operator/(float s) const { return {r / s, g / s, b / s}; }
  Color &operator+=(const Color &o) { r += o.r; g += o.g; b += o.b; return *this; }
  Color &operator-=(const Color &o) { r -= o.r; g -= o.g; b -= o.b; return *this; }
  Color &operator*=(const Color &o) { r *= o.r; g *= o.g; b *= o.b; return *this; }
  Color &operator*=(float s) { r *= s; g *= s; b *= s; return *this; }
  // Exact comparison of the three floats; a NaN makes two colours unequal.
  bool operator==(const Color &o) const { return r == o.r && g == o.g && b == o.b; }
  bool operator!=(const Color &o) const { return !(*this == o); }
  // The plain mean of the channels, without luminance weights: (0.2, 0.4, 0.9) gives 0.5.
  float intensity() const { return (r + g + b) * (1.0f / 3.0f); }
  float maxComponent() const { return r > g ? (r > b ? r : b) : (g > b ? g : b); }
  // Each channel becomes 1 - c; a result below 0 becomes 0 (no upper clamp).
  static Color whiteComplement(const Color &c) {
    // 0.25 becomes 0.75, 1.5 gives -0.5 and so 0, and -0.5 gives 1.5.
    auto f = [](float v) { float w = 1.0f - v; return w < 0.0f ? 0.0f : w; };
    return {f(c.r), f(c.g), f(c.b)};
  }
};
inline Color operator*(float s, const Color &c) { return c * s; }

// A colour with one alpha value, 0 by default. Sums and scaling treat alpha like a fourth channel.
struct AColor {
  Color color;
  float alpha = 0;
  AColor() = default;
  AColor(const Color &c, float a) : color(c), alpha(a) {}
  AColor(float r, float g, float b, float a) : color(r, g, b), alpha(a) {}
  bool operator==(const AColor &o) const { return color == o.color && alpha == o.alpha; }
  bool operator!=(const AColor &o) const { return !(*this == o); }
  AColor operator+(const AColor &o) const { return {color + o.color, alpha + o.alpha}; }
  AColor operator*(float s) const { return {color * s, alpha * s}; }
  AColor &operator+=(const AColor &o) { color += o.color; alpha += o.alpha; return *this; }
};

// Three column vectors.
struct Matrix {
  // f[i] is a column, not a row; the default is the identity.
  Vector f[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  Matrix() = default;
  Matrix(const Vector &a, const Vector &b, const Vector &c) : f{a, b, c} {}
  static Matrix identity() { return Matrix(); }
  static Matrix zero() { return Matrix({0, 0, 0}, {0, 0, 0}, {0, 0, 0}); }
  Vector &operator[](int i) { return f[i]; }
  const Vector &operator[](int i) const { return f[i]; }
  // The sum of the columns, weighted by the components of v.
  Vector operator*(const Vector &v) const { return f[0] * v.x + f[1] * v.y + f[2] * v.z; }
  // Each column of m is transformed by this matrix, so (A * B) * v equals A * (B * v) up to
  // rounding: the right factor acts first.
  Matrix operator*(const Matrix &m) const { return {(*this) * m.f[0], (*this) * m.f[1], (*this) * m.f[2]}; }
  bool operator==(const Matrix &m) const { return f[0] == m.f[0] && f[1] == m.f[1] && f[2] == m.f[2]; }
  bool operator!=(const Matrix &m) const { return !(*this == m); }
  float determinant() const { return dot(f[0], cross(f[1], f[2])); }
  Matrix transposed() const {
    return {{f[0].x, f[1].x, f[2].x}, {f[0].y, f[1].y, f[2].y}, {f[0].z, f[1].z, f[2].z}};
  }
  // Inverse; a singular matrix gives the zero matrix.
  Matrix inverse() const {
    float d = determinant();
    // Only an exact zero counts as singular; a tiny determinant still goes on to the division and
    // gives large entries.
    if (d == 0.0f) return zero();
    // These are the rows of the inverse. For columns (2,0,0), (0,4,0), (0,0,5) the determinant is
    // 40 and r0 is (20,0,0) / 40 = (0.5,0,0).
    Vector r0 = cross(f[1], f[2]) / d, r1 = cross(f[2], f[0]) / d, r2 = cross(f[0], f[1]) / d;
    // The constructor takes columns, so the rows just computed have to be transposed.
    return Matrix(r0, r1, r2).transposed();
  }
};

// A matrix followed by an offset vector.
struct Transform {
  Matrix m;
  Vector offs;
  Transform() = default;
  Transform(const Matrix &m_, const Vector &o) : m(m_), offs(o) {}
  static Transform identity() { return Transform(); }
  Vector transformPoint(const Vector &p) const { return m * p + offs; }
  Vector transformVector(const Vector &v) const { return m * v; }
  Vector operator*(const Vector &p) const { return transformPoint(p); }
  // Applies t first and then this transform: m * (t.m * p + t.offs) + offs, multiplied out.
  Transform operator*(const Transform &t) const { return {m * t.m, m * t.offs + offs}; }
  bool operator==(const Transform &t) const { return m == t.m && offs == t.offs; }
  bool operator!=(const Transform &t) const { return !(*this == t); }
  Transform inverse() const {
    Matrix im = m.inverse();
    // Solves q = m * p + offs for p. With a scale of 2 and offset (4,0,0) the inverse has scale
    // 0.5 and offset (-2,0,0), which takes (6,0,0) back to (1,0,0).
    return {im, -(im * offs)};
  }
};

}  // namespace LmUtils
