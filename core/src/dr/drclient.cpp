// The distributed-rendering client, the control port and the host table.
#include "core/dr/drclient.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/fileutils.h"
#include "core/render/orvanerenderer.h"
#include "core/textutils.h"
#include "sdk/pstream.h"
#include "sdk/sysinfo.h"

namespace TavLumoCore {

// The port goes into the process environment as decimal text, where a later accepted call replaces
// it. A refused port returns false before setenv, so a value set earlier stays.
bool setDRControlPort(int port) {
  // The core's own ports and anything that is not a port are refused.
  if (port < 1 || port > 65535 || port == 20204 || port == 20205) return false;
  return ::setenv("LUMO_DR_CONTROLPORT", std::to_string(port).c_str(), 1) == 0;
}

// ---------------------------------------------------------------------------
// Render-node list and host table

namespace {

std::mutex hostListMutex;
// Hands out a reference to the one shared list, built on first use, so the caller must hold
// hostListMutex for as long as it uses the reference.
DRHostList &hostList() {
  static DRHostList list;
  return list;
}

}  // namespace

// Looks the name up through the system resolver, which can block. The four bytes are written only
// on success; an empty name, a failed lookup or a result without an IPv4 address gives false and
// leaves them untouched.
bool resolveIPv4(const std::wstring &host, uint8_t bytes[4]) {
  const std::string name = wideToUtf8(host);
  if (name.empty()) return false;
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *found = nullptr;
  if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
  bool ok = false;
  for (addrinfo *a = found; a && !ok; a = a->ai_next) {
    if (a->ai_family != AF_INET || !a->ai_addr) continue;
    const auto *in = reinterpret_cast<const sockaddr_in *>(a->ai_addr);
    std::memcpy(bytes, &in->sin_addr.s_addr, 4);  // network order: first byte first
    ok = true;
  }
  ::freeaddrinfo(found);
  return ok;
}

// The copy is made while the lock is held, so the caller can walk it freely while another thread
// sets a new list.
DRHostList getDRHostList() {
  std::lock_guard<std::mutex> lock(hostListMutex);
  return hostList();
}

void setDRHostList(const DRHostList &list) {
  std::lock_guard<std::mutex> lock(hostListMutex);
  hostList() = list;
}

// "node7:20300" gives host "node7" and port 20300; "node7" alone gives port 0 and true. On false
// the host already holds the part before the last colon and the port is 0.
bool splitHostPort(const std::wstring &entry, std::wstring &host, int &port) {
  host = entry;
  port = 0;
  const size_t colon = entry.rfind(L':');
  if (colon == std::wstring::npos) return true;
  host = entry.substr(0, colon);
  const std::wstring digits = entry.substr(colon + 1);
  // Five digits at most keep the sum small: "99999" still fits and is then refused by the range
  // check below.
  if (digits.empty() || digits.size() > 5) return false;
  long value = 0;
  for (wchar_t c : digits) {
    if (c < L'0' || c > L'9') return false;
    value = value * 10 + (c - L'0');
  }
  // The core's own ports serve no node (a node started on one takes 20211).
  if (value < 1 || value > 65535 || value == 20204 || value == 20205) return false;
  port = int(value);
  return true;
}

// Rebuilds the table from the enabled entries; one bad entry never stops the rest. Either report
// list may be null, and both are appended to, not cleared. An entry such as ":20300" has a good
// port but an empty host, so it lands in unresolved.
void fillDRHostTable(const DRHostList &list, LmUtils::HostTable &table, std::vector<std::wstring> *unresolved,
                     std::vector<std::wstring> *badPorts) {
  table.clear();
  for (const DRHostEntry &entry : list) {
    if (!entry.enabled) continue;
    std::wstring host;
    int port = 0;
    if (!splitHostPort(entry.host, host, port)) {
      if (badPorts) badPorts->push_back(entry.host);
      continue;
    }
    uint8_t bytes[4];
    if (!resolveIPv4(host, bytes)) {
      if (unresolved) unresolved->push_back(entry.host);
      continue;
    }
    // The record is added only after both checks have passed, so the table never holds a
    // half-filled one. Port 0 means the entry named none.
    LmUtils::HostDesc &record = table.add();
    for (int i = 0; i < 4; ++i) record.ip[i] = bytes[i];
    record.port = port;
  }
}

// ---------------------------------------------------------------------------
// OrvaneDRClient

OrvaneDRClient::OrvaneDRClient(OrvaneRenderer *renderer_, LmUtils::ProgressCallback *progress_, int port)
    : progress(progress_) {
  LmUtils::ErrorCode error = LmUtils::initClient(renderer_, this, port, progress_);
  if (error.empty()) {
    // Set only once the core has accepted the client; the destructor and the data getters take a
    // non-null renderer as the sign of that.
    renderer = renderer_;
  } else {
    // The core wrote it to the progress callback; each distributed render
    // repeats it (setupSequenceData).
    const LmUtils::ErrorRecord *record = error.first();
    refusal = record && record->message ? record->message : "the core refused the client";
    error.release();
  }
}

OrvaneDRClient::~OrvaneDRClient() {
  // Only a client the core took is forgotten: the core keeps one client, so
  // a refused one would otherwise end the registration of another.
  if (renderer) {
    LmUtils::ErrorCode error = LmUtils::doneClient();
    error.release();
  }
  // Removes a scene file that no deleteSceneStream call has taken yet.
  const std::string left = takeScenePath();
  if (!left.empty()) ::unlink(left.c_str());
}

std::wstring OrvaneDRClient::getScenePath() {
  std::lock_guard<std::mutex> lock(sceneMutex);
  struct stat st;
  // A file made earlier is handed out again while it is still a regular file. lstat does not
  // follow links, so a link now standing at that name leads to a new file instead.
  if (!scenePath.empty() && ::lstat(scenePath.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    return utf8ToWide(scenePath);
  // mkstemps creates the file exclusively with mode 0600: a name planted in
  // the shared folder (a link included) is never used.
  std::string pattern = toNativePath(getTempFolder()) + "LumoDRClient_SceneXXXXXX.tmp";
  // The 4 is the length of ".tmp", which must stay behind the six X characters. They are replaced
  // in place, so pattern then holds the real name.
  const int fd = ::mkstemps(&pattern[0], 4);
  if (fd < 0) {
    debugPrintf("[OrvaneDRClient::getScenePath] - cannot create the scene file: %s\n", std::strerror(errno));
    scenePath.clear();
    return std::wstring();
  }
  ::close(fd);
  scenePath = pattern;
  return utf8ToWide(scenePath);
}

std::string OrvaneDRClient::takeScenePath() {
  std::lock_guard<std::mutex> lock(sceneMutex);
  std::string path;
  // The swap empties the member under the lock, so only one caller gets a given path and the file
  // is unlinked once.
  path.swap(scenePath);
  return path;
}

LmUtils::PStream *OrvaneDRClient::newSceneStream(int client) {
  if (client == 0) return nullptr;
  std::string path;
  {
    std::lock_guard<std::mutex> lock(sceneMutex);
    // Copied, not taken: the path must stay in the member for deleteSceneStream to remove the
    // file.
    path = scenePath;
  }
  debugPrintf("[OrvaneDRClient::newSceneStream] - using %s\n", path.c_str());
  if (path.empty()) return nullptr;
  auto *stream = new LmUtils::PFileStream();
  stream->setFileName(path.c_str(), Win32::kGenericRead, Win32::kFileShareRead, LmUtils::PFileStream::kOpenExisting);
  return stream;
}

// Counterpart of newSceneStream, which makes no stream for client 0. The stream goes first, then
// the file it was reading.
void OrvaneDRClient::deleteSceneStream(LmUtils::PStream *stream, int client, int) {
  if (client == 0) return;
  debugPrintf("[OrvaneDRClient::deleteSceneStream] - deleting stream\n");
  delete stream;
  const std::string path = takeScenePath();
  if (!path.empty() && ::unlink(path.c_str()) != 0)
    debugPrintf("[OrvaneDRClient::doneScene] failed to delete scene file - %s: %s\n", path.c_str(),
                std::strerror(errno));
}

void OrvaneDRClient::setScene(LmUtils::PStream *) {}

void OrvaneDRClient::doneScene() {}

LmUtils::LumoSequenceData *OrvaneDRClient::getSequenceData(int, int) {
  debugPrintf("[OrvaneDRClient::getSequenceData]\n");
  // Points into the renderer itself, not to a copy, so it is good only while the renderer lives; a
  // refused client gives null.
  return renderer ? &renderer->sequenceData : nullptr;
}

LmUtils::LumoFrameData *OrvaneDRClient::getFrameData(int *, int) {
  debugPrintf("[OrvaneDRClient::getFrameData]\n");
  return renderer ? &renderer->frameData : nullptr;
}

void *OrvaneDRClient::getImageData() {
  debugPrintf("[OrvaneDRClient::getImageData]\n");
  return nullptr;
}

int OrvaneDRClient::getStatusValue(int *value, int) {
  if (!value) return LmUtils::kDRStatusInvalidArgument;
  *value = 1;
  return LmUtils::kDRStatusOk;
}

int OrvaneDRClient::checkStatusValue(int *value, int) {
  if (!value) return LmUtils::kDRStatusInvalidArgument;
  *value = renderer ? renderer->frameData.currentFrame : 0;
  return LmUtils::kDRStatusOk;
}

void OrvaneDRClient::statusHook() {}

}  // namespace TavLumoCore
