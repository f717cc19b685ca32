// System and network management.
// What the rest of vidcore calls of this subsystem.
#pragma once

#include "api_types.h"
#include "peer_table.h"
// The time and network queries, the local HTTP clients: a face of their
// own, below the subsystems that ask them.
#include "queries/queries.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <ctime>
#include <cstdint>
#include <csignal>
#include <sys/time.h>
#include <functional>
#include <string>
#include <vector>

class Framework;
struct ProductConfig;
struct Axp233Status;

// What the start-up, the USB role and the /system setinfo entry call of the
// subsystems that build on this one: the storage table's set-up and its
// current storage, the
// webcam output started (its commands going through framework_message: 0,
// or -1) and stopped, the brightness of the status panel's screen, and the
// IR remote's threads started (when the product has the remote and its
// switch is on) and stopped. The wiring installs them at start-up; until
// then none of them runs and the webcam output cannot start.
struct SystemHooks {
    void (*DiskMoniterInit)();
    void (*storage_set_current_id)(int id);
    int (*uvcout_init)();
    int (*uvcout_exit)(Framework &fw);
    int (*oed130_set_brightness)(int level);
    int (*remote_server_init)(Framework &fw);
    int (*remote_server_exit)();
    int (*panel_system_init)(Framework &fw);
    int (*panel_system_release)(Framework &fw);
    // The LCD program's notification route (http_lcd_comm).
    void (*http_lcd_comm)(int type, const Json &request, Json &reply);
};
SystemHooks &system_hooks();

int system_init(Framework &fw);
// The access point's name and WPA2 pass phrase, made on the device's first
// start (while network_setup.json "ap" has no name or no usable phrase) and
// saved there; the access point's switch is left as it is. 0, or -1 when
// the save failed.
int hotspot_settings_init(Framework &fw);
// The access point's name: the device name (without control characters and
// the characters a Wi-Fi join code escapes), a hyphen and the last four
// letters or digits of the serial number, at most 32 bytes.
std::string hotspot_ssid_for(const std::string &device_name, const std::string &serial);
// A fresh pass phrase of 16 letters and digits from the system's random
// source; "" when it has none.
std::string hotspot_make_passphrase();
// The LCD flip of the system settings ("lcd"."lcd_revolve_mode"."select_id",
// 0 when unset) as the display rotation's lcd_revolve_mode, which the status
// monitor's display flip follows: at start and at every change of it.
void lcd_revolve_mode_publish(const Json &system_doc);
// The start-up's USB step: on products whose port can be a webcam, prepares
// the webcam role and, when system_setup "usb_otg_idctrl"."idctrl" is 1
// (written 0 when missing), starts the webcam output and switches the port.
int system_usb_role_init(Framework &fw);
int system_release(Framework &fw);
// /system "usb_otg": opt "get_usb_otg_id" answers data.usb_otg_id;
// "set_usb_otg_id" switches the port (1 webcam, 0 host) and stores the
// choice, which the caller saves. Runs under the system_setup guard.
int system_usb_otg_handler(Framework &fw, Json &req, Json &reply, bool setinfo);
// /system "syscontrol": standby ("power_off", "power_on", "get_run_status"),
// the beeper switch, the power chip's status, shutdown and factory charge
// mode, the output bridge's low-power mode. The runtime monitor releases
// and starts the media core; standby waits for it, up to 8 s.
int system_control_funtion(Framework &fw, Json &req, Json &reply);
// /system "workmode": the work mode (0 encoder, 1 decoder) and its change,
// which the runtime monitor applies with a restart of the media core.
int system_workmode_funtion(Framework &fw, Json &req, Json &reply);
// What those two call of the board and the machine, as test seams: the
// power chip and the output bridge, the file systems' sync and the
// one-second waits for the runtime monitor. Tests script them.
struct SystemControlSeams {
    void (*axp233_get_status)(Axp233Status *out);
    int (*axp233_poweroff)();
    int (*axp233_factory_mode)(int on);
    int (*ltchips_set_output_mode)(int mode);
    void (*sync)();
    void (*sleep_ms)(int ms);
};
SeamTable<SystemControlSeams> &system_control_seams();
// And their up-calls, which the wiring installs: the PTZ preset call and
// the record tasks' stop above this subsystem (no move and no stop until
// then).
struct SystemControlHooks {
    int (*ptz_call_preset)(Framework &fw, const Json &data, int type);
    int (*Record_exit_task_ChangeWorkmode)();
};
HookTable<SystemControlHooks> &system_control_hooks();
// ---- the bluetooth service client -----------------------------------------
// Posts the body (compact JSON) to the bluetooth service on 127.0.0.1:9459:
// 0 with the reply's body when one came that is JSON (its status code is
// not looked at), -1 otherwise.
int bluetooth_http_post(const std::string &path, const std::string &body, std::string &reply);
// The service's operations: switch on (1) or off, the "Powered" integer
// of its report (-1 without one), start (1) or end a scan.
void bluetooth_set_power(int power);
int bluetooth_get_power();
void bluetooth_set_scan(int scan);
// The remote's input event numbers, -1 for an empty entry: written by the
// runtime monitor, read by the key reader, each entry a word of its own.
constexpr size_t kBtInputEvents = 16;
extern std::atomic<int> bt_input_events[kBtInputEvents];
// The kernel's input-device list, opened for reading (null, with the
// error on stderr, when it cannot be), and closed again.
FILE *open_proc_bus();
void close_proc_bus(FILE *list);
// The event numbers of the devices of that name in the open list (the
// "eventN" words of their handler lines), at most 16, the rest -1.
std::array<int, kBtInputEvents> input_device_handlers(const char *name, FILE *list);
// One round of the runtime monitor's bluetooth work on the bluetooth
// models: the remote's devices every eleventh round, the end of a scan,
// the power state into network_setup after an "enable" request, and until
// the result latches at 1 (bluetooth on, or wanted off) the service asked
// every fourth round whether it is powered, and switched on. Others get
// `previous` back.
int bluetooth_monitor_step(Framework &fw, int previous, int *poll, int *search);
// The calendar time, also stored through out.
time_t get_time_now(time_t *out);
// True when start is 0 or at least 120 s ago: the user is idle.
bool activity_timeout_passed(time_t start);
// The input start-up's bluetooth share: on bluetooth models opens the
// input-device list and starts the service launcher with ports.http, which
// runs <root>/mnt/apps/pairctl under a pseudo-terminal and copies its
// output to ours (a service that cannot start ends the launcher only);
// registers the monitor step. -6 when the launcher cannot start.
int bluetooth_client_init(Framework &fw);
// The models that run the bluetooth service (and pair its remote).
bool bluetooth_service_product(int pid);
// Closes the list, hangs up the service's terminal and waits for the
// launcher to end.
int bluetooth_client_exit(Framework &fw);
// The /system entries (system_entries.cpp).
int system_getinfo(Framework &fw, const std::string &body, Json &reply);
// The /system getinfo answer of the dashboard as finished text (a
// TextEntry); false for every other request.
bool system_getinfo_text(Framework &fw, const std::string &body, std::string &text);
int system_setup(Framework &fw, const std::string &body, Json &reply);
// The group step of the /system entries: GROUP_UNKNOWN for a group the
// option does not know, else fn, an exception of which is answered with the
// status "00003" alone (the reply keeps what the handler had put in it).
int system_run_group(Json &req, Json &reply, bool setinfo, const std::function<int()> &fn);
// A /system group's handler, from the option's table of groups;
// GROUP_UNKNOWN for a group the option does not know.
int system_api_dispatch(Framework &fw, Json &req, Json &reply, bool setinfo);
// The /bluetooth route: forwards to the bluetooth service.
int bluetooth_entry(Framework &fw, const std::string &option, const std::string &body, std::string &reply_text);
// /file route (firmware upload). A fragment's bytes are written to the
// staging folder as they arrive, through the sink file_upload_sink gives the
// request before its body is read; all pending uploads together hold at most
// 300 MiB there, and one left unfinished goes a few minutes after its last
// byte.
void file_http_request(Framework &fw, const ApiHttpRequest &req, ApiHttpResponse &res);
std::shared_ptr<ApiFileSink> file_upload_sink(Framework &fw, const ApiHttpRequest &req);
// 1 for a name ending in ".img", 2 for ".zip" (the text from the last dot,
// case kept), 0 otherwise.
int is_update_file(const std::string &name);

// ---- Interface use, settings and sockets ------------------------------------
struct sockaddr_in;

// 1 when an IPv4 TCP socket of the device has the local port (in any
// state), 0 when none, -1 when /proc/net/tcp cannot be read.
int is_tcp_port_in_use(int port);
// The text read as a hexadecimal number; 0 when it starts with no hex digit.
unsigned int parseHex(const std::string &text);
// The first unsigned decimal number of the file; 0 when there is none.
uint64_t readU64File(const std::string &path);
// Receive and transmit rates of the interface in Mbit/s since the previous
// call for it (0 and 0 on the first call), from its statistics counters.
void get_net_speed(const char *ifname, double *rx, double *tx);
// The same for several interfaces at one time (rx[i], tx[i] for ifnames[i]).
void get_net_speeds(const char *const *ifnames, size_t count, double *rx, double *tx);
// Whether the wired LAN counts as connected: always true.
bool lan_link_connected();

// 0 for the text "+7" or "10" (a positive integer without leading zeros),
// -1 otherwise.
int is_positive_integer(const std::string &text);
// One "cpu" line of /proc/stat: "tot" for all CPUs, else the CPU number.
struct CpuStat {
    std::string name;
    uint32_t user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0, guest = 0,
             guest_nice = 0;
};
std::vector<CpuStat> read_proc_stat();
void *return_arg(void *p);

// Interface and route settings of an "eth..." interface (addresses in
// network byte order): 1 done (or attempted), 0 refused. On a host run they
// are written to commands.log as "ioctl(2) <request> <name> <value>" and
// answered from the command script instead of reaching the machine.
int set_if_mac(const char *ifname, const unsigned char *mac);
int set_if_ip(const char *ifname, uint32_t ip);
int set_if_netmask(const char *ifname, uint32_t mask);
int del_default_gateway(const char *ifname, uint32_t gateway);
int add_default_gateway(const char *ifname, uint32_t gateway);
int replace_default_gateway(const char *ifname, uint32_t old_gateway, uint32_t new_gateway);
// Queries of an "eth..." interface: 1 with the value, 0 otherwise.
int get_if_mac(const char *ifname, unsigned char *mac);
int get_if_ip(const char *ifname, uint32_t *ip);
int get_if_netmask(const char *ifname, uint32_t *mask);
int get_if_addr(const char *ifname, struct sockaddr_in *addr);
void print_if_flags(const char *ifname);
// Socket options: 1, or 0 after printing why.
int set_reuseaddr(int sock);
int set_udp_no_check(int sock);
int set_multicast_loop(int sock, int value);
int set_multicast_ttl(int sock, int value);
int bind_to_device(const char *ifname, int sock);
// IP_MULTICAST_IF, membership of the group on the interface address, then
// the TTL.
int join_multicast_group(int sock, uint32_t if_addr, uint32_t group, int ttl);

// A SIGALRM interval timer (one per process).
struct PosixTimer {
    struct sigaction action;
    struct sigaction previous_action;
    struct itimerval interval;
};
int timer_set_handler(PosixTimer *t, void (*handler)(int));
int timer_set_interval(PosixTimer *t, long seconds, long microseconds);
// Installs the handler and arms the timer; with block 1 never returns.
void timer_start(PosixTimer *t, int block);

// The IR remote's address (1..4), which its reader reads at every frame
// without the system guard: set by the remote's start and by /system
// "remote_ctrl".
int remote_ctrl_address();
void remote_ctrl_address_set(int addr);
// Device search on the LAN (multicast 224.170.1.242:21007). The start
// returns at once; the module answers and lists from 5 s later. The stop
// joins the receive thread.
int Start_DeviceSerach_Recv_Thr(Framework &fw);
void Exit_DeviceSerach_Recv_Thr();
// The module's copy of the serial number, name and web port (and product
// and work mode), read from the settings.
void device_search_refresh(Framework &fw);
// Sends a search request (once ready).
void send_device_serach_msg(Framework &fw);
// The devices that answered a request within the 5 s window, in the text
// order of their addresses; null before ready, during another list, or
// when none answered.
Json Get_Devices_Json(Framework &fw);
// The keepalive step of the fast monitor; returns at once.
void device_search_keepalive(Framework &fw);
// /system "device_search": "get_devices_list" answers data with the list.
// Runs outside the system guard.
int system_devices_funtion(Framework &fw, Json &req, Json &reply);
// Writes the device's local time as "shutdown_sys_time" of the hardware
// time file, unless the clock was never set.
void save_shutdown_sys_time();
// True when the rugged settings file on the USB disk differs from the
// settings last read from a file (a reboot then takes it over).
bool CheckRuggedUSBConfigIsNeedUpdata(ProductConfig *cfg);

// ---- the rugged edition's settings file (MERUDAX_SETTINGS.cfg) ----------
// The file lies on the SD card and the USB disk; a card is outside input:
// a link at the file's name is neither read nor written through.
struct RuggedCNF;
// Reads the SD card's or the USB disk's file into the record (the USB
// disk's wins) and puts the same content on both. -1 for no record, else 0.
int RuggedCNFLoad(RuggedCNF *cnf);
// Reads an INI file into the record (its values the defaults); in factory
// mode with `rewrite` 1 writes the file anew. The number of sections, or -1
// when it cannot be parsed.
int RuggedIniToCNF(const char *path, RuggedCNF *cnf, int rewrite);
// Writes the file from the record (its offset text normalised in place),
// replacing the file: 0, or -1 when it cannot be created.
int RuggedCNFToIni(const char *path, RuggedCNF *cnf);
// Takes every accepted value of `fresh` that differs into `cur` and sets
// cur->changed; logs each unless `quiet`. -1 for a missing record, else 0.
int DiffRuggedCfg(RuggedCNF *fresh, RuggedCNF *cur, int quiet);
// The record into, and out of, hardware.json's "rugged_cfg" object.
void SetJSONFileParam(Json &rugged_cfg, const RuggedCNF *cnf);
void GetJSONFileParam(const Json &rugged_cfg, RuggedCNF *cnf);
// Derives utc_offset_seconds from the offset text and the daylight flag.
void RuggedUtcOffsetParse(RuggedCNF *cnf);
void RuggedCNFPrint(const RuggedCNF *cnf);
// 0 when some mount point of the mount table begins with `path`, else -1.
int is_path_mounted(const char *path);
// Product 5's start-up in the Framework's construction: hardware.json's
// rugged_cfg, the files and the comparison; saves hardware.json when the
// files changed the settings. rugged_status_led, after the board's panel
// is up, then switches LED 1 on when they did.
int rugged_cnf_start(Framework &fw);
int rugged_status_led(Framework &fw);

// Sets the device clock to the first six fields (checked; years above 2037
// refused): 1 when set, 0 otherwise.
int setSystemTime(const SystemTime *t);
// The shutdown time saved, then the device time written into the RTC: 1
// when the RTC took it, 0 otherwise.
int rtc_save_system_time();
// The start-up restore: the RTC into the device clock, and when the clock
// was unset (a year before 2000) and the RTC cannot be read or stands
// before the saved shutdown time, that time (or 2024-02-01 01:01:01) into
// both.
void rtctime_to_sys();
// On a host, the zone of the root's /etc/localtime for this process (the C
// library would read the machine's); nothing on the device.
void system_zone_from_root();

