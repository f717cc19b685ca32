// Shared between the demultiplexer and its table dumps.
#pragma once

#include <cstdint>
#include <cstdio>

extern "C" {
#include <dvbpsi/dvbpsi.h>
#include <dvbpsi/psi.h>
#include <dvbpsi/descriptor.h>
#include <dvbpsi/demux.h>
}

#include "ts_demux.h"

// Limits on what one hostile stream can make the context allocate: a PAT or
// MGT that keeps changing version must not grow the decoder lists forever.
constexpr int kMaxPmtDecoders = 256;
constexpr int kMaxAtscEitDecoders = 128;

void psi_message(dvbpsi_t *handle, const dvbpsi_msg_level_t level, const char *msg);
void handle_subtable(dvbpsi_t *handle, uint8_t table_id, uint16_t extension, void *data);
void handle_cat(void *data, struct dvbpsi_cat_s *cat);
void handle_rst(void *data, struct dvbpsi_rst_s *rst);
void DumpDescriptors(const char *prefix, dvbpsi_descriptor_t *d);
const char *descriptor_name(int tag);
