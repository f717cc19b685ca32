// The status LCD server: its one server object with the event queue, the
// display thread and its two loops, and the page builders the loops call.
#pragma once

#include "lcd_display.h"

#include "api_types.h"
#include "panel.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

class Framework;
struct ProductConfig;

class LcdServer {
  public:
    LcdServer();
    ~LcdServer();
    LcdServer(const LcdServer &) = delete;
    LcdServer &operator=(const LcdServer &) = delete;

    // -1 without a ProductConfig or a Framework; else sets the run flag and
    // starts the display thread (-1 and the flag cleared when it cannot).
    int init();

    // Read by the notifiers without the queue's lock.
    std::atomic<int> run{0};
    std::thread thread;

    // The event queue, each operation under the mutex.
    void push(std::string event);
    bool empty();
    // Copies the oldest event; false when there is none.
    bool front(std::string *event);
    void pop();
    // Copies and removes the oldest event in one step.
    bool take(std::string *event);
    void clear();

  private:
    std::deque<std::string> queue_;
    std::mutex mu_;
};

LcdServer &lcd_server();

// lcd_set_product_config, lcd_set_framework, lcd_start, lcd_stop and the
// notifiers are the subsystem's face (panel.h).

// The status word of the recorder and replay pages; true when it changed.
bool check_status_change(int *status);

// The page builders (display thread only).
void lcd_standby_disp();
void lcd_encoder_disp();
void lcd_decoder_disp();
void lcd_disk_disp();
// False when a value the event carries has the wrong type.
bool lcd_notify_disp(const Json &event);
void lcd_medi_disp();
void lcd_recoder_disp(int status, LcdStatusInfo *last, int partial);
void lcd_replay_disp(int status, LcdStatusInfo *last, int partial);
// The record loop's comparison record, built without events or drawing.
void lcd_compare_record(LcdStatusInfo *info);
// True when a field the record loop watches differs.
bool lcd_record_differs(const LcdStatusInfo &a, const LcdStatusInfo &b);

// What the builders and loops share.
Framework *lcd_framework();
ProductConfig *lcd_product_config();
// The address text is weak while it is empty, the product's default
// address or "---.---.---.---".
bool lcd_address_weak(const char *ip);
// Seconds of the board clock (the monotonic clock of the pages).
int lcd_monotonic_sec();
