// Class records, objects with user data and the binary archive.
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>

#include "rhino/host.h"
#include "rhino/on_object.h"
#include "win32/atomicfile.h"
#include "win32/byteorder.h"

// ---------------------------------------------------------------------------
// Class records

static std::vector<ON_ClassId*>& ClassRegistry() {
  // Built on the first call, so a class record defined as a static in any source file can register
  // itself whatever order the files are initialised in.
  static auto* registry = new std::vector<ON_ClassId*>();  // outlives every library's statics
  return *registry;
}

// Cuts a name to 79 characters plus the terminator and turns null into an empty name. The 80 has
// to match the size of the name arrays in ON_ClassId. Class names and base names are cut in the
// same way, so BaseClass can still match a long name.
static void CopyName(char* dst, const char* src) {
  std::snprintf(dst, 80, "%s", src ? src : "");
}

ON_ClassId::ON_ClassId(const char* sClassName, const char* sBaseClassName, ON_Object* (*create)(),
                       bool (*copy)(const ON_Object*, ON_Object*), const char* sUUID)
    : m_create(create), m_copy(copy), m_uuid(ON_UuidFromString(sUUID)) {
  CopyName(m_sClassName, sClassName);
  CopyName(m_sBaseClassName, sBaseClassName);
  // The names are copied before this test because the lookup compares them, and the record is
  // pushed only afterwards, or it would find itself. A duplicate is still added to the registry,
  // but the lookups scan from the front and so return the earlier record. A nil identifier is not
  // compared, so several classes may go without one.
  if (ClassId(m_sClassName) || (ON_UuidIsNotNil(m_uuid) && ClassId(m_uuid)))
    RhinoHost::Message(std::string("class ") + m_sClassName + " is registered twice; the first record is kept");
  ClassRegistry().push_back(this);
}

ON_ClassId::ON_ClassId(const char* sClassName, const char* sBaseClassName, ON_Object* (*create)(), const char* sUUID)
    : ON_ClassId(sClassName, sBaseClassName, create, nullptr, sUUID) {}

// Takes the record out of the registry so that later lookups do not reach a destroyed object, for
// instance when the library that defined the class is unloaded.
ON_ClassId::~ON_ClassId() {
  auto& reg = ClassRegistry();
  for (auto it = reg.begin(); it != reg.end(); ++it)
    if (*it == this) {
      reg.erase(it);
      break;
    }
}

const ON_ClassId* ON_ClassId::ClassId(const char* name) {
  if (!name || !*name) return nullptr;
  for (const ON_ClassId* c : ClassRegistry())
    if (std::strcmp(c->m_sClassName, name) == 0) return c;
  return nullptr;
}
const ON_ClassId* ON_ClassId::ClassId(ON_UUID uuid) {
  if (ON_UuidIsNil(uuid)) return nullptr;
  for (const ON_ClassId* c : ClassRegistry())
    if (c->m_uuid == uuid) return c;
  return nullptr;
}
int ON_ClassId::ClassCount() { return static_cast<int>(ClassRegistry().size()); }
// The base is looked up by name on each call rather than stored, so a derived class may be
// registered before its base. The result is null while the base has no record.
const ON_ClassId* ON_ClassId::BaseClass() const { return ClassId(m_sBaseClassName); }
// Walks up the base names and compares record addresses, so a class counts as derived from itself.
// The limit of 64 steps ends the walk if base names form a loop, such as A naming B and B naming
// A.
bool ON_ClassId::IsDerivedFrom(const ON_ClassId* base) const {
  if (!base) return false;
  const ON_ClassId* c = this;
  for (int depth = 0; c && depth < 64; ++depth) {
    if (c == base) return true;
    c = c->BaseClass();
  }
  return false;
}
// A class registered without a creator yields null here, which makes ReadObject refuse it.
ON_Object* ON_ClassId::Create() const { return m_create ? m_create() : nullptr; }
bool ON_ClassId::Copy(const ON_Object* src, ON_Object* dst) const { return m_copy ? m_copy(src, dst) : false; }

// ---------------------------------------------------------------------------
// ON_Object

static ON_Object* CreateUnknownUserData() { return new ON_UnknownUserData(); }

const ON_ClassId ON_Object::m_ON_Object_class_id("ON_Object", "", nullptr, "60B5DBBD-E660-11D3-BFE4-0010830122F0");
const ON_ClassId ON_UserData::m_ON_UserData_class_id("ON_UserData", "ON_Object", nullptr,
                                                     "850324A1-B2D2-11D3-8FA9-0010830122F0");
const ON_ClassId ON_UnknownUserData::m_ON_UnknownUserData_class_id("ON_UnknownUserData", "ON_UserData",
                                                                   CreateUnknownUserData,
                                                                   "850324A2-B2D2-11D3-8FA9-0010830122F0");

ON_Object::ON_Object() = default;
// User data is duplicated, not shared: each object owns its own list and deletes it in its
// destructor.
ON_Object::ON_Object(const ON_Object& src) { CopyUserData(src); }
ON_Object& ON_Object::operator=(const ON_Object& src) {
  if (this != &src) {
    PurgeUserData();
    CopyUserData(src);
  }
  return *this;
}
ON_Object::~ON_Object() { PurgeUserData(); }
const ON_ClassId* ON_Object::ClassId() const { return &m_ON_Object_class_id; }
bool ON_Object::IsKindOf(const ON_ClassId* pClassId) const {
  const ON_ClassId* c = ClassId();
  return c && c->IsDerivedFrom(pClassId);
}
// The defaults refuse. User data that does not override DuplicateObject is left out by
// CopyUserData, and an object that does not override Write makes WriteObject return false.
ON_Object* ON_Object::DuplicateObject() const { return nullptr; }
bool ON_Object::Write(ON_BinaryArchive&) const { return false; }
bool ON_Object::Read(ON_BinaryArchive&) { return false; }

// On true this object owns ud and will delete it; on false the caller still owns it. Refused are
// null, the object itself, data that already has an owner, data with a nil identifier, and an
// identifier that is already present, so GetUserData has at most one match among the attached
// items.
bool ON_Object::AttachUserData(ON_UserData* ud) {
  if (!ud || ud == this || ud->m_userdata_owner || ON_UuidIsNil(ud->m_userdata_uuid)) return false;
  if (GetUserData(ud->m_userdata_uuid)) return false;
  ud->m_userdata_owner = this;
  ud->m_userdata_next = nullptr;
  if (!m_userdata_list) {
    m_userdata_list = ud;
  } else {
    // New data goes to the end, so the list keeps the order of attachment, and CopyUserData and
    // MoveUserData carry that order over.
    ON_UserData* last = m_userdata_list;
    while (last->m_userdata_next) last = last->m_userdata_next;
    last->m_userdata_next = ud;
  }
  return true;
}
// Unlinks ud without deleting it, so ownership goes back to the caller. Walking by pointer to link
// lets the first item be removed in the same way as a later one.
bool ON_Object::DetachUserData(ON_UserData* ud) {
  if (!ud || ud->m_userdata_owner != this) return false;
  ON_UserData** link = &m_userdata_list;
  while (*link && *link != ud) link = &(*link)->m_userdata_next;
  if (!*link) return false;
  *link = ud->m_userdata_next;
  ud->m_userdata_owner = nullptr;
  ud->m_userdata_next = nullptr;
  return true;
}
ON_UserData* ON_Object::GetUserData(const ON_UUID& id) const {
  for (ON_UserData* ud = m_userdata_list; ud; ud = ud->m_userdata_next)
    if (ud->m_userdata_uuid == id) return ud;
  return nullptr;
}
int ON_Object::UserDataCount() const {
  int n = 0;
  for (ON_UserData* ud = m_userdata_list; ud; ud = ud->m_userdata_next) ++n;
  return n;
}
// Each item is taken off the list and loses its owner before it is deleted. Otherwise ~ON_UserData
// would call DetachUserData on this object in the middle of the purge.
void ON_Object::PurgeUserData() {
  while (m_userdata_list) {
    ON_UserData* ud = m_userdata_list;
    m_userdata_list = ud->m_userdata_next;
    ud->m_userdata_owner = nullptr;
    ud->m_userdata_next = nullptr;
    delete ud;
  }
}
// Adds duplicates of the items in src to whatever this object already holds. An item is left out
// if its copy count is zero or less, if it cannot duplicate itself as user data, or if its
// identifier is already attached here.
void ON_Object::CopyUserData(const ON_Object& src) {
  for (ON_UserData* ud = src.m_userdata_list; ud; ud = ud->m_userdata_next) {
    if (ud->m_userdata_copycount <= 0) continue;
    ON_Object* dup = ud->DuplicateObject();
    auto* copy = dynamic_cast<ON_UserData*>(dup);
    if (!copy) {
      delete dup;
      continue;
    }
    // The duplicate must arrive without links: AttachUserData refuses an item that has an owner,
    // and a copied next pointer would lead into the list of src.
    copy->m_userdata_owner = nullptr;
    copy->m_userdata_next = nullptr;
    if (!AttachUserData(copy)) delete copy;
  }
}
// Transfers the items themselves, whatever their copy count, and leaves src with an empty list. An
// item whose identifier is already attached here is deleted, so the one already present wins.
void ON_Object::MoveUserData(ON_Object& src) {
  while (ON_UserData* ud = src.m_userdata_list) {
    src.DetachUserData(ud);
    if (!AttachUserData(ud)) delete ud;
  }
}
void ON_Object::TransformUserData(const ON_Xform& xform) {
  for (ON_UserData* ud = m_userdata_list; ud; ud = ud->m_userdata_next) ud->Transform(xform);
}

// ---------------------------------------------------------------------------
// ON_UserData

ON_UserData::ON_UserData() : m_userdata_uuid(ON_nil_uuid), m_application_uuid(ON_nil_uuid) {}
// The owner and the next pointer are deliberately absent from this list: a copy belongs to no
// object until it is attached. User data attached to src itself is duplicated by the ON_Object
// copy constructor.
ON_UserData::ON_UserData(const ON_UserData& src)
    : ON_Object(src),
      m_userdata_uuid(src.m_userdata_uuid),
      m_application_uuid(src.m_application_uuid),
      m_userdata_copycount(src.m_userdata_copycount),
      m_userdata_xform(src.m_userdata_xform) {}
// Replaces the contents but leaves the owner and the list position of this item alone, so it is
// still attached where it was.
ON_UserData& ON_UserData::operator=(const ON_UserData& src) {
  if (this != &src) {
    ON_Object::operator=(src);
    m_userdata_uuid = src.m_userdata_uuid;
    m_application_uuid = src.m_application_uuid;
    m_userdata_copycount = src.m_userdata_copycount;
    m_userdata_xform = src.m_userdata_xform;
  }
  return *this;
}
// Deleting attached user data directly is allowed, because it first removes itself from the list
// of its owner and leaves no dangling pointer there.
ON_UserData::~ON_UserData() {
  if (m_userdata_owner) m_userdata_owner->DetachUserData(this);
}
const ON_ClassId* ON_UserData::ClassId() const { return &m_ON_UserData_class_id; }
bool ON_UserData::IsValid() const { return ON_UuidIsNotNil(m_userdata_uuid); }
bool ON_UserData::Transform(const ON_Xform& xform) {
  // The new transformation is multiplied on the left, so after A and then B the stored matrix is B
  // * A.
  m_userdata_xform = xform * m_userdata_xform;
  return true;
}
bool ON_UserData::GetDescription(ON_wString& description) {
  description.Empty();
  return false;
}
bool ON_UserData::IsUnknownUserData() const { return IsKindOf(&ON_UnknownUserData::m_ON_UnknownUserData_class_id); }

const ON_ClassId* ON_UnknownUserData::ClassId() const { return &m_ON_UnknownUserData_class_id; }
ON_Object* ON_UnknownUserData::DuplicateObject() const { return new ON_UnknownUserData(*this); }
bool ON_UnknownUserData::GetDescription(ON_wString& description) {
  description = L"Unknown user data (";
  description += ON_wString(m_unknownclass_name);
  description += L")";
  return true;
}
// Puts the bytes back exactly as Read took them, so data of a class that is not understood
// survives a round trip.
bool ON_UnknownUserData::Write(ON_BinaryArchive& archive) const {
  return m_buffer.empty() || archive.WriteByte(m_buffer.size(), m_buffer.data());
}
// Takes everything left in the innermost open chunk, so it has to be called with the chunk of this
// data open; with no chunk open it would swallow the rest of the archive.
bool ON_UnknownUserData::Read(ON_BinaryArchive& archive) {
  size_t n = archive.BytesRemaining();
  m_buffer.resize(n);
  return n == 0 || archive.ReadByte(n, m_buffer.data());
}

// ---------------------------------------------------------------------------
// ON_BinaryArchive

ON_BinaryArchive::ON_BinaryArchive(ON::archive_mode mode) : m_mode(mode) {}
ON_BinaryArchive::~ON_BinaryArchive() = default;

// Keeps the first error, since later ones usually follow from it. It returns false so that callers
// can report and leave in one statement.
bool ON_BinaryArchive::Fail(const char* what) {
  if (m_error.empty()) m_error = what;
  return false;
}

// Reading stops at the end of the innermost open chunk, or of the buffer if none is open. The last
// 4 bytes of a checked chunk hold its check sum and are held back: a body of 20 bytes offers 16.
size_t ON_BinaryArchive::ReadLimit() const {
  if (m_chunks.empty()) return m_buffer.size();
  const Chunk& c = m_chunks.back();
  size_t end = c.body_end;
  if (c.typecode & TCODE_CRC) end -= 4;
  return end;
}

size_t ON_BinaryArchive::BytesRemaining() const {
  if (!ReadMode()) return 0;
  size_t lim = ReadLimit();
  // The comparison comes first because the limit can lie before the position, as in a short chunk
  // that also has the check sum bit, and the unsigned subtraction would then wrap to a huge value.
  return m_pos < lim ? lim - m_pos : 0;
}

bool ON_BinaryArchive::WriteByte(size_t count, const void* p) {
  if (!WriteMode()) return Fail("write to an archive that is not in write mode");
  // The zero count is accepted before the pointer is tested, so an empty string or array with a
  // null data pointer can be written.
  if (count == 0) return true;
  if (!p) return Fail("write of a null buffer");
  const auto* b = static_cast<const unsigned char*>(p);
  m_buffer.insert(m_buffer.end(), b, b + count);
  m_pos = m_buffer.size();
  return true;
}

// Copies all count bytes or none: on failure the position and the target are unchanged. Every
// typed read ends up here, so the chunk limit holds for all of them.
bool ON_BinaryArchive::ReadByte(size_t count, void* p) {
  if (!ReadMode()) return Fail("read from an archive that is not in read mode");
  if (count == 0) return true;
  if (!p) return Fail("read into a null buffer");
  if (count > BytesRemaining()) return Fail("read past the end of the data or chunk");
  std::memcpy(p, m_buffer.data() + m_pos, count);
  m_pos += count;
  return true;
}

namespace {
template <class U>
void PutLE(unsigned char* b, U v) {
  ByteOrder::putLE(b, static_cast<uint64_t>(v), int(sizeof(U)));
}
template <class U>
U GetLE(const unsigned char* b) {
  return static_cast<U>(ByteOrder::getLE(b, int(sizeof(U))));
}
}  // namespace

// Makes a static write and read pair for one number type. The value is copied bit for bit into an
// unsigned integer of the same width, so a float or double keeps its exact pattern, including
// negative zero and NaN. CTYPE and UTYPE must therefore have equal sizes. A null target fails
// before any byte is consumed and records no error.
#define ON_ARCHIVE_UINT_IO(NAME, CTYPE, UTYPE)                       \
  static bool Write##NAME(ON_BinaryArchive& a, CTYPE v) {            \
    unsigned char b[sizeof(UTYPE)];                                  \
    UTYPE u;                                                         \
    std::memcpy(&u, &v, sizeof(u));                                  \
    PutLE<UTYPE>(b, u);                                              \
    return a.WriteByte(sizeof(b), b);                                \
  }                                                                  \
  static bool Read##NAME(ON_BinaryArchive& a, CTYPE* v) {            \
    unsigned char b[sizeof(UTYPE)];                                  \
    if (!v || !a.ReadByte(sizeof(b), b)) return false;               \
    UTYPE u = GetLE<UTYPE>(b);                                       \
    std::memcpy(v, &u, sizeof(u));                                   \
    return true;                                                     \
  }
// The last argument fixes the stored width: 2 bytes for short, 4 for int and float, 8 for the
// 64-bit integers and double. The element sizes passed to ReadArrayOf depend on these widths.
ON_ARCHIVE_UINT_IO(I16, short, std::uint16_t)
ON_ARCHIVE_UINT_IO(I32, int, std::uint32_t)
ON_ARCHIVE_UINT_IO(U32, unsigned int, std::uint32_t)
ON_ARCHIVE_UINT_IO(I64, ON__INT64, std::uint64_t)
ON_ARCHIVE_UINT_IO(U64, ON__UINT64, std::uint64_t)
ON_ARCHIVE_UINT_IO(F32, float, std::uint32_t)
ON_ARCHIVE_UINT_IO(F64, double, std::uint64_t)
#undef ON_ARCHIVE_UINT_IO

bool ON_BinaryArchive::WriteBool(bool b) {
  unsigned char c = b ? 1 : 0;
  return WriteByte(1, &c);
}
bool ON_BinaryArchive::ReadBool(bool* b) {
  unsigned char c = 0;
  if (!b || !ReadByte(1, &c)) return false;
  // Any other byte points to damaged data or a reader out of step with the writer, so it is
  // reported rather than taken as true. The target keeps its old value.
  if (c > 1) return Fail("a boolean is neither 0 nor 1");
  *b = c != 0;
  return true;
}
bool ON_BinaryArchive::WriteChar(char c) { return WriteByte(1, &c); }
bool ON_BinaryArchive::ReadChar(char* c) { return c && ReadByte(1, c); }
bool ON_BinaryArchive::WriteChar(unsigned char c) { return WriteByte(1, &c); }
bool ON_BinaryArchive::ReadChar(unsigned char* c) { return c && ReadByte(1, c); }
bool ON_BinaryArchive::WriteShort(short s) { return WriteI16(*this, s); }
bool ON_BinaryArchive::ReadShort(short* s) { return ReadI16(*this, s); }
bool ON_BinaryArchive::WriteInt(int i) { return WriteI32(*this, i); }
bool ON_BinaryArchive::ReadInt(int* i) { return ReadI32(*this, i); }
bool ON_BinaryArchive::WriteInt(unsigned int i) { return WriteU32(*this, i); }
bool ON_BinaryArchive::ReadInt(unsigned int* i) { return ReadU32(*this, i); }
bool ON_BinaryArchive::WriteInt(size_t count, const int* p) {
  for (size_t i = 0; i < count; ++i)
    if (!WriteInt(p[i])) return false;
  return true;
}
bool ON_BinaryArchive::ReadInt(size_t count, int* p) {
  // Tests the whole block before the first element is read, so a count that is too large changes
  // nothing. Dividing the remaining bytes avoids overflow in count * 4: with 10 bytes left, 2
  // integers are allowed and 3 are refused.
  if (count > BytesRemaining() / 4) return Fail("read past the end of the data or chunk");
  for (size_t i = 0; i < count; ++i)
    if (!ReadInt(p + i)) return false;
  return true;
}
bool ON_BinaryArchive::WriteBigInt(ON__INT64 i) { return WriteI64(*this, i); }
bool ON_BinaryArchive::ReadBigInt(ON__INT64* i) { return ReadI64(*this, i); }
bool ON_BinaryArchive::WriteFloat(float f) { return WriteF32(*this, f); }
bool ON_BinaryArchive::ReadFloat(float* f) { return ReadF32(*this, f); }
bool ON_BinaryArchive::WriteFloat(size_t count, const float* p) {
  for (size_t i = 0; i < count; ++i)
    if (!WriteFloat(p[i])) return false;
  return true;
}
bool ON_BinaryArchive::ReadFloat(size_t count, float* p) {
  if (count > BytesRemaining() / 4) return Fail("read past the end of the data or chunk");
  for (size_t i = 0; i < count; ++i)
    if (!ReadFloat(p + i)) return false;
  return true;
}
bool ON_BinaryArchive::WriteDouble(double d) { return WriteF64(*this, d); }
bool ON_BinaryArchive::ReadDouble(double* d) { return ReadF64(*this, d); }
bool ON_BinaryArchive::WriteDouble(size_t count, const double* p) {
  for (size_t i = 0; i < count; ++i)
    if (!WriteDouble(p[i])) return false;
  return true;
}
bool ON_BinaryArchive::ReadDouble(size_t count, double* p) {
  if (count > BytesRemaining() / 8) return Fail("read past the end of the data or chunk");
  for (size_t i = 0; i < count; ++i)
    if (!ReadDouble(p + i)) return false;
  return true;
}
// Sizes take 8 bytes in the archive whatever the width of size_t, so 32-bit and 64-bit builds
// share one format. ReadSize checks that the value fits.
bool ON_BinaryArchive::WriteSize(size_t s) { return WriteU64(*this, static_cast<ON__UINT64>(s)); }
bool ON_BinaryArchive::ReadSize(size_t* s) {
  ON__UINT64 v = 0;
  if (!s || !ReadU64(*this, &v)) return false;
  if (v > std::numeric_limits<size_t>::max()) return Fail("a size does not fit");
  *s = static_cast<size_t>(v);
  return true;
}
// Stored as 4 + 2 + 2 + 8 = 16 bytes. The first three fields are written as integers and the last
// 8 bytes as they stand, so this is not simply a memory image of the structure.
bool ON_BinaryArchive::WriteUuid(const ON_UUID& u) {
  return WriteU32(*this, u.Data1) && WriteI16(*this, static_cast<short>(u.Data2)) &&
         WriteI16(*this, static_cast<short>(u.Data3)) && WriteByte(8, u.Data4);
}
bool ON_BinaryArchive::ReadUuid(ON_UUID& u) {
  short d2 = 0, d3 = 0;
  // Filled in a local first, so u keeps its old value if the data ends halfway.
  ON_UUID r;
  if (!ReadU32(*this, &r.Data1) || !ReadI16(*this, &d2) || !ReadI16(*this, &d3) || !ReadByte(8, r.Data4)) return false;
  r.Data2 = static_cast<std::uint16_t>(d2);
  r.Data3 = static_cast<std::uint16_t>(d3);
  u = r;
  return true;
}
bool ON_BinaryArchive::WriteColor(const ON_Color& c) {
  unsigned char b[4] = {static_cast<unsigned char>(c.Red()), static_cast<unsigned char>(c.Green()),
                        static_cast<unsigned char>(c.Blue()), static_cast<unsigned char>(c.Alpha())};
  return WriteByte(4, b);
}
bool ON_BinaryArchive::ReadColor(ON_Color& c) {
  unsigned char b[4];
  if (!ReadByte(4, b)) return false;
  c.SetRGBA(b[0], b[1], b[2], b[3]);
  return true;
}
bool ON_BinaryArchive::WritePoint(const ON_3dPoint& p) { return WriteDouble(p.x) && WriteDouble(p.y) && WriteDouble(p.z); }
// Coordinates are stored one by one, so a failed read may already have changed the first of them.
// The same goes for vectors and intervals.
bool ON_BinaryArchive::ReadPoint(ON_3dPoint& p) { return ReadDouble(&p.x) && ReadDouble(&p.y) && ReadDouble(&p.z); }
bool ON_BinaryArchive::WriteVector(const ON_3dVector& v) { return WriteDouble(v.x) && WriteDouble(v.y) && WriteDouble(v.z); }
bool ON_BinaryArchive::ReadVector(ON_3dVector& v) { return ReadDouble(&v.x) && ReadDouble(&v.y) && ReadDouble(&v.z); }
bool ON_BinaryArchive::WriteInterval(const ON_Interval& t) { return WriteDouble(t.m_t[0]) && WriteDouble(t.m_t[1]); }
bool ON_BinaryArchive::ReadInterval(ON_Interval& t) { return ReadDouble(&t.m_t[0]) && ReadDouble(&t.m_t[1]); }
bool ON_BinaryArchive::WriteXform(const ON_Xform& x) { return WriteDouble(16, &x.m_xform[0][0]); }
bool ON_BinaryArchive::ReadXform(ON_Xform& x) { return ReadDouble(16, &x.m_xform[0][0]); }
// Only the origin and the three axes are stored, 12 doubles or 96 bytes. The equation is derived
// from them, which is why ReadPlane has to call UpdateEquation.
bool ON_BinaryArchive::WritePlane(const ON_Plane& p) {
  return WritePoint(p.origin) && WriteVector(p.xaxis) && WriteVector(p.yaxis) && WriteVector(p.zaxis);
}
bool ON_BinaryArchive::ReadPlane(ON_Plane& p) {
  if (!ReadPoint(p.origin) || !ReadVector(p.xaxis) || !ReadVector(p.yaxis) || !ReadVector(p.zaxis)) return false;
  p.UpdateEquation();
  return true;
}
// An 8-byte length followed by the characters without a terminator, so a string of 3 bytes takes
// 11 bytes.
bool ON_BinaryArchive::WriteString(const ON_String& s) {
  return WriteSize(static_cast<size_t>(s.Length())) && WriteByte(static_cast<size_t>(s.Length()), s.Array());
}
bool ON_BinaryArchive::ReadString(ON_String& s) {
  size_t n = 0;
  if (!ReadSize(&n)) return false;
  // Checked before the allocation below, so that a damaged length cannot ask for a huge block of
  // memory.
  if (n > BytesRemaining()) return Fail("a string is longer than the data");
  std::string t(n, '\0');
  if (!ReadByte(n, t.data())) return false;
  s = ON_String(t);
  return true;
}
// Goes through ON_String, so wide and narrow strings have the same stored form and either overload
// of ReadString can read them.
bool ON_BinaryArchive::WriteString(const ON_wString& s) { return WriteString(ON_String(s)); }
bool ON_BinaryArchive::ReadString(ON_wString& s) {
  ON_String u;
  if (!ReadString(u)) return false;
  s = ON_wString(u);
  return true;
}

namespace {
template <class T, class W>
bool WriteArrayOf(ON_BinaryArchive& a, const ON_SimpleArray<T>& arr, W write_one) {
  if (!a.WriteSize(static_cast<size_t>(arr.Count()))) return false;
  for (int i = 0; i < arr.Count(); ++i)
    if (!write_one(arr[i])) return false;
  return true;
}
// Reads a count and then the elements. element_size is the size of one element in the archive, not
// in memory, and serves only to bound the count before memory is reserved: with 100 bytes left,
// 100 / 24 allows 4 points, so a count of 5 is refused. The count must also fit an int, which
// ON_SimpleArray uses. If an element fails, arr holds those read before it. The callers record the
// error, and a more precise one set by the element read stays in place.
template <class T, class R>
bool ReadArrayOf(ON_BinaryArchive& a, ON_SimpleArray<T>& arr, size_t element_size, R read_one) {
  size_t n = 0;
  if (!a.ReadSize(&n)) return false;
  if (n > a.BytesRemaining() / element_size || n > static_cast<size_t>(std::numeric_limits<int>::max())) return false;
  arr.Empty();
  arr.Reserve(static_cast<int>(n));
  for (size_t i = 0; i < n; ++i) {
    T v{};
    if (!read_one(v)) return false;
    arr.Append(v);
  }
  return true;
}
}  // namespace

bool ON_BinaryArchive::WriteArray(const ON_SimpleArray<char>& a) {
  return WriteSize(static_cast<size_t>(a.Count())) && WriteByte(static_cast<size_t>(a.Count()), a.Array());
}
// Single bytes need no conversion, so the array is sized first and filled in one read. An empty
// array works because ReadByte accepts a zero count before it looks at the pointer.
bool ON_BinaryArchive::ReadArray(ON_SimpleArray<char>& a) {
  size_t n = 0;
  if (!ReadSize(&n)) return false;
  if (n > BytesRemaining() || n > static_cast<size_t>(std::numeric_limits<int>::max()))
    return Fail("an array is longer than the data");
  a.SetCount(static_cast<int>(n));
  return ReadByte(n, a.Array());
}
bool ON_BinaryArchive::WriteArray(const ON_SimpleArray<unsigned char>& a) {
  return WriteSize(static_cast<size_t>(a.Count())) && WriteByte(static_cast<size_t>(a.Count()), a.Array());
}
bool ON_BinaryArchive::ReadArray(ON_SimpleArray<unsigned char>& a) {
  size_t n = 0;
  if (!ReadSize(&n)) return false;
  if (n > BytesRemaining() || n > static_cast<size_t>(std::numeric_limits<int>::max()))
    return Fail("an array is longer than the data");
  a.SetCount(static_cast<int>(n));
  return ReadByte(n, a.Array());
}
bool ON_BinaryArchive::WriteArray(const ON_SimpleArray<int>& a) {
  return WriteArrayOf(*this, a, [this](int v) { return WriteInt(v); });
}
bool ON_BinaryArchive::ReadArray(ON_SimpleArray<int>& a) {
  return ReadArrayOf(*this, a, 4, [this](int& v) { return ReadInt(&v); }) || Fail("an array could not be read");
}
bool ON_BinaryArchive::WriteArray(const ON_SimpleArray<float>& a) {
  return WriteArrayOf(*this, a, [this](float v) { return WriteFloat(v); });
}
bool ON_BinaryArchive::ReadArray(ON_SimpleArray<float>& a) {
  return ReadArrayOf(*this, a, 4, [this](float& v) { return ReadFloat(&v); }) || Fail("an array could not be read");
}
bool ON_BinaryArchive::WriteArray(const ON_SimpleArray<double>& a) {
  return WriteArrayOf(*this, a, [this](double v) { return WriteDouble(v); });
}
bool ON_BinaryArchive::ReadArray(ON_SimpleArray<double>& a) {
  return ReadArrayOf(*this, a, 8, [this](double& v) { return ReadDouble(&v); }) || Fail("an array could not be read");
}
bool ON_BinaryArchive::WriteArray(const ON_SimpleArray<bool>& a) {
  return WriteArrayOf(*this, a, [this](bool v) { return WriteBool(v); });
}
bool ON_BinaryArchive::ReadArray(ON_SimpleArray<bool>& a) {
  return ReadArrayOf(*this, a, 1, [this](bool& v) { return ReadBool(&v); }) || Fail("an array could not be read");
}
bool ON_BinaryArchive::WriteArray(const ON_SimpleArray<ON_UUID>& a) {
  return WriteArrayOf(*this, a, [this](const ON_UUID& v) { return WriteUuid(v); });
}
bool ON_BinaryArchive::ReadArray(ON_SimpleArray<ON_UUID>& a) {
  return ReadArrayOf(*this, a, 16, [this](ON_UUID& v) { return ReadUuid(v); }) || Fail("an array could not be read");
}
bool ON_BinaryArchive::WriteArray(const ON_SimpleArray<ON_3dPoint>& a) {
  return WriteArrayOf(*this, a, [this](const ON_3dPoint& v) { return WritePoint(v); });
}
bool ON_BinaryArchive::ReadArray(ON_SimpleArray<ON_3dPoint>& a) {
  return ReadArrayOf(*this, a, 24, [this](ON_3dPoint& v) { return ReadPoint(v); }) || Fail("an array could not be read");
}

// Objects: chunk 0x40010000 holding the class identifier and, in a nested
// chunk 0x40020000, the object's own data.
static const unsigned int TCODE_OBJECT = 0x40010000u;
static const unsigned int TCODE_OBJECT_DATA = 0x40020000u;

bool ON_BinaryArchive::WriteObject(const ON_Object& object) {
  const ON_ClassId* c = object.ClassId();
  // ReadObject finds the class by its identifier alone, and a nil identifier matches no record, so
  // such an object could not be read back.
  if (!c || ON_UuidIsNil(c->Uuid())) return Fail("an object without class identifier cannot be written");
  if (!BeginWrite3dmChunk(TCODE_OBJECT, 0)) return false;
  bool ok = WriteUuid(c->Uuid());
  if (ok) ok = BeginWrite3dmChunk(TCODE_OBJECT_DATA, 0);
  if (ok) {
    ok = object.Write(*this);
    // The chunk is ended before ok is tested, so it is closed even when the object failed to
    // write. EndWrite3dmChunk closes the innermost chunk, so the object's Write must end every
    // chunk it begins itself.
    ok = EndWrite3dmChunk() && ok;
  }
  return EndWrite3dmChunk() && ok;
}

// On success the caller owns the new object. On failure the target is null, except that a null
// ppObject is refused at once. A class that is not registered, or has no creator, counts as a
// failure.
bool ON_BinaryArchive::ReadObject(ON_Object** ppObject) {
  if (!ppObject) return false;
  *ppObject = nullptr;
  unsigned int tc = 0;
  ON__INT64 value = 0;
  if (!BeginRead3dmChunk(&tc, &value)) return false;
  bool ok = tc == TCODE_OBJECT;
  ON_UUID id;
  ok = ok && ReadUuid(id);
  const ON_ClassId* c = ok ? ON_ClassId::ClassId(id) : nullptr;
  ON_Object* obj = c ? c->Create() : nullptr;
  ok = ok && obj;
  if (ok) ok = BeginRead3dmChunk(&tc, &value) && tc == TCODE_OBJECT_DATA;
  if (ok) {
    ok = obj->Read(*this);
    // Ending the data chunk skips whatever the object's Read left over, and happens even if that
    // Read failed.
    ok = EndRead3dmChunk() && ok;
  }
  ok = EndRead3dmChunk() && ok;
  // The half-read object never leaves this method; deleting null is harmless when none was
  // created.
  if (!ok) {
    delete obj;
    return Fail("an object could not be read");
  }
  *ppObject = obj;
  return true;
}

// Chunks

bool ON_BinaryArchive::BeginWrite3dmChunk(unsigned int typecode, ON__INT64 value) {
  if (!WriteMode()) return Fail("chunk written to an archive that is not in write mode");
  if (!WriteU32(*this, typecode) || !WriteI64(*this, value)) return false;
  // A short chunk consists of the 12 bytes just written, the type and the value, and is complete
  // at once. It is not put on the stack, so it must not be followed by EndWrite3dmChunk, which
  // would close the enclosing chunk instead. Reading differs: there a short chunk has to be ended.
  if (typecode & TCODE_SHORT) return true;
  // Records where the length field begins. Its 8 zero bytes are a placeholder that
  // EndWrite3dmChunk overwrites, since the length is not known yet. The body starts after them, 20
  // bytes from the start of the chunk.
  Chunk c{typecode, m_buffer.size(), 0, 0};
  if (!WriteU64(*this, 0)) return false;
  c.body_start = m_buffer.size();
  m_chunks.push_back(c);
  return true;
}

bool ON_BinaryArchive::EndWrite3dmChunk() {
  if (!WriteMode() || m_chunks.empty()) return Fail("chunk ended that was not begun");
  Chunk c = m_chunks.back();
  m_chunks.pop_back();
  // The check sum covers the body, including nested chunks. These were ended earlier, so their
  // lengths are already final. It must be computed before it is appended, or it would cover
  // itself.
  if (c.typecode & TCODE_CRC) {
    uLong crc = crc32(0L, Z_NULL, 0);
    size_t n = m_buffer.size() - c.body_start;
    const unsigned char* p = m_buffer.data() + c.body_start;
    while (n > 0) {
      // zlib takes the length as uInt, so a large body is fed in steps of at most 0x40000000 bytes
      // and a 64-bit size is not cut off.
      uInt step = n > 0x40000000u ? 0x40000000u : static_cast<uInt>(n);
      crc = crc32(crc, p, step);
      p += step;
      n -= step;
    }
    if (!WriteU32(*this, static_cast<unsigned int>(crc))) return false;
  }
  // Done last, so that the length includes the check sum: 10 bytes of data in a checked chunk give
  // a length of 14. The buffer address is fetched anew because appending the check sum may have
  // moved the buffer.
  PutLE<std::uint64_t>(m_buffer.data() + c.header_pos, static_cast<std::uint64_t>(m_buffer.size() - c.body_start));
  return true;
}

bool ON_BinaryArchive::Write3dmChunkVersion(int major, int minor) {
  // Each number is stored in one byte, so a value outside 0 to 255 would be cut off silently
  // without this test.
  if (major < 0 || major > 255 || minor < 0 || minor > 255) return Fail("a chunk version is out of range");
  unsigned char b[2] = {static_cast<unsigned char>(major), static_cast<unsigned char>(minor)};
  return WriteByte(2, b);
}

// Looks at the next header without consuming it. The position and the error text are both
// restored, so running into the end of the data while probing is not held against the archive. The
// outputs are set only on success.
bool ON_BinaryArchive::PeekAt3dmChunkType(unsigned int* typecode, ON__INT64* value) {
  if (!ReadMode()) return false;
  size_t save = m_pos;
  unsigned int tc = 0;
  ON__INT64 v = 0;
  std::string err = m_error;
  bool ok = ReadU32(*this, &tc) && ReadI64(*this, &v);
  m_pos = save;
  m_error = err;
  if (!ok) return false;
  if (typecode) *typecode = tc;
  if (value) *value = v;
  return true;
}

// Opens the next chunk and limits further reads to its body. On failure the position returns to
// the start of the header and nothing is put on the stack, so EndRead3dmChunk must not be called.
// The type and value may already have been handed out by then.
bool ON_BinaryArchive::BeginRead3dmChunk(unsigned int* typecode, ON__INT64* value) {
  if (!ReadMode()) return Fail("chunk read from an archive that is not in read mode");
  size_t start = m_pos;
  unsigned int tc = 0;
  ON__INT64 v = 0;
  if (!ReadU32(*this, &tc) || !ReadI64(*this, &v)) {
    m_pos = start;
    return Fail("no chunk header");
  }
  if (typecode) *typecode = tc;
  if (value) *value = v;
  if (tc & TCODE_SHORT) {
    // A short chunk has no body; it is open until EndRead3dmChunk.
    m_chunks.push_back(Chunk{tc, start, m_pos, m_pos});
    return true;
  }
  ON__UINT64 length = 0;
  if (!ReadU64(*this, &length)) {
    m_pos = start;
    return Fail("no chunk length");
  }
  // The length is measured against the enclosing chunk, so a nested chunk cannot reach past its
  // parent: with 50 bytes left there, a length of 51 is refused.
  if (length > BytesRemaining()) {
    m_pos = start;
    return Fail("a chunk is longer than the data that holds it");
  }
  Chunk c{tc, start, m_pos, m_pos + static_cast<size_t>(length)};
  if (tc & TCODE_CRC) {
    // Without this test the subtraction below would wrap for lengths under 4.
    if (length < 4) {
      m_pos = start;
      return Fail("a checked chunk is too short for its check sum");
    }
    size_t n = static_cast<size_t>(length) - 4;
    uLong crc = crc32(0L, Z_NULL, 0);
    const unsigned char* p = m_buffer.data() + c.body_start;
    size_t left = n;
    while (left > 0) {
      uInt step = left > 0x40000000u ? 0x40000000u : static_cast<uInt>(left);
      crc = crc32(crc, p, step);
      p += step;
      left -= step;
    }
    // The check is made on opening, before the caller sees any of the body. The stored sum lies
    // directly after the n bytes it covers.
    if (GetLE<std::uint32_t>(m_buffer.data() + c.body_start + n) != static_cast<std::uint32_t>(crc)) {
      m_pos = start;
      return Fail("a chunk's check sum does not match its data");
    }
  }
  m_chunks.push_back(c);
  return true;
}

// Opens a chunk only if it has the expected type. The peek leaves a different chunk untouched and
// records no error, so the caller can go on to try another type. major and minor may be null.
bool ON_BinaryArchive::BeginRead3dmChunk(unsigned int expected_typecode, int* major, int* minor) {
  unsigned int tc = 0;
  ON__INT64 v = 0;
  if (!PeekAt3dmChunkType(&tc, &v) || tc != expected_typecode) return false;
  if (!BeginRead3dmChunk(&tc, &v)) return false;
  if (!Read3dmChunkVersion(major, minor)) {
    // The chunk is already open here, so it is closed before the failure is returned; the position
    // then lies behind it.
    EndRead3dmChunk();
    return false;
  }
  return true;
}

bool ON_BinaryArchive::EndRead3dmChunk() {
  if (!ReadMode() || m_chunks.empty()) return Fail("chunk ended that was not begun");
  Chunk c = m_chunks.back();
  m_chunks.pop_back();
  // body_end lies after the check sum, so the position lands on the next chunk. This also lets an
  // older reader pass over fields that a newer writer added at the end.
  m_pos = c.body_end;  // skips what was not read
  return true;
}

bool ON_BinaryArchive::Read3dmChunkVersion(int* major, int* minor) {
  unsigned char b[2];
  if (!ReadByte(2, b)) return false;
  if (major) *major = b[0];
  if (minor) *minor = b[1];
  return true;
}

// Counts the check sum too, so in a checked chunk this is 4 more than the bytes that can be read
// from it.
ON__INT64 ON_BinaryArchive::CurrentChunkLength() const {
  if (m_chunks.empty()) return 0;
  return static_cast<ON__INT64>(m_chunks.back().body_end - m_chunks.back().body_start);
}

ON_Write3dmBufferArchive::ON_Write3dmBufferArchive(size_t) : ON_BinaryArchive(ON::write3dm) {}

// The bytes are copied, so the caller may release the buffer afterwards. A null pointer or a zero
// size gives an empty archive.
ON_Read3dmBufferArchive::ON_Read3dmBufferArchive(size_t sizeof_buffer, const void* buffer)
    : ON_BinaryArchive(ON::read3dm) {
  const auto* b = static_cast<const unsigned char*>(buffer);
  SetBuffer(b && sizeof_buffer ? std::vector<unsigned char>(b, b + sizeof_buffer) : std::vector<unsigned char>());
}
ON_Read3dmBufferArchive::ON_Read3dmBufferArchive(const std::vector<unsigned char>& bytes)
    : ON_BinaryArchive(ON::read3dm) {
  SetBuffer(bytes);
}

// For reading, the whole file is loaded here and the file is not needed afterwards. For writing,
// nothing on disk is touched yet: the data gathers in memory until Close, and the archive counts
// as open if a path was given.
ON_BinaryFile::ON_BinaryFile(ON::archive_mode mode, const char* path)
    : ON_BinaryArchive(mode == ON::read ? ON::read3dm : (mode == ON::write ? ON::write3dm : mode)),
      m_path(path ? path : "") {
  if (ReadMode()) {
    std::ifstream in(m_path, std::ios::binary);
    if (in) {
      std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (!in.bad()) {
        SetBuffer(std::move(bytes));
        m_open = true;
      }
    }
  } else {
    m_open = WriteMode() && !m_path.empty();
  }
}
// The temporary string lives until the other constructor has finished, and that one keeps its own
// copy of the path.
ON_BinaryFile::ON_BinaryFile(ON::archive_mode mode, const wchar_t* path)
    : ON_BinaryFile(mode, RhinoHost::ToUtf8(path).c_str()) {}
// Does not save. A file being written reaches the disk only through Close.
ON_BinaryFile::~ON_BinaryFile() = default;

// Works once: a second call returns false, even if the first one failed. For writing, an open
// chunk or a recorded error means the data is incomplete, so nothing is written and a file already
// at that path is left as it was. A result of 0 from replaceFileContents is taken as success.
bool ON_BinaryFile::Close() {
  if (!m_open) return false;
  m_open = false;
  if (!WriteMode()) return true;
  if (ChunkDepth() != 0 || HasError()) return false;
  return Win32::replaceFileContents(m_path, Buffer(), SizeOfArchive()) == 0;
}
