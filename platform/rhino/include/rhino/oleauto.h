// The automation types that a host's script engine and a plug-in's
// automation object speak: result codes, the variant, and the dispatch
// interface that the script engine calls methods through by name.
//
// The variant is a small value type (it owns what it holds; copying copies
// the texts and arrays) for the types scripts pass: long (VT_I4), float
// (VT_R4), text (VT_BSTR, which may be null), the 16-bit automation boolean
// (VT_BOOL, true is -1), one-dimensional arrays of variants with lower bound 0
// (VT_ARRAY | VT_VARIANT) and a variant passed by reference (VT_BYREF |
// VT_VARIANT: the callee writes an output into the caller's variant).
//
// The dispatch interface keeps the usual shape (names to identifiers, a
// member's type description, invoke) with simpler arguments: Invoke takes the
// arguments in their natural order, first argument first.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rhino/opennurbs.h"

typedef std::int32_t HRESULT;
typedef std::int32_t DISPID;
typedef std::uint16_t VARTYPE;
typedef std::int16_t VARIANT_BOOL;
typedef std::uint32_t ULONG;

constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

constexpr HRESULT S_OK = 0;
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT DISP_E_UNKNOWNNAME = static_cast<HRESULT>(0x80020006u);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003u);
constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005u);
constexpr HRESULT DISP_E_BADPARAMCOUNT = static_cast<HRESULT>(0x8002000Eu);
constexpr HRESULT DISP_E_EXCEPTION = static_cast<HRESULT>(0x80020009u);
constexpr HRESULT DISP_E_OVERFLOW = static_cast<HRESULT>(0x8002000Au);  // an argument outside its range
constexpr DISPID DISPID_UNKNOWN = -1;

inline bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline bool FAILED(HRESULT hr) { return hr < 0; }

enum : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_BSTR = 8,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
};

struct tagVARIANT {
  VARTYPE vt = VT_EMPTY;
  std::int32_t lVal = 0;
  float fltVal = 0.0f;
  VARIANT_BOOL boolVal = VARIANT_FALSE;
  // VT_BSTR: the text; a null text has bstrNull set and an empty bstrVal.
  std::wstring bstrVal;
  bool bstrNull = false;
  // VT_ARRAY | VT_VARIANT: the elements, lower bound 0.
  std::vector<tagVARIANT> parray;
  // VT_BYREF | VT_VARIANT: the caller's variant (may be null).
  tagVARIANT* pvarVal = nullptr;
};
typedef tagVARIANT VARIANT;

// Empties a variant (VT_EMPTY, nothing held). VariantClear answers S_OK,
// E_INVALIDARG for a null pointer.
inline void VariantInit(VARIANT* v) {
  if (v) *v = VARIANT();
}
inline HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_INVALIDARG;
  *v = VARIANT();
  return S_OK;
}

// Variants of each type.
inline VARIANT MakeVariantLong(std::int32_t value) {
  VARIANT v;
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}
inline VARIANT MakeVariantFloat(float value) {
  VARIANT v;
  v.vt = VT_R4;
  v.fltVal = value;
  return v;
}
inline VARIANT MakeVariantBool(bool value) {
  VARIANT v;
  v.vt = VT_BOOL;
  v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}
// A null text when `text` is null.
inline VARIANT MakeVariantText(const wchar_t* text) {
  VARIANT v;
  v.vt = VT_BSTR;
  v.bstrNull = text == nullptr;
  if (text) v.bstrVal = text;
  return v;
}
inline VARIANT MakeVariantRef(VARIANT* target) {
  VARIANT v;
  v.vt = VT_BYREF | VT_VARIANT;
  v.pvarVal = target;
  return v;
}

// The well-known interface identifiers.
inline const ON_UUID IID_IUnknown = {0x00000000u, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline const ON_UUID IID_IDispatch = {0x00020400u, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

class IUnknown {
 public:
  virtual HRESULT QueryInterface(const ON_UUID& iid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};

// What a member takes and answers: one VARTYPE per argument (VT_I4, VT_R4,
// VT_BSTR, VT_BOOL, or VT_BYREF | VT_VARIANT for an output), and the result
// type (VT_EMPTY when the member answers nothing).
struct FUNCDESC {
  std::wstring name;
  DISPID memid = DISPID_UNKNOWN;
  std::vector<VARTYPE> params;
  VARTYPE result = VT_EMPTY;
};

class IDispatch : public IUnknown {
 public:
  // The identifier of the member of that name (case ignored);
  // DISP_E_UNKNOWNNAME when there is none.
  virtual HRESULT GetIDsOfNames(const wchar_t* name, DISPID* dispid) = 0;
  // The member's description; DISP_E_MEMBERNOTFOUND when there is none.
  virtual HRESULT GetFuncDesc(DISPID dispid, FUNCDESC* desc) = 0;
  // Calls the member with `count` arguments, first argument first. The
  // result (may be null) receives what the member answers. Failures:
  // DISP_E_MEMBERNOTFOUND, DISP_E_BADPARAMCOUNT, DISP_E_TYPEMISMATCH (with
  // `argErr`, when given, set to the index of the first argument refused;
  // nothing was called), E_OUTOFMEMORY.
  virtual HRESULT Invoke(DISPID dispid, VARIANT* args, unsigned int count, VARIANT* result,
                         unsigned int* argErr = nullptr) = 0;

 protected:
  ~IDispatch() = default;
};
