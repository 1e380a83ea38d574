/*
 * Counts lumoInit calls not yet matched by lumoDone, under one mutex; above zero means running.
 */
#include "lumo/lumo.h"

#include <mutex>

namespace LmUtils {
namespace {
std::mutex g_initLock;
int g_initCount = 0;
}  // namespace

int lumoInit(int renderNode) {
  (void)renderNode;
  std::lock_guard<std::mutex> lock(g_initLock);
  ++g_initCount;
  return 1;
}

void lumoDone() {
  std::lock_guard<std::mutex> lock(g_initLock);
  // A surplus call stays at 0, so the next lumoInit still gives 1.
  if (g_initCount > 0) --g_initCount;
}

int lumoIsRunning() {
  std::lock_guard<std::mutex> lock(g_initLock);
  return g_initCount > 0;
}

}  // namespace LmUtils
