// Documents in the host's JSON format.
#include <tiny_obj_loader.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <tuple>

#include "host_internal.h"
#include "win32/atomicfile.h"

using J = nlohmann::ordered_json;
namespace fs = std::filesystem;

// Turns a live document into JSON text and builds one back from such text, with user data and
// plug-in data carried as base64. Writer::Document walks the tables and objects into one JSON
// tree; Reader::Read goes the other way and fills the tables first, because objects refer to them
// through its index maps. Small typed getters check values and throw DocError, which ReadInto
// turns into an error text. The public functions near the end add file access and watcher events,
// and work on the document held by the shared host state.
static RhinoHostState& St() { return RhinoHostState::Get(); }

namespace {

// Carries a message about bad document content from deep inside the getters and Reader up to
// ReadInto, which returns it as the error text. Its own type lets ReadInto catch document errors
// without swallowing unrelated runtime errors.
struct DocError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// ---------------------------------------------------------------------------
// Base64

const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

// Packs three bytes into 24 bits and emits them as four 6-bit indices into kB64. The bytes 77, 97,
// 110 give the indices 19, 22, 5, 46, so "TWFu". Empty input gives an empty string, which
// Base64Decode accepts as zero bytes.
std::string RhinoHost::Base64Encode(const std::vector<unsigned char>& b) {
  std::string out;
  // Rounds up to whole groups of three before multiplying, since a partial group still takes four
  // characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((b.size() + 2) / 3 * 4);
  size_t i = 0;
  // Written as i + 2 < size rather than i < size - 2, because the unsigned subtraction would wrap
  // around for fewer than two bytes.
  for (; i + 2 < b.size(); i += 3) {
    unsigned v = (b[i] << 16) | (b[i + 1] << 8) | b[i + 2];
    out += kB64[(v >> 18) & 63];
    out += kB64[(v >> 12) & 63];
    out += kB64[(v >> 6) & 63];
    out += kB64[v & 63];
  }
  // A single leftover byte fills two characters and needs two padding signs: 77 alone gives the
  // indices 19 and 16, so "TQ==". Two leftover bytes fill three characters and need one sign. When
  // the length is a multiple of three neither branch runs.
  if (i + 1 == b.size()) {
    unsigned v = b[i] << 16;
    out += kB64[(v >> 18) & 63];
    out += kB64[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == b.size()) {
    unsigned v = (b[i] << 16) | (b[i + 1] << 8);
    out += kB64[(v >> 18) & 63];
    out += kB64[(v >> 12) & 63];
    out += kB64[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// Strict decoder: the length must be a multiple of four, characters outside the alphabet are
// refused (line breaks and spaces too), and padding may stand only at the very end. The output is
// cleared first, but after a false return it can hold the bytes decoded before the error, so
// callers must drop it.
bool RhinoHost::Base64Decode(const std::string& text, std::vector<unsigned char>& out) {
  out.clear();
  if (text.size() % 4 != 0) return false;
  auto val = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char c = text[i + static_cast<size_t>(k)];
      if (c == '=') {
        // Padding is accepted in the third or fourth place of the last group. One character before
        // it would carry just 6 bits, too few for a byte, which is why k < 2 is refused.
        if (i + 4 != text.size() || k < 2) return false;
        v[k] = 0;
        ++pad;
      } else {
        // Once a padding sign has been seen, the rest of the group must be padding too, so "TQ=A"
        // is refused.
        if (pad) return false;
        v[k] = val(c);
        if (v[k] < 0) return false;
      }
    }
    // Padding places count as zero bits, and pad then tells how many bytes are real. "TQ==" gives
    // 19 << 18 | 16 << 12 = 0x4D0000; with pad at 2 just the top byte 0x4D is kept.
    unsigned n = (static_cast<unsigned>(v[0]) << 18) | (static_cast<unsigned>(v[1]) << 12) |
                 (static_cast<unsigned>(v[2]) << 6) | static_cast<unsigned>(v[3]);
    out.push_back(static_cast<unsigned char>(n >> 16));
    if (pad < 2) out.push_back(static_cast<unsigned char>((n >> 8) & 0xFF));
    if (pad < 1) out.push_back(static_cast<unsigned char>(n & 0xFF));
  }
  return true;
}

namespace {

// ---------------------------------------------------------------------------
// Value helpers

std::string U8(const ON_wString& s) { return RhinoHost::ToUtf8(s.str()); }
ON_wString W(const std::string& s) { return ON_wString(RhinoHost::FromUtf8(s)); }
std::string UuidText(const ON_UUID& u) {
  char b[37];
  return ON_UuidToString(u, b);
}

J Pt(const ON_3dPoint& p) { return J::array({p.x, p.y, p.z}); }
J Vec(const ON_3dVector& v) { return J::array({v.x, v.y, v.z}); }
// Alpha is appended only when it is not zero. ColOf reads a three-element color as alpha 0, so the
// shorter form loses nothing.
J Col(const ON_Color& c) {
  J a = J::array({c.Red(), c.Green(), c.Blue()});
  if (c.Alpha()) a.push_back(c.Alpha());
  return a;
}
// Flattens the matrix row by row into 16 numbers. XfOf depends on this order.
J Xf(const ON_Xform& x) {
  J a = J::array();
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) a.push_back(x.m_xform[i][j]);
  return a;
}
J Iv(const ON_Interval& t) { return J::array({t.m_t[0], t.m_t[1]}); }

// Looks up an optional key: null means the key is absent, while a JSON null value counts as
// present and then fails the type check of the calling getter. The pointer refers into j, so it is
// good only while j lives unchanged. Anything but an object throws, which also protects the
// getters built on this one.
const J* Get(const J& j, const char* key) {
  if (!j.is_object()) throw DocError("an object was expected");
  auto it = j.find(key);
  return it == j.end() ? nullptr : &*it;
}
// Common check for numbers read from a document. Refusing infinity and NaN here keeps them out of
// coordinates and out of the range comparisons made later by Reader.
double Number(const J& v, const char* what) {
  if (!v.is_number()) throw DocError(std::string(what) + " must be a number");
  double d = v.get<double>();
  if (!std::isfinite(d)) throw DocError(std::string(what) + " must be finite");
  return d;
}
double Num(const J& j, const char* key, double def) {
  const J* v = Get(j, key);
  return v ? Number(*v, key) : def;
}
// Accepts JSON integers and refuses 2.0, which the parser stores as floating point. The value is
// taken as long long first, so that 3000000000 is reported as out of range instead of being
// narrowed to a wrong int.
int Int(const J& j, const char* key, int def) {
  const J* v = Get(j, key);
  if (!v) return def;
  if (!v->is_number_integer()) throw DocError(std::string(key) + " must be an integer");
  auto i = v->get<long long>();
  if (i < INT_MIN || i > INT_MAX) throw DocError(std::string(key) + " is out of range");
  return static_cast<int>(i);
}
bool Bool(const J& j, const char* key, bool def) {
  const J* v = Get(j, key);
  if (!v) return def;
  if (!v->is_boolean()) throw DocError(std::string(key) + " must be true or false");
  return v->get<bool>();
}
std::string Str(const J& j, const char* key, const std::string& def = std::string()) {
  const J* v = Get(j, key);
  if (!v) return def;
  if (!v->is_string()) throw DocError(std::string(key) + " must be a text");
  return v->get<std::string>();
}
// A missing key and an empty text both mean the nil identifier, while text that does not parse is
// an error. Callers can therefore treat nil as "no identifier stored".
ON_UUID Uuid(const J& j, const char* key) {
  std::string s = Str(j, key);
  if (s.empty()) return ON_nil_uuid;
  ON_UUID u;
  if (!ON_UuidFromString(s.c_str(), u)) throw DocError(std::string(key) + " is not an identifier: " + s);
  return u;
}
// Checks the length before any element is read, so callers may index the result up to n - 1
// without a test of their own. Passing 0 for n would switch the length check off.
std::vector<double> Numbers(const J& v, size_t n, const char* what) {
  if (!v.is_array() || (n && v.size() != n)) throw DocError(std::string(what) + " must be a list of " + std::to_string(n) + " numbers");
  std::vector<double> out;
  for (const J& e : v) out.push_back(Number(e, what));
  return out;
}
ON_3dPoint PtOf(const J& j, const char* key, const ON_3dPoint& def) {
  const J* v = Get(j, key);
  if (!v) return def;
  auto d = Numbers(*v, 3, key);
  return ON_3dPoint(d[0], d[1], d[2]);
}
ON_3dVector VecOf(const J& j, const char* key, const ON_3dVector& def) {
  const J* v = Get(j, key);
  if (!v) return def;
  auto d = Numbers(*v, 3, key);
  return ON_3dVector(d[0], d[1], d[2]);
}
ON_Interval IvOf(const J& j, const char* key, const ON_Interval& def) {
  const J* v = Get(j, key);
  if (!v) return def;
  auto d = Numbers(*v, 2, key);
  return ON_Interval(d[0], d[1]);
}
// Inverse of Xf: element i goes to row i / 4 and column i % 4, so element 7 lands in row 1, column
// 3. A missing key yields a default-constructed ON_Xform. Several writers leave the key out for an
// identity transform, so the round trip rests on that default.
ON_Xform XfOf(const J& j, const char* key) {
  ON_Xform x;
  const J* v = Get(j, key);
  if (!v) return x;
  auto d = Numbers(*v, 16, key);
  for (int i = 0; i < 16; ++i) x.m_xform[i / 4][i % 4] = d[static_cast<size_t>(i)];
  return x;
}
// Takes three or four integer channels. The array starts at zero, so a color without a fourth
// channel gets alpha 0, matching what Col leaves out. Fractions such as 0.5 are refused rather
// than rounded.
ON_Color ColOf(const J& j, const char* key, const ON_Color& def) {
  const J* v = Get(j, key);
  if (!v) return def;
  if (!v->is_array() || v->size() < 3 || v->size() > 4) throw DocError(std::string(key) + " must be [r, g, b] or [r, g, b, a]");
  int c[4] = {0, 0, 0, 0};
  for (size_t i = 0; i < v->size(); ++i) {
    if (!(*v)[i].is_number_integer()) throw DocError(std::string(key) + " channels must be integers 0 to 255");
    auto x = (*v)[i].get<long long>();
    if (x < 0 || x > 255) throw DocError(std::string(key) + " channels must be integers 0 to 255");
    c[i] = static_cast<int>(x);
  }
  return ON_Color(c[0], c[1], c[2], c[3]);
}

// Writing is lenient: a value that the table does not list comes out under the name of the first
// entry. The table must not be empty, and changing its first entry changes what unlisted values
// are written as.
template <class E>
std::string NameOf(E value, const std::vector<std::pair<E, const char*>>& names) {
  for (auto& n : names)
    if (n.first == value) return n.second;
  return names.front().second;
}
// Reading is strict, unlike NameOf: an unknown name throws instead of falling back. The comparison
// is exact, so case matters. The names are part of the stored format, and renaming one makes
// documents that use the old name unreadable.
template <class E>
E ValueOf(const std::string& s, const std::vector<std::pair<E, const char*>>& names, const char* what) {
  for (auto& n : names)
    if (s == n.second) return n.first;
  throw DocError(std::string("unknown ") + what + ": " + s);
}

// Shared by NameOf and ValueOf. An unlisted unit system is written as "none", the first entry,
// whereas the reader takes millimeters when the units object has no system key.
const std::vector<std::pair<ON::unit_system, const char*>> kUnits = {
    {ON::no_unit_system, "none"},   {ON::microns, "microns"},       {ON::millimeters, "millimeters"},
    {ON::centimeters, "centimeters"}, {ON::meters, "meters"},       {ON::kilometers, "kilometers"},
    {ON::microinches, "microinches"}, {ON::mils, "mils"},           {ON::inches, "inches"},
    {ON::feet, "feet"},             {ON::miles, "miles"},           {ON::custom_unit_system, "custom"}};
const std::vector<std::pair<ON::light_style, const char*>> kLightStyles = {
    {ON::world_point_light, "point"},
    {ON::world_directional_light, "directional"},
    {ON::world_spot_light, "spot"},
    {ON::world_linear_light, "linear"},
    {ON::world_rectangular_light, "rectangular"},
    {ON::camera_directional_light, "camera_directional"},
    {ON::camera_point_light, "camera_point"},
    {ON::camera_spot_light, "camera_spot"},
    {ON::ambient_light, "ambient"}};
// For textures the first entry of the type, mode and wrap tables is also the name the reader
// assumes when the key is missing, so the write fallback and the read default agree. Keep the two
// in step when reordering.
const std::vector<std::pair<ON_Texture::TYPE, const char*>> kTextureTypes = {
    {ON_Texture::bitmap_texture, "bitmap"},
    {ON_Texture::bump_texture, "bump"},
    {ON_Texture::transparency_texture, "transparency"},
    {ON_Texture::emap_texture, "environment"}};
const std::vector<std::pair<ON_Texture::MODE, const char*>> kTextureModes = {
    {ON_Texture::modulate_texture, "modulate"},
    {ON_Texture::decal_texture, "decal"},
    {ON_Texture::blend_texture, "blend"},
    {ON_Texture::no_texture_mode, "none"}};
const std::vector<std::pair<ON_Texture::WRAP, const char*>> kWraps = {{ON_Texture::repeat_wrap, "repeat"},
                                                                       {ON_Texture::clamp_wrap, "clamp"}};
const std::vector<std::pair<ON_TextureMapping::TYPE, const char*>> kMappings = {
    {ON_TextureMapping::plane_mapping, "plane"},       {ON_TextureMapping::srfp_mapping, "surface"},
    {ON_TextureMapping::sphere_mapping, "sphere"},     {ON_TextureMapping::cylinder_mapping, "cylinder"},
    {ON_TextureMapping::box_mapping, "box"},           {ON_TextureMapping::no_mapping, "none"}};
const std::vector<std::pair<ON::object_material_source, const char*>> kMaterialSources = {
    {ON::material_from_layer, "layer"}, {ON::material_from_object, "object"}, {ON::material_from_parent, "parent"}};
const std::vector<std::pair<ON::object_mode, const char*>> kModes = {
    {ON::normal_object, "normal"}, {ON::hidden_object, "hidden"}, {ON::locked_object, "locked"}};

// ---------------------------------------------------------------------------
// User data

J WriteUserData(const ON_Object& owner) {
  J arr = J::array();
  for (ON_UserData* ud = owner.FirstUserData(); ud; ud = ud->Next()) {
    bool archive = false;
    // The virtual calls run code of the class that defined the data. An exception from Archive
    // leaves the flag false, which skips the item as if it had declined.
    try {
      archive = ud->Archive();
    } catch (...) {
    }
    if (!archive) continue;
    // Data held for a class that could not be created on reading is written under its original
    // class name and identifier, not those of the holder. A later session that does have the class
    // can then restore it.
    const bool unknown = ud->IsUnknownUserData();
    const ON_ClassId* c = ud->ClassId();
    std::string name = unknown ? static_cast<ON_UnknownUserData*>(ud)->m_unknownclass_name.str() : c->ClassName();
    ON_UUID class_id = unknown ? static_cast<ON_UnknownUserData*>(ud)->m_unknownclass_uuid : c->Uuid();
    ON_Write3dmBufferArchive a;
    bool ok = false;
    try {
      // A return of true is not enough: the chunk depth must be back at zero, because an unclosed
      // chunk would leave bytes that cannot be read back properly.
      ok = ud->Write(a) && a.ChunkDepth() == 0;
    } catch (...) {
      ok = false;
    }
    if (!ok) {
      RhinoHost::Message("user data of class " + name + " could not be written; it is left out");
      continue;
    }
    J u;
    u["class"] = name;
    u["class_id"] = UuidText(class_id);
    u["id"] = UuidText(ud->m_userdata_uuid);
    u["application"] = UuidText(ud->m_application_uuid);
    u["copy_count"] = ud->m_userdata_copycount;
    if (!ud->m_userdata_xform.IsIdentity()) u["xform"] = Xf(ud->m_userdata_xform);
    u["data"] = RhinoHost::Base64Encode(a.Bytes());
    arr.push_back(u);
  }
  return arr;
}

// Leaves the key out when there is nothing to store, which ReadUserData treats the same as an
// empty list.
void PutUserData(J& j, const char* key, const ON_Object& owner) {
  J arr = WriteUserData(owner);
  if (!arr.empty()) j[key] = arr;
}

// Restores user data onto owner. For each entry it tries to create the real class and let it read
// its bytes; if the class is missing or its Read fails, the bytes go into an ON_UnknownUserData so
// that WriteUserData can store them under the same class again. Malformed JSON or base64 throws,
// but a failing class costs just a message.
void ReadUserData(const J& j, const char* key, ON_Object& owner) {
  const J* arr = Get(j, key);
  if (!arr) return;
  if (!arr->is_array()) throw DocError(std::string(key) + " must be a list");
  for (const J& u : *arr) {
    std::string name = Str(u, "class");
    ON_UUID class_id = Uuid(u, "class_id");
    std::vector<unsigned char> bytes;
    if (!RhinoHost::Base64Decode(Str(u, "data"), bytes)) throw DocError("user data of class " + name + " is not base64");
    const ON_ClassId* c = ON_ClassId::ClassId(class_id);
    // The identifier decides first; the name is a second chance for a class registered under
    // another identifier.
    if (!c) c = ON_ClassId::ClassId(name.c_str());
    ON_UserData* ud = nullptr;
    // The unknown-data class itself is not created here, since the fallback further down builds
    // that holder and also fills in the original class name, identifier and bytes.
    if (c && c != &ON_UnknownUserData::m_ON_UnknownUserData_class_id) {
      ON_Object* o = c->Create();
      // A class identifier can name any ON_Object, so the cast checks that it really is user data.
      // If not, the object is deleted and the entry takes the fallback.
      ud = dynamic_cast<ON_UserData*>(o);
      if (!ud) delete o;
    }
    // Used for both the real object and the fallback holder, so identifiers, copy count and
    // transform survive whichever way the entry goes. For a real object it runs before Read, which
    // can then see or override these fields.
    auto set_fields = [&](ON_UserData& d) {
      d.m_userdata_uuid = Uuid(u, "id");
      d.m_application_uuid = Uuid(u, "application");
      d.m_userdata_copycount = Int(u, "copy_count", 0);
      d.m_userdata_xform = XfOf(u, "xform");
    };
    if (ud) {
      set_fields(*ud);
      ON_Read3dmBufferArchive a(bytes);
      bool ok = false;
      try {
        ok = ud->Read(a);
      } catch (...) {
        ok = false;
      }
      if (!ok) {
        RhinoHost::Message("user data of class " + name + " could not be read; its stored bytes are kept");
        // A failed Read may have left the object half filled, so it is thrown away and the
        // untouched bytes are put into a fresh holder.
        delete ud;
        ud = nullptr;
      }
    }
    if (!ud) {
      auto* unknown = new ON_UnknownUserData();
      set_fields(*unknown);
      unknown->m_unknownclass_uuid = class_id;
      unknown->m_unknownclass_name = name.c_str();
      unknown->m_buffer = bytes;
      ud = unknown;
    }
    // Attaching hands ownership to the owner. When it is refused the item still belongs to this
    // function and must be deleted here.
    if (!owner.AttachUserData(ud)) {
      RhinoHost::Message("user data of class " + name + " is stored twice on one owner; the later one is dropped");
      delete ud;
    }
  }
}

// ---------------------------------------------------------------------------
// Writing

struct Writer {
  CRhinoDoc& doc;
  fs::path folder;
  bool selected_only;

  // Writes the keys shared by objects and lights. Layer, material and group are stored as plain
  // table indices. They match positions in the written lists because Document writes those tables
  // complete and in order.
  J Attributes(const CRhinoObject& o) {
    const ON_3dmObjectAttributes& a = o.Attributes();
    J j;
    j["id"] = UuidText(a.m_uuid);
    j["name"] = U8(a.m_name);
    if (!a.m_url.IsEmpty()) j["url"] = U8(a.m_url);
    j["layer"] = a.m_layer_index;
    j["material_source"] = NameOf(a.m_material_source, kMaterialSources);
    j["material"] = a.m_material_index;
    j["visible"] = a.m_visible;
    j["mode"] = NameOf(a.m_mode, kModes);
    // The presence of the key carries the color source: Reader sets color_from_object exactly when
    // it finds a color. An object colored by another source therefore gets no key, even if its
    // m_color holds something.
    if (a.m_color_source == ON::color_from_object) j["color"] = Col(a.m_color);
    if (a.GroupCount()) {
      J g = J::array();
      for (int i = 0; i < a.GroupCount(); ++i) g.push_back(a.GroupList()[i]);
      j["groups"] = g;
    }
    if (a.m_rendering_attributes.m_mappings.Count()) {
      J maps = J::array();
      for (int i = 0; i < a.m_rendering_attributes.m_mappings.Count(); ++i) {
        const ON_MappingRef& r = a.m_rendering_attributes.m_mappings[i];
        J m;
        m["plugin"] = UuidText(r.m_plugin_id);
        J ch = J::array();
        for (int k = 0; k < r.m_mapping_channels.Count(); ++k) {
          const ON_MappingChannel& c = r.m_mapping_channels[k];
          J cj;
          cj["channel"] = c.m_mapping_channel_id;
          cj["mapping"] = UuidText(c.m_mapping_id);
          if (!c.m_object_xform.IsIdentity()) cj["xform"] = Xf(c.m_object_xform);
          ch.push_back(cj);
        }
        m["channels"] = ch;
        maps.push_back(m);
      }
      j["mappings"] = maps;
    }
    if (!a.m_rendering_attributes.m_bCastsShadows) j["casts_shadows"] = false;
    if (!a.m_rendering_attributes.m_bReceivesShadows) j["receives_shadows"] = false;
    PutUserData(j, "attribute_user_data", a);
    return j;
  }

  // A mesh with a source file is stored as a reference to it, and its vertices and faces in memory
  // are not written. Other meshes are stored inline. User data of the mesh is kept in both cases.
  J Mesh(const CRhinoMeshObject& o) {
    J j = Attributes(o);
    j["type"] = "mesh";
    const ON_Mesh& m = *o.Mesh();
    if (!o.m_source_file.IsEmpty()) {
      fs::path src(RhinoHost::ToUtf8(o.m_source_file.str()));
      // Relative names let a document move together with its files: /a/c/m.obj seen from /a/b
      // becomes ../c/m.obj. lexically_relative gives an empty path when there is no relative form,
      // such as across drives, and the full path is used then.
      fs::path rel = folder.empty() ? src : src.lexically_relative(folder);
      j["obj"] = (rel.empty() ? src : rel).generic_string();
    } else {
      J v = J::array(), f = J::array();
      for (int i = 0; i < m.m_V.Count(); ++i) v.push_back(J::array({m.m_V[i].x, m.m_V[i].y, m.m_V[i].z}));
      for (int i = 0; i < m.m_F.Count(); ++i) {
        const ON_MeshFace& face = m.m_F[i];
        // A triangle is held with its third index repeated in the fourth place. The repeat is not
        // written, and ReadMeshData puts it back.
        if (face.IsTriangle()) f.push_back(J::array({face.vi[0], face.vi[1], face.vi[2]}));
        else f.push_back(J::array({face.vi[0], face.vi[1], face.vi[2], face.vi[3]}));
      }
      j["vertices"] = v;
      j["faces"] = f;
      if (m.HasVertexNormals()) {
        J n = J::array();
        for (int i = 0; i < m.m_N.Count(); ++i) n.push_back(J::array({m.m_N[i].x, m.m_N[i].y, m.m_N[i].z}));
        j["normals"] = n;
      }
      if (m.HasTextureCoordinates()) {
        J t = J::array();
        for (int i = 0; i < m.m_T.Count(); ++i) t.push_back(J::array({m.m_T[i].x, m.m_T[i].y}));
        j["uv"] = t;
      }
    }
    PutUserData(j, "user_data", m);
    return j;
  }

  // Writes a plane surface with its frame, extents and domains, and a surface of revolution by the
  // center and radius of its sphere. Extents are distances along the plane axes while domains are
  // parameter ranges, so both are needed to restore the same parametrization.
  J Surface(const CRhinoSurfaceObject& o) {
    J j = Attributes(o);
    const ON_Surface* s = o.Surface();
    if (auto* ps = dynamic_cast<const ON_PlaneSurface*>(s)) {
      j["type"] = "plane_surface";
      j["origin"] = Pt(ps->m_plane.origin);
      j["x_axis"] = Vec(ps->m_plane.xaxis);
      j["y_axis"] = Vec(ps->m_plane.yaxis);
      j["x_extents"] = Iv(ps->Extents(0));
      j["y_extents"] = Iv(ps->Extents(1));
      j["x_domain"] = Iv(ps->Domain(0));
      j["y_domain"] = Iv(ps->Domain(1));
    } else if (auto* rs = dynamic_cast<const ON_RevSurface*>(s)) {
      j["type"] = "sphere";
      j["center"] = Pt(rs->m_sphere.Center());
      j["radius"] = rs->m_sphere.radius;
    }
    PutUserData(j, "user_data", *s);
    return j;
  }

  // The format stores a polysurface as an axis-aligned box with two corners. Anything else is
  // reduced to its bounding box, and the message tells the user that the shape changes.
  J Brep(const CRhinoBrepObject& o) {
    J j = Attributes(o);
    const ON_Brep* b = o.Brep();
    j["type"] = "box";
    if (!b->m_bIsBox) RhinoHost::Message("a polysurface that is not a box is written as its bounding box");
    ON_BoundingBox bb = b->m_bIsBox ? ON_BoundingBox(b->m_box_min, b->m_box_max) : b->BoundingBox();
    j["min"] = Pt(bb.m_min);
    j["max"] = Pt(bb.m_max);
    PutUserData(j, "user_data", *b);
    return j;
  }

  // Length, width and spot values are written just for the styles that use them, and watts when
  // not zero; Reader fills in zero lengths or leaves the light's own defaults. A deleted light is
  // still written, with a flag.
  J Light(const CRhinoLight& o) {
    J j = Attributes(o);
    const ON_Light& l = o.Light();
    j["type"] = "light";
    j["style"] = NameOf(l.Style(), kLightStyles);
    j["on"] = l.IsEnabled();
    j["location"] = Pt(l.Location());
    j["direction"] = Vec(l.Direction());
    if (l.IsLinearLight() || l.IsRectangularLight()) j["length"] = Vec(l.Length());
    if (l.IsRectangularLight()) j["width"] = Vec(l.Width());
    if (l.IsSpotLight()) {
      j["spot_angle"] = l.SpotAngleDegrees();
      j["hotspot"] = l.HotSpot();
      j["spot_exponent"] = l.SpotExponent();
    }
    j["intensity"] = l.Intensity();
    if (l.PowerWatts() != 0.0) j["watts"] = l.PowerWatts();
    j["diffuse"] = Col(l.Diffuse());
    j["specular"] = Col(l.Specular());
    j["ambient"] = Col(l.Ambient());
    j["shadow_intensity"] = l.ShadowIntensity();
    if (o.IsDeleted()) j["deleted"] = true;
    PutUserData(j, "user_data", l);
    return j;
  }

  // The block is stored by name, not by table index, because an import can give the definition
  // another index. Reader finds it again by that name.
  J Instance(const CRhinoInstanceObject& o) {
    J j = Attributes(o);
    j["type"] = "instance";
    const CRhinoInstanceDefinition* d = o.InstanceDefinition();
    j["block"] = d ? U8(d->Name()) : std::string();
    j["xform"] = Xf(o.InstanceXform());
    return j;
  }

  // Picks the writer by trying the object classes in turn. A class without a writer gives a null
  // value, which callers must test for and leave out, since a null entry in the list would be
  // refused on reading. Lights are not handled here; Document writes them itself.
  J Object(const CRhinoObject& o) {
    if (auto* m = CRhinoMeshObject::Cast(&o)) return Mesh(*m);
    if (auto* s = CRhinoSurfaceObject::Cast(&o)) return Surface(*s);
    if (auto* b = CRhinoBrepObject::Cast(&o)) return Brep(*b);
    if (auto* i = CRhinoInstanceObject::Cast(&o)) return Instance(*i);
    return J();
  }

  J Material(const CRhinoMaterial& m) {
    J j;
    j["name"] = U8(m.m_material_name);
    j["id"] = UuidText(m.m_material_id);
    if (m.IsDeleted()) j["deleted"] = true;
    j["ambient"] = Col(m.m_ambient);
    j["diffuse"] = Col(m.m_diffuse);
    j["emission"] = Col(m.m_emission);
    j["specular"] = Col(m.m_specular);
    j["reflection"] = Col(m.m_reflection);
    j["transparent"] = Col(m.m_transparent);
    j["shine"] = m.m_shine;
    j["transparency"] = m.m_transparency;
    j["reflectivity"] = m.m_reflectivity;
    j["ior"] = m.m_index_of_refraction;
    if (!m.m_renderer_library.IsEmpty()) j["renderer_library"] = U8(m.m_renderer_library);
    if (ON_UuidIsNotNil(m.m_plugin_id)) j["plugin_id"] = UuidText(m.m_plugin_id);
    if (m.m_textures.Count()) {
      J ts = J::array();
      for (int i = 0; i < m.m_textures.Count(); ++i) {
        const ON_Texture& t = m.m_textures[i];
        J tj;
        tj["file"] = U8(t.m_filename);
        tj["id"] = UuidText(t.m_texture_id);
        tj["type"] = NameOf(t.m_type, kTextureTypes);
        tj["mode"] = NameOf(t.m_mode, kTextureModes);
        tj["on"] = t.m_bOn;
        tj["mapping_channel"] = t.m_mapping_channel_id;
        tj["wrap_u"] = NameOf(t.m_wrapu, kWraps);
        tj["wrap_v"] = NameOf(t.m_wrapv, kWraps);
        // The bump range has a meaning for bump textures alone. For other types the reader falls
        // back to 0 to 1.
        if (t.m_type == ON_Texture::bump_texture) tj["bump_scale"] = Iv(t.m_bump_scale);
        if (!t.m_uvw.IsIdentity()) tj["uvw"] = Xf(t.m_uvw);
        ts.push_back(tj);
      }
      j["textures"] = ts;
    }
    PutUserData(j, "user_data", m);
    return j;
  }

  // Stores the camera and the exact frustum in the order left, right, bottom, top, near, far,
  // which ReadView hands to SetFrustum unchanged. The screen size is kept because it gives the
  // aspect ratio of the view.
  J View(const CRhinoView& v) {
    const ON_Viewport& vp = v.Viewport().VP();
    J j;
    j["name"] = U8(v.Viewport().Name());
    j["projection"] = vp.IsParallelProjection() ? "parallel" : "perspective";
    j["camera_location"] = Pt(vp.CameraLocation());
    j["camera_direction"] = Vec(vp.CameraDirection());
    j["camera_up"] = Vec(vp.CameraUp());
    j["target"] = Pt(vp.TargetPoint());
    double l, r, b, t, n, f;
    vp.GetFrustum(&l, &r, &b, &t, &n, &f);
    j["frustum"] = J::array({l, r, b, t, n, f});
    j["screen"] = J::array({vp.ScreenPortWidth(), vp.ScreenPortHeight()});
    return j;
  }

  // Assembles the whole document. J keeps keys in the order they are added, so the order of
  // statements here is the order in the text. Empty mapping, group and block tables get no key,
  // while layers, materials, objects and views are written even when empty.
  J Document() {
    J j;
    j["format"] = "rhinohost-document";
    j["version"] = 1;
    const ON_3dmSettings& s = doc.Properties().Settings();
    const ON_3dmUnitsAndTolerances& u = s.m_ModelUnitsAndTolerances;
    J units;
    units["system"] = NameOf(u.m_unit_system, kUnits);
    units["absolute_tolerance"] = u.m_absolute_tolerance;
    if (u.m_unit_system == ON::custom_unit_system) {
      units["custom_scale"] = u.m_custom_unit_scale;
      units["custom_name"] = U8(u.m_custom_unit_name);
    }
    j["units"] = units;
    const ON_3dmRenderSettings& rs = s.m_RenderSettings;
    J render;
    render["custom_size"] = rs.m_bCustomImageSize;
    render["width"] = rs.m_image_width;
    render["height"] = rs.m_image_height;
    render["use_hidden_lights"] = rs.m_bUseHiddenLights;
    render["shadows"] = rs.m_bRenderShadows;
    render["ambient"] = Col(rs.m_ambient_light);
    render["background"] = Col(rs.m_background_color);
    j["render"] = render;

    J layers = J::array();
    // Deleted layers are written too, with a flag. Skipping them would shift the later ones and
    // make the layer indices stored in objects point at the wrong entries. Materials are handled
    // the same way.
    for (int i = 0; i < doc.m_layer_table.LayerCount(); ++i) {
      const CRhinoLayer& l = doc.m_layer_table[i];
      J lj;
      lj["name"] = U8(l.m_name);
      lj["id"] = UuidText(l.m_layer_id);
      if (l.IsDeleted()) lj["deleted"] = true;
      lj["color"] = Col(l.m_color);
      lj["visible"] = l.m_bVisible;
      lj["locked"] = l.m_bLocked;
      lj["material"] = l.m_rendering_material_index;
      PutUserData(lj, "user_data", l);
      layers.push_back(lj);
    }
    j["layers"] = layers;
    j["current_layer"] = doc.m_layer_table.CurrentLayerIndex();

    J materials = J::array();
    for (int i = 0; i < doc.m_material_table.MaterialCount(); ++i) materials.push_back(Material(doc.m_material_table[i]));
    j["materials"] = materials;

    if (doc.m_texture_mapping_table.TextureMappingCount()) {
      J maps = J::array();
      for (int i = 0; i < doc.m_texture_mapping_table.TextureMappingCount(); ++i) {
        const CRhinoTextureMapping& m = doc.m_texture_mapping_table[i];
        J mj;
        mj["id"] = UuidText(m.m_mapping_id);
        mj["name"] = U8(m.m_mapping_name);
        if (m.IsDeleted()) mj["deleted"] = true;
        mj["type"] = NameOf(m.m_type, kMappings);
        mj["xform"] = Xf(m.m_Pxyz);
        mj["normal_xform"] = Xf(m.m_Nxyz);
        mj["uvw"] = Xf(m.m_uvw);
        maps.push_back(mj);
      }
      j["texture_mappings"] = maps;
    }
    if (doc.m_group_table.GroupCount()) {
      J groups = J::array();
      for (int i = 0; i < doc.m_group_table.GroupCount(); ++i) {
        const CRhinoGroup& g = doc.m_group_table[i];
        J gj;
        gj["name"] = U8(g.m_group_name);
        gj["id"] = UuidText(g.m_group_id);
        groups.push_back(gj);
      }
      j["groups"] = groups;
    }
    // Block contents go inside their definition and are skipped in the main object list below.
    // Definitions keep table order, which matters on reading: an instance inside a block can be
    // resolved only if its own block came earlier.
    if (doc.m_instance_definition_table.InstanceDefinitionCount()) {
      J blocks = J::array();
      for (int i = 0; i < doc.m_instance_definition_table.InstanceDefinitionCount(); ++i) {
        const CRhinoInstanceDefinition* d = doc.m_instance_definition_table[i];
        J bj;
        bj["name"] = U8(d->Name());
        bj["id"] = UuidText(d->Uuid());
        J objs = J::array();
        for (int k = 0; k < d->ObjectCount(); ++k) {
          J oj = Object(*d->Object(k));
          if (!oj.is_null()) objs.push_back(oj);
        }
        bj["objects"] = objs;
        blocks.push_back(bj);
      }
      j["blocks"] = blocks;
    }

    J objects = J::array();
    for (const auto& o : doc.Objects()) {
      if (o->IsDeleted() || o->IsInstanceDefinitionGeometry()) continue;
      if (selected_only && !o->IsSelected()) continue;
      J oj = Object(*o);
      if (!oj.is_null()) objects.push_back(oj);
    }
    // Lights live in their own table and are added after the geometry. A full save includes
    // deleted lights, which keeps the positions of the others, while a save of the selection
    // leaves them out.
    for (int i = 0; i < doc.m_light_table.LightCount(); ++i) {
      const CRhinoLight& l = doc.m_light_table[i];
      if (selected_only && (l.IsDeleted() || !l.IsSelected())) continue;
      objects.push_back(Light(l));
    }
    j["objects"] = objects;

    J views = J::array();
    for (int i = 0; i < doc.ViewCount(); ++i) views.push_back(View(*doc.View(i)));
    j["views"] = views;
    if (doc.ActiveView()) j["active_view"] = U8(doc.ActiveView()->Viewport().Name());

    // plug-in document data
    J plugins = J::array();
    std::vector<ON_UUID> written;
    CRhinoFileWriteOptions options;
    options.m_bSelectedObjectsFilter = selected_only;
    for (int i = 0; i < RhinoHost::PlugInCount(); ++i) {
      CRhinoPlugIn* p = RhinoHost::PlugIn(i);
      bool call = false;
      try {
        // A plug-in that throws when asked counts as one that has nothing to write. Data retained
        // for it from an earlier read is still written below.
        call = p->CallWriteDocument(options);
      } catch (...) {
      }
      if (!call) continue;
      // A new archive for each plug-in means that whatever a failing one has already written is
      // discarded with it.
      ON_Write3dmBufferArchive a;
      bool ok = false;
      try {
        ok = p->WriteDocument(doc, a, options) && a.ChunkDepth() == 0;
      } catch (...) {
        ok = false;
      }
      if (!ok) {
        RhinoHost::Message("plug-in " + RhinoHost::ToUtf8(p->PlugInTitle()) + " failed to write its document data");
        continue;  // data kept from reading, if any, is written below
      }
      J pj;
      pj["plugin"] = UuidText(p->PlugInGuid());
      pj["name"] = RhinoHost::ToUtf8(p->PlugInTitle());
      pj["data"] = RhinoHost::Base64Encode(a.Bytes());
      plugins.push_back(pj);
      // Recorded only after success, so the loop over retained data knows which plug-ins already
      // have a fresh entry.
      written.push_back(p->PlugInGuid());
    }
    // Writes back data whose plug-in was absent when the document was opened, so saving here does
    // not lose it. A plug-in that has written its own data in this run wins over the retained
    // copy, which would be out of date.
    for (const auto& r : RhinoHostState::Retained(doc)) {
      bool done = false;
      for (const auto& w : written) done = done || (w == r.plugin_id);
      if (done) continue;
      J pj;
      pj["plugin"] = UuidText(r.plugin_id);
      pj["name"] = r.name;
      pj["data"] = RhinoHost::Base64Encode(r.bytes);
      plugins.push_back(pj);
    }
    if (!plugins.empty()) j["plugin_data"] = plugins;
    return j;
  }
};

// ---------------------------------------------------------------------------
// Reading

struct Reader {
  CRhinoDoc& doc;
  fs::path folder;
  bool merge;
  std::vector<int> layer_map;     // stored layer index -> document index
  std::vector<int> material_map;  // stored material index -> document index
  std::vector<int> group_map;

  // Where the entry being read sits in the document (objects[2],
  // blocks[0].objects[1]), for the messages of missing keys.
  std::string where;

  // The keys the document format requires of an entry: a missing one is
  // named by its path and refused (no made-up value stands in).
  void Require(const J& j, std::initializer_list<const char*> keys, const std::string& what) {
    for (const char* key : keys)
      if (!Get(j, key))
        throw DocError("the key " + (where.empty() ? std::string() : where + ".") + key + " is missing (" + what +
                       " requires it)");
  }

  // Translates a stored index. Negative means "none" and stays -1; an index past the list is an
  // error. If an import added three materials at 5, 6 and 7, stored index 2 becomes 7.
  int MapIndex(const std::vector<int>& map, int i, const char* what) {
    if (i < 0) return -1;
    if (i >= static_cast<int>(map.size())) throw DocError(std::string(what) + " index " + std::to_string(i) + " does not exist");
    return map[static_cast<size_t>(i)];
  }

  // User data read from a document waits in a holder and is moved onto the
  // stored object, so data that is not copied with its owner is kept too.
  ON_3dmObjectAttributes Attributes(const J& j, ON_Object& attribute_ud) {
    ON_3dmObjectAttributes a;
    a.m_uuid = Uuid(j, "id");
    a.m_name = W(Str(j, "name"));
    a.m_url = W(Str(j, "url"));
    // The map is empty when the layers list itself is empty, as an import allows, and layer 0 is
    // taken then. In other cases the stored index must exist in the list.
    a.m_layer_index = layer_map.empty() ? 0 : MapIndex(layer_map, Int(j, "layer", 0), "layer");
    if (a.m_layer_index < 0) a.m_layer_index = doc.m_layer_table.CurrentLayerIndex();
    a.m_material_source = ValueOf(Str(j, "material_source", "layer"), kMaterialSources, "material source");
    a.m_material_index = MapIndex(material_map, Int(j, "material", -1), "material");
    a.m_visible = Bool(j, "visible", true);
    a.m_mode = ValueOf(Str(j, "mode", "normal"), kModes, "object mode");
    if (Get(j, "color")) {
      a.m_color = ColOf(j, "color", ON_Color());
      a.m_color_source = ON::color_from_object;
    }
    if (const J* g = Get(j, "groups")) {
      if (!g->is_array()) throw DocError("groups must be a list");
      for (const J& e : *g) {
        if (!e.is_number_integer()) throw DocError("a group index must be an integer");
        a.AddToGroup(MapIndex(group_map, e.get<int>(), "group"));
      }
    }
    if (const J* maps = Get(j, "mappings")) {
      if (!maps->is_array()) throw DocError("mappings must be a list");
      for (const J& m : *maps) {
        ON_MappingRef* r = a.m_rendering_attributes.AddMappingRef(Uuid(m, "plugin"));
        const J* ch = Get(m, "channels");
        if (!ch || !ch->is_array()) throw DocError("a mapping needs a list of channels");
        for (const J& c : *ch) {
          r->AddMappingChannel(Int(c, "channel", 1), Uuid(c, "mapping"));
          // The channel just added is the last in the array, so Count() - 1 reaches it to set the
          // transform, which AddMappingChannel is not given.
          r->m_mapping_channels[r->m_mapping_channels.Count() - 1].m_object_xform = XfOf(c, "xform");
        }
      }
    }
    a.m_rendering_attributes.m_bCastsShadows = Bool(j, "casts_shadows", true);
    a.m_rendering_attributes.m_bReceivesShadows = Bool(j, "receives_shadows", true);
    ReadUserData(j, "attribute_user_data", attribute_ud);
    return a;
  }

  // Reads a list of equally long number rows. A missing key gives no rows, which ReadMeshData uses
  // to treat normals and texture coordinates as optional.
  static std::vector<std::vector<double>> Rows(const J& j, const char* key, size_t width) {
    std::vector<std::vector<double>> rows;
    const J* v = Get(j, key);
    if (!v) return rows;
    if (!v->is_array()) throw DocError(std::string(key) + " must be a list");
    for (const J& e : *v) rows.push_back(Numbers(e, width, key));
    return rows;
  }

  // Vertices are appended before the faces because each face index is checked against the vertex
  // count: with 8 vertices, 7 is the highest index accepted. Normals and texture coordinates must
  // be absent or match the vertices one to one. Coordinates are narrowed to float.
  void ReadMeshData(const J& j, ON_Mesh& mesh) {
    auto v = Rows(j, "vertices", 3);
    for (auto& p : v) mesh.m_V.Append(ON_3fPoint(static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])));
    const J* f = Get(j, "faces");
    if (!f || !f->is_array()) throw DocError("a mesh needs a list of faces");
    for (const J& face : *f) {
      if (!face.is_array() || (face.size() != 3 && face.size() != 4)) throw DocError("a face has three or four vertex indices");
      ON_MeshFace mf;
      for (size_t k = 0; k < face.size(); ++k) {
        if (!face[k].is_number_integer()) throw DocError("a face index must be an integer");
        long long vi = face[k].get<long long>();
        if (vi < 0 || vi >= mesh.m_V.Count()) throw DocError("a face refers to a vertex that does not exist");
        mf.vi[k] = static_cast<int>(vi);
      }
      // ON_MeshFace has four places and marks a triangle by repeating the third index, which is
      // what IsTriangle looks for on writing.
      if (face.size() == 3) mf.vi[3] = mf.vi[2];
      mesh.m_F.Append(mf);
    }
    auto n = Rows(j, "normals", 3);
    if (!n.empty() && n.size() != v.size()) throw DocError("a mesh has a normal count different from its vertex count");
    for (auto& p : n) mesh.m_N.Append(ON_3fVector(static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])));
    auto t = Rows(j, "uv", 2);
    if (!t.empty() && t.size() != v.size()) throw DocError("a mesh has a texture coordinate count different from its vertex count");
    for (auto& p : t) mesh.m_T.Append(ON_2fPoint(static_cast<float>(p[0]), static_cast<float>(p[1])));
  }

  // Loads an OBJ file and joins its shapes into one mesh. OBJ indexes position, normal and texture
  // coordinate separately, while the mesh has one index for all three, so distinct combinations
  // become separate vertices. Materials named by the file are parsed but not carried over.
  void ReadObj(const fs::path& path, ON_Mesh& mesh) {
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warn, err;
    std::string base = path.parent_path().string() + "/";
    // The last argument turns off triangulation in the loader, so quads arrive as quads; larger
    // polygons are split below. The base folder needs its trailing slash because the loader puts
    // it directly before the material file name.
    bool ok = tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, path.string().c_str(), base.c_str(), false);
    if (!ok) throw DocError("cannot read OBJ file " + path.string() + (err.empty() ? "" : ": " + err));
    std::map<std::tuple<int, int, int>, int> index;
    // A mesh needs a normal or texture coordinate for all vertices or for none. This pass over all
    // corners decides that first: one corner without a normal, marked by a negative index, drops
    // the normals of the whole mesh.
    bool all_normals = true, all_uv = true;
    for (const auto& s : shapes)
      for (const auto& idx : s.mesh.indices) {
        all_normals = all_normals && idx.normal_index >= 0;
        all_uv = all_uv && idx.texcoord_index >= 0;
      }
    // Returns the mesh vertex for an OBJ corner and creates it on first use. A cube with 8
    // positions and one normal per side becomes 24 vertices, as each position occurs with three
    // normals. Ignored parts enter the key as -1, so they do not split vertices. Indices are
    // checked here because the loader's arrays are accessed directly.
    auto vertex = [&](const tinyobj::index_t& idx) -> int {
      auto key = std::make_tuple(idx.vertex_index, all_normals ? idx.normal_index : -1, all_uv ? idx.texcoord_index : -1);
      auto it = index.find(key);
      if (it != index.end()) return it->second;
      const size_t vi = static_cast<size_t>(idx.vertex_index);
      if (idx.vertex_index < 0 || 3 * vi + 2 >= attrib.vertices.size()) throw DocError("an OBJ face refers to a missing vertex");
      mesh.m_V.Append(ON_3fPoint(attrib.vertices[3 * vi], attrib.vertices[3 * vi + 1], attrib.vertices[3 * vi + 2]));
      if (all_normals) {
        const size_t ni = static_cast<size_t>(idx.normal_index);
        if (3 * ni + 2 >= attrib.normals.size()) throw DocError("an OBJ face refers to a missing normal");
        mesh.m_N.Append(ON_3fVector(attrib.normals[3 * ni], attrib.normals[3 * ni + 1], attrib.normals[3 * ni + 2]));
      }
      if (all_uv) {
        const size_t ti = static_cast<size_t>(idx.texcoord_index);
        if (2 * ti + 1 >= attrib.texcoords.size()) throw DocError("an OBJ face refers to a missing texture coordinate");
        mesh.m_T.Append(ON_2fPoint(attrib.texcoords[2 * ti], attrib.texcoords[2 * ti + 1]));
      }
      int n = mesh.m_V.Count() - 1;
      index[key] = n;
      return n;
    };
    for (const auto& s : shapes) {
      size_t offset = 0;
      for (unsigned char fv : s.mesh.num_face_vertices) {
        if (offset + fv > s.mesh.indices.size()) throw DocError("an OBJ face is cut short");
        std::vector<int> vi;
        for (size_t k = 0; k < fv; ++k) vi.push_back(vertex(s.mesh.indices[offset + k]));
        // Moves on before short faces are skipped, so the next face still starts at its own
        // corners.
        offset += fv;
        if (vi.size() < 3) continue;
        ON_MeshFace f;
        if (vi.size() == 4) {
          for (int k = 0; k < 4; ++k) f.vi[k] = vi[static_cast<size_t>(k)];
          mesh.m_F.Append(f);
        } else {
          // A polygon of n corners becomes n - 2 triangles around its first corner: five corners
          // give 0-1-2, 0-2-3 and 0-3-4. A triangle passes through the same loop once.
          for (size_t k = 1; k + 1 < vi.size(); ++k) {  // a fan of triangles
            f.vi[0] = vi[0];
            f.vi[1] = vi[k];
            f.vi[2] = f.vi[3] = vi[k + 1];
            mesh.m_F.Append(f);
          }
        }
      }
    }
    if (mesh.m_F.Count() == 0) throw DocError("OBJ file " + path.string() + " holds no faces");
  }

  // Builds an object without adding it to the document, so blocks and the main list can share it.
  // User data is moved only after the object exists, onto the attributes and geometry it really
  // holds. An instance reads no geometry user data, so its holder stays empty.
  std::unique_ptr<CRhinoObject> MakeObject(const J& j) {
    const std::string type = Str(j, "type");
    ON_Object attribute_ud, geometry_ud;
    ON_3dmObjectAttributes a = Attributes(j, attribute_ud);
    std::unique_ptr<CRhinoObject> o = MakeGeometry(j, type, a, geometry_ud);
    RhinoHostState::MutableAttributes(*o).MoveUserData(attribute_ud);
    if (o->Geometry()) const_cast<ON_Geometry*>(o->Geometry())->MoveUserData(geometry_ud);
    return o;
  }

  // Chooses the geometry by the type text and validates it before an object is made; a type
  // without a branch is an error, lights included. It returns an object or throws, never null, and
  // MakeObject relies on that.
  std::unique_ptr<CRhinoObject> MakeGeometry(const J& j, const std::string& type, const ON_3dmObjectAttributes& a,
                                             ON_Object& geometry_ud) {
    if (type == "mesh") {
      ON_Mesh mesh;
      ON_wString source;
      if (const J* obj = Get(j, "obj")) {
        if (!obj->is_string()) throw DocError("obj must be a file name");
        fs::path p = fs::path(obj->get<std::string>());
        // Undoes what Writer::Mesh does: a relative name is taken from the document's folder, then
        // cleaned of ".." steps. The resulting path is kept as the source file so that a later
        // save writes a reference again.
        if (p.is_relative()) p = folder / p;
        p = p.lexically_normal();
        ReadObj(p, mesh);
        source = W(p.string());
      } else {
        ReadMeshData(j, mesh);
      }
      if (!mesh.IsValid()) throw DocError("mesh " + Str(j, "name") + " is not valid");
      ReadUserData(j, "user_data", geometry_ud);
      auto o = std::make_unique<CRhinoMeshObject>(a, mesh);
      o->m_source_file = source;
      return o;
    }
    if (type == "box") {
      std::unique_ptr<ON_Brep> b(ON_Brep::NewBox(PtOf(j, "min", ON_3dPoint()), PtOf(j, "max", ON_3dPoint())));
      if (!b) throw DocError("box " + Str(j, "name") + " has no volume");
      ReadUserData(j, "user_data", geometry_ud);
      return std::make_unique<CRhinoBrepObject>(a, *b);
    }
    if (type == "sphere") {
      // With both keys required, the defaults passed to the getters on the next line are never
      // used.
      Require(j, {"center", "radius"}, "a sphere");
      ON_Sphere s(PtOf(j, "center", ON_3dPoint()), Num(j, "radius", 1.0));
      if (!s.IsValid()) throw DocError("sphere " + Str(j, "name") + " needs a positive radius");
      std::unique_ptr<ON_RevSurface> srf(s.RevSurfaceForm());
      ReadUserData(j, "user_data", geometry_ud);
      return std::make_unique<CRhinoSurfaceObject>(a, *srf);
    }
    if (type == "plane_surface") {
      Require(j, {"origin", "x_axis", "y_axis", "x_extents", "y_extents"}, "a plane surface");
      ON_Plane plane;
      plane.origin = PtOf(j, "origin", ON_3dPoint());
      plane.xaxis = VecOf(j, "x_axis", ON_3dVector(1, 0, 0));
      plane.yaxis = VecOf(j, "y_axis", ON_3dVector(0, 1, 0));
      // The stored frame has no third axis, so it is derived here; IsValid needs it to judge
      // whether the frame is orthonormal.
      plane.zaxis = ON_CrossProduct(plane.xaxis, plane.yaxis);
      if (!plane.IsValid()) {
        // not orthonormal as stored: build the frame from the two directions
        if (!plane.CreateFromFrame(plane.origin, plane.xaxis, plane.yaxis))
          throw DocError("plane surface " + Str(j, "name") + " has parallel axes");
      }
      // The plane equation follows from the origin and normal, which were set by hand above, so it
      // has to be recomputed before the plane is used.
      plane.UpdateEquation();
      ON_PlaneSurface ps(plane);
      // The third argument makes the domain follow the extents. Without a stored domain the
      // surface is therefore parametrized by distance along its axes.
      if (!ps.SetExtents(0, IvOf(j, "x_extents", ON_Interval(0, 1)), true) ||
          !ps.SetExtents(1, IvOf(j, "y_extents", ON_Interval(0, 1)), true))
        throw DocError("plane surface " + Str(j, "name") + " needs increasing extents");
      // Domains come after the extents, because setting the extents would overwrite them.
      ON_Interval dx = IvOf(j, "x_domain", ps.Extents(0)), dy = IvOf(j, "y_domain", ps.Extents(1));
      if (!ps.SetDomain(0, dx[0], dx[1]) || !ps.SetDomain(1, dy[0], dy[1]))
        throw DocError("plane surface " + Str(j, "name") + " needs increasing domains");
      ReadUserData(j, "user_data", geometry_ud);
      return std::make_unique<CRhinoSurfaceObject>(a, ps);
    }
    if (type == "instance") {
      // Finds definitions already in the table only. Blocks are read before objects, and a nested
      // block has to be listed before the one that uses it.
      int idef = doc.m_instance_definition_table.FindInstanceDefinition(W(Str(j, "block")));
      if (idef < 0) throw DocError("instance of a block that does not exist: " + Str(j, "block"));
      return std::make_unique<CRhinoInstanceObject>(a, idef, XfOf(j, "xform"));
    }
    throw DocError("unknown object type: " + type);
  }

  // Builds a light and adds it to the light table instead of returning it, since lights are not
  // part of the object list. Name and identifier come from the shared attributes, so the light and
  // its attributes agree.
  void MakeLight(const J& j) {
    ON_Object attribute_ud, light_ud;
    ON_3dmObjectAttributes a = Attributes(j, attribute_ud);
    Require(j, {"style", "location"}, "a light");
    ON_Light l;
    l.SetStyle(ValueOf(Str(j, "style", "point"), kLightStyles, "light style"));
    l.Enable(Bool(j, "on", true));
    l.SetLocation(PtOf(j, "location", ON_3dPoint()));
    l.SetDirection(VecOf(j, "direction", ON_3dVector(0, 0, -1)));
    l.SetLength(VecOf(j, "length", ON_3dVector()));
    l.SetWidth(VecOf(j, "width", ON_3dVector()));
    // Checked only when the key is present, so lights without a spot cone keep their default and
    // do not fail the range test.
    if (Get(j, "spot_angle") && !l.SetSpotAngleDegrees(Num(j, "spot_angle", 45.0)))
      throw DocError("a spot angle must be above 0 and at most 90 degrees");
    if (Get(j, "hotspot") && !l.SetHotSpot(Num(j, "hotspot", 1.0))) throw DocError("a hot spot must be 0 to 1");
    l.SetSpotExponent(Num(j, "spot_exponent", 0.0));
    l.SetIntensity(Num(j, "intensity", 1.0));
    l.SetPowerWatts(Num(j, "watts", 0.0));
    l.SetDiffuse(ColOf(j, "diffuse", ON_Color(255, 255, 255)));
    l.SetSpecular(ColOf(j, "specular", ON_Color(255, 255, 255)));
    l.SetAmbient(ColOf(j, "ambient", ON_Color(0, 0, 0)));
    l.SetShadowIntensity(Num(j, "shadow_intensity", 1.0));
    l.SetLightName(a.m_name);
    l.SetLightUuid(a.m_uuid);
    ReadUserData(j, "user_data", light_ud);
    int index = doc.m_light_table.AddLight(l, &a);
    // The table now holds its own light, and the user data is moved onto that one rather than onto
    // the local l, which goes away on return.
    auto& stored = const_cast<CRhinoLight&>(doc.m_light_table[index]);
    RhinoHostState::MutableAttributes(stored).MoveUserData(attribute_ud);
    RhinoHostState::MutableLight(stored).MoveUserData(light_ud);
    // Deleting comes last: the light has to be in the table first, and its index is needed for the
    // user data.
    if (Bool(j, "deleted", false)) doc.m_light_table.DeleteLight(index, true);
  }

  // Colors missing from the text keep the values of a new ON_Material. User data is handed back
  // through material_ud, and ReadMaterials moves it onto the stored material.
  ON_Material Material(const J& j, ON_Object& material_ud) {
    ON_Material m;
    m.m_material_name = W(Str(j, "name"));
    m.m_material_id = Uuid(j, "id");
    m.m_ambient = ColOf(j, "ambient", m.m_ambient);
    m.m_diffuse = ColOf(j, "diffuse", m.m_diffuse);
    m.m_emission = ColOf(j, "emission", m.m_emission);
    m.m_specular = ColOf(j, "specular", m.m_specular);
    m.m_reflection = ColOf(j, "reflection", m.m_reflection);
    m.m_transparent = ColOf(j, "transparent", m.m_transparent);
    double shine = Num(j, "shine", 0.0);
    if (shine < 0.0 || shine > ON_Material::MaxShine()) throw DocError("a material's shine must be 0 to 255");
    m.m_shine = shine;
    double t = Num(j, "transparency", 0.0);
    if (t < 0.0 || t > 1.0) throw DocError("a material's transparency must be 0 to 1");
    m.m_transparency = t;
    m.m_reflectivity = Num(j, "reflectivity", 0.0);
    m.m_index_of_refraction = Num(j, "ior", 1.0);
    m.m_renderer_library = W(Str(j, "renderer_library"));
    m.m_plugin_id = Uuid(j, "plugin_id");
    if (const J* ts = Get(j, "textures")) {
      if (!ts->is_array()) throw DocError("textures must be a list");
      for (const J& tj : *ts) {
        ON_Texture tx;
        tx.m_filename = W(Str(tj, "file"));
        tx.m_texture_id = Uuid(tj, "id");
        tx.m_type = ValueOf(Str(tj, "type", "bitmap"), kTextureTypes, "texture type");
        tx.m_mode = ValueOf(Str(tj, "mode", "modulate"), kTextureModes, "texture mode");
        tx.m_bOn = Bool(tj, "on", true);
        tx.m_mapping_channel_id = Int(tj, "mapping_channel", 0);
        tx.m_wrapu = ValueOf(Str(tj, "wrap_u", "repeat"), kWraps, "wrap mode");
        tx.m_wrapv = ValueOf(Str(tj, "wrap_v", "repeat"), kWraps, "wrap mode");
        tx.m_bump_scale = IvOf(tj, "bump_scale", ON_Interval(0, 1));
        tx.m_uvw = XfOf(tj, "uvw");
        m.AddTexture(tx);
      }
    }
    ReadUserData(j, "user_data", material_ud);
    return m;
  }

  // Works on a copy of the viewport and stores it at the end, so an error on the way leaves the
  // view as it was. The frustum is taken as stored, or derived from near, far, lens and width when
  // the key is absent; Writer stores the frustum, so those keys serve hand-written documents.
  void ReadView(const J& j, CRhinoView& view) {
    CRhinoViewport& vpo = view.Viewport();
    ON_Viewport vp = vpo.VP();
    std::string proj = Str(j, "projection", "perspective");
    if (proj != "perspective" && proj != "parallel") throw DocError("unknown projection: " + proj);
    vp.SetProjection(proj == "parallel" ? ON::parallel_view : ON::perspective_view);
    ON_3dPoint loc = PtOf(j, "camera_location", vp.CameraLocation());
    ON_3dPoint target = PtOf(j, "target", ON_3dPoint(0, 0, 0));
    // Without a direction the camera looks from its location to the target. If the two coincide
    // the direction has zero length, which the camera check below is there to catch.
    ON_3dVector dir = Get(j, "camera_direction") ? VecOf(j, "camera_direction", ON_3dVector()) : target - loc;
    ON_3dVector up = VecOf(j, "camera_up", ON_3dVector(0, 0, 1));
    if (!vp.SetCameraLocation(loc) || !vp.SetCameraUp(up) || !vp.SetCameraDirection(dir) || !vp.IsValidCamera())
      throw DocError("view " + Str(j, "name") + " has no valid camera");
    vp.SetTargetPoint(target);
    int w = 800, h = 600;
    if (const J* s = Get(j, "screen")) {
      auto d = Numbers(*s, 2, "screen");
      if (d[0] < 1 || d[1] < 1 || d[0] > 100000 || d[1] > 100000) throw DocError("a view's screen size must be 1 to 100000 pixels");
      w = static_cast<int>(d[0]);
      h = static_cast<int>(d[1]);
    }
    // Top is 0 and bottom is h, so screen y grows downwards. The port is set before the frustum is
    // fitted to its aspect.
    vp.SetScreenPort(0, w, h, 0);
    if (const J* f = Get(j, "frustum")) {
      auto d = Numbers(*f, 6, "frustum");
      if (!vp.SetFrustum(d[0], d[1], d[2], d[3], d[4], d[5])) throw DocError("view " + Str(j, "name") + " has a frustum that is not valid");
    } else {
      // Clipping distances scale with the distance to the target: at 50 units near is 0.5 and far
      // is 5000. The fixed values 0.1 and 10000 apply when camera and target coincide.
      const double dist = (target - loc).Length();
      const double n = Num(j, "near", dist > 0.0 ? dist / 100.0 : 0.1);
      const double fr = Num(j, "far", dist > 0.0 ? dist * 100.0 : 10000.0);
      if (!(n > 0.0) || !(n < fr)) throw DocError("view " + Str(j, "name") + " needs 0 < near < far");
      // Starts from a symmetric frustum that is valid for any near distance. The aspect and then
      // the lens length reshape it for a perspective view; a parallel view replaces it.
      vp.SetFrustum(-n, n, -n, n, n, fr);
      vp.SetFrustumAspect(static_cast<double>(w) / h);
      if (vp.IsPerspectiveProjection()) {
        if (!vp.SetCamera35mmLensLength(Num(j, "lens", 50.0))) throw DocError("a lens length must be positive");
      } else {
        const double width = Num(j, "width", dist > 0.0 ? dist : 10.0);
        if (!(width > 0.0)) throw DocError("a parallel view needs a positive width");
        // The height follows from the screen shape so that pixels stay square: a width of 40 on an
        // 800 by 600 screen gives half sizes of 20 and 15.
        const double hw = 0.5 * width, hh = hw * h / w;
        vp.SetFrustum(-hw, hw, -hh, hh, n, fr);
      }
    }
    vpo.SetVP(vp);
    vpo.SetName(W(Str(j, "name", "Perspective")));
  }

  // The order follows the references: layers and materials, then mappings and groups, then blocks,
  // then objects and lights, and views last. Moving a step ahead of what it refers to would leave
  // an index map empty or a block name unknown.
  void Read(const J& root) {
    if (!root.is_object()) throw DocError("the document must be a JSON object");
    if (Str(root, "format") != "rhinohost-document") throw DocError("this is not a rhinohost document");
    int version = Int(root, "version", 0);
    if (version != 1) throw DocError("document version " + std::to_string(version) + " is not supported");

    if (!merge) {
      // Starts from default settings, so an opened document without units or render keys gets the
      // defaults and nothing of the earlier document. An import keeps the settings of the document
      // it goes into.
      ON_3dmSettings s;
      if (const J* u = Get(root, "units")) {
        ON_3dmUnitsAndTolerances& ut = s.m_ModelUnitsAndTolerances;
        ut.m_unit_system = ValueOf(Str(*u, "system", "millimeters"), kUnits, "unit system");
        ut.m_absolute_tolerance = Num(*u, "absolute_tolerance", ut.m_absolute_tolerance);
        ut.m_custom_unit_scale = Num(*u, "custom_scale", 1.0);
        if (!(ut.m_custom_unit_scale > 0.0)) throw DocError("a custom unit scale must be positive");
        ut.m_custom_unit_name = W(Str(*u, "custom_name"));
      }
      if (const J* r = Get(root, "render")) {
        ON_3dmRenderSettings& rs = s.m_RenderSettings;
        rs.m_bCustomImageSize = Bool(*r, "custom_size", false);
        rs.m_image_width = Int(*r, "width", rs.m_image_width);
        rs.m_image_height = Int(*r, "height", rs.m_image_height);
        if (rs.m_image_width < 1 || rs.m_image_height < 1 || rs.m_image_width > 100000 || rs.m_image_height > 100000)
          throw DocError("the render size must be 1 to 100000 pixels");
        rs.m_bUseHiddenLights = Bool(*r, "use_hidden_lights", false);
        rs.m_bRenderShadows = Bool(*r, "shadows", true);
        rs.m_ambient_light = ColOf(*r, "ambient", rs.m_ambient_light);
        rs.m_background_color = ColOf(*r, "background", rs.m_background_color);
      }
      doc.Properties().SetSettings(s);
    }

    // layers
    if (const J* layers = Get(root, "layers")) {
      if (!layers->is_array()) throw DocError("layers must be a list");
      bool first = true;
      // Layers name materials by index, but the materials are read later. The stored indices wait
      // here, one per layer, in step with layer_map.
      std::vector<int> pending_material;
      for (const J& lj : *layers) {
        ON_Layer l;
        l.m_name = W(Str(lj, "name"));
        l.m_layer_id = Uuid(lj, "id");
        l.m_color = ColOf(lj, "color", ON_Color());
        l.m_bVisible = Bool(lj, "visible", true);
        l.m_bLocked = Bool(lj, "locked", false);
        ON_Object layer_ud;
        ReadUserData(lj, "user_data", layer_ud);
        pending_material.push_back(Int(lj, "material", -1));
        // An import matches layers by name. A match is reused with its own color and visibility,
        // although user data from the text is still moved onto it.
        int existing = merge ? doc.m_layer_table.FindLayer(l.m_name) : -1;
        if (!merge && first) {
          doc.m_layer_table.ModifyLayer(l, 0, true);  // replaces the new document's layer
          // Set directly on the stored layer so that the identifier from the text replaces the one
          // of the layer being reused.
          if (ON_UuidIsNotNil(l.m_layer_id)) const_cast<CRhinoLayer&>(doc.m_layer_table[0]).m_layer_id = l.m_layer_id;
          layer_map.push_back(0);
        } else if (existing >= 0) {
          layer_map.push_back(existing);
        } else {
          layer_map.push_back(doc.m_layer_table.AddLayer(l));
        }
        const_cast<CRhinoLayer&>(doc.m_layer_table[layer_map.back()]).MoveUserData(layer_ud);
        // Applied after the layer has its index and user data. On import the flag is not looked
        // at.
        if (!merge && Bool(lj, "deleted", false))
          RhinoHostState::SetLayerDeleted(const_cast<CRhinoLayer&>(doc.m_layer_table[layer_map.back()]), true);
        first = false;
      }
      // materials come next; layer materials are set once they exist
      ReadMaterials(root);
      for (size_t i = 0; i < pending_material.size(); ++i) {
        int mi = MapIndex(material_map, pending_material[i], "material");
        const int li = layer_map[i];
        if (merge && li < static_cast<int>(i) && doc.m_layer_table[li].RenderMaterialIndex() >= 0) continue;
        ON_Layer l = doc.m_layer_table[li];
        // A layer whose material is already right is left alone, which avoids a needless
        // modification.
        if (l.m_rendering_material_index != mi) {
          l.m_rendering_material_index = mi;
          doc.m_layer_table.ModifyLayer(l, li, true);
        }
      }
      if (!merge) doc.m_layer_table.SetCurrentLayerIndex(MapIndex(layer_map, Int(root, "current_layer", 0), "layer"), true);
    } else {
      // Without a layers list the map gets a single entry, so index 0, the default for objects,
      // leads to layer 0 on open or to the current layer on import. A higher layer index in an
      // object is then an error.
      layer_map.push_back(merge ? doc.m_layer_table.CurrentLayerIndex() : 0);
      ReadMaterials(root);
    }

    if (const J* maps = Get(root, "texture_mappings")) {
      if (!maps->is_array()) throw DocError("texture_mappings must be a list");
      for (const J& mj : *maps) {
        ON_TextureMapping m;
        m.m_mapping_id = Uuid(mj, "id");
        m.m_mapping_name = W(Str(mj, "name"));
        m.m_type = ValueOf(Str(mj, "type", "plane"), kMappings, "mapping type");
        m.m_Pxyz = XfOf(mj, "xform");
        m.m_Nxyz = XfOf(mj, "normal_xform");
        m.m_uvw = XfOf(mj, "uvw");
        // Objects refer to mappings by identifier, so no index map is needed, and on import a
        // mapping with a known identifier can be skipped.
        if (merge && doc.m_texture_mapping_table.FindTextureMapping(m.m_mapping_id) >= 0) continue;
        int i = doc.m_texture_mapping_table.AddTextureMapping(m);
        if (Bool(mj, "deleted", false)) doc.m_texture_mapping_table.DeleteTextureMapping(i);
      }
    }
    if (const J* groups = Get(root, "groups")) {
      if (!groups->is_array()) throw DocError("groups must be a list");
      for (const J& gj : *groups) {
        ON_Group g;
        g.m_group_name = W(Str(gj, "name"));
        g.m_group_id = Uuid(gj, "id");
        // Groups are added on import as well, even beside one of the same name; the map leads
        // imported objects to the new group and not to the existing one.
        group_map.push_back(doc.m_group_table.AddGroup(g));
      }
    }
    if (const J* blocks = Get(root, "blocks")) {
      if (!blocks->is_array()) throw DocError("blocks must be a list");
      for (size_t b = 0; b < blocks->size(); ++b) {
        const J& bj = (*blocks)[b];
        std::vector<std::unique_ptr<CRhinoObject>> objs;
        const J* list = Get(bj, "objects");
        if (!list || !list->is_array()) throw DocError("a block needs a list of objects");
        for (size_t k = 0; k < list->size(); ++k) {
          where = "blocks[" + std::to_string(b) + "].objects[" + std::to_string(k) + "]";
          objs.push_back(MakeObject((*list)[k]));
        }
        where.clear();
        std::string name = Str(bj, "name");
        // The objects are handed over with the definition. On import a refused definition is
        // passed over, and instances then use the block of that name already in the document. On
        // open it is an error.
        if (doc.m_instance_definition_table.AddInstanceDefinition(W(name), Uuid(bj, "id"), std::move(objs)) < 0) {
          if (!merge) throw DocError("block " + name + " has no name or is defined twice");
        }
      }
    }
    if (const J* objects = Get(root, "objects")) {
      if (!objects->is_array()) throw DocError("objects must be a list");
      for (size_t i = 0; i < objects->size(); ++i) {
        const J& oj = (*objects)[i];
        if (Str(oj, "type") == "light") continue;  // lights follow the geometry
        where = "objects[" + std::to_string(i) + "]";
        auto o = MakeObject(oj);
        // release() gives the object to the document, which owns it from here on.
        if (!doc.AddObject(o.release())) throw DocError("an object could not be added");
      }
      // A second pass over the same list, so a light may stand anywhere in the text. where is set
      // again so that a missing key is reported with the right position.
      for (size_t i = 0; i < objects->size(); ++i) {
        where = "objects[" + std::to_string(i) + "]";
        if (Str((*objects)[i], "type") == "light") MakeLight((*objects)[i]);
      }
      where.clear();
    }
    if (!merge) {
      if (const J* views = Get(root, "views")) {
        if (!views->is_array()) throw DocError("views must be a list");
        bool first = true;
        for (const J& vj : *views) {
          // The document already has a first view, which is reused for the first entry; further
          // entries get new views. ReadView gives them their names, which the lookup of
          // active_view below depends on.
          CRhinoView* v = first ? doc.View(0) : doc.NewView(L"");
          ReadView(vj, *v);
          first = false;
        }
      }
      if (Get(root, "active_view")) {
        CRhinoView* v = doc.FindView(W(Str(root, "active_view")));
        if (!v) throw DocError("the active view " + Str(root, "active_view") + " does not exist");
        doc.SetActiveView(v);
      }
    }
  }

  // Called from both branches of the layer step, so material_map is ready before layers and
  // objects are given materials. Imported materials are added without matching names, and deleted
  // ones are added first and then deleted, so stored positions keep their meaning.
  void ReadMaterials(const J& root) {
    const J* materials = Get(root, "materials");
    if (!materials) return;
    if (!materials->is_array()) throw DocError("materials must be a list");
    for (const J& mj : *materials) {
      ON_Object material_ud;
      ON_Material m = Material(mj, material_ud);
      int i = doc.m_material_table.AddMaterial(m);
      const_cast<CRhinoMaterial&>(doc.m_material_table[i]).MoveUserData(material_ud);
      if (Bool(mj, "deleted", false)) doc.m_material_table.DeleteMaterial(i, true);
      material_map.push_back(i);
    }
  }

  // Runs after Read, so a plug-in finds the tables and objects in place when its ReadDocument is
  // called. A plug-in that fails or throws gets a message and the next entry is read, whereas data
  // that is not base64 stops the reading.
  void ReadPlugInData(const J& root) {
    const J* list = Get(root, "plugin_data");
    if (!list) return;
    if (!list->is_array()) throw DocError("plugin_data must be a list");
    CRhinoFileReadOptions options(merge ? CRhinoFileReadOptions::ImportMode : CRhinoFileReadOptions::OpenMode);
    for (const J& pj : *list) {
      ON_UUID id = Uuid(pj, "plugin");
      std::vector<unsigned char> bytes;
      if (!RhinoHost::Base64Decode(Str(pj, "data"), bytes)) throw DocError("plug-in data is not base64");
      CRhinoPlugIn* owner = nullptr;
      for (int i = 0; i < RhinoHost::PlugInCount(); ++i)
        if (RhinoHost::PlugIn(i)->PlugInGuid() == id) owner = RhinoHost::PlugIn(i);
      if (owner) {
        ON_Read3dmBufferArchive a(bytes);
        bool ok = false;
        try {
          ok = owner->ReadDocument(doc, a, options);
        } catch (...) {
          ok = false;
        }
        if (!ok) RhinoHost::Message("plug-in " + RhinoHost::ToUtf8(owner->PlugInTitle()) + " failed to read its document data");
      } else if (!merge) {
        RhinoHostState::Retained(doc).push_back({id, Str(pj, "name"), bytes});
      }
    }
  }
};

// Reads in binary mode so the bytes reach the JSON parser unchanged. An empty file succeeds with
// empty text, and the parser then refuses it.
bool ReadFileText(const std::wstring& path, std::string& text, std::string& error) {
  std::ifstream in(RhinoHost::ToUtf8(path), std::ios::binary);
  if (!in) {
    error = "cannot read " + RhinoHost::ToUtf8(path);
    return false;
  }
  std::ostringstream s;
  s << in.rdbuf();
  text = s.str();
  return true;
}

// Makes the path absolute first, so a bare file name yields the current directory and not an empty
// folder. The error code form keeps a failure to do so from throwing.
fs::path FolderOf(const std::wstring& path) {
  std::error_code ec;
  fs::path p = fs::absolute(fs::path(RhinoHost::ToUtf8(path)), ec);
  return p.parent_path();
}

}  // namespace

// ---------------------------------------------------------------------------

std::string RhinoHost::WriteDocumentText(CRhinoDoc& doc, bool bSelectedOnly, std::string& error) {
  std::wstring path = doc.GetPathName().str();
  Writer w{doc, path.empty() ? fs::path() : FolderOf(path), bSelectedOnly};
  try {
    return w.Document().dump(1, '\t') + "\n";
  } catch (const std::exception& e) {
    error = e.what();
    return std::string();
  }
}

// Runs both reading steps and turns document and JSON errors into a text; other exceptions pass
// through. Nothing is rolled back: entries added before the error stay in the document.
static bool ReadInto(CRhinoDoc& doc, const J& root, bool merge, const std::wstring& folder, std::string& error) {
  Reader r{doc, fs::path(RhinoHost::ToUtf8(folder)), merge, {}, {}, {}, {}};
  try {
    r.Read(root);
    r.ReadPlugInData(root);
  } catch (const DocError& e) {
    error = e.what();
    return false;
  } catch (const J::exception& e) {
    error = e.what();
    return false;
  }
  return true;
}

// Reads from memory without firing events or clearing the document. With bMerge false the caller
// should pass a cleared document, since the first layer of the text replaces layer 0 and the first
// view replaces view 0. folder is the base for relative OBJ names.
bool RhinoHost::ReadDocumentText(CRhinoDoc& doc, const std::string& text, bool bMerge, const std::wstring& folder,
                                 std::string& error) {
  J root;
  try {
    root = J::parse(text);
  } catch (const J::exception& e) {
    error = std::string("not a JSON document: ") + e.what();
    return false;
  }
  return ReadInto(doc, root, bMerge, folder, error);
}

// Watchers hear of the close while the old contents are still there, and of the new document once
// it is empty.
bool RhinoHost::NewDocument() {
  auto& st = St();
  CRhinoDoc& doc = st.Doc();
  st.Fire([&](CRhinoEventWatcher& w) { w.OnCloseDocument(doc); });
  doc.Clear();
  st.Fire([&](CRhinoEventWatcher& w) { w.OnNewDocument(doc); });
  return true;
}

// Reads and parses the file before touching the document, so a missing file or broken JSON leaves
// the current one open and fires no event. Open then clears the document and sets its path; import
// keeps both.
static bool OpenOrImport(const std::wstring& path, bool merge, std::string& error) {
  auto& st = St();
  std::string text;
  if (!ReadFileText(path, text, error)) return false;
  J root;
  try {
    root = J::parse(text);
  } catch (const J::exception& e) {
    error = RhinoHost::ToUtf8(path) + " is not a JSON document: " + e.what();
    return false;
  }
  CRhinoDoc& doc = st.Doc();
  std::error_code ec;
  std::wstring full = RhinoHost::FromUtf8(fs::absolute(fs::path(RhinoHost::ToUtf8(path)), ec).string());
  if (!merge) {
    st.Fire([&](CRhinoEventWatcher& w) { w.OnCloseDocument(doc); });
    doc.Clear();
    st.Fire([&](CRhinoEventWatcher& w) { w.OnNewDocument(doc); });
    doc.SetPathName(full.c_str());
  }
  // From here on the matching end event is fired whether or not reading succeeds, so watchers can
  // pair the two. The end event does not carry the result.
  st.Fire([&](CRhinoEventWatcher& w) { w.OnBeginOpenDocument(doc, full.c_str(), merge, false); });
  // Paths are UTF-8 bytes in and out: a wide conversion of the path object
  // would follow the locale and throw on any name outside it.
  bool ok = ReadInto(doc, root, merge, RhinoHost::FromUtf8(FolderOf(full).string()), error);
  if (!ok) error = RhinoHost::ToUtf8(path) + ": " + error;
  st.Fire([&](CRhinoEventWatcher& w) { w.OnEndOpenDocument(doc, full.c_str(), merge, false); });
  return ok;
}

bool RhinoHost::OpenDocument(const std::wstring& path, std::string& error) { return OpenOrImport(path, false, error); }
bool RhinoHost::ImportDocument(const std::wstring& path, std::string& error) { return OpenOrImport(path, true, error); }

// Writes the live document to path. The document takes the new path before the text is made and
// gets the old one back if writing fails. Begin and end events are fired in either case.
bool RhinoHost::SaveDocument(const std::wstring& path, std::string& error) {
  auto& st = St();
  CRhinoDoc& doc = st.Doc();
  std::error_code ec;
  fs::path target = fs::absolute(fs::path(ToUtf8(path)), ec);
  std::wstring full = FromUtf8(target.string());
  st.Fire([&](CRhinoEventWatcher& w) { w.OnBeginSaveDocument(doc, full.c_str(), false); });
  ON_wString old_path = doc.GetPathName();
  // Saving a document from /a into /b must turn m.obj into ../a/m.obj; with the old path still
  // set, the name would be relative to the wrong folder.
  doc.SetPathName(full.c_str());  // relative file names follow the new folder
  std::string text = WriteDocumentText(doc, false, error);
  bool ok = !text.empty();
  if (ok) {
    // Returns zero on success or an error number, which strerror turns into words. The whole text
    // is ready by now, so a failure while building it does not touch the file.
    const int err = Win32::replaceFileContents(target.string(), text.data(), text.size());
    ok = err == 0;
    if (!ok) error = "cannot write " + target.string() + ": " + std::strerror(err);
  }
  if (!ok) doc.SetPathName(old_path);
  st.Fire([&](CRhinoEventWatcher& w) { w.OnEndSaveDocument(doc, full.c_str(), false); });
  return ok;
}
