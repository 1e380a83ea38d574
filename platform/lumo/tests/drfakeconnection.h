// The connection of a fake render node in the distributed-render tests: it
// listens on a loopback address, takes the client's connection, and reads
// whole messages with a deadline and writes them in full, and answers the
// set-up a real node answers (answerSetup). A fake node derives from it and
// serves the connection in fd_.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "lumo/drprotocol.h"

namespace drtest {

class FakeNodeConnection {
 public:
  int port = 0;  // the port it listens on

 protected:
  ~FakeNodeConnection() {
    if (listen_ >= 0) ::close(listen_);
  }
  // Listens on `address` at a port of the system's choice.
  bool listenOn(const char *address) {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, address, &a.sin_addr);
    socklen_t len = sizeof a;
    if (::bind(listen_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(listen_, 4) != 0 ||
        getsockname(listen_, reinterpret_cast<sockaddr *>(&a), &len) != 0)
      return false;
    port = ntohs(a.sin_port);
    return true;
  }
  // The client's connection, waited for up to 10 s.
  bool acceptClient() {
    pollfd p{listen_, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) return false;
    fd_ = ::accept(listen_, nullptr, nullptr);
    return fd_ >= 0;
  }
  // One message from the client (false: the connection ended, timed out
  // or sent a header the client may not send).
  bool receive(LmUtils::DRProtocol::Header &h, std::vector<uint8_t> &payload) {
    uint8_t head[LmUtils::DRProtocol::kHeaderSize];
    if (!readAll(head, sizeof head) ||
        !LmUtils::DRProtocol::decodeHeader(head, LmUtils::DRProtocol::kFromClient, h).empty())
      return false;
    payload.resize(size_t(h.length));
    return readAll(payload.data(), payload.size());
  }
  bool readAll(void *dest, size_t size) {
    auto *p = static_cast<uint8_t *>(dest);
    while (size > 0) {
      pollfd pf{fd_, POLLIN, 0};
      if (::poll(&pf, 1, 10000) <= 0) return false;
      const ssize_t n = ::recv(fd_, p, size, 0);
      if (n <= 0) return false;
      p += n;
      size -= size_t(n);
    }
    return true;
  }
  // The node's answers up to its first task: Hello gets a challenge
  // (version 1, no key), the key proof a welcome, the scene's end "ready"
  // and a frame start "ready" for an image of width x height. False, with
  // nothing sent, for any other message.
  bool answerSetup(const LmUtils::DRProtocol::Header &h, const std::vector<uint8_t> &b, int width, int height) {
    namespace P = LmUtils::DRProtocol;
    switch (h.type) {
      case P::kHello: {
        std::vector<uint8_t> c(P::kNonceSize, 7);
        P::Writer w(c);
        w.u32(1);
        w.u32(0);
        send(P::kChallenge, c);
        return true;
      }
      case P::kKeyProof: send(P::kWelcome, std::vector<uint8_t>(P::kMacSize, 0)); return true;
      case P::kSceneEnd: send(P::kSceneReady, {}); return true;
      case P::kFrameStart: {
        std::vector<uint8_t> f;
        P::Writer w(f);
        w.i32(P::Reader(b.data(), b.size()).i32());
        w.i32(width);
        w.i32(height);
        w.u32(0);
        send(P::kFrameReady, f);
        return true;
      }
      default: return false;
    }
  }
  // Takes the client's connection and hands each of its messages to
  // `handle` for up to 20 s, sending heartbeats while nothing comes, as a
  // live node does (one that falls silent: while `beating` answers true);
  // ends when `handle` answers false or the connection ends, and closes it.
  template <class Handler>
  void serveMessages(Handler handle, const std::function<bool()> &beating = nullptr) {
    namespace P = LmUtils::DRProtocol;
    if (!acceptClient()) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
      pollfd pf{fd_, POLLIN, 0};
      const int ready = ::poll(&pf, 1, 100);
      if (ready < 0) break;
      if (ready == 0) {
        if (!beating || beating()) send(P::kHeartbeat, {});
        continue;
      }
      P::Header h;
      std::vector<uint8_t> b;
      if (!receive(h, b) || !handle(h, b)) break;
    }
    ::close(fd_);
  }
  void send(uint16_t type, const std::vector<uint8_t> &payload) {
    sendRaw(LmUtils::DRProtocol::message(type, payload));
  }
  void sendRaw(const std::vector<uint8_t> &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += size_t(n);
    }
  }

  int listen_ = -1;
  int fd_ = -1;
};

}  // namespace drtest
