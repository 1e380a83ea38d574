// Automation of command targets: the dispatch interface over a dispatch
// map, the look-up of entries and the checked call.
#include <cwctype>
#include <new>
#include <vector>

#include "mfc/afxdisp.h"

namespace {

// The loop stops at the end of the shorter name, so the last comparison holds only when both ended
// together: "Twi" against "Twice" stops at the 'c' and answers false. A null name matches nothing,
// not even another null.
bool SameNameNoCase(const wchar_t* a, const wchar_t* b) {
  if (!a || !b) return false;
  for (; *a && *b; ++a, ++b)
    if (std::towlower(static_cast<wint_t>(*a)) != std::towlower(static_cast<wint_t>(*b))) return false;
  return *a == *b;
}

// Whether an argument of type `given` is taken where `wanted` is: the same
// type, or a long for a float.
bool Accepts(VARTYPE wanted, const VARIANT& given) {
  // The widening goes one way: a float given for a long is refused, and so is a long given for a
  // boolean.
  if (given.vt == wanted) return true;
  return wanted == VT_R4 && given.vt == VT_I4;
}

}  // namespace

// ---------------------------------------------------------------------------
// Dispatch maps

const AFX_DISPMAP* CCmdTarget::GetThisDispatchMap() {
  // The null base link ends the walk of both look-ups, and the zero count keeps them from touching
  // the null entry array.
  static const AFX_DISPMAP dispatchMap = {nullptr, nullptr, 0};
  return &dispatchMap;
}
const AFX_DISPMAP* CCmdTarget::GetDispatchMap() const { return GetThisDispatchMap(); }
HRESULT CCmdTarget::CheckDispatchCall(const AFX_DISPMAP_ENTRY&, const VARIANT*, unsigned int) { return S_OK; }

// Walks from the most derived map towards the base, so an entry of a derived class hides a base
// entry with the same id. The answer points into the map itself, not to a copy.
const AFX_DISPMAP_ENTRY* AfxFindDispEntry(const AFX_DISPMAP* map, DISPID dispid) {
  for (; map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr)
    for (std::size_t i = 0; i < map->nEntries; ++i)
      if (map->lpEntries[i].lDispID == dispid) return &map->lpEntries[i];
  return nullptr;
}

const AFX_DISPMAP_ENTRY* AfxFindDispEntry(const AFX_DISPMAP* map, const wchar_t* name) {
  for (; map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr)
    for (std::size_t i = 0; i < map->nEntries; ++i)
      if (SameNameNoCase(map->lpEntries[i].lpszName, name)) return &map->lpEntries[i];
  return nullptr;
}

// Every check comes before the member runs and before the result is cleared, so a refused call
// leaves the caller's result as it was. The index in argErr counts from 0 and is written only for
// a type mismatch.
HRESULT AfxInvokeDispEntry(CCmdTarget* target, const AFX_DISPMAP_ENTRY& entry, VARIANT* args, unsigned int count,
                           VARIANT* result, unsigned int* argErr) {
  if (!target) return E_POINTER;
  // Null arguments are accepted for a member without parameters.
  if (count != entry.nParams || (count > 0 && !args)) return DISP_E_BADPARAMCOUNT;
  // The member sees its own types: a long given for a float is converted in
  // a copy, the caller's arguments stay as they were.
  std::vector<VARIANT> checked;
  try {
    checked.reserve(count);
    for (unsigned int i = 0; i < count; ++i) {
      if (!Accepts(entry.pParams[i], args[i])) {
        if (argErr) *argErr = i;
        return DISP_E_TYPEMISMATCH;
      }
      if (entry.pParams[i] == VT_R4 && args[i].vt == VT_I4)
        checked.push_back(MakeVariantFloat(static_cast<float>(args[i].lVal)));
      else
        checked.push_back(args[i]);
    }
    // The target judges the converted copies, the same values the member will get.
    const HRESULT allowed = target->CheckDispatchCall(entry, checked.data(), count);
    if (FAILED(allowed)) return allowed;
    // Clearing first means a member without a result leaves an empty variant instead of the
    // previous call's value.
    if (result) VariantClear(result);
    entry.pfnInvoke(target, checked.data(), result);
  } catch (const std::bad_alloc&) {
    // This also covers memory running out inside the member itself; other exceptions pass on to
    // the caller.
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// ---------------------------------------------------------------------------
// The dispatch interface of a command target

class CCmdTarget::XDispatch final : public IDispatch {
 public:
  // The interface keeps no count of its own: references are counted on the owner, which also
  // deletes this object in its destructor.
  explicit XDispatch(CCmdTarget& owner) : m_owner(owner) {}

  HRESULT QueryInterface(const ON_UUID& iid, void** object) override {
    if (!object) return E_POINTER;
    *object = m_owner.GetInterface(iid);
    // The caller's pointer has already been set to null here, and no reference is added.
    if (!*object) return E_NOINTERFACE;
    m_owner.ExternalAddRef();
    return S_OK;
  }
  ULONG AddRef() override { return m_owner.ExternalAddRef(); }
  // The last release may delete the owner and this object with it, so nothing of either may be
  // used after the call.
  ULONG Release() override { return m_owner.ExternalRelease(); }

  HRESULT GetIDsOfNames(const wchar_t* name, DISPID* dispid) override {
    if (!dispid) return E_POINTER;
    const AFX_DISPMAP_ENTRY* entry = AfxFindDispEntry(m_owner.GetDispatchMap(), name);
    *dispid = entry ? entry->lDispID : DISPID_UNKNOWN;
    return entry ? S_OK : DISP_E_UNKNOWNNAME;
  }

  HRESULT GetFuncDesc(DISPID dispid, FUNCDESC* desc) override {
    if (!desc) return E_POINTER;
    const AFX_DISPMAP_ENTRY* entry = AfxFindDispEntry(m_owner.GetDispatchMap(), dispid);
    if (!entry) return DISP_E_MEMBERNOTFOUND;
    desc->name = entry->lpszName;
    desc->memid = entry->lDispID;
    // Replaces whatever an earlier query left in the descriptor, so one descriptor can serve
    // several queries.
    desc->params.assign(entry->pParams, entry->pParams + entry->nParams);
    desc->result = entry->vtResult;
    return S_OK;
  }

  HRESULT Invoke(DISPID dispid, VARIANT* args, unsigned int count, VARIANT* result, unsigned int* argErr) override {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    const AFX_DISPMAP_ENTRY* entry = AfxFindDispEntry(m_owner.GetDispatchMap(), dispid);
    if (!entry) return DISP_E_MEMBERNOTFOUND;
    return AfxInvokeDispEntry(&m_owner, *entry, args, count, result, argErr);
  }

 private:
  CCmdTarget& m_owner;
};

CCmdTarget::~CCmdTarget() { delete m_xDispatch; }

// A second call keeps the existing interface, so pointers already handed out stay valid.
void CCmdTarget::EnableAutomation() {
  if (!m_xDispatch) m_xDispatch = new XDispatch(*this);
}

IDispatch* CCmdTarget::GetIDispatch(BOOL bAddRef) {
  if (!m_xDispatch) return nullptr;
  if (bAddRef) ExternalAddRef();
  return m_xDispatch;
}

void* CCmdTarget::GetInterface(const ON_UUID& iid) {
  if (!m_xDispatch) return nullptr;
  // The cast to the requested interface comes before the conversion to void*, because the caller
  // casts back to exactly that type.
  if (iid == IID_IUnknown) return static_cast<IUnknown*>(m_xDispatch);
  if (iid == IID_IDispatch) return static_cast<IDispatch*>(m_xDispatch);
  return nullptr;
}

ULONG CCmdTarget::ExternalAddRef() { return ++m_dwRef; }

ULONG CCmdTarget::ExternalRelease() {
  // An extra release at 0 would wrap the unsigned count; it stays at 0 and the final release is
  // not run again.
  if (m_dwRef == 0) return 0;
  // The count is kept in a local because the final release may delete this object before the
  // return.
  const ULONG count = --m_dwRef;
  if (count == 0) OnFinalRelease();
  return count;
}

// Requires an object made with new; a class whose objects live on the stack has to override this.
void CCmdTarget::OnFinalRelease() { delete this; }
