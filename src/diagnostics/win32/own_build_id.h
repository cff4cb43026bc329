#pragma once
// The build id of the exe this process runs: the program's, in the program
// and in its guardian, which is the same exe.

#include "diagnostics/build_id.h"

// Read from the image as loaded; no heap.
[[nodiscard]] BuildIdText OwnBuildId();
