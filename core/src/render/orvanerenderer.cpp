// The renderer host: notifications, channel set-up and the render's frames.
#include "core/render/orvanerenderer.h"

#include <algorithm>
#include <vector>

#include "core/dr/drclient.h"
#include "core/dr/drscene.h"
#include "core/render/renderchannels.h"
#include "core/textutils.h"
#include "lumo/progress.h"
#include "sdk/sysinfo.h"

namespace TavLumoCore {

OrvaneRenderer::OrvaneRenderer(AllOptions *options) : LmUtils::LumoPluginRenderer(), LumoPlugman(options) {}

OrvaneRenderer::~OrvaneRenderer() = default;

// ---------------------------------------------------------------------------
// Notifications

void OrvaneRenderer::renderBegin() {
  // The base class handles the notification first and sequenceData second; the other three
  // notifications keep this same order, the two end calls included.
  LmUtils::LumoPluginRenderer::renderBegin();
  sequenceData.renderBegin(this);
  reportMissingMaterialTypes(getProgressCallback());
}

void OrvaneRenderer::renderEnd() {
  LmUtils::LumoPluginRenderer::renderEnd();
  sequenceData.renderEnd(this);
}

void OrvaneRenderer::frameBegin() {
  LmUtils::LumoPluginRenderer::frameBegin();
  sequenceData.frameBegin(this);
}

void OrvaneRenderer::frameEnd() {
  LmUtils::LumoPluginRenderer::frameEnd();
  sequenceData.frameEnd(this);
}

// ---------------------------------------------------------------------------
// Set-up

bool OrvaneRenderer::setupRenderChannels(int frameCount, int firstFrame) {
  LmUtils::SequenceDataOutputChannels &table = sequenceData;
  // sequenceData outlives a single render, so channels of an earlier set-up have to go before new
  // ones are appended.
  table.clearChannels();
  // A named empty list lets the reference below bind without a copy. With null options no channel
  // at all is set up, not even the final colour.
  const std::vector<int32_t> noElements;
  const std::vector<int32_t> &elements = options ? options->renderElements : noElements;

  // The final colour comes first wherever the options list it.
  if (std::find(elements.begin(), elements.end(), LmUtils::RENDER_ELEMENT_RGB) != elements.end())
    table.append(&rgbChannel());
  // A list of alpha, RGB, normals thus gives the channels RGB, alpha, normals. An id other than
  // RGB that is listed twice is appended twice.
  for (int32_t id : elements) {
    switch (id) {
      case LmUtils::RENDER_ELEMENT_RGB:
        break;
      case LmUtils::RENDER_ELEMENT_ZDEPTH: {
        // This is the one instance of the process, so the depth settings written here hold for
        // every renderer that uses the channel. options cannot be null here, since the list would
        // then be empty.
        LmUtils::ZDepthChannelCallback &z = zDepthChannel();
        z.black = options->zDepthBlack;
        z.white = options->zDepthWhite;
        z.clamp = options->zDepthClamp;
        table.append(&z);
        break;
      }
      case LmUtils::RENDER_ELEMENT_NORMALS:
        table.append(&normalChannel());
        break;
      case LmUtils::RENDER_ELEMENT_ALPHA:
        table.append(&alphaChannel());
        break;
      case LmUtils::RENDER_ELEMENT_RENDER_ID:
        table.append(&renderIDChannel());
        break;
      case LmUtils::RENDER_ELEMENT_VELOCITY:
        table.append(&velocityChannel());
        break;
      default:
        // -1 and ids outside the element table have no channel.
        if (LmUtils::ColorElementChannelCallback *element = colorElementChannel(id)) {
          // The name points into a table that lasts as long as the process, and it is not null
          // here because both lookups accept the same ids.
          element->name = renderElementNarrowName(id);
          element->id = id;
          table.append(element);
        }
        break;
    }
  }

  LmUtils::SequenceDataOutputOptions &output = sequenceData;
  // Without options the rate already stored is kept.
  const float rate = options ? options->framesPerSecond : output.framesPerSecond;
  output.framesPerSecond = rate;
  output.frameStart = firstFrame;
  sequenceData.animStart = 0.0;
  // Time runs from 0 whatever the first frame is, and ends at the start of the last frame: 25
  // frames at 25 per second end at 24 / 25 = 0.96 seconds, a single frame at 0.
  sequenceData.animEnd = double(frameCount - 1) / double(rate);
  // A negative count would become a huge size once converted, so it is raised to 0 first.
  std::vector<int32_t> frames(size_t(std::max(frameCount, 0)));
  // The list counts from 0, and firstFrame is carried by frameStart alone: three frames from 10
  // give frameStart 10 and the list 0, 1, 2.
  for (size_t i = 0; i < frames.size(); ++i) frames[i] = int32_t(i);
  output.setFrames(frameCount, frames.data());
  output.frameCount = frameCount;

  return exportRenderSettings();
}

void OrvaneRenderer::setupSequenceData() {
  // A render shares itself only with what this set-up gives it.
  sequenceData.distributedRenderer = nullptr;
  // Both pointers are cleared first, so each early return below leaves a render that runs locally.
  sequenceData.hostTable = nullptr;
  if (!options || !options->drEnabled || !drClient) return;
  auto *client = dynamic_cast<OrvaneDRClient *>(drClient);
  if (!client) return;  // a render node's own object sends no scene
  // Why a render that asks for the render nodes is local goes to the
  // client's progress callback, before the render starts.
  auto warn = [client](const std::string &text) {
    // A client without a progress callback gets no warning; the render turns local all the same.
    if (client->progress) client->progress->logWarning("Distributed rendering: %s\n", text.c_str());
  };
  if (!client->renderer) {
    warn("the render nodes cannot be used (" +
         (client->refusal.empty() ? std::string("the client is not registered") : client->refusal) +
         "); rendering locally");
    return;
  }
  bool saved = false;
  {
    OrvaneDRScene scene(this, options, &sequenceData);
    const std::wstring path = client->getScenePath();
    // An empty path counts as a failed save and nothing is written. The block ends the scene
    // object's life before the result is acted on.
    saved = !path.empty() && scene.SaveToFile(path);
  }
  if (!saved) {
    debugPrintf("[OrvaneRenderer::setupSequenceData] - failed to save our dr scene file out\n");
    warn("the scene for the render nodes cannot be saved; rendering locally");
    return;
  }
  std::vector<std::wstring> unresolved, badPorts;
  // Hosts that cannot be used are left out one by one; the render turns local only when the table
  // ends up empty.
  fillDRHostTable(getDRHostList(), hostTable, &unresolved, &badPorts);
  for (const std::wstring &host : badPorts)
    warn("render node \"" + wideToUtf8(host) + "\" has no usable port (host:port, 1 to 65535); left out");
  for (const std::wstring &host : unresolved)
    warn("render node \"" + wideToUtf8(host) + "\" does not resolve to an IPv4 address; left out");
  if (hostTable.size() == 0) {
    warn("no render node of the list can be used; rendering locally");
    return;
  }
  // The client is handed over last, once the scene is saved and the table has an entry.
  // sequenceData keeps the address of the member table, so this renderer must live as long as the
  // render uses it.
  sequenceData.distributedRenderer = drClient;
  sequenceData.hostTable = &hostTable;
}

// Only the pointer is kept, and it takes effect at the next setupSequenceData; the client must
// stay alive until it is replaced here. Null means a local render.
void OrvaneRenderer::setDRClient(LmUtils::LumoDistributedRenderer *client) { drClient = client; }

FrameRange OrvaneRenderer::getFrameRange() {
  const LmUtils::SequenceDataOutputOptions &output = sequenceData;
  FrameRange range;
  range.first = output.frameStart;
  // The range includes both ends: first frame 10 with 3 frames gives 10 to 12. A count of 0 or
  // less is treated as one frame, so last is never before first.
  range.last = output.frameStart + std::max(output.frameCount, 1) - 1;
  return range;
}

}  // namespace TavLumoCore
