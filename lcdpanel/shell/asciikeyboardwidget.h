// The on-screen keyboard of the Wi-Fi pass phrase: 26 character keys and
// four action keys (shift, page, erase, submit) in a 3 by 10 grid, three
// pages of printable ASCII, shift as a lock. It holds no text of its own:
// each keystroke is a signal its host connects to the field. The erase key
// repeats while it is held, and every way a press can end or leave the key
// stops the repeat for that press.
#pragma once

#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <vector>

class QGridLayout;

// A character key: the glyph's ink, not its line of text, sits in the
// middle of the key, so that "g" and "'" look as centred as "x".
class KeyboardCharacterButton : public QPushButton {
  public:
    explicit KeyboardCharacterButton(QWidget *parent = nullptr);
    ~KeyboardCharacterButton() override;

  protected:
    void paintEvent(QPaintEvent *event) override;
};

class AsciiKeyboardWidget : public QWidget {
    Q_OBJECT
  public:
    explicit AsciiKeyboardWidget(QWidget *parent = nullptr);
    ~AsciiKeyboardWidget() override;

    // The erase and submit keys' texts ("&" shows as itself); the space
    // text is taken for the hosts that pass one, and not shown.
    void setActionTexts(const QString &space, const QString &erase, const QString &submit);
    // Page 0, shift off, no repeat, the erase key up: a fresh entry.
    void resetKeyboard();

    // The erase key's pressed and released handlers.
    void startBackspaceRepeat();
    void stopBackspaceRepeat();

  signals:
    void textEntered(const QString &text);
    void backspaceRequested();
    void submitRequested();

  protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void refreshKeys();
    void repeatBackspace();
    // Stops the repeat and raises the erase key.
    void releaseBackspace();

    QGridLayout *layout = nullptr;
    std::vector<KeyboardCharacterButton *> characterButtons;
    QStringList pages;
    QPushButton *shiftButton = nullptr;
    QPushButton *modeButton = nullptr;
    QPushButton *eraseButton = nullptr;
    QPushButton *submitButton = nullptr;
    QTimer *backspaceTimer = nullptr;
    int pageIndex = 0;
    bool shiftActive = false;
    bool backspaceStopped = false;
    bool backspacePressed = false;
};
