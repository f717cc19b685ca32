// The device's own Wi-Fi access point: its network name and WPA2 pass
// phrase. A pass phrase shipped in the factory settings would be one
// secret known for every device, so each device makes its own on its first
// start, from the system's random source, and keeps both in
// network_setup.json "ap" ("ssid", "psk"), where the web service answers
// them (the pass phrase to the device's own screens alone) and the screens
// draw their join codes from. Making them switches nothing on: the access
// point stays as "ap"."switch" says, off in the factory settings.
#include "system.h"

#include "framework.h"
#include "log.h"
#include "utils.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/random.h>

namespace {

// A person may have to type the phrase from a screen: no letters that
// read alike (0 O, 1 l I), and none of the characters a Wi-Fi join code
// has to escape.
constexpr char kPhraseLetters[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
constexpr size_t kPhraseLength = 16; // some 93 bits
constexpr size_t kSsidMax = 32;      // bytes, as 802.11 holds it
constexpr size_t kSerialTail = 4;

bool random_bytes(unsigned char *buf, size_t n) {
    size_t got = 0;
    while (got < n) {
        const ssize_t r = getrandom(buf + got, n - got, 0);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            LOGE("no random source for the access point's pass phrase: %s\n", strerror(errno));
            return false;
        }
        got += static_cast<size_t>(r);
    }
    return true;
}

std::string text_at(const Json &doc, const char *section, const char *key) {
    auto s = doc.find(section);
    if (s == doc.end() || !s->is_object())
        return "";
    auto v = s->find(key);
    return v != s->end() && v->is_string() ? v->get<std::string>() : "";
}

} // namespace

std::string hotspot_make_passphrase() {
    constexpr size_t letters = sizeof kPhraseLetters - 1;
    // Bytes past the largest multiple of the alphabet are drawn again, so
    // every letter is as likely as every other.
    constexpr unsigned limit = 256 - 256 % letters;
    std::string phrase;
    unsigned char buf[64];
    while (phrase.size() < kPhraseLength) {
        if (!random_bytes(buf, sizeof buf))
            return "";
        for (unsigned char b : buf)
            if (b < limit && phrase.size() < kPhraseLength)
                phrase += kPhraseLetters[b % letters];
    }
    return phrase;
}

std::string hotspot_ssid_for(const std::string &device_name, const std::string &serial) {
    // The name without control characters and without what a join code
    // has to escape, so every screen's code reads the same network.
    std::string name;
    for (unsigned char c : device_name)
        if (c >= 0x20 && c != 0x7f && c != '\\' && c != ';' && c != ',' && c != ':' && c != '"')
            name += static_cast<char>(c);
    auto trim = [](std::string &t) {
        while (!t.empty() && t.back() == ' ')
            t.pop_back();
        while (!t.empty() && t.front() == ' ')
            t.erase(0, 1);
    };
    trim(name);
    if (name.empty())
        name = "Device";
    std::string tail;
    for (auto it = serial.rbegin(); it != serial.rend() && tail.size() < kSerialTail; ++it)
        if (std::isalnum(static_cast<unsigned char>(*it)))
            tail.insert(tail.begin(), *it);
    const std::string suffix = tail.empty() ? "" : "-" + tail;
    size_t room = kSsidMax - suffix.size();
    if (name.size() > room) {
        // Cut at the start of a character, never inside one.
        while (room > 0 && (static_cast<unsigned char>(name[room]) & 0xC0) == 0x80)
            --room;
        name.resize(room);
        trim(name);
    }
    return name + suffix;
}

int hotspot_settings_init(Framework &fw) {
    const Json sys = fw.copy_of(DOC_SYSTEM);
    ConfigDocument &d = fw.document(DOC_NETWORK);
    std::lock_guard<std::recursive_mutex> lk(d.guard);
    auto ap = d.doc.find("ap");
    if (ap == d.doc.end() || !ap->is_object())
        return 0; // a device without an access point
    bool changed = false;
    auto ssid = ap->find("ssid");
    std::string name = ssid != ap->end() && ssid->is_string() ? ssid->get<std::string>() : "";
    if (name.empty()) {
        name = hotspot_ssid_for(text_at(sys, "sys_attr", "device_name"), text_at(sys, "sys_attr", "SN"));
        (*ap)["ssid"] = name;
        changed = true;
    }
    auto psk = ap->find("psk");
    if (psk == ap->end() || !psk->is_string() || !wpa2_passphrase_ok(psk->get<std::string>())) {
        const std::string phrase = hotspot_make_passphrase();
        if (phrase.empty()) {
            LOGE("the access point has no pass phrase and stays unusable until it gets one\n");
        } else {
            (*ap)["psk"] = phrase;
            changed = true;
        }
    }
    if (!changed)
        return 0;
    if (fw.save_setup(DOC_NETWORK) != 0) {
        LOGE("the access point's name and pass phrase could not be saved\n");
        return -1;
    }
    LOGD("the access point is named %s\n", name.c_str());
    return 0;
}
