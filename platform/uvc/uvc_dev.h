// The UVC gadget's video device as the webcam output calls it: open, close,
// ioctl, mmap, munmap and select, with the kernel's own records
// (linux/videodev2.h, linux/usb/g_uvc.h, linux/usb/video.h).
//
// On the device these are the system calls on the gadget's video node. On
// this host the node (/dev/video4 below the working root) is served by an
// in-process model of the kernel's UVC gadget function, and the USB side of
// the gadget is a unix socket (<root>/tmp/uvc_usb.sock) that a USB host
// program connects to while the node is open: see uvc_host.h.
#pragma once

#include <cstddef>
#include <sys/select.h>
#include <sys/time.h>
#include <sys/types.h>

#include <linux/usb/g_uvc.h>
#include <linux/usb/video.h>
#include <linux/videodev2.h>

// A device path of the device's file system ("/dev/video4"), resolved below
// the working root. A descriptor (a real one, reserved for the node) or -1
// with errno set (ENOENT when the node is missing).
int uvc_dev_open(const char *path, int flags);
int uvc_dev_close(int fd);
// The V4L2 and UVC gadget requests the output uses; -1 with errno as the
// kernel sets it.
int uvc_dev_ioctl(int fd, unsigned long request, void *arg);
void *uvc_dev_mmap(void *addr, size_t length, int prot, int flags, int fd, off_t offset);
int uvc_dev_munmap(void *addr, size_t length);
// select() over the node's descriptors (only those: any other descriptor in
// the sets fails with EBADF): exceptional when an event is pending, writable
// when an output buffer is free. The time-out is honoured and, as Linux
// does, left holding the time not slept.
int uvc_dev_select(int nfds, fd_set *readfds, fd_set *writefds, fd_set *exceptfds, struct timeval *timeout);
