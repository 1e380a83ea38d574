// Start and stop of the renderer core.
#pragma once

namespace LmUtils {

// Starts the renderer core; `renderNode` is non-zero in a render-node process
// (the render slave) and 0 in the host plug-in. Calls nest: each successful
// lumoInit is matched by one lumoDone. Answers non-zero when the core runs.
int lumoInit(int renderNode);
// Stops the core after the last matching call; every object that uses the
// core is deleted before.
void lumoDone();
// Non-zero between the first lumoInit and the last lumoDone.
int lumoIsRunning();

}  // namespace LmUtils
