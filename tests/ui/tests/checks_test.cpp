// The checks of the programs' texts and pictures, the fonts they draw with
// and the QR codes they show.
#include "kit.h"
#include "shot.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>
#include <QSvgRenderer>

#include <qrencode.h>

#include <fstream>
#include <functional>
#include <string>

namespace {

// Owns a scratch folder under /tmp for the life of one test. The destructor removes it with all it
// holds, so a test that an ASSERT leaves early cleans up as well.
class TempDir {
  public:
    TempDir() {
        // mkdtemp writes the folder's real name over the X's, so the template has to be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/vcuichkXXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() {
        std::string out;
        e2e::run_program({"rm", "-rf", path}, &out);
    }
    // Replaces the whole file at `rel`, a path inside the folder, and makes its parents first:
    // "prog/shell/page.cpp" makes prog/shell. A plain name works too, as the last slash is then
    // the one after `path`.
    void write(const std::string &rel, const std::string &text) const {
        std::string out;
        const std::string file = path + "/" + rel;
        e2e::run_program({"mkdir", "-p", file.substr(0, file.rfind('/'))}, &out);
        // The unnamed stream is closed at the end of this statement, so the text is on disk before
        // a program under test is started to read it.
        std::ofstream(file) << text;
    }
    std::string path;
};

int run(const std::vector<std::string> &argv, std::string *out, const std::vector<std::string> &env = {}) {
    return e2e::run_program(argv, out, env);
}

TEST(UiChecks, TheLanguageCheckPassesTheTreeAndCatchesAMissingKeyAndLaxJson) {
    std::string out;
    // The first run names no file; the runs in the loop below pass the scratch file instead.
    EXPECT_EQ(run({UI_CHECK_LANGUAGE}, &out), 0) << out;
    TempDir d;
    struct Case {
        const char *text;
        const char *fault; // "" for none
    };
    // Each row holds one document and a part of the message it must cause. Array elements count as
    // keys, from 0: with English c = ["1", "2"] and Chinese c = ["1"], the missing one is a.c[1].
    // The row with the // comment is refused as lax JSON, and only the file's name is looked for
    // in its message.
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
            // Exactly 1, not just any failure: a check that crashes or cannot be started must not
            // pass for one that found the fault.
            EXPECT_EQ(rc, 1) << c.text;
            EXPECT_NE(out.find(c.fault), std::string::npos) << c.text << "\n" << out;
        }
    }
}

// Draws a small program's pictures from a table, looks at the results, then lets the resource
// check pass once before it breaks the folder in one way at a time.
TEST(UiChecks, TheTablesPicturesLoadAndTheResourceCheckCatchesWhatDiffersFromIt) {
    TempDir d;
    const std::string prog = d.path + "/prog";
    const std::string res = prog + "/resources/";
    d.write("prog/resources/art.txt", "# pictures\n"
                                      "icons/record.svg  fiber_manual_record#ef4444\n"
                                      "images/logo.png   videocam@0.5 + text(AB,12,22,2)  size=96x48  # the logo\n"
                                      "images/back.jpg   box(1,1,22,22,2,1)  bg=#202020\n"
                                      "anim/wait.gif     autorenew  frames=3\n");
    std::string out;
    ASSERT_EQ(run({UI_GEN_UI_ART, prog}, &out), 0) << out;
    QSvgRenderer svg(QString::fromStdString(res + "icons/record.svg"));
    ASSERT_TRUE(svg.isValid());
    EXPECT_EQ(svg.defaultSize(), QSize(64, 64));
    // An alpha format filled with transparent keeps every pixel the SVG does not paint at alpha 0,
    // which the corner pixel is tested for.
    QImage record(64, 64, QImage::Format_ARGB32);
    record.fill(Qt::transparent);
    QPainter painter(&record);
    svg.render(&painter);
    // Ends the painting before the pixels are read.
    painter.end();
    // The glyph in its own colour on nothing.
    EXPECT_EQ(record.pixelColor(32, 32), QColor("#ef4444"));
    EXPECT_EQ(record.pixelColor(1, 1).alpha(), 0);
    // The size=96x48 of the table's line, not a square icon size.
    EXPECT_EQ(QImage(QString::fromStdString(res + "images/logo.png")).size(), QSize(96, 48));
    EXPECT_FALSE(QImage(QString::fromStdString(res + "images/back.jpg")).isNull());
    EXPECT_EQ(QImageReader(QString::fromStdString(res + "anim/wait.gif")).imageCount(), 3);
    EXPECT_NE(e2e::slurp(res + "art-licence.txt").find("Apache License, Version 2.0"), std::string::npos);

    // Uses two pictures in the two ways a source can name them, a C++ string and a style sheet's
    // url(). The check must pass here, or the failures below would prove nothing about their
    // changes.
    d.write("prog/shell/page.cpp", "QIcon(\":/icons/record.svg\"); setStyleSheet(\"image: url(:/anim/wait.gif)\");\n");
    ASSERT_EQ(run({UI_CHECK_RESOURCES, prog}, &out), 0) << out;
    // Both texts are read while the folder is still in order. The changes below build on them, and
    // the table is put back from its copy after each case.
    const std::string kept = e2e::slurp(res + "icons/record.svg");
    const std::string table = e2e::slurp(res + "art.txt");
    struct Case {
        const char *what;
        std::function<void()> change;
        const char *fault;
    };
    // The changes capture by reference and run only in the loop, one after another. The comment
    // added to record.svg leaves it a valid picture, so only a comparison with a fresh drawing can
    // notice it.
    const Case cases[] = {
        {"a source names a picture of no .qrc", [&] { d.write("prog/shell/more.cpp", "QPixmap(\":/icons/missing.svg\");\n"); },
         "more.cpp:1: :/icons/missing.svg is in no .qrc"},
        {"a picture drawn by hand", [&] { d.write("prog/resources/icons/record.svg", kept + "<!-- -->"); },
         "icons/record.svg differs from what art.txt:2 draws"},
        {"a picture gone", [&] { unlink((res + "images/logo.png").c_str()); }, "lists images/logo.png, which is not there"},
        {"a line without a drawing", [&] { d.write("prog/resources/art.txt", table + "icons/more.svg\n"); },
         "art.txt:6: no drawing"},
        {"a glyph the set has not", [&] { d.write("prog/resources/art.txt", table + "icons/more.svg  no_such_glyph\n"); },
         "art.txt:6: no glyph no_such_glyph in the icon set"},
        {"a placeholder outside the table",
         [&] {
             // The .qrc brings x.svg in as a resource while art.txt has no line for it.
             d.write("prog/resources/extra.qrc", "<RCC><qresource prefix=\"/\"><file>x.svg</file></qresource></RCC>\n");
             d.write("prog/resources/x.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"><text>x</text></svg>\n");
         },
         "x.svg is a placeholder"},
    };
    for (const auto &c : cases) {
        c.change();
        EXPECT_EQ(run({UI_CHECK_RESOURCES, prog}, &out), 1) << c.what;
        EXPECT_NE(out.find(c.fault), std::string::npos) << c.what << "\n" << out;
        // Put back as the table writes it.
        unlink((prog + "/shell/more.cpp").c_str());
        // Most cases never made this file; the unlink then fails without effect, and its result is
        // not looked at.
        unlink((res + "extra.qrc").c_str());
        // The table goes back before the generator runs, since that draws from it: this also
        // restores a changed record.svg and a deleted logo.png.
        d.write("prog/resources/art.txt", table);
        // An ASSERT, as the next case would otherwise start from a folder that is still broken and
        // might fail for the wrong reason.
        ASSERT_EQ(run({UI_GEN_UI_ART, prog}, &out), 0) << c.what << "\n" << out;
    }
}

// Every picture of each program on one page, captioned with its name, drawn
// as the programs draw them: an SVG by Qt's renderer at the size of a large
// icon, a raster picture (a GIF's first frame) fitted to its cell.
TEST(UiArt, EveryPictureOfEachProgramOnOnePage) {
    const std::string gen = UI_GEN_UI_ART;
    // Cuts the script's place off its path to get the folder above: "/x/scripts/gen-ui-art" gives
    // "/x". Only the length of the ending is used, so the path has to end that way.
    const std::string top = gen.substr(0, gen.size() - std::string("/scripts/gen-ui-art").size());
    for (const char *program : {"lcdpanel", "touchdeck", "joypanel"}) {
        const QString res = QString::fromStdString(top + "/" + program + "/resources/");
        QStringList names;
        for (const QString &line : QString::fromStdString(e2e::slurp(res.toStdString() + "art.txt")).split('\n')) {
            // The first field of the line, blanks before it skipped: "icons/record.svg  autorenew"
            // gives "icons/record.svg". Blank lines give an empty name and are dropped with the #
            // lines.
            const QString name = line.section(QRegularExpression("\\s"), 0, 0, QString::SectionSkipEmpty);
            if (!name.isEmpty() && !name.startsWith('#'))
                names << name;
        }
        ASSERT_FALSE(names.isEmpty()) << program;
        const int columns = 12, cellW = 150, cellH = 92, icon = 48;
        QWidget page;
        page.setStyleSheet("background-color: #2a2a2a; color: #e0e0e0;");
        // Rows are rounded up, and the division has to come before the multiplication: 25 names
        // make (25 + 11) / 12 = 3 rows, a page of 1800x276.
        page.setFixedSize(columns * cellW, (names.size() + columns - 1) / columns * cellH);
        QFont small = page.font();
        small.setPixelSize(10);
        for (int i = 0; i < names.size(); ++i) {
            // Cells fill row by row: picture 13 is in column 1 of row 1, at (150, 92).
            const QRect cell((i % columns) * cellW, (i / columns) * cellH, cellW, cellH);
            QPixmap pix;
            if (names[i].endsWith(".svg")) {
                QSvgRenderer svg(res + names[i]);
                EXPECT_TRUE(svg.isValid()) << names[i].toStdString();
                QSize size = svg.defaultSize().scaled(cellW - 8, icon, Qt::KeepAspectRatio);
                pix = QPixmap(size);
                // A new pixmap's content is undefined; transparent lets the page's background
                // through around the drawing.
                pix.fill(Qt::transparent);
                QPainter p(&pix);
                svg.render(&p);
            } else {
                QImageReader reader(res + names[i]);
                const QImage img = reader.read();
                EXPECT_FALSE(img.isNull()) << names[i].toStdString();
                // Fitted into 142x48 with its proportions kept, so a small picture is enlarged:
                // 96x48 stays as it is, 24x24 becomes 48x48.
                pix = QPixmap::fromImage(img).scaled(cellW - 8, icon, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            }
            auto *picture = new QLabel(&page);
            picture->setAlignment(Qt::AlignCenter);
            picture->setGeometry(cell.x(), cell.y() + 4, cellW, icon);
            picture->setPixmap(pix);
            // The folder above the file's name.
            const int slash = names[i].lastIndexOf('/');
            // "icons/record.svg" becomes "icons/" over "record.svg"; a name without a folder stays
            // on one line.
            auto *caption = new QLabel(slash < 0 ? names[i] : names[i].left(slash + 1) + "\n" + names[i].mid(slash + 1),
                                       &page);
            caption->setFont(small);
            caption->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
            // Starts 4 pixels under the picture and takes the rest of the cell, 92 - 48 - 8 = 36
            // pixels for the two lines.
            caption->setGeometry(cell.x(), cell.y() + icon + 8, cellW, cellH - icon - 8);
        }
        // The page is never shown, which shot() allows for. It also fails the test for a caption
        // that does not fit its label, unless that layout is listed as reviewed.
        EXPECT_NE(ui::shot(&page, std::string(program) + " pictures"), "") << program;
    }
}

// QFontInfo gives the family really used, where QFont would only repeat the one asked for. The
// answer depends on the FONTCONFIG_FILE that main sets before it makes the application.
TEST(UiFonts, TheProgramsFamiliesAndQtsDefaultAreTheDevicesFont) {
    for (const char *family : {"Noto Sans SC", "Microsoft YaHei", "sans-serif"})
        EXPECT_EQ(QFontInfo(QFont(family)).family().toStdString(), "Noto Sans CJK SC") << family;
    EXPECT_EQ(QFontInfo(QGuiApplication::font()).family().toStdString(), "Noto Sans CJK SC");
}

TEST(UiQr, ACodeOfTheQrLibraryReadsBack) {
    const std::string text = "WIFI:S:device-ap;T:WPA;P:12345678;;";
    // Version 0 lets the library take the smallest code that holds the text. The last argument
    // keeps upper and lower case apart, without which the text could not read back equal.
    QRcode *code = QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    ASSERT_NE(code, nullptr);
    // Four modules of quiet zone, eight pixels a module, as a widget would
    // paint it.
    const int scale = 8, quiet = 4, side = (code->width + 2 * quiet) * scale;
    // A code 29 modules wide makes a picture of (29 + 8) * 8 = 296 pixels a side.
    QImage img(side, side, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    // One byte a module, row after row. Only the lowest bit is the colour, 1 for black; the others
    // hold the library's own marks and must be masked off.
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            if (code->data[y * code->width + x] & 1)
                p.fillRect((x + quiet) * scale, (y + quiet) * scale, scale, scale, Qt::black);
    p.end();
    // The code belongs to the caller, and its modules are not needed once they are painted.
    QRcode_free(code);
    TempDir d;
    const std::string png = d.path + "/qr.png";
    ASSERT_TRUE(img.save(QString::fromStdString(png)));
    EXPECT_EQ(ui::read_qr(png), text);
    // read_qr() also gives "" when zbarimg cannot run, so this blank picture says something only
    // because the same call has just read a code.
    img.fill(Qt::white);
    ASSERT_TRUE(img.save(QString::fromStdString(png)));
    EXPECT_EQ(ui::read_qr(png), "");
}

} // namespace

namespace {

TEST(UiLaunchers, ALauncherExecsItsProgramOnThePlatformAndNeverReplacesAnotherFile) {
    TempDir d;
    // bash hands the words after its -c text to it from $0 on: $0 is the script to source, $1 the
    // root folder, $2 the launcher's name and $3 the program. The && keeps a script that fails to
    // load from being passed over.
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
    // /bin/echo stands in for the program, so the output is the very argument list the launcher
    // gave it.
    EXPECT_EQ(run({d.path + "/mnt/apps/touchdeck", "extra"}, &out, {"QT_QPA_PLATFORM=xcb"}), 0);
    EXPECT_EQ(out, "-platform xcb extra\n");

    // A file of the same name from another hand: the call must fail with its reason and leave
    // every byte as it was.
    d.write("mnt/apps/lcdpanel", "#!/bin/sh\necho mine\n");
    EXPECT_EQ(launcher("lcdpanel", "/bin/echo", &out), 1);
    EXPECT_NE(out.find("is not a launcher written by this script"), std::string::npos) << out;
    EXPECT_EQ(e2e::slurp(d.path + "/mnt/apps/lcdpanel"), "#!/bin/sh\necho mine\n");
    // A link to a program is no launcher of the script's either, and is refused the same way.
    ASSERT_EQ(symlink("/bin/true", (d.path + "/mnt/apps/joypanel").c_str()), 0);
    EXPECT_EQ(launcher("joypanel", "/bin/echo", &out), 1);
}

} // namespace
