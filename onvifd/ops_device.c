/* The device service's operations that do work. */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "ops.h"
#include "server.h"
#include "vc.h"

/* The two tables are read by the same index, so a service added to one needs its path at the same
   place in the other, and the count of 4 raised in the allocation, the size field and the loop. */
int __tds__GetServices(struct soap *soap, struct _tds__GetServices *req, struct _tds__GetServicesResponse *res) {
  (void)req;
  static const char *const ns[] = {"http://www.onvif.org/ver10/device/wsdl", "http://www.onvif.org/ver10/media/wsdl",
                                   "http://www.onvif.org/ver10/imaging/wsdl", "http://www.onvif.org/ver20/ptz/wsdl"};
  static const char *const paths[] = {"/onvif/device_service", "/onvif/media_service", "/onvif/image_service",
                                      "/onvif/PTZ"};
  res->Service = ONVIF_NEWN(soap, struct tds__Service, 4);
  if (!res->Service) return SOAP_EOM;
  res->__sizeService = 4;
  for (int i = 0; i < 4; i++) {
    /* Points at the static string, which outlives the request; the cast only drops const to fit
       the generated field. */
    res->Service[i].Namespace = (char *)ns[i];
    res->Service[i].XAddr = onvifd_xaddr(soap, paths[i]);
    res->Service[i].Version = ONVIF_NEW(soap, struct tt__OnvifVersion);
    if (res->Service[i].Version) {
      res->Service[i].Version->Major = 1;
      res->Service[i].Version->Minor = 10;
    }
  }
  return SOAP_OK;
}

/* Fills a fixed description; only the service address depends on the request. Members not set here
   stay zero from ONVIF_NEW, so optional ones are left out of the answer and plain booleans read as
   false. */
static struct tt__DeviceCapabilities *device_caps(struct soap *soap) {
  struct tt__DeviceCapabilities *d = ONVIF_NEW(soap, struct tt__DeviceCapabilities);
  d->XAddr = onvifd_xaddr(soap, "/onvif/device_service");
  struct tt__NetworkCapabilities *n = d->Network = ONVIF_NEW(soap, struct tt__NetworkCapabilities);
  n->IPFilter = onvifd_bool(soap, 0);
  n->ZeroConfiguration = onvifd_bool(soap, 0);
  n->IPVersion6 = onvifd_bool(soap, 0);
  n->DynDNS = onvifd_bool(soap, 0);
  n->Extension = ONVIF_NEW(soap, struct tt__NetworkCapabilitiesExtension);
  n->Extension->Dot11Configuration = onvifd_bool(soap, 0);
  struct tt__SystemCapabilities *s = d->System = ONVIF_NEW(soap, struct tt__SystemCapabilities);
  s->DiscoveryResolve = s->DiscoveryBye = s->RemoteDiscovery = xsd__boolean__true_;
  s->__sizeSupportedVersions = 1;
  s->SupportedVersions = ONVIF_NEW(soap, struct tt__OnvifVersion);
  s->SupportedVersions->Major = 1;
  s->SupportedVersions->Minor = 10;
  s->Extension = ONVIF_NEW(soap, struct tt__SystemCapabilitiesExtension);
  s->Extension->HttpFirmwareUpgrade = onvifd_bool(soap, 1);
  s->Extension->HttpSystemBackup = onvifd_bool(soap, 1);
  s->Extension->HttpSupportInformation = onvifd_bool(soap, 1);
  s->Extension->HttpSystemLogging = onvifd_bool(soap, 0);
  d->IO = ONVIF_NEW(soap, struct tt__IOCapabilities);
  d->IO->InputConnectors = onvifd_int(soap, 1);
  d->IO->RelayOutputs = onvifd_int(soap, 1);
  d->Security = ONVIF_NEW(soap, struct tt__SecurityCapabilities);
  d->Security->Extension = ONVIF_NEW(soap, struct tt__SecurityCapabilitiesExtension);
  d->Security->Extension->Extension = ONVIF_NEW(soap, struct tt__SecurityCapabilitiesExtension2);
  return d;
}

int __tds__GetCapabilities(struct soap *soap, struct _tds__GetCapabilities *req,
                           struct _tds__GetCapabilitiesResponse *res) {
  /* A request that names no category gets all of them. Of a longer list only the first entry
     counts: Media followed by PTZ is answered with Media alone. */
  enum tt__CapabilityCategory cat = tt__CapabilityCategory__All;
  if (req && req->__sizeCategory > 0 && req->Category) cat = req->Category[0];
  struct tt__Capabilities *c = res->Capabilities = ONVIF_NEW(soap, struct tt__Capabilities);
  if (!c) return SOAP_EOM;
  int all = cat == tt__CapabilityCategory__All;
  if (all || cat == tt__CapabilityCategory__Device) c->Device = device_caps(soap);
  if (all || cat == tt__CapabilityCategory__Events) {
    c->Events = ONVIF_NEW(soap, struct tt__EventCapabilities);
    c->Events->XAddr = onvifd_xaddr(soap, "/onvif/event_service");
    c->Events->WSSubscriptionPolicySupport = c->Events->WSPullPointSupport = xsd__boolean__true_;
  }
  if (all || cat == tt__CapabilityCategory__Imaging) {
    c->Imaging = ONVIF_NEW(soap, struct tt__ImagingCapabilities);
    c->Imaging->XAddr = onvifd_xaddr(soap, "/onvif/image_service");
  }
  if (all || cat == tt__CapabilityCategory__Media) {
    c->Media = ONVIF_NEW(soap, struct tt__MediaCapabilities);
    c->Media->XAddr = onvifd_xaddr(soap, "/onvif/media_service");
    c->Media->StreamingCapabilities = ONVIF_NEW(soap, struct tt__RealTimeStreamingCapabilities);
    c->Media->StreamingCapabilities->RTPMulticast = onvifd_bool(soap, 0);
    /* gSOAP writes an underscore of an XML name as _USCORE, so this member is RTP_TCP and the next
       one RTP_RTSP_TCP. */
    c->Media->StreamingCapabilities->RTP_USCORETCP = onvifd_bool(soap, 1);
    c->Media->StreamingCapabilities->RTP_USCORERTSP_USCORETCP = onvifd_bool(soap, 1);
  }
  if (all || cat == tt__CapabilityCategory__PTZ) {
    c->PTZ = ONVIF_NEW(soap, struct tt__PTZCapabilities);
    c->PTZ->XAddr = onvifd_xaddr(soap, "/onvif/PTZ");
  }
  return SOAP_OK;
}

/* Returns a copy in the request's context, at most 31 characters long, because the reply tree is
   deleted before the answer is written out. */
static char *attr_or_unknown(struct soap *soap, const cJSON *sys, const char *key) {
  const char *v = vc_str(sys, key, NULL);
  return onvifd_cut(soap, v ? v : "Unknown", 31);
}

int __tds__GetDeviceInformation(struct soap *soap, struct _tds__GetDeviceInformation *req,
                                struct _tds__GetDeviceInformationResponse *res) {
  (void)req;
  cJSON *reply = vc_get_sys_all_info();
  /* The cJSON lookups accept NULL, so a missing reply, a missing data object and a missing
     sys_attr all end in the else branch without checks of their own. */
  const cJSON *sys = cJSON_GetObjectItemCaseSensitive(cJSON_GetObjectItemCaseSensitive(reply, "data"), "sys_attr");
  if (cJSON_IsObject(sys)) {
    res->Manufacturer = attr_or_unknown(soap, sys, "manufacturer");
    res->Model = attr_or_unknown(soap, sys, "model");
    res->FirmwareVersion = attr_or_unknown(soap, sys, "firmware_version");
    res->SerialNumber = attr_or_unknown(soap, sys, "SN");
    res->HardwareId = attr_or_unknown(soap, sys, "hardware_version");
  } else {
    /* Without sys_attr all five fields are empty strings, while a single missing key inside it
       reads "Unknown". The literals need no copy, as nothing in the tree is used here. */
    res->Manufacturer = res->Model = res->FirmwareVersion = res->SerialNumber = res->HardwareId = "";
  }
  cJSON_Delete(reply);
  return SOAP_OK;
}

/* struct tm counts years from 1900 and months from 0: tm_year 124 with tm_mon 0 becomes year 2024,
   month 1. */
static struct tt__DateTime *date_time(struct soap *soap, const struct tm *tm) {
  struct tt__DateTime *dt = ONVIF_NEW(soap, struct tt__DateTime);
  dt->Date = ONVIF_NEW(soap, struct tt__Date);
  dt->Time = ONVIF_NEW(soap, struct tt__Time);
  dt->Date->Year = tm->tm_year + 1900;
  dt->Date->Month = tm->tm_mon + 1;
  dt->Date->Day = tm->tm_mday;
  dt->Time->Hour = tm->tm_hour;
  dt->Time->Minute = tm->tm_min;
  dt->Time->Second = tm->tm_sec;
  return dt;
}

int __tds__GetSystemDateAndTime(struct soap *soap, struct _tds__GetSystemDateAndTime *req,
                                struct _tds__GetSystemDateAndTimeResponse *res) {
  (void)req;
  struct tt__SystemDateTime *s = res->SystemDateAndTime = ONVIF_NEW(soap, struct tt__SystemDateTime);
  if (!s) return SOAP_EOM;
  s->DateTimeType = tt__SetDateTimeType__NTP;
  s->DaylightSavings = xsd__boolean__true_;
  /* Clients date their login tokens by the device's UTC time. */
  time_t now = time(NULL);
  struct tm tm;
  /* The _r form fills the local tm, so requests served at the same time do not share gmtime's
     static buffer. */
  gmtime_r(&now, &tm);
  s->UTCDateTime = date_time(soap, &tm);
  return SOAP_OK;
}

/* Hard and soft differ only in the line printed; both lead to the same vc_factory_reset call, and
   a missing request is logged as soft. */
int __tds__SetSystemFactoryDefault(struct soap *soap, struct _tds__SetSystemFactoryDefault *req,
                                   struct _tds__SetSystemFactoryDefaultResponse *res) {
  (void)soap;
  (void)res;
  printf(req && req->FactoryDefault == tt__FactoryDefaultType__Hard ? "hard reset \n" : "soft reset \n");
  vc_factory_reset();
  return SOAP_OK;
}

int __tds__SystemReboot(struct soap *soap, struct _tds__SystemReboot *req, struct _tds__SystemRebootResponse *res) {
  (void)soap;
  (void)req;
  (void)res;
  vc_reboot();
  return SOAP_OK;
}

/* Puts the ONVIF prefix before the formatted path and stores a copy in the context. fmt must be
   one of the caller's own literals; text from the device goes in as value, so a percent sign in a
   name is not read as a format. For a fmt without %s the value is ignored. */
static void scope(struct soap *soap, struct tt__Scope *s, enum tt__ScopeDefinition def, const char *fmt,
                  const char *value) {
  char buf[100], path[100];
  snprintf(path, sizeof path, fmt, value ? value : "");
  /* sizeof the prefix counts its terminator: 100 - 23 leaves 77 characters of path, which with the
     22 of the prefix make 99 and keep the last byte for the terminator. */
  snprintf(buf, sizeof buf, "%s%.*s", ONVIF_SCOPE_PREFIX, (int)(sizeof buf - sizeof ONVIF_SCOPE_PREFIX), path);
  s->ScopeDef = def;
  s->ScopeItem = onvifd_cut(soap, buf, 99);
}

int __tds__GetScopes(struct soap *soap, struct _tds__GetScopes *req, struct _tds__GetScopesResponse *res) {
  (void)req;
  cJSON *reply = vc_get_sys_all_info();
  /* The count 7 stands here, in __sizeScopes and in the indexes below; a new scope changes all
     three. */
  res->Scopes = ONVIF_NEWN(soap, struct tt__Scope, 7);
  if (!res->Scopes) {
    cJSON_Delete(reply);
    return SOAP_EOM;
  }
  res->__sizeScopes = 7;
  struct tt__Scope *s = res->Scopes;
  scope(soap, &s[0], tt__ScopeDefinition__Fixed, "type/Network_Video_Transmitter", NULL);
  scope(soap, &s[1], tt__ScopeDefinition__Configurable, "Profile/Streaming", NULL);
  scope(soap, &s[2], tt__ScopeDefinition__Configurable, "Profile/Q/Operational", NULL);
  scope(soap, &s[3], tt__ScopeDefinition__Configurable, "hardware/HD1080P", NULL);
  /* vc_str takes a path of keys closed by NULL. Without a device name the scope ends in "name/". */
  scope(soap, &s[4], tt__ScopeDefinition__Fixed, "name/%s", vc_str(reply, "data", "sys_attr", "device_name", NULL));
  /* The factory location while vidcore names none, as the Probe answer
   * has it. */
  const char *country = vc_str(reply, "data", "location", "country", NULL);
  const char *city = vc_str(reply, "data", "location", "city", NULL);
  /* An empty string is replaced like a missing one. The reply is deleted only after this and the
     next call, since scope makes the copies that the answer keeps. */
  scope(soap, &s[5], tt__ScopeDefinition__Configurable, "location/country/%s", country && *country ? country : "China");
  scope(soap, &s[6], tt__ScopeDefinition__Configurable, "location/city/%s", city && *city ? city : "ShangHai");
  cJSON_Delete(reply);
  return SOAP_OK;
}

/* Picks city, country and name out of the scope texts and sends on only what was found; other
   scopes are passed over without an error. When a kind occurs twice the last one wins. */
int __tds__SetScopes(struct soap *soap, struct _tds__SetScopes *req, struct _tds__SetScopesResponse *res) {
  (void)soap;
  (void)res;
  const char *city = NULL, *country = NULL, *name = NULL;
  for (int i = 0; req && i < req->__sizeScopes; i++) {
    const char *s = req->Scopes[i];
    if (!s) continue;
    const char *p;
    /* The value is what follows "city/": a scope ending in location/city/Berlin gives "Berlin". It
       points into the request's own text, not a copy, so it is good only as long as the request. */
    if ((p = strstr(s, "location/city")) && (p = strstr(p, "city/"))) city = strstr(s, "city/") + 5;
    if ((p = strstr(s, "location/country")) && (p = strstr(p, "country/"))) country = strstr(s, "country/") + 8;
    /* 9 is the length of "odm:name:". */
    if ((p = strstr(s, "odm:name:"))) name = p + 9;
  }
  if (name) vc_set_device_name(name);
  /* Either argument may be NULL here, when the request named just the other one. */
  if (city || country) vc_set_location(city, country);
  return SOAP_OK;
}

/* Answers an empty list without asking for the accounts, so no user name leaves the device this
   way. */
int __tds__GetUsers(struct soap *soap, struct _tds__GetUsers *req, struct _tds__GetUsersResponse *res) {
  (void)soap;
  (void)req;
  res->__sizeUser = 0;
  return SOAP_OK;
}

/* Only the JSON number 1 means on. A missing reply or key, the text "1" and a JSON true all count
   as off. */
static int dhcp_on(const cJSON *lan) {
  const cJSON *v = cJSON_GetObjectItemCaseSensitive(cJSON_GetObjectItemCaseSensitive(lan, "data"), "ip_dhcp_switch");
  return cJSON_IsNumber(v) && v->valuedouble == 1;
}

/* Both replies are fetched before the allocation and deleted on one common way out, so a failed
   allocation leaks neither. */
int __tds__GetHostname(struct soap *soap, struct _tds__GetHostname *req, struct _tds__GetHostnameResponse *res) {
  (void)req;
  cJSON *sys = vc_get_sys_all_info();
  cJSON *lan = vc_get_lan_info();
  struct tt__HostnameInformation *h = res->HostnameInformation = ONVIF_NEW(soap, struct tt__HostnameInformation);
  if (h) {
    h->FromDHCP = dhcp_on(lan) ? xsd__boolean__true_ : xsd__boolean__false_;
    const char *name = vc_str(sys, "data", "sys_attr", "device_name", NULL);
    h->Name = onvifd_cut(soap, name ? name : "unknown", 255);
  }
  cJSON_Delete(sys);
  cJSON_Delete(lan);
  return h ? SOAP_OK : SOAP_EOM;
}

int __tds__SetHostname(struct soap *soap, struct _tds__SetHostname *req, struct _tds__SetHostnameResponse *res) {
  (void)res;
  /* A missing or empty name changes nothing and is still answered with success. A longer name is
     cut to 99 characters, in a copy that lives in the request's context. */
  if (req && req->Name && *req->Name) vc_set_device_name(onvifd_cut(soap, req->Name, 99));
  return SOAP_OK;
}

int __tds__GetDNS(struct soap *soap, struct _tds__GetDNS *req, struct _tds__GetDNSResponse *res) {
  (void)req;
  cJSON *lan = vc_get_lan_info();
  struct tt__DNSInformation *d = res->DNSInformation = ONVIF_NEW(soap, struct tt__DNSInformation);
  if (!d) {
    cJSON_Delete(lan);
    return SOAP_EOM;
  }
  struct tt__IPAddress *list = ONVIF_NEWN(soap, struct tt__IPAddress, 2);
  int n = 0;
  const char *keys[] = {"dns1", "dns2"};
  /* Fills the list without gaps: with dns1 empty and dns2 set, n ends at 1 and the address stands
     in list[0]. If the list could not be allocated the loop does not run and the answer carries a
     count of 0. */
  for (int i = 0; i < 2 && list; i++) {
    const char *v = vc_str(lan, "data", keys[i], NULL);
    if (v && *v) {
      list[n].Type = tt__IPType__IPv4;
      list[n].IPv4Address = onvifd_cut(soap, v, 99);
      n++;
    }
  }
  /* The addresses are the same in both cases; the DHCP switch only decides which of the two lists
     of the answer carries them. */
  if (dhcp_on(lan)) {
    d->FromDHCP = xsd__boolean__true_;
    d->DNSFromDHCP = list;
    d->__sizeDNSFromDHCP = n;
  } else {
    d->FromDHCP = xsd__boolean__false_;
    d->DNSManual = list;
    d->__sizeDNSManual = n;
  }
  cJSON_Delete(lan);
  return SOAP_OK;
}

int __tds__SetDNS(struct soap *soap, struct _tds__SetDNS *req, struct _tds__SetDNSResponse *res) {
  (void)res;
  if (!req) return SOAP_OK;
  /* With DHCP no addresses are passed on, and any manual ones in the request are ignored. */
  if (req->FromDHCP == xsd__boolean__true_) {
    vc_set_lan_info(1, NULL, NULL);
    return SOAP_OK;
  }
  /* Both places always hold a string: one address in the request gives that address and "", none
     gives two empty strings. Entries from the third on are dropped, and one without an IPv4
     address leaves "" in its place. */
  const char *dns[2] = {"", ""};
  for (int i = 0; i < 2 && i < req->__sizeDNSManual; i++)
    if (req->DNSManual[i].IPv4Address) dns[i] = onvifd_cut(soap, req->DNSManual[i].IPv4Address, 99);
  vc_set_lan_info(0, dns[0], dns[1]);
  return SOAP_OK;
}

int __tds__GetNTP(struct soap *soap, struct _tds__GetNTP *req, struct _tds__GetNTPResponse *res) {
  (void)req;
  cJSON *lan = vc_get_lan_info();
  cJSON *t = vc_get_systime_info();
  struct tt__NTPInformation *n = res->NTPInformation = ONVIF_NEW(soap, struct tt__NTPInformation);
  if (n) {
    n->FromDHCP = dhcp_on(lan) ? xsd__boolean__true_ : xsd__boolean__false_;
    n->NTPManual = ONVIF_NEW(soap, struct tt__NetworkHost);
    if (n->NTPManual) {
      n->__sizeNTPManual = 1;
      n->NTPManual->Type = tt__NetworkHostType__IPv4;
      /* onvifd_cut turns NULL into "", so the entry is there, with an empty address, even when no
         server is known. */
      n->NTPManual->IPv4Address = onvifd_cut(soap, vc_str(t, "data", "ntp_server", NULL), 31);
    }
  }
  cJSON_Delete(lan);
  cJSON_Delete(t);
  return n ? SOAP_OK : SOAP_EOM;
}

/* Describes one interface from the LAN settings. Name, MAC and IP are filled only when they are
   known and not empty; MTU, speed and duplex are constants, not measured values. */
int __tds__GetNetworkInterfaces(struct soap *soap, struct _tds__GetNetworkInterfaces *req,
                                struct _tds__GetNetworkInterfacesResponse *res) {
  (void)req;
  cJSON *lan = vc_get_lan_info();
  struct tt__NetworkInterface *ni = res->NetworkInterfaces = ONVIF_NEW(soap, struct tt__NetworkInterface);
  if (!ni) {
    cJSON_Delete(lan);
    return SOAP_EOM;
  }
  res->__sizeNetworkInterfaces = 1;
  const char *name = vc_str(lan, "data", "name", NULL);
  const char *mac = vc_str(lan, "data", "mac", NULL);
  const char *ip = vc_str(lan, "data", "ip", NULL);
  int dhcp = dhcp_on(lan);
  ni->Enabled = xsd__boolean__true_;
  ni->Info = ONVIF_NEW(soap, struct tt__NetworkInterfaceInfo);
  /* Token and name share one string in the context, so a client sees the same text in both.
     Without a name both stay NULL. */
  if (name && *name) ni->token = ni->Info->Name = onvifd_cut(soap, name, 31);
  if (mac && *mac) ni->Info->HwAddress = onvifd_cut(soap, mac, 31);
  ni->Info->MTU = onvifd_int(soap, 1500);
  ni->Link = ONVIF_NEW(soap, struct tt__NetworkInterfaceLink);
  ni->Link->AdminSettings = ONVIF_NEW(soap, struct tt__NetworkInterfaceConnectionSetting);
  ni->Link->OperSettings = ONVIF_NEW(soap, struct tt__NetworkInterfaceConnectionSetting);
  ni->Link->AdminSettings->Speed = ni->Link->OperSettings->Speed = 100;
  ni->Link->AdminSettings->Duplex = ni->Link->OperSettings->Duplex = tt__Duplex__Full;
  ni->Link->InterfaceType = 6;
  ni->IPv4 = ONVIF_NEW(soap, struct tt__IPv4NetworkInterface);
  ni->IPv4->Enabled = xsd__boolean__true_;
  struct tt__IPv4Configuration *c = ni->IPv4->Config = ONVIF_NEW(soap, struct tt__IPv4Configuration);
  c->DHCP = dhcp ? xsd__boolean__true_ : xsd__boolean__false_;
  /* Without an address the configuration carries just the DHCP flag. */
  if (ip && *ip) {
    struct tt__PrefixedIPv4Address *a = ONVIF_NEW(soap, struct tt__PrefixedIPv4Address);
    a->Address = onvifd_cut(soap, ip, 63);
    a->PrefixLength = 24;
    /* The schema holds a leased address as a single element but manual ones as a list, which is
       why only the second case sets a count. */
    if (dhcp) {
      c->FromDHCP = a;
    } else {
      c->Manual = a;
      c->__sizeManual = 1;
    }
  }
  /* Left zero-filled, so IPv6 reads as disabled. */
  ni->IPv6 = ONVIF_NEW(soap, struct tt__IPv6NetworkInterface);
  cJSON_Delete(lan);
  return SOAP_OK;
}

int __tds__SetNetworkInterfaces(struct soap *soap, struct _tds__SetNetworkInterfaces *req,
                                struct _tds__SetNetworkInterfacesResponse *res) {
  (void)soap;
  (void)req;
  /* Nothing of the request is read and no setting changes, so no reboot is asked for. */
  res->RebootNeeded = xsd__boolean__false_;
  return SOAP_OK;
}

int __tds__GetNetworkProtocols(struct soap *soap, struct _tds__GetNetworkProtocols *req,
                               struct _tds__GetNetworkProtocolsResponse *res) {
  (void)req;
  struct tt__NetworkProtocol *p = res->NetworkProtocols = ONVIF_NEWN(soap, struct tt__NetworkProtocol, 2);
  if (!p) return SOAP_EOM;
  res->__sizeNetworkProtocols = 2;
  p[0].Name = tt__NetworkProtocolType__HTTP;
  p[0].Enabled = xsd__boolean__true_;
  p[0].__sizePort = 1;
  p[0].Port = onvifd_int(soap, 80);
  /* The device's RTSP port, as the stream addresses carry it. */
  int rtsp = 554;
  cJSON *reply = vc_stream_query();
  const cJSON *first = cJSON_GetArrayItem(cJSON_GetObjectItemCaseSensitive(reply, "rtsp"), 0);
  const char *url = vc_str(first, "url", NULL);
  if (url && strstr(url, "://")) {
    const char *host = strstr(url, "://") + 3;
    const char *end = strchr(host, '/');
    /* The search stops at the slash, so an @ later in the path is not mistaken for the end of the
       login part. Without a slash end is NULL and the rest of the text is searched. */
    const char *at = memchr(host, '@', end ? (size_t)(end - host) : strlen(host));
    const char *h = at ? at + 1 : host;
    const char *colon = NULL;
    for (const char *q = h; *q && q != end; q++)
      if (*q == ':') colon = q;
    /* atoi stops at the slash by itself; text or 0 after the colon leaves 554 in place. */
    if (colon && atoi(colon + 1) > 0) rtsp = atoi(colon + 1);
  }
  /* url, h and colon point into this tree, so it goes only after the port has been read into rtsp. */
  cJSON_Delete(reply);
  p[1].Name = tt__NetworkProtocolType__RTSP;
  p[1].Enabled = xsd__boolean__true_;
  p[1].__sizePort = 1;
  p[1].Port = onvifd_int(soap, rtsp);
  return SOAP_OK;
}

int __tds__GetNetworkDefaultGateway(struct soap *soap, struct _tds__GetNetworkDefaultGateway *req,
                                    struct _tds__GetNetworkDefaultGatewayResponse *res) {
  (void)req;
  cJSON *lan = vc_get_lan_info();
  struct tt__NetworkGateway *g = res->NetworkGateway = ONVIF_NEW(soap, struct tt__NetworkGateway);
  if (g) {
    /* The schema allows several gateways, hence an array of pointers with one entry. An unknown
       gateway is answered as an empty string; 19 characters hold any dotted IPv4 address, which
       needs 15 at most. */
    g->IPv4Address = ONVIF_NEW(soap, char *);
    g->__sizeIPv4Address = 1;
    g->IPv4Address[0] = onvifd_cut(soap, vc_str(lan, "data", "gateway", NULL), 19);
  }
  cJSON_Delete(lan);
  return g ? SOAP_OK : SOAP_EOM;
}
