// The trace stage: traces every packet waiting in the queue through the ray
// server and hands the traced packets to the shading stage's next level.
// When the queue runs dry it first flushes the spawn cache into it (the
// refill rule), so that spawned rays are traced in the same step.
#pragma once

#include <utility>

#include "rtengine/datapuller.h"
#include "rtengine/packetqueue.h"
#include "rtengine/rtray.h"
#include "rtengine/task.h"

namespace LmUtils {

class TaskScheduler;

// The record of the shading stage's levels: one traced packet. The shading
// stage derives from SimpleTask<PacketShaderTaskParam>.
struct PacketShaderTaskParam {
  PacketHandle packet;
};

// What the trace stage needs of a ray server: intersect every ray of the
// packet with the scene and record the hits in the packet and its contexts.
class PacketTracer {
 public:
  virtual void tracePacket(int threadIndex, RayPacket64 &packet) = 0;

 protected:
  PacketTracer() = default;
  ~PacketTracer() = default;
};

namespace detail {
// A ray server's packet trace takes the packet by reference or by pointer.
template <class S>
auto callTracePacket(S &server, int threadIndex, RayPacket64 &packet, int)
    -> decltype(server.tracePacket(threadIndex, packet), void()) {
  server.tracePacket(threadIndex, packet);
}
template <class S>
void callTracePacket(S &server, int threadIndex, RayPacket64 &packet, long) {
  server.tracePacket(threadIndex, &packet);
}
}  // namespace detail

// Any ray server with a tracePacket (thread index, packet) as a PacketTracer
// (the engine's own ray server, or a stand-in).
template <class Server>
class RayServerTracer final : public PacketTracer {
 public:
  explicit RayServerTracer(Server &s) : server(&s) {}
  void tracePacket(int threadIndex, RayPacket64 &packet) override {
    detail::callTracePacket(*server, threadIndex, packet, 0);
  }
  Server *server;
};

class PacketRaysTraceTask : public SimpleTask<RTRay> {
 public:
  // Registers the stage with the scheduler (when one is given).
  PacketRaysTraceTask(TaskScheduler *scheduler, PacketTracer *rayServer, int threadIndex,
                      SimpleTask<PacketShaderTaskParam> *shader, PacketRaysQueueTask<64> *queue,
                      DataPullerTask *refill);

  // The refill rule: flush the cache into an empty queue; idle when the
  // queue is then empty.
  bool isIdle() override { return !refillQueue(*refill->queue, *refill->cache); }

  PacketTracer *rayServer;
  int threadIndex;
  SimpleTask<PacketShaderTaskParam> *shader;
  PacketRaysQueueTask<64> *queue;
  DataPullerTask *refill;

 protected:
  // On a first pass: traces every queued packet (refilling the queue from
  // the cache when it runs dry) into the shading stage's next level.
  int step(int firstPass, RTRay *records, int count) override;
};

}  // namespace LmUtils
