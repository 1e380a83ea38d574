// Encoders shared by the sample record and the conversion of older records.
#pragma once
#include <cstdint>

namespace LmUtils {
namespace IrrEncoding {

// The direction code; with narrowZ the z term 0.5 + 0.5 z is rounded to
// single precision before it is clamped and scaled, as some older records
// were converted.
void encodeDirection(double x, double y, double z, bool narrowZ, uint16_t code[2]);

}  // namespace IrrEncoding
}  // namespace LmUtils
