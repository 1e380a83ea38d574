// Meshes, texture mappings, surfaces and boxes.
#include <cmath>
#include <memory>

#include "rhino/on_geometry.h"

// Implements meshes, texture mappings, plane and sphere surfaces, and breps made of plane
// surfaces. The create functions here go into the class ids of the concrete types. A mapping is
// prepared by one of the Set calls and then evaluated per vertex by the mesh, which stores the
// result in its own texture coordinates or in a cache keyed by mapping id. Surfaces and breps
// produce new meshes that the caller owns. Transform overrides change their own data first and
// finish with ON_Geometry::Transform, which handles the user data.
static ON_Object* CreateMesh() { return new ON_Mesh(); }
static ON_Object* CreateTextureMapping() { return new ON_TextureMapping(); }
static ON_Object* CreatePlaneSurface() { return new ON_PlaneSurface(); }
static ON_Object* CreateRevSurface() { return new ON_RevSurface(); }
static ON_Object* CreateBrep() { return new ON_Brep(); }

// Base classes such as this one and ON_Surface pass a null create function; the concrete classes
// pass one of the functions above. The second name is the parent class.
const ON_ClassId ON_Geometry::m_ON_Geometry_class_id("ON_Geometry", "ON_Object", nullptr,
                                                     "4ED7D4DA-E947-11D3-BFE5-0010830122F0");
const ON_ClassId ON_TextureMapping::m_ON_TextureMapping_class_id("ON_TextureMapping", "ON_Object",
                                                                 CreateTextureMapping,
                                                                 "32EC997A-C3BF-4AE5-AB19-FD572B8AD554");
const ON_ClassId ON_Mesh::m_ON_Mesh_class_id("ON_Mesh", "ON_Geometry", CreateMesh,
                                             "4ED7D4E4-E947-11D3-BFE5-0010830122F0");
const ON_ClassId ON_Surface::m_ON_Surface_class_id("ON_Surface", "ON_Geometry", nullptr,
                                                   "4ED7D4E1-E947-11D3-BFE5-0010830122F0");
const ON_ClassId ON_PlaneSurface::m_ON_PlaneSurface_class_id("ON_PlaneSurface", "ON_Surface", CreatePlaneSurface,
                                                             "4ED7D4DF-E947-11D3-BFE5-0010830122F0");
const ON_ClassId ON_RevSurface::m_ON_RevSurface_class_id("ON_RevSurface", "ON_Surface", CreateRevSurface,
                                                         "A16220D3-163B-11D4-8000-0010830122F0");
const ON_ClassId ON_Brep::m_ON_Brep_class_id("ON_Brep", "ON_Geometry", CreateBrep,
                                             "60B5DBC5-E660-11D3-BFE4-0010830122F0");

const ON_ClassId* ON_Geometry::ClassId() const { return &m_ON_Geometry_class_id; }
bool ON_Geometry::Transform(const ON_Xform& xform) {
  TransformUserData(xform);
  return true;
}

// ---------------------------------------------------------------------------
// Texture mappings

const ON_ClassId* ON_TextureMapping::ClassId() const { return &m_ON_TextureMapping_class_id; }

ON_TextureMapping::TYPE ON_TextureMapping::TypeFromInt(int i) {
  // The range is checked before the cast, so an unknown number becomes no_mapping, which Evaluate
  // refuses.
  return (i >= 0 && i <= 5) ? static_cast<TYPE>(i) : no_mapping;
}

// The transform that takes world points to the unit cube [0,1]^3 of the
// plane's frame scaled by the intervals.
static bool FrameToUnitBox(const ON_Plane& plane, const ON_Interval& dx, const ON_Interval& dy, const ON_Interval& dz,
                           ON_Xform& xform) {
  // A zero-length interval would cause a division by zero below. On failure xform is not written.
  if (!plane.IsValid() || dx.Length() == 0.0 || dy.Length() == 0.0 || dz.Length() == 0.0) return false;
  ON_Xform world_to_plane;
  world_to_plane.Rotation(plane, ON_Plane::World_xy);
  ON_Xform box;
  box.Identity();
  const ON_Interval* iv[3] = {&dx, &dy, &dz};
  for (int i = 0; i < 3; ++i) {
    // For the interval [2, 6] the scale is 0.25 and the offset -0.5, so 2 maps to 0, 4 to 0.5 and
    // 6 to 1.
    box.m_xform[i][i] = 1.0 / iv[i]->Length();
    box.m_xform[i][3] = -iv[i]->m_t[0] / iv[i]->Length();
  }
  // The change to plane coordinates has to come first, because the intervals are measured along
  // the plane's axes.
  xform = box * world_to_plane;
  return true;
}

bool ON_TextureMapping::SetPlaneMapping(const ON_Plane& plane, const ON_Interval& dx, const ON_Interval& dy,
                                        const ON_Interval& dz) {
  ON_Xform x;
  // Building into a local transform leaves the previous mapping intact when the plane or an
  // interval is refused.
  if (!FrameToUnitBox(plane, dx, dy, dz, x)) return false;
  m_type = plane_mapping;
  m_Pxyz = x;
  // Normals get the rotation without the interval scaling, so a long thin box does not change
  // which axis dominates.
  m_Nxyz.Rotation(plane, ON_Plane::World_xy);
  m_uvw.Identity();
  return true;
}

bool ON_TextureMapping::SetBoxMapping(const ON_Plane& plane, const ON_Interval& dx, const ON_Interval& dy,
                                      const ON_Interval& dz) {
  // Box and plane mappings share the same transforms; they differ in how Evaluate picks the
  // coordinates.
  if (!SetPlaneMapping(plane, dx, dy, dz)) return false;
  m_type = box_mapping;
  return true;
}

bool ON_TextureMapping::SetSphereMapping(const ON_Sphere& sphere) {
  if (!sphere.IsValid()) return false;
  m_type = sphere_mapping;
  // The radius is not scaled in: u and v come from angles, and the third coordinate stays a
  // distance in model units.
  m_Pxyz.Rotation(sphere.plane, ON_Plane::World_xy);
  m_Nxyz = m_Pxyz;
  m_uvw.Identity();
  return true;
}

bool ON_TextureMapping::SetCylinderMapping(const ON_Plane& plane, double radius, double height) {
  // The radius is checked but does not enter the transforms, because u depends on the angle alone.
  if (!plane.IsValid() || !(radius > 0.0) || height == 0.0) return false;
  m_type = cylinder_mapping;
  ON_Xform r;
  r.Rotation(plane, ON_Plane::World_xy);
  ON_Xform s;
  // Scaling z by 1 / height makes v run from 0 at the plane to 1 at the full height. x and y keep
  // model units, so the third coordinate is the distance from the axis.
  s.Scale(1.0, 1.0, 1.0 / height);
  m_Pxyz = s * r;
  m_Nxyz = r;
  m_uvw.Identity();
  return true;
}

bool ON_TextureMapping::SetSurfaceParameterMapping() {
  m_type = srfp_mapping;
  m_Pxyz.Identity();
  m_Nxyz.Identity();
  m_uvw.Identity();
  return true;
}

// Takes P into mapping space, derives coordinates by type and applies m_uvw last. The normal
// matters just for box mapping and srf_param just for surface parameter mapping. *T is written on
// success alone.
bool ON_TextureMapping::Evaluate(const ON_3dPoint& P, const ON_3dVector& N, ON_3dPoint* T,
                                 const ON_3dPoint* srf_param) const {
  if (!T) return false;
  ON_3dPoint t;
  const ON_3dPoint p = m_Pxyz * P;
  switch (m_type) {
    case srfp_mapping:
      t = srf_param ? *srf_param : ON_3dPoint(0, 0, 0);
      break;
    case plane_mapping:
      t = p;
      break;
    case sphere_mapping: {
      double r = ON_3dVector(p).Length();
      double u = std::atan2(p.y, p.x) / (2.0 * ON_PI);
      // atan2 gives -0.5 to 0.5 of a turn; shifting the negative half makes u run from 0 to 1. The
      // direction (0, -1) gives -0.25 and becomes 0.75.
      if (u < 0.0) u += 1.0;
      // Clamping guards asin against a ratio that rounding pushed just past 1, which would give
      // NaN. v is 0 at the south pole, 0.5 at the equator and 1 at the north pole; the center,
      // which has no direction, gets 0.5.
      double v = r > 0.0 ? 0.5 + std::asin(std::fmax(-1.0, std::fmin(1.0, p.z / r))) / ON_PI : 0.5;
      t.Set(u, v, r);
      break;
    }
    case cylinder_mapping: {
      double u = std::atan2(p.y, p.x) / (2.0 * ON_PI);
      if (u < 0.0) u += 1.0;
      t.Set(u, p.z, std::sqrt(p.x * p.x + p.y * p.y));
      break;
    }
    case box_mapping: {
      // Project along the normal's dominant axis of the box frame.
      ON_3dVector n = m_Nxyz * N;
      double ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
      // The two coordinates across the dominant axis become u and v, and the one along it goes
      // third. A normal of (0.9, 0.1, 0.2) therefore yields (y, z, x). Ties favour z, then x.
      // Magnitudes are compared, so the normal need not be unit length.
      if (az >= ax && az >= ay) t.Set(p.x, p.y, p.z);
      else if (ax >= ay) t.Set(p.y, p.z, p.x);
      else t.Set(p.x, p.z, p.y);
      break;
    }
    default:
      return false;
  }
  *T = m_uvw * t;
  return true;
}

// The returned pointer refers to an element of the array, so do not hold it while channels are
// added or removed.
const ON_MappingChannel* ON_MappingRef::MappingChannel(int id) const {
  for (int i = 0; i < m_mapping_channels.Count(); ++i)
    if (m_mapping_channels[i].m_mapping_channel_id == id) return &m_mapping_channels[i];
  return nullptr;
}
// An id that exists is redirected to the new mapping and its object transform reset, so adding
// through here keeps channel ids unique.
bool ON_MappingRef::AddMappingChannel(int id, const ON_UUID& mapping_id) {
  for (int i = 0; i < m_mapping_channels.Count(); ++i)
    if (m_mapping_channels[i].m_mapping_channel_id == id) {
      m_mapping_channels[i].m_mapping_id = mapping_id;
      m_mapping_channels[i].m_object_xform.Identity();
      return true;
    }
  ON_MappingChannel& mc = m_mapping_channels.AppendNew();
  mc.m_mapping_channel_id = id;
  mc.m_mapping_id = mapping_id;
  return true;
}
bool ON_MappingRef::DeleteMappingChannel(int id) {
  for (int i = 0; i < m_mapping_channels.Count(); ++i)
    if (m_mapping_channels[i].m_mapping_channel_id == id) {
      // Removing shifts the later elements, so the loop must stop here; unique ids mean there is
      // nothing more to look for.
      m_mapping_channels.Remove(i);
      return true;
    }
  return false;
}
const ON_MappingRef* ON_ObjectRenderingAttributes::MappingRef(const ON_UUID& plugin_id) const {
  for (int i = 0; i < m_mappings.Count(); ++i)
    if (m_mappings[i].m_plugin_id == plugin_id) return &m_mappings[i];
  return nullptr;
}
// Finds the entry for the plug-in or creates it. The result is not null, which AddMappingChannel
// below relies on. The pointer refers into m_mappings and may dangle once another entry is added.
ON_MappingRef* ON_ObjectRenderingAttributes::AddMappingRef(const ON_UUID& plugin_id) {
  for (int i = 0; i < m_mappings.Count(); ++i)
    if (m_mappings[i].m_plugin_id == plugin_id) return &m_mappings[i];
  ON_MappingRef& r = m_mappings.AppendNew();
  r.m_plugin_id = plugin_id;
  return &r;
}
bool ON_ObjectRenderingAttributes::AddMappingChannel(const ON_UUID& plugin_id, int id, const ON_UUID& mapping_id) {
  return AddMappingRef(plugin_id)->AddMappingChannel(id, mapping_id);
}

// ---------------------------------------------------------------------------
// ON_Mesh

const ON_ClassId* ON_Mesh::ClassId() const { return &m_ON_Mesh_class_id; }

ON_Mesh::ON_Mesh(int face_capacity, int vertex_capacity, bool bHasVertexNormals, bool bHasTextureCoordinates) {
  // Reserve sets capacity and not the count, so the mesh still starts empty and the flags do not
  // by themselves give it normals or texture coordinates.
  m_F.Reserve(face_capacity);
  m_V.Reserve(vertex_capacity);
  if (bHasVertexNormals) m_N.Reserve(vertex_capacity);
  if (bHasTextureCoordinates) m_T.Reserve(vertex_capacity);
}

bool ON_MeshFace::IsValid(int vertex_count) const {
  for (int k = 0; k < 4; ++k)
    if (vi[k] < 0 || vi[k] >= vertex_count) return false;
  // A triangle is stored with its third index repeated, so (0, 1, 2, 2) is valid. Other repeats
  // are refused: (0, 1, 2, 0) is neither a triangle nor a proper quad.
  return vi[0] != vi[1] && vi[1] != vi[2] && vi[0] != vi[2] && (vi[2] == vi[3] || (vi[3] != vi[0] && vi[3] != vi[1]));
}

bool ON_Mesh::IsValid() const {
  if (m_V.Count() < 3 || m_F.Count() < 1) return false;
  // Normals and texture coordinates are optional, but when present there must be one per vertex,
  // since they share the vertex index.
  if (m_N.Count() && m_N.Count() != m_V.Count()) return false;
  if (m_T.Count() && m_T.Count() != m_V.Count()) return false;
  for (int i = 0; i < m_F.Count(); ++i)
    if (!m_F[i].IsValid(m_V.Count())) return false;
  return true;
}

ON_BoundingBox ON_Mesh::BoundingBox() const {
  ON_BoundingBox b;
  // Passing false for the first vertex starts the box at that point, so nothing from the default
  // box leaks into the result.
  for (int i = 0; i < m_V.Count(); ++i) b.Set(ON_3dPoint(m_V[i]), i > 0);
  return b;
}

// Order matters: vertices move first, because the face normals are recomputed from them.
// Coordinates are computed in double and stored back as float.
bool ON_Mesh::Transform(const ON_Xform& xform) {
  for (int i = 0; i < m_V.Count(); ++i) m_V[i] = ON_3fPoint(xform * ON_3dPoint(m_V[i]));
  if (m_N.Count()) {
    // normals transform with the inverse transpose
    ON_Xform n = xform.Inverse();
    // Transposing moves the translation into the bottom row, which the vector product ignores. A
    // singular xform makes Inverse return zeros, and the normals then become zero vectors.
    n.Transpose();
    for (int i = 0; i < m_N.Count(); ++i) {
      ON_3dVector v = n * ON_3dVector(m_N[i]);
      v.Unitize();
      m_N[i] = ON_3fVector(v);
    }
  }
  if (m_FN.Count()) ComputeFaceNormals();
  // Cached coordinates were computed from the old vertex positions, so they are dropped rather
  // than moved.
  m_TC.Empty();
  return ON_Geometry::Transform(xform);
}

void ON_Mesh::Destroy() {
  m_V.Destroy();
  m_F.Destroy();
  m_N.Destroy();
  m_FN.Destroy();
  m_T.Destroy();
  m_S.Destroy();
  m_TC.Destroy();
  // Clearing the tag goes with clearing m_T: it records which mapping produced those coordinates.
  m_Ttag = ON_nil_uuid;
}

int ON_Mesh::QuadCount() const {
  int n = 0;
  for (int i = 0; i < m_F.Count(); ++i) n += m_F[i].IsQuad() ? 1 : 0;
  return n;
}
int ON_Mesh::TriangleCount() const { return m_F.Count() - QuadCount(); }

bool ON_Mesh::SetVertex(int i, const ON_3dPoint& p) {
  if (i < 0) return false;
  // An index past the end grows the array to i + 1, so a loop counting up from 0 appends. When
  // indices are skipped, the caller has to fill them later.
  if (i >= m_V.Count()) m_V.SetCount(i + 1);
  m_V[i] = ON_3fPoint(p);
  return true;
}
bool ON_Mesh::SetVertexNormal(int i, const ON_3dVector& n) {
  if (i < 0) return false;
  if (i >= m_N.Count()) m_N.SetCount(i + 1);
  ON_3dVector u = n;
  // The input may have any length. A zero vector cannot be unitized and is stored as it is.
  u.Unitize();
  m_N[i] = ON_3fVector(u);
  return true;
}
bool ON_Mesh::SetTextureCoord(int i, double s, double t) {
  if (i < 0) return false;
  if (i >= m_T.Count()) m_T.SetCount(i + 1);
  m_T[i] = ON_2fPoint(static_cast<float>(s), static_cast<float>(t));
  return true;
}
// Repeating the last index is how a face marks itself as a triangle.
bool ON_Mesh::SetTriangle(int fi, int a, int b, int c) { return SetQuad(fi, a, b, c, c); }
// Vertex indices are stored unchecked, so faces may be set before their vertices exist; IsValid
// checks the range later.
bool ON_Mesh::SetQuad(int fi, int a, int b, int c, int d) {
  if (fi < 0) return false;
  if (fi >= m_F.Count()) m_F.SetCount(fi + 1);
  ON_MeshFace& f = m_F[fi];
  f.vi[0] = a;
  f.vi[1] = b;
  f.vi[2] = c;
  f.vi[3] = d;
  return true;
}

// Returns false when there was no quad to split, which is not an error. Triangles keep their
// relative order, and a split quad puts its two halves in its place, so face indices after it
// shift by one.
bool ON_Mesh::ConvertQuadsToTriangles() {
  if (QuadCount() == 0) return false;
  // Read before m_F is replaced, because afterwards the old face normals no longer line up with
  // the faces.
  const bool hadFN = HasFaceNormals();
  ON_SimpleArray<ON_MeshFace> faces;
  // A quad becomes two faces, so the total grows by one per quad: 10 faces with 4 quads make 14.
  faces.Reserve(m_F.Count() + QuadCount());
  const int vc = m_V.Count();
  auto dist2 = [&](int a, int b) {
    if (a < 0 || b < 0 || a >= vc || b >= vc) return 0.0;
    ON_3dVector d = ON_3dPoint(m_V[a]) - ON_3dPoint(m_V[b]);
    return d.LengthSquared();
  };
  for (int i = 0; i < m_F.Count(); ++i) {
    const ON_MeshFace f = m_F[i];
    if (f.IsTriangle()) {
      faces.Append(f);
      continue;
    }
    ON_MeshFace t0, t1;
    // Splits along the shorter diagonal, with ties going to 0-2. For corners (0,0), (4,0), (5,1),
    // (1,1) the squared lengths are 10 for 1-3 and 26 for 0-2, giving triangles 0-1-3 and 1-2-3.
    // Both halves keep the quad's winding, so normals do not flip.
    if (dist2(f.vi[1], f.vi[3]) < dist2(f.vi[0], f.vi[2])) {
      // split along 1-3
      t0.vi[0] = f.vi[0], t0.vi[1] = f.vi[1], t0.vi[2] = t0.vi[3] = f.vi[3];
      t1.vi[0] = f.vi[1], t1.vi[1] = f.vi[2], t1.vi[2] = t1.vi[3] = f.vi[3];
    } else {
      // split along 0-2
      t0.vi[0] = f.vi[0], t0.vi[1] = f.vi[1], t0.vi[2] = t0.vi[3] = f.vi[2];
      t1.vi[0] = f.vi[0], t1.vi[1] = f.vi[2], t1.vi[2] = t1.vi[3] = f.vi[3];
    }
    faces.Append(t0);
    faces.Append(t1);
  }
  m_F = faces;
  if (hadFN) ComputeFaceNormals();
  else m_FN.Empty();
  return true;
}

// Newell normal of a face (its length is twice the face's area).
static ON_3dVector FaceAreaNormal(const ON_Mesh& mesh, const ON_MeshFace& f) {
  // Sums over the edges of the outline, so it also gives an average normal for a quad that is not
  // flat. For the unit square (0,0), (1,0), (1,1), (0,1), the edge from (1,1) to (0,1) adds 2 to z
  // and the others nothing, so the result is (0, 0, 2).
  const int n = f.IsTriangle() ? 3 : 4;
  ON_3dVector v(0, 0, 0);
  for (int k = 0; k < n; ++k) {
    int a = f.vi[k], b = f.vi[(k + 1) % n];
    if (a < 0 || b < 0 || a >= mesh.m_V.Count() || b >= mesh.m_V.Count()) return ON_3dVector(0, 0, 0);
    ON_3dPoint p(mesh.m_V[a]), q(mesh.m_V[b]);
    v.x += (p.y - q.y) * (p.z + q.z);
    v.y += (p.z - q.z) * (p.x + q.x);
    v.z += (p.x - q.x) * (p.y + q.y);
  }
  return v;
}

// Keeps one normal per face even when some fail: a degenerate face gets a zero vector and turns
// the result false.
bool ON_Mesh::ComputeFaceNormals() {
  m_FN.SetCount(m_F.Count());
  bool ok = true;
  for (int i = 0; i < m_F.Count(); ++i) {
    ON_3dVector n = FaceAreaNormal(*this, m_F[i]);
    if (!n.Unitize()) {
      n = ON_3dVector(0, 0, 0);
      ok = false;
    }
    m_FN[i] = ON_3fVector(n);
  }
  return ok;
}

bool ON_Mesh::ComputeVertexNormals() {
  const int vc = m_V.Count();
  if (vc == 0 || m_F.Count() == 0) return false;
  // Sums are kept in double and rounded to float once at the end.
  std::vector<ON_3dVector> acc(static_cast<size_t>(vc), ON_3dVector(0, 0, 0));
  for (int i = 0; i < m_F.Count(); ++i) {
    const ON_MeshFace& f = m_F[i];
    ON_3dVector n = FaceAreaNormal(*this, f);
    const int k = f.IsTriangle() ? 3 : 4;
    // Adding the unscaled normal weights faces by area, so a face of area 2 counts twice as much
    // as one of area 1 at a shared vertex. The index test prevents a write outside acc.
    for (int j = 0; j < k; ++j)
      if (f.vi[j] >= 0 && f.vi[j] < vc) acc[static_cast<size_t>(f.vi[j])] += n;
  }
  // From here the normals are filled completely, so a false result after this point still leaves
  // one unit normal per vertex.
  m_N.SetCount(vc);
  bool ok = true;
  for (int i = 0; i < vc; ++i) {
    ON_3dVector n = acc[static_cast<size_t>(i)];
    if (!n.Unitize()) {
      n = ON_3dVector(0, 0, 1);  // a vertex of no face, or of degenerate faces only
      ok = false;
    }
    m_N[i] = ON_3fVector(n);
  }
  return ok;
}

bool ON_Mesh::UnitizeVertexNormals() {
  bool ok = true;
  // Unitize stands first so that it runs for the remaining normals after one has failed; with the
  // operands swapped, the loop would stop doing work.
  for (int i = 0; i < m_N.Count(); ++i) ok = m_N[i].Unitize() && ok;
  return ok;
}

// Evaluates the mapping per vertex, first applying mesh_xform when given, so the mapping sees
// positions where the object stands. A failure can leave out partly filled, which is why both
// callers pass a local array.
static bool ComputeMappedCoordinates(const ON_Mesh& mesh, const ON_TextureMapping& mapping, const ON_Xform* mesh_xform,
                                     ON_SimpleArray<ON_3fPoint>& out) {
  const int vc = mesh.m_V.Count();
  out.SetCount(vc);
  ON_Xform nx;
  if (mesh_xform) {
    // Normals need the inverse transpose to stay perpendicular under uneven scaling. They are not
    // made unit length again, as Evaluate just compares their components.
    nx = mesh_xform->Inverse();
    nx.Transpose();
  }
  const bool has_n = mesh.HasVertexNormals();
  for (int i = 0; i < vc; ++i) {
    ON_3dPoint p(mesh.m_V[i]);
    // A mesh without vertex normals uses +Z, which affects box mapping alone.
    ON_3dVector n = has_n ? ON_3dVector(mesh.m_N[i]) : ON_3dVector(0, 0, 1);
    if (mesh_xform) {
      p = *mesh_xform * p;
      n = nx * n;
    }
    ON_3dPoint srfp(0, 0, 0);
    // Surface parameter mapping reads the mesh's current texture coordinates here. Without one per
    // vertex it gets the zero point.
    if (mesh.m_T.Count() == vc) srfp.Set(mesh.m_T[i].x, mesh.m_T[i].y, 0.0);
    ON_3dPoint t;
    if (!mapping.Evaluate(p, n, &t, &srfp)) return false;
    out[i] = ON_3fPoint(t);
  }
  return true;
}

bool ON_Mesh::SetTextureCoordinates(const ON_TextureMapping& mapping, const ON_Xform* mesh_xform, bool bLazy) {
  // Lazy mode keeps the coordinates when the tag names the same mapping. A nil id does not count
  // as a match, since unrelated mappings can share it.
  if (bLazy && HasTextureCoordinates() && ON_UuidIsNotNil(mapping.m_mapping_id) && m_Ttag == mapping.m_mapping_id)
    return true;
  ON_SimpleArray<ON_3fPoint> t;
  // The coordinates are complete before m_T is touched, so a failed mapping leaves the old ones
  // and their tag in place. It also matters because the computation may read m_T.
  if (!ComputeMappedCoordinates(*this, mapping, mesh_xform, t)) return false;
  m_T.SetCount(t.Count());
  for (int i = 0; i < t.Count(); ++i) m_T[i] = ON_2fPoint(t[i].x, t[i].y);
  m_Ttag = mapping.m_mapping_id;
  return true;
}

const ON_TextureCoordinates* ON_Mesh::SetCachedTextureCoordinates(const ON_TextureMapping& mapping,
                                                                  const ON_Xform* mesh_xform, bool bLazy) {
  // A null transform is recorded as the identity, so passing null and passing an identity matrix
  // hit the same cache entry.
  ON_Xform mx = mesh_xform ? *mesh_xform : ON_Xform();
  ON_TextureCoordinates* tc = nullptr;
  for (int i = 0; i < m_TC.Count(); ++i)
    if (m_TC[i].m_mapping_id == mapping.m_mapping_id) tc = &m_TC[i];
  // Reuse needs an exactly equal transform and a matching vertex count; otherwise the entry found
  // is recalculated in place.
  if (tc && bLazy && tc->m_mesh_xform == mx && tc->m_T.Count() == m_V.Count()) return tc;
  ON_SimpleArray<ON_3fPoint> t;
  if (!ComputeMappedCoordinates(*this, mapping, mesh_xform, t)) return nullptr;
  // Appended after the computation succeeded, so a failure leaves no half-filled entry. The
  // returned pointer refers into m_TC and may dangle when another mapping is cached or the mesh is
  // transformed.
  if (!tc) tc = &m_TC.AppendNew();
  tc->m_mapping_id = mapping.m_mapping_id;
  tc->m_mesh_xform = mx;
  // Plane and surface parameter mappings are marked as two-dimensional; for the other types the
  // third coordinate is kept as meaningful, such as the distance from a sphere's center.
  tc->m_dim = (mapping.m_type == ON_TextureMapping::plane_mapping ||
               mapping.m_type == ON_TextureMapping::srfp_mapping)
                  ? 2
                  : 3;
  tc->m_T = t;
  return tc;
}

const ON_TextureCoordinates* ON_Mesh::CachedTextureCoordinates(const ON_UUID& mapping_id) const {
  // An entry whose count differs from the vertex count is stale and is passed over.
  for (int i = 0; i < m_TC.Count(); ++i)
    if (m_TC[i].m_mapping_id == mapping_id && m_TC[i].m_T.Count() == m_V.Count()) return &m_TC[i];
  return nullptr;
}

// ---------------------------------------------------------------------------
// Surfaces

const ON_ClassId* ON_Surface::ClassId() const { return &m_ON_Surface_class_id; }
const ON_ClassId* ON_PlaneSurface::ClassId() const { return &m_ON_PlaneSurface_class_id; }

ON_PlaneSurface::ON_PlaneSurface(const ON_Plane& plane) : m_plane(plane) {}

bool ON_PlaneSurface::IsValid() const {
  return m_plane.IsValid() && m_domain[0].IsIncreasing() && m_domain[1].IsIncreasing() &&
         m_extents[0].IsIncreasing() && m_extents[1].IsIncreasing();
}
// Changes the parameter range and not the shape: the same rectangle is then addressed by other
// numbers. The negated test also refuses NaN bounds.
bool ON_PlaneSurface::SetDomain(int dir, double t0, double t1) {
  if (!(t0 < t1)) return false;
  m_domain[dir ? 1 : 0].Set(t0, t1);
  return true;
}
bool ON_PlaneSurface::SetExtents(int dir, ON_Interval extents, bool bSyncDomain) {
  if (!extents.IsIncreasing()) return false;
  m_extents[dir ? 1 : 0] = extents;
  // Syncing makes surface parameters equal to plane coordinates. Without it the old domain is
  // stretched over the new extents.
  if (bSyncDomain) m_domain[dir ? 1 : 0] = extents;
  return true;
}
ON_3dPoint ON_PlaneSurface::PointAt(double s, double t) const {
  // Domain to fraction to extents: with domain [0, 1] and extents [0, 10], s = 0.25 becomes x =
  // 2.5.
  double x = m_extents[0].ParameterAt(m_domain[0].NormalizedParameterAt(s));
  double y = m_extents[1].ParameterAt(m_domain[1].NormalizedParameterAt(t));
  return m_plane.PointAt(x, y);
}
ON_3dVector ON_PlaneSurface::NormalAt(double, double) const { return m_plane.zaxis; }
bool ON_PlaneSurface::GetSurfaceSize(double* width, double* height) const {
  // The sizes are written even when the surface is invalid, so the return value has to be checked.
  if (width) *width = m_extents[0].Length();
  if (height) *height = m_extents[1].Length();
  return IsValid();
}
ON_BoundingBox ON_PlaneSurface::BoundingBox() const {
  ON_BoundingBox b;
  // The low bit of i picks the end along x and the high bit the end along y, which visits the four
  // corners.
  for (int i = 0; i < 4; ++i) b.Set(m_plane.PointAt(m_extents[0][i & 1], m_extents[1][i >> 1]), i > 0);
  return b;
}
bool ON_PlaneSurface::Transform(const ON_Xform& xform) {
  // keep extents: transform the plane's frame
  ON_Plane p = m_plane;
  // The copy protects m_plane, because ON_Plane::Transform overwrites its frame even when the
  // result is degenerate.
  if (!p.Transform(xform)) return false;
  m_plane = p;
  return ON_Geometry::Transform(xform);
}
// The density is ignored, since one quad represents a flat rectangle exactly. Returns null for an
// invalid surface; otherwise the caller owns the mesh.
ON_Mesh* ON_PlaneSurface::CreateMesh(int) const {
  if (!IsValid()) return nullptr;
  auto* mesh = new ON_Mesh(1, 4, true, true);
  // The corners run counterclockwise around zaxis, so the quad's winding agrees with the normals
  // set below.
  const double uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int i = 0; i < 4; ++i) {
    mesh->SetVertex(i, m_plane.PointAt(m_extents[0].ParameterAt(uv[i][0]), m_extents[1].ParameterAt(uv[i][1])));
    mesh->SetVertexNormal(i, m_plane.zaxis);
    mesh->SetTextureCoord(i, uv[i][0], uv[i][1]);
    // m_S holds parameters in the surface's own domain, while the texture coordinates run from 0
    // to 1.
    mesh->m_S.Append(ON_2dPoint(m_domain[0].ParameterAt(uv[i][0]), m_domain[1].ParameterAt(uv[i][1])));
  }
  mesh->SetQuad(0, 0, 1, 2, 3);
  return mesh;
}

const ON_ClassId* ON_RevSurface::ClassId() const { return &m_ON_RevSurface_class_id; }
ON_BoundingBox ON_RevSurface::BoundingBox() const {
  ON_BoundingBox b;
  const ON_3dPoint c = m_sphere.Center();
  const double r = m_sphere.radius;
  // Covers the full sphere regardless of the angle ranges.
  b.Set(c - ON_3dVector(r, r, r), false);
  b.Set(c + ON_3dVector(r, r, r), true);
  return b;
}
bool ON_RevSurface::Transform(const ON_Xform& xform) {
  // similarity transforms only: the radius scales with the first axis
  ON_3dPoint c = xform * m_sphere.Center();
  // Measured on the old axis, so it must come before the plane is replaced. Nothing in m_sphere
  // changes until the new frame has proved valid.
  double r = (xform * m_sphere.plane.xaxis).Length() * m_sphere.radius;
  ON_Plane p = m_sphere.plane;
  if (!p.Transform(xform)) return false;
  m_sphere.plane = p;
  m_sphere.plane.SetOrigin(c);
  m_sphere.radius = r;
  return ON_Geometry::Transform(xform);
}
// Direction 0 is longitude and a nonzero one is latitude, both in radians; PointAt uses them
// directly without rescaling.
ON_Interval ON_RevSurface::Domain(int dir) const { return dir ? m_t : m_angle; }
bool ON_RevSurface::SetDomain(int dir, double t0, double t1) {
  if (!(t0 < t1)) return false;
  (dir ? m_t : m_angle).Set(t0, t1);
  return true;
}
ON_3dPoint ON_RevSurface::PointAt(double s, double t) const { return m_sphere.PointAt(s, t); }
ON_3dVector ON_RevSurface::NormalAt(double s, double t) const { return m_sphere.NormalAt(s, t); }
bool ON_RevSurface::GetSurfaceSize(double* width, double* height) const {
  if (!m_sphere.IsValid()) return false;
  // Width is the length of the equator and height the arc from pole to pole, both for the full
  // sphere. Unlike the plane surface, nothing is written when the sphere is invalid.
  if (width) *width = 2.0 * ON_PI * m_sphere.radius;
  if (height) *height = ON_PI * m_sphere.radius;
  return true;
}
bool ON_RevSurface::IsSphere(ON_Sphere* sphere) const {
  if (sphere) *sphere = m_sphere;
  return m_sphere.IsValid();
}
ON_Mesh* ON_RevSurface::CreateMesh(int density) const {
  if (!m_sphere.IsValid()) return nullptr;
  // At least 8 steps around also keeps nv at 4 or more, so the two pole rows are distinct. A
  // density of 8 gives 45 vertices and 32 faces, 16 of them triangles.
  const int nu = density < 8 ? 8 : density;  // around
  const int nv = nu / 2;                     // pole to pole
  auto* mesh = new ON_Mesh(nu * nv, (nu + 1) * (nv + 1), true, true);
  int vi = 0;
  for (int j = 0; j <= nv; ++j) {
    const double v = static_cast<double>(j) / nv;
    const double lat = m_t.ParameterAt(v);
    // The last column repeats the position of the first for a full turn, so that u can reach 1 at
    // the seam instead of jumping back to 0. Pole vertices are repeated in the same way, with a
    // different u for each.
    for (int i = 0; i <= nu; ++i) {
      const double u = static_cast<double>(i) / nu;
      const double lon = m_angle.ParameterAt(u);
      mesh->SetVertex(vi, m_sphere.PointAt(lon, lat));
      mesh->SetVertexNormal(vi, m_sphere.NormalAt(lon, lat));
      mesh->SetTextureCoord(vi, u, v);
      mesh->m_S.Append(ON_2dPoint(lon, lat));
      ++vi;
    }
  }
  int fi = 0;
  for (int j = 0; j < nv; ++j)
    for (int i = 0; i < nu; ++i) {
      // Rows hold nu + 1 vertices, so a and b lie on the lower row, with d above a and c above b.
      // With nu = 8, face (0, 0) has a = 0, b = 1, c = 10, d = 9.
      const int a = j * (nu + 1) + i, b = a + 1, c = a + nu + 2, d = a + nu + 1;
      // In this row a and b coincide at the pole, so a quad would have an edge of no length;
      // dropping b leaves the triangle with the same winding.
      if (j == 0) mesh->SetTriangle(fi++, a, c, d);            // south pole row
      else if (j == nv - 1) mesh->SetTriangle(fi++, a, b, c);  // north pole row
      else mesh->SetQuad(fi++, a, b, c, d);
    }
  return mesh;
}

// ---------------------------------------------------------------------------
// ON_Brep

const ON_ClassId* ON_Brep::ClassId() const { return &m_ON_Brep_class_id; }
ON_BoundingBox ON_Brep::BoundingBox() const {
  ON_BoundingBox b;
  // Union skips invalid boxes, so such a face does not disturb the result.
  for (int i = 0; i < m_faces.Count(); ++i) b.Union(m_faces[i].BoundingBox());
  return b;
}
bool ON_Brep::Transform(const ON_Xform& xform) {
  for (int i = 0; i < m_faces.Count(); ++i)
    if (!m_faces[i].Transform(xform)) return false;
  // The stored box corners describe the untransformed box, so the shortcut flag cannot stay set,
  // even for a plain move.
  m_bIsBox = false;
  return ON_Geometry::Transform(xform);
}
// Accepts two opposite corners in any order. Returns null if the box has no thickness along some
// axis or a coordinate is NaN; otherwise the caller owns the brep.
ON_Brep* ON_Brep::NewBox(const ON_3dPoint& a, const ON_3dPoint& b) {
  ON_3dPoint mn(std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z));
  ON_3dPoint mx(std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z));
  if (!(mn.x < mx.x && mn.y < mx.y && mn.z < mx.z)) return nullptr;
  auto* brep = new ON_Brep();
  const ON_3dVector X(1, 0, 0), Y(0, 1, 0), Z(0, 0, 1);
  struct Face {
    ON_3dPoint o;
    ON_3dVector x, y;
    double w, h;
  };
  const double dx = mx.x - mn.x, dy = mx.y - mn.y, dz = mx.z - mn.z;
  // Each frame starts at a corner from which x and y run along the face, ordered so that x cross y
  // points out of the box. For the bottom, Y cross X is -Z. Swapping the axes of an entry would
  // turn that face inside out, and w and h must be swapped along with them.
  const Face faces[6] = {
      {mn, Y, X, dy, dx},                            // bottom, normal -Z
      {ON_3dPoint(mn.x, mn.y, mx.z), X, Y, dx, dy},  // top, +Z
      {mn, X, Z, dx, dz},                            // front, -Y
      {ON_3dPoint(mx.x, mx.y, mn.z), -X, Z, dx, dz}, // back, +Y
      {ON_3dPoint(mn.x, mx.y, mn.z), -Y, Z, dy, dz}, // left, -X
      {ON_3dPoint(mx.x, mn.y, mn.z), Y, Z, dy, dz},  // right, +X
  };
  for (const Face& f : faces) {
    ON_PlaneSurface s(ON_Plane(f.o, f.x, f.y));
    // Syncing the domains makes parameters lengths along the edges, starting at 0.
    s.SetExtents(0, ON_Interval(0, f.w), true);
    s.SetExtents(1, ON_Interval(0, f.h), true);
    brep->m_faces.Append(s);
  }
  brep->m_bIsBox = true;
  brep->m_box_min = mn;
  brep->m_box_max = mx;
  return brep;
}
// Joins the face meshes without sharing vertices, so edges stay sharp because each face keeps its
// own normals. A box gives 24 vertices and 6 quads. Returns null without faces; otherwise the
// caller owns the mesh.
ON_Mesh* ON_Brep::CreateMesh() const {
  if (m_faces.Count() == 0) return nullptr;
  auto* mesh = new ON_Mesh();
  for (int i = 0; i < m_faces.Count(); ++i) {
    std::unique_ptr<ON_Mesh> m(m_faces[i].CreateMesh(1));
    // An invalid face yields no mesh and is left out; the others are still joined.
    if (!m) continue;
    // Taken before appending, because the face's local indices have to be shifted by the vertices
    // already present: the second face of a box starts at 4, so its quad becomes 4, 5, 6, 7.
    const int base = mesh->m_V.Count();
    for (int k = 0; k < m->m_V.Count(); ++k) {
      mesh->m_V.Append(m->m_V[k]);
      // Relies on the plane mesh having one normal and one texture coordinate per vertex, so the
      // three arrays stay in step.
      mesh->m_N.Append(m->m_N[k]);
      mesh->m_T.Append(m->m_T[k]);
    }
    for (int k = 0; k < m->m_F.Count(); ++k) {
      ON_MeshFace f = m->m_F[k];
      for (int& v : f.vi) v += base;
      mesh->m_F.Append(f);
    }
  }
  return mesh;
}
