// The WLAN page (43: connection, switch and refresh cards) and the Wi-Fi
// list with its pass-phrase entry (42). The pass phrase lives in the field
// alone: it is handed to the application manager on submit, never logged,
// and the field is cleared whenever the entry ends or the page hides.
#include "networkpages.h"

#include "appmanager.h"
#include "asciikeyboardwidget.h"
#include "pageframe.h"
#include "svgiconlabel.h"
#include "uitextmanager.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <tuple>

namespace wifi_pages {

// Distance from one card's left edge to the next: a card is 160 wide with a gap of 10. The card
// positions, the container width, the position text and the swipes all use it, so it must change
// together with the 160 and the 10 written in rebuildCards.
constexpr int kStep = 170;
constexpr int kCentred = Qt::AlignHCenter | Qt::AlignVCenter;
constexpr int kLeftCentred = Qt::AlignLeft | Qt::AlignVCenter;

// A style sheet rule that selects on a dynamic property is matched when the widget is polished.
// After a property change the widget has to be unpolished and polished again, or it keeps its old
// look.
void repolish(QWidget *w) {
    w->style()->unpolish(w);
    w->style()->polish(w);
}

// The text is cut to the width the label has at this moment, so its geometry must be set first.
// The tool tip keeps the full text, and an empty string clears both.
void setElided(QLabel *label, const QString &full) {
    label->setToolTip(full);
    label->setText(label->fontMetrics().elidedText(full, Qt::ElideRight, label->width()));
}

// The bars of a band at a level of 1 to 4, by whole paths so that the
// resource check sees each one.
QString barsIcon(bool band5, int level) {
    // The level is used as level - 1 without a check, so it must lie in 1 to 4; rebuildCards
    // clamps it before the call.
    static const char *const k24[] = {":/network_settings/wifi-band-24-1.svg", ":/network_settings/wifi-band-24-2.svg",
                                      ":/network_settings/wifi-band-24-3.svg", ":/network_settings/wifi-band-24-4.svg"};
    static const char *const k5[] = {":/network_settings/wifi-band-5-1.svg", ":/network_settings/wifi-band-5-2.svg",
                                     ":/network_settings/wifi-band-5-3.svg", ":/network_settings/wifi-band-5-4.svg"};
    return QString::fromLatin1((band5 ? k5 : k24)[level - 1]);
}

bool isConnected(const WifiVM &vm) {
    return vm.wifiOn && vm.connectStatus == 4 && vm.wpaState == QLatin1String("COMPLETED") && !vm.ip.isEmpty() &&
           vm.ip != QLatin1String("0.0.0.0");
}

} // namespace wifi_pages


// ---- The WLAN page ----

NetworkWlanPageWidget::NetworkWlanPageWidget(UITextManager *textManager, QWidget *parent)
    : QWidget(parent), textManager(textManager) {
    pageframe::setupPage(this, pageframe::kStackPageSize, "widget1");
    setObjectName(QStringLiteral("networkWlanPage"));
    // The three cards start at offsets 0, 165 and 330 and are 155 wide, so they cover 485 columns
    // and the last lies 484 after the first. For a width of 640 this gives (639 - 484) / 2 = 77.
    const int left = (width() - 1 - 484) / 2;
    const int top = (height() - 1 - 121) / 2;

    // A plain widget with the look of a card button: it only shows the connection and has no click
    // handler.
    connectionCard = new QWidget(this);
    connectionCard->setGeometry(left, top, 155, 110);
    pageframe::setClass(connectionCard, QStringLiteral("v2-sys-card-btn"));
    auto infoLabel = [this](const char *name, int y) {
        QLabel *l = pageframe::makeLabel(connectionCard, "v2-sys-card-label", QString(), QRect(8, y, 139, 22));
        l->setObjectName(QString::fromLatin1(name));
        l->setAlignment(Qt::Alignment(wifi_pages::kLeftCentred));
        // A network name is chosen by whoever runs the network. Plain text keeps a name that
        // contains markup from being rendered as rich text.
        l->setTextFormat(Qt::PlainText);
        return l;
    };
    networkNameLabel = infoLabel("wlanNetworkName", 16);
    statusLabel = infoLabel("wlanStatus", 44);
    ipAddressLabel = infoLabel("wlanIpAddress", 72);

    // Builds a card button and hands its icon and label back through the two pointers, as
    // refreshView has to restyle all three parts. The icon's x of 63 centres 28 pixels in 155.
    auto card = [this, top](const char *name, int x, const QString &svg, SvgIconLabel **icon, QLabel **label) {
        auto *b = new QPushButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(x, top, 155, 110);
        b->setFocusPolicy(Qt::NoFocus);
        pageframe::setClass(b, QStringLiteral("v2-sys-card-btn"));
        *icon = createSvgIconLabel(b, svg, QSize(28, 28), QStringLiteral("v2-sys-card-icon"));
        (*icon)->move(63, 22);
        *label = pageframe::makeLabel(b, "v2-sys-card-label", QString(), QRect(0, 66, 155, 20));
        (*label)->setAlignment(Qt::Alignment(wifi_pages::kCentred));
        (*label)->setTextFormat(Qt::PlainText);
        return b;
    };
    switchButton = card("wlanSwitch", left + 165, QStringLiteral(":/network_settings/wlan.svg"), &switchIcon, &switchLabel);
    refreshButton =
        card("wlanRefresh", left + 330, QStringLiteral(":/network_settings/refresh.svg"), &refreshIcon, &refreshLabel);

    // The conditions are checked again against the vm held at the time of the click. The signal
    // carries the wanted state, not the present one, and nothing changes here: the page follows
    // when a new vm comes in through updateFromVm.
    connect(switchButton, &QPushButton::clicked, this, [this] {
        if (vm.statusValid && !vm.commandBusy && !vm.scanBusy)
            emit switchRequested(!vm.wifiOn);
    });
    // A refresh needs the WLAN switched on as well, which matches the disabled state that
    // refreshView gives the card.
    connect(refreshButton, &QPushButton::clicked, this, [this] {
        if (vm.statusValid && vm.wifiOn && !vm.commandBusy && !vm.scanBusy)
            emit refreshRequested();
    });
    if (textManager)
        connect(textManager, &UITextManager::languageChanged, this, &NetworkWlanPageWidget::refreshView);
    // The labels were created empty, so this first pass gives them their text and the cards their
    // state.
    refreshView();
}

// Without a text manager the key itself is shown, so the page also works when textManager is null.
QString NetworkWlanPageWidget::text(const QString &key) const { return textManager ? textManager->text(key) : key; }

void NetworkWlanPageWidget::updateFromVm(const WifiVM &v) {
    vm = v; // the scan list is implicitly shared, not copied
    refreshView();
}

// An unknown status counts as not connected, whatever the other fields of the vm still hold.
bool NetworkWlanPageWidget::connected() const { return vm.statusValid && wifi_pages::isConnected(vm); }

// Derives everything visible from vm and the current language and keeps no state of its own, so it
// can be called at any time and any number of times.
void NetworkWlanPageWidget::refreshView() {
    QString switchState, refreshState;
    bool switchOn = true, refreshOn = true;
    // Tested before wifiOn, so that a running command or scan, or an unknown status, blocks both
    // cards whether the WLAN is on or off.
    if (vm.commandBusy || !vm.statusValid || vm.scanBusy) {
        switchState = refreshState = QStringLiteral("disabled");
        switchOn = refreshOn = false;
    } else if (vm.wifiOn) {
        switchState = QStringLiteral("active");
        refreshState = QStringLiteral("normal");
    } else {
        // With the WLAN off the switch stays usable, since it is the way to turn it on again,
        // while there is nothing to refresh.
        switchState = QStringLiteral("normal");
        refreshState = QStringLiteral("disabled");
        refreshOn = false;
    }
    switchButton->setEnabled(switchOn);
    refreshButton->setEnabled(refreshOn);
    switchButton->setProperty("btn-state", switchState);
    switchIcon->setProperty("icon-state", switchState);
    switchLabel->setProperty("text-state", switchState);
    // The state properties of the card, its icon and its label are all set before this call, so
    // that the restyle works with the new values.
    refreshStyle(switchButton, switchIcon, switchLabel);
    refreshButton->setProperty("btn-state", refreshState);
    refreshIcon->setProperty("icon-state", refreshState);
    refreshLabel->setProperty("text-state", refreshState);
    refreshStyle(refreshButton, refreshIcon, refreshLabel);
    switchLabel->setText(text(QStringLiteral("network_settings.wlan")));
    refreshLabel->setText(text(QStringLiteral("wifi.refresh")));

    const bool on = connected();
    networkNameLabel->setVisible(on);
    ipAddressLabel->setVisible(on);
    // When not connected the status stands alone: y 44 with a height of 22 has its middle at 55,
    // half of the card's 110. When connected it moves up to 40, between the name at 16 and the
    // address at 72.
    statusLabel->setGeometry(8, on ? 40 : 44, 139, 22);
    // An empty string is passed when not connected, so that neither the label nor its tool tip
    // keeps the name of the last network.
    wifi_pages::setElided(networkNameLabel, on ? vm.ssid : QString());
    wifi_pages::setElided(statusLabel, text(on ? QStringLiteral("wifi.connected") : QStringLiteral("wifi.disconnected")));
    wifi_pages::setElided(ipAddressLabel, on ? vm.ip : QString());
}

// Only the start of a pending retranslation refreshes the page; the call with false does nothing.
void NetworkWlanPageWidget::setRetranslatePending(bool pending) {
    if (pending)
        refreshView();
}

void NetworkWlanPageWidget::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The view is brought up to date before the signal, so listeners of pageVisibilityChanged find
    // a page that already shows the current vm.
    refreshView();
    emit pageVisibilityChanged(true);
}

void NetworkWlanPageWidget::hideEvent(QHideEvent *event) {
    emit pageVisibilityChanged(false);
    QWidget::hideEvent(event);
}

// The five swipe handlers of this page ignore their argument and only return a fixed number. On
// the Wi-Fi list the left, right and down swipes act on their own and return -1.
int NetworkWlanPageWidget::onSwipeLeft(int) { return 14; }
int NetworkWlanPageWidget::onSwipeRight(int) { return 13; }
int NetworkWlanPageWidget::onEdgeSwipeToCenter(int) { return 0; }
int NetworkWlanPageWidget::onSwipeUp(int) { return -1; }
int NetworkWlanPageWidget::onSwipeDown(int) { return 7; }

// ---- The Wi-Fi list and pass-phrase page ----

WifiSettingsPageWidget::WifiSettingsPageWidget(AppManager *appManager, UITextManager *textManager, QWidget *parent)
    : QWidget(parent), appManager(appManager), textManager(textManager) {
    setObjectName(QStringLiteral("wifiSettings"));
    setFixedSize(pageframe::kStackPageSize);
    // A subclass of QWidget does not paint a style sheet background by itself; this attribute
    // makes it do so.
    setAttribute(Qt::WA_StyledBackground, true);

    scrollArea = new QScrollArea(this);
    // The viewport of 540 shows three whole cards, which end at 500, and the first 30 pixels of a
    // fourth at 510, which hints that the list goes on.
    scrollArea->setGeometry(50, 16, 540, 110);
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The container keeps the size that rebuildCards gives it. If the area resized it, the scroll
    // range would no longer follow the number of cards.
    scrollArea->setWidgetResizable(false);
    cardContainer = new QWidget;
    cardContainer->setObjectName(QStringLiteral("wifiCardContainer"));
    cardContainer->resize(0, 100);
    // The container was created without a parent; setWidget makes the scroll area its owner.
    scrollArea->setWidget(cardContainer);

    positionLabel = new QLabel(this);
    positionLabel->setObjectName(QStringLiteral("wifiPosition"));
    positionLabel->setGeometry(14, 126, 612, 16);
    positionLabel->setAlignment(Qt::Alignment(wifi_pages::kCentred));
    positionLabel->setTextFormat(Qt::PlainText);

    passwordEdit = new QLineEdit(this);
    passwordEdit->setObjectName(QStringLiteral("wifiPassword"));
    passwordEdit->setGeometry(4, 1, 414, 29);
    // 63 characters is the longest WPA pass phrase; the field drops whatever is typed beyond it.
    passwordEdit->setMaxLength(63);
    passwordEdit->setEchoMode(QLineEdit::Password);
    // The field never takes the focus, because its input comes from the on-screen keyboard through
    // the insert and backspace slots and not through key events.
    passwordEdit->setFocusPolicy(Qt::NoFocus);
    // Here and on the toggle the bare key is set at first; retranslateUi at the end of the
    // constructor replaces it.
    passwordEdit->setPlaceholderText(QStringLiteral("wifi.password_placeholder"));

    passwordHintLabel = new QLabel(this);
    passwordHintLabel->setObjectName(QStringLiteral("wifiPasswordHint"));
    passwordHintLabel->setGeometry(422, 1, 102, 29);
    passwordHintLabel->setTextFormat(Qt::PlainText);
    passwordHintLabel->setWordWrap(true);

    passwordToggle = new QPushButton(QStringLiteral("wifi.show_password"), this);
    passwordToggle->setGeometry(532, 1, 104, 29);
    passwordToggle->setCheckable(true);
    passwordToggle->setFocusPolicy(Qt::NoFocus);

    keyboard = new AsciiKeyboardWidget(this);
    keyboard->setGeometry(0, 33, 640, 139);

    // findChildren also reaches nested children, but only those that exist by now. The network
    // cards are made later, so rebuildCards sets the same property on them itself.
    for (QLabel *l : findChildren<QLabel *>())
        l->setProperty("wifi-control", true);
    for (QPushButton *b : findChildren<QPushButton *>()) {
        b->setProperty("wifi-control", true);
        wifi_pages::repolish(b);
        b->updateGeometry();
    }

    // appManager is used here and in the handlers without a null check, so it must be valid and
    // outlive the page's use of it; only textManager may be null.
    connect(appManager, &AppManager::wifiVmChanged, this, &WifiSettingsPageWidget::updateFromVm);
    connect(passwordToggle, &QPushButton::toggled, this, &WifiSettingsPageWidget::onToggle);
    // Typed text is inserted at the field's cursor. The resulting textChanged runs
    // onPasswordEdited, which keeps the count up to date.
    connect(keyboard, &AsciiKeyboardWidget::textEntered, passwordEdit, &QLineEdit::insert);
    connect(keyboard, &AsciiKeyboardWidget::backspaceRequested, passwordEdit, &QLineEdit::backspace);
    connect(keyboard, &AsciiKeyboardWidget::submitRequested, this, &WifiSettingsPageWidget::onSubmit);
    connect(passwordEdit, &QLineEdit::textChanged, this, &WifiSettingsPageWidget::onPasswordEdited);
    // Every scroll, whether by swipe or by the delayed restore in rebuildCards, rewrites the
    // position text and so replaces a status message shown there.
    connect(scrollArea->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { positionLabel->setText(positionText(value)); });
    if (textManager)
        connect(textManager, &UITextManager::languageChanged, this, &WifiSettingsPageWidget::retranslateUi);
    retranslateUi();
    setPasswordMode(false);
}

QString WifiSettingsPageWidget::text(const QString &key) const { return textManager ? textManager->text(key) : key; }

QString WifiSettingsPageWidget::statusMessage(const WifiVM &vm) const {
    if (vm.statusKey.isEmpty())
        return QString();
    // The detail is filled in only where the translation has a place for it, since QString::arg
    // logs a warning when it finds no marker.
    QString t = text(vm.statusKey);
    if (t.contains(QLatin1String("%1")))
        t = t.arg(vm.statusDetail);
    return t;
}

QString WifiSettingsPageWidget::positionText(int value) const {
    const int n = int(cardOrder.size());
    if (n == 0)
        return QString();
    // The end of the scroll range counts as the last card. Five cards are 840 wide, so the maximum
    // is 840 - 540 = 300: value 170 gives 170 / 170 + 1 = 2, and 300 gives 5, where the division
    // would give 2. If all cards fit, the maximum is 0 and the text shows the last card.
    const int page = value == scrollArea->horizontalScrollBar()->maximum() ? n : value / wifi_pages::kStep + 1;
    return text(QStringLiteral("wifi.browse")).arg(page).arg(n);
}

// The one place that shows the state of the manager on the page. It reads the vm afresh, sets the
// visibility by passwordMode, and then fills the list.
void WifiSettingsPageWidget::updateFromVm() {
    const WifiVM vm = appManager->wifiVm();
    scrollArea->setVisible(!passwordMode);
    positionLabel->setVisible(!passwordMode);
    passwordEdit->setVisible(passwordMode);
    passwordHintLabel->setVisible(passwordMode);
    passwordToggle->setVisible(passwordMode);
    keyboard->setVisible(passwordMode);
    // The keyboard is locked while the manager is busy or the WLAN is off, so that nothing can be
    // typed or submitted from it during that time.
    keyboard->setEnabled(!appManager->isWifiBusy() && vm.wifiOn);
    // The cards are hidden during the entry and are not rebuilt; setPasswordMode(false) calls this
    // method again and catches up.
    if (passwordMode)
        return;
    rebuildCards(vm);
    // Must follow rebuildCards, which writes the position text into the same label; a status
    // message takes precedence over it.
    if (!vm.statusKey.isEmpty())
        positionLabel->setText(statusMessage(vm));
    const bool none = vm.networks.isEmpty();
    // With cards the label is a strip right below them, as the scroll area ends at 16 + 110 = 126.
    // Without cards it moves to where they would be and may wrap, so that a longer message fits.
    positionLabel->setGeometry(none ? QRect(14, 48, 612, 44) : QRect(14, 126, 612, 16));
    positionLabel->setWordWrap(none);
}

// Updates the cards in place instead of building them anew. Cards are kept by network name: known
// ones are moved and refreshed, new ones created, vanished ones removed, and the scroll position
// stays with the card that was at the left. As the name is the key, two entries with the same name
// share one card, and the later one sets its place.
void WifiSettingsPageWidget::rebuildCards(const WifiVM &vm) {
    QScrollBar *bar = scrollArea->horizontalScrollBar();
    const int oldValue = bar->value();
    const int i0 = oldValue / wifi_pages::kStep;
    // The name of the card at the left edge, taken from the old order. A value of 400 gives index
    // 400 / 170 = 2. With no cards yet the name stays empty.
    const QString anchor = i0 >= 0 && i0 < cardOrder.size() ? cardOrder[i0] : QString();
    const bool enabled = vm.statusValid && vm.wifiOn && !appManager->isWifiBusy();

    QStringList order;
    for (int i = 0; i < vm.networks.size(); ++i) {
        const WifiNetwork &net = vm.networks[i];
        order.append(net.ssid);
        QPushButton *card = cards.value(net.ssid);
        if (!card) {
            card = new QPushButton(cardContainer);
            card->setFocusPolicy(Qt::NoFocus);
            pageframe::setClass(card, QStringLiteral("v2-sys-card-btn"));
            card->setProperty("btn-state", QStringLiteral("normal"));
            card->setProperty("wifi-control", true);
            QLabel *name = pageframe::makeLabel(card, "v2-sys-card-label", QString(), QRect(6, 14, 148, 24));
            name->setObjectName(QStringLiteral("wifiName"));
            name->setTextFormat(Qt::PlainText);
            name->setAlignment(Qt::Alignment(wifi_pages::kCentred));
            // The labels cover parts of the button; without this attribute they would be the
            // target of the mouse events instead of the button.
            name->setAttribute(Qt::WA_TransparentForMouseEvents);
            for (const char *band : {"24", "5"}) {
                SvgIconLabel *bars = createSvgIconLabel(card, QString(), QSize(48, 48), QStringLiteral("v2-sys-card-icon"));
                bars->setObjectName(QStringLiteral("wifiBars") + QLatin1String(band));
                bars->setAttribute(Qt::WA_TransparentForMouseEvents);
            }
            // The handler outlives this call, while net refers into the vm of the caller, so the
            // name is captured as a copy. The connection is made only once, when the card is
            // created.
            const QString ssid = net.ssid;
            connect(card, &QPushButton::clicked, this, [this, ssid] { onCardClicked(ssid); });
            cards.insert(net.ssid, card);
        }
        card->setGeometry(wifi_pages::kStep * i, 0, 160, 100);
        card->setEnabled(enabled);
        const bool connected = vm.statusValid && wifi_pages::isConnected(vm) && vm.ssid == net.ssid;
        // The style is recomputed only if the state changed, since this runs for every card on
        // every update.
        if (pageframe::setState(card, "btn-state", connected ? QStringLiteral("active") : QStringLiteral("normal")))
            wifi_pages::repolish(card);
        // Two icons of 48 at x 28 and 84 leave 28 pixels free on each side of the 160 wide card; a
        // single one is centred at (160 - 48) / 2 = 56.
        const bool both = net.level24 >= 0 && net.level5 >= 0;
        for (const auto &[band, level, x] : {std::make_tuple(QStringLiteral("24"), net.level24, 28),
                                             std::make_tuple(QStringLiteral("5"), net.level5, 84)}) {
            auto *bars = card->findChild<SvgIconLabel *>(QStringLiteral("wifiBars") + band);
            bars->setVisible(level >= 0);
            // A negative level means that the network has no entry for this band, so its icon
            // stays hidden.
            if (level < 0)
                continue;
            bars->move(both ? x : 56, 38);
            // Keeps the index for barsIcon in range: level 0 uses the one-bar picture and is
            // marked as disabled below, and a level above 4 shows four bars.
            const int shown = std::clamp(level, 1, 4);
            setLabelIcon(bars, wifi_pages::barsIcon(band == QLatin1String("5"), shown));
            bars->setProperty("icon-state", level == 0 ? QStringLiteral("disabled") : QStringLiteral("normal"));
            refreshStyle(card, bars, nullptr);
        }
        auto *name = card->findChild<QLabel *>(QStringLiteral("wifiName"));
        // A new label gets its style sheet font only when it is polished. Without this call the
        // text would be measured with the wrong font and cut at the wrong place.
        name->ensurePolished();
        name->setToolTip(net.ssid);
        // Cut in the middle, so that names which differ only at their end can still be told apart.
        name->setText(name->fontMetrics().elidedText(net.ssid, Qt::ElideMiddle, name->width()));
        card->setAccessibleName(net.ssid);
        // A child added to a parent that is already visible stays hidden until it is shown.
        card->show();
    }
    for (auto it = cards.begin(); it != cards.end();) {
        if (order.contains(it.key())) {
            ++it;
            continue;
        }
        // deleteLater keeps the button alive until the event loop runs again, in case this update
        // was started from its own click. Until then it has to be hidden, and erase gives the next
        // valid iterator.
        it.value()->hide();
        it.value()->deleteLater();
        it = cards.erase(it);
    }
    if (order != cardOrder) {
        cardOrder = order;
        const int k = anchor.isEmpty() ? -1 : int(order.indexOf(anchor));
        // Restores the same card with the same offset. If the anchor was at index 2 with value 400
        // and is now at index 4, the value becomes 4 * 170 + 400 % 170 = 740. If it is gone, the
        // list starts at 0.
        const int value = k < 0 ? 0 : k * wifi_pages::kStep + oldValue % wifi_pages::kStep;
        QPointer<QScrollBar> guarded(bar);
        // Delayed because the container gets its new width only below, and the range of the scroll
        // bar follows from that. The clamp uses the range valid when the timer fires.
        QTimer::singleShot(0, this, [guarded, value] {
            if (guarded)
                guarded->setValue(std::clamp(value, guarded->minimum(), guarded->maximum()));
        });
    }
    // The last card has no gap after it: five cards give 5 * 170 - 10 = 840. For an empty list the
    // result would be -10, so it is held at 0.
    cardContainer->resize(std::max(0, int(vm.networks.size()) * wifi_pages::kStep - 10), 100);
    if (!vm.networks.isEmpty())
        positionLabel->setText(positionText(bar->value()));
    else
        positionLabel->setText(statusMessage(vm));
}

void WifiSettingsPageWidget::onCardClicked(const QString &ssid) {
    if (appManager->isWifiBusy())
        return;
    // The selection is made first, because selectedWifiNetwork below reads it back. The state is
    // checked again afterwards, since the manager may have become busy or the WLAN may be off.
    appManager->setSelectedWifi(ssid);
    if (appManager->isWifiBusy() || !appManager->wifiVm().wifiOn)
        return;
    const WifiNetwork e = appManager->selectedWifiNetwork();
    // Checked before open, so an unsupported network gets the message and no connection attempt.
    if (!e.supported) {
        appManager->setWifiStatusMessage(QStringLiteral("wifi.status.unsupported_auth"));
    } else if (e.open) {
        // An open network has no pass phrase; an empty one is passed and the entry is skipped.
        appManager->connectWifi(QString());
    } else {
        // The field, the keyboard and the toggle are reset before the entry appears, so that it
        // always starts empty, hidden and with the keyboard in its first state.
        passwordEdit->clear();
        passwordEdit->setPlaceholderText(text(QStringLiteral("wifi.password_placeholder")));
        keyboard->resetKeyboard();
        passwordToggle->setChecked(false);
        setPasswordMode(true);
    }
}

void WifiSettingsPageWidget::setInvalid(bool invalid) {
    // The property also serves as memory: retranslateUi reads it to choose between the error text
    // and the character count.
    passwordEdit->setProperty("invalid", invalid);
    wifi_pages::repolish(passwordEdit);
}

void WifiSettingsPageWidget::onPasswordEdited() {
    // The mark belongs to the rejected text, so any change of the text removes it and the hint
    // goes back to the count.
    setInvalid(false);
    passwordHintLabel->setText(
        text(QStringLiteral("wifi.password_count")).arg(passwordEdit->text().size()));
}

void WifiSettingsPageWidget::onToggle(bool on) {
    passwordEdit->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password);
    passwordToggle->setText(text(on ? QStringLiteral("wifi.hide_password") : QStringLiteral("wifi.show_password")));
}

void WifiSettingsPageWidget::onSubmit() {
    // A true result means the manager has taken the pass phrase, so the field is emptied at once
    // and the list returns. On false the text stays for correction, and the mark and hint last
    // until the next edit.
    if (appManager->connectWifi(passwordEdit->text())) {
        passwordEdit->clear();
        setPasswordMode(false);
        return;
    }
    setInvalid(true);
    passwordHintLabel->setText(text(QStringLiteral("wifi.check_password")));
}

void WifiSettingsPageWidget::setPasswordMode(bool on) {
    const bool was = passwordMode;
    // Leaving the entry wipes the pass phrase and hides the characters for the next time,
    // whichever way the entry ended.
    if (!on && was) {
        passwordEdit->clear();
        passwordToggle->setChecked(false);
    }
    passwordMode = on;
    // The entry needs the larger size, as the keyboard reaches down to 33 + 139 = 172. The signal
    // comes last, when size and visibility already match the new mode, and only if the mode really
    // changed.
    setFixedSize(on ? pageframe::kOverlaySize : pageframe::kStackPageSize);
    updateFromVm();
    if (on != was)
        emit passwordModeChanged(on);
}

void WifiSettingsPageWidget::retranslateUi() {
    passwordEdit->setPlaceholderText(text(QStringLiteral("wifi.password_placeholder")));
    passwordToggle->setText(
        text(passwordToggle->isChecked() ? QStringLiteral("wifi.hide_password") : QStringLiteral("wifi.show_password")));
    // A change of language during the entry must keep its state: a rejected pass phrase still
    // shows the error text, another one its count.
    if (passwordEdit->property("invalid").toBool())
        passwordHintLabel->setText(text(QStringLiteral("wifi.check_password")));
    else
        passwordHintLabel->setText(text(QStringLiteral("wifi.password_count")).arg(passwordEdit->text().size()));
    keyboard->setActionTexts(text(QStringLiteral("wifi.keyboard.space")), text(QStringLiteral("wifi.keyboard.delete")),
                             text(QStringLiteral("wifi.keyboard.connect")));
    updateFromVm();
}

void WifiSettingsPageWidget::setRetranslatePending(bool pending) {
    if (pending)
        updateFromVm();
}

void WifiSettingsPageWidget::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    updateFromVm();
    // The view is filled first; only then does the manager learn that the page is visible.
    appManager->setWifiPageVisible(true, true);
}

void WifiSettingsPageWidget::hideEvent(QHideEvent *event) {
    // Cleared here as well as in setPasswordMode, which does so only when the entry was open.
    // Leaving the mode makes the page start with the list when it is shown again.
    passwordEdit->clear();
    passwordToggle->setChecked(false);
    setPasswordMode(false);
    appManager->setWifiPageVisible(false, true);
    QWidget::hideEvent(event);
}

int WifiSettingsPageWidget::onSwipeLeft(int) {
    if (!passwordMode) {
        QScrollBar *bar = scrollArea->horizontalScrollBar();
        // One card per swipe, held at the end of the range: with five cards the values are 0, 170,
        // 300. The way back from 300 goes over 130 to 0. During the entry the swipe has no effect.
        bar->setValue(std::min(bar->value() + wifi_pages::kStep, bar->maximum()));
    }
    return -1;
}

int WifiSettingsPageWidget::onSwipeRight(int) {
    if (!passwordMode) {
        QScrollBar *bar = scrollArea->horizontalScrollBar();
        bar->setValue(std::max(bar->value() - wifi_pages::kStep, bar->minimum()));
    }
    return -1;
}

int WifiSettingsPageWidget::onEdgeSwipeToCenter(int) { return 0; }

int WifiSettingsPageWidget::onSwipeDown(int) {
    // During the entry a downward swipe only goes back to the list; a second one leaves the page.
    if (passwordMode)
        setPasswordMode(false);
    else
        emit returnRequested();
    return -1;
}
