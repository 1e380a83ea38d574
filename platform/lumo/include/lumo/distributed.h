// Distributed rendering: the callbacks through which the core reaches the
// host of a render (the plug-in as a client, the render node's program as a
// server), the host table of a render, and the render node's server.
//
// A render node runs initServer: the core listens for one client at a time,
// receives the scene into the stream of newSceneStream(0), hands it to
// setScene (the host loads it and calls init on its renderer), and then
// renders the regions the client asks for, frame by frame, with the
// sequence and frame data of getSequenceData / getFrameData. The wire
// protocol is lumo/drprotocol.h; docs/dr.md ("Distributed rendering") gives
// it byte for byte, with the peer checks and the settings.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "lumo/errorcode.h"

namespace LmUtils {

class PStream;
class LumoRenderer;
class LumoSequenceData;
class LumoFrameData;
class ProgressCallback;

// Answers of the status operations.
constexpr int kDRStatusOk = 1;
constexpr int kDRStatusInvalidArgument = 4;

// The host's side of distributed rendering. The core calls these from its
// own distributed-rendering threads; the callbacks of one scene are called
// one after another, never at the same time.
class LumoDistributedRenderer {
 public:
  // The stream of a scene. client non-zero: the client side asks for the
  // scene it sends (a stream to read, named after the scene file); 0: a
  // render node asks for a stream to receive a scene into (the core opens
  // it, writes the scene and hands it to setScene). Null: no stream.
  virtual PStream *newSceneStream(int client) = 0;
  // Gives back a stream of newSceneStream with the same client flag.
  virtual void deleteSceneStream(PStream *stream, int client, int reserved = 0) = 0;
  // A render node: the scene has been written into the stream; the host
  // loads it and, when it can render it, calls init on its renderer.
  virtual void setScene(PStream *stream) = 0;
  // A render node: the scene's session is over.
  virtual void doneScene() = 0;
  // The sequence data of the render (the two arguments are reserved, 0).
  virtual LumoSequenceData *getSequenceData(int reserved1, int reserved2) = 0;
  // The frame data of the frame *frame (null: the current frame); the
  // second argument is reserved, 0.
  virtual LumoFrameData *getFrameData(int *frame, int reserved) = 0;
  // The host's image data record (opaque to the core).
  virtual void *getImageData() = 0;
  // The count query: writes how many render sessions the host serves at
  // once (1) through `value`. kDRStatusOk, or kDRStatusInvalidArgument for
  // a null pointer.
  virtual int getStatusValue(int *value, int reserved) = 0;
  // The frame query: a client writes its current frame number through
  // `value`; a node writes nothing. kDRStatusOk, or
  // kDRStatusInvalidArgument for a null pointer.
  virtual int checkStatusValue(int *value, int reserved) = 0;
  // Notification after a session with a peer ended.
  virtual void statusHook() = 0;
  virtual ~LumoDistributedRenderer() = default;
};

// One render node of a render: its IPv4 address, one byte per integer,
// first byte of the dotted form first; then the core's own members.
struct HostDesc {
  int32_t ip[4] = {0, 0, 0, 0};
  // The node's control port; 0: the port of LUMO_DR_CONTROLPORT.
  int32_t port = 0;
  // Non-zero once the node failed in the current render.
  int32_t failed = 0;
};

// The core's growable table: count, growth step, capacity, then the owned
// array. When an append needs room, the capacity becomes
// n + step - (n mod step) for the new count n. For plain records only.
template <typename T, int step>
class Table {
  static_assert(std::is_trivially_copyable<T>::value, "a table holds plain records");
  static_assert(step > 0, "a table grows by a positive step");

 public:
  Table() = default;
  Table(const Table &) = delete;
  Table &operator=(const Table &) = delete;
  ~Table() { std::free(items); }

  int size() const { return count; }
  T &operator[](int i) { return items[i]; }
  const T &operator[](int i) const { return items[i]; }
  // Count 0; the storage stays.
  void clear() { count = 0; }
  // Appends a value-initialised record and answers it; throws
  // std::bad_alloc when memory runs out (the table is unchanged then).
  T &add() {
    const int n = count + 1;
    if (n > capacity) {
      const int newCapacity = n + step - (n % step);
      void *grown = std::malloc(sizeof(T) * size_t(newCapacity));
      if (!grown) throw std::bad_alloc();
      if (count > 0) std::memcpy(grown, items, sizeof(T) * size_t(count));
      std::free(items);
      items = static_cast<T *>(grown);
      capacity = newCapacity;
    }
    T *record = new (&items[count]) T();
    ++count;
    return *record;
  }

  int32_t count = 0;
  int32_t growthStep = step;
  int32_t capacity = 0;
  T *items = nullptr;
};

using HostTable = Table<HostDesc, 100>;

// Starts the render node's server: it listens on the port of
// LUMO_DR_CONTROLPORT (else `port`) at the address of LUMO_DR_LISTEN (else
// every address), serves the addresses of LUMO_DR_ALLOW (else loopback)
// and, with LUMO_DR_KEYFILE, only peers that prove its key. `renderer` is
// the host's renderer (a LumoPluginRenderer), `callbacks` the host's
// distributed-renderer object, `log` where the server reports (may be
// null); none is owned. An empty error when the server runs; one server
// per process.
ErrorCode initServer(LumoRenderer *renderer, LumoDistributedRenderer *callbacks, int port, ProgressCallback *log);
// Stops the server: a render in progress is aborted, the session is closed
// and every server thread joined. After it returns the core calls none of
// the callbacks. An empty error also when no server ran.
ErrorCode doneServer();
// The port the running server listens on (0 when none runs); with port 0
// in the settings the system picks a free one.
int getServerPort();

// Registers the host's client of distributed rendering: a render whose
// sequence data names this client as its distributedRenderer and holds a
// non-empty hostTable is shared with the render nodes of the table.
// Connections go to each host's port, else LUMO_DR_CONTROLPORT, else
// `port`; LUMO_DR_KEYFILE and LUMO_DR_TIMEOUT as for the server. `renderer`
// is the host's renderer, `progress` where connection problems are reported
// outside a render (may be null); none is owned. An error when a setting
// cannot be used or another client is registered (one client per process).
ErrorCode initClient(LumoRenderer *renderer, LumoDistributedRenderer *client, int port, ProgressCallback *progress);
// Forgets the client: renders that begin later are local; the core calls
// none of its operations after it returns. An empty error also without one.
ErrorCode doneClient();

}  // namespace LmUtils
