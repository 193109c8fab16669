// Throughput, bursts and a churn of senders.
#pragma once
#include "host.h"
#include "raw_peers.h"

namespace attack_tool {

void FlowChurn(Host& h, int seconds, int readerCount, int perSecond, bool bcast, bool program);
void FastRead(Host& h, int seconds, int buffer, const PeerAddress& far);
void BigBurst(Host& h, int buffer);

}  // namespace attack_tool
