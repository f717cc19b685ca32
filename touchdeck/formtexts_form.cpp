#include "formtexts.h"

#include "form.h"

#include <QStringList>

namespace {

void set_form_text(QLabel *label, const QString &text) { label->setText(text); }
void set_form_text(QAbstractButton *button, const QString &text) { button->setText(text); }

}  // namespace

void Form_texts_write(Ui_Widget *ui, const FormTextLookup &text) {
    auto t = [&](const char *group, const char *key, int index = -1) { return text(group, key, index); };

    QStringList columns;
    for (int i = 0; i < 5; ++i)
        columns << t("Video", "Video list", i);
    ui->video_list->setColumnCount(columns.size());
    ui->video_list->setHorizontalHeaderLabels(columns);
    set_form_text(ui->Files, t("Video", "Files"));
    set_form_text(ui->video_list_hint, t("Other", "Hint_10"));
    set_form_text(ui->yes, t("Other", "Yes"));
    set_form_text(ui->no, t("Other", "No"));

    set_form_text(ui->List_Title, t("List", "List"));
    set_form_text(ui->List_info_0, t("List", "Main List", 0));
    set_form_text(ui->List_info_1, t("List", "Main List", 1));
    set_form_text(ui->List_hint_0, t("Other", "Hint_0"));
    set_form_text(ui->List_hint_1, t("Other", "Hint_1"));

    set_form_text(ui->Scheduled_record_start, t("ScheduledTask", "Start Time"));
    set_form_text(ui->Scheduled_record_stop, t("ScheduledTask", "Stop Time"));
    set_form_text(ui->Scheduled_record_task_save, t("Other", "Save"));
    set_form_text(ui->Scheduled_record_mode_title, t("ScheduledTask", "Schedule mode"));
    set_form_text(ui->Scheduled_record_week_title, t("ScheduledTask", "Time"));
    set_form_text(ui->Scheduled_record_disk_title, t("ScheduledTask", "Storage"));
    set_form_text(ui->Scheduled_record_format_title, t("ScheduledTask", "Storage Format"));
    set_form_text(ui->Scheduled_record_setting, t("Setting", "Scheduled record setting"));
    set_form_text(ui->Add_Scheduled_record_task_icon, t("Setting", "Add Scheduled record"));

    set_form_text(ui->Setting_Title, t("Setting", "Setting"));
    QLabel *const set_info[] = {ui->Set_info_0, ui->Set_info_1, ui->Set_info_2, ui->Set_info_3, ui->Set_info_4,
                                ui->Set_info_5, ui->Set_info_6, ui->Set_info_7, ui->Set_info_8};
    for (int i = 0; i < 9; ++i)
        set_form_text(set_info[i], t("Setting", "Main Menu List", i));
    set_form_text(ui->Set_hint_0, t("Other", "Hint_0"));
    set_form_text(ui->Set_hint_1, t("Other", "Hint_1"));

    set_form_text(ui->Video_set_title, t("Video setting", "Recording Settings"));
    QLabel *const video_info[] = {ui->Video_set_info_0, ui->Video_set_info_1, ui->Video_set_info_2, ui->Video_set_info_3,
                                  ui->Video_set_info_4, ui->Video_set_info_5, ui->Video_set_info_6};
    for (int i = 0; i < 4; ++i)
        set_form_text(video_info[i], t("Video setting", "setting list", i));
    for (int i = 0; i < 3; ++i)
        set_form_text(video_info[4 + i], t("Video setting", "Storage set", i));
    set_form_text(ui->Video_set_info_7, t("Video setting", "File Split Type", 0));
    set_form_text(ui->Video_set_info_8, t("Video setting", "Storage set", 3));

    set_form_text(ui->System_set_title, t("System setting", "System settings"));
    QLabel *const system_info[] = {ui->System_set_info_0,  ui->System_set_info_1,  ui->System_set_info_2,
                                   ui->System_set_info_3,  ui->System_set_info_4,  ui->System_set_info_5,
                                   ui->System_set_info_6,  ui->System_set_info_7,  ui->System_set_info_8,
                                   ui->System_set_info_9,  ui->System_set_info_10, ui->System_set_info_11,
                                   ui->System_set_info_12, ui->System_set_info_13};
    for (int i = 0; i < 14; ++i)
        set_form_text(system_info[i], t("System setting", "setting list", i));

    set_form_text(ui->Audio_set_title, t("Audio setting", "Audio settings"));
    set_form_text(ui->Audio_set_info_0, t("Audio setting", "setting list", 0));
    set_form_text(ui->Audio_set_info_1, t("Audio setting", "setting list", 1));
    set_form_text(ui->Audio_set_info_4, t("Audio setting", "setting list", 2));
    set_form_text(ui->Audio_set_info_5, t("Audio setting", "setting list", 3));

    set_form_text(ui->Storage_set_title, t("Storage setting", "Storage settings"));
    QLabel *const storage_info[] = {ui->Storage_set_info_0, ui->Storage_set_info_1, ui->Storage_set_info_2,
                                    ui->Storage_set_info_3};
    for (int i = 0; i < 4; ++i)
        set_form_text(storage_info[i], t("Storage setting", "setting list", i));

    set_form_text(ui->info_name_0, t("System", "Name"));
    set_form_text(ui->info_name_1, t("System", "Hardware version"));
    set_form_text(ui->info_name_2, t("System", "Software version"));
    set_form_text(ui->info_name_3, t("System", "Serial Number"));
    set_form_text(ui->info_name_4, t("System", "Model"));
    set_form_text(ui->info_name_5, t("SystemInfo_Net", "IP"));
    set_form_text(ui->System_time_hint_0, t("Other", "Hint_6"));
    set_form_text(ui->System_time_hint_1, t("Other", "Hint_1"));

    set_form_text(ui->HDCP_hint, t("HDCP", "hint"));
    set_form_text(ui->Support, t("HDCP", "support"));
    set_form_text(ui->Not_support, t("HDCP", "Not support"));
    set_form_text(ui->checkBox, t("HDCP", "check_hint"));

    set_form_text(ui->Vi_title, t("Vi Input", "Vi setting"));
    set_form_text(ui->Vi_info_0, t("Vi Input", "Vi list", 0));
    set_form_text(ui->Vi_info_1, t("Vi Input", "Vi list", 1));
    set_form_text(ui->Vi_info_2, t("Vi Input", "Vi list", 2));
    set_form_text(ui->Vi_hint_1, t("Other", "Hint_11"));

    set_form_text(ui->AP_hint, t("System", "Scan to connect Hotspot"));
    set_form_text(ui->AP_hint_2, t("System", "Scan to connect Hotspot1"));
    set_form_text(ui->Wifi_hint, t("System", "Scan Open Web Page"));

    set_form_text(ui->Checking, t("Dashboard", "Dashboard_info", 0));
    QLabel *const check_info[] = {ui->check_info_0, ui->check_info_1, ui->check_info_2,
                                  ui->check_info_3, ui->check_info_4, ui->check_info_5};
    for (int i = 0; i < 6; ++i)
        set_form_text(check_info[i], t("Dashboard", "Dashboard_info", i + 1));

    set_form_text(ui->Bt_set_title, t("BT", "bt setting"));
    set_form_text(ui->add_bt_dev, t("BT", "bt title"));
    set_form_text(ui->pair_bt_title, t("BT", "bt pair"));
    set_form_text(ui->bt_hint, t("BT", "bt hint"));
}
