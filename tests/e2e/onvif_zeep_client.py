#!/usr/bin/python3
"""An ONVIF client on the shared service descriptions (python3-zeep): logs in
by WS-Security, reads the device, its profiles and stream address, moves the
camera and answers what it saw as one JSON object on stdout.

    onvif_zeep_client.py WSDL_DIR PORT USER PASSWORD

The descriptions import four schemas from the web; this host fetches
nothing, so they are answered here by stubs holding what the ONVIF schema
names of them.
"""
import json
import sys
import time

from zeep import Client, Settings, xsd
from zeep.exceptions import Fault
from zeep.transports import Transport
from zeep.wsse.username import UsernameToken

STUBS = {
    "https://www.w3.org/2005/05/xmlmime":
        '<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" targetNamespace="http://www.w3.org/2005/05/xmlmime">'
        '<xs:attribute name="contentType" type="xs:string"/></xs:schema>',
    "https://www.w3.org/2003/05/soap-envelope":
        '<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" targetNamespace="http://www.w3.org/2003/05/soap-envelope">'
        '<xs:complexType name="Envelope"><xs:sequence><xs:any minOccurs="0" maxOccurs="unbounded" processContents="lax"/>'
        '</xs:sequence></xs:complexType><xs:complexType name="Fault"><xs:sequence>'
        '<xs:any minOccurs="0" maxOccurs="unbounded" processContents="lax"/></xs:sequence></xs:complexType></xs:schema>',
    "http://docs.oasis-open.org/wsn/b-2.xsd":
        '<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" targetNamespace="http://docs.oasis-open.org/wsn/b-2">'
        '<xs:complexType name="FilterType"><xs:sequence><xs:any minOccurs="0" maxOccurs="unbounded" processContents="lax"/>'
        '</xs:sequence></xs:complexType><xs:complexType name="NotificationMessageHolderType"><xs:sequence>'
        '<xs:any minOccurs="0" maxOccurs="unbounded" processContents="lax"/></xs:sequence></xs:complexType></xs:schema>',
    "https://www.w3.org/2004/08/xop/include":
        '<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" targetNamespace="http://www.w3.org/2004/08/xop/include">'
        '<xs:element name="Include"><xs:complexType><xs:attribute name="href" type="xs:anyURI"/></xs:complexType>'
        '</xs:element></xs:schema>',
}


class LocalTransport(Transport):
    def load(self, url):
        if url in STUBS:
            return STUBS[url].encode()
        if url.startswith(("http://", "https://")):
            raise RuntimeError("no fetching from the web: " + url)
        return super().load(url)


def service(wsdl, binding, address, wsse):
    client = Client(wsdl, transport=LocalTransport(), wsse=wsse, settings=Settings(strict=False))
    return client.create_service(binding, address)


def fault_of(call):
    try:
        call()
    except Fault as f:
        return f.message
    return None


def fault_detail(call):
    """The text of a fault's detail element, or None when the call passed."""
    try:
        call()
    except Fault as f:
        return "".join(f.detail.itertext()) if f.detail is not None else ""
    return None


STARTED = time.time()


def step(what):
    """Where the client is, on standard error: a failed run shows where its time went."""
    print("%.1f s: %s" % (time.time() - STARTED, what), file=sys.stderr, flush=True)


def main():
    wsdl_dir, port, user, password = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    base = "http://127.0.0.1:%d/onvif/" % port
    login = UsernameToken(user, password, use_digest=True)
    dev_wsdl = wsdl_dir + "/ver10/device/wsdl/devicemgmt.wsdl"
    out = {}
    step("reading the device service")
    dev = service(dev_wsdl, "{http://www.onvif.org/ver10/device/wsdl}DeviceBinding", base + "device_service", login)
    info = dev.GetDeviceInformation()
    out["model"] = info.Model
    out["scopes"] = len(dev.GetScopes())
    step("reading the media service")
    media = service(wsdl_dir + "/ver10/media/wsdl/media.wsdl", "{http://www.onvif.org/ver10/media/wsdl}MediaBinding",
                    base + "media_service", login)
    out["profiles"] = [p.token for p in media.GetProfiles()]
    out["uri"] = media.GetStreamUri(StreamSetup={"Stream": "RTP-Unicast", "Transport": {"Protocol": "RTSP"}},
                                    ProfileToken="MainProfileToken").Uri
    step("reading the PTZ service")
    ptz = service(wsdl_dir + "/ver20/ptz/wsdl/ptz.wsdl", "{http://www.onvif.org/ver20/ptz/wsdl}PTZBinding",
                  base + "PTZ", login)
    step("moving")
    start = ptz.GetStatus(ProfileToken="MainProfileToken").Position.PanTilt.x
    ptz.ContinuousMove(ProfileToken="MainProfileToken", Velocity={"PanTilt": {"x": 1.0, "y": 0.0}})
    moved = start
    deadline = time.time() + 30
    while moved == start and time.time() < deadline:
        time.sleep(0.2)
        moved = ptz.GetStatus(ProfileToken="MainProfileToken").Position.PanTilt.x
    ptz.Stop(ProfileToken="MainProfileToken")
    out["pan_before"], out["pan_moving"] = start, moved
    step("presets and nodes")
    ptz.SetPreset(ProfileToken="MainProfileToken", PresetName="5")
    out["presets"] = [p.token for p in ptz.GetPresets(ProfileToken="MainProfileToken")]
    out["node_fault"] = fault_of(lambda: ptz.GetNode(NodeToken="bad"))
    out["node"] = ptz.GetNode(NodeToken="PTZNode_Channel1").token
    out["absolute_fault"] = fault_of(lambda: ptz.AbsoluteMove(ProfileToken="MainProfileToken", Position=xsd.SkipValue))
    out["absolute_fault_detail"] = fault_detail(
        lambda: ptz.AbsoluteMove(ProfileToken="MainProfileToken", Position=xsd.SkipValue))
    node3 = ptz.GetNode(NodeToken="PTZ_nd_token3")
    out["node3"] = [node3.token, node3.Name]

    step("capabilities, scopes and DNS")
    # The capabilities a category asks for, by the blocks the answer holds.
    def blocks(category):
        caps = dev.GetCapabilities(Category=[category])  # an empty record reads as None
        return sorted(k for k in ("Analytics", "Device", "Events", "Imaging", "Media", "PTZ")
                      if caps is not None and caps[k] is not None)
    out["caps_media"] = blocks("Media")
    out["caps_analytics"] = blocks("Analytics")

    dev.SetScopes(Scopes=["onvif://www.onvif.org/location/city/Berlin", "odm:name:Cam7"])
    out["scopes_set"] = sorted(s.ScopeItem.split("/", 3)[3] for s in dev.GetScopes()
                               if "/location/" in s.ScopeItem or "/name/" in s.ScopeItem)
    dns = dev.GetDNS()
    out["dns_dhcp"] = bool(dns.FromDHCP)
    out["dns"] = [a.IPv4Address for a in (dns.DNSFromDHCP if dns.FromDHCP else dns.DNSManual)]

    step("reading the imaging service")
    imaging = service(wsdl_dir + "/ver20/imaging/wsdl/imaging.wsdl",
                      "{http://www.onvif.org/ver20/imaging/wsdl}ImagingBinding", base + "image_service", login)
    imaging.SetImagingSettings(VideoSourceToken="VideoSourceToken",
                               ImagingSettings={"Exposure": {"Mode": "AUTO", "Iris": 3.0}})
    exposure = imaging.GetImagingSettings(VideoSourceToken="VideoSourceToken").Exposure
    out["iris"] = [exposure.Mode, exposure.Iris]
    step("a wrong password")
    wrong = service(dev_wsdl, "{http://www.onvif.org/ver10/device/wsdl}DeviceBinding", base + "device_service",
                    UsernameToken(user, password + "x", use_digest=True))
    out["wrong_password"] = fault_of(lambda: wrong.GetDeviceInformation())
    step("done")
    print(json.dumps(out))


main()
