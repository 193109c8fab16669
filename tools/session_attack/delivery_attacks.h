// Delivery on real links: paced and far readers, a stop and a leave with texts under way, a
// link that stalls, a pushed-out sender.
#pragma once
#include "host.h"
#include "options.h"

namespace attack_tool {

void Paced(Host& h, const Options& o);
void FarStop(Host& h, const Options& o);
void Leave(Host& h, const Options& o);
void StallCast(Host& h, const Options& o, int seconds);
void PushOut(Host& h, const Options& o, int fillers);

}  // namespace attack_tool
