// The library's triangle pools. Constructed in this order by static
// initialisation; the C++ run time destroys them in the reverse order at exit
// or unload.
#include "geometry/trianglepools.h"

namespace LmUtils {

FixedSizePool staticTrianglePool(sizeof(StaticTriangle), true);
FixedSizePool movingTrianglePool(sizeof(LinkedMovingTriangle), true);

}  // namespace LmUtils
