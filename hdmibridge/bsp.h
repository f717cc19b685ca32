// Board support of the HDMI bridge daemons: the bus to the repeater chip,
// the driver's board callbacks, register access, the driver's log line, the
// static pool, the clock and sleeps, and the text and byte helpers of the
// driver and its debug console. One thread uses all of it; nothing locks.
#pragma once

#include <cstddef>
#include <cstdint>

// The chip's base device word: I2C address 0x58 (write form 0xB0, bits
// 8-15), 16-bit register addresses (bits 16-23), page 0 (bits 0-7).
constexpr uint32_t kChipBaseWord = 0x1B000;
constexpr int kChipAddress7 = 0x58;

// Bus open and probe: 0, or -1 (the messages are on standard output).
int BspInit(const char *path);
int BspExit();
int BspSetDebug(int flag);
// The console's log file (the single-input build's).
void BspLogOpen(const char *path);
void BspLogClose();

using RegReadFn = int (*)(uint32_t dev, uint32_t reg, uint8_t *buf, uint32_t count);
using RegWriteFn = int (*)(uint32_t dev, uint32_t reg, const uint8_t *buf, uint32_t count);
using ConsoleWriteFn = int (*)(const uint8_t *bytes, uint32_t count);
using ConsoleReadFn = int (*)(uint8_t *buf);
using TickFn = int (*)(uint32_t *ms);
using SpareFn = int (*)();
int DrvCallbacksInit(RegReadFn read, RegWriteFn write, ConsoleWriteFn console_write, ConsoleReadFn console_read,
                     TickFn tick, SpareFn spare1, SpareFn spare2);
int DrvCallbacksClear();

int BspRegRead(uint32_t dev, uint32_t reg, uint8_t *buf, uint32_t count);
int BspRegWrite(uint32_t dev, uint32_t reg, const uint8_t *buf, uint32_t count);
int BspConsoleWrite(const uint8_t *bytes, uint32_t count);
int BspConsoleRead(uint8_t *buf);
int BspTickMs(uint32_t *ms);
int BspNotAvailable();
int I2cXferWrite(int fd, int address7, uint32_t reg_addr, const uint8_t *data, int addr_len, uint32_t count);
int I2cXferRead(int fd, int address7, uint32_t reg_addr, uint8_t *data, int addr_len, uint32_t count);

int RegReadBytes(uint32_t dev, uint32_t reg, uint32_t count, uint8_t *buf);
int RegWriteBytes(uint32_t dev, uint32_t reg, uint32_t count, const uint8_t *buf);
int RegReadField(uint32_t dev, uint32_t reg, uint8_t mask, uint8_t shift, uint8_t *out);
int RegWriteField(uint32_t dev, uint32_t reg, uint8_t mask, uint8_t shift, uint8_t value);
int RegReadMulti(uint32_t dev, uint32_t reg, uint8_t mask_high, uint8_t mask_low, uint8_t shift, uint8_t order,
                 uint8_t count, uint32_t *out);
int RegWriteMulti(uint32_t dev, uint32_t reg, uint8_t mask_high, uint8_t mask_low, uint8_t shift, uint8_t order,
                  uint8_t count, uint32_t value);

// The driver's log line: formatted into 128 bytes (a longer line is cut,
// keeping its "\r\n"), handed to the console while debug output is on.
void DrvPrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
int ConsoleWriteBytes(const uint8_t *bytes, uint32_t count);
int ConsoleReadByte(uint8_t *buf);

// Time: the board clock (the simulated board's on a host run).
uint64_t getsystimeUS();
void SleepUs(uint64_t us);
void SleepMs(uint64_t ms);

// The pool the driver's records come from, zero at start, never returned.
// Exhaustion logs its line and ends the process with status 1.
int StaticAlloc(uint32_t size, void **out);
// What is handed out so far (bytes, each piece made up to 4) and the size.
uint32_t StaticPoolUsed();
uint32_t StaticPoolSize();
// Tests: the pool back to zero and empty.
void StaticPoolReset();

char CharToUpper(char ch);
uint16_t TokenCompare(const char *a, const char *b);
bool IsBackspaceChar(char ch);
bool IsReturnChar(char ch);
bool IsSpaceChar(char ch);
uint32_t HexStrToInt(const char *text, uint32_t len);
int MemCopyChecked(void *dst, const void *src, uint32_t len);
int MemFillChecked(void *buf, uint8_t value, uint32_t len);
uint16_t MemCompareBytes(const uint8_t *a, const uint8_t *b, uint32_t len);
uint16_t ByteTableFind(const uint8_t *table, uint8_t stop_a, uint8_t stop_b, uint16_t stride);
