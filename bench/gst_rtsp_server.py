#!/usr/bin/python3
"""Reference RTSP server for rtsp_bench: GStreamer's RTSP server serving one
live H.264 stream (a moving test pattern, busy enough for the encoder to
reach its bitrate; x264 at the given size, rate and bitrate)
on 127.0.0.1, one shared pipeline for every client, as vidcore serves one
encoder to all its clients.

usage: gst_rtsp_server.py PORT WIDTH HEIGHT FPS BITRATE_KBPS KEYINT [CLIP [audio]]
With CLIP (an MPEG-TS file of H.264 at that size and rate) it encodes
nothing: the clip's video is served as it is, at its own pace, from its
start for each new set of clients; with "audio" the clip's AAC is served
beside it, as a player that shows and sounds a source needs.
Prints "ready rtsp://127.0.0.1:PORT/live" once it listens; ends on SIGTERM.
"""
import signal
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtspServer  # noqa: E402


def main():
    if len(sys.argv) not in (7, 8, 9) or (len(sys.argv) == 9 and sys.argv[8] != "audio"):
        print(__doc__, file=sys.stderr)
        return 2
    port, width, height, fps, kbps, keyint = (int(a) for a in sys.argv[1:7])
    clip = sys.argv[7] if len(sys.argv) >= 8 else None
    audio = len(sys.argv) == 9
    Gst.init(None)
    encoder = "x264enc tune=zerolatency speed-preset=ultrafast bitrate=%d key-int-max=%d" % (kbps, keyint)
    if Gst.ElementFactory.find("x264enc") is None:
        print("x264enc missing (gstreamer1.0-plugins-ugly); using openh264enc", file=sys.stderr)
        encoder = "openh264enc bitrate=%d gop-size=%d" % (kbps * 1000, keyint)
    launch = (
        "( videotestsrc is-live=true pattern=smpte horizontal-speed=8 ! video/x-raw,width=%d,height=%d,framerate=%d/1 "
        "! %s ! rtph264pay name=pay0 pt=96 config-interval=-1 )"
        % (width, height, fps, encoder)
    )
    if clip:
        # identity sync=true holds each buffer to its time on the clock:
        # the file is read as fast as a live source delivers.
        launch = (
            "( filesrc location=%s ! tsdemux name=d ! %sh264parse config-interval=-1 ! identity sync=true "
            "! rtph264pay name=pay0 pt=96 config-interval=-1 %s)"
            % (
                clip,
                "queue ! " if audio else "",
                "d. ! queue ! aacparse ! identity sync=true ! rtpmp4gpay name=pay1 pt=97 " if audio else "",
            )
        )
    server = GstRtspServer.RTSPServer()
    server.set_address("127.0.0.1")
    server.set_service(str(port))
    factory = GstRtspServer.RTSPMediaFactory()
    factory.set_launch(launch)
    factory.set_shared(True)
    server.get_mount_points().add_factory("/live", factory)
    if server.attach(None) == 0:
        print("cannot listen on port %d" % port, file=sys.stderr)
        return 1
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGINT, loop.quit)
    print("ready rtsp://127.0.0.1:%d/live" % port, flush=True)
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
