// The dispatch map of a command target: look-up through the base's map,
// types from the members' signatures, argument checks and reference counts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mfc/afxdisp.h"

namespace {

// Supplies the inherited half of the look-up: its single entry is reachable from a Derived object
// only through the link between the maps.
class Base : public CCmdTarget {
 public:
  // Enabled in the constructor, so a Derived object has its interface from the start.
  Base() { EnableAutomation(); }
  long Twice(long value) { return 2 * value; }
  DECLARE_DISPATCH_MAP()
};

BEGIN_DISPATCH_MAP(Base, CCmdTarget)
DISP_FUNCTION_ID(Base, "Twice", 1, Twice)
END_DISPATCH_MAP()

class Derived : public Base {
 public:
  void Store(const wchar_t* text, VARIANT_BOOL on, float scale) {
    stored = text;
    flag = on;
    factor = scale;
  }
  AfxText Name(VARIANT_BOOL null) { return null ? AfxText() : AfxText(L"derived"); }
  // Either output may be absent, so each pointer is tested before it is written.
  void Outputs(VARIANT* a, VARIANT* b) {
    if (a) *a = MakeVariantLong(7);
    if (b) *b = MakeVariantText(L"seven");
  }
  // Counts instead of deleting, since the tests keep their objects on the stack and read them
  // after the last release.
  void OnFinalRelease() override { ++finalReleases; }

  std::wstring stored;
  VARIANT_BOOL flag = 0;
  float factor = 0.0f;
  int finalReleases = 0;
  DECLARE_DISPATCH_MAP()
};

// Naming Base here links the maps; ids 2 to 4 leave the inherited id 1 visible.
BEGIN_DISPATCH_MAP(Derived, Base)
DISP_FUNCTION_ID(Derived, "Store", 2, Store)
DISP_FUNCTION_ID(Derived, "Name", 3, Name)
DISP_FUNCTION_ID(Derived, "Outputs", 4, Outputs)
END_DISPATCH_MAP()

TEST(Dispatch, MembersAreFoundAndCalledWithCheckedArguments) {
  Derived object;
  IDispatch* dispatch = object.GetIDispatch(0);
  ASSERT_NE(dispatch, nullptr);

  DISPID id = DISPID_UNKNOWN;
  ASSERT_EQ(dispatch->GetIDsOfNames(L"TWICE", &id), S_OK) << "the base's map, name without case";
  EXPECT_EQ(id, 1);
  FUNCDESC desc;
  ASSERT_EQ(dispatch->GetFuncDesc(2, &desc), S_OK);
  EXPECT_EQ(desc.name, L"Store");
  EXPECT_EQ(desc.params, (std::vector<VARTYPE>{VT_BSTR, VT_BOOL, VT_R4}));
  // A void member is described by the empty type.
  EXPECT_EQ(desc.result, VT_EMPTY);
  ASSERT_EQ(dispatch->GetFuncDesc(3, &desc), S_OK);
  EXPECT_EQ(desc.result, VT_BSTR);

  VARIANT result;
  VARIANT twice = MakeVariantLong(21);
  ASSERT_EQ(dispatch->Invoke(1, &twice, 1, &result), S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, 42);

  // A long is taken for a float; the caller's argument stays a long.
  std::vector<VARIANT> args = {MakeVariantText(L"kept"), MakeVariantBool(true), MakeVariantLong(3)};
  // The result still holds 42 from the call before, so the empty type expected below proves that
  // it was cleared.
  ASSERT_EQ(dispatch->Invoke(2, args.data(), 3, &result), S_OK);
  EXPECT_EQ(object.stored, L"kept");
  EXPECT_EQ(object.flag, VARIANT_TRUE);
  EXPECT_EQ(object.factor, 3.0f);
  EXPECT_EQ(args[2].vt, VT_I4);
  EXPECT_EQ(result.vt, VT_EMPTY);

  // A refused call runs nothing.
  unsigned int argErr = 0;
  // The long stands where a boolean is wanted, at index 1. The first argument is valid and differs
  // from the stored text, so a call that ran by mistake would show.
  args = {MakeVariantText(L"changed"), MakeVariantLong(1), MakeVariantFloat(1.0f)};
  EXPECT_EQ(dispatch->Invoke(2, args.data(), 3, &result, &argErr), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(argErr, 1u);
  // Two arguments for three parameters: the count is refused before any type is looked at.
  EXPECT_EQ(dispatch->Invoke(2, args.data(), 2, &result), DISP_E_BADPARAMCOUNT);
  // The id is looked up first, so the null argument list plays no part.
  EXPECT_EQ(dispatch->Invoke(9, nullptr, 0, &result), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(dispatch->GetIDsOfNames(L"Thrice", &id), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(object.stored, L"kept");

  // Texts may be null; outputs are written into the caller's variants.
  VARIANT flag = MakeVariantBool(true);
  ASSERT_EQ(dispatch->Invoke(3, &flag, 1, &result), S_OK);
  // A null text is told apart from an empty one by this flag.
  EXPECT_TRUE(result.bstrNull);
  flag = MakeVariantBool(false);
  ASSERT_EQ(dispatch->Invoke(3, &flag, 1, &result), S_OK);
  EXPECT_EQ(result.bstrVal, L"derived");
  VARIANT a, b;
  args = {MakeVariantRef(&a), MakeVariantRef(&b)};
  // The copies made for the call still point at a and b, so the outputs arrive there. A null
  // result is allowed.
  ASSERT_EQ(dispatch->Invoke(4, args.data(), 2, nullptr), S_OK);
  EXPECT_EQ(a.lVal, 7);
  EXPECT_EQ(b.bstrVal, L"seven");
  // A reference to nothing still has the right type; the long in second place is what gets
  // refused.
  args = {MakeVariantRef(nullptr), MakeVariantLong(1)};
  EXPECT_EQ(dispatch->Invoke(4, args.data(), 2, nullptr), DISP_E_TYPEMISMATCH);
}

TEST(Dispatch, InterfacesAndReferences) {
  Derived object;
  EXPECT_EQ(object.RefCount(), 1u);
  void* unknown = object.GetInterface(IID_IUnknown);
  void* dispatch = object.GetInterface(IID_IDispatch);
  ASSERT_NE(dispatch, nullptr);
  // Both ids lead to the one interface object, seen as its base or as itself.
  EXPECT_EQ(unknown, dispatch);
  EXPECT_EQ(object.GetInterface(ON_nil_uuid), nullptr);
  EXPECT_EQ(object.RefCount(), 1u) << "GetInterface adds no reference";

  void* again = nullptr;
  auto* d = static_cast<IDispatch*>(dispatch);
  EXPECT_EQ(d->QueryInterface(IID_IDispatch, &again), S_OK);
  EXPECT_EQ(object.RefCount(), 2u);
  // The pointer was set by the query before, so the null below shows that a failed query resets
  // it. The count stays at 2.
  EXPECT_EQ(d->QueryInterface(ON_nil_uuid, &again), E_NOINTERFACE);
  EXPECT_EQ(again, nullptr);
  EXPECT_EQ(d->Release(), 1u);
  EXPECT_EQ(object.finalReleases, 0);
  // The count goes from 1 to 0 and the hook runs once; the object itself lives on until the end of
  // the test.
  EXPECT_EQ(d->Release(), 0u);
  EXPECT_EQ(object.finalReleases, 1);

  CCmdTarget plain;
  // A reference is asked for, yet the count stays at 1 because there is no interface to hand out.
  EXPECT_EQ(plain.GetIDispatch(1), nullptr) << "no automation before EnableAutomation";
  EXPECT_EQ(plain.RefCount(), 1u);
}

}  // namespace
