// The allocation function of the geometry plug-in libraries. Every block
// these libraries own comes from geomAlloc: it never answers null; when the
// system heap cannot serve a request it writes a short heap report to the
// debugger output and throws a character-string exception ("Memory
// allocation failure; ...") whose text stays readable after the throw.
//
// It is library-local on purpose: the global operator new of the process is
// left alone. Classes that the libraries allocate with `new` derive from
// GeomAllocated so that they go through geomAlloc too.
#pragma once
#include <cstddef>

namespace LmUtils {

// A block of n bytes (n = 0 gives a valid, unique block). Never null.
void *geomAlloc(size_t n);
// Frees a block of geomAlloc; null is allowed.
void geomFree(void *p);

// An uninitialised array of n plain elements (n <= 0 gives null).
template <class T>
T *geomAllocArray(long n) {
  return n > 0 ? static_cast<T *>(geomAlloc(size_t(n) * sizeof(T))) : nullptr;
}

// Base of the classes the geometry libraries create with new.
struct GeomAllocated {
  static void *operator new(size_t n) { return geomAlloc(n); }
  static void operator delete(void *p) { geomFree(p); }
  static void *operator new[](size_t n) { return geomAlloc(n); }
  static void operator delete[](void *p) { geomFree(p); }
};

}  // namespace LmUtils
