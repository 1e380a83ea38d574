// The host-side window of a render and the frame buffer's notify callback.
//
// The image of a render is shown in the core's frame buffer. The host still
// wants a render window of its own for each render: CLumoForRhinoRenderFrame
// keeps itself out of the way and offers the host a few menu commands that
// act on the frame buffer (Save As, Help; Print, Copy and the zoom commands
// are always disabled). A new frame closes the previous one.
//
// LumoForRhinoLmFBCallback saves the frame buffer's image (asking the host's
// file dialog for the name), keeps the stamp in the live options and runs
// the host's pending messages while the core waits.
#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "core/render/lmfbcallback.h"
#include "rhino/sdk.h"

namespace LumoForRhino {

class LumoForRhinoLmFBCallback : public TavLumoCore::LumoLmFBCallback {
 public:
  LumoForRhinoLmFBCallback();

  // Asks the host's file dialog for a file (starting from the remembered
  // folder and extension), remembers its folder and extension and writes
  // the frame buffer's current channel to it; the writer's error goes into
  // the "Lumo Frame Buffer" message box. Nothing without a frame buffer or
  // when the dialog is cancelled.
  void save(LmUtils::LumoLmFB* frameBuffer) override;
  // The stamp of the live options (nothing without options), under the
  // callback's lock; the record lends the options' text.
  void getStamp(LmUtils::LumoLmFBStampInfo& info) override;
  // Copies the record (its text too) into the live options' stamp.
  void setStamp(const LmUtils::LumoLmFBStampInfo& info) override;
  // One iteration of the host's message loop, unless the plug-in unloads.
  // While it runs, render requests and the tear-down of the host windows
  // are refused (IsPumpingMessages).
  void processMessages() override;

 private:
  std::mutex m_stampLock;
};

// True while a frame-buffer callback runs the host's messages from inside a
// core callback: the caller waits below on the stack, so render requests,
// document close and unload must wait.
bool IsPumpingMessages();

// The folder and extension of the last image saved through the callback
// (empty before the first).
std::wstring GetSaveFolder();
std::wstring GetSaveExtension();

// One entry of the render frame's menu; id 0 is a separator.
struct FrameMenuItem {
  const wchar_t* popup;
  UINT id;
  const wchar_t* text;
};
// The render frame's menu (its resource id is kFrameMenuId).
const std::vector<FrameMenuItem>& FrameMenu();
constexpr UINT kFrameMenuId = 12006;

// Frame menu commands.
enum FrameCommand : UINT {
  kCmdSaveAs = 101,
  kCmdCopy = 102,
  kCmdPrint = 103,
  kCmdExit = 104,
  kCmdHelp = 105,
  kCmdZoomNormal = 32777,
  kCmdZoomFirst = 32777,
  kCmdZoomLast = 32796,
};

class CLumoForRhinoRenderViewWnd : public CRhinoSdkRenderViewWnd {
 public:
  explicit CLumoForRhinoRenderViewWnd(CRhinoSdkRenderFrame& frame) : CRhinoSdkRenderViewWnd(frame) {}
  // Painting draws nothing; wheel, scroll and key messages are ignored.
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

class CLumoForRhinoRenderFrame : public CRhinoSdkRenderFrame {
 public:
  explicit CLumoForRhinoRenderFrame(CRhinoDoc& doc);
  // A destroyed frame is no longer the current frame.
  ~CLumoForRhinoRenderFrame() override;

  // Creation closes the current frame and makes this one current; moves,
  // sizes and show requests are refused; WM_CLOSE is the Exit command;
  // WM_COMMAND runs an enabled command of the menu.
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  CRhinoSdkRenderViewWnd* CreateViewWnd() override;
  bool KeepFrameOpen() override { return true; }
  bool isBusy() override { return false; }
  bool copyToClipboard() override { return false; }
  // Saves the frame buffer's image to the file (UTF-8 name): 1 when it was
  // written; 0 without a frame buffer or when the writer failed (its error
  // in the "Lumo Frame Buffer" box).
  int saveImageFile(const wchar_t* file_name) override;

  // Whether a command of the frame menu is enabled (Save As and Help).
  bool IsCommandEnabled(UINT id);
  // Runs a command of the frame menu; disabled ones do nothing.
  void OnCommand(UINT id);

  // The newest frame of the plug-in that is still open, or null.
  static CLumoForRhinoRenderFrame* Current();
};

}  // namespace LumoForRhino
