// GPIO, I2C and SPI access: the layer every board driver stands on.
//
// GPIO lines are the kernel's sysfs lines, kept open in one process-wide
// table; I2C chips are i2c-dev nodes with the slave address set; SPI chips
// are spidev nodes. Everything goes through the board access seam
// (board_io.h), paths through fs_path().
#pragma once

#include <cstdint>

// ---- GPIO table ----
int gpio_table_init();
int gpio_table_deinit();
// The line's value file descriptor (negative when the open failed).
int gpio_request(int gpio, const char *direction);
int gpio_release(int gpio);
int gpio_set_value(int gpio, int value);
// 0 with the level in *value; -1 (value untouched) when the line is not
// in the table or cannot be read.
int gpio_get_value(int gpio, int *value);
int gpio_write_fd(int fd, int value);
int gpio_read_fd(int fd, int *value);
// Drives a line without the table.
int gpio_set_direct(int gpio, int value, const char *direction);
// Reads a line without the table; direction: a buffer of at least 11 chars.
int gpio_read_state(int gpio, int *value, char *direction);

// ---- I2C ----
int i2c_open_device(const char *path, int address);
void i2c_close_device(int fd);
int i2c_read_byte_data(int fd, int reg);
int i2c_write_byte_data(int fd, int reg, int value);
int i2c_read_byte_data_at(int fd, int address, int reg);
int i2c_write_byte_data_at(int fd, int address, int reg, int value);
int i2c_read_block(int fd, int reg, uint8_t *buf, int len);
int i2c_write_block(int fd, int reg, const uint8_t *data, int len);
int i2c_reg_read_once(int bus, int address, int reg);
int i2c_reg_write_once(int bus, int address, int reg, int value);
// Sleeps on the board clock.
void msleep(int ms);

// ---- SPI ----
struct SpiOptions {
    uint32_t mode;
    uint8_t bits;
    uint32_t speed_hz;
    uint16_t delay_us;
};
// The stepper chips' options: mode 0x0F, 8 bits, 200 kHz, no delay.
SpiOptions spi_default_options();
// Replaces the process-wide options that later opens take.
void spi_set_options(uint32_t mode, uint8_t bits, uint32_t speed_hz, uint16_t delay_us);
SpiOptions spi_current_options();
// Opens with the process-wide options; the descriptor keeps them for its
// transfers, whatever is set later.
int spi_open(const char *path);
// Opens with the given options (the stepper chips pass the defaults).
int spi_open_with(const char *path, const SpiOptions &options);
void spi_close(int fd);
int spi_transfer(int fd, const uint8_t *tx, uint8_t *rx, int len);
// The stepper chips' three-byte register frame; 0 without a transfer for
// a descriptor of 0 or less.
int spi_reg_write(int fd, int reg, int value);
