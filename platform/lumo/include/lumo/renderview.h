// The core's built-in plug-in types and the "RenderView" type.
//
// A host exports its scene by creating plug-ins by type name, possibly
// before the renderer's init; registerBuiltinTypes puts the core's own types
// into the plug-in manager so that those names resolve: "GeomInfinitePlane"
// (lumo/geom.h), "BitmapBuffer" (lumo/bitmapbuffer.h) and "RenderView".
//
// "RenderView" (parameters "transform" (camera to world; the camera looks
// down its -z axis, x to the right, y up), "fov" (horizontal field of view,
// radians, default 0.7853982), "focalDistance" (default 1), and, when given,
// "orthographic" (int) and "orthoZoom" (float)) is a render-view plug-in
// (EXT_RENDER_VIEW) that also offers EXT_LUMO_SETUP_FOR_PROJECTION. Its
// setupFrame writes into the frame data: camTransform (the transform at the
// frame time, or at the start of the motion-blur interval when motion blur
// is on), camTransformEnd (at the end of the interval with motion blur on,
// else zero: the camera does not move), fov, targetDistance (the focal
// distance) and, when those parameters are given, the orthographic flag
// (both places) and the view scale. Values are read at the frame data's
// times.
#pragma once
#include "lumo/lumoplugin.h"

class PluginManager;

namespace LmUtils {

// Type id of "RenderView" (our choice).
constexpr PluginID RENDER_VIEW_ID = 0x0000000077742AB6ull;

// The descriptor of "RenderView".
LumoPluginDesc *getRenderViewDesc();

// Adds each built-in type the manager does not know yet (by type id) as a
// system descriptor, registering it with `host` (may be null). Answers how
// many were added. Safe to call more than once and before
// LumoPluginRenderer::init (which calls it too).
int registerBuiltinTypes(PluginManager *manager, LumoPluginHost *host);

}  // namespace LmUtils
