// Geometry library subset, part 1: enumerations, text, identifiers, arrays and
// colours. Wide text is UTF-32 in memory; narrow text is UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

// Supplies the value types that the geometry classes and the automation header are built on:
// shared enumeration numbers, narrow and wide strings, identifiers, growing arrays and packed
// colours. Each string or array class wraps one standard container that owns the data, so copying
// an object copies its contents, and raw pointers or references taken from it last only until the
// container reallocates or is destroyed. Text crosses between the narrow and wide classes through
// converting constructors and assignments. Range handling follows one pattern: the bracket
// operators do not check the index, while GetAt, SetAt, At and the indexed Remove methods tolerate
// a bad one.
typedef std::int64_t ON__INT64;
typedef std::uint64_t ON__UINT64;
typedef std::int32_t ON__INT32;
typedef std::uint32_t ON__UINT32;

#define ON_PI 3.141592653589793238462643
// A finite number, not a NaN, so a plain == test recognises it. ChangeToPerspectiveProjection uses
// it as the default for a target distance that was not given.
#define ON_UNSET_VALUE -1.23432101234321e+308
// Exactly 2 to the power -32.
#define ON_ZERO_TOLERANCE 2.3283064365386962890625e-10
// The square root of the double epsilon (2 to the power -52), which is 2 to the power -26, written
// here to 13 digits.
#define ON_SQRT_EPSILON 1.490116119385000000e-8

// Enumerations shared by the geometry library and the host.
class ON {
 public:
  // The values work as bits: 1 reads and 2 writes, so readwrite is 3. The two 3dm modes add 4,
  // giving 4 + 1 = 5 and 4 + 2 = 6, so testing bit 1 or 2 also works for them.
  enum archive_mode { unknown_archive_mode = 0, read = 1, write = 2, readwrite = 3, read3dm = 5, write3dm = 6 };

  // Model unit systems, in the order documents store them.
  enum unit_system {
    no_unit_system = 0,
    microns = 1,
    millimeters = 2,
    centimeters = 3,
    meters = 4,
    kilometers = 5,
    microinches = 6,
    mils = 7,
    inches = 8,
    feet = 9,
    miles = 10,
    custom_unit_system = 11
  };
  static unit_system UnitSystem(int i);
  // Receives only the two enumeration values, so the metres per custom unit kept in
  // ON_3dmUnitsAndTolerances cannot reach it through its arguments. Code that handles
  // custom_unit_system has to bring that scale in separately.
  static double UnitScale(unit_system from, unit_system to);

  // Coordinate systems of a viewport. World is 1 so that the light transform
  // query and the viewport transform query share one numbering.
  enum coordinate_system { world_cs = 1, camera_cs = 2, clip_cs = 3, screen_cs = 4 };

  enum view_projection { unknown_projection = 0, parallel_view = 1, perspective_view = 2 };

  // Each world style from 7 to 9 is its camera counterpart plus 3, for example camera_point_light
  // 5 and world_point_light 8. Values 1 to 3 have no name, so an integer from outside is not
  // necessarily a style.
  enum light_style {
    unknown_light_style = 0,
    camera_directional_light = 4,
    camera_point_light = 5,
    camera_spot_light = 6,
    world_directional_light = 7,
    world_point_light = 8,
    world_spot_light = 9,
    ambient_light = 10,
    world_linear_light = 11,
    world_rectangular_light = 12
  };
  static light_style LightStyle(int i);

  enum mesh_type { default_mesh = 0, render_mesh = 1, analysis_mesh = 2, preview_mesh = 3, any_mesh = 4 };

  // The parent source is 3 and 2 is left out, whereas object_color_source uses 2 for the material.
  // The numbers of the two enumerations therefore agree only for layer, object and parent.
  enum object_material_source { material_from_layer = 0, material_from_object = 1, material_from_parent = 3 };

  enum object_color_source { color_from_layer = 0, color_from_object = 1, color_from_material = 2, color_from_parent = 3 };

  enum object_mode { normal_object = 0, hidden_object = 1, locked_object = 2, idef_object = 3 };

  // Object type bits; also the geometry filters of object getters and iterators.
  enum object_type {
    // No bit is set, so masking this value with a filter gives 0 even when the filter is
    // any_object.
    unknown_object_type = 0,
    point_object = 1,
    pointset_object = 2,
    curve_object = 4,
    surface_object = 8,
    brep_object = 0x10,
    mesh_object = 0x20,
    layer_object = 0x40,
    material_object = 0x80,
    light_object = 0x100,
    annotation_object = 0x200,
    userdata_object = 0x400,
    instance_definition = 0x800,
    instance_reference = 0x1000,
    text_dot = 0x2000,
    grip_object = 0x4000,
    detail_object = 0x8000,
    hatch_object = 0x10000,
    morph_control_object = 0x20000,
    loop_object = 0x80000,
    polysrf_filter = 0x200000,
    edge_filter = 0x400000,
    polyedge_filter = 0x800000,
    meshvertex_object = 0x01000000,
    meshedge_object = 0x02000000,
    meshface_object = 0x04000000,
    cage_object = 0x08000000,
    phantom_object = 0x10000000,
    clipplane_object = 0x20000000,
    extrusion_object = 0x40000000,
    // Sets all 32 bits, including those without a name such as 0x40000. The value does not fit a
    // signed 32-bit int, so the enumeration has an unsigned underlying type; combining members
    // with | gives an unsigned integer that must be cast back to object_type.
    any_object = 0xFFFFFFFF
  };
};

// ---------------------------------------------------------------------------
// Text

class ON_wString;

// Narrow text (UTF-8).
class ON_String {
 public:
  ON_String() = default;
  // A null pointer becomes empty text, because constructing std::string from null is undefined.
  // The assignment and append operators taking a pointer guard against null in the same way.
  ON_String(const char* s) : m_s(s ? s : "") {}
  ON_String(const char* s, int length);
  ON_String(const std::string& s) : m_s(s) {}
  ON_String(const ON_wString& w);
  ON_String(const wchar_t* w);
  ON_String(char c, int repeat);

  // Counts bytes, not characters: a text holding just U+00E9 has length 2 here and length 1 as
  // ON_wString. Indexes passed to GetAt and SetAt are byte positions too.
  int Length() const { return static_cast<int>(m_s.size()); }
  bool IsEmpty() const { return m_s.empty(); }
  void Empty() { m_s.clear(); }
  void Destroy() { m_s.clear(); }
  const char* Array() const { return m_s.c_str(); }
  // Gives write access to the existing characters only. Writing a zero inside the text does not
  // shorten Length(); call SetLength afterwards to make the two agree.
  char* Array() { return m_s.data(); }
  // The pointer becomes invalid when the text changes or is destroyed, so do not keep one taken
  // from a temporary. The conversion is not applied to variadic arguments: pass Array() to Format,
  // not the object itself.
  operator const char*() const { return m_s.c_str(); }
  const std::string& str() const { return m_s; }

  char operator[](int i) const { return m_s[static_cast<size_t>(i)]; }
  // Answers 0 outside the text, which cannot be told apart from a zero character stored inside it.
  char GetAt(int i) const { return (i >= 0 && i < Length()) ? m_s[static_cast<size_t>(i)] : 0; }
  void SetAt(int i, char c) {
    if (i >= 0 && i < Length()) m_s[static_cast<size_t>(i)] = c;
  }
  // Growing pads with zero characters. "abc" set to length 5 reports Length() 5, yet a C function
  // reading Array() still stops after "abc".
  void SetLength(size_t n) { m_s.resize(n); }

  ON_String& operator=(const char* s) {
    m_s = s ? s : "";
    return *this;
  }
  ON_String& operator=(const ON_wString& w);
  ON_String& operator+=(const ON_String& s) {
    m_s += s.m_s;
    return *this;
  }
  ON_String& operator+=(const char* s) {
    if (s) m_s += s;
    return *this;
  }
  ON_String& operator+=(char c) {
    m_s += c;
    return *this;
  }
  friend ON_String operator+(const ON_String& a, const ON_String& b) { return ON_String(a.m_s + b.m_s); }
  friend ON_String operator+(const ON_String& a, const char* b) { return ON_String(a.m_s + (b ? b : "")); }

  int Compare(const char* s) const;
  int CompareNoCase(const char* s) const;
  bool EqualNoCase(const char* s) const { return CompareNoCase(s) == 0; }
  friend bool operator==(const ON_String& a, const ON_String& b) { return a.m_s == b.m_s; }
  friend bool operator!=(const ON_String& a, const ON_String& b) { return a.m_s != b.m_s; }
  // std::string orders bytes as unsigned values, so UTF-8 text sorts by code point, the same order
  // that the wide class gives.
  friend bool operator<(const ON_String& a, const ON_String& b) { return a.m_s < b.m_s; }
  // Goes through Compare with a zero-terminated argument, whereas comparing two ON_String objects
  // also takes in any zeros stored inside the texts and their full lengths.
  friend bool operator==(const ON_String& a, const char* b) { return a.Compare(b) == 0; }
  friend bool operator!=(const ON_String& a, const char* b) { return a.Compare(b) != 0; }

  int Find(char c) const;
  int Find(const char* s) const;
  int ReverseFind(char c) const;
  ON_String Left(int n) const;
  ON_String Right(int n) const;
  ON_String Mid(int i, int n) const;
  ON_String Mid(int i) const;
  void MakeUpper();
  void MakeLower();
  void TrimLeft(const char* chars = nullptr);
  void TrimRight(const char* chars = nullptr);
  void TrimLeftAndRight(const char* chars = nullptr);
  int Replace(const char* token, const char* replacement);

  // printf-style formatting with the C library's narrow conventions.
  void Format(const char* format, ...);

 private:
  std::string m_s;
};

// Wide text (UTF-32 in memory).
class ON_wString {
 public:
  ON_wString() = default;
  ON_wString(const wchar_t* s) : m_s(s ? s : L"") {}
  ON_wString(const wchar_t* s, int length);
  ON_wString(const std::wstring& s) : m_s(s) {}
  ON_wString(const ON_String& s);  // UTF-8 decoded
  ON_wString(const char* s);       // UTF-8 decoded
  ON_wString(wchar_t c, int repeat);

  // Counts wchar_t units, one per code point in UTF-32. A length or index found here is not valid
  // for the UTF-8 form of the same text once a character lies beyond ASCII.
  int Length() const { return static_cast<int>(m_s.size()); }
  bool IsEmpty() const { return m_s.empty(); }
  void Empty() { m_s.clear(); }
  void Destroy() { m_s.clear(); }
  const wchar_t* Array() const { return m_s.c_str(); }
  wchar_t* Array() { return m_s.data(); }
  // As with the narrow class, this pointer lives only as long as the unchanged text, and a
  // variadic call needs Array() written out.
  operator const wchar_t*() const { return m_s.c_str(); }
  const std::wstring& str() const { return m_s; }

  wchar_t operator[](int i) const { return m_s[static_cast<size_t>(i)]; }
  wchar_t GetAt(int i) const { return (i >= 0 && i < Length()) ? m_s[static_cast<size_t>(i)] : 0; }
  void SetAt(int i, wchar_t c) {
    if (i >= 0 && i < Length()) m_s[static_cast<size_t>(i)] = c;
  }
  // Added positions hold zero characters, so after filling a longer buffer through Array(), set
  // the length again to the number of characters really written.
  void SetLength(size_t n) { m_s.resize(n); }

  ON_wString& operator=(const wchar_t* s) {
    m_s = s ? s : L"";
    return *this;
  }
  ON_wString& operator=(const char* s);
  ON_wString& operator=(const ON_String& s);
  ON_wString& operator+=(const ON_wString& s) {
    m_s += s.m_s;
    return *this;
  }
  ON_wString& operator+=(const wchar_t* s) {
    if (s) m_s += s;
    return *this;
  }
  ON_wString& operator+=(wchar_t c) {
    m_s += c;
    return *this;
  }
  friend ON_wString operator+(const ON_wString& a, const ON_wString& b) { return ON_wString(a.m_s + b.m_s); }
  friend ON_wString operator+(const ON_wString& a, const wchar_t* b) { return ON_wString(a.m_s + (b ? b : L"")); }

  int Compare(const wchar_t* s) const;
  int CompareNoCase(const wchar_t* s) const;
  bool EqualNoCase(const wchar_t* s) const { return CompareNoCase(s) == 0; }
  friend bool operator==(const ON_wString& a, const ON_wString& b) { return a.m_s == b.m_s; }
  friend bool operator!=(const ON_wString& a, const ON_wString& b) { return a.m_s != b.m_s; }
  friend bool operator<(const ON_wString& a, const ON_wString& b) { return a.m_s < b.m_s; }
  friend bool operator==(const ON_wString& a, const wchar_t* b) { return a.Compare(b) == 0; }
  friend bool operator!=(const ON_wString& a, const wchar_t* b) { return a.Compare(b) != 0; }

  int Find(wchar_t c) const;
  int Find(const wchar_t* s) const;
  int ReverseFind(wchar_t c) const;
  ON_wString Left(int n) const;
  ON_wString Right(int n) const;
  ON_wString Mid(int i, int n) const;
  ON_wString Mid(int i) const;
  void MakeUpper();
  void MakeLower();
  void TrimLeft(const wchar_t* chars = nullptr);
  void TrimRight(const wchar_t* chars = nullptr);
  void TrimLeftAndRight(const wchar_t* chars = nullptr);
  int Replace(const wchar_t* token, const wchar_t* replacement);

  // printf-style formatting with the host's wide conventions: %s and %c take
  // wide arguments, %S and %C narrow ones (see RhinoHost::FormatWide).
  void Format(const wchar_t* format, ...);

 private:
  std::wstring m_s;
};

namespace RhinoHost {
std::string ToUtf8(const std::wstring& w);
std::string ToUtf8(const wchar_t* w);
std::wstring FromUtf8(const std::string& s);
std::wstring FromUtf8(const char* s);
}  // namespace RhinoHost

// ---------------------------------------------------------------------------
// Identifiers

struct ON_UUID {
  // The fields take 4 + 2 + 2 + 8 = 16 bytes without padding. The first three are integers in the
  // machine's byte order, so on a little-endian machine the raw bytes do not follow the order of
  // the text form. There are no default values: a plain local ON_UUID is indeterminate until
  // assigned, which is why members elsewhere start from ON_nil_uuid.
  ON__UINT32 Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  unsigned char Data4[8];
};
typedef ON_UUID UUID;
typedef ON_UUID GUID;

extern const ON_UUID ON_nil_uuid;

bool operator==(const ON_UUID& a, const ON_UUID& b);
bool operator!=(const ON_UUID& a, const ON_UUID& b);
// Provides the ordering that sorted containers need, so an identifier can be a std::map key.
bool operator<(const ON_UUID& a, const ON_UUID& b);
int ON_UuidCompare(const ON_UUID& a, const ON_UUID& b);
int ON_UuidCompare(const ON_UUID* a, const ON_UUID* b);
bool ON_UuidIsNil(const ON_UUID& uuid);
bool ON_UuidIsNotNil(const ON_UUID& uuid);
// A new random identifier (version 4).
bool ON_CreateUuid(ON_UUID& uuid);
ON_UUID ON_CreateUuid();
// Upper-case text with hyphens and no braces; the buffers hold at least 37
// characters.
char* ON_UuidToString(const ON_UUID& uuid, char* s);
wchar_t* ON_UuidToString(const ON_UUID& uuid, wchar_t* s);
const char* ON_UuidToString(const ON_UUID& uuid, ON_String& s);
const wchar_t* ON_UuidToString(const ON_UUID& uuid, ON_wString& s);
// Reads "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", with or without braces, any
// letter case. Text that is not an identifier gives the nil identifier.
ON_UUID ON_UuidFromString(const char* s);
ON_UUID ON_UuidFromString(const wchar_t* s);
// Answers a bool beside the identifier. The overloads that return the identifier give nil both for
// unreadable text and for the text of the nil identifier itself.
bool ON_UuidFromString(const char* s, ON_UUID& uuid);

// ---------------------------------------------------------------------------
// Arrays

namespace RhinoHostDetail {
// Storage element of ON_SimpleArray: the value itself, or a one-byte box for
// bool so that Array() gives contiguous bool values.
struct BoolBox {
  // Must stay the only data member, with no virtual functions: ON_SimpleArray reinterprets a run
  // of boxes as a run of bool, which works only while both have the same size and layout.
  bool b;
  BoolBox() : b(false) {}
  // Left implicit so that ON_SimpleArray can build boxes directly from bool values, one at a time
  // or from a range.
  BoolBox(bool v) : b(v) {}
  bool operator==(const BoolBox& o) const { return b == o.b; }
};
template <class T>
struct Storage {
  using type = T;
};
// std::vector<bool> packs its values into bits and cannot hand out a bool& or bool*, which the
// array's operators and Array() must return.
template <>
struct Storage<bool> {
  using type = BoolBox;
};
}  // namespace RhinoHostDetail

// A growing array of values. Elements are copied by assignment.
template <class T>
class ON_SimpleArray {
  using E = typename RhinoHostDetail::Storage<T>::type;

 public:
  ON_SimpleArray() = default;
  // Reserves room only; Count() stays 0, so elements must be appended, or SetCount called, before
  // indexing.
  explicit ON_SimpleArray(int capacity) { Reserve(capacity); }

  int Count() const { return static_cast<int>(m_a.size()); }
  unsigned int UnsignedCount() const { return static_cast<unsigned int>(m_a.size()); }
  int Capacity() const { return static_cast<int>(m_a.capacity()); }
  size_t SizeOfArray() const { return m_a.size() * sizeof(T); }
  // Null for an empty array, even when capacity is reserved. For types other than bool the cast
  // changes nothing.
  T* Array() { return m_a.empty() ? nullptr : reinterpret_cast<T*>(m_a.data()); }
  const T* Array() const { return m_a.empty() ? nullptr : reinterpret_cast<const T*>(m_a.data()); }
  // The index is not checked. The reference dangles once an append, insert or reserve moves the
  // storage, so fetch it again after growing the array.
  T& operator[](int i) { return reinterpret_cast<T&>(m_a[static_cast<size_t>(i)]); }
  const T& operator[](int i) const { return reinterpret_cast<const T&>(m_a[static_cast<size_t>(i)]); }
  T* At(int i) { return (i >= 0 && i < Count()) ? &(*this)[i] : nullptr; }
  const T* At(int i) const { return (i >= 0 && i < Count()) ? &(*this)[i] : nullptr; }
  T* First() { return Count() > 0 ? &(*this)[0] : nullptr; }
  T* Last() { return Count() > 0 ? &(*this)[Count() - 1] : nullptr; }
  const T* Last() const { return Count() > 0 ? &(*this)[Count() - 1] : nullptr; }

  // Only ever raises the capacity; zero and negative requests are ignored.
  void Reserve(int capacity) {
    if (capacity > 0) m_a.reserve(static_cast<size_t>(capacity));
  }
  // Asking for less than Count() drops elements from the end: with 5 elements, SetCapacity(3)
  // keeps the first 3. The memory is not given back, since reserve does not shrink a vector, so
  // Capacity() can stay above the number asked for.
  void SetCapacity(int capacity) {
    if (capacity < Count()) m_a.resize(capacity < 0 ? 0 : static_cast<size_t>(capacity));
    Reserve(capacity);
  }
  // Elements added by growth are value-initialised, so numbers start at 0 and bool at false. A
  // negative count empties the array.
  void SetCount(int count) { m_a.resize(count < 0 ? 0 : static_cast<size_t>(count)); }
  void Empty() { m_a.clear(); }
  // Also asks the vector to release its memory, which Empty() does not.
  void Destroy() {
    m_a.clear();
    m_a.shrink_to_fit();
  }
  void Zero() {
    // Assigns a default-constructed element rather than zero bytes, so a type with its own
    // defaults gets those: an ON_MappingChannel ends with channel id 1, not 0.
    for (auto& e : m_a) e = E();
  }
  void Append(const T& x) {
    E copy(x);  // x may live in this array
    m_a.push_back(copy);
  }
  void Append(int count, const T* p) {
    if (count <= 0 || !p) return;
    // p may point into this array, and inserting a vector's own range into itself is undefined, so
    // the values are copied out first.
    std::vector<E> copy(p, p + count);
    m_a.insert(m_a.end(), copy.begin(), copy.end());
  }
  T& AppendNew() {
    // The new element is value-initialised. The reference returned is good only until the next
    // growth.
    m_a.emplace_back();
    return (*this)[Count() - 1];
  }
  void Insert(int i, const T& x) {
    // An index equal to Count() is accepted and appends; anything outside 0 to Count() is silently
    // ignored.
    if (i < 0 || i > Count()) return;
    // Copied before the elements shift, since x may be one of them.
    E copy(x);
    m_a.insert(m_a.begin() + i, copy);
  }
  void Remove() {
    if (!m_a.empty()) m_a.pop_back();
  }
  void Remove(int i) {
    if (i >= 0 && i < Count()) m_a.erase(m_a.begin() + i);
  }
  int Search(const T& x) const {
    // Linear search that answers the first match, or -1. T needs an operator== only if Search is
    // called, so element types without one, such as ON_MeshFace, still work in this array.
    for (int i = 0; i < Count(); ++i)
      if ((*this)[i] == x) return i;
    return -1;
  }
  void Reverse() { std::reverse(m_a.begin(), m_a.end()); }
  // Exchanges the two buffers without copying elements.
  void Swap(ON_SimpleArray& o) { m_a.swap(o.m_a); }

 private:
  std::vector<E> m_a;
};

// A growing array of class objects.
template <class T>
class ON_ClassArray {
 public:
  int Count() const { return static_cast<int>(m_a.size()); }
  T& operator[](int i) { return m_a[static_cast<size_t>(i)]; }
  const T& operator[](int i) const { return m_a[static_cast<size_t>(i)]; }
  T* At(int i) { return (i >= 0 && i < Count()) ? &m_a[static_cast<size_t>(i)] : nullptr; }
  const T* At(int i) const { return (i >= 0 && i < Count()) ? &m_a[static_cast<size_t>(i)] : nullptr; }
  // Unlike ON_SimpleArray, this does not promise null for an empty array, so test Count() before
  // using the pointer.
  T* Array() { return m_a.data(); }
  const T* Array() const { return m_a.data(); }
  // Elements are stored by value: passing an object of a class derived from T keeps only its T
  // part.
  void Append(const T& x) { m_a.push_back(x); }
  T& AppendNew() {
    m_a.emplace_back();
    return m_a.back();
  }
  void Remove(int i) {
    if (i >= 0 && i < Count()) m_a.erase(m_a.begin() + i);
  }
  void Empty() { m_a.clear(); }
  // Does the same as Empty() here; the vector keeps its capacity, unlike ON_SimpleArray::Destroy.
  void Destroy() { m_a.clear(); }
  void Reserve(int n) {
    if (n > 0) m_a.reserve(static_cast<size_t>(n));
  }
  // Growth default-constructs the new objects, and shrinking destroys those at the end. A negative
  // count empties the array.
  void SetCount(int n) { m_a.resize(n < 0 ? 0 : static_cast<size_t>(n)); }

 private:
  std::vector<T> m_a;
};

// Adds nothing to ON_ClassArray and is a type of its own only by name; ON_Material keeps its
// textures in one.
template <class T>
class ON_ObjectArray : public ON_ClassArray<T> {};

// ---------------------------------------------------------------------------
// Colours

// An RGBA colour of four 8-bit channels.
class ON_Color {
 public:
  ON_Color() = default;
  // Red is the lowest byte, then green, blue and alpha: red 255, green 128, blue 0 is 0x000080FF,
  // and 0xFF0000 is pure blue. Swap red and blue when the number comes from RRGGBB notation.
  ON_Color(unsigned int colorref) : m_color(colorref) {}
  ON_Color(int red, int green, int blue, int alpha = 0) { SetRGBA(red, green, blue, alpha); }

  operator unsigned int() const { return m_color; }
  // Alpha takes part in the comparison, so two colours with equal red, green and blue differ when
  // one has alpha 0 and the other 255.
  bool operator==(const ON_Color& o) const { return m_color == o.m_color; }
  bool operator!=(const ON_Color& o) const { return m_color != o.m_color; }

  int Red() const { return static_cast<int>(m_color & 0xFFu); }
  int Green() const { return static_cast<int>((m_color >> 8) & 0xFFu); }
  int Blue() const { return static_cast<int>((m_color >> 16) & 0xFFu); }
  int Alpha() const { return static_cast<int>((m_color >> 24) & 0xFFu); }
  // Dividing by 255 makes the full byte exactly 1.0. A round trip through bytes loses precision:
  // 0.25 is 63.75 steps, is stored as 64 and reads back as about 0.251.
  double FractionRed() const { return Red() / 255.0; }
  double FractionGreen() const { return Green() / 255.0; }
  double FractionBlue() const { return Blue() / 255.0; }
  double FractionAlpha() const { return Alpha() / 255.0; }

  // Resets alpha to 0 instead of keeping the current value; use SetRGBA to preserve it.
  void SetRGB(int red, int green, int blue) { SetRGBA(red, green, blue, 0); }
  void SetRGBA(int red, int green, int blue, int alpha);
  // Fractions 0 to 1, each rounded to the nearest byte and kept to 0..255.
  void SetFractionalRGB(double red, double green, double blue);
  void SetFractionalRGBA(double red, double green, double blue, double alpha);

 private:
  // Starts as black with alpha 0, the same value that ON_Color(0, 0, 0) describes.
  unsigned int m_color = 0;
};
