// The procedural shader engine behind the shader BRDF: a small, locked,
// C-style interface. Every entry point takes the process-wide engine lock
// for its whole duration, except DTE_Instance::Evaluate on an instance made
// for more than one render thread (evaluations keep their state on the
// caller's stack and may run at once).
//
// Shader files are text, one statement a line ('#' starts a comment; numbers
// always read with a decimal point, whatever the process's locale):
//   kind shader|color|scalar|bump   the file's kind (DTE_Instance::Type 4, 1, 2, 3)
//   component NAME                  needs the component file NAME (a bare file
//                                   name in the components folder)
//   channel N A [B C]               constant of output channel N (a scalar repeats A)
//   wave N KU KV KW AMP             adds AMP x sin(KU u + KV v + KW w) to every
//                                   component of channel N (one such term a file)
//   tweak NAME TYPE N               user tweak NAME of type code TYPE (1 float,
//                                   2 integer, 3 boolean, 4 text, 5 colour,
//                                   6 percentage, 7 angle) overriding channel N
// A channel without a statement answers (0, 0, 0), but for the bump direction
// (21), which answers the record's normal, and the alpha (22), which answers 1.
// Channels: 0 colour, 3 diffuse level, 5 self-illumination, 6 specular
// level, 9 glossiness, 10 metal highlight, 11 anisotropy, 12 anisotropy
// direction, 13 reflectivity, 15 transparency, 16 index of refraction, 17
// clear-coat level, 18 clear-coat glossiness, 19 clear-coat thickness, 20
// clear-coat smoothing, 21 bump direction, 22 alpha.
#pragma once
#include <cstdint>

// What one evaluation is asked for (32-bit fields in this order).
struct DTE_EvalRecord {
  float uvw[3];
  float normal[3];
  float sampleSize;
  float bumpScale;
  float frame;
  float incident[3];
  float cameraFraction;
  int32_t channel;
  int32_t reserved[2];
};

// A tweak handed to an evaluation: its access tag and the address of its
// value (an int32 for types 2 and 3, a float for 1, 6 and 7, three floats
// for 5).
struct DTE_Tweak {
  int32_t tag;
  const void *value;
};

struct DTE_Value {
  float v[3];
};

class DTE_Instance;

// The engine can be used.
bool DTE_IsReady();
// Adds every regular file of the folder `dir` as a component library; false
// at once when the engine is already set up, false when no file was found.
bool DTE_AddComponents(const char *dir);
// Ends the set-up: no more components may be added.
void DTE_CompleteInit();
// A new instance for `threadCount` render threads, or null (engine not set
// up, or the creation failed). `reserved` must be 0.
DTE_Instance *DTE_CreateInstance(int threadCount, int reserved);
void DTE_DeleteInstance(DTE_Instance *instance);

class DTE_Instance {
 public:
  // Reads the shader file; false when it cannot be read or is malformed.
  bool Load(const char *path);
  // The loaded file's kind: 4 shader, 1 colour, 2 scalar, 3 bump; 0 when
  // nothing usable is loaded.
  int Type();
  // The tweak's access tag, -1 when the file has no tweak of that name.
  int Tweak_AccessTag(const char *name);
  // The tweak's type code (1 to 7), 0 when unknown.
  int Tweak_Type(const char *name);
  // Channel `record.channel` at the record's point with the tweaks passed;
  // (0, 0, -1) when the evaluation fails.
  DTE_Value Evaluate(const DTE_EvalRecord &record, const DTE_Tweak *tweaks, int count);

  struct Impl;
  Impl *impl = nullptr;
};

// The engine's notice text.
const char *DTE_Notice();

// Where the engine writes its own log lines (category, text); null: stderr
// when ORVANE_DEBUG is set.
using DTE_LogHook = void (*)(const char *category, const char *text);
void DTE_SetLogHook(DTE_LogHook hook);

// Test support, read from the environment when the engine is started and
// when an instance is made (never during evaluations):
//   DTE_FAIL      comma-separated failures to inject: not_ready,
//                 no_components, load, wrong_kind, evaluate
//   DTE_CALL_LOG  a file to which every call is appended, one line each
//                 ("Load path", "Evaluate 21 locked uvw U V W normal X Y Z
//                 fraction F tweaks TAG...", ...)
