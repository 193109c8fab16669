// Platform queries: a text for a key naming a property of the device or environment.
#pragma once
#include <cstdint>
#include "core/rt_string.h"

// The key is upper-cased (ASCII) and compared exactly: "" "DEVICE" "GLEXT:..." "ID"
// "TIME" "UTCTIME" "BATTERY" "COMPILED" "HOSTID" "VERSION" "LOCALE" "DOCUMENTS"
// "APPDATA" "TEMP"; any other key answers "NO_DATA".
void QueryPlatformValue(RtString& result, const RtString& key);
RtString QueryPlatformValue(const RtString& key);

// Battery percentage 0..100 from the console's battery devices.
int32_t ReadBatteryLevel();
