// The one masking of secrets in answers: every form a stored secret takes
// in a text or a document, as shown to the LAN, and the stored value kept
// when the shown text comes back.
#include "secrets.h"

#include <gtest/gtest.h>

namespace {

TEST(Secrets, NamesByTheirLastWord) {
    for (const char *name : {"password", "Password", "PASSWORD", "passwd", "pwd", "psw", "pass", "passphrase", "psk",
                             "secret", "token", "key", "apikey", "onvif_password", "rtsp_password", "rtspPwd",
                             "apiKey", "APIKey", "X-Api-Key", "x-auth-token", "access_token", "client_secret",
                             "wifi.psk", "ns:AuthKey", "user-pass", "password2", "userpassword", "wpapsk",
                             "accesstoken", "adminpwd", "refresh_token"})
        EXPECT_TRUE(secret_name(name)) << name;
    for (const char *name : {"", "user", "passwords", "token_enabled", "key_length", "keyMinQP", "pbkeylen",
                             "keyboard", "hotkey", "bypass", "compass", "auth_mode", "rtsp_authorized", "note",
                             "selectedProfileToken", "ProfileToken", "PresetToken", "VideoSourceToken", "123"})
        EXPECT_FALSE(secret_name(name)) << name;
    for (const char *name : {"Authorization", "Proxy-Authorization", "X-Auth", "cookie", "X-Api-Key"})
        EXPECT_TRUE(secret_header_name(name)) << name;
    for (const char *name : {"Accept", "Author", "Set-Cookie-Policy"})
        EXPECT_FALSE(secret_header_name(name)) << name;
}

// Each form as stored and as the LAN sees it; the shown text sent back
// gives the stored one again.
TEST(Secrets, EveryFormInABodyIsMaskedAndKept) {
    const struct {
        const char *what, *stored, *shown;
    } cases[] = {
        // JSON members
        {"member", R"({"password":"p1"})", R"({"password":"********"})"},
        {"short member", R"({"user":"u","pwd":"p2"})", R"({"user":"u","pwd":"********"})"},
        {"prefixed member", R"({"onvif_password":"p3","rtspPwd":"p4","apiKey":5})",
         R"({"onvif_password":"********","rtspPwd":"********","apiKey":"********"})"},
        {"cased member", R"({"PASSWORD":"p","Psk":"wpa-key","client_secret":"s","access_token":"t"})",
         R"({"PASSWORD":"********","Psk":"********","client_secret":"********","access_token":"********"})"},
        {"nested members", R"({"auth":{"user":"u","pass":"p"},"list":[{"passphrase":"x"},{"passwd":"y"}]})",
         R"({"auth":{"user":"u","pass":"********"},"list":[{"passphrase":"********"},{"passwd":"********"}]})"},
        {"a URL's login and key in a member", R"({"url":"rtsp://me:pw@127.0.0.1/a?token=t&x=1"})",
         R"({"url":"rtsp://********:********@127.0.0.1/a?token=********&x=1"})"},
        {"empty secrets and words in values", R"({"password":"","token":null,"note":"my password is p","key_length":32})",
         R"({"password":"","token":null,"note":"my password is p","key_length":32})"},
        // form fields
        {"form fields", "user=admin&pwd=p5&Password=p6&api%5Fkey=k&note=password",
         "user=admin&pwd=********&Password=********&api%5Fkey=********&note=password"},
        {"form lines", "user=u\nrtspPwd=p7\r\nname=n", "user=u\nrtspPwd=********\r\nname=n"},
        // XML elements
        {"elements", "<Login><User>password</User><Password>p8</Password><ns:AuthKey>k</ns:AuthKey></Login>",
         "<Login><User>password</User><Password>********</Password><ns:AuthKey>********</ns:AuthKey></Login>"},
        {"short and cased elements", "<a><PWD>p9</PWD><Psk><![CDATA[w<1>]]></Psk><secret/></a>",
         "<a><PWD>********</PWD><Psk>********</Psk><secret/></a>"},
        // XML attributes
        {"attributes", R"(<Login user="admin" password="p10"/>)", R"(<Login user="admin" password="********"/>)"},
        {"prefixed, single-quoted and bare attributes", R"(<a x:apiKey='k1' pwd=p11 note="password">t</a>)",
         R"(<a x:apiKey='********' pwd=******** note="password">t</a>)"},
        // HTML inputs
        {"inputs", R"(<html><form><input name="user" value="password"><input name="password" value="p12"></form></html>)",
         R"(<html><form><input name="user" value="password"><input name="password" value="********"></form></html>)"},
        {"an input by its type, value first",
         R"(<html><input value="p13" type="PASSWORD" name="login"><input name='rtspPwd' value='p14'/></html>)",
         R"(<html><input value="********" type="PASSWORD" name="login"><input name='rtspPwd' value='********'/></html>)"},
        {"a text without fields", "hello password", "hello password"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(mask_secret_body_text(c.stored), c.shown);
        EXPECT_EQ(keep_secret_body_text(c.shown, c.stored), c.stored);
    }
    // A value changed beside one sent back masked: the one is taken, the
    // other kept, by the order of its name.
    EXPECT_EQ(keep_secret_body_text(R"(<Login user="root" password="********"/><input name="pwd" value="new">)",
                                    R"(<Login user="admin" password="p10"/><input name="pwd" value="old">)"),
              R"(<Login user="root" password="p10"/><input name="pwd" value="new">)");
    EXPECT_EQ(keep_secret_body_text("pwd=********&pwd=two", "pwd=one&pwd=old"), "pwd=one&pwd=two");
}

TEST(Secrets, UrlsKeepTheirSecretsOnlyForTheirOwnPlace) {
    const std::string stored = "rtsp://me:pw@127.0.0.1:554/a?user=u&pwd=p&x=1";
    const std::string shown = mask_secret_url(stored);
    EXPECT_EQ(shown, "rtsp://********:********@127.0.0.1:554/a?user=u&pwd=********&x=1");
    EXPECT_EQ(keep_secret_url(shown, stored), stored);
    // Another path keeps them; another host or port does not get them.
    EXPECT_EQ(keep_secret_url("rtsp://********:********@127.0.0.1:554/b?pwd=********", stored),
              "rtsp://me:pw@127.0.0.1:554/b?pwd=p");
    for (const char *elsewhere : {"rtsp://********:********@10.77.0.2:554/a?pwd=********",
                                  "rtsp://********:********@127.0.0.1:8554/a?pwd=********",
                                  "http://********:********@127.0.0.1:554/a?pwd=********"})
        EXPECT_EQ(keep_secret_url(elsewhere, stored), elsewhere);
    EXPECT_EQ(mask_secret_url("http://127.0.0.1/p?key=&a=b"), "http://127.0.0.1/p?key=&a=b");
    EXPECT_EQ(mask_secret_url("http://h/p@q"), "http://h/p@q"); // an '@' in the path is no login
}

TEST(Secrets, DocumentsAreMaskedAndAMaskSentBackKeepsTheStoredValue) {
    const Json stored = {{"accounts", {{{"username", "admin"}, {"password", "s3cret"}}, {{"username", "op"}, {"password", ""}}}},
                         {"ap", {{"enable", 1}, {"ssid", "Cam-0001"}, {"psk", "wpa2-phrase"}}},
                         {"onvif", {{"password", 1234}, {"rtsp_url", "rtsp://u:p@10.77.0.5/s"}, {"selectedProfileToken", "prof_1"}}},
                         {"keys", {{"Fn_key_light", 6}, {"token_enabled", true}}}};
    const Json shown = mask_secrets(stored);
    EXPECT_EQ(shown["accounts"][0]["password"], kSecretMask);
    EXPECT_EQ(shown["accounts"][1]["password"], "");
    EXPECT_EQ(shown["ap"]["psk"], kSecretMask);
    EXPECT_EQ(shown["ap"]["ssid"], "Cam-0001");
    EXPECT_EQ(shown["onvif"]["password"], kSecretMask);
    EXPECT_EQ(shown["onvif"]["rtsp_url"], "rtsp://********:********@10.77.0.5/s");
    EXPECT_EQ(shown["onvif"]["selectedProfileToken"], "prof_1");
    EXPECT_EQ(shown["keys"], stored["keys"]);
    EXPECT_EQ(shown.dump().find("s3cret"), std::string::npos);

    Json back = shown;
    keep_secrets(back, stored);
    EXPECT_EQ(back, stored);
    // A changed secret is taken as sent.
    back = shown;
    back["accounts"][0]["password"] = "new";
    keep_secrets(back, stored);
    EXPECT_EQ(back["accounts"][0]["password"], "new");
    EXPECT_EQ(back["ap"]["psk"], "wpa2-phrase");
    EXPECT_EQ(mask_secrets(Json("password")), Json("password"));
}

} // namespace
