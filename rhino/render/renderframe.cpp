// The render frame of the host and the frame buffer's notify callback.
#include "lumoforrhino/renderframe.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

#include "core/textutils.h"
#include "lumoforrhino/hostwindows.h"
#include "lumoforrhino/options.h"
#include "lumoforrhino/plugin.h"
#include "lumoforrhino/pluginobject.h"
#include "lumoforrhino/textutils.h"
#include "mfc/afxwin.h"
#include "sdk/imagewriter.h"

namespace LumoForRhino {

namespace {

// Counts the processMessages calls that are inside PumpMessage right now; startRender refuses to
// start while it is above zero. It is a depth and not a flag because a pumped message can lead to
// another processMessages call: the count goes 1, 2, 1, 0, and IsPumpingMessages stays true until
// the outermost call returns.
std::atomic<int> g_pumpDepth{0};
// The save state: guarded by the UI thread (the dialog runs there).
std::wstring g_saveFolder;
// Kept without its dot. It is empty before the first save and after a save under a name without an
// extension; save() offers png then.
std::wstring g_saveExtension;
// The frame that last handled WM_CREATE, as a plain pointer that owns nothing. The exit command
// and the destructor reset it.
CLumoForRhinoRenderFrame* g_currentFrame = nullptr;

constexpr const wchar_t* kFrameBufferCaption = L"Lumo Frame Buffer";

// Shows an image writer's error in the frame buffer's message box, with
// the system's reason (`error`, an errno value) where the file could not be
// opened or written, and the extensions that work where the format was not.
void showImageError(LmUtils::ImgErrorCode code, int error) {
  std::string text = LmUtils::getImageErrorText(code);
  // Both callers set errno to 0 before they write, so a zero here means the system gave no reason
  // and none is added.
  if ((code == LmUtils::IMGERR_CANNOT_OPEN || code == LmUtils::IMGERR_WRITE) && error)
    text += std::string(": ") + std::strerror(error);
  if (code == LmUtils::IMGERR_CANNOT_OPEN || code == LmUtils::IMGERR_UNSUPPORTED) {
    LmUtils::DefaultImageWriter writer;
    std::string extensions;
    LmUtils::ImageFormatInfo info;
    // The number of formats is not asked for: the index runs up until getFormatInfo answers false.
    // Each semicolon in a list becomes a space, so "a;b" reads "a b" in the message.
    for (int i = 0; writer.getFormatInfo(i, &info); ++i) {
      std::string list = info.extensions;
      for (char& c : list)
        if (c == ';') c = ' ';
      extensions += (extensions.empty() ? "" : " ") + list;
    }
    text += " (the file name's extension picks the format: " + extensions + ")";
  }
  const std::wstring wide = TavLumoCore::utf8ToWide(text);
  RhinoMessageBox(wide.c_str(), kFrameBufferCaption, MB_ICONEXCLAMATION);
}

}  // namespace

bool IsPumpingMessages() { return g_pumpDepth.load(std::memory_order_acquire) > 0; }
std::wstring GetSaveFolder() { return g_saveFolder; }
std::wstring GetSaveExtension() { return g_saveExtension; }

// ---------------------------------------------------------------------------
// The frame buffer's notify callback

LumoForRhinoLmFBCallback::LumoForRhinoLmFBCallback() : LumoLmFBCallback() {}

// Asks for a file and writes the frame buffer's current channel to it. The folder and extension
// are remembered before the write, so they hold for the next offer even when writing fails; a
// cancelled dialog leaves them as they were.
void LumoForRhinoLmFBCallback::save(LmUtils::LumoLmFB* frameBuffer) {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  if (!frameBuffer) return;
  // The host's file dialog offers "untitled" with the remembered extension
  // (a PNG image at first) in the remembered folder.
  const std::wstring name = L"untitled." + (g_saveExtension.empty() ? std::wstring(L"png") : g_saveExtension);
  // With the folder "C:/out" and the extension "exr" the offer is "C:/out/untitled.exr"; without a
  // folder it is the bare name.
  const std::wstring offer = g_saveFolder.empty() ? name : g_saveFolder + L"/" + name;
  CRhinoGetFileDialog dialog;
  if (!dialog.DisplayFileDialog(CRhinoGetFileDialog::save_render_image_dialog, offer.c_str(), RhinoApp().MainWnd()))
    return;
  const std::wstring chosen = fromONwString(dialog.FileName());
  if (chosen.empty()) return;
  // Split by hand: the wide text is not the system's narrow encoding.
  const size_t slash = chosen.find_last_of(L"/\\");
  const size_t nameStart = slash == std::wstring::npos ? 0 : slash + 1;
  // The last dot counts as an extension only behind the first character of the file name. For
  // "C:\a.b\shot" the name starts at 7 and the dot is at 4, so the extension is empty and the dot
  // of the folder is ignored. A name such as ".png" has none either.
  const size_t dot = chosen.find_last_of(L'.');
  g_saveFolder = slash == std::wstring::npos ? std::wstring() : chosen.substr(0, slash);
  g_saveExtension = (dot == std::wstring::npos || dot <= nameStart) ? std::wstring() : chosen.substr(dot + 1);

  TavLumoCore::CurrentLmFBChannelPixelBuffer pixels(frameBuffer);
  auto writer = std::make_unique<LmUtils::DefaultImageWriter>();
  // errno keeps old values, so it is cleared here; otherwise a failed write could be explained
  // with the reason of some earlier call.
  errno = 0;
  const LmUtils::ImgErrorCode code = writer->writeImage(TavLumoCore::wideToUtf8(chosen).c_str(), -1, &pixels, 0, 0);
  if (code != LmUtils::IMGERR_NONE) showImageError(code, errno);
}

// Shares m_stampLock with setStamp, so a copy made here cannot mix the old and new fields of a
// stamp being set through this callback. Without plug-in options, info keeps what the caller put
// in it.
void LumoForRhinoLmFBCallback::getStamp(LmUtils::LumoLmFBStampInfo& info) {
  std::lock_guard<std::mutex> lock(m_stampLock);
  if (LumoForRhinoOptions* options = GetPlugInOptions())
    info = static_cast<const LmUtils::LumoLmFBStampInfo&>(options->GetOptions().stampInfo);
}

void LumoForRhinoLmFBCallback::setStamp(const LmUtils::LumoLmFBStampInfo& info) {
  std::lock_guard<std::mutex> lock(m_stampLock);
  if (LumoForRhinoOptions* options = GetPlugInOptions()) options->GetOptions().stampInfo.assignRecord(info);
}

// Handles one host message per call and does nothing once the plug-in is unloading or when there
// is no MFC thread object.
void LumoForRhinoLmFBCallback::processMessages() {
  if (IsPlugInUnloading()) return;
  CWinThread* thread = AfxGetThread();
  if (!thread) return;
  // The depth must be raised before the pump and lowered after it, because a command dispatched by
  // this very message may ask for a render, which startRender then turns down.
  g_pumpDepth.fetch_add(1, std::memory_order_acq_rel);
  thread->PumpMessage();
  g_pumpDepth.fetch_sub(1, std::memory_order_acq_rel);
}

// ---------------------------------------------------------------------------
// The frame menu

const std::vector<FrameMenuItem>& FrameMenu() {
  // Built once, on the first call. Rows with id 0 and a null text carry no command. The zoom ids
  // do not follow the factor: In 5x is 32782 but In 6x is 32788, so an id has to be looked up here
  // and cannot be computed.
  static const std::vector<FrameMenuItem> menu = {
      {L"&File", kCmdSaveAs, L"Save &As..."},
      {L"&File", kCmdPrint, L"&Print"},
      {L"&File", 0, nullptr},
      {L"&File", kCmdExit, L"E&xit"},
      {L"&Edit", kCmdCopy, L"&Copy"},
      {L"&Zoom", 32796, L"In 10x"},
      {L"&Zoom", 32795, L"In 9x"},
      {L"&Zoom", 32794, L"In 8x"},
      {L"&Zoom", 32793, L"In 7x"},
      {L"&Zoom", 32788, L"In 6x"},
      {L"&Zoom", 32782, L"In 5x"},
      {L"&Zoom", 32781, L"In 4x"},
      {L"&Zoom", 32780, L"In 3x"},
      {L"&Zoom", 32779, L"In 2x"},
      {L"&Zoom", 0, nullptr},
      {L"&Zoom", kCmdZoomNormal, L"&Normal Viewing 1:1"},
      {L"&Zoom", 0, nullptr},
      {L"&Zoom", 32783, L"Out 2x"},
      {L"&Zoom", 32784, L"Out 3x"},
      {L"&Zoom", 32785, L"Out 4x"},
      {L"&Zoom", 32786, L"Out 5x"},
      {L"&Zoom", 32787, L"Out 6x"},
      {L"&Zoom", 32789, L"Out 7x"},
      {L"&Zoom", 32790, L"Out 8x"},
      {L"&Zoom", 32791, L"Out 9x"},
      {L"&Zoom", 32792, L"Out 10x"},
      {L"&Help", kCmdHelp, L"Display Help"},
  };
  return menu;
}

// ---------------------------------------------------------------------------
// The view window and the frame

LRESULT CLumoForRhinoRenderViewWnd::WindowProc(UINT, WPARAM, LPARAM) {
  // Painting draws nothing; the wheel answers 0; scrolling and keys are
  // ignored; everything else is default processing.
  return 0;
}

CLumoForRhinoRenderFrame::CLumoForRhinoRenderFrame(CRhinoDoc& doc) : CRhinoSdkRenderFrame(doc) {}

CLumoForRhinoRenderFrame::~CLumoForRhinoRenderFrame() {
  // The comparison matters when a newer frame has taken over: destroying the older one must not
  // reset the pointer to its successor.
  if (g_currentFrame == this) g_currentFrame = nullptr;
}

// Null until a frame has handled WM_CREATE, and again after the current frame exits or is
// destroyed. Callers must test it and must not delete it.
CLumoForRhinoRenderFrame* CLumoForRhinoRenderFrame::Current() { return g_currentFrame; }

LRESULT CLumoForRhinoRenderFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  switch (message) {
    case WM_CREATE: {
      // The previous frame is closed while it is still the current one, so its exit command resets
      // g_currentFrame before this frame is entered there.
      if (g_currentFrame && g_currentFrame != this) g_currentFrame->WindowProc(WM_CLOSE, 0, 0);
      const LRESULT result = CRhinoSdkRenderFrame::WindowProc(message, wParam, lParam);
      // The frame keeps no size of its own: it is never shown.
      g_currentFrame = this;
      return result;
    }
    // Answered here without reaching the base class, which therefore never reacts to a move,
    // resize or show of this window.
    case WM_MOVE:
    case WM_SIZE:
    case WM_SHOWWINDOW:
    case WM_WINDOWPOSCHANGING:
    case WM_WINDOWPOSCHANGED:
    case WM_SIZING:
    case WM_MOVING:
      return 0;
    // Closing takes the same path as the menu's Exit, so both reset the current frame.
    case WM_CLOSE:
      OnCommand(kCmdExit);
      return 0;
    case WM_COMMAND:
      // The command id is the low word of wParam; the high word is cut off, so 0x0001800C gives
      // 0x800C, which is 32780.
      OnCommand(static_cast<UINT>(wParam & 0xFFFF));
      return 0;
    default:
      return CRhinoSdkRenderFrame::WindowProc(message, wParam, lParam);
  }
}

CRhinoSdkRenderViewWnd* CLumoForRhinoRenderFrame::CreateViewWnd() { return new CLumoForRhinoRenderViewWnd(*this); }

// Returns 1 when the frame buffer wrote the file, else 0. A missing frame buffer or an empty name
// fails silently, while a failed write shows the message box. The folder and extension remembered
// by the notify callback's save stay untouched.
int CLumoForRhinoRenderFrame::saveImageFile(const wchar_t* file_name) {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  LmUtils::LumoLmFB* frameBuffer = GetFrameBuffer();
  if (!frameBuffer || !file_name || !*file_name) return 0;
  errno = 0;
  const LmUtils::ImgErrorCode code = frameBuffer->save(TavLumoCore::wideToUtf8(file_name).c_str());
  if (code == LmUtils::IMGERR_NONE) return 1;
  showImageError(code, errno);
  return 0;
}

// The gate of OnCommand: an id that gets false here is dropped there. Exit is allowed even while
// isBusy() holds, since WM_CLOSE relies on it.
bool CLumoForRhinoRenderFrame::IsCommandEnabled(UINT id) {
  switch (id) {
    case kCmdSaveAs:
    case kCmdHelp:
      return !isBusy();
    case kCmdExit:
      return true;
    default:
      // Print, Copy and the zoom commands.
      return false;
  }
}

void CLumoForRhinoRenderFrame::OnCommand(UINT id) {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  if (!IsCommandEnabled(id)) return;
  switch (id) {
    case kCmdSaveAs: {
      CRhinoGetFileDialog dialog;
      if (dialog.DisplayFileDialog(CRhinoGetFileDialog::save_render_image_dialog, nullptr, RhinoApp().MainWnd()))
        saveImageFile(dialog.FileName().Array());
      break;
    }
    case kCmdExit:
      OnClose();
      // A closed frame stops being the current one at once, without waiting for its destructor.
      if (g_currentFrame == this) g_currentFrame = nullptr;
      break;
    case kCmdHelp:
      if (CLumoForRhinoPlugIn* plugin = GetPlugIn()) plugin->OnDisplayPlugInHelp(RhinoApp().MainWnd());
      break;
    default:
      break;
  }
}

}  // namespace LumoForRhino
