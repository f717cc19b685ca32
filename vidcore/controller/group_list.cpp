// The camera groups and their mirror in the document's "group_list". One
// lock guards the table; it is let go before the controller is told of a
// change (the device list's lock, a leaf, may be taken under it).
#include "group_list.h"

#include "api_entry.h"
#include "ctrl_list.h"
#include "device_list.h"
#include "log.h"

#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Zeroed memory is a valid empty table, since group_id 0 marks a free entry. GroupList_Reset and
// GroupList_Delete rely on this when they clear with memset.
struct GroupTable {
    CL_GROUP_INFO entries[kCtrlGroups] = {};
    // Goes up when a store fills a free entry and does not come down on a delete, so it is not the
    // number of groups. GroupList_Add compares it before and after a store to learn whether the
    // group is new.
    int created = 0;
    std::mutex mu;
};

// The table is allocated once and not destroyed, so a thread still running while the process exits
// does not meet a dead mutex.
GroupTable &group_table_store() {
    static GroupTable *t = new GroupTable;
    return *t;
}

// Guards the g - 1 index into the table. 0 is refused here although a record uses it to mean a
// free entry.
bool valid_group(int g) { return g >= 1 && g <= kCtrlGroups; }
bool valid_pos(int p) { return p >= 1 && p <= 4; }

// Cuts at 96 bytes, so at least four zero bytes stay at the end of the 100-byte field and it reads
// as a C string. The memset removes what a longer earlier name left behind.
void set_name(CL_GROUP_INFO &g, const std::string &name) {
    size_t n = name.size() < 96 ? name.size() : 96;
    std::memset(g.name, 0, sizeof g.name);
    std::memcpy(g.name, name.data(), n);
}

// Empty positions do not count as equal: {5, 0, 0, 7} passes and {5, 0, 5, 0} does not. The store
// relies on this, because it registers a camera with the device list once per filled position.
bool has_duplicate(const CL_GROUP_INFO &g) {
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
            if (g.dev_list[i] && g.dev_list[i] == g.dev_list[j])
                return true;
    return false;
}

bool holds(const CL_GROUP_INFO &g, int cam) {
    for (int c : g.dev_list)
        if (c == cam)
            return true;
    return false;
}

// The changes the controller hears of once the table's lock is let go.
struct Notices {
    // Copies of the group as it stood at each change, so the calls made later need neither the
    // lock nor the table.
    std::vector<std::pair<CL_GROUP_INFO, int>> list;
    void add(const CL_GROUP_INFO &g, int pos) { list.emplace_back(g, pos); }
    // A Notices object has to be declared before the lock guard. Locals are destroyed in reverse
    // order, so the mutex is released first and these calls then run without it.
    ~Notices() {
        for (const auto &n : list)
            ctrl_list_refresh_ctrl_group(n.first, n.second);
    }
};

// The caller holds t.mu. The refusals come before the first change to the table or the device
// list, so a negative result leaves both as they were and queues no notice.
int store_locked(GroupTable &t, const CL_GROUP_INFO &rec, int mode, Notices &notices) {
    if (!valid_group(rec.group_id) || has_duplicate(rec))
        return -1;
    for (int c : rec.dev_list)
        if (c && !ctrl_valid_cam(c))
            return -1;
    // Mode 0 uses the record's id for the range check above only and takes the lowest free entry:
    // with ids 1, 2 and 4 in use, i stops at 2 and the new group gets id 3.
    if (mode == 0) {
        int i = 0;
        while (i < kCtrlGroups && t.entries[i].group_id != 0)
            ++i;
        if (i == kCtrlGroups)
            return -2;
        // A count above 9 means this would be the camera's eleventh group. All members are looked
        // at before one is added; otherwise a refusal at the third would leave the first two
        // registered.
        for (int c : rec.dev_list)
            if (c && DeviceList_Group_Count(c) > 9)
                return -7;
        CL_GROUP_INFO &e = t.entries[i];
        e = rec;
        e.group_id = i + 1;
        // Counted afresh from the positions; the number the caller put into the record is not
        // used.
        e.dev_num = 0;
        for (int c : e.dev_list)
            if (c) {
                ++e.dev_num;
                DeviceList_Group_Add(c, e.group_id);
            }
        ++t.created;
        notices.add(e, 0);
        return e.group_id;
    }
    if (mode != 1)
        return -2;
    CL_GROUP_INFO &e = t.entries[rec.group_id - 1];
    // Storing at a free id creates the group there. There are no old memberships to undo, so each
    // member is checked against the limit and added.
    if (e.group_id == 0) {
        for (int c : rec.dev_list)
            if (c && DeviceList_Group_Count(c) > 9)
                return -7;
        for (int c : rec.dev_list)
            if (c)
                DeviceList_Group_Add(c, rec.group_id);
        ++t.created;
        e = rec;
        e.dev_num = 0;
        for (int c : e.dev_list)
            e.dev_num += c != 0;
        notices.add(e, 0);
        return e.group_id;
    }
    // A camera that is in the group already does not use up another of its ten places, so only
    // newcomers are held against the limit.
    for (int c : rec.dev_list)
        if (c && !holds(e, c) && DeviceList_Group_Count(c) > 9)
            return -7;
    // As set differences: a camera that stays keeps its membership, so one
    // that holds ten groups and changes position loses none.
    for (int c : e.dev_list)
        if (c && !holds(rec, c))
            DeviceList_Group_Remove(c, rec.group_id);
    // With {5, 6, 0, 0} stored and {6, 7, 0, 0} coming in, 5 is removed, 7 is added and 6 is not
    // touched. Both loops compare with the old record, so e may be overwritten only after them.
    for (int c : rec.dev_list)
        if (c && !holds(e, c))
            DeviceList_Group_Add(c, rec.group_id);
    e = rec;
    e.dev_num = 0;
    for (int c : e.dev_list)
        e.dev_num += c != 0;
    notices.add(e, 0);
    return e.group_id;
}

// An empty position gives the same four keys as a filled one, with cam_id 0 and an empty name, so
// a reader can count on them.
Json member_json(int pos, int cam, bool with_online) {
    Json m = Json::object();
    m["group_dev_id"] = pos;
    m["protocol_type"] = 0;
    m["cam_id"] = 0;
    m["name"] = "";
    if (!cam)
        return m;
    std::unique_ptr<DEVICE_INFO> d(new DEVICE_INFO);
    DeviceList_Get(cam, d.get());
    // A camera without a protocol in the device list is shown as an empty position, even though
    // the group's record still names it.
    if (d->protocol_type == P_NONE)
        return m;
    m["protocol_type"] = d->protocol_type;
    m["cam_id"] = d->cam_id;
    m["name"] = d->name;
    if (with_online)
        m["online_status"] = d->online_status;
    ctrl_device_protocol_json(*d, m, false);
    return m;
}

// The id comes separately because a free entry is all zero and does not know its own. A free entry
// is written with an empty name and four empty positions.
Json group_json(int id, const CL_GROUP_INFO &g, bool with_online) {
    Json j = Json::object();
    j["group_id"] = id;
    j["name"] = g.group_id ? g.name : "";
    j["dev_num"] = g.group_id ? g.dev_num : 0;
    Json list = Json::array();
    for (int n = 1; n <= 4; ++n)
        list.push_back(member_json(n, g.group_id ? g.dev_list[n - 1] : 0, with_online));
    j["dev_list"] = std::move(list);
    return j;
}

} // namespace

void GroupList_Reset() {
    GroupTable &t = group_table_store();
    std::lock_guard<std::mutex> lk(t.mu);
    std::memset(t.entries, 0, sizeof t.entries);
    t.created = 0;
}

void GroupList_Init(const Json &group_list) {
    if (!group_list.is_array())
        return;
    GroupTable &t = group_table_store();
    std::lock_guard<std::mutex> lk(t.mu);
    for (const Json &e : group_list) {
        try {
            // A missing or wrong-typed key throws. The outer try block then gives up this element
            // alone, and the inner one gives up a single member, so the rest of the list still
            // loads.
            const int id = e.at("group_id").get<int>();
            if (!valid_group(id)) {
                LOGE("group_list element with group_id %d skipped\n", id);
                continue;
            }
            CL_GROUP_INFO g{};
            g.group_id = id;
            set_name(g, e.at("name").get<std::string>());
            auto dl = e.find("dev_list");
            if (dl != e.end() && dl->is_array()) {
                for (const Json &m : *dl) {
                    try {
                        const int pos = m.at("group_dev_id").get<int>(), cam = m.at("cam_id").get<int>();
                        if (!cam)
                            continue;
                        // A member out of range, already in the group or a
                        // camera's eleventh group breaks what the table keeps.
                        if (!valid_pos(pos) || !ctrl_valid_cam(cam) || holds(g, cam) || g.dev_list[pos - 1] ||
                            DeviceList_Group_Add(cam, id) != 0) {
                            LOGE("group %d: member %d at %d dropped\n", id, cam, pos);
                            continue;
                        }
                        // Reached only when DeviceList_Group_Add returned 0. It stands last in the
                        // test above, so a member dropped by an earlier condition was never
                        // registered with the device list.
                        g.dev_list[pos - 1] = cam;
                        ++g.dev_num;
                    } catch (const std::exception &ex) {
                        LOGE("group %d: member skipped: %s\n", id, ex.what());
                    }
                }
            }
            CL_GROUP_INFO &slot = t.entries[id - 1];
            for (int c : slot.dev_list)
                if (c)
                    DeviceList_Group_Remove(c, id);
            slot = g;
        } catch (const std::exception &ex) {
            LOGE("group_list element skipped: %s\n", ex.what());
        }
    }
}

int GroupList_Store(const CL_GROUP_INFO &record, int mode) {
    Notices notices;
    GroupTable &t = group_table_store();
    std::lock_guard<std::mutex> lk(t.mu);
    return store_locked(t, record, mode, notices);
}

// Builds the group twice, as rec for the table and as group for the document. The document is
// changed only after the table has taken the record.
int GroupList_Add(const Json &data, Json &group_list) {
    Json group = {{"group_id", 0}, {"name", "Group"}, {"dev_list", Json::array()}};
    if (!data.is_object() || !data.contains("add_type"))
        return -3;
    // The integers by the one rule: a fraction or a boolean would go into
    // the record cut to an integer and into the stored group as it came.
    const std::optional<int> given_type = api_member_within(data, "add_type", INT_MIN, INT_MAX);
    if (!given_type)
        return -3;
    const int add_type = *given_type;
    auto nm = data.find("name");
    if (nm != data.end()) {
        std::string name = nm->get<std::string>();
        if (name.size() > 96)
            return -3;
        group["name"] = name;
    }
    CL_GROUP_INFO rec{};
    // An add needs an id that passes the range check in store_locked, which then picks the real
    // one.
    rec.group_id = 1;
    if (add_type == 1) {
        const std::optional<int> id = api_member_within(data, "group_id", INT_MIN, INT_MAX);
        if (!id)
            return -3;
        rec.group_id = *id;
    }
    set_name(rec, group["name"].get<std::string>());
    auto dl = data.find("dev_list");
    if (dl != data.end() && !dl->is_null()) {
        // Refuses a position given twice, even if both entries are empty. One camera at two
        // positions is found later by has_duplicate and gives -1, not -3.
        bool seen[4] = {};
        for (const Json &m : *dl) {
            const std::optional<int> given_pos = api_member_within(m, "group_dev_id", INT_MIN, INT_MAX);
            const std::optional<int> given_cam = api_member_within(m, "cam_id", INT_MIN, INT_MAX);
            if (!given_pos || !given_cam)
                return -3;
            const int pos = *given_pos, cam = *given_cam;
            if (!valid_pos(pos) || seen[pos - 1])
                return -3;
            seen[pos - 1] = true;
            rec.dev_list[pos - 1] = cam;
            if (cam) {
                // The member enters the document as it was sent, other keys included, while the
                // table keeps just its cam_id. Empty positions are left out of the document.
                group["dev_list"].push_back(m);
                ++rec.dev_num;
            }
        }
    }
    int r;
    bool created;
    {
        Notices notices;
        GroupTable &t = group_table_store();
        std::unique_lock<std::mutex> lk(t.mu);
        // Read under the same lock as the store, so a difference can only come from this store.
        const int before = t.created;
        r = store_locked(t, rec, add_type, notices);
        created = t.created != before;
        lk.unlock();
    }
    if (r <= 0)
        return r;
    group["group_id"] = r;
    if (created) {
        if (!group_list.is_array())
            group_list = Json::array();
        group_list.push_back(group);
    } else if (group_list.is_array()) {
        // Storing over an existing group replaces its element whole. The number test comes before
        // get<int>, which would throw on another type.
        for (Json &e : group_list)
            if (e.is_object() && e.value("group_id", Json()).is_number() && e["group_id"].get<int>() == r)
                e = group;
    }
    return r;
}

int GroupList_Modify(const Json &data, Json &group_list) {
    if (!data.is_object())
        return -3;
    std::string name = "Group";
    auto nm = data.find("name");
    if (nm != data.end()) {
        name = nm->get<std::string>();
        if (name.size() > 96)
            return -3;
    }
    // Asked first because operator[] on a const object must not be used with a key that is absent.
    if (!data.contains("group_id"))
        return -3;
    const int id = data["group_id"].get<int>();
    {
        GroupTable &t = group_table_store();
        std::lock_guard<std::mutex> lk(t.mu);
        if (!valid_group(id) || t.entries[id - 1].group_id == 0)
            return -1;
        set_name(t.entries[id - 1], name);
    }
    if (group_list.is_array())
        for (Json &e : group_list)
            if (e.is_object() && e.value("group_id", Json()).is_number() && e["group_id"].get<int>() == id)
                e["name"] = name;
    return 0;
}

// The group id that ctrl_list_get_ctrl_group_id returns cannot be deleted, and it is asked for
// before the table's lock is taken. Deleting a free id returns 0, as its entry is already zero.
int GroupList_Delete(int group_id) {
    if (!valid_group(group_id) || group_id == ctrl_list_get_ctrl_group_id())
        return -1;
    GroupTable &t = group_table_store();
    std::lock_guard<std::mutex> lk(t.mu);
    CL_GROUP_INFO &e = t.entries[group_id - 1];
    for (int c : e.dev_list)
        if (c)
            DeviceList_Group_Remove(c, group_id);
    std::memset(&e, 0, sizeof e);
    return 0;
}

int GroupList_Add_Dev(int group_id, int pos, int cam) {
    if (!valid_group(group_id) || !valid_pos(pos) || !ctrl_valid_cam(cam))
        return -1;
    Notices notices;
    GroupTable &t = group_table_store();
    std::lock_guard<std::mutex> lk(t.mu);
    CL_GROUP_INFO &e = t.entries[group_id - 1];
    if (e.group_id == 0)
        return -1;
    int k = 0;
    for (int i = 1; i <= 4; ++i)
        if (e.dev_list[i - 1] == cam)
            k = i;
    // A move within the group, so the camera keeps its membership. Moving 5 to position 2 in {5,
    // 6, 0, 0} clears position 1, pushes 6 out and leaves {0, 5, 0, 0}, with dev_num going from 2
    // to 1. Both positions get a notice.
    if (k) {
        if (k == pos) {
            notices.add(e, pos);
            return 0;
        }
        e.dev_list[k - 1] = 0;
        notices.add(e, k);
        if (e.dev_list[pos - 1]) {
            DeviceList_Group_Remove(e.dev_list[pos - 1], group_id);
            --e.dev_num;
        }
        e.dev_list[pos - 1] = cam;
        notices.add(e, pos);
        return 0;
    }
    // The newcomer is registered first. If the device list refuses it, the code goes back to the
    // caller and the camera now at the position stays.
    const int r = DeviceList_Group_Add(cam, group_id);
    if (r != 0)
        return r;
    if (e.dev_list[pos - 1])
        DeviceList_Group_Remove(e.dev_list[pos - 1], group_id);
    else
        ++e.dev_num;
    e.dev_list[pos - 1] = cam;
    notices.add(e, pos);
    return 0;
}

int GroupList_Del_Dev(int group_id, int pos) {
    if (!valid_group(group_id) || !valid_pos(pos))
        return -1;
    Notices notices;
    GroupTable &t = group_table_store();
    std::lock_guard<std::mutex> lk(t.mu);
    CL_GROUP_INFO &e = t.entries[group_id - 1];
    if (e.group_id == 0)
        return -1;
    // An already empty position is no error: nothing is counted down, but the notice still goes
    // out and the result is 0.
    if (e.dev_list[pos - 1]) {
        --e.dev_num;
        DeviceList_Group_Remove(e.dev_list[pos - 1], group_id);
    }
    e.dev_list[pos - 1] = 0;
    notices.add(e, pos);
    return 0;
}

// Unlike GroupList_Del_Dev, this leaves the device list's side of the membership to the caller.
void GroupList_Remove_Cam(int group_id, int cam) {
    if (!valid_group(group_id) || !ctrl_valid_cam(cam))
        return;
    Notices notices;
    GroupTable &t = group_table_store();
    std::lock_guard<std::mutex> lk(t.mu);
    CL_GROUP_INFO &e = t.entries[group_id - 1];
    for (int n = 1; n <= 4; ++n)
        if (e.dev_list[n - 1] == cam) {
            --e.dev_num;
            e.dev_list[n - 1] = 0;
            notices.add(e, n);
        }
}

void GroupList_Get(int group_id, CL_GROUP_INFO *out) {
    if (!out)
        return;
    std::memset(out, 0, sizeof *out);
    if (!valid_group(group_id))
        return;
    GroupTable &t = group_table_store();
    std::lock_guard<std::mutex> lk(t.mu);
    *out = t.entries[group_id - 1];
}

void GroupList_Get_Info(int group_id, Json &info) {
    CL_GROUP_INFO g;
    GroupList_Get(group_id, &g);
    info = group_json(group_id, g, false);
}

// Appends to list without clearing it. Type 0 includes the free ids, which makes 255 elements. The
// lock is taken anew for each id, so a change made meanwhile can show in the later groups only.
void GroupList_Get_List(int get_type, Json &list) {
    for (int id = 1; id <= kCtrlGroups; ++id) {
        CL_GROUP_INFO g;
        GroupList_Get(id, &g);
        if (g.group_id == 0 && get_type != 0)
            continue;
        list.push_back(group_json(id, g, true));
    }
}
