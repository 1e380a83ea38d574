// The host's side of distributed rendering: the control port of the core's
// network service, the process-wide render-node list, the host table that a
// render hands to the core, and OrvaneDRClient, which registers the host
// with the core as a distributed-rendering client and answers the core's
// questions about the scene file and the host renderer's data.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "lumo/distributed.h"

namespace TavLumoCore {

class OrvaneRenderer;

// Writes the port as decimal text into LUMO_DR_CONTROLPORT. Only 1 to 65535
// are accepted, and never 20204 or 20205 (the variable stays as it was);
// otherwise answers whether the environment took the value.
bool setDRControlPort(int port);

// One entry of the render-node list: a host name or dotted IPv4 address.
struct DRHostEntry {
  std::wstring host;
  bool enabled = true;
};
using DRHostList = std::vector<DRHostEntry>;

// The process-wide render-node list (the plug-in loads and saves it, the
// settings dialog and the script object edit it, a distributed render reads
// it). Each call takes the list's lock.
DRHostList getDRHostList();
void setDRHostList(const DRHostList &list);

// An entry's host and port: "host:port" (a decimal port 1 to 65535, not
// 20204 or 20205) gives both, a plain host the port 0 (the nodes' control
// port). False when the text after the last ':' is not such a port.
bool splitHostPort(const std::wstring &entry, std::wstring &host, int &port);

// Rebuilds the table: count 0 (storage kept), then one record per enabled
// entry whose host resolves to an IPv4 address (getaddrinfo: dotted
// addresses and host names), with the entry's port (0 for a plain host), in
// list order, duplicates kept; the others are left out, the enabled ones
// that do not resolve named in `unresolved`, those with an unusable port in
// `badPorts` (when given).
void fillDRHostTable(const DRHostList &list, LmUtils::HostTable &table,
                     std::vector<std::wstring> *unresolved = nullptr, std::vector<std::wstring> *badPorts = nullptr);

// The IPv4 address of a host text (getaddrinfo: a dotted address, or a host
// name, which may wait for the name service), bytes a.b.c.d in that order;
// false when it does not resolve.
bool resolveIPv4(const std::wstring &host, uint8_t bytes[4]);

class OrvaneDRClient : public LmUtils::LumoDistributedRenderer {
 public:
  // Registers with the core (initClient with the renderer, this client, the
  // port and the progress callback); when the core refuses, the client keeps
  // no renderer and still answers (data queries null).
  OrvaneDRClient(OrvaneRenderer *renderer, LmUtils::ProgressCallback *progress, int port);
  OrvaneDRClient(const OrvaneDRClient &) = delete;
  OrvaneDRClient &operator=(const OrvaneDRClient &) = delete;
  // doneClient when the core took this client; a scene file still there
  // is deleted.
  ~OrvaneDRClient() override;

  // The scene file of the next distributed render: a new file in the
  // temporary folder, "LumoDRClient_Scene" with a random part and ".tmp",
  // created exclusively with mode 0600 (no link followed); the same file
  // until deleteSceneStream deletes it. Empty when it cannot be created.
  std::wstring getScenePath();

  // client 0: null. Otherwise a stream (not opened) that reads the scene
  // file; null when there is none.
  LmUtils::PStream *newSceneStream(int client) override;
  // client 0: nothing. Otherwise deletes the stream and the scene file.
  void deleteSceneStream(LmUtils::PStream *stream, int client, int reserved = 0) override;
  void setScene(LmUtils::PStream *stream) override;
  void doneScene() override;
  // The host renderer's sequence data, frame data and image data; null
  // without a renderer (the renderer keeps no image data record: null).
  LmUtils::LumoSequenceData *getSequenceData(int reserved1, int reserved2) override;
  LmUtils::LumoFrameData *getFrameData(int *frame, int reserved) override;
  void *getImageData() override;
  // 4 without an integer; else 1 through it, answer 1.
  int getStatusValue(int *value, int reserved) override;
  // 4 without an integer; else the renderer's current frame (0 without a
  // renderer), answer 1.
  int checkStatusValue(int *value, int reserved) override;
  void statusHook() override;

  OrvaneRenderer *renderer = nullptr;              // not owned; null when refused
  LmUtils::ProgressCallback *progress = nullptr;  // not owned
  std::string refusal;                            // why the core refused the client, when it did

 private:
  std::string takeScenePath();

  std::mutex sceneMutex;
  std::string scenePath;  // the current scene file, empty when none
};

}  // namespace TavLumoCore
