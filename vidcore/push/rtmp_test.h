// What only the tests of the RTMP pusher reach.
#pragma once

#include <cstdint>

struct RingBuf;
struct es_data_packet;
class RTMPPushStream;

// The push slot i (0 or 1).
RTMPPushStream *rtmp_test_slot(int i);
// How often the monitor has connected the slot of the given index again
// (-1 when no slot has it).
int rtmp_test_reconnections(int index);
// The pusher's ring (null while stopped).
RingBuf *rtmp_test_ring();
// Called by the sender with every record it dispatches (header with the
// piece pointers set into its buffer); null to stop.
using RtmpRecordHook = void (*)(const es_data_packet *record);
void rtmp_test_set_record_hook(RtmpRecordHook hook);
// The monitor's pause between passes and after each reconnection attempt
// (2000 and 5000 ms unless changed).
void rtmp_test_set_pauses(int pass_ms, int retry_ms);
