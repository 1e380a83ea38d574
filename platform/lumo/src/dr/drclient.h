// The client side of distributed rendering inside the render driver: the
// render nodes of one sequence, the scene sent to them, and the bucket queue
// that the render threads share with the nodes during an image.
//
// Threads: the driver's control thread calls begin / beginFrame /
// waitFrame / beginImage / endImage / end; one network thread per sequence
// talks to the nodes; the render threads call next. The queue state (the
// generator's order, buckets given back by lost nodes, results waiting to be
// written, what each node holds) is guarded by one lock taken once per
// bucket, never per sample.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "lumo/regionsgen.h"

namespace LmUtils {

class LumoPluginRenderer;
class LumoSequenceData;
class ProgressCallback;

// What a distributed image needs of the driver.
struct DRImageSetup {
  int width = 0, height = 0;
  int numThreads = 0;  // local render threads
  // The channel table of the render, in the order of the output's channels.
  std::vector<int32_t> aliases, types;
  std::vector<uint32_t> sizes;
  // The next bucket of the generator (false: none left); called under the
  // queue lock.
  std::function<bool(RegsGenRegion &)> nextRegion;
  // Tells the image output that a bucket was handed out (under the queue
  // lock, right after the bucket was taken); thread: the local render
  // thread, or numThreads + the node's index in the host table.
  std::function<void(int thread, const RegsGenRegion &)> announce;
};

// A bucket a node rendered: the region and the result's payload (checked
// against the bucket and the channel table; the layout of a region result).
struct DRNodeResult {
  RegsGenRegion region{};
  std::vector<uint8_t> payload;
};

class DRClientRender {
 public:
  // The nodes of the sequence: connects to every host of the sequence data's
  // table (when its distributedRenderer is the registered client), checks
  // them and sends them the scene. Null when the sequence is rendered
  // locally (no client, no host, or no node took the scene; warnings say
  // why).
  static std::unique_ptr<DRClientRender> begin(LumoPluginRenderer *renderer, LumoSequenceData *sd,
                                               ProgressCallback *progress);
  ~DRClientRender();

  // Asks the nodes to start `frame`, then waits until each answered (or was
  // dropped). The driver starts its own frame in between.
  void beginFrame(int frame);
  void waitFrame();

  // The frame's GI cache of engine `kind` (lumo/globallight.h) in its file
  // form, computed here after beginFrame: each node gets the frame's caches
  // before its first bucket of the image and renders with them in place of
  // its own prepasses.
  void offerCache(int kind, std::vector<uint8_t> bytes);

  // A pass of a GI prepass (engine `kind`, the pass at `rate`, a prepass
  // image of `rows` rows for an image of width x height) shared with the
  // nodes: each ready node computes bands of rows against `map` (the
  // passes before, sample records) and sends their samples; the render
  // threads take the other bands with nextPrepassRows. False when no node
  // can take part. A dropped node's bands go back to the queue.
  bool beginPrepass(int kind, int rate, int width, int height, int rows, std::vector<uint8_t> map);
  // A render thread's next band [y0, y1): false when none is left and no
  // node holds one, or `stop` answers true (polled while waiting).
  bool nextPrepassRows(int &y0, int &y1, const std::function<bool()> &stop);
  // Closes the pass: the rows the nodes computed (`fromNode[y]` set, their
  // records in `rows[y]`). When the pass did not complete the nodes drop
  // the bands they hold.
  void endPrepass(bool complete, std::vector<std::vector<uint8_t>> &rows, std::vector<char> &fromNode);

  // Opens the bucket queue to the nodes for the image. False when no node
  // takes part (the driver renders alone).
  bool beginImage(const DRImageSetup &setup);
  enum Work { kDone, kRender, kWrite };
  // A render thread's next work: a bucket to render (`region`), a node's
  // bucket to write (`result`), or kDone when nothing is left or `stop`
  // answers true (polled while waiting for nodes).
  Work next(int thread, RegsGenRegion &region, DRNodeResult &result, const std::function<bool()> &stop);
  // Closes the queue; when the image did not complete (abort, failure) the
  // nodes drop the buckets they hold.
  void endImage(bool complete);

  // The tasks of the frame (lumo/drtask.h): between beginTasks and
  // endTasks the nodes render the frame's image, their render threads ask
  // this machine's registered tasks for blocks and send the results back.
  // endTasks stops them; results of blocks they still hold are dropped.
  void beginTasks();
  void endTasks();
  // A block that a lost node held, for a requester of task `taskId` that
  // has applied the same scene changes (`dataIndex`); false when there is
  // none. The caller frees it with std::free.
  bool takeReturnedBlock(int taskId, int32_t dataIndex, void **block, int64_t *size);

  // Number of nodes still taking part.
  int liveNodes();

  struct Impl;

 private:
  explicit DRClientRender(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace LmUtils
