// The checks of the programs' texts and pictures, the fonts they draw with
// and the QR codes they show.
#include "kit.h"
#include "shot.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <qrencode.h>

#include <fstream>
#include <string>

namespace {

class TempDir {
  public:
    TempDir() {
        char tmpl[] = "/tmp/vcuichkXXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() {
        std::string out;
        e2e::run_program({"rm", "-rf", path}, &out);
    }
    void write(const std::string &rel, const std::string &text) const {
        std::string out;
        const std::string file = path + "/" + rel;
        e2e::run_program({"mkdir", "-p", file.substr(0, file.rfind('/'))}, &out);
        std::ofstream(file) << text;
    }
    std::string path;
};

int run(const std::vector<std::string> &argv, std::string *out, const std::vector<std::string> &env = {}) {
    return e2e::run_program(argv, out, env);
}

TEST(UiChecks, TheLanguageCheckPassesTheTreeAndCatchesAMissingKeyAndLaxJson) {
    std::string out;
    EXPECT_EQ(run({UI_CHECK_LANGUAGE}, &out), 0) << out;
    TempDir d;
    struct Case {
        const char *text;
        const char *fault; // "" for none
    };
    const Case cases[] = {
        {R"({"_comment": "x", "English": {"a": {"b": "B", "c": ["1", "2"]}}, "Chinese": {"a": {"b": "乙", "c": ["1", "2"]}}})", ""},
        {R"({"English": {"a": {"b": "B", "c": ["1", "2"]}}, "Chinese": {"a": {"c": ["1"]}}})", "Chinese lacks a.b"},
        {R"({"English": {"a": {"c": ["1", "2"]}}, "Chinese": {"a": {"c": ["1"]}}})", "Chinese lacks a.c[1]"},
        {R"({"English": {}})", "no section Chinese"},
        {"{\"English\": {}, // a comment\n \"Chinese\": {}}", "language-kb.json"},
        {R"({"English": {"a": "x", "a": "y"}, "Chinese": {}})", "member 'a' twice"},
    };
    for (const auto &c : cases) {
        d.write("language-kb.json", c.text);
        const int rc = run({UI_CHECK_LANGUAGE, d.path + "/language-kb.json"}, &out);
        if (!*c.fault) {
            EXPECT_EQ(rc, 0) << c.text << "\n" << out;
        } else {
            EXPECT_EQ(rc, 1) << c.text;
            EXPECT_NE(out.find(c.fault), std::string::npos) << c.text << "\n" << out;
        }
    }
}

TEST(UiChecks, PlaceholderArtLoadsAndTheResourceCheckCatchesWhatIsMissing) {
    TempDir d;
    const std::string prog = d.path + "/prog";
    d.write("prog/resources/art.txt", "# pictures\nicons/record.svg\nimages/logo.png  # the logo\nanim/wait.gif\n");
    d.write("prog/resources/icons/kept.svg", "not touched");
    std::string out;
    ASSERT_EQ(run({UI_GEN_UI_ART, prog}, &out), 0) << out;
    EXPECT_TRUE(QSvgRenderer(QString::fromStdString(prog + "/resources/icons/record.svg")).isValid());
    EXPECT_FALSE(QImage(QString::fromStdString(prog + "/resources/images/logo.png")).isNull());
    EXPECT_FALSE(QImage(QString::fromStdString(prog + "/resources/anim/wait.gif")).isNull());
    EXPECT_EQ(e2e::slurp(prog + "/resources/icons/kept.svg"), "not touched");

    d.write("prog/shell/page.cpp", "QIcon(\":/icons/record.svg\"); setStyleSheet(\"image: url(:/anim/wait.gif)\");\n");
    EXPECT_EQ(run({UI_CHECK_RESOURCES, prog}, &out), 0) << out;
    d.write("prog/shell/more.cpp", "QPixmap(\":/icons/missing.svg\");\n");
    EXPECT_EQ(run({UI_CHECK_RESOURCES, prog}, &out), 1);
    EXPECT_NE(out.find("more.cpp:1: :/icons/missing.svg is in no .qrc"), std::string::npos) << out;
    unlink((prog + "/shell/more.cpp").c_str());
    unlink((prog + "/resources/images/logo.png").c_str());
    EXPECT_EQ(run({UI_CHECK_RESOURCES, prog}, &out), 1);
    EXPECT_NE(out.find("lists images/logo.png, which is not there"), std::string::npos) << out;
}

TEST(UiFonts, TheProgramsFamiliesAndQtsDefaultAreTheDevicesFont) {
    for (const char *family : {"Noto Sans SC", "Microsoft YaHei", "sans-serif"})
        EXPECT_EQ(QFontInfo(QFont(family)).family().toStdString(), "Noto Sans CJK SC") << family;
    EXPECT_EQ(QFontInfo(QGuiApplication::font()).family().toStdString(), "Noto Sans CJK SC");
}

TEST(UiQr, ACodeOfTheQrLibraryReadsBack) {
    const std::string text = "WIFI:S:device-ap;T:WPA;P:12345678;;";
    QRcode *code = QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    ASSERT_NE(code, nullptr);
    // Four modules of quiet zone, eight pixels a module, as a widget would
    // paint it.
    const int scale = 8, quiet = 4, side = (code->width + 2 * quiet) * scale;
    QImage img(side, side, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            if (code->data[y * code->width + x] & 1)
                p.fillRect((x + quiet) * scale, (y + quiet) * scale, scale, scale, Qt::black);
    p.end();
    QRcode_free(code);
    TempDir d;
    const std::string png = d.path + "/qr.png";
    ASSERT_TRUE(img.save(QString::fromStdString(png)));
    EXPECT_EQ(ui::read_qr(png), text);
    img.fill(Qt::white);
    ASSERT_TRUE(img.save(QString::fromStdString(png)));
    EXPECT_EQ(ui::read_qr(png), "");
}

} // namespace

namespace {

TEST(UiLaunchers, ALauncherExecsItsProgramOnThePlatformAndNeverReplacesAnotherFile) {
    TempDir d;
    auto launcher = [&](const std::string &name, const std::string &exe, std::string *out) {
        return run({"bash", "-c", ". \"$0\" && run_root_ui_launcher \"$1\" \"$2\" \"$3\"", UI_RUN_ROOT_SH, d.path, name,
                    exe},
                   out);
    };
    std::string out;
    ASSERT_EQ(launcher("touchdeck", "/bin/echo", &out), 0) << out;
    // Written again over its own launcher; the argument comes before the
    // caller's and names the platform vidcore's environment gives.
    ASSERT_EQ(launcher("touchdeck", "/bin/echo", &out), 0) << out;
    EXPECT_EQ(run({d.path + "/mnt/apps/touchdeck", "extra"}, &out, {"QT_QPA_PLATFORM=xcb"}), 0);
    EXPECT_EQ(out, "-platform xcb extra\n");

    d.write("mnt/apps/lcdpanel", "#!/bin/sh\necho mine\n");
    EXPECT_EQ(launcher("lcdpanel", "/bin/echo", &out), 1);
    EXPECT_NE(out.find("is not a launcher written by this script"), std::string::npos) << out;
    EXPECT_EQ(e2e::slurp(d.path + "/mnt/apps/lcdpanel"), "#!/bin/sh\necho mine\n");
    ASSERT_EQ(symlink("/bin/true", (d.path + "/mnt/apps/joypanel").c_str()), 0);
    EXPECT_EQ(launcher("joypanel", "/bin/echo", &out), 1);
}

} // namespace
