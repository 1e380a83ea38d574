// Lights, textures, materials, viewports, attributes, layers, groups and
// settings.
#include <cmath>

#include "rhino/on_geometry.h"

// Each factory returns a fresh heap object that the caller owns. The class records below take
// these functions as arguments, so an object can be made from a record without the caller naming
// its type.
static ON_Object* CreateLight() { return new ON_Light(); }
static ON_Object* CreateTexture() { return new ON_Texture(); }
static ON_Object* CreateMaterial() { return new ON_Material(); }
static ON_Object* CreateViewport() { return new ON_Viewport(); }
static ON_Object* CreateAttributes() { return new ON_3dmObjectAttributes(); }
static ON_Object* CreateLayer() { return new ON_Layer(); }
static ON_Object* CreateGroup() { return new ON_Group(); }

// Each record ties a class name, the name of its base class, a factory and an id together. The
// base is given as text, so the compiler doesn't check it against the real base class. Lights and
// viewports name ON_Geometry here, the other five classes ON_Object.
const ON_ClassId ON_Light::m_ON_Light_class_id("ON_Light", "ON_Geometry", CreateLight,
                                               "85A08513-F383-11D3-BFE7-0010830122F0");
const ON_ClassId ON_Texture::m_ON_Texture_class_id("ON_Texture", "ON_Object", CreateTexture,
                                                   "D6FF106D-329B-4F29-97E2-FD282A618020");
const ON_ClassId ON_Material::m_ON_Material_class_id("ON_Material", "ON_Object", CreateMaterial,
                                                     "60B5DBBC-E660-11D3-BFE4-0010830122F0");
const ON_ClassId ON_Viewport::m_ON_Viewport_class_id("ON_Viewport", "ON_Geometry", CreateViewport,
                                                     "D66E5CCF-EA39-11D3-BFE5-0010830122F0");
const ON_ClassId ON_3dmObjectAttributes::m_ON_3dmObjectAttributes_class_id("ON_3dmObjectAttributes", "ON_Object",
                                                                           CreateAttributes,
                                                                           "A828C015-09F5-477C-8665-F0482F5D6996");
const ON_ClassId ON_Layer::m_ON_Layer_class_id("ON_Layer", "ON_Object", CreateLayer,
                                               "95809813-E985-11D3-BFE5-0010830122F0");
const ON_ClassId ON_Group::m_ON_Group_class_id("ON_Group", "ON_Object", CreateGroup,
                                               "721D9F97-3645-44C4-8BE6-B2CF697D25CE");

// ---------------------------------------------------------------------------
// ON_Light

const ON_ClassId* ON_Light::ClassId() const { return &m_ON_Light_class_id; }
ON_Light::ON_Light() = default;
// The values come from a freshly constructed light, so a default changed in the class applies here
// too. The light's id and index are kept: a reset light is still the same light to whoever refers
// to it.
void ON_Light::Default() {
  ON_Light d;
  ON_UUID id = m_light_id;
  int index = m_light_index;
  m_bOn = d.m_bOn;
  m_style = d.m_style;
  m_intensity = d.m_intensity;
  m_watts = d.m_watts;
  m_ambient = d.m_ambient;
  m_diffuse = d.m_diffuse;
  m_specular = d.m_specular;
  m_direction = d.m_direction;
  m_location = d.m_location;
  m_length = d.m_length;
  m_width = d.m_width;
  m_spot_angle = d.m_spot_angle;
  m_spot_exponent = d.m_spot_exponent;
  m_hotspot = d.m_hotspot;
  m_attenuation = d.m_attenuation;
  m_shadow_intensity = d.m_shadow_intensity;
  m_light_name.Empty();
  m_light_id = id;
  m_light_index = index;
}
// Only the style decides; position, direction, angles and colours are not looked at.
bool ON_Light::IsValid() const { return m_style != ON::unknown_light_style; }
bool ON_Light::IsPointLight() const {
  return m_style == ON::camera_point_light || m_style == ON::world_point_light;
}
bool ON_Light::IsDirectionalLight() const {
  return m_style == ON::camera_directional_light || m_style == ON::world_directional_light;
}
bool ON_Light::IsSpotLight() const { return m_style == ON::camera_spot_light || m_style == ON::world_spot_light; }
bool ON_Light::IsLinearLight() const { return m_style == ON::world_linear_light; }
bool ON_Light::IsRectangularLight() const { return m_style == ON::world_rectangular_light; }
// Camera styles give camera coordinates. Everything else, the linear, rectangular and unknown
// styles included, falls to world coordinates.
ON::coordinate_system ON_Light::CoordinateSystem() const {
  switch (m_style) {
    case ON::camera_directional_light:
    case ON::camera_point_light:
    case ON::camera_spot_light: return ON::camera_cs;
    default: return ON::world_cs;
  }
}
// Maps the light's own coordinate system to dest_cs. It fails when the viewport's GetXform does,
// for instance when a camera light meets a camera whose direction is parallel to its up vector.
bool ON_Light::GetLightXform(const ON_Viewport& vp, ON::coordinate_system dest_cs, ON_Xform& xform) const {
  return vp.GetXform(CoordinateSystem(), dest_cs, xform);
}
// When PerpendicularTo reports failure the x axis is returned, so the caller gets a usable vector
// either way, though then not one related to the direction.
ON_3dVector ON_Light::PerpindicularDirection() const {
  ON_3dVector v;
  if (!v.PerpendicularTo(m_direction)) v = ON_3dVector(1, 0, 0);
  return v;
}
// The first Set starts a new box at the location and the later ones grow it. Linear and
// rectangular lights add the other three corners of the parallelogram: location (0,0,0), length
// (4,0,0) and width (0,2,0) give a box from (0,0,0) to (4,2,0). Other styles stay a single point.
ON_BoundingBox ON_Light::BoundingBox() const {
  ON_BoundingBox b;
  b.Set(m_location, false);
  if (IsLinearLight() || IsRectangularLight()) {
    b.Set(m_location + m_length, true);
    b.Set(m_location + m_width, true);
    b.Set(m_location + m_length + m_width, true);
  }
  return b;
}
// An invalid matrix is refused before any field changes. The location is a point and takes the
// translation; direction, length and width are vectors, which are turned and scaled but not moved.
bool ON_Light::Transform(const ON_Xform& xform) {
  if (!xform.IsValid()) return false;
  m_location = xform * m_location;
  m_direction = xform * m_direction;
  m_length = xform * m_length;
  m_width = xform * m_width;
  return ON_Geometry::Transform(xform);
}
// The angle is stored in degrees, so the radian calls convert and share the range check of the
// degree setter: pi/4 is stored as 45.
bool ON_Light::SetSpotAngleRadians(double a) { return SetSpotAngleDegrees(a * 180.0 / ON_PI); }
double ON_Light::SpotAngleRadians() const { return m_spot_angle * ON_PI / 180.0; }
// Accepts angles above 0 and up to 90 inclusive. The test is written as a negated range so that
// NaN fails it too; a refused value leaves the old angle in place.
bool ON_Light::SetSpotAngleDegrees(double a) {
  if (!(a > 0.0 && a <= 90.0)) return false;
  m_spot_angle = a;
  return true;
}
// There is no upper limit, so infinity would pass the first test and has to be refused by the
// second.
bool ON_Light::SetSpotExponent(double e) {
  if (!(e >= 0.0) || !std::isfinite(e)) return false;
  m_spot_exponent = e;
  return true;
}
bool ON_Light::SetHotSpot(double h) {
  if (!(h >= 0.0 && h <= 1.0)) return false;
  m_hotspot = h;
  return true;
}

// ---------------------------------------------------------------------------
// ON_Texture, ON_Material

const ON_ClassId* ON_Texture::ClassId() const { return &m_ON_Texture_class_id; }
// Turns a plain number into a texture type. A number that is not one of the four listed types
// becomes no_texture_type, so callers don't end up with an enum value that has no name.
ON_Texture::TYPE ON_Texture::TypeFromInt(int i) {
  switch (i) {
    case bitmap_texture:
    case bump_texture:
    case transparency_texture:
    case emap_texture: return static_cast<TYPE>(i);
    default: return no_texture_type;
  }
}
// The bounds are written as numbers, so a mode added outside 0 to 3 would come back as
// no_texture_mode until this test is widened.
ON_Texture::MODE ON_Texture::ModeFromInt(int i) { return (i >= 0 && i <= 3) ? static_cast<MODE>(i) : no_texture_mode; }

const ON_ClassId* ON_Material::ClassId() const { return &m_ON_Material_class_id; }
ON_Material::ON_Material() { Default(); }
// Also run by the constructor, so a new material and a reset one agree on these fields. A reset
// drops all textures along with the colours.
void ON_Material::Default() {
  m_ambient.SetRGB(0, 0, 0);
  m_diffuse.SetRGB(255, 255, 255);
  m_emission.SetRGB(0, 0, 0);
  m_specular.SetRGB(255, 255, 255);
  m_reflection.SetRGB(255, 255, 255);
  m_transparent.SetRGB(255, 255, 255);
  m_index_of_refraction = 1.0;
  m_reflectivity = 0.0;
  m_shine = 0.0;
  m_transparency = 0.0;
  m_textures.Empty();
  m_renderer_library.Empty();
  m_plugin_id = ON_nil_uuid;
}
// The value is clamped to 0 to MaxShine(), and NaN becomes 0 because it fails the first
// comparison. Clamping comes before reversing, so the reversed value stays in range as well: if
// the maximum were 255, a shine of 55 would be stored as 200.
void ON_Material::SetShine(double shine, bool bReverse) {
  if (!(shine >= 0.0)) shine = 0.0;
  if (shine > MaxShine()) shine = MaxShine();
  m_shine = bReverse ? MaxShine() - shine : shine;
}
// Out of range values are clamped, not refused: 1.7 is stored as 1 and -0.2 as 0.
void ON_Material::SetTransparency(double t) { m_transparency = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t); }
void ON_Material::SetReflectivity(double r) { m_reflectivity = r < 0.0 ? 0.0 : (r > 1.0 ? 1.0 : r); }
// Searches behind index i0, so passing the last hit finds the next one; a negative i0 starts at
// the front. With matches at 1 and 4, the calls with -1, 1 and 4 return 1, 4 and -1. A null
// filename and no_texture_type each match everything, and names are compared without regard to
// case.
int ON_Material::FindTexture(const wchar_t* filename, ON_Texture::TYPE type, int i0) const {
  for (int i = i0 < 0 ? 0 : i0 + 1; i < m_textures.Count(); ++i) {
    const ON_Texture& t = m_textures[i];
    if (type != ON_Texture::no_texture_type && t.m_type != type) continue;
    if (filename && t.m_filename.CompareNoCase(filename) != 0) continue;
    return i;
  }
  return -1;
}
int ON_Material::AddTexture(const ON_Texture& tx) {
  m_textures.Append(tx);
  // The id is given to the stored copy; the caller's texture stays as it was. An id that is
  // already set is kept.
  ON_Texture& t = m_textures[m_textures.Count() - 1];
  if (ON_UuidIsNil(t.m_texture_id)) ON_CreateUuid(t.m_texture_id);
  return m_textures.Count() - 1;
}
int ON_Material::AddTexture(const wchar_t* filename, ON_Texture::TYPE type) {
  ON_Texture t;
  t.m_filename = filename;
  t.m_type = type;
  // Goes through the other overload so that the new texture gets its id there.
  return AddTexture(t);
}
int ON_Material::DeleteTexture(const wchar_t* filename, ON_Texture::TYPE type) {
  int n = 0;
  // Walks from the back, because Remove shifts the later entries down. Going forward, deleting
  // index 2 would move the old entry 3 to 2 and the loop would step over it. The filters match as
  // in FindTexture, so a null filename with no_texture_type deletes every texture.
  for (int i = m_textures.Count() - 1; i >= 0; --i) {
    const ON_Texture& t = m_textures[i];
    if (type != ON_Texture::no_texture_type && t.m_type != type) continue;
    if (filename && t.m_filename.CompareNoCase(filename) != 0) continue;
    m_textures.Remove(i);
    ++n;
  }
  return n;
}

// ---------------------------------------------------------------------------
// ON_Viewport

const ON_ClassId* ON_Viewport::ClassId() const { return &m_ON_Viewport_class_id; }

ON_Viewport::ON_Viewport() {
  // The axes are derived from the direction and up vector the members start with, so they must be
  // computed before the camera can be used. For the frustum below, GetCamera35mmLensLength gives
  // 12 * 1 / 0.24 = 50.
  SetCameraFrame();
  SetFrustum(-0.24, 0.24, -0.24, 0.24, 1.0, 1000.0);  // a 50 mm lens at aspect 1
}

// Builds a right-handed set of unit axes: z points against the view direction, x to the right and
// y up. Direction (0,0,-1) with up (0,1,0) gives x (1,0,0), y (0,1,0) and z (0,0,1). The up vector
// need not be perpendicular to the direction, since y is computed anew from z and x.
bool ON_Viewport::SetCameraFrame() {
  ON_3dVector z = -m_CamDir;
  if (!z.Unitize()) return false;
  ON_3dVector x = ON_CrossProduct(m_CamDir, m_CamUp);
  if (!x.Unitize()) return false;
  ON_3dVector y = ON_CrossProduct(z, x);
  if (!y.Unitize()) return false;
  // The members are written only once all three axes exist, so a failure leaves the previous frame
  // whole.
  m_CamX = x;
  m_CamY = y;
  m_CamZ = z;
  return true;
}
// Tests the direction and up vector, not the stored axes. While the two are parallel this returns
// false although an older frame is still held.
bool ON_Viewport::IsValidCamera() const {
  if (!m_CamLoc.IsValid() || !m_CamDir.IsValid() || !m_CamUp.IsValid()) return false;
  return !ON_CrossProduct(m_CamDir, m_CamUp).IsZero() && !m_CamDir.IsZero();
}
// Each pair must be strictly ordered and finite. Only a perspective view needs a positive near
// distance, because its angles are measured by dividing by it; a parallel view may have near at or
// below zero.
bool ON_Viewport::IsValidFrustum() const {
  const double v[6] = {m_frus_left, m_frus_right, m_frus_bottom, m_frus_top, m_frus_near, m_frus_far};
  for (double d : v)
    if (!std::isfinite(d)) return false;
  if (!(m_frus_left < m_frus_right) || !(m_frus_bottom < m_frus_top) || !(m_frus_near < m_frus_far)) return false;
  if (IsPerspectiveProjection() && !(m_frus_near > 0.0)) return false;
  return true;
}
// Only the mode changes and the frustum numbers stay. The two ChangeTo methods also adapt the
// frustum.
bool ON_Viewport::SetProjection(ON::view_projection p) {
  if (p != ON::parallel_view && p != ON::perspective_view) return false;
  m_projection = p;
  return true;
}
bool ON_Viewport::ChangeToParallelProjection(bool) {
  if (IsParallelProjection()) return true;
  // keep the frustum's extent at the target distance
  double d = (m_target_point - m_CamLoc).Length();
  // A target that sits at the camera gives no distance to scale by; the near distance is used
  // instead, which makes s equal to 1 and leaves the extent alone. Otherwise, with near 1 and the
  // target 10 away, a half width of 0.24 becomes 2.4.
  if (!(d > 0.0) || !(m_frus_near > 0.0)) d = m_frus_near;
  double s = d / m_frus_near;
  m_projection = ON::parallel_view;
  return SetFrustum(m_frus_left * s, m_frus_right * s, m_frus_bottom * s, m_frus_top * s, m_frus_near, m_frus_far);
}
bool ON_Viewport::ChangeToPerspectiveProjection(double target_distance, bool, double lens_length) {
  if (IsPerspectiveProjection()) return true;
  m_projection = ON::perspective_view;
  (void)target_distance;
  // A parallel view may have a near distance that perspective cannot use, and the lens setter
  // refuses such a frustum, so it has to be replaced first.
  if (!(m_frus_near > 0.0)) m_frus_near = 1.0;
  return SetCamera35mmLensLength(lens_length);
}
// The axes depend on the direction and up vector alone, so moving the camera needs no new frame.
bool ON_Viewport::SetCameraLocation(const ON_3dPoint& p) {
  if (!p.IsValid()) return false;
  m_CamLoc = p;
  return true;
}
bool ON_Viewport::SetCameraDirection(const ON_3dVector& v) {
  if (!v.IsValid() || v.IsZero()) return false;
  m_CamDir = v;
  SetCameraFrame();  // the previous frame stays while the direction is parallel to the up vector
  return true;
}
bool ON_Viewport::SetCameraUp(const ON_3dVector& v) {
  if (!v.IsValid() || v.IsZero()) return false;
  m_CamUp = v;
  // To change both vectors, call both setters in either order. If the first call finds the new
  // vector parallel to the old other one, the second call rebuilds the frame from the two new
  // ones.
  SetCameraFrame();
  return true;
}
// Each pointer may be null, otherwise it must have room for three doubles. The values are written
// even when the result is false, so check the result before using them.
bool ON_Viewport::GetCameraFrame(double* loc, double* x, double* y, double* z) const {
  for (int i = 0; i < 3; ++i) {
    if (loc) loc[i] = m_CamLoc[i];
    if (x) x[i] = m_CamX[i];
    if (y) y[i] = m_CamY[i];
    if (z) z[i] = m_CamZ[i];
  }
  return IsValidCamera();
}
// Stores the numbers even when they make no valid frustum; the result is the only sign of it.
// Callers that must keep the old frustum have to test before calling.
bool ON_Viewport::SetFrustum(double l, double r, double b, double t, double n, double f) {
  m_frus_left = l;
  m_frus_right = r;
  m_frus_bottom = b;
  m_frus_top = t;
  m_frus_near = n;
  m_frus_far = f;
  return IsValidFrustum();
}
bool ON_Viewport::GetFrustum(double* l, double* r, double* b, double* t, double* n, double* f) const {
  if (l) *l = m_frus_left;
  if (r) *r = m_frus_right;
  if (b) *b = m_frus_bottom;
  if (t) *t = m_frus_top;
  if (n) *n = m_frus_near;
  if (f) *f = m_frus_far;
  return IsValidFrustum();
}
bool ON_Viewport::GetFrustumAspect(double& a) const {
  double w = m_frus_right - m_frus_left, h = m_frus_top - m_frus_bottom;
  if (!(h > 0.0) || !(w > 0.0)) return false;
  a = w / h;
  return true;
}
// Keeps the centre and the smaller half extent, and widens the other side to fit. A frustum with
// half sizes 2 by 1 set to aspect 0.5 becomes 1 by 2. The near distance and the smaller side stay,
// so the lens length stays too.
bool ON_Viewport::SetFrustumAspect(double a) {
  if (!(a > 0.0) || !std::isfinite(a)) return false;
  const double cx = 0.5 * (m_frus_left + m_frus_right), cy = 0.5 * (m_frus_bottom + m_frus_top);
  double hw = 0.5 * (m_frus_right - m_frus_left), hh = 0.5 * (m_frus_top - m_frus_bottom);
  double m = hw < hh ? hw : hh;
  // With one side collapsed the other supplies the size; with both collapsed there is nothing to
  // scale and the call fails.
  if (!(m > 0.0)) m = hw > hh ? hw : hh;
  if (!(m > 0.0)) return false;
  if (a >= 1.0) {
    hh = m;
    hw = m * a;
  } else {
    hw = m;
    hh = m / a;
  }
  return SetFrustum(cx - hw, cx + hw, cy - hh, cy + hh, m_frus_near, m_frus_far);
}
// Unlike SetFrustum, this refuses bad distances before it stores anything. In perspective the
// sides are measured on the near plane, so they must move with it: near going from 1 to 2 turns a
// left side of -0.24 into -0.48.
bool ON_Viewport::SetFrustumNearFar(double n, double f) {
  if (!(n < f) || (IsPerspectiveProjection() && !(n > 0.0))) return false;
  if (IsPerspectiveProjection() && m_frus_near > 0.0) {
    double s = n / m_frus_near;  // keep the angles
    m_frus_left *= s;
    m_frus_right *= s;
    m_frus_bottom *= s;
    m_frus_top *= s;
  }
  m_frus_near = n;
  m_frus_far = f;
  return true;
}
bool ON_Viewport::SetScreenPort(int l, int r, int b, int t, int n, int f) {
  m_port_left = l;
  m_port_right = r;
  m_port_bottom = b;
  m_port_top = t;
  m_port_near = n;
  m_port_far = f;
  // A port may run in either direction, for instance with bottom 600 and top 0. Only an empty
  // width or height is reported as false, and the numbers are stored even then.
  return l != r && b != t;
}
bool ON_Viewport::GetScreenPort(int* l, int* r, int* b, int* t, int* n, int* f) const {
  if (l) *l = m_port_left;
  if (r) *r = m_port_right;
  if (b) *b = m_port_bottom;
  if (t) *t = m_port_top;
  if (n) *n = m_port_near;
  if (f) *f = m_port_far;
  return m_port_left != m_port_right && m_port_bottom != m_port_top;
}
int ON_Viewport::ScreenPortWidth() const { return std::abs(m_port_right - m_port_left); }
int ON_Viewport::ScreenPortHeight() const { return std::abs(m_port_bottom - m_port_top); }
bool ON_Viewport::GetScreenPortAspect(double& a) const {
  int w = ScreenPortWidth(), h = ScreenPortHeight();
  if (w <= 0 || h <= 0) return false;
  // The cast keeps the division from being done in integers: 640 by 480 gives 1.333, not 1.
  a = static_cast<double>(w) / h;
  return true;
}
// Gives half angles in radians, in the order diagonal, vertical, horizontal, and any pointer may
// be null. Only the sizes count, so an off-centre frustum is measured as if it were centred. Half
// sizes of 0.24 at near 1 give about 0.236 for both sides.
bool ON_Viewport::GetCameraAngle(double* hd, double* hv, double* hh) const {
  if (!IsValidFrustum() || !(m_frus_near > 0.0)) return false;
  const double w = 0.5 * (m_frus_right - m_frus_left), h = 0.5 * (m_frus_top - m_frus_bottom);
  if (hh) *hh = std::atan(w / m_frus_near);
  if (hv) *hv = std::atan(h / m_frus_near);
  if (hd) *hd = std::atan(std::sqrt(w * w + h * h) / m_frus_near);
  return true;
}
bool ON_Viewport::GetCamera35mmLensLength(double* lens) const {
  if (!lens || !IsValidFrustum() || !(m_frus_near > 0.0)) return false;
  const double w = 0.5 * (m_frus_right - m_frus_left), h = 0.5 * (m_frus_top - m_frus_bottom);
  // The smaller side sets the lens length, so widening the view to fit a wide window doesn't
  // change it.
  const double m = w < h ? w : h;
  *lens = 12.0 * m_frus_near / m;
  return true;
}
bool ON_Viewport::SetCamera35mmLensLength(double lens) {
  if (!(lens > 0.0) || !std::isfinite(lens) || !IsValidFrustum() || !(m_frus_near > 0.0)) return false;
  const double cx = 0.5 * (m_frus_left + m_frus_right), cy = 0.5 * (m_frus_bottom + m_frus_top);
  const double w = 0.5 * (m_frus_right - m_frus_left), h = 0.5 * (m_frus_top - m_frus_bottom);
  const double m = w < h ? w : h;
  // Solves the formula of GetCamera35mmLensLength for the smaller half side and scales both sides
  // by the same factor, which keeps centre and aspect. With near 1 and a smaller half side of
  // 0.24, a length of 100 wants 0.12, so s is 0.5 and the view narrows.
  const double s = (12.0 * m_frus_near / lens) / m;
  return SetFrustum(cx - w * s, cx + w * s, cy - h * s, cy + h * s, m_frus_near, m_frus_far);
}

// Transform of one coordinate system to world coordinates; false when the
// viewport cannot give it.
static bool ToWorld(const ON_Viewport& vp, ON::coordinate_system cs, ON_Xform& x);

// Maps the frustum to the cube from -1 to 1. The camera looks along its negative z axis, so z =
// -near goes to -1 and z = -far to 1 in both projections.
static bool CameraToClip(const ON_Viewport& vp, ON_Xform& m) {
  double l, r, b, t, n, f;
  if (!vp.GetFrustum(&l, &r, &b, &t, &n, &f)) return false;
  m.Zero();
  if (vp.IsPerspectiveProjection()) {
    m.m_xform[0][0] = 2 * n / (r - l);
    m.m_xform[0][2] = (r + l) / (r - l);
    m.m_xform[1][1] = 2 * n / (t - b);
    m.m_xform[1][2] = (t + b) / (t - b);
    m.m_xform[2][2] = -(f + n) / (f - n);
    m.m_xform[2][3] = -2 * f * n / (f - n);
    // Makes the fourth coordinate the distance in front of the camera. Dividing by it afterwards
    // is what shrinks distant things.
    m.m_xform[3][2] = -1;
  } else {
    m.m_xform[0][0] = 2 / (r - l);
    m.m_xform[0][3] = -(r + l) / (r - l);
    m.m_xform[1][1] = 2 / (t - b);
    m.m_xform[1][3] = -(t + b) / (t - b);
    m.m_xform[2][2] = -2 / (f - n);
    m.m_xform[2][3] = -(f + n) / (f - n);
    m.m_xform[3][3] = 1;
  }
  return true;
}

// Stretches -1 to 1 over the port. With left 0 and right 640 the scale and the shift are both 320,
// so -1 lands on 0 and 1 on 640. A flipped port gives a negative scale: bottom 480 and top 0 send
// y = -1 to 480.
static bool ClipToScreen(const ON_Viewport& vp, ON_Xform& m) {
  int l, r, b, t, n, f;
  vp.GetScreenPort(&l, &r, &b, &t, &n, &f);
  if (l == r || b == t) return false;
  m.Identity();
  m.m_xform[0][0] = 0.5 * (r - l);
  m.m_xform[0][3] = 0.5 * (r + l);
  m.m_xform[1][1] = 0.5 * (t - b);
  m.m_xform[1][3] = 0.5 * (t + b);
  m.m_xform[2][2] = 0.5 * (f - n);
  m.m_xform[2][3] = 0.5 * (f + n);
  return true;
}

static bool ToWorld(const ON_Viewport& vp, ON::coordinate_system cs, ON_Xform& x) {
  ON_Xform cam_to_world;
  // The axes are orthonormal columns with the camera location as origin, so this matrix takes
  // camera coordinates to world directly and needs no inversion.
  cam_to_world.ColumnsFromFrame(vp.CameraLocation(), vp.CameraX(), vp.CameraY(), vp.CameraZ());
  switch (cs) {
    case ON::world_cs: x.Identity(); return true;
    case ON::camera_cs: x = cam_to_world; return vp.IsValidCamera();
    case ON::clip_cs: {
      ON_Xform c2c;
      if (!vp.IsValidCamera() || !CameraToClip(vp, c2c) || !c2c.Invert()) return false;
      // The right-hand matrix acts first: clip goes back to camera, then camera to world.
      x = cam_to_world * c2c;
      return true;
    }
    case ON::screen_cs: {
      ON_Xform c2c, c2s;
      if (!vp.IsValidCamera() || !CameraToClip(vp, c2c) || !ClipToScreen(vp, c2s)) return false;
      // Camera to clip to screen is combined before inverting, so one inversion undoes both steps.
      ON_Xform s2w = c2s * c2c;
      if (!s2w.Invert()) return false;
      x = cam_to_world * s2w;
      return true;
    }
  }
  return false;
}

// Goes through world coordinates, so four systems need only four conversions instead of one for
// each pair. Equal systems give the identity without looking at the camera or frustum, so that
// case succeeds even for an invalid viewport. On failure xform is left untouched.
bool ON_Viewport::GetXform(ON::coordinate_system srcCS, ON::coordinate_system destCS, ON_Xform& xform) const {
  ON_Xform src_to_world, dst_to_world;
  if (srcCS == destCS) {
    xform.Identity();
    return true;
  }
  if (!ToWorld(*this, srcCS, src_to_world) || !ToWorld(*this, destCS, dst_to_world)) return false;
  if (!dst_to_world.Invert()) return false;
  xform = dst_to_world * src_to_world;
  return true;
}

// ---------------------------------------------------------------------------
// Attributes, layers, groups, settings

const ON_ClassId* ON_3dmObjectAttributes::ClassId() const { return &m_ON_3dmObjectAttributes_class_id; }
// As with lights, the values come from a fresh object and the object's id is kept, so references
// to it by id still hold after a reset.
void ON_3dmObjectAttributes::Default() {
  ON_3dmObjectAttributes d;
  ON_UUID id = m_uuid;
  m_name = d.m_name;
  m_url = d.m_url;
  m_layer_index = d.m_layer_index;
  m_material_index = d.m_material_index;
  m_material_source = d.m_material_source;
  m_color = d.m_color;
  m_color_source = d.m_color_source;
  m_mode = d.m_mode;
  m_visible = d.m_visible;
  m_group.Empty();
  m_rendering_attributes = d.m_rendering_attributes;
  m_uuid = id;
}
// The group list acts as a set: negative indices and ones already listed are ignored, so a single
// removal is enough to leave a group.
void ON_3dmObjectAttributes::AddToGroup(int group_index) {
  if (group_index >= 0 && m_group.Search(group_index) < 0) m_group.Append(group_index);
}
void ON_3dmObjectAttributes::RemoveFromGroup(int group_index) {
  int i = m_group.Search(group_index);
  if (i >= 0) m_group.Remove(i);
}

const ON_ClassId* ON_Layer::ClassId() const { return &m_ON_Layer_class_id; }
// The values are spelled out here and not taken from a fresh layer, so a default changed in the
// class must be changed here too.
void ON_Layer::Default() {
  m_name.Empty();
  m_color.SetRGB(0, 0, 0);
  m_rendering_material_index = -1;
  m_bVisible = true;
  m_bLocked = false;
}
// The name is trimmed first, so "  Walls " is stored as "Walls". A name of blanks alone is refused
// and the old one stays.
bool ON_Layer::SetLayerName(const wchar_t* name) {
  ON_wString n(name);
  n.TrimLeftAndRight();
  if (n.IsEmpty()) return false;
  m_name = n;
  return true;
}

const ON_ClassId* ON_Group::ClassId() const { return &m_ON_Group_class_id; }

// Custom units bring their own scale, and a model without units counts as metres. Both are settled
// before UnitScale, which handles the named units: millimetres give 0.001.
double ON_3dmUnitsAndTolerances::MetersPerUnit() const {
  if (m_unit_system == ON::custom_unit_system) return m_custom_unit_scale;
  if (m_unit_system == ON::no_unit_system) return 1.0;
  return ON::UnitScale(m_unit_system, ON::meters);
}
