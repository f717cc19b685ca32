// The main window's pages: built once at start-up in index order, stacked,
// and named by their index in the page table.
#include "widget.h"

#include "api_transport.h"
#include "appmanager.h"
#include "controlpages.h"
#include "mainmenupages.h"
#include "networkpages.h"
#include "overlaypages.h"
#include "settingsdialogs.h"
#include "settingspages.h"
#include "shortcutpages.h"
#include "statuspages.h"

#include <QStackedWidget>
#include <QVariant>

void Widget::buildPages() {
    pageContainer = new QWidget(this);
    pageContainer->setGeometry(0, 0, 640, 172);
    pageContainer->setAttribute(Qt::WA_StyledBackground, true);
    pageContainer->setProperty("class", QStringLiteral("widget1"));
    pageContainer->hide();
    stack = new QStackedWidget(pageContainer);
    stack->setGeometry(0, 30, 640, 142);
    stack->setProperty("class", QStringLiteral("widget1"));
    stack->hide();

    statusPage1 = new StatusPage1Widget(texts, stack);
    statusPage2 = new StatusPage2Widget(texts, stack);
    statusPage3 = new StatusPage3Widget(texts, stack);
    controlPage1 = new ControlPage1Widget(texts, stack);
    controlPage2 = new ControlPage2Widget(texts, stack);
    controlPage3 = new ControlPage3Widget(texts, stack);
    mainMenu1 = new MainMenuPage1Widget(texts, stack);
    mainMenu2 = new MainMenuPage2Widget(texts, stack);
    systemSettings1 = new SystemSettingsPage1Widget(texts, stack);
    systemSettings2 = new SystemSettingsPage2Widget(texts, stack);
    systemSettings3 = new SystemSettingsPage3Widget(texts, stack);
    systemSettings4 = new SystemSettingsPage4Widget(texts, stack);
    systemSettings5 = new SystemSettingsPage5Widget(texts, stack);
    networkSettings1 = new NetworkSettingsPage1Widget(texts, stack);
    networkSettings2 = new NetworkSettingsPage2Widget(texts, stack);
    networkSettings3 = new NetworkSettingsPage3Widget(texts, stack);
    cameraSettings1 = new CameraSettingsPage1Widget(texts, stack);
    cameraSettings2 = new CameraSettingsPage2Widget(texts, stack);
    cameraSettings3 = new CameraSettingsPage3Widget(texts, stack);
    videoSettings1 = new VideoSettingsPage1Widget(texts, stack);
    videoSettings2 = new VideoSettingsPage2Widget(texts, stack);
    audioSettings = new Audio_settings_page_widget(texts, stack);
    mediaSettings1 = new MediaSettingsPage1Widget(texts, stack);
    mediaSettings2 = new MediaSettingsPage2Widget(texts, stack);
    decodingSettings = new Decoding_settings_page_widget(texts, stack);
    encoderShortcut1 = new EncoderShortcutPage1Widget(texts, stack);
    encoderShortcut2 = new EncoderShortcutPage2Widget(texts, stack);
    encoderShortcut3 = new EncoderShortcutPage3Widget(texts, stack);
    decoderShortcut1 = new DecoderShortcutPage1Widget(texts, stack);
    decoderShortcut2 = new DecoderShortcutPage2Widget(texts, stack);
    decoderShortcut3 = new DecoderShortcutPage3Widget(texts, stack);
    editPage = new GeneralEditPageWidget(texts, stack);
    sliderPage = new GeneralSliderPageWidget(texts, stack);
    confirmPage = new GeneralConfirmPageWidget(texts, stack);
    connectAppPage = new ConnectAppWidget(texts, stack, languageId);
    autoBtPage = new AutoBtPageWidget(texts, stack);
    countDownPage = new CountDownWidget(texts, stack);
    upgradePage = new UpgradeWidget(texts, this);
    upgradePage->hide();
    shortcutPage = new ShortcutPageWidget(texts, stack);

    for (QWidget *page : std::initializer_list<QWidget *>{
             statusPage1, statusPage2, statusPage3, controlPage1, controlPage2, controlPage3, mainMenu1, mainMenu2,
             systemSettings1, systemSettings2, systemSettings3, systemSettings4, systemSettings5, networkSettings1,
             networkSettings2, networkSettings3, cameraSettings1, cameraSettings2, cameraSettings3, videoSettings1,
             videoSettings2, audioSettings, mediaSettings1, mediaSettings2, decodingSettings, encoderShortcut1,
             encoderShortcut2, encoderShortcut3, decoderShortcut1, decoderShortcut2, decoderShortcut3, editPage,
             sliderPage, confirmPage, connectAppPage, autoBtPage, countDownPage, shortcutPage})
        stack->addWidget(page);

    appMgr->initWifi(http_port());
    wifiSettingsPage = new WifiSettingsPageWidget(appMgr, texts, stack);
    stack->addWidget(wifiSettingsPage);
    wlanPage = new NetworkWlanPageWidget(texts, stack);
    stack->addWidget(wlanPage);

    connect(wlanPage, &NetworkWlanPageWidget::pageVisibilityChanged, this, &Widget::onWlanPageVisibilityChanged);
    connect(appMgr, &AppManager::wifiVmChanged, this, &Widget::onWifiVmChanged);
    connect(wlanPage, &NetworkWlanPageWidget::refreshRequested, this, &Widget::onWlanRefreshRequested);
    connect(wifiSettingsPage, &WifiSettingsPageWidget::passwordModeChanged, this, &Widget::onWifiPasswordModeChanged);
    connect(wifiSettingsPage, &WifiSettingsPageWidget::returnRequested, this, &Widget::onWifiReturnRequested);
    connect(wlanPage, &NetworkWlanPageWidget::switchRequested, appMgr, &AppManager::setWifiEnabled);
}

void Widget::fillPageTable() {
    pageTable = {statusPage1,     statusPage2,      statusPage3,      controlPage1,     controlPage2,
                 controlPage3,    mainMenu1,        mainMenu2,        systemSettings1,  systemSettings2,
                 systemSettings3, systemSettings4,  systemSettings5,  networkSettings1, networkSettings2,
                 networkSettings3, cameraSettings1, cameraSettings2,  cameraSettings3,  videoSettings1,
                 videoSettings2,  audioSettings,    mediaSettings1,   mediaSettings2,   decodingSettings,
                 encoderShortcut1, encoderShortcut2, encoderShortcut3,
                 // 28 to 30: the decoder shortcut pages are stacked but not reachable.
                 nullptr, nullptr, nullptr, editPage, sliderPage, confirmPage, connectAppPage, autoBtPage,
                 countDownPage, shortcutPage, standbyPage,
                 // 39 to 41: no page.
                 nullptr, nullptr, nullptr, wifiSettingsPage, wlanPage};
}
