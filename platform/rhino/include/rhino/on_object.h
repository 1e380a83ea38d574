// Geometry library subset, part 3: class records, objects with user data, and
// the binary archive.
#pragma once

#include "rhino/on_math.h"

class ON_Object;
class ON_UserData;
class ON_BinaryArchive;

// The class record of an object class: name, base-class name, identifier and
// its create and copy functions. Every record registers itself when it is
// constructed (so a static record registers when its library loads) and
// unregisters when it is destroyed.
class ON_ClassId {
 public:
  ON_ClassId(const char* sClassName, const char* sBaseClassName, ON_Object* (*create)(),
             bool (*copy)(const ON_Object*, ON_Object*), const char* sUUID);
  ON_ClassId(const char* sClassName, const char* sBaseClassName, ON_Object* (*create)(), const char* sUUID);
  ~ON_ClassId();
  ON_ClassId(const ON_ClassId&) = delete;
  ON_ClassId& operator=(const ON_ClassId&) = delete;

  // Registered records by name (case-sensitive) or identifier; null when none.
  static const ON_ClassId* ClassId(const char* sClassName);
  static const ON_ClassId* ClassId(ON_UUID uuid);
  static int ClassCount();

  const char* ClassName() const { return m_sClassName; }
  const char* BaseClassName() const { return m_sBaseClassName; }
  const ON_ClassId* BaseClass() const;
  ON_UUID Uuid() const { return m_uuid; }
  // True when this class is pBaseClassId or derives from it (by base names).
  bool IsDerivedFrom(const ON_ClassId* pBaseClassId) const;
  // A new default instance, or null when the class has no create function.
  ON_Object* Create() const;
  // The class's copy function; false when it has none.
  bool Copy(const ON_Object* src, ON_Object* dst) const;

 private:
  char m_sClassName[80];
  char m_sBaseClassName[80];
  ON_Object* (*m_create)();
  bool (*m_copy)(const ON_Object*, ON_Object*);
  ON_UUID m_uuid;
};

// Base of every object that can carry user data and be archived.
class ON_Object {
 public:
  ON_Object();
  // Copies keep copies of the source's user data whose copy count is above 0.
  ON_Object(const ON_Object& src);
  ON_Object& operator=(const ON_Object& src);
  virtual ~ON_Object();

  static const ON_ClassId m_ON_Object_class_id;
  virtual const ON_ClassId* ClassId() const;
  bool IsKindOf(const ON_ClassId* pClassId) const;

  // A new copy of this object (with its copyable user data), or null.
  virtual ON_Object* DuplicateObject() const;
  virtual void MemoryRelocate() {}
  virtual bool IsValid() const { return true; }
  virtual unsigned int SizeOf() const { return sizeof(*this); }
  virtual ON__UINT32 DataCRC(ON__UINT32 current_remainder) const { return current_remainder; }
  virtual bool Write(ON_BinaryArchive& archive) const;
  virtual bool Read(ON_BinaryArchive& archive);
  virtual ON::object_type ObjectType() const { return ON::unknown_object_type; }
  virtual ON_UUID ModelObjectId() const { return ON_nil_uuid; }
  virtual void DestroyRuntimeCache(bool bDelete = true) {}

  // User data. Attaching fails for null data, data that already has an owner,
  // data with a nil identifier, or when data of that identifier is attached
  // already; on success the object owns the data.
  bool AttachUserData(ON_UserData* pUserData);
  bool DetachUserData(ON_UserData* pUserData);
  ON_UserData* GetUserData(const ON_UUID& userdata_uuid) const;
  ON_UserData* FirstUserData() const { return m_userdata_list; }
  int UserDataCount() const;
  void PurgeUserData();
  // Replaces this object's user data by copies of the source's copyable data.
  void CopyUserData(const ON_Object& source_object);
  // Moves every user data of the source to this object.
  void MoveUserData(ON_Object& source_object);
  void TransformUserData(const ON_Xform& xform);

 private:
  friend class ON_UserData;
  ON_UserData* m_userdata_list = nullptr;
};

// Data that a plug-in attaches to an object. The owner deletes it.
class ON_UserData : public ON_Object {
 public:
  ON_UserData();
  ON_UserData(const ON_UserData& src);
  // Assigns the identifiers, copy count and transform; never the owner.
  ON_UserData& operator=(const ON_UserData& src);
  ~ON_UserData() override;  // detaches itself from its owner

  static const ON_ClassId m_ON_UserData_class_id;
  const ON_ClassId* ClassId() const override;
  ON::object_type ObjectType() const override { return ON::userdata_object; }
  bool IsValid() const override;

  // True when the data is to be saved with its owner.
  virtual bool Archive() const { return false; }
  // Called when the owner is transformed; the base accumulates the transform.
  virtual bool Transform(const ON_Xform& xform);
  virtual bool GetDescription(ON_wString& description);

  ON_Object* Owner() const { return m_userdata_owner; }
  ON_UserData* Next() const { return m_userdata_next; }
  bool IsUnknownUserData() const;

  ON_UUID m_userdata_uuid;     // identifies the kind of user data
  ON_UUID m_application_uuid;  // the plug-in that owns it
  int m_userdata_copycount = 0;  // 0: not copied with its owner
  ON_Xform m_userdata_xform;

 private:
  friend class ON_Object;
  ON_Object* m_userdata_owner = nullptr;
  ON_UserData* m_userdata_next = nullptr;
};

// User data of a class that no loaded library registered: the stored bytes
// are kept as they were read and written back unchanged.
class ON_UnknownUserData : public ON_UserData {
 public:
  ON_UnknownUserData() = default;
  static const ON_ClassId m_ON_UnknownUserData_class_id;
  const ON_ClassId* ClassId() const override;
  ON_Object* DuplicateObject() const override;
  bool Archive() const override { return true; }
  bool GetDescription(ON_wString& description) override;
  bool Write(ON_BinaryArchive& archive) const override;
  bool Read(ON_BinaryArchive& archive) override;

  ON_UUID m_unknownclass_uuid = ON_nil_uuid;  // class identifier of the data
  ON_String m_unknownclass_name;
  std::vector<unsigned char> m_buffer;  // the stored bytes
};

// ---------------------------------------------------------------------------
// Binary archive
//
// Byte layout (all little-endian):
//   bool 1 byte (0 or 1); char/byte 1; short 2; int 4; int64 8; float 4 and
//   double 8 (IEEE 754); size 8 (unsigned); uuid 16 (Data1 u32, Data2 u16,
//   Data3 u16, Data4 8 bytes); colour 4 (red, green, blue, alpha);
//   narrow and wide strings: size (byte count) then the UTF-8 bytes;
//   arrays: size (element count) then the elements.
// Chunks:
//   u32 typecode, i64 value, and for a long chunk (typecode without the short
//   bit 0x80000000) a u64 body length followed by the body. When the typecode
//   carries the CRC bit 0x00008000 the body ends with the 4-byte CRC-32 of
//   the bytes before it. A chunk version is two bytes: major, minor.
// Reading stops at the end of the innermost open chunk; ending a chunk skips
// whatever the reader did not read.
class ON_BinaryArchive {
 public:
  enum : unsigned int { TCODE_SHORT = 0x80000000u, TCODE_CRC = 0x00008000u };

  explicit ON_BinaryArchive(ON::archive_mode mode);
  virtual ~ON_BinaryArchive();
  ON_BinaryArchive(const ON_BinaryArchive&) = delete;
  ON_BinaryArchive& operator=(const ON_BinaryArchive&) = delete;

  ON::archive_mode Mode() const { return m_mode; }
  bool ReadMode() const { return m_mode == ON::read || m_mode == ON::read3dm; }
  bool WriteMode() const { return m_mode == ON::write || m_mode == ON::write3dm; }
  // Bytes written so far (write mode) or the size of the data (read mode).
  size_t SizeOfArchive() const { return m_buffer.size(); }
  size_t CurrentPosition() const { return m_pos; }
  // The archive's bytes.
  const unsigned char* Buffer() const { return m_buffer.data(); }
  const std::vector<unsigned char>& Bytes() const { return m_buffer; }
  // True after any failed operation; the text says what failed.
  bool HasError() const { return !m_error.empty(); }
  const std::string& ErrorText() const { return m_error; }
  // Bytes that a read may still take inside the innermost open chunk.
  size_t BytesRemaining() const;
  bool AtEnd() const { return BytesRemaining() == 0; }

  // Raw bytes.
  bool WriteByte(size_t count, const void* p);
  bool ReadByte(size_t count, void* p);

  bool WriteBool(bool b);
  bool ReadBool(bool* b);
  bool ReadBool(bool& b) { return ReadBool(&b); }
  bool WriteChar(char c);
  bool ReadChar(char* c);
  bool WriteChar(unsigned char c);
  bool ReadChar(unsigned char* c);
  bool WriteShort(short s);
  bool ReadShort(short* s);
  bool WriteInt(int i);
  bool ReadInt(int* i);
  bool ReadInt(int& i) { return ReadInt(&i); }
  bool WriteInt(unsigned int i);
  bool ReadInt(unsigned int* i);
  bool WriteInt(size_t count, const int* p);
  bool ReadInt(size_t count, int* p);
  bool WriteBigInt(ON__INT64 i);
  bool ReadBigInt(ON__INT64* i);
  bool WriteFloat(float f);
  bool ReadFloat(float* f);
  bool ReadFloat(float& f) { return ReadFloat(&f); }
  bool WriteFloat(size_t count, const float* p);
  bool ReadFloat(size_t count, float* p);
  bool WriteDouble(double d);
  bool ReadDouble(double* d);
  bool ReadDouble(double& d) { return ReadDouble(&d); }
  bool WriteDouble(size_t count, const double* p);
  bool ReadDouble(size_t count, double* p);
  bool WriteSize(size_t s);
  bool ReadSize(size_t* s);
  bool ReadSize(size_t& s) { return ReadSize(&s); }
  bool WriteUuid(const ON_UUID& uuid);
  bool ReadUuid(ON_UUID& uuid);
  bool ReadUuid(ON_UUID* uuid) { return uuid && ReadUuid(*uuid); }
  bool WriteColor(const ON_Color& c);
  bool ReadColor(ON_Color& c);
  bool WritePoint(const ON_3dPoint& p);
  bool ReadPoint(ON_3dPoint& p);
  bool WriteVector(const ON_3dVector& v);
  bool ReadVector(ON_3dVector& v);
  bool WriteInterval(const ON_Interval& t);
  bool ReadInterval(ON_Interval& t);
  bool WriteXform(const ON_Xform& x);
  bool ReadXform(ON_Xform& x);
  bool WritePlane(const ON_Plane& p);
  bool ReadPlane(ON_Plane& p);
  bool WriteString(const ON_String& s);
  bool ReadString(ON_String& s);
  bool WriteString(const ON_wString& s);
  bool ReadString(ON_wString& s);

  bool WriteArray(const ON_SimpleArray<char>& a);
  bool ReadArray(ON_SimpleArray<char>& a);
  bool WriteArray(const ON_SimpleArray<unsigned char>& a);
  bool ReadArray(ON_SimpleArray<unsigned char>& a);
  bool WriteArray(const ON_SimpleArray<int>& a);
  bool ReadArray(ON_SimpleArray<int>& a);
  bool WriteArray(const ON_SimpleArray<float>& a);
  bool ReadArray(ON_SimpleArray<float>& a);
  bool WriteArray(const ON_SimpleArray<double>& a);
  bool ReadArray(ON_SimpleArray<double>& a);
  bool WriteArray(const ON_SimpleArray<bool>& a);
  bool ReadArray(ON_SimpleArray<bool>& a);
  bool WriteArray(const ON_SimpleArray<ON_UUID>& a);
  bool ReadArray(ON_SimpleArray<ON_UUID>& a);
  bool WriteArray(const ON_SimpleArray<ON_3dPoint>& a);
  bool ReadArray(ON_SimpleArray<ON_3dPoint>& a);

  // Writes an object: its class identifier, then its own data in a chunk.
  bool WriteObject(const ON_Object& object);
  // Reads an object written by WriteObject; the class must be registered.
  // The caller owns the answer; null on failure.
  bool ReadObject(ON_Object** ppObject);

  // Chunks.
  bool BeginWrite3dmChunk(unsigned int typecode, ON__INT64 value);
  bool EndWrite3dmChunk();
  bool Write3dmChunkVersion(int major_version, int minor_version);
  // Opens the next chunk; for a long chunk the value is the one written.
  bool BeginRead3dmChunk(unsigned int* typecode, ON__INT64* value);
  // Opens the next chunk when it has the expected typecode, and reads its
  // version. A chunk of another typecode is not opened and answers false.
  bool BeginRead3dmChunk(unsigned int expected_typecode, int* major_version, int* minor_version);
  // Closes the innermost chunk, skipping any bytes that were not read.
  bool EndRead3dmChunk();
  bool Read3dmChunkVersion(int* major_version, int* minor_version);
  // The next chunk's typecode and value without opening it.
  bool PeekAt3dmChunkType(unsigned int* typecode, ON__INT64* value);
  int ChunkDepth() const { return static_cast<int>(m_chunks.size()); }
  // The body length of the innermost open chunk (read mode).
  ON__INT64 CurrentChunkLength() const;

 protected:
  void SetBuffer(std::vector<unsigned char> bytes) {
    m_buffer = std::move(bytes);
    m_pos = 0;
  }
  bool Fail(const char* what);

 private:
  struct Chunk {
    unsigned int typecode;
    size_t header_pos;  // position of the length field (write) or header (read)
    size_t body_start;
    size_t body_end;    // read mode: end of the body incl. CRC
  };
  size_t ReadLimit() const;

  ON::archive_mode m_mode;
  std::vector<unsigned char> m_buffer;
  size_t m_pos = 0;
  std::vector<Chunk> m_chunks;
  std::string m_error;
};

// An archive that writes into memory.
class ON_Write3dmBufferArchive : public ON_BinaryArchive {
 public:
  explicit ON_Write3dmBufferArchive(size_t initial_capacity = 0);
};

// An archive that reads a copy of the given bytes.
class ON_Read3dmBufferArchive : public ON_BinaryArchive {
 public:
  ON_Read3dmBufferArchive(size_t sizeof_buffer, const void* buffer);
  explicit ON_Read3dmBufferArchive(const std::vector<unsigned char>& bytes);
};

// An archive over a file. Read mode reads the whole file when it is opened;
// write mode collects the bytes and Close() writes them to a temporary file
// beside the target and renames it over the target.
class ON_BinaryFile : public ON_BinaryArchive {
 public:
  ON_BinaryFile(ON::archive_mode mode, const char* path);
  ON_BinaryFile(ON::archive_mode mode, const wchar_t* path);
  ~ON_BinaryFile() override;
  // Read mode: false when the file could not be read.
  bool IsOpen() const { return m_open; }
  // Write mode: writes the file; false when that failed or nothing was
  // opened. Read mode: releases the file.
  bool Close();

 private:
  std::string m_path;
  bool m_open = false;
};
