#pragma once
#include "low/part.h"
