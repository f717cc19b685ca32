// The language file's reading and flattening, and the lookups on the table.
#include "uitextmanager.h"

#include "hostroot.h"
#include "json_parse.h"

#include <QDebug>
#include <QFile>

#include <nlohmann/json.hpp>

#include <cstdint>

struct UITextManager::Json {
    nlohmann::json value;
};

namespace {

const char kKeyIssue[] = "Translation key not found or invalid";
const char kPlaceholderIssue[] = "Template placeholder not found";

// One line at warning level: the fixed parts plain, the texts quoted.
void warnIssue(const QString &issue, const QString &key, const QString &details) {
    qWarning().nospace() << "[Translation Issue] " << issue << " - Key: " << key
                         << " - Details: " << details;
}

// Searching backwards from position 0 can match only at the very start, so this is a prefix test:
// "_comment_menu" passes, "menu_comment" does not.
bool isComment(const std::string &name) { return name.rfind("_comment", 0) == 0; }

// Turns a scalar into its shown text. The JSON words true, false and null become those words, and
// a string is read as UTF-8. An empty result is possible and later counts as a miss in usable().
QString leafText(const nlohmann::json &v) {
    switch (v.type()) {
    case nlohmann::json::value_t::string:
        return QString::fromStdString(v.get_ref<const std::string &>());
    case nlohmann::json::value_t::boolean:
        return v.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case nlohmann::json::value_t::null:
        return QStringLiteral("null");
    case nlohmann::json::value_t::number_integer:
        // Only the low 32 bits are kept and read as signed, so 4294967295 shows as "-1" and
        // 4294967297 as "1".
        return QString::number(static_cast<int32_t>(static_cast<uint32_t>(v.get<int64_t>())));
    case nlohmann::json::value_t::number_unsigned:
        return QString::number(static_cast<int32_t>(static_cast<uint32_t>(v.get<uint64_t>())));
    case nlohmann::json::value_t::number_float:
        // Six significant digits: 0.1234567 becomes "0.123457", and 2.50 becomes "2.5".
        return QString::number(v.get<double>(), 'g', 6);
    default:
        return QString();
    }
}

// Objects in byte order of their names (the library's own order), arrays
// in index order; a later path to the same key replaces the earlier.
void flatten(const nlohmann::json &v, const QString &prefix, std::map<QString, QString> &table) {
    // Builds the key on the way down and writes an entry only at a scalar:
    // {"menu":{"items":["A","B"]}} gives "menu.items[0]" = "A" and "menu.items[1]" = "B". An empty
    // object or array leaves no entry at all.
    if (v.is_object()) {
        for (auto it = v.begin(); it != v.end(); ++it) {
            // Skips the member with everything below it, whatever its type.
            if (isComment(it.key()))
                continue;
            const QString name = QString::fromStdString(it.key());
            // The dot goes only between names, so a top-level key has no leading dot.
            flatten(it.value(), prefix.isEmpty() ? name : prefix + QLatin1Char('.') + name, table);
        }
    } else if (v.is_array()) {
        for (size_t i = 0; i < v.size(); ++i)
            flatten(v[i], QStringLiteral("%1[%2]").arg(prefix).arg(i), table);
    } else {
        table[prefix] = leafText(v);
    }
}

} // namespace

// Both Json holders must exist before load() runs, as it writes through them unchecked. No
// languageChanged is emitted for this first load.
UITextManager::UITextManager(QObject *parent, int languageId, const QByteArray &languageFilePath)
    : QObject(parent), languageFilePath(languageFilePath), document(new Json),
      languageSection(new Json), languageId(languageId) {
    load();
}

// The document stays a null value, so onSystemLanguageChanged() returns early and the language id
// remains 0.
UITextManager::UITextManager(QObject *parent)
    : QObject(parent), document(new Json), languageSection(new Json) {}

// Defined here because unique_ptr needs the complete Json type to delete it.
UITextManager::~UITextManager() = default;

// These names are also the section names looked up in the file, so changing one changes which
// section is found. Id 0 and every unknown id give "Chinese".
QString UITextManager::languageName(int languageId) {
    switch (languageId) {
    case 1:
        return QStringLiteral("English");
    case 2:
        return QStringLiteral("Portuguese");
    case 3:
        return QStringLiteral("French");
    case 4:
        return QStringLiteral("Japanese");
    default:
        return QStringLiteral("Chinese");
    }
}

// The match is exact, including case. "Chinese" and unknown names both end in 0, which
// languageName() turns back into "Chinese".
int UITextManager::languageIdFromName(const QString &name) {
    for (int id = 1; id <= 4; ++id)
        if (name == languageName(id))
            return id;
    return 0;
}

// Each early return leaves the table empty, so lookups fall back to their keys.
void UITextManager::load() {
    if (languageFilePath.isEmpty())
        return;
    QFile file(QString::fromUtf8(languageFilePath));
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    file.close();
    // Strict JSON: comments are a syntax error, as is anything after the value.
    nlohmann::json parsed =
        json_parse_or_discarded<nlohmann::json>(std::string_view(bytes.constData(), size_t(bytes.size())));
    // Checked before the move, so a failed parse leaves the document null.
    if (parsed.is_discarded())
        return;
    document->value = std::move(parsed);
    // Only an object has sections.
    if (!document->value.is_object())
        return;
    // A missing section is added as null, so that a later switch back to it
    // is accepted.
    languageSection->value = document->value[languageName(languageId).toStdString()];
    rebuildTable();
}

// Works on languageSection, which must be set first. Clearing comes before the type check, so a
// null section gives an empty table and not the previous language's texts.
void UITextManager::rebuildTable() {
    textTable.clear();
    const nlohmann::json &section = languageSection->value;
    if (section.is_object())
        flatten(section, QString(), textTable);
}

// A language without a section changes nothing: the old id and texts stay and no signal goes out.
void UITextManager::onSystemLanguageChanged(int language_id) {
    if (language_id == languageId)
        return;
    if (!document->value.is_object())
        return;
    // find() adds nothing to the document, unlike the [] in load().
    const auto it = document->value.find(languageName(language_id).toStdString());
    if (it == document->value.end())
        return;
    // Id, section and table are all updated before the signal, so a directly connected slot
    // already reads the new texts.
    languageId = language_id;
    languageSection->value = *it;
    rebuildTable();
    emit languageChanged();
}

// Returns the key itself as the mark of a miss; usable() recognises it by comparing. A file text
// identical to its own key therefore counts as a miss too.
QString UITextManager::rawText(const QString &key) const {
    const auto it = textTable.find(key);
    return it == textTable.end() ? key : it->second;
}

bool UITextManager::usable(const QString &raw, const QString &key) const {
    return !raw.isEmpty() && raw != key;
}

QString UITextManager::text(const QString &key) const {
    const QString r = rawText(key);
    if (usable(r, key))
        return r;
    warnIssue(kKeyIssue, key, QStringLiteral("Original text: '%1'").arg(r));
    return key;
}

// A miss returns and logs the key without its index, while the details show the element: for
// "menu.items" and 7 they hold "menu.items[7]".
QString UITextManager::textAt(const QString &key, int index) const {
    const QString element = QStringLiteral("%1[%2]").arg(key).arg(index);
    const QString r = rawText(element);
    if (usable(r, element))
        return r;
    warnIssue(kKeyIssue, key, QStringLiteral("Original text: '%1'").arg(r));
    return key;
}

// Takes the raw text unchecked: a miss gives the key back without a warning, and a text without
// "{param}" comes back unchanged.
QString UITextManager::textWithParam(const QString &key, const QString &param) const {
    QString r = rawText(key);
    return r.replace(QStringLiteral("{param}"), param);
}

QString UITextManager::textWithPlaceholder(const QString &key, const QString &param,
                                           const QString &placeholder) const {
    QString r = rawText(key);
    if (!usable(r, key)) {
        // Passing both values to one arg() call keeps a "%2" inside the text from being taken for
        // a marker.
        warnIssue(kKeyIssue, key, QStringLiteral("Original text: '%1', Param: '%2'").arg(r, param));
        return QStringLiteral("%1 [error]").arg(key);
    }
    // The text is usable here but has no place for the value, so the caller gets the marked key
    // and not a text that silently lacks it.
    if (!r.contains(placeholder)) {
        warnIssue(kPlaceholderIssue, key,
                  QStringLiteral("Text: '%1', Placeholder: '%2', Param: '%3'").arg(r, placeholder, param));
        return QStringLiteral("%1 [error]").arg(key);
    }
    return r.replace(placeholder, param);
}

// With a=1 and b=2, "{a} of {b}" becomes "1 of 2". An unusable text fails the whole call, but a
// missing placeholder costs only a warning and the other values still go in.
QString UITextManager::textWithParams(const QString &key, const QHash<QString, QString> &params) const {
    const QString r = rawText(key);
    if (!usable(r, key)) {
        warnIssue(kKeyIssue, key, QStringLiteral("Original text: '%1'").arg(r));
        return QStringLiteral("%1 [error]").arg(key);
    }
    QString w = r;
    for (auto it = params.cbegin(); it != params.cend(); ++it) {
        const QString placeholder = QLatin1Char('{') + it.key() + QLatin1Char('}');
        // Tests the text as replaced so far, while the warning quotes the untouched one.
        if (!w.contains(placeholder)) {
            warnIssue(kPlaceholderIssue, key,
                      QStringLiteral("Placeholder: '%1' not found in text: '%2'").arg(placeholder, r));
            continue;
        }
        w.replace(placeholder, it.value());
    }
    return w;
}

// Counts "key[0]", "key[1]" and so on up to the first unusable element, so an empty string in the
// middle ends the count. An array of objects counts 0, since its entries are named like
// "key[0].name". Reading through rawText() keeps the final miss out of the log.
int UITextManager::arraySize(const QString &key) const {
    int i = 0;
    for (;; ++i) {
        const QString element = QStringLiteral("%1[%2]").arg(key).arg(i);
        if (!usable(rawText(element), element))
            return i;
    }
}

QByteArray lcdLanguageFilePath() {
    return QByteArray::fromStdString(fs_path("/mnt/apps/config/language/language-lcdpanel.json"));
}
