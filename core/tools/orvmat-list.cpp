// orvmat-list: lists the materials inside material files (.orvmat), with the
// materials nested in each.
//
//   orvmat-list FILE...
//
// Prints, per file, its version and number of materials, then one line per
// material (kind and name) and, indented, the materials it holds. Exit
// status: 0 when every file was read, 1 when one was not, 2 for no argument.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/materialcomposite.h"
#include "core/materialfile.h"
#include "core/materiallinked.h"
#include "core/materialwrappers.h"
#include "core/textutils.h"

using namespace TavLumoCore;

namespace {

// The kind is the index into the table, so the names must stay in the numeric order of
// MaterialKind. The array is sized by Count: a surplus name does not compile, while a missing one
// leaves a null entry. Numbers outside the range are caught before the lookup.
const char *kindName(int kind) {
  static const char *const names[MaterialKind::Count] = {
      "MaterialSingleBRDF", "MaterialLayeredBRDF",     "MaterialMulti",
      "MaterialBump",       "MaterialInstance",        "Material2Sided",
      "MaterialLinked",     "MaterialQel2Sided",       "MaterialOverrideEnvironment",
      "MaterialDisplaced",  "MaterialObjectExclusion", "MaterialAlphaContribution",
      "MaterialAngleBlend", "MaterialReference",       "MaterialToon"};
  return kind >= 0 && kind < MaterialKind::Count ? names[kind] : "unknown";
}

using Role = std::pair<std::string, std::shared_ptr<BaseMaterial>>;

// The materials a material holds, with the field that holds each.
std::vector<Role> children(const BaseMaterial &m) {
  // Entries come out in the order they are added, which is also the order they are printed. A type
  // with no branch below gives an empty list and so prints as a leaf.
  std::vector<Role> out;
  // Empty slots are dropped here, which lets printMaterial dereference each child without a check.
  const auto add = [&out](const std::string &role, const std::shared_ptr<BaseMaterial> &child) {
    if (child) out.emplace_back(role, child);
  };
  if (const auto *x = dynamic_cast<const MaterialMulti *>(&m)) {
    // The label keeps the slot number even when earlier slots are empty: with slot 1 empty, the
    // list reads material 0, material 2.
    for (size_t i = 0; i < x->materials.size(); ++i) add("material " + std::to_string(i), x->materials[i]);
  } else if (const auto *x = dynamic_cast<const MaterialBump *>(&m)) {
    add("base", x->baseMaterial);
  } else if (const auto *x = dynamic_cast<const Material2Sided *>(&m)) {
    add("front", x->front);
    add("back", x->back);
  } else if (const auto *x = dynamic_cast<const MaterialLinked *>(&m)) {
    add("inner", x->innerMaterial);
  } else if (const auto *x = dynamic_cast<const MaterialQel2Sided *>(&m)) {
    add("front", x->front);
    add("back", x->back);
  } else if (const auto *x = dynamic_cast<const MaterialOverrideEnvironment *>(&m)) {
    add("base", x->baseMaterial);
  } else if (const auto *x = dynamic_cast<const MaterialDisplaced *>(&m)) {
    add("base", x->baseMaterial);
  } else if (const auto *x = dynamic_cast<const MaterialObjectExclusion *>(&m)) {
    add("base", x->baseMaterial);
  } else if (const auto *x = dynamic_cast<const MaterialAlphaContribution *>(&m)) {
    add("base", x->baseMaterial);
  } else if (const auto *x = dynamic_cast<const MaterialAngleBlend *>(&m)) {
    add("first", x->firstMaterial);
    add("second", x->secondMaterial);
  } else if (const auto *x = dynamic_cast<const MaterialReference *>(&m)) {
    // Only the cached copy counts as a child; the id it refers to is printed on the material's own
    // line.
    add("cached", x->cachedMaterial);
  } else if (const auto *x = dynamic_cast<const MaterialToon *>(&m)) {
    add("base", x->baseMaterial);
  }
  return out;
}

// Prints one line, then calls itself for each child with two more spaces of indent and the child's
// role as label. A bump material at the top could read [0] MaterialBump "wood" (kind 3), with its
// base on the next line after "  base: ".
void printMaterial(const std::string &indent, const std::string &label, const BaseMaterial &m) {
  std::printf("%s%s%s \"%s\" (kind %d)", indent.c_str(), label.c_str(), kindName(m.getKind()),
              wideToUtf8(m.name).c_str(), m.getKind());
  if (!m.id.empty()) std::printf(" id %s", wideToUtf8(m.id).c_str());
  if (const auto *ref = dynamic_cast<const MaterialReference *>(&m)) {
    std::printf(" refers to %s", wideToUtf8(ref->referenceId).c_str());
  }
  // The line has to end before the children are printed, since each of them starts a line of its
  // own.
  std::printf("\n");
  // What was read from a file is a tree of bounded depth.
  for (const auto &child : children(m)) printMaterial(indent + "  ", child.first + ": ", *child.second);
}

// Opens the file twice: first to read the raw header, which gives the version and a precise error,
// then through the loader. Errors go to stderr, so stdout carries just the listing.
bool listFile(const std::string &file) {
  unsigned char header[8] = {};
  {
    // The inner block closes this stream before the loader opens the file by name.
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "%s: cannot be opened: %s\n", file.c_str(), std::strerror(errno));
      return false;
    }
    // A file under 8 bytes fails the read here and gets its own message.
    if (!in.read(reinterpret_cast<char *>(header), sizeof header)) {
      std::fprintf(stderr, "%s: not a material file (shorter than a material file's header)\n", file.c_str());
      return false;
    }
  }
  OrvMatFile materials;
  if (!materials.loadFile(utf8ToWide(file))) {
    std::fprintf(stderr, "%s: cannot be read as a material file\n", file.c_str());
    return false;
  }
  // The list's size doubles as the next index to ask for, so the loop ends at the first index
  // getMaterial refuses.
  std::vector<std::shared_ptr<BaseMaterial>> list;
  std::shared_ptr<BaseMaterial> m;
  while (materials.getMaterial(list.size(), m)) list.push_back(m);
  // The version is a 16-bit number with its low byte first: header bytes 2 and 3 holding 1 and 1
  // give 1 + 256 = 257.
  std::printf("%s: version %d, %zu material%s\n", file.c_str(), header[2] | (header[3] << 8), list.size(),
              list.size() == 1 ? "" : "s");
  for (size_t i = 0; i < list.size(); ++i) printMaterial("", "[" + std::to_string(i) + "] ", *list[i]);
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  const char *usage = "usage: orvmat-list FILE.orvmat...\n  prints the materials each material file holds, as a tree\n";
  if (argc < 2) {
    std::fputs(usage, stderr);
    return 2;
  }
  // Looks through all arguments before any file is opened, so a help option in last place still
  // prints just the usage, to stdout and with status 0. A file named -h has to be given as ./-h.
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) return std::fputs(usage, stdout), 0;
  // Material files never warn on reading; keep the default quiet anyway.
  setMaterialFileWarningHandler([](const std::wstring &, const std::wstring &text) {
    std::fprintf(stderr, "warning: %s\n", wideToUtf8(text).c_str());
  });
  bool ok = true;
  // The call stands before ok on purpose: the other way round, && would skip every file after the
  // first failure.
  for (int i = 1; i < argc; ++i) ok = listFile(argv[i]) && ok;
  return ok ? 0 : 1;
}
