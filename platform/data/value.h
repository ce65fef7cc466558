#pragma once
// The value types live below the database layer; this name is kept for the
// code above the data layer that includes them from here.
#include "platform/value/value.h"
