// The battery records: the rotating CSV set with its mark, block and
// header, the record row, the event line and the discharge state file.
#include "board_fixture.h"

#include "utils.h"

#include <cstdio>
#include <fcntl.h>
#include <fstream>

namespace {

// Writes battery records through the logging functions into a temporary root and compares the
// files' text. SetUp starts a board with the power chip, whose registers supply part of the
// settings block, and creates the two folders the writers need. The log tests share status() as
// input and read the newest file of the set through current(). The derived figures and the state
// file are checked directly, without going through the log.
class BatteryRecordsTest : public BoardTest {
  protected:
    void SetUp() override {
        BoardTest::SetUp();
        board_sim_stop();
        std::filesystem::create_directories(root_ + "/sim");
        std::ofstream(root_ + "/sim/board.json") << R"({"chips": [{"type": "axp233"}]})";
        ASSERT_EQ(board_sim_start(root_, false), 0);
        std::filesystem::create_directories(root_ + "/mnt/appslog");
        std::filesystem::create_directories(root_ + "/mnt/hardware");
        fd_ = axp233_open();
        ASSERT_GE(fd_, 0);
    }
    void TearDown() override {
        axp233_fd_close(fd_);
        BoardTest::TearDown();
    }
    std::string current() const { return slurp(file(battery_log_file(1))); }
    // The result of read_file is not looked at; a file that cannot be read shows up in the
    // caller's comparison.
    static std::string slurp(const std::string &path) {
        std::string text;
        read_file(path, &text);
        return text;
    }
    // Charging at 900 mA and discharging at 100 mA gives the signed current of 800 that event()
    // passes and the record row must show.
    static Axp233Status status() {
        Axp233Status st = axp233_status_initial();
        st.battery_ratio = 55;
        st.charge_ma = 900;
        st.discharge_ma = 100;
        st.gauge_valid = 1;
        return st;
    }
    void event(const char *name) { battery_event_log(fd_, name, status(), 800, 3.95f, 25.5f, 55, 4368, 100); }
    int fd_ = -1;
};

// With no file, the first line comes after the mark, the block and the
// header; a later line is only appended.
TEST_F(BatteryRecordsTest, FirstLineStartsTheFile) {
    event("BATTERY_REMOVED");
    event("POWER_PATH_SWITCH");
    const std::string text = current();
    // The mark takes three bytes, so the block starts at offset 3.
    ASSERT_EQ(text.compare(0, 3, "\xEF\xBB\xBF"), 0);
    EXPECT_EQ(text.compare(3, 10, "key,value\n"), 0);
    EXPECT_NE(text.find("\nBattery RDC (mOhm),120\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nCharge Target Voltage (V),4.20\nCharge Current Limit (mA),450\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("\nVoff Voltage (V),2.6\nTimestamp,"), std::string::npos) << text;
    // Searching from 4 skips the block's own first line at offset 3; a further match would mean
    // the second event had written another block.
    EXPECT_EQ(text.find("key,value", 4), std::string::npos) << text;
    // The initial status has both inputs available, and ACIN is the one named as source.
    const auto line = text.find(",BATT_EVT,BATTERY_REMOVED,source=ACIN,V=3.95,I=800,T=25.50,SoC=55,FCC=4368,SoH=100,"
                                "acin_exist=1,acin_avail=1,vbus_exist=1,vbus_avail=1,bat_exist=1,charge=1,overtemp=0\n");
    EXPECT_NE(line, std::string::npos) << text;
    EXPECT_LT(line, text.find(",BATT_EVT,POWER_PATH_SWITCH,"));
    // Every start writes a block and header again, below what is there.
    battery_log_header_write(fd_);
    const std::string again = current();
    EXPECT_EQ(again.compare(0, text.size(), text), 0);
    // The added part opens directly with the block: the mark belongs only at the very start of a
    // file.
    EXPECT_EQ(again.compare(text.size(), 10, "key,value\n"), 0);
}

// A current file of exactly 2 MiB moves down the set before the next line;
// the oldest goes.
TEST_F(BatteryRecordsTest, RotatesAtTwoMebibytes) {
    for (int n = 2; n <= 5; ++n)
        std::ofstream(file(battery_log_file(n))) << "file " << n;
    std::ofstream(file(battery_log_file(1))) << std::string(kBatteryRecordRotateBytes - 1, 'x');
    // The size is checked before the write, so this line is appended at one byte under the limit
    // although it takes the file past it.
    event("BATTERY_REMOVED"); // below the limit: appended
    EXPECT_EQ(slurp(file(battery_log_file(2))), "file 2");
    // Cuts the file back to exactly the limit, the smallest size that must rotate.
    std::filesystem::resize_file(file(battery_log_file(1)), kBatteryRecordRotateBytes);
    event("POWER_PATH_SWITCH");
    // The old file kept its exact size, so the new line went into the fresh file. The others moved
    // up by one: "file 2" is now in 3, "file 4" in 5, and "file 5" is gone.
    EXPECT_EQ(std::filesystem::file_size(file(battery_log_file(2))), uintmax_t(kBatteryRecordRotateBytes));
    EXPECT_EQ(slurp(file(battery_log_file(3))), "file 2");
    EXPECT_EQ(slurp(file(battery_log_file(5))), "file 4");
    const std::string text = current();
    EXPECT_EQ(text.compare(0, 13, "\xEF\xBB\xBFkey,value\n"), 0);
    EXPECT_NE(text.find(",BATT_EVT,POWER_PATH_SWITCH,"), std::string::npos);
}

// The record row: 30 columns under the 30 header names, as a CSV reader
// sees them, with the derived figures of D = 8400.5 mAh.
TEST_F(BatteryRecordsTest, RecordRowUnderItsHeader) {
    BatteryRecord r;
    r.switch_elapsed_s = 12;
    r.total_charge_s = 3000;
    r.total_discharge_s = 4000;
    r.volts = 3.3f;
    r.fcc_mah = 2100;
    r.temp_c = 46.25f;
    r.charge_temp_abnormal = 1;
    r.discharge_mah = 8400.5;
    // The row's figures follow from these inputs: SoH is 2100 / 4200 = 50 %, and the cycles are
    // 8400.5 / 4200 = 2.0001, with 2 as the whole count.
    battery_record_log(fd_, status(), r);
    // Reading with utf-8-sig drops the mark, and the header is found by its first cell because the
    // settings block stands above it. The record is the row right below. This needs python3 on the
    // machine running the test.
    const std::string script = "import csv,sys\n"
                               "rows=list(csv.reader(open(sys.argv[1],encoding='utf-8-sig')))\n"
                               "h=rows.index(next(x for x in rows if x and x[0]=='Timestamp'))\n"
                               "head,row=rows[h],rows[h+1]\n"
                               "print(len(head),len(row))\n"
                               "for k,v in zip(head,row): print(k+'='+v)\n";
    const std::string py = root_ + "/read.py";
    std::ofstream(py) << script;
    FILE *p = popen(("python3 " + py + " " + file(battery_log_file(1))).c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[512];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    // A Python exception, such as no Timestamp row, gives a nonzero exit status and stops the test
    // here.
    ASSERT_EQ(pclose(p), 0) << out;
    EXPECT_EQ(out.compare(0, 6, "30 30\n"), 0) << out;
    // Each pair is matched as a whole line; the count line in front supplies the newline before
    // the first column.
    for (const char *kv : {"Switch Elapsed (s)=12", "Battery Voltage (V)=3.30", "SoH (%)=50", "Signed Current (mA)=800",
                           "NTC Temperature (C)=46.25", "Charge Stage=CC", "Power Source=ACIN",
                           "Undervoltage Risk=1", "Charge Temp Abnormal=1", "Communication Error=0",
                           "Cumulative Discharge (mAh)=8400.500", "EFC (cycles)=2.0001", "Cycle Count (int)=2"})
        EXPECT_NE(out.find(std::string("\n") + kv + "\n"), std::string::npos) << kv << "\n" << out;
}

// SoH is a share of 4200 mAh, held between 0 and 100 with the fraction cut: 4368 would be 104 and
// gives 100, 41 is 0.97 and gives 0. Among the stages, a cleared charge flag wins over everything
// and a ratio of 5 wins over 900 mA. Between CC and CV, 300 mA is still CV and 301 is CC.
TEST_F(BatteryRecordsTest, DerivedFigures) {
    struct Soh {
        int fcc, soh;
    } sohs[] = {{4368, 100}, {4200, 100}, {2100, 50}, {41, 0}, {-5, 0}};
    for (const Soh &c : sohs)
        EXPECT_EQ(soh_percent(c.fcc), c.soh) << c.fcc;

    struct Stage {
        int charge, ratio, charge_ma, discharge_ma;
        const char *stage;
    } stages[] = {{0, 50, 900, 0, "IDLE"},  {1, 5, 900, 0, "PRECHARGE"},    {1, 50, 301, 0, "CC"},
                  {1, 50, 300, 0, "CV"},    {1, 50, 100, 100, "TERMINATION"}};
    for (const Stage &c : stages) {
        Axp233Status st{};
        st.charge = c.charge;
        st.battery_ratio = c.ratio;
        st.charge_ma = c.charge_ma;
        st.discharge_ma = c.discharge_ma;
        EXPECT_STREQ(battery_charge_stage(st), c.stage) << c.charge_ma;
    }
    // The flags are added one at a time and never cleared, so each step shows the new source
    // outranking those before it.
    Axp233Status st{};
    EXPECT_STREQ(battery_power_source(st), "UNKNOWN");
    st.bat_exist = 1;
    EXPECT_STREQ(battery_power_source(st), "BATTERY");
    st.vbus_avail = 1;
    EXPECT_STREQ(battery_power_source(st), "VBUS");
    st.acin_avail = 1;
    EXPECT_STREQ(battery_power_source(st), "ACIN");
}

// The state file: a count that is no count starts at 0; the saved text has
// three decimals and no line end, and a bad count never replaces it.
TEST_F(BatteryRecordsTest, DischargeStateFile) {
    // "1e400" is too large for a double and counts as no number, like "inf". A nan let through
    // would fail as well, since nan equals nothing, not even itself.
    const std::string state = file("/mnt/hardware/axp233_efc_state.txt");
    EXPECT_EQ(efc_state_load(), 0.0); // missing
    struct Case {
        const char *text;
        double d;
    } cases[] = {{"-5", 0}, {"nan", 0}, {"1e400", 0}, {"inf", 0}, {"", 0}, {"abc", 0}, {"12.25", 12.25}};
    for (const Case &c : cases) {
        std::ofstream(state, std::ios::trunc) << c.text;
        EXPECT_EQ(efc_state_load(), c.d) << c.text;
    }
    efc_state_save(8400.5);
    EXPECT_EQ(slurp(state), "8400.500");
    EXPECT_NEAR(efc_state_load(), 8400.5, 1e-9);
    EXPECT_EQ(int(efc_cycles(8400.5)), 2);
    efc_state_save(-1);
    efc_state_save(std::numeric_limits<double>::infinity());
    // Unchanged text after -1 and infinity: a refused save must leave the file alone, not empty
    // it.
    EXPECT_EQ(slurp(state), "8400.500");
}

// A folder that cannot be written costs the line, nothing else.
TEST_F(BatteryRecordsTest, UnwritableFolder) {
    // Missing folders make the writes fail for every user, where permission bits would not stop
    // root. The writers do not create the folders, so no log file appears and the state loads as
    // 0.
    std::filesystem::remove_all(root_ + "/mnt/appslog");
    std::filesystem::remove_all(root_ + "/mnt/hardware");
    event("BATTERY_REMOVED");
    battery_record_log(fd_, status(), BatteryRecord{});
    efc_state_save(1.0);
    EXPECT_FALSE(std::filesystem::exists(file(battery_log_file(1))));
    EXPECT_EQ(efc_state_load(), 0.0);
}

} // namespace
