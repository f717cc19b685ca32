# Plays a URL with GStreamer's playbin (video only, unsynchronised) until it
# has decoded N pictures; prints how many it decoded and their size, and
# exits 0 only when N came. A pipeline error ends it at once.
#   /usr/bin/python3 gst_decode.py URI N
import sys
import gi
gi.require_version("Gst", "1.0")
from gi.repository import GLib, Gst
Gst.init(None)
uri, want = sys.argv[1], int(sys.argv[2])
play = Gst.ElementFactory.make("playbin")
play.set_property("uri", uri)
play.set_property("flags", 1)
sink = Gst.ElementFactory.make("fakesink")
sink.set_property("signal-handoffs", True)
sink.set_property("sync", False)
play.set_property("video-sink", sink)
play.set_property("audio-sink", Gst.ElementFactory.make("fakesink"))
loop = GLib.MainLoop()
state = {"n": 0, "rc": 1, "size": ""}
def handoff(s, buf, pad):
    state["n"] += 1
    if state["n"] == 1:
        st = pad.get_current_caps().get_structure(0)
        state["size"] = "%dx%d" % (st.get_value("width"), st.get_value("height"))
    if state["n"] == want:
        state["rc"] = 0
        GLib.idle_add(loop.quit)
sink.connect("handoff", handoff)
bus = play.get_bus()
bus.add_signal_watch()
def message(bus, m):
    if m.type == Gst.MessageType.ERROR:
        print("ERROR", m.parse_error())
        loop.quit()
bus.connect("message", message)
play.set_state(Gst.State.PLAYING)
loop.run()
play.set_state(Gst.State.NULL)
print("decoded %d pictures of %s" % (min(state["n"], want), state["size"]))
sys.exit(state["rc"])
