// The core's window library: the GUI handler on the toolkit's thread and the
// frame buffer's window. The windowed host calls lumoInstallWxGUI once its
// toolkit runs (on the toolkit's thread) and lumoUninstallWxGUI before the
// toolkit ends, after deleting its frame buffers.
//
// The window shows the current channel of the frame buffer (fitted to the
// window or at 1:1 with scroll bars and drag panning), a channel chooser,
// Stop (the frame buffer's stop), Save (the notify callback's save), the
// stamp switch and text (the frame buffer's stamp), the expanded stamp as a
// caption strip when the callback's flag 4 and the stamp are on, outlines of
// the buckets in progress and the render time. Its parent is the host window
// whose native handle the notify callback gives; flag 1 shows it when a
// render starts, flag 8 keeps it on top.
#pragma once

class wxFrame;
class wxWindow;

namespace LmUtils {
class LumoLmFB;
}

namespace LumoWx {

void lumoInstallWxGUI();
void lumoUninstallWxGUI();

// The toolkit frame of a frame buffer's window, or null (for the host's
// window commands and the tests; toolkit thread only).
wxFrame *frameBufferFrame(LmUtils::LumoLmFB *frameBuffer);

// Names of the window's controls (wxWindow::FindWindowByName under the
// frame): the image, the channel chooser, the buttons, the stamp controls,
// the caption strip and the render time.
extern const char *const kImageName, *const kChannelName, *const kStopName, *const kSaveName, *const kFitName,
    *const kStampSwitchName, *const kStampTextName, *const kCaptionName, *const kTimeName;

}  // namespace LumoWx
