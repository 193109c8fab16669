// Streams, shut-downs and orders.
#pragma once
#include "host.h"

namespace attack_tool {

void Mixed(Host& h, int seconds, bool pacing, int mBuffer);
void Naive(Host& h, int texts);
void JoinedFlood(Host& h, int texts, int limitS);
void Echo(Host& h, int times);
// listeners: players that read all the time beside them, counting the broadcasts they got.
void DeafCast(Host& h, int seconds, int readers, int listeners);
void Frames(Host& h, int seconds, int readerCount);
void ResetClose(Host& h, bool linger0);
void LastCast(Host& h, bool stopOnly);
void Order(Host& h);

}  // namespace attack_tool
