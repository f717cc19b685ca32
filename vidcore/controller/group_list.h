// The camera groups: up to 255 named sets of four positions, each holding
// a cam_id of the device list or nothing. The group with id g is entry g-1.
#pragma once

#include "api_types.h"

#include <cstdint>

constexpr int kCtrlGroups = 255;

struct CL_GROUP_INFO {
    int32_t group_id; // 1..255; 0 a free entry
    char name[100];
    int32_t dev_num;
    int32_t dev_list[4]; // cam_id of positions 1..4, 0 empty
};

// Start-up load of the document's "group_list" (elements that are not
// well-formed or break the invariants are skipped and logged).
void GroupList_Init(const Json &group_list);
// Mode 0 add, 1 store at its group_id: the id, or -1 invalid record, -2
// table full or bad mode, -7 a new member already in 10 groups.
int GroupList_Store(const CL_GROUP_INFO &record, int mode);
// The requests' operations; the document's array follows. Throw the JSON
// library's type error for wrong-typed members.
int GroupList_Add(const Json &data, Json &group_list);
int GroupList_Modify(const Json &data, Json &group_list);
int GroupList_Delete(int group_id);
int GroupList_Add_Dev(int group_id, int group_dev_id, int cam_id);
int GroupList_Del_Dev(int group_id, int group_dev_id);
void GroupList_Remove_Cam(int group_id, int cam_id);
// A copy; all zero for a free or invalid id.
void GroupList_Get(int group_id, CL_GROUP_INFO *out);
void GroupList_Get_Info(int group_id, Json &info);
void GroupList_Get_List(int get_type, Json &list);
// Empties the table (tests).
void GroupList_Reset();
