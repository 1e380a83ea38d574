// Automation of a command target: a table-driven dispatch. A class lists its
// script methods in a dispatch map, each with its dispatch identifier and
// external name; the argument and result types come from the member's own
// signature, so the table cannot disagree with the code:
//
//   long          VT_I4       (a 32-bit integer)
//   float         VT_R4
//   VARIANT_BOOL  VT_BOOL     (the 16-bit automation boolean, true is -1)
//   const wchar_t* (argument) / AfxText (result)   VT_BSTR
//   VARIANT*      VT_BYREF | VT_VARIANT (an output variant of the caller)
//   void          no result (VT_EMPTY)
//
//   class CMyObject : public CCmdTarget {
//     ...
//     DECLARE_DISPATCH_MAP()
//   };
//   BEGIN_DISPATCH_MAP(CMyObject, CCmdTarget)
//     DISP_FUNCTION_ID(CMyObject, "SetWidth", 1, SetWidth)
//   END_DISPATCH_MAP()
//
// Invoking checks every argument before the member runs: the count must be
// the member's, and each argument must have the member's type. The only
// conversion is a long given where a float is taken. A refused call runs
// nothing. Names compare without case. The map of a derived class is
// searched before its base's.
#pragma once
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "mfc/afxwin.h"
#include "rhino/oleauto.h"

// A text result: empty gives a null text.
using AfxText = std::optional<std::wstring>;

struct AFX_DISPMAP_ENTRY {
  const wchar_t* lpszName;
  DISPID lDispID;
  const VARTYPE* pParams;  // paramCount entries
  unsigned int nParams;
  VARTYPE vtResult;
  // Calls the member with arguments already checked against pParams.
  void (*pfnInvoke)(CCmdTarget* target, VARIANT* args, VARIANT* result);
};

struct AFX_DISPMAP {
  const AFX_DISPMAP* (*pfnGetBaseMap)();
  const AFX_DISPMAP_ENTRY* lpEntries;
  std::size_t nEntries;
};

// The entry of that identifier or name (case ignored) in the map or its
// bases; null when none.
const AFX_DISPMAP_ENTRY* AfxFindDispEntry(const AFX_DISPMAP* map, DISPID dispid);
const AFX_DISPMAP_ENTRY* AfxFindDispEntry(const AFX_DISPMAP* map, const wchar_t* name);
// Checks the arguments against the entry and calls it (see the header
// comment); the result, when given, is cleared first.
HRESULT AfxInvokeDispEntry(CCmdTarget* target, const AFX_DISPMAP_ENTRY& entry, VARIANT* args, unsigned int count,
                           VARIANT* result, unsigned int* argErr);

namespace afxdisp_detail {

template <class T>
struct VarTypeOf;
template <>
struct VarTypeOf<long> {
  static constexpr VARTYPE value = VT_I4;
  static long get(const VARIANT& v) { return v.lVal; }
  static void set(VARIANT& v, long x) { v = MakeVariantLong(static_cast<std::int32_t>(x)); }
};
template <>
struct VarTypeOf<float> {
  static constexpr VARTYPE value = VT_R4;
  static float get(const VARIANT& v) { return v.fltVal; }
  static void set(VARIANT& v, float x) { v = MakeVariantFloat(x); }
};
template <>
struct VarTypeOf<VARIANT_BOOL> {
  static constexpr VARTYPE value = VT_BOOL;
  static VARIANT_BOOL get(const VARIANT& v) { return v.boolVal; }
  static void set(VARIANT& v, VARIANT_BOOL x) {
    v = VARIANT();
    v.vt = VT_BOOL;
    v.boolVal = x;
  }
};
template <>
struct VarTypeOf<const wchar_t*> {
  static constexpr VARTYPE value = VT_BSTR;
  // A null text counts as empty.
  static const wchar_t* get(const VARIANT& v) { return v.bstrVal.c_str(); }
};
template <>
struct VarTypeOf<AfxText> {
  static constexpr VARTYPE value = VT_BSTR;
  static void set(VARIANT& v, const AfxText& x) {
    v = VARIANT();
    v.vt = VT_BSTR;
    v.bstrNull = !x;
    if (x) v.bstrVal = *x;
  }
};
template <>
struct VarTypeOf<VARIANT*> {
  static constexpr VARTYPE value = VT_BYREF | VT_VARIANT;
  static VARIANT* get(const VARIANT& v) { return v.pvarVal; }
};

template <class Pfn>
struct MemberTraits;
template <class C, class R, class... A>
struct MemberTraits<R (C::*)(A...)> {
  using Class = C;
  using Result = R;
  using Args = std::tuple<A...>;
  static constexpr unsigned int count = sizeof...(A);
  // One more than needed, so that a member without arguments has an array.
  static constexpr VARTYPE params[sizeof...(A) + 1] = {VarTypeOf<A>::value..., VT_EMPTY};
};

template <class R>
constexpr VARTYPE ResultType() {
  if constexpr (std::is_void_v<R>)
    return VT_EMPTY;
  else
    return VarTypeOf<R>::value;
}

template <auto Pfn, std::size_t... I>
void Call(CCmdTarget* target, VARIANT* args, VARIANT* result, std::index_sequence<I...>) {
  using T = MemberTraits<decltype(Pfn)>;
  auto* object = static_cast<typename T::Class*>(target);
  if constexpr (std::is_void_v<typename T::Result>) {
    (object->*Pfn)(VarTypeOf<std::tuple_element_t<I, typename T::Args>>::get(args[I])...);
  } else {
    auto value = (object->*Pfn)(VarTypeOf<std::tuple_element_t<I, typename T::Args>>::get(args[I])...);
    if (result) VarTypeOf<typename T::Result>::set(*result, value);
  }
}

template <auto Pfn>
void Invoke(CCmdTarget* target, VARIANT* args, VARIANT* result) {
  Call<Pfn>(target, args, result, std::make_index_sequence<MemberTraits<decltype(Pfn)>::count>());
}

template <auto Pfn>
constexpr AFX_DISPMAP_ENTRY Entry(const wchar_t* name, DISPID dispid) {
  using T = MemberTraits<decltype(Pfn)>;
  return AFX_DISPMAP_ENTRY{name, dispid, T::params, T::count, ResultType<typename T::Result>(), &Invoke<Pfn>};
}

}  // namespace afxdisp_detail

#define DECLARE_DISPATCH_MAP()                     \
 public:                                           \
  static const AFX_DISPMAP* GetThisDispatchMap();  \
  const AFX_DISPMAP* GetDispatchMap() const override;

#define BEGIN_DISPATCH_MAP(theClass, baseClass)                                        \
  const AFX_DISPMAP* theClass::GetDispatchMap() const { return GetThisDispatchMap(); } \
  const AFX_DISPMAP* theClass::GetThisDispatchMap() {                                  \
    using AfxDispatchBase = baseClass;                                                 \
    static const AFX_DISPMAP_ENTRY entries[] = {
#define DISP_FUNCTION_ID(theClass, szExternalName, dispid, memberFxn) \
  afxdisp_detail::Entry<&theClass::memberFxn>(L"" szExternalName, dispid),

#define END_DISPATCH_MAP()                                                                          \
  }                                                                                                 \
  ;                                                                                                 \
  static const AFX_DISPMAP dispatchMap = {&AfxDispatchBase::GetThisDispatchMap, entries,            \
                                          sizeof(entries) / sizeof(entries[0])};                    \
  return &dispatchMap;                                                                              \
  }
