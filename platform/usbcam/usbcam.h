// A USB camera on the device's host port, and its microphone, as the media
// player calls them: the camera node's system calls with the kernel's V4L2
// records (linux/videodev2.h), the picture and the sound as demuxer inputs,
// and the sound cards' walk, names and parameter probe.
//
// On the device these are the system calls on /dev/uvcN, the demuxer
// library's v4l2 and alsa inputs and the ALSA library. On this host a camera
// is a description <root>/dev/uvcN (JSON, written by `usbcam plug`; see
// usbcam_desc.h for its keys), its pictures a FIFO
// <root>/sim/usbcam/uvcN.video and its microphone <root>/sim/usbcam/uvcN.pcm
// (s16le). Removing the description unplugs the camera.
#pragma once

#include <cstddef>
#include <poll.h>
#include <string>
#include <sys/types.h>

#include <linux/videodev2.h>

struct AVFormatContext;
struct AVDictionary;

// A node of the device ("/dev/uvc0"). A descriptor (a real one, reserved
// for the node) or -1 with errno set: ENOENT when no camera is plugged
// there, ENODEV when its description is not one.
int usbcam_open(const char *path, int flags);
int usbcam_close(int fd);
// The capture requests of V4L2; -1 with errno as the kernel sets it (EINVAL
// past the end of an enumeration, EAGAIN for a dequeue with nothing ready).
int usbcam_ioctl(int fd, unsigned long request, void *arg);
void *usbcam_mmap(void *addr, size_t length, int prot, int flags, int fd, off_t offset);
int usbcam_munmap(void *addr, size_t length);
// poll() over camera descriptors only (others report POLLNVAL): readable
// while streaming when a picture is due.
int usbcam_poll(struct pollfd *fds, nfds_t nfds, int timeout_ms);

// The camera's picture as a demuxer input, opened like avformat_open_input
// with the v4l2 options "input_format", "video_size" ("W*H") and
// "framerate". *ctx may hold an allocated context: a read waits for the
// camera's bytes while its interrupt callback lets it (a picture is never
// cut in two), and ends with AVERROR_EOF when the camera is unplugged.
// 0 or a negative AVERROR.
int usbcam_video_open(AVFormatContext **ctx, const char *node, AVDictionary **options);
// The microphone of an ALSA device name ("hw:N") with the alsa options
// "sample_rate", "channels" (and "period_size", "sample_fmt",
// "buffer_size", which change nothing here).
int usbcam_audio_open(AVFormatContext **ctx, const char *alsa_name, AVDictionary **options);
// Closes either input and sets *ctx to null.
void usbcam_input_close(AVFormatContext **ctx);

// The sound cards, as snd_card_next walks them: *card -1 starts, -1 after
// the last. 0, or negative on error.
int usbcam_card_next(int *card);
// A card's short and long name; negative when the card does not exist.
int usbcam_card_names(int card, std::string *name, std::string *longname);

// The parameter space of a capture device ("hw:N"), as the ALSA hardware
// parameters describe it.
struct UsbcamPcmSpace {
    bool s16le;
    unsigned rate_min, rate_max;
    unsigned channels_min, channels_max;
};
// Opens a capture device's parameter space: a handle >= 0 or negative.
int usbcam_pcm_open(const char *name, UsbcamPcmSpace *space);
// Whether the device captures s16le at `channels` and `rate` (0 rate: any
// rate of that channel count).
bool usbcam_pcm_test(int handle, unsigned channels, unsigned rate);
void usbcam_pcm_close(int handle);
