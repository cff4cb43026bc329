#pragma once
// The audio stack (Core Audio and the driver behind it) takes a while to
// load, and the overlay's first volume call at start-up would wait for it
// on the UI thread. Made once on a thread of its own while the windows are
// being made, it is ready by then. Nothing is set and nothing is kept: the
// device enumerator is made and released on that thread, in its own
// apartment; every volume call stays on the UI thread.

void WarmUpAudioStack();
