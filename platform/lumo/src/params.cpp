#include "lumo/params.h"

#include <new>

namespace LmUtils {

// The rows of a description. Parameter kinds and their rows are added with
// the parameter operations of the descriptions; a description without rows
// accepts no parameter.
struct LumoParameterListDesc::Rows {
  int count = 0;
};

struct LumoParameterList::Values {};

LumoParameterListDesc::LumoParameterListDesc() : rows_(new Rows) {}

LumoParameterListDesc::~LumoParameterListDesc() { delete rows_; }

LumoParameterList *LumoParameterListDesc::newParameterList() { return new (std::nothrow) LumoParameterList(this); }

void LumoParameterListDesc::deleteParameterList(LumoParameterList *list) { delete list; }

void LumoParameterListDesc::registerParameters(LumoPluginHost *host, LumoPluginDesc *desc) {
  (void)host;
  (void)desc;
}

int LumoParameterListDesc::getNumRows() const { return rows_->count; }

LumoParameterList::~LumoParameterList() { delete values_; }

int LumoParameterList::setParameter(LumoPluginParameter *param) {
  // Only parameters named by a row of the description are taken.
  (void)param;
  return 0;
}

LumoPluginParameter *LumoParameterList::getParam(const char *name) {
  (void)name;
  return nullptr;
}

void LumoParameterList::cacheParams(double time) { (void)time; }

}  // namespace LmUtils
