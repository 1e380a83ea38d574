// Farmhand: the render node's console program.
#include <iostream>
#include <string>
#include <vector>

#include "core/textutils.h"
#include "slave/farmhand.h"

int main(int argc, char **argv) {
  std::vector<std::wstring> texts;
  for (int i = 0; i < argc; ++i) texts.push_back(TavLumoCore::utf8ToWide(argv[i] ? argv[i] : ""));
  std::vector<wchar_t *> wide;
  // Pointers are taken only once texts is full, since a later push_back could move the strings; an
  // empty string yields its terminating null.
  for (std::wstring &t : texts) wide.push_back(&t[0]);
  wide.push_back(nullptr);
  return Farmhand::wmain(argc, wide.data(), std::cout);
}
