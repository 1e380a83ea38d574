// The geometry library subset of the host stand-in.
#pragma once

#include "rhino/on_base.h"
#include "rhino/on_math.h"
#include "rhino/on_object.h"
#include "rhino/on_geometry.h"
