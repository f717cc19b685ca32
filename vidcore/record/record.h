// Recording and storage.
// What the rest of vidcore calls of this subsystem.
#pragma once

#include "api_types.h"

#include <string>

class Framework;
struct ProductConfig;
struct es_data_packet;

// Starts the disk and status monitors.
int disk_moniter_init(Framework &fw);
int disk_monitor_exit(Framework &fw);
int record_set_product_config(ProductConfig *cfg);
int storage_set_product_config(ProductConfig *cfg);
int disk_set_product_config(ProductConfig *cfg);
// /record "record" group.
int record_task_handler(Framework &fw, Json &req, Json &reply, bool setinfo);
// /storage groups.
int storage_getinfo_handler(Framework &fw, Json &req, Json &reply);
int storage_setinfo_handler(Framework &fw, Json &req, Json &reply);
// 1 while any recorder is open.
int record_is_running();
// One round of the scheduled task list (runtime monitor).
int Scheduled_task(Framework &fw);
// The recorder: its consumer of the frame distributor, start and exit.
int Record_data_feed(es_data_packet *pkt);
int Record_init(Framework &fw);
int Record_exit_task();
int Record_exit();
