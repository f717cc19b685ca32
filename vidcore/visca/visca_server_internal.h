// What the server's parts share inside this subsystem.
#pragma once

#include "wire/visca_decode.h"
#include "wire/visca_wire.h"

#include "../ptz/ptz.h"

// A copy of the attribute record of the server's last start.
PtzAttr visca_server_attr();
// What a start gives the execution: the attribute record, and a new
// executor with the server's address and first header rule.
void visca_server_install(const PtzAttr &attr, int address, int serial_mode);
// A running server answers under the new address at once.
void visca_server_set_address(int address);

// Decodes one packet and runs it: 1 executed, 2 answered with data in
// reply->msg, 0 forwarded (box products), -1 refused or not recognised.
int Exec_Visca_CMD(const uint8_t *bytes, int count, ViscaReply *reply);
int Exec_Visca_Item(ViscaItem *item, ViscaReply *reply);
