// The texts lcdpanel shows, looked up by dotted key in the language file:
// one section per language, flattened into a table of keys once at the
// load and again at each switch of the device's language. A key without a
// usable text shows as the key itself, and each such miss writes one
// warning.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <map>
#include <memory>

class UITextManager : public QObject {
    Q_OBJECT
  public:
    // Loads the file at `languageFilePath` (UTF-8) for language `languageId`;
    // a file that is missing or broken leaves every lookup on its key.
    UITextManager(QObject *parent, int languageId, const QByteArray &languageFilePath);
    // No file: every lookup falls back to its key.
    explicit UITextManager(QObject *parent = nullptr);
    ~UITextManager() override;

    int currentLanguageId() const { return languageId; }
    static QString languageName(int languageId);
    static int languageIdFromName(const QString &name);

    QString text(const QString &key) const;
    QString textAt(const QString &key, int index) const;
    QString textWithParam(const QString &key, const QString &param) const;
    QString textWithPlaceholder(const QString &key, const QString &param, const QString &placeholder) const;
    QString textWithParams(const QString &key, const QHash<QString, QString> &params) const;
    int arraySize(const QString &key) const;

  public slots:
    void onSystemLanguageChanged(int language_id);

  signals:
    void languageChanged();

  private:
    void load();
    void rebuildTable();
    QString rawText(const QString &key) const;
    bool usable(const QString &raw, const QString &key) const;

    QByteArray languageFilePath;
    // A JSON value, kept out of this header.
    struct Json;
    // The parsed file (null until a load succeeds) and the current
    // language's section (null when the file has none).
    std::unique_ptr<Json> document;
    std::unique_ptr<Json> languageSection;
    std::map<QString, QString> textTable;
    int languageId = 0;
};

// Where the device keeps lcdpanel's language file, below the host root.
QByteArray lcdLanguageFilePath();
