// The block chunk: how a QuickArchive travels inside a host document archive.
//
//   chunk 0x40000000 (value 0), version 0.1
//     size   n, the number of pages (0 allowed)
//     n x    a char array of exactly 4096 elements: one whole page
//
// The chunk carries no payload length: the stored object finds its own end.
#pragma once
#include "core/quickarchive.h"
#include "rhino/opennurbs.h"

namespace LumoForRhino {

// Writes the archive's pages as a block chunk. A page that fails does not
// stop the others. True when the chunk ended and every page was written.
bool WriteQuickArchiveTo3dm(const TavLumoCore::QuickArchive& archive, ON_BinaryArchive& file);

// Replaces the target's pages by those of the next block chunk; the target's
// read position is at its start. The target is emptied once the chunk's
// typecode matched and its version was read. A page array shorter than 4096
// elements fails; of a longer one the first 4096 bytes are used. A page count
// that the chunk cannot hold fails before anything is allocated. True when
// the chunk ended and every page was read.
bool ReadQuickArchiveFrom3dm(ON_BinaryArchive& file, TavLumoCore::QuickArchive& archive);

}  // namespace LumoForRhino
