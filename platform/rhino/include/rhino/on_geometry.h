// Geometry library subset, part 4: meshes, texture mappings, surfaces,
// lights, materials, viewports, object attributes, layers and settings.
#pragma once

#include "rhino/on_object.h"

class ON_Mesh;

class ON_Geometry : public ON_Object {
 public:
  static const ON_ClassId m_ON_Geometry_class_id;
  const ON_ClassId* ClassId() const override;
  virtual ON_BoundingBox BoundingBox() const { return ON_BoundingBox(); }
  virtual bool Transform(const ON_Xform& xform);
};

// ---------------------------------------------------------------------------
// Texture mappings

// A mapping from 3-D points (and normals) to texture coordinates.
class ON_TextureMapping : public ON_Object {
 public:
  enum TYPE {
    no_mapping = 0,
    srfp_mapping = 1,  // the surface's own parameters (a mesh's m_T)
    plane_mapping = 2,
    cylinder_mapping = 3,
    sphere_mapping = 4,
    box_mapping = 5
  };
  static const ON_ClassId m_ON_TextureMapping_class_id;
  const ON_ClassId* ClassId() const override;
  ON_Object* DuplicateObject() const override { return new ON_TextureMapping(*this); }
  static TYPE TypeFromInt(int i);

  // Plane mapping: the unit square of the plane's frame (scaled by the
  // intervals) gives u and v; w is the height above the plane.
  bool SetPlaneMapping(const ON_Plane& plane, const ON_Interval& dx, const ON_Interval& dy, const ON_Interval& dz);
  bool SetSphereMapping(const ON_Sphere& sphere);
  bool SetCylinderMapping(const ON_Plane& plane, double radius, double height);
  bool SetBoxMapping(const ON_Plane& plane, const ON_Interval& dx, const ON_Interval& dy, const ON_Interval& dz);
  bool SetSurfaceParameterMapping();

  // Texture coordinates of a point with its normal (and, for surface
  // parameter mapping, the point's own coordinates). False for no mapping.
  bool Evaluate(const ON_3dPoint& P, const ON_3dVector& N, ON_3dPoint* T, const ON_3dPoint* srf_param = nullptr) const;

  ON_UUID m_mapping_id = ON_nil_uuid;
  int m_mapping_index = -1;
  ON_wString m_mapping_name;
  TYPE m_type = no_mapping;
  ON_Xform m_Pxyz;  // world to mapping space
  ON_Xform m_Nxyz;  // normals to mapping space
  ON_Xform m_uvw;   // applied to the mapped coordinates
};

// Texture coordinates that a mesh keeps for one mapping.
class ON_TextureCoordinates {
 public:
  ON_UUID m_mapping_id = ON_nil_uuid;
  ON_Xform m_mesh_xform;  // the transform the coordinates were made with
  int m_dim = 2;
  ON_SimpleArray<ON_3fPoint> m_T;
};

// One mapping channel of an object: its channel number, the mapping's
// identifier and the transform applied to the object's mesh vertices (and
// normals) before the mapping is evaluated.
class ON_MappingChannel {
 public:
  int m_mapping_channel_id = 1;
  ON_UUID m_mapping_id = ON_nil_uuid;
  ON_Xform m_object_xform;
};

// The mapping channels that one render plug-in keeps on an object.
class ON_MappingRef {
 public:
  ON_UUID m_plugin_id = ON_nil_uuid;
  ON_SimpleArray<ON_MappingChannel> m_mapping_channels;
  const ON_MappingChannel* MappingChannel(int mapping_channel_id) const;
  bool AddMappingChannel(int mapping_channel_id, const ON_UUID& mapping_id);
  bool DeleteMappingChannel(int mapping_channel_id);
};

class ON_ObjectRenderingAttributes {
 public:
  ON_ClassArray<ON_MappingRef> m_mappings;
  bool m_bCastsShadows = true;
  bool m_bReceivesShadows = true;
  const ON_MappingRef* MappingRef(const ON_UUID& plugin_id) const;
  ON_MappingRef* AddMappingRef(const ON_UUID& plugin_id);
  bool AddMappingChannel(const ON_UUID& plugin_id, int mapping_channel_id, const ON_UUID& mapping_id);
};

// ---------------------------------------------------------------------------
// Meshes

// A triangle (vi[2] == vi[3]) or quad of vertex indices.
struct ON_MeshFace {
  int vi[4] = {0, 0, 0, 0};
  bool IsTriangle() const { return vi[2] == vi[3]; }
  bool IsQuad() const { return vi[2] != vi[3]; }
  bool IsValid(int vertex_count) const;
};

class ON_Mesh : public ON_Geometry {
 public:
  ON_Mesh() = default;
  ON_Mesh(int face_capacity, int vertex_capacity, bool bHasVertexNormals, bool bHasTextureCoordinates);
  static const ON_ClassId m_ON_Mesh_class_id;
  const ON_ClassId* ClassId() const override;
  ON_Object* DuplicateObject() const override { return new ON_Mesh(*this); }
  ON::object_type ObjectType() const override { return ON::mesh_object; }
  bool IsValid() const override;
  ON_BoundingBox BoundingBox() const override;
  bool Transform(const ON_Xform& xform) override;
  void Destroy();

  int VertexCount() const { return m_V.Count(); }
  int FaceCount() const { return m_F.Count(); }
  int QuadCount() const;
  int TriangleCount() const;
  bool HasVertexNormals() const { return m_N.Count() > 0 && m_N.Count() == m_V.Count(); }
  bool HasFaceNormals() const { return m_FN.Count() > 0 && m_FN.Count() == m_F.Count(); }
  bool HasTextureCoordinates() const { return m_T.Count() > 0 && m_T.Count() == m_V.Count(); }

  bool SetVertex(int vertex_index, const ON_3dPoint& p);
  bool SetVertexNormal(int vertex_index, const ON_3dVector& n);
  bool SetTextureCoord(int vertex_index, double s, double t);
  bool SetTriangle(int face_index, int a, int b, int c);
  bool SetQuad(int face_index, int a, int b, int c, int d);

  // Splits every quad along its shorter diagonal (the first on a tie) into
  // two triangles that keep the quad's orientation. False when the mesh had
  // no quads.
  bool ConvertQuadsToTriangles();
  // Unit face normals (Newell's method); degenerate faces get zero normals.
  bool ComputeFaceNormals();
  // Vertex normals: the sum of the area-weighted normals of the faces around
  // each vertex, made unit length.
  bool ComputeVertexNormals();
  bool UnitizeVertexNormals();

  // Sets m_T from a mapping, with the vertices (and normals) first mapped by
  // mesh_xform when one is given. bLazy keeps coordinates already made with
  // the same mapping and transform.
  bool SetTextureCoordinates(const ON_TextureMapping& mapping, const ON_Xform* mesh_xform = nullptr,
                             bool bLazy = true);
  // Computes (or finds) the coordinates of a mapping in m_TC and answers them.
  const ON_TextureCoordinates* SetCachedTextureCoordinates(const ON_TextureMapping& mapping,
                                                           const ON_Xform* mesh_xform = nullptr, bool bLazy = true);
  const ON_TextureCoordinates* CachedTextureCoordinates(const ON_UUID& mapping_id) const;

  ON_SimpleArray<ON_3fPoint> m_V;   // vertices
  ON_SimpleArray<ON_MeshFace> m_F;  // faces
  ON_SimpleArray<ON_3fVector> m_N;  // vertex normals
  ON_SimpleArray<ON_3fVector> m_FN; // face normals
  ON_SimpleArray<ON_2fPoint> m_T;   // texture coordinates
  ON_SimpleArray<ON_2dPoint> m_S;   // surface parameters
  ON_ClassArray<ON_TextureCoordinates> m_TC;  // cached coordinates per mapping
  ON_UUID m_Ttag = ON_nil_uuid;     // the mapping m_T was made with (nil: its own)
};

// ---------------------------------------------------------------------------
// Surfaces

class ON_Surface : public ON_Geometry {
 public:
  static const ON_ClassId m_ON_Surface_class_id;
  const ON_ClassId* ClassId() const override;
  ON::object_type ObjectType() const override { return ON::surface_object; }
  virtual ON_Interval Domain(int dir) const = 0;
  virtual bool SetDomain(int dir, double t0, double t1) = 0;
  virtual ON_3dPoint PointAt(double s, double t) const = 0;
  virtual ON_3dVector NormalAt(double s, double t) const = 0;
  // Approximate lengths of the surface in its two parameter directions.
  virtual bool GetSurfaceSize(double* width, double* height) const = 0;
  // A render mesh of the surface with normals and texture coordinates (the
  // normalised surface parameters); the caller owns it.
  virtual ON_Mesh* CreateMesh(int density) const = 0;
};

class ON_PlaneSurface : public ON_Surface {
 public:
  ON_PlaneSurface() = default;
  explicit ON_PlaneSurface(const ON_Plane& plane);
  static const ON_ClassId m_ON_PlaneSurface_class_id;
  const ON_ClassId* ClassId() const override;
  ON_Object* DuplicateObject() const override { return new ON_PlaneSurface(*this); }
  bool IsValid() const override;
  ON_BoundingBox BoundingBox() const override;
  bool Transform(const ON_Xform& xform) override;
  ON_Interval Domain(int dir) const override { return m_domain[dir ? 1 : 0]; }
  bool SetDomain(int dir, double t0, double t1) override;
  ON_Interval Extents(int dir) const { return m_extents[dir ? 1 : 0]; }
  // Sets the plane coordinates that the surface covers in one direction; with
  // bSyncDomain the domain becomes the same interval.
  bool SetExtents(int dir, ON_Interval extents, bool bSyncDomain = false);
  ON_3dPoint PointAt(double s, double t) const override;
  ON_3dVector NormalAt(double s, double t) const override;
  bool GetSurfaceSize(double* width, double* height) const override;
  ON_Mesh* CreateMesh(int density) const override;

  ON_Plane m_plane;

 private:
  ON_Interval m_domain[2] = {ON_Interval(0, 1), ON_Interval(0, 1)};
  ON_Interval m_extents[2] = {ON_Interval(0, 1), ON_Interval(0, 1)};
};

// A surface of revolution. This subset makes it only from a sphere.
class ON_RevSurface : public ON_Surface {
 public:
  static const ON_ClassId m_ON_RevSurface_class_id;
  const ON_ClassId* ClassId() const override;
  ON_Object* DuplicateObject() const override { return new ON_RevSurface(*this); }
  bool IsValid() const override { return m_sphere.IsValid(); }
  ON_BoundingBox BoundingBox() const override;
  bool Transform(const ON_Xform& xform) override;
  ON_Interval Domain(int dir) const override;
  bool SetDomain(int dir, double t0, double t1) override;
  ON_3dPoint PointAt(double s, double t) const override;
  ON_3dVector NormalAt(double s, double t) const override;
  // Width: the length of the equator; height: the length of a meridian.
  bool GetSurfaceSize(double* width, double* height) const override;
  ON_Mesh* CreateMesh(int density) const override;
  bool IsSphere(ON_Sphere* sphere = nullptr) const;

  ON_Sphere m_sphere;
  ON_Interval m_angle{0.0, 2.0 * ON_PI};
  ON_Interval m_t{-0.5 * ON_PI, 0.5 * ON_PI};
};

// A boundary representation. This subset holds untrimmed planar faces, which
// is what boxes need.
class ON_Brep : public ON_Geometry {
 public:
  static const ON_ClassId m_ON_Brep_class_id;
  const ON_ClassId* ClassId() const override;
  ON_Object* DuplicateObject() const override { return new ON_Brep(*this); }
  ON::object_type ObjectType() const override { return ON::brep_object; }
  bool IsValid() const override { return m_faces.Count() > 0; }
  ON_BoundingBox BoundingBox() const override;
  bool Transform(const ON_Xform& xform) override;
  // The six faces of an axis-aligned box, normals outwards.
  static ON_Brep* NewBox(const ON_3dPoint& min_corner, const ON_3dPoint& max_corner);
  ON_Mesh* CreateMesh() const;

  ON_ClassArray<ON_PlaneSurface> m_faces;
  bool m_bIsBox = false;  // made by NewBox from the two corners below
  ON_3dPoint m_box_min, m_box_max;
};

// ---------------------------------------------------------------------------
// Lights

class ON_Viewport;

class ON_Light : public ON_Geometry {
 public:
  ON_Light();
  static const ON_ClassId m_ON_Light_class_id;
  const ON_ClassId* ClassId() const override;
  ON_Object* DuplicateObject() const override { return new ON_Light(*this); }
  ON::object_type ObjectType() const override { return ON::light_object; }
  ON_UUID ModelObjectId() const override { return m_light_id; }
  bool IsValid() const override;
  ON_BoundingBox BoundingBox() const override;
  // Moves the location and turns the direction, length and width vectors.
  bool Transform(const ON_Xform& xform) override;
  void Default();

  bool Enable(bool bOn = true) {
    bool was = m_bOn;
    m_bOn = bOn;
    return was;
  }
  bool IsEnabled() const { return m_bOn; }
  ON::light_style Style() const { return m_style; }
  void SetStyle(ON::light_style style) { m_style = style; }
  bool IsPointLight() const;
  bool IsDirectionalLight() const;
  bool IsSpotLight() const;
  bool IsLinearLight() const;
  bool IsRectangularLight() const;
  // The coordinate system the light's vectors are given in (world or camera).
  ON::coordinate_system CoordinateSystem() const;
  // The transform from the light's coordinate system to dest_cs in vp.
  bool GetLightXform(const ON_Viewport& vp, ON::coordinate_system dest_cs, ON_Xform& xform) const;

  void SetLocation(const ON_3dPoint& p) { m_location = p; }
  ON_3dPoint Location() const { return m_location; }
  void SetDirection(const ON_3dVector& v) { m_direction = v; }
  ON_3dVector Direction() const { return m_direction; }
  ON_3dVector PerpindicularDirection() const;
  void SetLength(const ON_3dVector& v) { m_length = v; }
  ON_3dVector Length() const { return m_length; }
  void SetWidth(const ON_3dVector& v) { m_width = v; }
  ON_3dVector Width() const { return m_width; }
  void SetIntensity(double d) { m_intensity = d; }
  double Intensity() const { return m_intensity; }
  void SetPowerWatts(double w) { m_watts = w; }
  double PowerWatts() const { return m_watts; }
  void SetAmbient(ON_Color c) { m_ambient = c; }
  ON_Color Ambient() const { return m_ambient; }
  void SetDiffuse(ON_Color c) { m_diffuse = c; }
  ON_Color Diffuse() const { return m_diffuse; }
  void SetSpecular(ON_Color c) { m_specular = c; }
  ON_Color Specular() const { return m_specular; }
  // Spot cone half angle, kept in degrees.
  bool SetSpotAngleRadians(double a);
  double SpotAngleRadians() const;
  bool SetSpotAngleDegrees(double a);
  double SpotAngleDegrees() const { return m_spot_angle; }
  bool SetSpotExponent(double e);
  double SpotExponent() const { return m_spot_exponent; }
  // Hot spot: the fraction (0 to 1) of the spot angle at full intensity.
  bool SetHotSpot(double h);
  double HotSpot() const { return m_hotspot; }
  void SetShadowIntensity(double s) { m_shadow_intensity = s; }
  double ShadowIntensity() const { return m_shadow_intensity; }
  void SetLightIndex(int i) { m_light_index = i; }
  int LightIndex() const { return m_light_index; }
  void SetLightUuid(const ON_UUID& id) { m_light_id = id; }
  ON_UUID LightUuid() const { return m_light_id; }
  void SetLightName(const wchar_t* name) { m_light_name = name; }
  const ON_wString& LightName() const { return m_light_name; }

  bool m_bOn = true;
  ON::light_style m_style = ON::world_point_light;
  double m_intensity = 1.0;
  double m_watts = 0.0;
  ON_Color m_ambient{0, 0, 0};
  ON_Color m_diffuse{255, 255, 255};
  ON_Color m_specular{255, 255, 255};
  ON_3dVector m_direction{0, 0, -1};
  ON_3dPoint m_location{0, 0, 0};
  ON_3dVector m_length{0, 0, 0};
  ON_3dVector m_width{0, 0, 0};
  double m_spot_angle = 45.0;  // degrees
  double m_spot_exponent = 0.0;
  double m_hotspot = 1.0;
  ON_3dPoint m_attenuation{1, 0, 0};
  double m_shadow_intensity = 1.0;
  int m_light_index = -1;
  ON_UUID m_light_id = ON_nil_uuid;
  ON_wString m_light_name;
};

// ---------------------------------------------------------------------------
// Materials

class ON_Texture : public ON_Object {
 public:
  enum TYPE {
    no_texture_type = 0,
    bitmap_texture = 1,
    bump_texture = 2,
    transparency_texture = 3,
    emap_texture = 86
  };
  enum MODE { no_texture_mode = 0, modulate_texture = 1, decal_texture = 2, blend_texture = 3 };
  enum FILTER { nearest_filter = 0, linear_filter = 1 };
  enum WRAP { repeat_wrap = 0, clamp_wrap = 1 };
  static const ON_ClassId m_ON_Texture_class_id;
  const ON_ClassId* ClassId() const override;
  ON_Object* DuplicateObject() const override { return new ON_Texture(*this); }
  static TYPE TypeFromInt(int i);
  static MODE ModeFromInt(int i);

  ON_UUID m_texture_id = ON_nil_uuid;
  int m_mapping_channel_id = 0;
  ON_wString m_filename;
  bool m_bOn = true;
  TYPE m_type = bitmap_texture;
  MODE m_mode = modulate_texture;
  FILTER m_minfilter = linear_filter;
  FILTER m_magfilter = linear_filter;
  WRAP m_wrapu = repeat_wrap;
  WRAP m_wrapv = repeat_wrap;
  WRAP m_wrapw = repeat_wrap;
  ON_Xform m_uvw;
  ON_Color m_border_color{0, 0, 0};
  ON_Color m_transparent_color{0, 0, 0};
  ON_Interval m_bump_scale{0.0, 1.0};
  double m_blend_constant_A = 1.0;
};

class ON_Material : public ON_Object {
 public:
  ON_Material();
  static const ON_ClassId m_ON_Material_class_id;
  const ON_ClassId* ClassId() const override;
  ON_Object* DuplicateObject() const override { return new ON_Material(*this); }
  ON::object_type ObjectType() const override { return ON::material_object; }
  ON_UUID ModelObjectId() const override { return m_material_id; }
  // Resets every setting (but not the index, identifier, name or user data) to the
  // default material.
  void Default();

  static double MaxShine() { return 255.0; }
  double Shine() const { return m_shine; }
  void SetShine(double shine, bool bReverse = false);
  double Transparency() const { return m_transparency; }
  void SetTransparency(double t);
  double Reflectivity() const { return m_reflectivity; }
  void SetReflectivity(double r);
  ON_Color Ambient() const { return m_ambient; }
  ON_Color Diffuse() const { return m_diffuse; }
  ON_Color Emission() const { return m_emission; }
  ON_Color Specular() const { return m_specular; }
  void SetAmbient(ON_Color c) { m_ambient = c; }
  void SetDiffuse(ON_Color c) { m_diffuse = c; }
  void SetEmission(ON_Color c) { m_emission = c; }
  void SetSpecular(ON_Color c) { m_specular = c; }
  int MaterialIndex() const { return m_material_index; }
  void SetMaterialIndex(int i) { m_material_index = i; }
  const ON_wString& MaterialName() const { return m_material_name; }
  void SetMaterialName(const wchar_t* name) { m_material_name = name; }
  ON_UUID MaterialPlugInUuid() const { return m_plugin_id; }
  void SetMaterialPlugInUuid(ON_UUID id) { m_plugin_id = id; }

  // Index of the first texture at or after i0 + 1 with the file name (any
  // name when null) and type (any when no_texture_type); -1 when none.
  int FindTexture(const wchar_t* filename, ON_Texture::TYPE type, int i0 = -1) const;
  int AddTexture(const ON_Texture& tx);
  int AddTexture(const wchar_t* filename, ON_Texture::TYPE type);
  // Deletes the textures of the file name (any when null) and type (any when
  // no_texture_type); answers how many.
  int DeleteTexture(const wchar_t* filename, ON_Texture::TYPE type);

  int m_material_index = -1;
  ON_UUID m_material_id = ON_nil_uuid;
  ON_wString m_material_name;
  ON_Color m_ambient;
  ON_Color m_diffuse;
  ON_Color m_emission;
  ON_Color m_specular;
  ON_Color m_reflection;
  ON_Color m_transparent;
  double m_index_of_refraction = 1.0;
  double m_reflectivity = 0.0;
  double m_shine = 0.0;
  double m_transparency = 0.0;
  ON_ObjectArray<ON_Texture> m_textures;
  // The text in which a render plug-in keeps the name of its own material.
  ON_wString m_renderer_library;
  ON_UUID m_plugin_id = ON_nil_uuid;  // the render plug-in that owns the material
};

// ---------------------------------------------------------------------------
// Viewports

// A camera: location, direction and up vector; a view frustum (perspective or
// parallel) in camera coordinates; and a screen port in pixels (left, right,
// bottom, top with top < bottom).
//
// Camera coordinates: origin at the camera location, x to the right, y up and
// z pointing back (the camera looks down -z). The 35 mm lens length is that
// of a 36 x 24 mm frame whose short side spans the frustum's smaller extent.
class ON_Viewport : public ON_Geometry {
 public:
  ON_Viewport();
  static const ON_ClassId m_ON_Viewport_class_id;
  const ON_ClassId* ClassId() const override;
  ON_Object* DuplicateObject() const override { return new ON_Viewport(*this); }
  bool IsValid() const override { return IsValidCamera() && IsValidFrustum(); }

  bool SetProjection(ON::view_projection projection);
  ON::view_projection Projection() const { return m_projection; }
  bool IsPerspectiveProjection() const { return m_projection == ON::perspective_view; }
  bool IsParallelProjection() const { return m_projection == ON::parallel_view; }
  bool ChangeToParallelProjection(bool bSymmetricFrustum = true);
  bool ChangeToPerspectiveProjection(double target_distance = ON_UNSET_VALUE, bool bSymmetricFrustum = true,
                                     double lens_length = 50.0);

  bool IsValidCamera() const;
  bool IsValidFrustum() const;
  bool SetCameraLocation(const ON_3dPoint& p);
  bool SetCameraDirection(const ON_3dVector& v);
  bool SetCameraUp(const ON_3dVector& v);
  ON_3dPoint CameraLocation() const { return m_CamLoc; }
  ON_3dVector CameraDirection() const { return m_CamDir; }
  ON_3dVector CameraUp() const { return m_CamUp; }
  // Unit camera frame vectors (x right, y up, z back).
  bool GetCameraFrame(double* location, double* camX, double* camY, double* camZ) const;
  ON_3dVector CameraX() const { return m_CamX; }
  ON_3dVector CameraY() const { return m_CamY; }
  ON_3dVector CameraZ() const { return m_CamZ; }

  bool SetFrustum(double left, double right, double bottom, double top, double near_dist, double far_dist);
  bool GetFrustum(double* left, double* right, double* bottom, double* top, double* near_dist = nullptr,
                  double* far_dist = nullptr) const;
  double FrustumLeft() const { return m_frus_left; }
  double FrustumRight() const { return m_frus_right; }
  double FrustumBottom() const { return m_frus_bottom; }
  double FrustumTop() const { return m_frus_top; }
  double FrustumNear() const { return m_frus_near; }
  double FrustumFar() const { return m_frus_far; }
  bool GetFrustumAspect(double& width_over_height) const;
  // Changes the frustum's width over height keeping its centre and its
  // smaller half extent (so the lens length stays the same).
  bool SetFrustumAspect(double width_over_height);
  bool SetFrustumNearFar(double near_dist, double far_dist);

  bool SetScreenPort(int left, int right, int bottom, int top, int near_z = 0, int far_z = 255);
  bool GetScreenPort(int* left, int* right, int* bottom, int* top, int* near_z = nullptr, int* far_z = nullptr) const;
  int ScreenPortWidth() const;
  int ScreenPortHeight() const;
  bool GetScreenPortAspect(double& width_over_height) const;

  // Half angles (radians) of the frustum: diagonal, vertical, horizontal.
  bool GetCameraAngle(double* half_diagonal_angle, double* half_vertical_angle, double* half_horizontal_angle) const;
  bool GetCamera35mmLensLength(double* lens_length) const;
  bool SetCamera35mmLensLength(double lens_length);
  // Alternate spellings used by plug-ins.
  bool GetCamera35mmLenseLength(double* lens_length) const { return GetCamera35mmLensLength(lens_length); }
  bool SetCamera35mmLenseLength(double lens_length) { return SetCamera35mmLensLength(lens_length); }

  // The transform from one coordinate system to another.
  bool GetXform(ON::coordinate_system srcCS, ON::coordinate_system destCS, ON_Xform& xform) const;

  void SetTargetPoint(const ON_3dPoint& p) { m_target_point = p; }
  ON_3dPoint TargetPoint() const { return m_target_point; }

 private:
  bool SetCameraFrame();
  ON::view_projection m_projection = ON::perspective_view;
  ON_3dPoint m_CamLoc{0, -10, 0};
  ON_3dVector m_CamDir{0, 1, 0};
  ON_3dVector m_CamUp{0, 0, 1};
  ON_3dVector m_CamX{1, 0, 0}, m_CamY{0, 0, 1}, m_CamZ{0, -1, 0};
  double m_frus_left = -1, m_frus_right = 1, m_frus_bottom = -1, m_frus_top = 1;
  double m_frus_near = 1, m_frus_far = 1000;
  int m_port_left = 0, m_port_right = 1000, m_port_bottom = 1000, m_port_top = 0;
  int m_port_near = 0, m_port_far = 255;
  ON_3dPoint m_target_point{0, 0, 0};
};

// ---------------------------------------------------------------------------
// Object attributes, layers, groups and document settings

class ON_3dmObjectAttributes : public ON_Object {
 public:
  static const ON_ClassId m_ON_3dmObjectAttributes_class_id;
  const ON_ClassId* ClassId() const override;
  ON_Object* DuplicateObject() const override { return new ON_3dmObjectAttributes(*this); }
  void Default();

  ON::object_mode Mode() const { return m_mode; }
  void SetMode(ON::object_mode m) { m_mode = m; }
  bool IsVisible() const { return m_visible; }
  void SetVisible(bool b) { m_visible = b; }
  ON::object_material_source MaterialSource() const { return m_material_source; }
  void SetMaterialSource(ON::object_material_source s) { m_material_source = s; }
  ON::object_color_source ColorSource() const { return m_color_source; }
  void SetColorSource(ON::object_color_source s) { m_color_source = s; }
  int GroupCount() const { return m_group.Count(); }
  const int* GroupList() const { return m_group.Array(); }
  void AddToGroup(int group_index);
  void RemoveFromGroup(int group_index);
  bool IsInGroup(int group_index) const { return m_group.Search(group_index) >= 0; }

  ON_UUID m_uuid = ON_nil_uuid;  // the object's identifier
  ON_wString m_name;
  ON_wString m_url;
  int m_layer_index = 0;
  int m_material_index = -1;
  ON::object_material_source m_material_source = ON::material_from_layer;
  ON_Color m_color;
  ON::object_color_source m_color_source = ON::color_from_layer;
  ON::object_mode m_mode = ON::normal_object;
  bool m_visible = true;
  ON_SimpleArray<int> m_group;
  ON_ObjectRenderingAttributes m_rendering_attributes;
};

class ON_Layer : public ON_Object {
 public:
  static const ON_ClassId m_ON_Layer_class_id;
  const ON_ClassId* ClassId() const override;
  ON_Object* DuplicateObject() const override { return new ON_Layer(*this); }
  ON::object_type ObjectType() const override { return ON::layer_object; }
  ON_UUID ModelObjectId() const override { return m_layer_id; }
  void Default();

  const ON_wString& LayerName() const { return m_name; }
  bool SetLayerName(const wchar_t* name);
  int LayerIndex() const { return m_layer_index; }
  void SetLayerIndex(int i) { m_layer_index = i; }
  bool IsVisible() const { return m_bVisible; }
  void SetVisible(bool b) { m_bVisible = b; }
  bool IsLocked() const { return m_bLocked; }
  void SetLocked(bool b) { m_bLocked = b; }
  ON_Color Color() const { return m_color; }
  void SetColor(ON_Color c) { m_color = c; }
  int RenderMaterialIndex() const { return m_rendering_material_index; }
  void SetRenderMaterialIndex(int i) { m_rendering_material_index = i; }

  int m_layer_index = -1;
  ON_UUID m_layer_id = ON_nil_uuid;
  ON_wString m_name;
  ON_Color m_color;
  int m_rendering_material_index = -1;
  bool m_bVisible = true;
  bool m_bLocked = false;
};

class ON_Group : public ON_Object {
 public:
  static const ON_ClassId m_ON_Group_class_id;
  const ON_ClassId* ClassId() const override;
  ON_Object* DuplicateObject() const override { return new ON_Group(*this); }
  const ON_wString& GroupName() const { return m_group_name; }
  void SetGroupName(const wchar_t* name) { m_group_name = name; }
  int GroupIndex() const { return m_group_index; }

  ON_wString m_group_name;
  int m_group_index = -1;
  ON_UUID m_group_id = ON_nil_uuid;
};

class ON_3dmUnitsAndTolerances {
 public:
  ON::unit_system m_unit_system = ON::millimeters;
  double m_absolute_tolerance = 0.001;
  double m_angle_tolerance = ON_PI / 180.0;
  double m_relative_tolerance = 0.01;
  // Metres per custom unit, for the custom unit system.
  double m_custom_unit_scale = 1.0;
  ON_wString m_custom_unit_name;
  // Metres per model unit (the custom scale for the custom unit system, 1
  // for no unit system).
  double MetersPerUnit() const;
};

class ON_3dmRenderSettings {
 public:
  bool m_bCustomImageSize = false;
  int m_image_width = 800;
  int m_image_height = 600;
  double m_image_dpi = 72.0;
  ON_Color m_ambient_light{0, 0, 0};
  ON_Color m_background_color{160, 160, 160};
  bool m_bUseHiddenLights = false;
  bool m_bRenderShadows = true;
};

class ON_3dmSettings {
 public:
  ON_3dmUnitsAndTolerances m_ModelUnitsAndTolerances;
  ON_3dmRenderSettings m_RenderSettings;
  ON_3dPoint m_model_basepoint;
  ON_wString m_model_URL;
};
