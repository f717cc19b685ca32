// The text manager on language files of its own (the flattening, the
// lookups and their warnings, the switch, broken files) and on the committed
// file, which must answer every key the shell's sources ask for in all five
// languages.
#include "uitextmanager.h"

#include "root.h"
#include "test_main.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <set>
#include <string>
#include <vector>

namespace lcd_text {

// Feeds UITextManager JSON from a temporary directory and compares the returned texts, the
// warnings and the languageChanged signals with expected values. LanguageFile owns that directory
// and stays alive as long as the manager built on its path. CaughtMessages swaps the process-wide
// Qt message handler and gathers the messages in one static list shared by its instances. Tests
// that count warnings construct it after the manager, so that nothing printed while loading is
// counted, and drain it with take() between checks. The last test works the other way round: it
// collects keys from source files and looks them up in the committed file.
const char kMissingText[] = "Translation key not found or invalid";

// Every Qt message while it lives, instead of the test main's handler (the
// tests that provoke the warnings on purpose).
class CaughtMessages {
  public:
    // The list is static and outlives the object, so it is emptied here; otherwise messages left
    // over from an earlier test would be counted in this one.
    CaughtMessages() {
        lines().clear();
        // take has two overloads; the handler type expected here selects the static one with three
        // parameters.
        previous_ = qInstallMessageHandler(&CaughtMessages::take);
    }
    // Puts the earlier handler back, so instances have to end in the reverse order of their
    // creation, as locals do.
    ~CaughtMessages() { qInstallMessageHandler(previous_); }
    // The messages caught since the last call.
    std::vector<std::string> take() {
        // The swap hands the messages to the caller and leaves the static list empty in one step,
        // so the next call starts counting from zero.
        std::vector<std::string> out;
        out.swap(lines());
        return out;
    }

  private:
    // A Qt message handler is a plain function without an object, so the list it fills has to be
    // reachable without one.
    static std::vector<std::string> &lines() {
        static std::vector<std::string> l;
        return l;
    }
    static void take(QtMsgType, const QMessageLogContext &, const QString &msg) {
        lines().push_back(msg.toStdString());
    }
    QtMessageHandler previous_;
};

// A language.json in a temporary directory of its own. The directory and the file are removed with
// this object, so it must be declared before the manager that reads it.
class LanguageFile {
  public:
    // The QFile is local: its destructor flushes and closes the file, so the whole content is on
    // disk when the constructor returns. The open is checked with EXPECT because a gtest ASSERT
    // returns from the function, which a constructor does not allow.
    explicit LanguageFile(const QByteArray &content) {
        QFile f(path());
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    QByteArray path() const { return QDir(dir_.path()).filePath("language.json").toUtf8(); }

  private:
    QTemporaryDir dir_;
};

// One entry for each rule of the flattening. The numbers probe the conversion: 4294967297 is 2^32
// + 1 and 18446744073709551615 is 2^64 - 1. "a": {"b"} and "a.b" flatten to the same key, and
// "dup" appears twice. "French" and "Portuguese" exist but are no objects, and "Japanese" is left
// out; the switching tests depend on these differences.
const char kFile[] = R"({
  "_comment": "notes",
  "English": {
    "_comment": "skipped",
    "_comment_wifi": {"hidden": "skipped"},
    "_comments": ["skipped"],
    "my_comment": "kept",
    "one": 1,
    "big": 4294967297,
    "negative": -2,
    "huge": 18446744073709551615,
    "half": 0.5,
    "float": 2.5,
    "exp": 1e10,
    "seven": 1234567.0,
    "yes": true,
    "no": false,
    "nothing": null,
    "self": "self",
    "empty": "",
    "a": {"b": "from the object"},
    "a.b": "from the member",
    "dup": "first",
    "dup": "last",
    "wifi": {"keyboard": {"space": "Space"}},
    "electric": {"battery low": "Battery low"},
    "x[0]": "a name with a bracket",
    "amp": "Save & exit",
    "list": ["zero", "one", ["deep0", "deep1"], {"name": "named", "_comment": "skipped"}],
    "gaps": ["", "one"],
    "greet": "Hello {name}, {name}! {place}",
    "param": "{param} of {param}",
    "percent": "Battery %1"
  },
  "Chinese": {"only": "中文"},
  "French": "no object",
  "Portuguese": ["no", "object"]
})";

// Objects join their names with a dot and arrays add an index in brackets, to any depth shown
// here: the second element of the array at list[2] is "list[2][1]", and a member of the object at
// list[3] is "list[3].name". Names are taken as they are, with spaces, dots or brackets inside.
TEST(TextManager, FlattensTheSectionIntoDottedKeys) {
    ui::fail_on_message(kMissingText);
    LanguageFile file(kFile);
    UITextManager texts(nullptr, 1, file.path());
    // Integers keep their low 32 bits as a signed value: 2^32 + 1 becomes "1" and 2^64 - 1 becomes
    // "-1". Other numbers show six significant digits, so 1234567.0 turns into "1.23457e+06".
    // Booleans and null become their JSON words. Of two entries with the same key, the later one
    // in the file is expected.
    const struct {
        const char *key, *text;
    } rows[] = {
        {"my_comment", "kept"},
        {"one", "1"},
        {"big", "1"},
        {"negative", "-2"},
        {"huge", "-1"},
        {"half", "0.5"},
        {"float", "2.5"},
        {"exp", "1e+10"},
        {"seven", "1.23457e+06"},
        {"yes", "true"},
        {"no", "false"},
        {"nothing", "null"},
        {"a.b", "from the member"},
        {"dup", "last"},
        {"wifi.keyboard.space", "Space"},
        {"electric.battery low", "Battery low"},
        {"x[0]", "a name with a bracket"},
        {"amp", "Save & exit"},
        {"list[0]", "zero"},
        {"list[2][1]", "deep1"},
        {"list[3].name", "named"},
    };
    for (const auto &r : rows)
        EXPECT_EQ(texts.text(r.key).toStdString(), r.text) << r.key;
    EXPECT_EQ(texts.textAt("list", 1), "one");
    // gaps[0] is empty, yet the element after it can still be read by its index.
    EXPECT_EQ(texts.textAt("gaps", 1), "one");
    // The results fit a count from index 0 up to the first element without a text: list[0] and
    // list[1] count, and list[3].name behind the gap adds nothing. In the same way gaps gives 0
    // although gaps[1] has a text.
    EXPECT_EQ(texts.arraySize("list"), 2); // list[2] is an array, no text
    EXPECT_EQ(texts.arraySize("gaps"), 0); // an empty text counts as none
    EXPECT_EQ(texts.arraySize("absent"), 0);
    EXPECT_EQ(texts.currentLanguageId(), 1);
}

// A failed lookup returns the key itself, so a page shows something readable, and sends exactly
// one warning.
TEST(TextManager, MissesShowTheKeyAndWarnOnce) {
    LanguageFile file(kFile);
    UITextManager texts(nullptr, 1, file.path());
    // Created after the manager, so only the lookups below are counted.
    CaughtMessages caught;
    const struct {
        const char *key, *shown;
    } rows[] = {
        {"absent", "absent"},
        {"self", "self"},     // a text equal to its key counts as missing
        {"empty", "empty"},
        {"a", "a"},           // an object has no text of its own
        {"_comment", "_comment"},
        {"_comment_wifi.hidden", "_comment_wifi.hidden"},
        {"list[3]._comment", "list[3]._comment"},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(texts.text(r.key).toStdString(), r.shown) << r.key;
        // Draining in each round ties the warning to this key; a second warning for the same
        // lookup would make the size 2.
        const auto lines = caught.take();
        // ASSERT, since the next check reads lines[0].
        ASSERT_EQ(lines.size(), 1u) << r.key;
        // The double quotes around each part belong to the message. The details carry the text
        // that was found: nothing for "empty", whose stored text is "", and the key for the other
        // rows.
        EXPECT_EQ(lines[0], std::string("[Translation Issue] \"Translation key not found or invalid\" - Key: \"") +
                                r.key + "\" - Details: \"Original text: '" + (r.key == std::string("empty") ? "" : r.key) +
                                "'\"");
    }

    // An absent element: the base key is shown and named, the details name
    // the element key.
    EXPECT_EQ(texts.textAt("list", 7), "list");
    auto lines = caught.take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "[Translation Issue] \"Translation key not found or invalid\" - Key: \"list\" - Details: "
                        "\"Original text: 'list[7]'\"");
    // list[2] exists in the file as an array. Its texts sit under list[2][0] and list[2][1], so
    // the element key has none and counts as a miss like an index past the end.
    EXPECT_EQ(texts.textAt("list", 2), "list");
    EXPECT_EQ(caught.take().size(), 1u);

    // Each failed lookup warns again; arraySize and textWithParam never do.
    texts.text("absent");
    texts.text("absent");
    EXPECT_EQ(caught.take().size(), 2u);
    EXPECT_EQ(texts.arraySize("absent"), 0);
    EXPECT_EQ(texts.textWithParam("absent", "x"), "absent");
    EXPECT_TRUE(caught.take().empty());
}

// Three ways to fill a text: textWithParam replaces the fixed {param}, textWithPlaceholder a
// marker the caller names, and textWithParams one {name} for each entry. They differ on failure:
// the first stays silent, the others warn, and they add " [error]" when the key is missing.
TEST(TextManager, FillsPlaceholders) {
    LanguageFile file(kFile);
    UITextManager texts(nullptr, 1, file.path());
    CaughtMessages caught;

    // Every occurrence is replaced, not just the first.
    EXPECT_EQ(texts.textWithParam("param", "Top"), "Top of Top");
    // The text has no {param}, so it comes back unchanged, and the empty check below proves that
    // no warning was sent.
    EXPECT_EQ(texts.textWithParam("greet", "x"), "Hello {name}, {name}! {place}");
    EXPECT_EQ(texts.textWithPlaceholder("percent", "80", "%1"), "Battery 80");
    EXPECT_EQ(texts.textWithParams("greet", {{"name", "Ann"}, {"place", "Rome"}}), "Hello Ann, Ann! Rome");
    // Without parameters nothing is looked for, so the placeholders that remain cause no warning.
    EXPECT_EQ(texts.textWithParams("greet", {}), "Hello {name}, {name}! {place}");
    EXPECT_TRUE(caught.take().empty());

    // The key exists, but its text "Battery %1" has no {n}. The key with the error mark is
    // returned, not the unfilled text.
    EXPECT_EQ(texts.textWithPlaceholder("percent", "80", "{n}"), "percent [error]");
    auto lines = caught.take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "[Translation Issue] \"Template placeholder not found\" - Key: \"percent\" - Details: "
                        "\"Text: 'Battery %1', Placeholder: '{n}', Param: '80'\"");
    // A missing key is reported as such, not as a missing placeholder, and the parameter is added
    // to the details.
    EXPECT_EQ(texts.textWithPlaceholder("absent", "80", "%1"), "absent [error]");
    lines = caught.take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "[Translation Issue] \"Translation key not found or invalid\" - Key: \"absent\" - Details: "
                        "\"Original text: 'absent', Param: '80'\"");

    // A name without its placeholder warns; the others still apply.
    EXPECT_EQ(texts.textWithParams("greet", {{"name", "Ann"}, {"time", "now"}}), "Hello Ann, Ann! {place}");
    lines = caught.take();
    ASSERT_EQ(lines.size(), 1u);
    // The details quote the text as stored, before {name} was replaced by Ann.
    EXPECT_EQ(lines[0], "[Translation Issue] \"Template placeholder not found\" - Key: \"greet\" - Details: "
                        "\"Placeholder: '{time}' not found in text: 'Hello {name}, {name}! {place}'\"");
    EXPECT_EQ(texts.textWithParams("absent", {{"name", "Ann"}}), "absent [error]");
    EXPECT_EQ(caught.take().size(), 1u);
}

// A switch is taken when the file has a section for the new language and the id differs from the
// current one; only then does languageChanged fire.
TEST(TextManager, SwitchesToSectionsTheFileHas) {
    ui::fail_on_message(kMissingText);
    EXPECT_EQ(UITextManager::languageName(0), "Chinese");
    EXPECT_EQ(UITextManager::languageName(4), "Japanese");
    // Ids outside 0 to 4 fall back to the name of id 0. An unknown name gives id 0 as well, and
    // names are matched with their case, so "english" does not find English.
    EXPECT_EQ(UITextManager::languageName(7), "Chinese");
    EXPECT_EQ(UITextManager::languageName(-1), "Chinese");
    EXPECT_EQ(UITextManager::languageIdFromName("Portuguese"), 2);
    EXPECT_EQ(UITextManager::languageIdFromName("english"), 0);

    LanguageFile file(kFile);
    UITextManager texts(nullptr, 7, file.path()); // 7 reads "Chinese"
    QSignalSpy changed(&texts, &UITextManager::languageChanged);
    EXPECT_EQ(texts.text("only"), "中文");

    texts.onSystemLanguageChanged(7); // the same language: nothing
    texts.onSystemLanguageChanged(4); // "Japanese" is not in the file
    EXPECT_EQ(changed.count(), 0);
    // The manager keeps the id it was given, 7, and not the 0 whose name it reads. A refused
    // switch leaves it untouched.
    EXPECT_EQ(texts.currentLanguageId(), 7);

    texts.onSystemLanguageChanged(1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(texts.currentLanguageId(), 1);
    // The switch replaced the table: the nested keys and the array of the English section can be
    // read now.
    EXPECT_EQ(texts.text("wifi.keyboard.space"), "Space");
    EXPECT_EQ(texts.arraySize("list"), 2);
    texts.onSystemLanguageChanged(1);
    EXPECT_EQ(changed.count(), 1);

    // Sections that are no object give empty tables.
    texts.onSystemLanguageChanged(3);
    EXPECT_EQ(changed.count(), 2);
    // Nothing of the English table is left. textWithParam is used for the miss because text()
    // would send the warning registered at the top of this test.
    EXPECT_EQ(texts.arraySize("list"), 0);
    EXPECT_EQ(texts.textWithParam("only", ""), "only");
}

// The start language is taken without a check, unlike a later switch, so the manager can begin
// with an empty table.
TEST(TextManager, AStartLanguageTheFileLacksCanComeBack) {
    LanguageFile file(kFile);
    UITextManager texts(nullptr, 4, file.path());
    QSignalSpy changed(&texts, &UITextManager::languageChanged);
    // textWithParam serves as a quiet lookup here: with no {param} in the text it returns the
    // text, or the key on a miss.
    EXPECT_EQ(texts.textWithParam("one", ""), "one");
    texts.onSystemLanguageChanged(1);
    EXPECT_EQ(texts.textWithParam("one", ""), "1");
    // The load added "Japanese" as null: the switch back is taken.
    texts.onSystemLanguageChanged(4);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(texts.currentLanguageId(), 4);
    EXPECT_EQ(texts.textWithParam("one", ""), "one");
}

// A file that cannot be parsed, or whose top value is no object, offers no section at all, so no
// switch works. If only the English section is of the wrong type, Chinese can still be taken.
TEST(TextManager, BrokenFilesLeaveEveryKeyOnItself) {
    const struct {
        const char *what;
        const char *content; // null: no file at all
        bool switches;       // another language's section can be taken
    } rows[] = {
        {"missing", nullptr, false},
        {"not JSON", "English: {one: 1}", false},
        {"cut short", "{\"English\": {\"one\": \"1\"}", false},
        {"a line comment", "{\"English\": {\"one\": \"1\"} // note\n}", false},
        {"a block comment", "{/* note */ \"English\": {\"one\": \"1\"}}", false},
        {"bytes after the value", "{\"English\": {\"one\": \"1\"}} {}", false},
        {"an array", "[{\"English\": {\"one\": \"1\"}}]", false},
        {"a string", "\"English\"", false},
        {"a number", "1", false},
        {"true", "true", false},
        {"null", "null", false},
        {"empty", "", false},
        {"a text section", "{\"English\": \"one\", \"Chinese\": {\"one\": \"1\"}}", true},
        {"an array section", "{\"English\": [\"one\"], \"Chinese\": {\"one\": \"1\"}}", true},
        {"a null section", "{\"English\": null, \"Chinese\": {\"one\": \"1\"}}", true},
    };
    for (const auto &r : rows) {
        // Held outside the if, so the temporary directory lasts until the manager of this round is
        // gone.
        std::unique_ptr<LanguageFile> file;
        QByteArray path = "/nonexistent/language-lcdpanel.json";
        if (r.content) {
            file = std::make_unique<LanguageFile>(r.content);
            path = file->path();
        }
        UITextManager texts(nullptr, 1, path);
        CaughtMessages caught;
        EXPECT_EQ(texts.text("one"), "one") << r.what;
        EXPECT_EQ(texts.textAt("one", 0), "one") << r.what;
        // One warning from text() and one from textAt(); taking them here also shows that a broken
        // file silences neither.
        EXPECT_EQ(caught.take().size(), 2u) << r.what;
        QSignalSpy changed(&texts, &UITextManager::languageChanged);
        // Id 0 is Chinese. In the rows that switch, "one" has the text "1" there, which the last
        // check of the round reads.
        texts.onSystemLanguageChanged(0);
        EXPECT_EQ(changed.count(), r.switches ? 1 : 0) << r.what;
        EXPECT_EQ(texts.textWithParam("one", ""), r.switches ? "1" : "one") << r.what;
    }
    // A manager built without a path behaves like one with a broken file.
    UITextManager none;
    CaughtMessages caught;
    EXPECT_EQ(none.text("one"), "one");
    EXPECT_EQ(none.textWithPlaceholder("one", "x", "%1"), "one [error]");
    EXPECT_EQ(caught.take().size(), 2u);
}

// The keys the shell's sources ask the text manager for, with the calls
// that name them by a literal (textAt and arraySize: the array's first
// element).
std::set<std::string> keysOfTheSources() {
    std::set<std::string> keys;
    // Group 1 is the method, group 2 the literal. The call must follow "." or "->", may wrap the
    // literal in one of three string helpers, and may break the line before it, since \s also
    // matches newlines. A key put together at run time or held in a variable is not found.
    const QRegularExpression call(
        R"re((?:->|\.)(text|textAt|textWithParam|textWithPlaceholder|textWithParams|arraySize)\(\s*(?:QStringLiteral\(|QString\(|QLatin1String\()?\s*"((?:[^"\\]|\\.)*)")re");
    const QString top = QString::fromUtf8(LCD_SHELL_SOURCE_DIR);
    // Just these two folders are read; entryList does not descend into others.
    const QStringList folders = {top, top + "/widgets"};
    for (const QString &folder : folders) {
        for (const QString &name : QDir(folder).entryList({"*.cpp", "*.h"}, QDir::Files)) {
            QFile f(folder + "/" + name);
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QString source = QString::fromUtf8(f.readAll());
            auto it = call.globalMatch(source);
            while (it.hasNext()) {
                const auto m = it.next();
                std::string key = m.captured(2).toStdString();
                // An array has no text under its own name, so its first element stands for it:
                // textAt("list", 3) adds "list[0]".
                if (m.captured(1) == "textAt" || m.captured(1) == "arraySize")
                    key += "[0]";
                keys.insert(key);
            }
        }
    }
    return keys;
}

TEST(TextManager, TheCommittedFileHasEveryKeyOfTheSourcesInEveryLanguage) {
    // Makes a miss count through its warning as well as through the comparison below.
    ui::fail_on_message(kMissingText);
    ui::Root root;
    // The keys the pages of other parts of lcdpanel ask for come with them;
    // these are the shell's own, and the keyboard's action keys the Wi-Fi
    // page asks for.
    std::set<std::string> keys = keysOfTheSources();
    for (const char *k : {"wifi.keyboard.space", "wifi.keyboard.delete", "wifi.keyboard.connect"})
        keys.insert(k);
    // A manager for each language, built with its id, so no result depends on an earlier switch.
    for (int id = 0; id <= 4; ++id) {
        UITextManager texts(nullptr, id, lcdLanguageFilePath());
        // A miss returns the key, so any other text proves the entry. For the same reason a
        // translation must not be spelled exactly like its key.
        for (const std::string &key : keys)
            EXPECT_NE(texts.text(QString::fromStdString(key)).toStdString(), key)
                << UITextManager::languageName(id).toStdString() << " lacks " << key;
    }
}

} // namespace lcd_text
