#pragma once
#include "low/part.h"
#include "high/gadget.h"
