// Work for the flip's pacing wait. While time is left before the next frame is due, Flip
// calls the registered work in place of waiting, one short piece a call, until it answers
// false (nothing left to do); then it sleeps the rest of the wait. Nothing is called when
// pacing is off or the frame is late. The runtime registers its random numbers' top-up.
#pragma once

typedef bool (*FrameWaitWorkFn)();
void SetFrameWaitWork(FrameWaitWorkFn work);
