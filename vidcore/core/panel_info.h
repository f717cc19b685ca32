// The status block that the Framework copies out for the front panels, the
// status monitors and the video bridge chip manager; the rugged edition's
// overlay texts that the recorder's OSD thread hands to the panel's OSD.
#pragma once

#include <cstdint>
#include <pthread.h>

// What the bridge chips report of the video input.
struct BridgeInputFormat {
    int present;      // 1 while an input signal is detected
    int width;
    int height;       // processed input height in lines
    float fps;
    int interlaced;
    int hdcp;
    int audio_rate;   // Hz; 0 or less when none is reported
    int audio_channels;
    int fix;          // 1 outside the 2160p/1080p/1080i/720p families
    int supported;    // 0 when the format is "Not Support"
    char format[32];  // "1080p60", or "Not Support"
};

struct PanelInfo {
    // Output format, from the video output entry whose switch is 1.
    int width;
    int height;
    int fps;
    int interlaced;
    int sdi_level_a;
    BridgeInputFormat input; // written by the bridge chip manager
    // Descriptors of the bridge chips (-1 while closed).
    int lt6911_fd;
    int lt8619c_fd;
    int lt9211c_fd;
    int gv7601_spi;
    int sdi_tx_spi;
    int loop_out_switch;
    int product_id;
    int work_mode; // 1 decoder
    int api_port;  // ports.http of network_setup.json
    pthread_t thread;
    uint8_t running;
    uint8_t reconfigure; // raised when the output format changes
    int edid_mode;
    int sdi_direct;
    int single_clock_select;
    int aux_i2c_bus;
    int lt6911_i2c_bus;
    int kx480_board;
    int output_mode; // lowpower_mode.mode_id
};

// The rugged edition's overlay texts (date/time, GPS, IMU; 64 bytes each).
struct OsdRuggedText {
    char timer[64];
    char gps[64];
    char imu[64];
};
