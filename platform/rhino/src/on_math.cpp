// Points, vectors, intervals, boxes, transforms, planes and spheres.
#include <cmath>

#include "rhino/on_geometry.h"

// Does double-precision geometry arithmetic: points, vectors and intervals feed boxes, 4x4
// transforms, orthonormal planes and spheres. Transforms act on column vectors, so the right-hand
// factor of a product is applied first; points take the translation and the homogeneous divide,
// vectors just the 3x3 part. Planes are built with Unitize and ON_CrossProduct into a right-handed
// frame, and the plane-to-plane Rotation relies on that when it transposes instead of inverting.
// Code that changes a plane's origin or normal has to refresh the stored equation through
// UpdateEquation. A sphere is such a plane plus a radius.
const ON_3dPoint ON_3dPoint::Origin(0, 0, 0);
const ON_3dPoint ON_3dPoint::UnsetPoint(ON_UNSET_VALUE, ON_UNSET_VALUE, ON_UNSET_VALUE);
const ON_3dVector ON_3dVector::ZeroVector(0, 0, 0);
const ON_3dVector ON_3dVector::XAxis(1, 0, 0);
const ON_3dVector ON_3dVector::YAxis(0, 1, 0);
const ON_3dVector ON_3dVector::ZAxis(0, 0, 1);

// ON_UNSET_VALUE is itself a finite double, so isfinite alone would accept UnsetPoint.
static bool IsFiniteValue(double v) { return std::isfinite(v) && v != ON_UNSET_VALUE; }

ON_3dPoint::ON_3dPoint(const ON_3fPoint& p) : x(p.x), y(p.y), z(p.z) {}
ON_3dPoint::ON_3dPoint(const ON_3dVector& v) : x(v.x), y(v.y), z(v.z) {}
ON_3dPoint& ON_3dPoint::operator+=(const ON_3dVector& v) {
  x += v.x;
  y += v.y;
  z += v.z;
  return *this;
}
ON_3dPoint& ON_3dPoint::operator-=(const ON_3dVector& v) {
  x -= v.x;
  y -= v.y;
  z -= v.z;
  return *this;
}
ON_3dPoint ON_3dPoint::operator+(const ON_3dVector& v) const { return ON_3dPoint(x + v.x, y + v.y, z + v.z); }
ON_3dPoint ON_3dPoint::operator-(const ON_3dVector& v) const { return ON_3dPoint(x - v.x, y - v.y, z - v.z); }
ON_3dVector ON_3dPoint::operator-(const ON_3dPoint& p) const { return ON_3dVector(x - p.x, y - p.y, z - p.z); }
double ON_3dPoint::DistanceTo(const ON_3dPoint& p) const { return (*this - p).Length(); }
bool ON_3dPoint::IsValid() const { return IsFiniteValue(x) && IsFiniteValue(y) && IsFiniteValue(z); }
void ON_3dPoint::Transform(const ON_Xform& xform) { *this = xform * *this; }

ON_3dVector::ON_3dVector(const ON_3fVector& v) : x(v.x), y(v.y), z(v.z) {}
double ON_3dVector::Length() const {
  // scaled to avoid overflow
  double a = std::fabs(x), b = std::fabs(y), c = std::fabs(z);
  // Dividing by the largest component keeps the squares near 1. For (3e200, 4e200, 0), m is 4e200,
  // the scaled parts are 0.75 and 1, the root is 1.25 and the result 5e200, whereas squaring 4e200
  // directly would overflow.
  double m = a > b ? (a > c ? a : c) : (b > c ? b : c);
  if (m == 0.0) return 0.0;
  a /= m;
  b /= m;
  c /= m;
  return m * std::sqrt(a * a + b * b + c * c);
}
bool ON_3dVector::Unitize() {
  double len = Length();
  // The negated comparison also rejects a NaN length. The components are untouched on failure, so
  // callers that need a defined result must set one themselves, as UnitVector does.
  if (!(len > 0.0) || !std::isfinite(len)) return false;
  x /= len;
  y /= len;
  z /= len;
  return true;
}
ON_3dVector ON_3dVector::UnitVector() const {
  ON_3dVector v = *this;
  if (!v.Unitize()) v = ZeroVector;
  return v;
}
bool ON_3dVector::IsTiny(double tol) const { return std::fabs(x) <= tol && std::fabs(y) <= tol && std::fabs(z) <= tol; }
bool ON_3dVector::IsValid() const { return IsFiniteValue(x) && IsFiniteValue(y) && IsFiniteValue(z); }
bool ON_3dVector::IsUnitVector() const { return std::fabs(Length() - 1.0) <= 1.0e-8; }
bool ON_3dVector::PerpendicularTo(const ON_3dVector& v) {
  // pick the axis least aligned with v
  double ax = std::fabs(v.x), ay = std::fabs(v.y), az = std::fabs(v.z);
  // The axis with the smallest component of v gives the longest cross product, which keeps Unitize
  // well away from zero length. Ties favour X, then Y: v = (0, 0, 1) picks X and yields (0, 1, 0).
  ON_3dVector a = (ax <= ay && ax <= az) ? ON_3dVector(1, 0, 0) : (ay <= az ? ON_3dVector(0, 1, 0) : ON_3dVector(0, 0, 1));
  ON_3dVector p = ON_CrossProduct(v, a);
  // Fails when v has no usable direction, for example the zero vector, and then leaves this vector
  // as it was.
  if (!p.Unitize()) return false;
  *this = p;
  return true;
}
void ON_3dVector::Transform(const ON_Xform& xform) { *this = xform * *this; }
ON_3dVector operator*(double s, const ON_3dVector& v) { return v * s; }
ON_3dVector ON_CrossProduct(const ON_3dVector& a, const ON_3dVector& b) {
  return ON_3dVector(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
double ON_DotProduct(const ON_3dVector& a, const ON_3dVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

double ON_3fVector::Length() const { return ON_3dVector(*this).Length(); }
bool ON_3fVector::Unitize() {
  ON_3dVector v(*this);
  if (!v.Unitize()) return false;
  *this = ON_3fVector(v);
  return true;
}

double ON_Interval::NormalizedParameterAt(double t) const {
  double len = m_t[1] - m_t[0];
  // A zero-length interval has no meaningful fraction, so it maps to 0 instead of dividing by
  // zero.
  return len != 0.0 ? (t - m_t[0]) / len : 0.0;
}
bool ON_Interval::IsValid() const { return IsFiniteValue(m_t[0]) && IsFiniteValue(m_t[1]); }

bool ON_BoundingBox::Set(const ON_3dPoint& p, bool bGrowBox) {
  // An invalid box has no extent to grow, so the point replaces it even when bGrowBox is set. This
  // lets a loop start from an empty box.
  if (!bGrowBox || !IsValid()) {
    m_min = m_max = p;
    return true;
  }
  if (p.x < m_min.x) m_min.x = p.x;
  if (p.y < m_min.y) m_min.y = p.y;
  if (p.z < m_min.z) m_min.z = p.z;
  if (p.x > m_max.x) m_max.x = p.x;
  if (p.y > m_max.y) m_max.y = p.y;
  if (p.z > m_max.z) m_max.z = p.z;
  return true;
}
void ON_BoundingBox::Union(const ON_BoundingBox& b) {
  if (!b.IsValid()) return;
  if (!IsValid()) {
    *this = b;
    return;
  }
  // The two extreme corners are enough, because Set adjusts the minimum and maximum of x, y and z
  // independently.
  Set(b.m_min, true);
  Set(b.m_max, true);
}
// A nonzero index selects the maximum on that axis and zero the minimum, so (1, 0, 0) gives max x,
// min y, min z.
ON_3dPoint ON_BoundingBox::Corner(int xi, int yi, int zi) const {
  return ON_3dPoint(xi ? m_max.x : m_min.x, yi ? m_max.y : m_min.y, zi ? m_max.z : m_min.z);
}

// ---------------------------------------------------------------------------
// ON_Xform

const ON_Xform ON_Xform::IdentityTransformation;
// Differs from ON_Xform(0.0): Diagonal keeps the bottom right element at 1, while Zero clears that
// one too.
const ON_Xform ON_Xform::ZeroTransformation = [] {
  ON_Xform x;
  x.Zero();
  return x;
}();

ON_Xform::ON_Xform() { Identity(); }
ON_Xform::ON_Xform(double d) { Diagonal(d); }
// The input is row-major: m[3], m[7] and m[11] land in the last column and become the translation.
ON_Xform::ON_Xform(const double m[16]) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m_xform[i][j] = m[4 * i + j];
}
bool ON_Xform::operator==(const ON_Xform& o) const {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (m_xform[i][j] != o.m_xform[i][j]) return false;
  return true;
}
void ON_Xform::Identity() { Diagonal(1.0); }
void ON_Xform::Zero() {
  for (auto& r : m_xform)
    for (double& v : r) v = 0.0;
}
void ON_Xform::Diagonal(double d) {
  Zero();
  m_xform[0][0] = m_xform[1][1] = m_xform[2][2] = d;
  m_xform[3][3] = 1.0;
}
// With (A * B) * p equal to A * (B * p), the right-hand transform acts on the point first. The
// result is built in a separate matrix, so assigning it back to either operand works.
ON_Xform ON_Xform::operator*(const ON_Xform& rhs) const {
  ON_Xform r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += m_xform[i][k] * rhs.m_xform[k][j];
      r.m_xform[i][j] = s;
    }
  return r;
}
ON_3dPoint ON_Xform::operator*(const ON_3dPoint& p) const {
  const double x = m_xform[0][0] * p.x + m_xform[0][1] * p.y + m_xform[0][2] * p.z + m_xform[0][3];
  const double y = m_xform[1][0] * p.x + m_xform[1][1] * p.y + m_xform[1][2] * p.z + m_xform[1][3];
  const double z = m_xform[2][0] * p.x + m_xform[2][1] * p.y + m_xform[2][2] * p.z + m_xform[2][3];
  double w = m_xform[3][0] * p.x + m_xform[3][1] * p.y + m_xform[3][2] * p.z + m_xform[3][3];
  // A zero weight is replaced by 1, so a point sent to infinity returns its undivided coordinates
  // rather than infinities. Affine transforms have w equal to 1 and skip the division.
  if (w == 0.0) w = 1.0;
  return w == 1.0 ? ON_3dPoint(x, y, z) : ON_3dPoint(x / w, y / w, z / w);
}
// Uses neither the last column nor the bottom row, so translation has no effect on directions.
// Normals need the inverse transpose instead, which the caller must pass in.
ON_3dVector ON_Xform::operator*(const ON_3dVector& v) const {
  return ON_3dVector(m_xform[0][0] * v.x + m_xform[0][1] * v.y + m_xform[0][2] * v.z,
                     m_xform[1][0] * v.x + m_xform[1][1] * v.y + m_xform[1][2] * v.z,
                     m_xform[2][0] * v.x + m_xform[2][1] * v.y + m_xform[2][2] * v.z);
}
ON_4dPoint ON_Xform::operator*(const ON_4dPoint& p) const {
  double in[4] = {p.x, p.y, p.z, p.w}, out[4];
  for (int i = 0; i < 4; ++i) out[i] = m_xform[i][0] * in[0] + m_xform[i][1] * in[1] + m_xform[i][2] * in[2] + m_xform[i][3] * in[3];
  return ON_4dPoint(out[0], out[1], out[2], out[3]);
}
bool ON_Xform::IsIdentity(double tol) const {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (std::fabs(m_xform[i][j] - (i == j ? 1.0 : 0.0)) > tol) return false;
  return true;
}
bool ON_Xform::IsValid() const {
  for (const auto& r : m_xform)
    for (double v : r)
      if (!std::isfinite(v)) return false;
  return true;
}
double ON_Xform::Determinant() const {
  // Laplace expansion over 2x2 minors
  const double(&m)[4][4] = m_xform;
  // The s terms are minors of the top two rows and the c terms minors of the bottom two. Each s is
  // paired with the c that uses the remaining two columns, for instance s0 from columns 0 and 1
  // with c5 from columns 2 and 3.
  double s0 = m[0][0] * m[1][1] - m[1][0] * m[0][1];
  double s1 = m[0][0] * m[1][2] - m[1][0] * m[0][2];
  double s2 = m[0][0] * m[1][3] - m[1][0] * m[0][3];
  double s3 = m[0][1] * m[1][2] - m[1][1] * m[0][2];
  double s4 = m[0][1] * m[1][3] - m[1][1] * m[0][3];
  double s5 = m[0][2] * m[1][3] - m[1][2] * m[0][3];
  double c5 = m[2][2] * m[3][3] - m[3][2] * m[2][3];
  double c4 = m[2][1] * m[3][3] - m[3][1] * m[2][3];
  double c3 = m[2][1] * m[3][2] - m[3][1] * m[2][2];
  double c2 = m[2][0] * m[3][3] - m[3][0] * m[2][3];
  double c1 = m[2][0] * m[3][2] - m[3][0] * m[2][2];
  double c0 = m[2][0] * m[3][1] - m[3][0] * m[2][1];
  return s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
}
bool ON_Xform::Invert() {
  // Gauss-Jordan with partial pivoting
  double a[4][8];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      // The left half holds the matrix and the right half the identity. Row operations that turn
      // the left half into the identity turn the right half into the inverse.
      a[i][j] = m_xform[i][j];
      a[i][j + 4] = (i == j) ? 1.0 : 0.0;
    }
  for (int c = 0; c < 4; ++c) {
    int p = c;
    for (int r = c + 1; r < 4; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
    // No usable pivot means the matrix is singular. Work happens in the local array, so m_xform is
    // still intact here.
    if (std::fabs(a[p][c]) < 1.0e-300) return false;
    if (p != c)
      for (int j = 0; j < 8; ++j) std::swap(a[p][j], a[c][j]);
    double d = a[c][c];
    for (int j = 0; j < 8; ++j) a[c][j] /= d;
    for (int r = 0; r < 4; ++r) {
      if (r == c) continue;
      double f = a[r][c];
      if (f == 0.0) continue;
      for (int j = 0; j < 8; ++j) a[r][j] -= f * a[c][j];
    }
  }
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m_xform[i][j] = a[i][j + 4];
  return true;
}
ON_Xform ON_Xform::Inverse() const {
  ON_Xform x = *this;
  // A singular matrix yields the zero matrix, so callers that cannot accept it should use Invert
  // and test its result.
  if (!x.Invert()) x.Zero();
  return x;
}
void ON_Xform::Transpose() {
  // Starting j above the diagonal swaps each pair once; a full loop would swap them back.
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j) std::swap(m_xform[i][j], m_xform[j][i]);
}
void ON_Xform::Translation(const ON_3dVector& d) { Translation(d.x, d.y, d.z); }
void ON_Xform::Translation(double dx, double dy, double dz) {
  Identity();
  m_xform[0][3] = dx;
  m_xform[1][3] = dy;
  m_xform[2][3] = dz;
}
void ON_Xform::Scale(double sx, double sy, double sz) {
  Identity();
  m_xform[0][0] = sx;
  m_xform[1][1] = sy;
  m_xform[2][2] = sz;
}
void ON_Xform::Scale(const ON_3dPoint& c, double s) {
  Scale(s, s, s);
  // The offset c * (1 - s) keeps c fixed. With c.x = 10 and s = 2 it is -10, and 2 * 10 - 10 is 10
  // again.
  m_xform[0][3] = c.x * (1 - s);
  m_xform[1][3] = c.y * (1 - s);
  m_xform[2][3] = c.z * (1 - s);
}
// The angle is in radians and follows the right-hand rule: a quarter turn about Z takes X to Y.
// The axis need not be unit length, and one without a direction leaves the identity.
void ON_Xform::Rotation(double angle, ON_3dVector axis, ON_3dPoint center) {
  Identity();
  if (!axis.Unitize()) return;
  const double c = std::cos(angle), s = std::sin(angle), t = 1.0 - c;
  const double x = axis.x, y = axis.y, z = axis.z;
  double r[3][3] = {{t * x * x + c, t * x * y - s * z, t * x * z + s * y},
                    {t * x * y + s * z, t * y * y + c, t * y * z - s * x},
                    {t * x * z - s * y, t * y * z + s * x, t * z * z + c}};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) m_xform[i][j] = r[i][j];
    // Subtracting the rotated center from the center makes the center a fixed point of the whole
    // transform.
    m_xform[i][3] = center[i] - (r[i][0] * center.x + r[i][1] * center.y + r[i][2] * center.z);
  }
}
// Maps (a, b, c) to o + a * x + b * y + c * z, that is, from frame coordinates to world
// coordinates.
void ON_Xform::ColumnsFromFrame(const ON_3dPoint& o, const ON_3dVector& x, const ON_3dVector& y, const ON_3dVector& z) {
  Identity();
  for (int i = 0; i < 3; ++i) {
    m_xform[i][0] = x[i];
    m_xform[i][1] = y[i];
    m_xform[i][2] = z[i];
    m_xform[i][3] = o[i];
  }
}
bool ON_Xform::Rotation(const ON_Plane& plane0, const ON_Plane& plane1) {
  // M1 * inverse(M0), where Mi maps the world frame onto plane i. The frames
  // are orthonormal, so the inverse of M0's rotation is its transpose.
  Identity();
  // The identity set above is what remains in the matrix when either plane is rejected.
  if (!plane0.IsValid() || !plane1.IsValid()) return false;
  ON_Xform m1;
  m1.ColumnsFromFrame(plane1.origin, plane1.xaxis, plane1.yaxis, plane1.zaxis);
  ON_Xform m0inv;
  const ON_3dVector* a0[3] = {&plane0.xaxis, &plane0.yaxis, &plane0.zaxis};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) m0inv.m_xform[i][j] = (*a0[i])[j];
    // The inverse translation is the origin measured along the plane's own axes and negated, so
    // plane0.origin maps to zero.
    m0inv.m_xform[i][3] = -ON_DotProduct(*a0[i], ON_3dVector(plane0.origin));
  }
  *this = m1 * m0inv;
  return true;
}

// ---------------------------------------------------------------------------
// ON_Plane

const ON_Plane ON_Plane::World_xy;

// The constructors drop the result of the Create calls; IsValid tells afterwards whether the frame
// is usable.
ON_Plane::ON_Plane(const ON_3dPoint& o, const ON_3dVector& n) { CreateFromNormal(o, n); }
ON_Plane::ON_Plane(const ON_3dPoint& o, const ON_3dVector& x, const ON_3dVector& y) { CreateFromFrame(o, x, y); }
ON_Plane::ON_Plane(const ON_3dPoint& o, const ON_3dPoint& x, const ON_3dPoint& p) { CreateFromPoints(o, x, p); }

bool ON_Plane::CreateFromNormal(const ON_3dPoint& o, const ON_3dVector& n) {
  origin = o;
  zaxis = n;
  bool ok = zaxis.Unitize();
  // The x direction is an arbitrary perpendicular: a normal of (0, 0, 1) gives x = (0, 1, 0) and y
  // = (-1, 0, 0), not the world axes. Use CreateFromFrame when the in-plane orientation matters.
  ok = ok && xaxis.PerpendicularTo(zaxis);
  yaxis = ON_CrossProduct(zaxis, xaxis);
  yaxis.Unitize();
  UpdateEquation();
  return ok;
}
// x_dir is kept up to length, while y_dir just selects the plane and its side. With x_dir (2, 0,
// 0) and y_dir (1, 1, 0), the axes become (1, 0, 0), (0, 1, 0) and (0, 0, 1). Parallel directions
// give a zero normal and fail.
bool ON_Plane::CreateFromFrame(const ON_3dPoint& o, const ON_3dVector& x_dir, const ON_3dVector& y_dir) {
  origin = o;
  xaxis = x_dir;
  bool ok = xaxis.Unitize();
  zaxis = ON_CrossProduct(xaxis, y_dir);
  ok = zaxis.Unitize() && ok;
  yaxis = ON_CrossProduct(zaxis, xaxis);
  yaxis.Unitize();
  UpdateEquation();
  return ok && IsValid();
}
bool ON_Plane::CreateFromPoints(const ON_3dPoint& o, const ON_3dPoint& x_point, const ON_3dPoint& plane_point) {
  return CreateFromFrame(o, x_point - o, plane_point - o);
}
bool ON_Plane::IsValid() const {
  if (!origin.IsValid()) return false;
  auto unit = [](const ON_3dVector& v) { return std::fabs(v.Length() - 1.0) <= 1.0e-8; };
  if (!unit(xaxis) || !unit(yaxis) || !unit(zaxis)) return false;
  if (std::fabs(xaxis * yaxis) > 1.0e-8 || std::fabs(yaxis * zaxis) > 1.0e-8 || std::fabs(zaxis * xaxis) > 1.0e-8)
    return false;
  // The triple product is near +1 for a right-handed frame and near -1 for a mirrored one, which
  // is refused.
  return ON_CrossProduct(xaxis, yaxis) * zaxis > 0.0;
}
bool ON_Plane::ClosestPointTo(const ON_3dPoint& p, double* s, double* t) const {
  ON_3dVector v = p - origin;
  // The dot products are plane coordinates because the axes are unit length and perpendicular.
  // Either output pointer may be null.
  if (s) *s = v * xaxis;
  if (t) *t = v * yaxis;
  return true;
}
// Signed: positive on the side zaxis points to, negative behind the plane.
double ON_Plane::DistanceTo(const ON_3dPoint& p) const { return (p - origin) * zaxis; }
bool ON_Plane::UpdateEquation() {
  plane_equation.x = zaxis.x;
  plane_equation.y = zaxis.y;
  plane_equation.z = zaxis.z;
  // Chosen so that the equation is zero on the plane. For the plane z = 5 with normal +Z, d is -5.
  plane_equation.d = -(zaxis.x * origin.x + zaxis.y * origin.y + zaxis.z * origin.z);
  return true;
}
// Moves the origin and the tips of both axes, then rebuilds the frame, so scaling and shear are
// dropped from the axes. The frame is overwritten even on failure; work on a copy to keep the old
// one.
bool ON_Plane::Transform(const ON_Xform& xform) {
  ON_3dPoint o = xform * origin;
  ON_3dPoint px = xform * (origin + xaxis);
  ON_3dPoint py = xform * (origin + yaxis);
  return CreateFromFrame(o, px - o, py - o);
}
void ON_Plane::Flip() {
  // Negating the normal alone would make the frame left-handed; exchanging x and y keeps it
  // right-handed.
  std::swap(xaxis, yaxis);
  zaxis = -zaxis;
  UpdateEquation();
}

// ---------------------------------------------------------------------------
// ON_Sphere

ON_Sphere::ON_Sphere(const ON_3dPoint& center, double r) { Create(center, r); }
bool ON_Sphere::Create(const ON_3dPoint& center, double r) {
  plane = ON_Plane::World_xy;
  plane.SetOrigin(center);
  radius = r;
  // The center and radius are stored before the check, so a false result leaves an invalid sphere
  // behind.
  return IsValid();
}
bool ON_Sphere::IsValid() const { return plane.IsValid() && radius > 0.0 && std::isfinite(radius); }
ON_3dPoint ON_Sphere::PointAt(double lon, double lat) const { return plane.origin + NormalAt(lon, lat) * radius; }
// Angles are in radians: lon turns about zaxis starting at xaxis, and lat runs from the equator
// towards zaxis. The result is unit length as long as the plane's frame is orthonormal.
ON_3dVector ON_Sphere::NormalAt(double lon, double lat) const {
  const double cl = std::cos(lat);
  return plane.xaxis * (cl * std::cos(lon)) + plane.yaxis * (cl * std::sin(lon)) + plane.zaxis * std::sin(lat);
}
// Fills the given surface, or allocates one that the caller owns when srf is null. The two domains
// are the longitude and latitude themselves, so surface parameters can go straight to PointAt. An
// invalid sphere returns null and leaves srf unchanged.
ON_RevSurface* ON_Sphere::RevSurfaceForm(ON_RevSurface* srf) const {
  if (!IsValid()) return nullptr;
  if (!srf) srf = new ON_RevSurface();
  srf->m_sphere = *this;
  srf->m_angle.Set(0.0, 2.0 * ON_PI);
  srf->m_t.Set(-0.5 * ON_PI, 0.5 * ON_PI);
  return srf;
}
