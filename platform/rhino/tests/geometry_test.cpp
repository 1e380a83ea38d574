// Meshes, planes, transforms, viewports and texture mappings.
#include <gtest/gtest.h>

#include <cmath>

#include "rhino/opennurbs.h"

namespace {

// The tolerance is absolute and applies to each coordinate separately. A failure is reported at
// the lines in here, so when a test calls this several times, look at the printed values to tell
// which call failed.
void ExpectNear(const ON_3dPoint& a, const ON_3dPoint& b, double tol = 1e-9) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}
void ExpectNear(const ON_3dVector& a, const ON_3dVector& b, double tol = 1e-9) {
  ExpectNear(ON_3dPoint(a), ON_3dPoint(b), tol);
}

// The points must go round the outline in order, which makes 0-2 and 1-3 the two diagonals.
ON_Mesh Quad(const ON_3dPoint p[4]) {
  ON_Mesh m;
  for (int i = 0; i < 4; ++i) m.SetVertex(i, p[i]);
  m.SetQuad(0, 0, 1, 2, 3);
  return m;
}

TEST(Mesh, QuadsBecomeTwoTrianglesAlongTheShorterDiagonal) {
  // a kite whose 1-3 diagonal is shorter than 0-2
  const ON_3dPoint kite[4] = {{0, 0, 0}, {1, 0.5, 0}, {4, 0, 0}, {1, -0.5, 0}};
  // Diagonal 1-3 is 1 long, from y = 0.5 to y = -0.5; diagonal 0-2 is 4 long.
  ON_Mesh m = Quad(kite);
  // A triangle next to the quad shows that other faces survive: one quad and one triangle become
  // three faces.
  m.SetTriangle(1, 0, 1, 2);
  ASSERT_EQ(m.QuadCount(), 1);
  ASSERT_TRUE(m.ConvertQuadsToTriangles());
  EXPECT_EQ(m.FaceCount(), 3);
  EXPECT_EQ(m.QuadCount(), 0);
  // the split is 1-3: both new triangles hold vertices 1 and 3
  for (int f = 0; f < 2; ++f) {
    // Relies on the two halves being faces 0 and 1. The added triangle 0, 1, 2 lacks vertex 3, so
    // it would fail the check if it were still at index 1.
    const ON_MeshFace& t = m.m_F[f];
    EXPECT_TRUE(t.IsTriangle());
    int has1 = 0, has3 = 0;
    // Stops at three corners because a triangle repeats its third vertex in vi[3], and counting
    // that slot could count vertex 3 twice.
    for (int k = 0; k < 3; ++k) {
      has1 += t.vi[k] == 1;
      has3 += t.vi[k] == 3;
    }
    EXPECT_EQ(has1 + has3, 2) << "face " << f;
  }
  // a mesh without quads is left as it is
  EXPECT_FALSE(m.ConvertQuadsToTriangles());
  EXPECT_EQ(m.FaceCount(), 3);
}

TEST(Mesh, TrianglesKeepTheQuadsOrientation) {
  // Counterclockwise seen from +z, so both halves must have the normal +z. A half with its corners
  // in reverse order would give -z.
  const ON_3dPoint sq[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  ON_Mesh m = Quad(sq);
  m.ConvertQuadsToTriangles();
  ASSERT_TRUE(m.ComputeFaceNormals());
  for (int i = 0; i < m.FaceCount(); ++i) ExpectNear(ON_3dVector(m.m_FN[i]), ON_3dVector(0, 0, 1), 1e-7);
}

TEST(Mesh, VertexNormalsAreAreaWeightedAndUnit) {
  // two faces meeting at an edge: a large one facing +z, a small one facing +x
  ON_Mesh m;
  m.SetVertex(0, ON_3dPoint(0, 0, 0));
  m.SetVertex(1, ON_3dPoint(0, 3, 0));
  m.SetVertex(2, ON_3dPoint(-3, 0, 0));  // z face, area 4.5
  m.SetVertex(3, ON_3dPoint(0, 0, -1));  // x face, area 1.5
  m.SetTriangle(0, 0, 1, 2);
  m.SetTriangle(1, 0, 3, 1);
  ASSERT_TRUE(m.ComputeVertexNormals());
  ASSERT_TRUE(m.HasVertexNormals());
  // Vertex 0 belongs to both faces. Their area normals are (0, 0, 4.5) and (1.5, 0, 0). Without
  // weighting, the result would lean equally towards x and z, so this vertex tells the two methods
  // apart.
  ON_3dVector n0(m.m_N[0]);
  EXPECT_NEAR(n0.Length(), 1.0, 1e-6);
  ON_3dVector expect(1.5, 0, 4.5);  // the two area normals summed
  expect.Unitize();
  ExpectNear(n0, expect, 1e-6);
  // Vertices 2 and 3 belong to one face each and take its normal unchanged.
  ExpectNear(ON_3dVector(m.m_N[2]), ON_3dVector(0, 0, 1), 1e-6);
  ExpectNear(ON_3dVector(m.m_N[3]), ON_3dVector(1, 0, 0), 1e-6);
}

TEST(Mesh, BoxFacesPointOutwards) {
  // The corners are given with the larger one first, so NewBox has to sort them. The box is
  // centred on the origin, which the check below needs.
  std::unique_ptr<ON_Brep> box(ON_Brep::NewBox(ON_3dPoint(1, 2, 3), ON_3dPoint(-1, -2, -3)));
  ASSERT_TRUE(box);
  std::unique_ptr<ON_Mesh> m(box->CreateMesh());
  ASSERT_TRUE(m && m->IsValid());
  EXPECT_EQ(m->FaceCount(), 6);
  m->ComputeFaceNormals();
  for (int i = 0; i < m->FaceCount(); ++i) {
    ON_3dPoint c(0, 0, 0);
    // Adds a quarter of each corner, giving the centre of the face. As the box is centred on the
    // origin, the vector to that centre points outwards, and its dot product with an outward
    // normal is positive.
    for (int k = 0; k < 4; ++k) c = c + ON_3dVector(ON_3dPoint(m->m_V[m->m_F[i].vi[k]])) * 0.25;
    EXPECT_GT(ON_3dVector(c) * ON_3dVector(m->m_FN[i]), 0.0) << "face " << i;
  }
  EXPECT_EQ(ON_Brep::NewBox(ON_3dPoint(0, 0, 0), ON_3dPoint(1, 1, 0)), nullptr);  // no volume
}

TEST(Plane, CreateFromPoints) {
  // `o` becomes the origin, `x` gives the direction of the x axis, and `p` picks the side on which
  // y lies. In the second case x runs along +z and y along +y, so the normal is z cross y, or -x.
  // Where `ok` is false the expected axes are not read.
  struct Case {
    ON_3dPoint o, x, p;
    ON_3dVector xaxis, normal;
    bool ok;
  } cases[] = {
      {{0, 0, 0}, {2, 0, 0}, {5, 3, 0}, {1, 0, 0}, {0, 0, 1}, true},
      {{1, 1, 1}, {1, 1, 4}, {1, 5, 1}, {0, 0, 1}, {-1, 0, 0}, true},
      {{0, 0, 0}, {1, 0, 0}, {5, -1, 0}, {1, 0, 0}, {0, 0, -1}, true},  // third point on the -y side flips
      {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {0, 0, 0}, {0, 0, 0}, false},   // collinear
      {{3, 3, 3}, {3, 3, 3}, {4, 3, 3}, {0, 0, 0}, {0, 0, 0}, false},   // coincident
  };
  for (const Case& c : cases) {
    ON_Plane p;
    EXPECT_EQ(p.CreateFromPoints(c.o, c.x, c.p), c.ok);
    if (!c.ok) continue;
    EXPECT_TRUE(p.IsValid());
    ExpectNear(p.origin, c.o);
    ExpectNear(p.xaxis, c.xaxis);
    ExpectNear(p.zaxis, c.normal);
    // The plane equation is stored beside the axes, so both are checked: `p` through the distance
    // and `x` through the equation.
    EXPECT_NEAR(p.DistanceTo(c.p), 0.0, 1e-12);
    EXPECT_NEAR(p.plane_equation.ValueAt(c.x), 0.0, 1e-12);
  }
}

TEST(Xform, RotationMapsOnePlaneOntoAnother) {
  ON_Plane from(ON_3dPoint(1, 2, 3), ON_3dVector(0, 1, 0), ON_3dVector(0, 0, 1));
  // These axes are perpendicular but not of unit length; the plane normalises them, so the map
  // between the planes stays rigid. The determinant of 1 below confirms that it neither scales nor
  // mirrors.
  ON_Plane to(ON_3dPoint(-4, 0, 5), ON_3dVector(1, 1, 0), ON_3dVector(-1, 1, 1));
  ON_Xform x;
  ASSERT_TRUE(x.Rotation(from, to));
  ExpectNear(x * from.origin, to.origin);
  ExpectNear(x * from.xaxis, to.xaxis);
  ExpectNear(x * from.yaxis, to.yaxis);
  ExpectNear(x * from.zaxis, to.zaxis);
  // A point away from the origin must keep its plane coordinates, here (2, -3).
  ExpectNear(x * from.PointAt(2, -3), to.PointAt(2, -3));
  EXPECT_NEAR(x.Determinant(), 1.0, 1e-12);
  ON_Xform back = x.Inverse();
  ExpectNear(back * to.origin, from.origin);
}

TEST(Xform, RectangleOfTwoPlanesHasItsCentreAtTheMidpoint) {
  // a 4 x 2 rectangle at the origin spanned by x and y
  const double hl = 2.0, hw = 1.0;
  ON_Plane target(ON_3dPoint(0, 0, 0), ON_3dVector(4, 0, 0), ON_3dVector(0, 2, 0));
  ON_Plane source;
  // The source plane sits at the corner (-2, -1, 0) of a rectangle centred on the origin and has
  // the same axis directions as the target. The map is thus a pure shift by (2, 1, 0), which
  // column 3 of the matrix holds, and it carries the rectangle's centre to that point.
  ASSERT_TRUE(source.CreateFromPoints(ON_3dPoint(-hl, -hw, 0), ON_3dPoint(hl, -hw, 0), ON_3dPoint(hl, hw, 0)));
  ON_Xform x;
  ASSERT_TRUE(x.Rotation(source, target));
  EXPECT_NEAR(x.m_xform[0][3], 2.0, 1e-12);
  EXPECT_NEAR(x.m_xform[1][3], 1.0, 1e-12);
  EXPECT_NEAR(x.m_xform[2][3], 0.0, 1e-12);
}

TEST(Xform, InverseAndSingular) {
  ON_Xform r;
  r.Rotation(0.7, ON_3dVector(1, 2, 3), ON_3dPoint(4, 5, 6));
  ON_Xform t;
  t.Translation(1, -2, 3);
  ON_Xform s;
  s.Scale(ON_3dPoint(1, 1, 1), 2.5);
  // Points are multiplied from the right, so the scaling applies first, then the shift, then the
  // rotation.
  ON_Xform m = r * t * s;
  EXPECT_TRUE((m * m.Inverse()).IsIdentity(1e-12));
  ON_Xform z;
  z.Zero();
  // The zero matrix has no inverse, and Invert reports this by returning false.
  EXPECT_FALSE(z.Invert());
}

// The camera stands at (0, -10, 0), looks along +y and has +z up. The aspect is set last because
// it adjusts the frustum given just before, turning the square one into w : h.
ON_Viewport PerspectiveView(int w, int h) {
  ON_Viewport vp;
  vp.SetCameraLocation(ON_3dPoint(0, -10, 0));
  vp.SetCameraDirection(ON_3dVector(0, 1, 0));
  vp.SetCameraUp(ON_3dVector(0, 0, 1));
  // The arguments are left, right, bottom, top. With bottom at h and top at 0, screen y grows
  // downwards.
  vp.SetScreenPort(0, w, h, 0);
  vp.SetFrustum(-1, 1, -1, 1, 1, 100);
  vp.SetFrustumAspect(static_cast<double>(w) / h);
  return vp;
}

TEST(Viewport, CameraToWorldAndBack) {
  ON_Viewport vp = PerspectiveView(800, 600);
  ON_Xform c2w, w2c;
  ASSERT_TRUE(vp.GetXform(ON::camera_cs, ON::world_cs, c2w));
  ASSERT_TRUE(vp.GetXform(ON::world_cs, ON::camera_cs, w2c));
  ExpectNear(c2w * ON_3dPoint(0, 0, 0), ON_3dPoint(0, -10, 0));
  ExpectNear(c2w * ON_3dVector(0, 0, -1), ON_3dVector(0, 1, 0));  // the camera looks down -z
  ExpectNear(c2w * ON_3dVector(1, 0, 0), ON_3dVector(1, 0, 0));
  ExpectNear(c2w * ON_3dVector(0, 1, 0), ON_3dVector(0, 0, 1));
  EXPECT_TRUE((c2w * w2c).IsIdentity(1e-12));
}

TEST(Viewport, WorldToScreen) {
  ON_Viewport vp = PerspectiveView(800, 600);
  ON_Xform w2s;
  ASSERT_TRUE(vp.GetXform(ON::world_cs, ON::screen_cs, w2s));
  // a point straight ahead lands in the centre of the screen
  ON_3dPoint c = w2s * ON_3dPoint(0, 5, 0);
  EXPECT_NEAR(c.x, 400, 1e-9);
  EXPECT_NEAR(c.y, 300, 1e-9);
  // the frustum's upper right corner on the near plane lands on the screen's upper right corner
  double l, r, b, t, n, f;
  vp.GetFrustum(&l, &r, &b, &t, &n, &f);
  // The near plane lies n in front of the camera, at world y = -10 + n. There the frustum's right
  // runs along world x and its top along world z.
  ON_3dPoint ur = w2s * ON_3dPoint(r, -10 + n, t);
  EXPECT_NEAR(ur.x, 800, 1e-6);
  EXPECT_NEAR(ur.y, 0, 1e-6);
  ON_Xform s2w;
  ASSERT_TRUE(vp.GetXform(ON::screen_cs, ON::world_cs, s2w));
  // `c` keeps the depth from the first transform, so the way back recovers the point itself and
  // not just its line of sight.
  ExpectNear(s2w * c, ON_3dPoint(0, 5, 0), 1e-9);
}

TEST(Viewport, AspectLensAndAngles) {
  ON_Viewport vp = PerspectiveView(800, 600);
  double a = 0;
  ASSERT_TRUE(vp.GetFrustumAspect(a));
  EXPECT_NEAR(a, 800.0 / 600.0, 1e-12);
  ASSERT_TRUE(vp.SetCamera35mmLensLength(50.0));
  double lens = 0;
  ASSERT_TRUE(vp.GetCamera35mmLensLength(&lens));
  EXPECT_NEAR(lens, 50.0, 1e-9);
  // 50 mm on the 24 mm side: half height 12/50 of the near distance
  EXPECT_NEAR(vp.FrustumTop(), 12.0 / 50.0, 1e-12);
  // The half width is the half height times the aspect: 0.24 * 4 / 3 = 0.32.
  EXPECT_NEAR(vp.FrustumRight(), 12.0 / 50.0 * 800.0 / 600.0, 1e-12);
  // These are half angles. At near distance 1 their tangents are the half sizes, and the diagonal
  // is the root of 0.24² + 0.32², which is 0.4.
  double hd, hv, hh;
  ASSERT_TRUE(vp.GetCameraAngle(&hd, &hv, &hh));
  EXPECT_NEAR(std::tan(hv), 0.24, 1e-12);
  EXPECT_NEAR(std::tan(hh), 0.32, 1e-12);
  EXPECT_NEAR(std::tan(hd), 0.4, 1e-12);
  // a new aspect keeps the lens
  ASSERT_TRUE(vp.SetFrustumAspect(0.5));
  ASSERT_TRUE(vp.GetCamera35mmLensLength(&lens));
  EXPECT_NEAR(lens, 50.0, 1e-9);
}

TEST(Viewport, ParallelProjectionAndInvalidFrusta) {
  ON_Viewport vp = PerspectiveView(400, 400);
  vp.SetTargetPoint(ON_3dPoint(0, 0, 0));
  ASSERT_TRUE(vp.ChangeToParallelProjection());
  EXPECT_TRUE(vp.IsParallelProjection());
  EXPECT_TRUE(vp.IsValidFrustum());
  // Maps to clip space here, unlike the variable of the same name in the camera test above.
  ON_Xform w2c;
  ASSERT_TRUE(vp.GetXform(ON::world_cs, ON::clip_cs, w2c));
  // parallel: the clip x of a point does not depend on its depth
  EXPECT_NEAR((w2c * ON_3dPoint(0.1, 0, 0)).x, (w2c * ON_3dPoint(0.1, 20, 0)).x, 1e-12);
  EXPECT_FALSE(vp.SetFrustum(1, -1, -1, 1, 1, 10));  // left above right
  // `vp` is a parallel view by now, so the near distance rule needs a fresh perspective view.
  ON_Viewport p = PerspectiveView(10, 10);
  EXPECT_FALSE(p.SetFrustum(-1, 1, -1, 1, 0, 10));  // perspective needs a positive near distance
  // Ordered comparisons with NaN are false, so a check that just looks for left above right or
  // near above far would let it through.
  EXPECT_FALSE(p.SetFrustum(-1, 1, -1, 1, 1, std::nan("")));
}

TEST(TextureMapping, CachedCoordinatesFollowTheMapping) {
  ON_Mesh m;
  m.SetVertex(0, ON_3dPoint(0, 0, 0));
  m.SetVertex(1, ON_3dPoint(2, 0, 0));
  m.SetVertex(2, ON_3dPoint(2, 4, 0));
  m.SetTriangle(0, 0, 1, 2);
  ON_TextureMapping tm;
  // The cache finds coordinates by this id, so the mapping needs one of its own.
  ON_CreateUuid(tm.m_mapping_id);
  // The intervals map to 0..1: vertex 1 at x = 2 gets 2 / 2 = 1, and vertex 2 at y = 4 gets 4 / 4
  // = 1.
  ASSERT_TRUE(tm.SetPlaneMapping(ON_Plane::World_xy, ON_Interval(0, 2), ON_Interval(0, 4), ON_Interval(-1, 1)));
  const ON_TextureCoordinates* tc = m.SetCachedTextureCoordinates(tm);
  ASSERT_TRUE(tc);
  ASSERT_EQ(tc->m_T.Count(), 3);
  EXPECT_NEAR(tc->m_T[1].x, 1.0, 1e-6);
  EXPECT_NEAR(tc->m_T[2].y, 1.0, 1e-6);
  EXPECT_EQ(m.CachedTextureCoordinates(tm.m_mapping_id), tc);
  // a mesh transform is applied before the mapping
  ON_Xform shift;
  shift.Translation(1, 0, 0);
  // Vertex 0 moves from x = 0 to x = 1, which is half of 0..2 and gives 0.5. The mapping id is the
  // same, so the cached entry is replaced and the count stays at 1; the pointer is taken anew from
  // the result.
  tc = m.SetCachedTextureCoordinates(tm, &shift);
  ASSERT_TRUE(tc);
  EXPECT_NEAR(tc->m_T[0].x, 0.5, 1e-6);
  EXPECT_EQ(m.m_TC.Count(), 1);
}

}  // namespace
