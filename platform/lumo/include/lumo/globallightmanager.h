// The global light manager's earlier header: everything is in
// lumo/globallight.h.
#pragma once
#include "lumo/globallight.h"
