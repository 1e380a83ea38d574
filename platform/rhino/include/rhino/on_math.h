// Geometry library subset, part 2: points, vectors, intervals, boxes,
// transforms, planes and spheres.
#pragma once

#include "rhino/on_base.h"

class ON_3dVector;
class ON_Xform;

class ON_2dPoint {
 public:
  double x = 0, y = 0;
  ON_2dPoint() = default;
  ON_2dPoint(double xx, double yy) : x(xx), y(yy) {}
};
typedef ON_2dPoint ON_2dVector;

class ON_2fPoint {
 public:
  float x = 0, y = 0;
  ON_2fPoint() = default;
  ON_2fPoint(float xx, float yy) : x(xx), y(yy) {}
  bool operator==(const ON_2fPoint& o) const { return x == o.x && y == o.y; }
};

class ON_3fPoint;
class ON_3fVector;

class ON_3dPoint {
 public:
  double x = 0, y = 0, z = 0;
  ON_3dPoint() = default;
  ON_3dPoint(double xx, double yy, double zz) : x(xx), y(yy), z(zz) {}
  explicit ON_3dPoint(const double* p) : x(p[0]), y(p[1]), z(p[2]) {}
  ON_3dPoint(const ON_3fPoint& p);
  explicit ON_3dPoint(const ON_3dVector& v);
  static const ON_3dPoint Origin;
  static const ON_3dPoint UnsetPoint;

  double& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
  double operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
  bool operator==(const ON_3dPoint& o) const { return x == o.x && y == o.y && z == o.z; }
  bool operator!=(const ON_3dPoint& o) const { return !(*this == o); }
  ON_3dPoint& operator+=(const ON_3dVector& v);
  ON_3dPoint& operator-=(const ON_3dVector& v);
  ON_3dPoint& operator*=(double s) {
    x *= s;
    y *= s;
    z *= s;
    return *this;
  }
  ON_3dPoint operator*(double s) const { return ON_3dPoint(x * s, y * s, z * s); }
  ON_3dPoint operator/(double s) const { return ON_3dPoint(x / s, y / s, z / s); }
  ON_3dPoint operator+(const ON_3dPoint& p) const { return ON_3dPoint(x + p.x, y + p.y, z + p.z); }
  ON_3dPoint operator+(const ON_3dVector& v) const;
  ON_3dPoint operator-(const ON_3dVector& v) const;
  ON_3dVector operator-(const ON_3dPoint& p) const;
  void Set(double xx, double yy, double zz) {
    x = xx;
    y = yy;
    z = zz;
  }
  double DistanceTo(const ON_3dPoint& p) const;
  bool IsValid() const;
  void Transform(const ON_Xform& xform);
};

class ON_3dVector {
 public:
  double x = 0, y = 0, z = 0;
  ON_3dVector() = default;
  ON_3dVector(double xx, double yy, double zz) : x(xx), y(yy), z(zz) {}
  explicit ON_3dVector(const double* v) : x(v[0]), y(v[1]), z(v[2]) {}
  ON_3dVector(const ON_3fVector& v);
  explicit ON_3dVector(const ON_3dPoint& p) : x(p.x), y(p.y), z(p.z) {}
  static const ON_3dVector ZeroVector;
  static const ON_3dVector XAxis;
  static const ON_3dVector YAxis;
  static const ON_3dVector ZAxis;

  double& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
  double operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
  bool operator==(const ON_3dVector& o) const { return x == o.x && y == o.y && z == o.z; }
  bool operator!=(const ON_3dVector& o) const { return !(*this == o); }
  ON_3dVector operator-() const { return ON_3dVector(-x, -y, -z); }
  ON_3dVector operator+(const ON_3dVector& v) const { return ON_3dVector(x + v.x, y + v.y, z + v.z); }
  ON_3dVector operator-(const ON_3dVector& v) const { return ON_3dVector(x - v.x, y - v.y, z - v.z); }
  ON_3dVector operator*(double s) const { return ON_3dVector(x * s, y * s, z * s); }
  ON_3dVector operator/(double s) const { return ON_3dVector(x / s, y / s, z / s); }
  double operator*(const ON_3dVector& v) const { return x * v.x + y * v.y + z * v.z; }  // dot product
  ON_3dVector& operator+=(const ON_3dVector& v) {
    x += v.x;
    y += v.y;
    z += v.z;
    return *this;
  }
  ON_3dVector& operator-=(const ON_3dVector& v) {
    x -= v.x;
    y -= v.y;
    z -= v.z;
    return *this;
  }
  ON_3dVector& operator*=(double s) {
    x *= s;
    y *= s;
    z *= s;
    return *this;
  }
  void Set(double xx, double yy, double zz) {
    x = xx;
    y = yy;
    z = zz;
  }
  double Length() const;
  double LengthSquared() const { return x * x + y * y + z * z; }
  // Scales the vector to unit length; false (vector unchanged) for a zero vector.
  bool Unitize();
  ON_3dVector UnitVector() const;
  bool IsZero() const { return x == 0 && y == 0 && z == 0; }
  bool IsTiny(double tiny_tol = ON_ZERO_TOLERANCE) const;
  bool IsValid() const;
  bool IsUnitVector() const;
  // Makes this a unit vector perpendicular to v; false for a zero v.
  bool PerpendicularTo(const ON_3dVector& v);
  void Reverse() {
    x = -x;
    y = -y;
    z = -z;
  }
  void Transform(const ON_Xform& xform);
};
ON_3dVector operator*(double s, const ON_3dVector& v);
ON_3dVector ON_CrossProduct(const ON_3dVector& a, const ON_3dVector& b);
double ON_DotProduct(const ON_3dVector& a, const ON_3dVector& b);

class ON_3fPoint {
 public:
  float x = 0, y = 0, z = 0;
  ON_3fPoint() = default;
  ON_3fPoint(float xx, float yy, float zz) : x(xx), y(yy), z(zz) {}
  explicit ON_3fPoint(const ON_3dPoint& p)
      : x(static_cast<float>(p.x)), y(static_cast<float>(p.y)), z(static_cast<float>(p.z)) {}
  bool operator==(const ON_3fPoint& o) const { return x == o.x && y == o.y && z == o.z; }
  bool operator!=(const ON_3fPoint& o) const { return !(*this == o); }
  float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
  float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
};

class ON_3fVector {
 public:
  float x = 0, y = 0, z = 0;
  ON_3fVector() = default;
  ON_3fVector(float xx, float yy, float zz) : x(xx), y(yy), z(zz) {}
  explicit ON_3fVector(const ON_3dVector& v)
      : x(static_cast<float>(v.x)), y(static_cast<float>(v.y)), z(static_cast<float>(v.z)) {}
  bool operator==(const ON_3fVector& o) const { return x == o.x && y == o.y && z == o.z; }
  bool operator!=(const ON_3fVector& o) const { return !(*this == o); }
  float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
  float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
  double Length() const;
  bool Unitize();
};

class ON_4dPoint {
 public:
  double x = 0, y = 0, z = 0, w = 1;
  ON_4dPoint() = default;
  ON_4dPoint(double xx, double yy, double zz, double ww) : x(xx), y(yy), z(zz), w(ww) {}
};

// A closed interval [m_t[0], m_t[1]].
class ON_Interval {
 public:
  double m_t[2] = {0, 0};
  ON_Interval() = default;
  ON_Interval(double t0, double t1) : m_t{t0, t1} {}
  double& operator[](int i) { return m_t[i ? 1 : 0]; }
  double operator[](int i) const { return m_t[i ? 1 : 0]; }
  bool operator==(const ON_Interval& o) const { return m_t[0] == o.m_t[0] && m_t[1] == o.m_t[1]; }
  bool operator!=(const ON_Interval& o) const { return !(*this == o); }
  void Set(double t0, double t1) {
    m_t[0] = t0;
    m_t[1] = t1;
  }
  double Min() const { return m_t[0] < m_t[1] ? m_t[0] : m_t[1]; }
  double Max() const { return m_t[0] < m_t[1] ? m_t[1] : m_t[0]; }
  double Mid() const { return 0.5 * (m_t[0] + m_t[1]); }
  double Length() const { return m_t[1] - m_t[0]; }
  // (1 - t) * m_t[0] + t * m_t[1]
  double ParameterAt(double t) const { return (1.0 - t) * m_t[0] + t * m_t[1]; }
  double NormalizedParameterAt(double t) const;
  bool IsIncreasing() const { return m_t[0] < m_t[1]; }
  bool IsValid() const;
};

class ON_BoundingBox {
 public:
  ON_3dPoint m_min{1, 1, 1};
  ON_3dPoint m_max{-1, -1, -1};
  ON_BoundingBox() = default;
  ON_BoundingBox(const ON_3dPoint& mn, const ON_3dPoint& mx) : m_min(mn), m_max(mx) {}
  bool IsValid() const { return m_min.x <= m_max.x && m_min.y <= m_max.y && m_min.z <= m_max.z; }
  void Destroy() {
    m_min = ON_3dPoint(1, 1, 1);
    m_max = ON_3dPoint(-1, -1, -1);
  }
  // Grows the box by p (bGrowBox) or makes it the box of p alone.
  bool Set(const ON_3dPoint& p, bool bGrowBox);
  void Union(const ON_BoundingBox& b);
  ON_3dPoint Center() const { return (m_min + m_max) * 0.5; }
  ON_3dVector Diagonal() const { return m_max - m_min; }
  ON_3dPoint Corner(int x_index, int y_index, int z_index) const;
};

// A 4x4 transform acting on column vectors: p' = M p.
class ON_Xform {
 public:
  double m_xform[4][4];
  ON_Xform();                  // identity
  explicit ON_Xform(double d);  // diagonal d, d, d, 1
  explicit ON_Xform(const double m[16]);  // row-major
  static const ON_Xform IdentityTransformation;
  static const ON_Xform ZeroTransformation;

  double* operator[](int i) { return m_xform[i]; }
  const double* operator[](int i) const { return m_xform[i]; }
  bool operator==(const ON_Xform& o) const;
  bool operator!=(const ON_Xform& o) const { return !(*this == o); }
  ON_Xform operator*(const ON_Xform& rhs) const;
  ON_3dPoint operator*(const ON_3dPoint& p) const;    // projective: divides by w
  ON_3dVector operator*(const ON_3dVector& v) const;  // upper 3x3 only
  ON_4dPoint operator*(const ON_4dPoint& p) const;

  void Identity();
  void Zero();
  void Diagonal(double d);
  bool IsIdentity(double zero_tolerance = 0.0) const;
  bool IsValid() const;
  double Determinant() const;
  // Inverts in place; false (unchanged) for a singular transform.
  bool Invert();
  ON_Xform Inverse() const;
  void Transpose();

  void Translation(const ON_3dVector& delta);
  void Translation(double dx, double dy, double dz);
  void Scale(double x_scale, double y_scale, double z_scale);
  void Scale(const ON_3dPoint& fixed_point, double scale_factor);
  // Rotation by an angle (radians) about an axis through a centre.
  void Rotation(double angle, ON_3dVector axis, ON_3dPoint center);
  // The rigid motion that maps plane0's frame onto plane1's frame: its
  // origin to the other origin and its axes to the other axes.
  bool Rotation(const class ON_Plane& plane0, const class ON_Plane& plane1);
  // The transform whose columns are the given frame (x, y, z axes, origin).
  void ColumnsFromFrame(const ON_3dPoint& origin, const ON_3dVector& x, const ON_3dVector& y, const ON_3dVector& z);
};

class ON_PlaneEquation {
 public:
  double x = 0, y = 0, z = 1, d = 0;
  double ValueAt(const ON_3dPoint& p) const { return x * p.x + y * p.y + z * p.z + d; }
};

// An origin and an orthonormal right-handed frame.
class ON_Plane {
 public:
  ON_3dPoint origin{0, 0, 0};
  ON_3dVector xaxis{1, 0, 0};
  ON_3dVector yaxis{0, 1, 0};
  ON_3dVector zaxis{0, 0, 1};
  ON_PlaneEquation plane_equation;

  ON_Plane() = default;
  // Through origin with the given normal; the x axis is chosen perpendicular.
  ON_Plane(const ON_3dPoint& origin, const ON_3dVector& normal);
  // Through origin; x along x_dir; y in the plane of x_dir and y_dir.
  ON_Plane(const ON_3dPoint& origin, const ON_3dVector& x_dir, const ON_3dVector& y_dir);
  // Through three points (see CreateFromPoints).
  ON_Plane(const ON_3dPoint& origin, const ON_3dPoint& x_point, const ON_3dPoint& plane_point);
  static const ON_Plane World_xy;

  bool CreateFromNormal(const ON_3dPoint& origin, const ON_3dVector& normal);
  bool CreateFromFrame(const ON_3dPoint& origin, const ON_3dVector& x_dir, const ON_3dVector& y_dir);
  // Origin at the first point, x axis towards the second, the third in the
  // plane on the positive y side. False for coincident or collinear points.
  bool CreateFromPoints(const ON_3dPoint& origin, const ON_3dPoint& x_point, const ON_3dPoint& plane_point);
  bool IsValid() const;
  const ON_3dPoint& Origin() const { return origin; }
  const ON_3dVector& Xaxis() const { return xaxis; }
  const ON_3dVector& Yaxis() const { return yaxis; }
  const ON_3dVector& Normal() const { return zaxis; }
  void SetOrigin(const ON_3dPoint& p) {
    origin = p;
    UpdateEquation();
  }
  ON_3dPoint PointAt(double s, double t) const { return origin + xaxis * s + yaxis * t; }
  bool ClosestPointTo(const ON_3dPoint& p, double* s, double* t) const;
  double DistanceTo(const ON_3dPoint& p) const;
  bool UpdateEquation();
  bool Transform(const ON_Xform& xform);
  void Flip();
};

class ON_RevSurface;

class ON_Sphere {
 public:
  ON_Plane plane;  // origin is the centre, z axis the polar axis
  double radius = 1.0;
  ON_Sphere() = default;
  ON_Sphere(const ON_3dPoint& center, double r);
  bool IsValid() const;
  bool Create(const ON_3dPoint& center, double r);
  const ON_3dPoint& Center() const { return plane.origin; }
  double Radius() const { return radius; }
  double Diameter() const { return 2.0 * radius; }
  // Point at longitude (0..2pi) and latitude (-pi/2..pi/2).
  ON_3dPoint PointAt(double longitude, double latitude) const;
  ON_3dVector NormalAt(double longitude, double latitude) const;
  // A new surface of revolution of this sphere (or fills the given one).
  ON_RevSurface* RevSurfaceForm(ON_RevSurface* srf = nullptr) const;
};
