#include "kb_visca_custom.h"

void KB_ViscaCustom_Init(const Json &) {}
int hex_string_to_bytes(const char *, int, uint8_t *) { return -1; }
int KB_ViscaCustom_Add_Cmd(const KB_ViscaCustomCmd *) { return -1; }
int KB_ViscaCustom_Modify_Cmd(int, const KB_ViscaCustomCmd *) { return -1; }
int KB_ViscaCustom_Del_Cmd(int) { return -1; }
KB_ViscaCustomCmd KB_ViscaCustom_Get_Cmd(int) { return KB_ViscaCustomCmd{}; }
int KB_ViscaCustom_Count() { return 0; }
int KB_ViscaCustom_Exec_Cmd(int) { return -1; }
