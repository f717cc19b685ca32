/*
 * Answers requests about the network, GPIO lines, hardware flags, reboot or reset, and upgrade
 * packages with JSON replies built by websvc_reply. websvc_network and websvc_hardware first take
 * "group" and "opt" from the request; network_get and network_set return a null value for a pair
 * they do not know, which the caller turns into a "not support" reply. Network getters combine the
 * stored settings with the live interface state, while the setters check their input and then
 * change only the settings file. Nothing is kept in memory between calls, so each answer starts
 * from the files and interfaces as they are then. websvc_syscontrol depends on
 * websvc_syscontrol_is_ours having accepted the same request before it.
 */
#include "handlers.h"

#include "cmdrun.h"
#include "hostroot.h"
#include "json_parse.h"
#include "log.h"
#include "netstate.h"
#include "package.h"
#include "secrets.h"
#include "utils.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Used both for the station's state and as the second choice for the main address.
const char *kWlan = "wlan0";

ojson ok_reply() { return websvc_reply("succeed", "00000"); }

ojson ok_data(ojson data) {
    ojson r = ok_reply();
    r["data"] = std::move(data);
    return r;
}

// Status 00005 means the request was refused for what it contained or named; 00001, as in
// save_failed, means that a valid request could not be carried out.
ojson bad_value(const std::string &what) { return websvc_reply("param error: " + what, "00005"); }

ojson save_failed() { return websvc_reply("save failed", "00001"); }

// A missing section, a missing key and a value that is not a string all read as "", so callers
// cannot tell them apart and treat each as not configured.
std::string text_of(const ojson &doc, const char *section, const char *key) {
    auto s = doc.find(section);
    if (s == doc.end() || !s->is_object())
        return "";
    auto v = s->find(key);
    return (v != s->end() && v->is_string()) ? v->get<std::string>() : "";
}

// With a null section the key is looked up at the top level, which is how the flat hardware
// settings are read. A missing or non-integer value gives def, so JSON true or "1" does not count
// as 1.
int int_of(const ojson &doc, const char *section, const char *key, int def) {
    const ojson *o = &doc;
    if (section) {
        auto s = doc.find(section);
        if (s == doc.end() || !s->is_object())
            return def;
        o = &*s;
    }
    auto v = o->find(key);
    return (v != o->end() && v->is_number_integer()) ? v->get<int>() : def;
}

// A switch value: the JSON integer 0 or 1.
bool switch_of(const ojson &data, const char *key, int *out) {
    if (!data.is_object())
        return false;
    auto v = data.find(key);
    if (v == data.end() || !v->is_number_integer())
        return false;
    // Read wide and checked before narrowing: 4294967296 is refused here, while cut to 32 bits
    // first it would pass as 0. *out is written only on success.
    long long x = v->get<long long>();
    if (x != 0 && x != 1)
        return false;
    *out = static_cast<int>(x);
    return true;
}

// Gives a section that can be written to. A member of that name with another type is replaced by
// an empty object, because indexing a string or a number by key would throw.
ojson &section(ojson &doc, const char *name) {
    if (!doc.contains(name) || !doc[name].is_object())
        doc[name] = ojson::object();
    return doc[name];
}

// An unreadable settings file gives an empty object instead of an error, so the getters still
// answer, with the defaults they pass to int_of and "" from text_of.
ojson network_doc() {
    ojson doc = ojson::object();
    if (settings_read(settings_network_path(), &doc) != 0)
        doc = ojson::object();
    return doc;
}

std::string main_ip(const IfaceState &lan) {
    if (lan.ip != "0.0.0.0")
        return lan.ip;
    IfaceState wlan = netstate_iface(kWlan);
    return wlan.ip;
}

// The station's state: the host has no radio of its own, so the station is
// connected only when a wlan0 with an address exists; a configured network
// that cannot be joined reads as a failed connection.
struct WifiState {
    int sw = 0;
    int connect_status = 0; // 0 idle, 3 failed, 4 connected, 5 wrong pass phrase
    std::string wpa_state = "INACTIVE";
    IfaceState iface;
    std::string ip; // while connected
};

// The Wi-Fi networks in reach, which this host has no radio for: a test or
// a person lists them in <root>/sim/wifi.json ({"networks": [{"ssid": ..,
// "psk": .., "ip": .., "signalLevel": .., "frequency": .., "flags": ..}]},
// each network passed on as written; tests/ui/README.md); without the file
// (or with one that is no such list) the service answers as a device out of
// reach of any.
bool station_networks(ojson *networks) {
    // The file is opened anew on each call, so an edited list takes effect with the next request.
    std::ifstream in(fs_path("/sim/wifi.json"));
    if (!in)
        return false;
    // Text that does not parse gives a discarded value, which is not an object and so fails the
    // next test like any other wrong shape.
    ojson doc = json_parse_or_discarded<ojson>(in);
    if (!doc.is_object() || !doc.contains("networks") || !doc["networks"].is_array())
        return false;
    *networks = ojson::array();
    for (const auto &n : doc["networks"])
        if (n.is_object() && n.contains("ssid") && n["ssid"].is_string())
            networks->push_back(n);
    // True with an empty list differs from false: wifi_state then reports a configured network as
    // failed, whereas false makes it look at the real wlan0. Entries without a text "ssid" have
    // been dropped by now.
    return true;
}

// Like text_of, for a member directly on an object; o must be an object, which station_networks
// ensures for its entries.
std::string member_text(const ojson &o, const char *key) {
    return o.contains(key) && o[key].is_string() ? o[key].get<std::string>() : "";
}

// Works out the station's state from the stored settings and one of two sources: the listed
// networks when there is a list, otherwise the wlan0 interface. In both cases a switch that is not
// 1 or an empty ssid leaves the idle defaults, status 0 and "INACTIVE".
WifiState wifi_state(const ojson &doc) {
    WifiState w;
    w.sw = int_of(doc, "wifi", "switch", 0);
    w.iface = netstate_iface(kWlan);
    ojson networks;
    if (station_networks(&networks)) {
        if (w.sw != 1 || text_of(doc, "wifi", "ssid").empty())
            return w;
        // The configured network joins with its listed pass phrase, refuses
        // another one, and is not there when it is not listed.
        w.connect_status = 3;
        // The starting point for a configured network that is not listed. A wrong pass phrase
        // changes only connect_status to 5 and keeps this text.
        w.wpa_state = "DISCONNECTED";
        for (const auto &n : networks) {
            if (member_text(n, "ssid") != text_of(doc, "wifi", "ssid"))
                continue;
            // With "home" listed with psk "12345678", a stored "12345678" gives status 4 and the
            // listed ip, and any other phrase gives 5. An open network matches too: a psk missing
            // from the list reads as "", the same as one stored without a password.
            if (member_text(n, "psk") == text_of(doc, "wifi", "psk")) {
                w.connect_status = 4;
                w.wpa_state = "COMPLETED";
                w.ip = member_text(n, "ip");
            } else {
                w.connect_status = 5;
            }
            // The first entry with the configured ssid decides; later entries of the same name are
            // not tried.
            break;
        }
        return w;
    }
    if (w.sw == 1 && !text_of(doc, "wifi", "ssid").empty()) {
        // All three are needed: an interface that is up but still has no address counts as failed,
        // not as connected.
        if (w.iface.exists && w.iface.up && w.iface.ip != "0.0.0.0") {
            w.ip = w.iface.ip;
            w.connect_status = 4;
            w.wpa_state = "COMPLETED";
        } else {
            w.connect_status = 3;
            w.wpa_state = "DISCONNECTED";
        }
    }
    return w;
}

// Mixes two sources: the DHCP switch comes from the stored settings and defaults to 1, while the
// addresses are what the interface has now. After set_lan_info the new addresses therefore do not
// show up here until the interface itself has them.
ojson lan_info(const ojson &doc) {
    std::string name = netstate_main_iface();
    IfaceState lan = netstate_iface(name);
    std::vector<std::string> dns = netstate_dns();
    ojson d;
    d["name"] = name;
    d["ip_dhcp_switch"] = int_of(doc, "lan", "ip_dhcp_switch", 1);
    d["ip"] = lan.ip;
    d["subnetmask"] = lan.netmask;
    d["gateway"] = netstate_gateway(name);
    d["mac"] = lan.mac;
    // Fewer than two name servers leave the remaining fields empty, so both keys are present in
    // every reply; servers after the second are not reported.
    d["dns1"] = dns.size() > 0 ? dns[0] : "";
    d["dns2"] = dns.size() > 1 ? dns[1] : "";
    return d;
}

// Builds the reply for one getter, or returns null when the group and opt pair is not known. The
// access point's pass phrase is put in as stored; masking it for other clients is left to
// websvc_network.
ojson network_get(const std::string &group, const std::string &opt) {
    ojson doc = network_doc();
    // The one getter that does not look at opt.
    if (group == "get_main_ip") {
        IfaceState lan = netstate_iface(netstate_main_iface());
        return ok_data({{"ip", main_ip(lan)}});
    }
    if (group == "vidcore" && opt == "get_net_brief_info") {
        IfaceState lan = netstate_iface(netstate_main_iface());
        ojson d;
        d["ip"] = main_ip(lan);
        d["wifi"] = {{"switch", int_of(doc, "wifi", "switch", 0)}};
        // "state" is the live link, while the DHCP switch beside it is the stored setting.
        d["lan"] = {{"state", lan.up ? 1 : 0},
                    {"ip_dhcp_switch", int_of(doc, "lan", "ip_dhcp_switch", 1)}};
        d["ap"] = {{"switch", int_of(doc, "ap", "switch", 0)}};
        return ok_data(d);
    }
    if (group == "lan" && opt == "get_lan_info")
        return ok_data(lan_info(doc));
    if (group == "ap" && opt == "get_ap_info") {
        ojson d;
        d["enable"] = int_of(doc, "ap", "enable", 0);
        d["switch"] = int_of(doc, "ap", "switch", 0);
        d["ssid"] = text_of(doc, "ap", "ssid");
        d["psk"] = text_of(doc, "ap", "psk");
        return ok_data(d);
    }
    if (group == "wifi" && opt == "get_wifi_info") {
        WifiState w = wifi_state(doc);
        std::vector<std::string> dns = netstate_dns();
        // Address fields and "ssid" are filled only while connected. "configured_ssid" is given
        // regardless, so a client can name the network that failed to join, or pass it to
        // wifi_clear as expected_ssid.
        bool up = w.connect_status == 4;
        ojson d;
        d["switch"] = w.sw;
        d["wifi_connect_status"] = w.connect_status;
        d["signalLevel"] = 0;
        d["ssid"] = up ? text_of(doc, "wifi", "ssid") : "";
        d["configured_ssid"] = text_of(doc, "wifi", "ssid");
        d["bssid"] = "";
        // With a network list this is the listed address, but the mask next to it still comes from
        // the wlan0 interface.
        d["ip"] = up ? w.ip : "";
        d["subnetmask"] = up ? w.iface.netmask : "";
        d["gateway"] = up ? netstate_gateway(kWlan) : "";
        d["mac"] = w.iface.exists ? w.iface.mac : "";
        d["dns1"] = up && dns.size() > 0 ? dns[0] : "";
        d["dns2"] = up && dns.size() > 1 ? dns[1] : "";
        d["wpa_state"] = w.wpa_state;
        d["supports_open_wifi"] = true;
        return ok_data(d);
    }
    if (group == "wifi" && opt == "get_wifi_list") {
        // No radio to scan with on this host: the listed networks, without
        // what a scan never shows.
        ojson networks, list = ojson::array();
        if (station_networks(&networks))
            for (auto n : networks) {
                // The entries are otherwise passed on as written, so a further private member
                // added to the list file would have to be erased here as well.
                n.erase("psk");
                n.erase("ip");
                list.push_back(n);
            }
        return ok_data(list);
    }
    if (group == "all" && opt == "get_all_net_info") {
        IfaceState lan = netstate_iface(netstate_main_iface());
        WifiState w = wifi_state(doc);
        ojson d;
        d["lan"] = {{"ip_dhcp_switch", int_of(doc, "lan", "ip_dhcp_switch", 1)}, {"ip", lan.ip}};
        d["ap"] = {{"enable", int_of(doc, "ap", "enable", 0)},
                   {"switch", int_of(doc, "ap", "switch", 0)},
                   {"ssid", text_of(doc, "ap", "ssid")},
                   {"psk", text_of(doc, "ap", "psk")}};
        d["ip"] = main_ip(lan);
        // Unlike get_wifi_info, "ssid" here is the configured network even when it is not
        // connected.
        d["wifi"] = {{"switch", w.sw},
                     {"ip", w.connect_status == 4 ? w.ip : ""},
                     {"ssid", text_of(doc, "wifi", "ssid")},
                     {"wifi_connect_status", w.connect_status}};
        return ok_data(d);
    }
    // Null tells websvc_network that nothing matched; a getter added above must therefore not
    // return null as its answer.
    return ojson();
}

// Stores what a setter asked for. The host's interfaces are never touched:
// the stored settings are what the device would apply at its next start.
ojson store(const std::function<bool(ojson &)> &fn) {
    int r = settings_update(settings_network_path(), fn);
    return r == 0 ? ok_reply() : save_failed();
}

// Collects the checked values in a separate object and merges them at the end, so one bad field
// leaves the stored settings as they were. Fields the request leaves out keep their stored value.
ojson set_lan_info(const ojson &data) {
    if (!data.is_object())
        return websvc_reply("need params !!! example: {\"group\":\"lan\"}", "00003");
    ojson lan = ojson::object();
    if (data.contains("ip_dhcp_switch")) {
        int sw;
        if (!switch_of(data, "ip_dhcp_switch", &sw))
            return bad_value("ip_dhcp_switch");
        lan["ip_dhcp_switch"] = sw;
    }
    // The front panel sends back the stored "lan" object itself, which
    // names the mask "netmask"; the other clients call it "subnetmask".
    struct Field {
        const char *in;
        const char *stored;
        bool may_be_empty;
    };
    // Both mask names lead to the stored "netmask". When a request has both, each must be valid
    // and "netmask" wins, because it comes later in the table.
    const Field fields[] = {{"ip", "ip", false},         {"subnetmask", "netmask", false},
                            {"netmask", "netmask", false}, {"gateway", "gateway", true},
                            {"dns1", "dns1", true},        {"dns2", "dns2", true}};
    for (const Field &f : fields) {
        auto v = data.find(f.in);
        if (v == data.end())
            continue;
        if (!v->is_string())
            return bad_value(f.in);
        std::string s = v->get<std::string>();
        // An empty text is accepted only where the table allows it, which is how a gateway or a
        // name server is cleared: "gateway": "" is stored as "", while "ip": "" is refused.
        if (!(s.empty() && f.may_be_empty) && !netstate_is_ipv4(s))
            return bad_value(f.in);
        lan[f.stored] = s;
    }
    return store([&](ojson &doc) {
        // The merge runs key by key inside the update, so other members of the stored "lan"
        // section survive.
        ojson &l = section(doc, "lan");
        for (auto it = lan.begin(); it != lan.end(); ++it)
            l[it.key()] = it.value();
        return true;
    });
}

// Stores a plain on/off value in the named section. The access point has its own ap_switch, as
// turning it on has a condition.
ojson set_switch(const char *sect, const ojson &data) {
    int sw;
    if (!switch_of(data, "switch", &sw))
        return bad_value("switch");
    return store([&](ojson &doc) {
        section(doc, sect)["switch"] = sw;
        return true;
    });
}

// The access point goes on only with a WPA2 pass phrase: without one it
// would be open to anyone in reach. The device makes its phrase on its
// first start; a file that lost it keeps the access point off.
ojson ap_switch(const ojson &data) {
    int sw;
    if (!switch_of(data, "switch", &sw))
        return bad_value("switch");
    // Set inside the update to carry the refusal out, since the result of settings_update alone
    // would not tell it from a failed save.
    bool no_phrase = false;
    int r = settings_update(settings_network_path(), [&](ojson &doc) {
        ojson &ap = section(doc, "ap");
        // Tested on the document being updated, so the phrase checked is the one stored together
        // with the switch. Turning off needs no phrase.
        if (sw == 1 && !wpa2_passphrase_ok(text_of(doc, "ap", "psk"))) {
            no_phrase = true;
            return false;
        }
        ap["switch"] = sw;
        return true;
    });
    // Looked at before r, so a refusal is reported as a bad "psk" whatever the update returned.
    if (no_phrase) {
        LOGE("the access point has no pass phrase: it stays off\n");
        return bad_value("psk");
    }
    return r == 0 ? ok_reply() : save_failed();
}

// Stores the network to join without touching the Wi-Fi switch: while that is off, wifi_state
// keeps reporting idle.
ojson wifi_connect(const ojson &data) {
    if (!data.is_object() || !data.contains("ssid") || !data["ssid"].is_string())
        return bad_value("ssid");
    std::string ssid = data["ssid"].get<std::string>();
    // An 802.11 network name has at most 32 bytes; size() counts bytes, so a name in UTF-8 may
    // have fewer characters than that.
    if (ssid.empty() || ssid.size() > 32)
        return bad_value("ssid");
    std::string password;
    if (data.contains("password")) {
        if (!data["password"].is_string())
            return bad_value("password");
        password = data["password"].get<std::string>();
    }
    // A missing or empty password means an open network and is stored as ""; any other must be a
    // valid WPA2 pass phrase.
    if (!password.empty() && !wpa2_passphrase_ok(password))
        return bad_value("password");
    return store([&](ojson &doc) {
        ojson &w = section(doc, "wifi");
        w["ssid"] = ssid;
        w["psk"] = password;
        return true;
    });
}

// Empties the ssid and pass phrase but leaves the switch and other members of the section alone.
ojson wifi_clear(const ojson &data) {
    if (!data.is_object() || !data.contains("expected_ssid") || !data["expected_ssid"].is_string())
        return bad_value("expected_ssid");
    std::string expected = data["expected_ssid"].get<std::string>();
    bool mismatch = false;
    int r = settings_update(settings_network_path(), [&](ojson &doc) {
        ojson &w = section(doc, "wifi");
        // Read inside the update, so the comparison and the clearing work on the same document.
        // With nothing configured this is "", which an empty expected_ssid matches, and the
        // request succeeds.
        std::string cur = w.contains("ssid") && w["ssid"].is_string() ? w["ssid"].get<std::string>() : "";
        // Forget only the network the user was shown: a stale page must not
        // clear a network configured since.
        if (cur != expected) {
            mismatch = true;
            return false;
        }
        w["ssid"] = "";
        w["psk"] = "";
        return true;
    });
    if (mismatch)
        return websvc_reply("ssid is not the configured network", "00005");
    return r == 0 ? ok_reply() : save_failed();
}

ojson network_set(const std::string &group, const std::string &opt, const ojson &req) {
    // Without "data" the setters get a null value, which each of them refuses with a parameter
    // error.
    ojson data = req.contains("data") ? req["data"] : ojson();
    if (group == "lan" && opt == "set_lan_info")
        return set_lan_info(data);
    if (group == "ap" && opt == "ap_switch")
        return ap_switch(data);
    if (group == "wifi" && opt == "wifi_switch")
        return set_switch("wifi", data);
    if (group == "wifi" && opt == "wifi_connect")
        return wifi_connect(data);
    if (group == "wifi" && opt == "wifi_clear")
        return wifi_clear(data);
    return ojson();
}

// Only "group" is required. A missing or non-text "opt" becomes "", because get_main_ip and the
// hardware groups work without one. On false neither output has been written.
bool group_and_opt(const ojson &req, std::string *group, std::string *opt) {
    if (!req.is_object())
        return false;
    auto g = req.find("group");
    if (g == req.end() || !g->is_string())
        return false;
    *group = g->get<std::string>();
    auto o = req.find("opt");
    *opt = (o != req.end() && o->is_string()) ? o->get<std::string>() : "";
    return true;
}

} // namespace

ojson websvc_reply(const std::string &rsp, const std::string &status) {
    ojson r;
    r["rsp"] = rsp;
    r["status"] = status;
    return r;
}

ojson websvc_network(const std::string &option, const ojson &req, bool local) {
    std::string group, opt;
    // Checked first because the later steps index req as an object.
    if (!group_and_opt(req, &group, &opt))
        return websvc_reply("need params !!! example: {\"group\":\"lan\"}", "00003");
    ojson r;
    // The access point's pass phrase is for the device's own screens: a
    // client on the LAN sees that one is set.
    if (option == "getinfo")
        r = local ? network_get(group, opt) : mask_secrets(network_get(group, opt));
    else if (option == "setinfo")
        r = network_set(group, opt, req);
    // An unknown pair, or an option that is neither "getinfo" nor "setinfo", leaves r null and
    // goes on to the error replies.
    if (!r.is_null())
        return r;
    // Separates a known group with a wrong opt from an unknown group; a group added to network_get
    // or network_set belongs here too, or its wrong opts are reported as a wrong group.
    static const char *known[] = {"get_main_ip", "vidcore", "lan", "ap", "wifi", "all"};
    for (const char *k : known)
        if (group == k)
            return websvc_reply("param opt not support !!!", "00003");
    return websvc_reply("param group not support !!!", "00003");
}

// ---------------------------------------------------------------- /hardware

namespace {

bool gpio_num_of(const ojson &data, int *out) {
    if (!data.is_object() || !data.contains("gpio_num") || !data["gpio_num"].is_number_integer())
        return false;
    long long n = data["gpio_num"].get<long long>();
    if (n < 0 || n > 4095)
        return false;
    *out = static_cast<int>(n);
    return true;
}

std::string gpio_dir(int n) { return fs_path("/sys/class/gpio/gpio" + std::to_string(n)); }

// A stream holds short text back, so a file that refuses the write shows the error only at the
// flush; without it the returned state would still look good.
bool write_text(const std::string &path, const std::string &text) {
    std::ofstream f(path);
    f << text;
    f.flush();
    return static_cast<bool>(f);
}

// Writes one key at the top level of the hardware settings, where int_of with a null section finds
// it again.
ojson hardware_store(const char *key, int value) {
    int r = settings_update(settings_hardware_path(), [&](ojson &doc) {
        doc[key] = value;
        return true;
    });
    return r == 0 ? ok_reply() : save_failed();
}

} // namespace

ojson websvc_hardware(const std::string &option, const ojson &req) {
    std::string group, opt;
    if (!group_and_opt(req, &group, &opt))
        return websvc_reply("need params !!! example: {\"group\":\"get_first_use\"}", "00003");
    // A missing "data" becomes null; the groups that need it refuse null in their own checks.
    ojson data = req.contains("data") ? req["data"] : ojson();
    if (option == "getinfo") {
        if (group == "get_first_use" || group == "get_hdcp_enable") {
            ojson doc;
            if (settings_read(settings_hardware_path(), &doc) != 0)
                doc = ojson::object();
            // The same name serves as the stored key and as the key in the reply. A flag that was
            // never stored reads as 0.
            const char *key = group == "get_first_use" ? "ui_first_use_flag" : "hdcp_enabled";
            return ok_data({{key, int_of(doc, nullptr, key, 0)}});
        }
        if (group == "gpio_read") {
            int n;
            if (!gpio_num_of(data, &n))
                return bad_value("gpio_num");
            std::string v;
            std::ifstream f(gpio_dir(n) + "/value");
            // Reading with >> drops the line break after the digit. A line that is not exported
            // has no such file, and the failed open makes this read fail too.
            if (!(f >> v) || (v != "0" && v != "1"))
                return websvc_reply("gpio read failed", "00001");
            return ok_data({{"gpio_num", n}, {"gpio_val", v == "1" ? 1 : 0}});
        }
    } else if (option == "setinfo") {
        if (group == "set_first_use") {
            if (!data.is_object() || !data.contains("ui_first_use_flag") ||
                !data["ui_first_use_flag"].is_number_integer())
                return bad_value("ui_first_use_flag");
            return hardware_store("ui_first_use_flag", data["ui_first_use_flag"].get<int>());
        }
        if (group == "set_hdcp_enable") {
            int sw;
            if (!switch_of(data, "hdcp_enabled", &sw))
                return bad_value("hdcp_enabled");
            return hardware_store("hdcp_enabled", sw);
        }
        if (group == "gpio_write") {
            int n, val;
            if (!gpio_num_of(data, &n))
                return bad_value("gpio_num");
            // gpio_val is required in both modes, although "in" makes no use of it.
            if (!switch_of(data, "gpio_val", &val))
                return bad_value("gpio_val");
            std::string mode = data.contains("gpio_mode") && data["gpio_mode"].is_string()
                                   ? data["gpio_mode"].get<std::string>()
                                   : "";
            if (mode != "in" && mode != "out")
                return bad_value("gpio_mode");
            struct stat st;
            std::string dir = gpio_dir(n);
            // Asks for the line to be exported only if its folder is missing and the export file
            // exists; opening a stream on a missing path would otherwise create an ordinary file
            // there. The result is ignored because the next check settles it.
            if (stat(dir.c_str(), &st) != 0 && stat(fs_path("/sys/class/gpio/export").c_str(), &st) == 0)
                write_text(fs_path("/sys/class/gpio/export"), std::to_string(n));
            // stat follows links, which matters because sysfs presents the gpioN entries as links
            // to folders.
            if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                return websvc_reply("gpio not available", "00001");
            // The direction has to come first: the kernel refuses a value written to a line that
            // is still an input. For "in" the value is not written.
            if (!write_text(dir + "/direction", mode) ||
                (mode == "out" && !write_text(dir + "/value", std::to_string(val))))
                return websvc_reply("gpio write failed", "00001");
            return ok_reply();
        }
    }
    static const char *known[] = {"get_first_use", "get_hdcp_enable", "gpio_read",
                                  "set_first_use", "set_hdcp_enable", "gpio_write"};
    for (const char *k : known)
        if (group == k)
            return websvc_reply("param opt not support !!!", "00003");
    return websvc_reply("param group not support !!!", "00003");
}

// ------------------------------------------------------------ /system reboot

namespace {

// Runs what the device would run. On this host cmd_run only records it
// (commands.log under the root); a command that would really run here is
// refused, so the stand-in can never reboot the machine it runs on.
int device_command(const std::vector<std::string> &argv) {
    // A refusal returns -1, which websvc_syscontrol reports like a command that failed.
    if (!cmd_is_simulated(argv)) {
        LOGE("refusing to run '%s' outside a host root\n", cmd_to_text(argv).c_str());
        return -1;
    }
    return cmd_run(argv);
}

} // namespace

bool websvc_syscontrol_is_ours(const std::string &option, const ojson &req) {
    std::string group, opt;
    // The order of the tests matters: group and opt are filled by group_and_opt, so they are
    // compared only after it succeeds.
    return option == "setinfo" && group_and_opt(req, &group, &opt) && group == "syscontrol" &&
           (opt == "set_reboot_info" || opt == "set_reset_info");
}

// req must have passed websvc_syscontrol_is_ours: on a const object, [] with a missing key is
// undefined behaviour, and any opt other than set_reboot_info is taken as a reset here.
ojson websvc_syscontrol(const ojson &req) {
    bool reboot = req["opt"] == "set_reboot_info";
    const char *want = reboot ? "reboot" : "reset";
    auto d = req.find("data");
    // The command has to repeat what opt asks for, so set_reset_info with "command": "reboot" is
    // refused and nothing runs.
    if (d == req.end() || !d->is_object() || !d->contains("command") || (*d)["command"] != want)
        return bad_value("command");
    // A reset is two steps, factory_reset and then reboot. The loop stops at the first failure, so
    // a failed reset is not followed by a restart.
    std::vector<std::vector<std::string>> steps;
    if (!reboot)
        steps.push_back({"factory_reset"});
    steps.push_back({"reboot"});
    for (const auto &argv : steps) {
        int r = device_command(argv);
        if (r != 0) {
            LOGE("%s failed (%d)\n", cmd_to_text(argv).c_str(), r);
            return websvc_reply(std::string(want) + " failed", "00001");
        }
    }
    LOGD("%s requested\n", want);
    return ok_reply();
}

// ----------------------------------------------------------- filepath_upload

namespace {

// The length test comes first because the subtraction would wrap around for a text shorter than
// the suffix. The comparison is case-sensitive, so "fw.ZIP" does not end with ".zip".
bool ends_with(const std::string &s, const std::string &suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

ojson websvc_filepath_upload(const std::string &filename, const std::string &body) {
    // The clients name the package by its full path on the SD card or the
    // USB disk. Only a plain file name directly on one of those two roots is
    // taken, so a request can never reach another file of the device.
    static const char *roots[] = {"/mnt/sdcard/", "/mnt/USB1/"};
    // "/mnt/USB1/fw.zip" gives "fw.zip". A path under neither root leaves this empty, and an empty
    // name cannot get past the suffix test below.
    std::string name;
    for (const char *r : roots) {
        std::string root = r;
        if (filename.compare(0, root.size(), root) == 0) {
            name = filename.substr(root.size());
            break;
        }
    }
    // Control characters are refused too: the name ends up in commands.log,
    // where a line break would forge a line.
    if (!package_name_ok(name))
        return bad_value("filename");
    bool zip = ends_with(name, ".zip");
    if (!zip && !ends_with(name, ".img"))
        return websvc_reply("not an update package", "00005");
    // Checked before parsing, so an oversized description costs no parsing work.
    if (body.size() > kWebsvcMaxDescription)
        return bad_value("description too large");
    ojson desc = json_parse_or_discarded<ojson>(body);
    if (desc.is_discarded() || !desc.is_object())
        return bad_value("description");

    std::string src = fs_path(filename);
    struct stat st;
    // lstat does not follow a link, so a link with a package's name is refused even when it points
    // to a regular file.
    if (lstat(src.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return websvc_reply("package not found", "00005");
    // An early answer from the size at this moment; the limit is also handed to the copy, as the
    // file may change in between.
    if (st.st_size > kWebsvcMaxPackage)
        return websvc_reply("package too large", "00005");

    // Staged where vidcore's own upload keeps packages.
    int dir = package_open_stage_dir(fs_path("/tmp/USB1"));
    if (dir < 0) {
        LOGE("the staging folder %s is not a folder of this service\n", fs_path("/tmp/USB1").c_str());
        return websvc_reply("package copy failed", "00001");
    }
    // A description that names a digest must match the package: an upgrade
    // is never installed from a damaged or swapped file.
    auto m = desc.find("md5");
    std::string want;
    // An "md5" that is empty or not text becomes a value no digest can equal, so the copy ends in
    // a mismatch. Left empty, it would look like a description that names no digest.
    if (m != desc.end())
        want = m->is_string() && !m->get<std::string>().empty() ? m->get<std::string>() : "not a digest";
    std::string md5;
    int copied = package_copy_with_md5(src, dir, name, kWebsvcMaxPackage, want, &md5);
    // Closed before the result is examined, so the error returns below do not leak the descriptor.
    close(dir);
    if (copied == 1)
        return websvc_reply("md5 mismatch", "00005");
    if (copied != 0)
        return websvc_reply("package copy failed", "00001");
    // The path as the device sees it, without the host root that fs_path adds; this form goes to
    // the installer and into the reply.
    std::string staged = "/tmp/USB1/" + name;
    LOGD("upgrade package %s staged as %s (md5 %s)\n", filename.c_str(), staged.c_str(), md5.c_str());
    // An .img package is only staged, and the client gets its path and digest; a ZIP must also
    // install before success is reported.
    if (zip) {
        // A ZIP package is installed the way vidcore installs its own
        // upload: checked whole, unpacked over the root, then the restart.
        std::string reason;
        if (!package_install_zip(staged, &reason))
            return websvc_reply(reason, "00001");
    }
    ojson r = ok_reply();
    r["data"] = {{"save_file_name", staged}, {"md5", md5}};
    return r;
}
