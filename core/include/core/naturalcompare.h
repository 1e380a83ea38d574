// Natural-order comparison of names: digit runs compare by value, case and
// white space are ignored, so "a2" sorts before "a10". Every name list of the
// editors is sorted with it.
#pragma once
#include <string>

namespace TavLumoCore {

// -1, 0 or +1. At each step white space is skipped in both texts. Two digit
// runs compare by value (the longer run is larger, at equal length the first
// differing digit decides) unless either run begins with '0': then digit by
// digit from the left, and the run that ends first is smaller ("a01" < "a1").
// Other characters compare without case (the fold of compareNoCase, ordered
// as upper case). A null text counts as the empty text.
int natCaseCompare(const wchar_t *a, const wchar_t *b);
int natCaseCompare(const std::wstring &a, const std::wstring &b);

}  // namespace TavLumoCore
