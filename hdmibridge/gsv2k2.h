// The GSV2002 chip layer (gsv2k2.cpp) and the receive-port processing
// (rx_port.cpp) of the two-input build.
#pragma once

#include "driver.h"

int Gsv2k2DeviceInit(AvDevice *device);
// The chip's clock calibration at set-up: 0, or -1 (logged) when it did not
// settle within its bounded rounds.
int ClockCalibrate();
int Gsv2k2ClockCheck(AvPort *port);
int Gsv2k2RxRoutine(AvPort *port);
int Gsv2k2RxPllCheck(AvPort *port);
int Gsv2k2RxEq(AvPort *port, int restart);
int Gsv2k2ResetPort(AvPort *port);
// The input's audio format (stream type) and mute.
void RxAudioFormat(AvPort *port);
void RxAudioMute(AvPort *port);
// The audio-event step of a receiving input: the channel status when it
// became valid or its presence changed.
int RxAudioEvents(AvPort *port);

// Receive ports: hot-plug and power, the two machines, the timing read.
void RxHpdEnable(AvPort *port);
void RxHpdDisable(AvPort *port);
void RxPowerUp(AvPort *port);
void RxPowerDown(AvPort *port);
void RxReadTiming(AvPort *port);
// One pass of an Rx port: the PlugRx step, then the Rx step.
void PlugRxStep(AvPort *port);
void RxStep(AvPort *port);
// The input side of HDCP: per pass after the Rx step, and the reset to
// plain-receiver mode of the Rx reset.
void RxHdcpStep(AvPort *port);
int RxHdcpPoll(AvPort *port, bool *changed);
void RxHdcpReset(AvPort *port);
// The driver's event hook (events 0..15 of the port machines).
void DrvEventHook(AvPort *port, int event);
