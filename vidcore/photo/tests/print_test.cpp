// Printing with stand-in tools that log their argument vectors: which
// programs run, in which order and with which arguments, how their output
// is read, and what the request is answered.
#include "print.h"

#include "api_entry.h"
#include "cmdrun.h"
#include "test_root.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every stand-in logs "<name> [arg] [arg]..." to tools.log, prints
// <name>.out when there is one, and exits with <name>.status (0 without).
// The renderer writes the bitmap it is asked for unless gs.fail exists.
const char *kStandIn = R"SH(#!/bin/sh
name=${0##*/}
dir=${0%/*}
{ printf '%s' "$name"; for a in "$@"; do printf ' [%s]' "$a"; done; printf '\n'; } >> "$dir/tools.log"
[ -f "$dir/$name.out" ] && cat "$dir/$name.out"
if [ "$name" = gs ] && [ ! -f "$dir/gs.fail" ]; then
  for a in "$@"; do case "$a" in -sOutputFile=*) printf 'BM' > "${a#-sOutputFile=}";; esac; done
fi
[ -f "$dir/$name.status" ] && exit "$(cat "$dir/$name.status")"
exit 0
)SH";

// A file that cannot be opened reads as an empty string, so an empty result from ran() or
// recorded() also covers a log that was never created.
std::string slurp(const std::string &path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The file is truncated first, and the temporary stream closes at the end of the statement, so the
// whole text is on disk before a tool is started to read it.
void write(const std::string &path, const std::string &text) { std::ofstream(path) << text; }

class PrintTest : public ::testing::Test {
  protected:
    void SetUp() override {
        tools = root.path() + "/tools";
        mkdir(tools.c_str(), 0755);
        for (const char *name : {"ippfind", "avahi-resolve", "lpstat", "lpadmin", "gs", "lp"}) {
            std::string p = tools + "/" + name;
            write(p, kStandIn);
            // The stream creates the script without execute permission, so it could not be started
            // as a program without this.
            chmod(p.c_str(), 0755);
        }
        setenv("VIDCORE_PRINT_TOOLS", tools.c_str(), 1);
        // The print server a host run would start: nothing needs to listen,
        // the stand-ins never call it.
        setenv("CUPS_SERVER", (root.path() + "/tmp/cups.sock").c_str(), 1);
        write(root.path() + "/tmp/cups.sock", "");
        // mkdir makes one level at a time, so a parent has to come before its children. The dot in
        // v1.2 is there for the rendering test: replacing the extension must touch only the file
        // name, not the directory.
        for (const char *d : {"/mnt/sdcard", "/mnt/sdcard/DCIM", "/mnt/sdcard/DCIM/v1.2", "/mnt/outside"})
            mkdir((root.path() + d).c_str(), 0755);
        write(card("/DCIM/v1.2/report.pdf"), "%PDF-1.4\n");
        write(card("/DCIM/photo.jpg"), "jpeg");
        write(root.path() + "/mnt/outside/secret.pdf", "%PDF-1.4\n");
        // The link lies on the card but its target does not, so a check of the path's text alone
        // would accept it.
        symlink((root.path() + "/mnt/outside/secret.pdf").c_str(), card("/DCIM/link.pdf").c_str());
    }
    // The environment and the command script belong to the process, not to the fixture, and would
    // otherwise leak into the next test.
    void TearDown() override {
        unsetenv("VIDCORE_PRINT_TOOLS");
        unsetenv("CUPS_SERVER");
        cmd_script_clear();
    }
    std::string card(const std::string &rest) const { return root.path() + "/mnt/sdcard" + rest; }
    std::string ran() const { return slurp(tools + "/tools.log"); }
    std::string recorded() const { return slurp(cmd_log_path()); }
    // Null data leaves the key out of the request altogether. The handler must return 0 even when
    // the reply carries an error status, so callers judge the outcome by the reply; an exception
    // from the handler passes through to the caller.
    Json call(const std::string &opt, const Json &data = nullptr) {
        Json req = {{"group", "print"}, {"opt", opt}};
        if (!data.is_null())
            req["data"] = data;
        Json reply = Json::object();
        EXPECT_EQ(system_print_funtion(req, reply), 0);
        return reply;
    }

    TestRoot root;
    std::string tools;
};

TEST_F(PrintTest, DiscoveryIsNeverRunOnAHostRunAndItsLinesAreRead) {
    cmd_script_add(tools + "/ippfind", 0,
                   "ipp://HP-Laser.local:631/ipp/print\n\nipp://Brother_X:631/printers/b\n");
    Json r = call("find_print_device");
    EXPECT_EQ(r, (Json{{"rsp", "succeed"},
                       {"status", "00000"},
                       {"data",
                        {{{"domain_name", "HP-Laser.local"}, {"ipp_631", ":631/ipp/print"}},
                         {{"domain_name", "Brother_X"}, {"ipp_631", ":631/printers/b"}}}}}));
    EXPECT_EQ(recorded(), tools + "/ippfind\n");
    EXPECT_EQ(ran(), "");

    // With no scripted answer there are no lines to read, and the reply still succeeds but has no
    // data key.
    cmd_script_clear();
    EXPECT_EQ(call("find_print_device"), (Json{{"rsp", "succeed"}, {"status", "00000"}}));

    // Past the scheme there is no colon to split at, and the exception leaves the handler instead
    // of becoming a reply.
    cmd_script_add(tools + "/ippfind", 0, "ipp://nocolon\n");
    EXPECT_THROW(call("find_print_device"), std::out_of_range);
}

TEST_F(PrintTest, QueueListAndUnknownOperations) {
    // The queue name is the second word of a line; the state after it is ignored, so a disabled
    // queue is listed too.
    write(tools + "/lpstat.out", "printer HP-Laser is idle.  enabled since Mon\nprinter Brother_X disabled since Tue -\n");
    EXPECT_EQ(call("lpstat_p"), (Json{{"rsp", "succeed"},
                                      {"status", "00000"},
                                      {"data", {{{"name", "HP-Laser"}}, {{"name", "Brother_X"}}}}}));
    EXPECT_EQ(ran(), "lpstat [-p]\n");

    // Empty output is an error with its own status here, unlike discovery, where finding nothing
    // succeeds.
    write(tools + "/lpstat.out", "");
    EXPECT_EQ(call("lpstat_p"), (Json{{"rsp", "lpstat: No destinations added !!!}"}, {"status", "170004"}}));
    write(tools + "/lpstat.out", "printer\n");
    EXPECT_THROW(call("lpstat_p"), std::out_of_range);

    EXPECT_EQ(call("print_everything"), (Json{{"rsp", "param group not support !!!"}, {"status", "00003"}}));
}

TEST_F(PrintTest, AddedPrintersAreResolvedThenAddedInOrder) {
    write(tools + "/avahi-resolve.out", "host.local\t192.168.1.20\n");
    // The entry without a port and the bare string are skipped without failing the request, and
    // the entries after them are still added.
    Json printers = {{{"domain_name", "HP-Laser.local"}, {"ipp_631", ":631/ipp/print"}},
                     {{"domain_name", "NoPort.local"}},
                     "junk",
                     {{"domain_name", "Brother-X"}, {"ipp_631", ":8631/b"}},
                     {{"domain_name", "lab3.office.example"}, {"ipp_631", ":631"}}};
    EXPECT_EQ(call("add_printer", printers), (Json{{"rsp", "succeed"}, {"status", "00000"}}));
    // Each printer is resolved and added before the next one is looked at. The queue is named by
    // the part before the first dot, so lab3.office.example becomes lab3, while Brother-X has no
    // dot and stays whole.
    EXPECT_EQ(ran(), "avahi-resolve [-n] [--] [HP-Laser.local]\n"
                     "lpadmin [-v] [ipp://192.168.1.20:631/ipp/print] [-m] [everywhere] [-p] [HP-Laser] [-E]\n"
                     "avahi-resolve [-n] [--] [Brother-X]\n"
                     "lpadmin [-v] [ipp://192.168.1.20:8631/b] [-m] [everywhere] [-p] [Brother-X] [-E]\n"
                     "avahi-resolve [-n] [--] [lab3.office.example]\n"
                     "lpadmin [-v] [ipp://192.168.1.20:631] [-m] [everywhere] [-p] [lab3] [-E]\n");

    // An IPv6 address goes into the URI in brackets.
    unlink((tools + "/tools.log").c_str());
    write(tools + "/avahi-resolve.out", "p.local\tfd00::20\n");
    call("add_printer", {{{"domain_name", "p.local"}, {"ipp_631", ":631/ipp/print"}}});
    // The outer brackets are the log's own marks around an argument; only the inner pair belongs
    // to the URI.
    EXPECT_EQ(ran(), "avahi-resolve [-n] [--] [p.local]\n"
                     "lpadmin [-v] [ipp://[fd00::20]:631/ipp/print] [-m] [everywhere] [-p] [p] [-E]\n");

    // A name that does not resolve to an address adds no queue; empty data
    // runs nothing.
    for (const char *answer : {"", "Gone.local\t127.0.0.1@evil:1\n"}) {
        unlink((tools + "/tools.log").c_str());
        write(tools + "/avahi-resolve.out", answer);
        call("add_printer", {{{"domain_name", "Gone.local"}, {"ipp_631", ":631/ipp/print"}}});
        // Json(nullptr) tests a request with no data key, the other two an empty list and an empty
        // object.
        for (const Json &empty : {Json(nullptr), Json::array(), Json::object()})
            call("add_printer", empty);
        // One resolver line accounts for all four calls: no lpadmin followed it, and the empty
        // requests added nothing.
        EXPECT_EQ(ran(), "avahi-resolve [-n] [--] [Gone.local]\n");
    }
    // An object with members is not taken as a list of printers and throws, though the empty
    // object above passes.
    EXPECT_THROW(call("add_printer", {{"domain_name", "x"}}), std::invalid_argument);
}

// A printer's name reaches the resolver and the URI only as a host name,
// its port only as a port (with discovery's resource path): anything else
// refuses the request as malformed before any tool runs or is recorded,
// the good printers beside it included.
TEST_F(PrintTest, HostileNamesAndPortsAreRefusedBeforeAnyToolRuns) {
    // The resolver would answer with a usable address, so a refusal can come only from checking
    // the request itself.
    write(tools + "/avahi-resolve.out", "host.local\t192.168.1.20\n");
    // A host name label may hold at most 63 characters; this is one more.
    const std::string long_label(64, 'a');
    const struct {
        const char *why;
        std::string domain, port_path;
    } cases[] = {
        {"an option to the resolver", "-v", ":631/ipp/print"},
        {"an option with a value", "--help=x.local", ":631/ipp/print"},
        {"a shell's words", "a b;touch x'\"$(id).local", ":631/ipp/print"},
        {"userinfo in the name", "evil@127.0.0.1", ":631/ipp/print"},
        {"a port in the name", "p.local:8000", ":631/ipp/print"},
        {"a path in the name", "p.local/x", ":631/ipp/print"},
        {"an underscore", "Brother_X", ":631/ipp/print"},
        {"a label ending in a hyphen", "p-.local", ":631/ipp/print"},
        {"an empty label", "p..local", ":631/ipp/print"},
        {"a label too long", long_label + ".local", ":631/ipp/print"},
        {"no name", "", ":631/ipp/print"},
        {"a line break", "p.local\nq", ":631/ipp/print"},
        {"userinfo aimed at loopback", "p.local", "@127.0.0.1:8888/system?option=setinfo"},
        {"userinfo after the port", "p.local", ":631@127.0.0.1:8888/x"},
        {"no colon", "p.local", "631/ipp/print"},
        {"no port", "p.local", ":/ipp/print"},
        {"port 0", "p.local", ":0/ipp/print"},
        {"port past 65535", "p.local", ":65536/ipp/print"},
        {"a query", "p.local", ":631/ipp/print?x=1"},
        {"a fragment", "p.local", ":631/ipp#x"},
        {"a second authority", "p.local", ":631//127.0.0.1:8888"},
        {"a blank", "p.local", ":631/ipp print"},
        {"an escape", "p.local", ":631/%2e%2e"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        unlink((tools + "/tools.log").c_str());
        // The good printer comes first, so an empty log proves that the whole list is checked
        // before the first tool starts.
        const Json printers = {{{"domain_name", "good.local"}, {"ipp_631", ":631/ipp/print"}},
                               {{"domain_name", c.domain}, {"ipp_631", c.port_path}}};
        // As the /print route answers it: the malformed request's reply.
        Json reply = Json::object();
        const Json req = {{"group", "print"}, {"opt", "add_printer"}, {"data", printers}};
        // The handler is run through the entry wrapper rather than call(), because the refusal is
        // seen here as the wrapper's -1 and its status in the reply.
        EXPECT_EQ(api_run_entry(req.dump(), reply, "print", nullptr,
                                [&](Json &r) { return system_print_funtion(r, reply); }),
                  -1);
        EXPECT_EQ(reply["status"], "00003") << reply.dump();
        EXPECT_EQ(ran(), "");
        EXPECT_EQ(recorded(), "");
    }
    // The widest port, and every character a path may hold.
    unlink((tools + "/tools.log").c_str());
    // 65535 is accepted where 65536 was refused above, which pins the upper limit from both sides.
    call("add_printer", {{{"domain_name", "good.local"}, {"ipp_631", ":65535/printers/a_b-c.1~"}}});
    EXPECT_EQ(ran(), "avahi-resolve [-n] [--] [good.local]\n"
                     "lpadmin [-v] [ipp://192.168.1.20:65535/printers/a_b-c.1~] [-m] [everywhere] [-p] [good] [-E]\n");
}

TEST_F(PrintTest, PrintJobsRenderBesideTheFileAndPrintOnlyStorageFiles) {
    // Requests name files by their /mnt/sdcard path, while the tools receive the same path under
    // the test root.
    const std::string pdf = card("/DCIM/v1.2/report.pdf"), bmp = card("/DCIM/v1.2/report.bmp");
    // An empty ran means that neither the renderer nor lp was started. File type 1 goes through gs
    // first and type 0 straight to lp; the printer name with a semicolon must arrive as one
    // argument.
    struct Case {
        Json data;
        bool gs_fails;
        std::string rsp, status, ran;
    } cases[] = {
        {{{"file_name", "/mnt/sdcard/DCIM/v1.2/report.pdf"}, {"file_type", 1}, {"Printer_name", "Office"}},
         false,
         "succeed",
         "00000",
         "gs [-sDEVICE=bmp16m] [-r300] [-sOutputFile=" + bmp + "] [-q] [-dSAFER] [-dBATCH] [-dNOPAUSE] [" + pdf +
             "]\nlp [-d] [Office] [" + bmp + "]\n"},
        {{{"file_name", "/mnt/sdcard/DCIM/photo.jpg"}, {"file_type", 0}, {"Printer_name", "Office; rm -rf /"}},
         false,
         "succeed",
         "00000",
         "lp [-d] [Office; rm -rf /] [" + card("/DCIM/photo.jpg") + "]\n"},
        // A failed rendering prints nothing.
        {{{"file_name", "/mnt/sdcard/DCIM/v1.2/report.pdf"}, {"file_type", 1}, {"Printer_name", "Office"}},
         true,
         "file doesn't exist!!!",
         "00003",
         "gs [-sDEVICE=bmp16m] [-r300] [-sOutputFile=" + bmp + "] [-q] [-dSAFER] [-dBATCH] [-dNOPAUSE] [" + pdf +
             "]\n"},
        {{{"file_name", "/mnt/outside/secret.pdf"}, {"file_type", 0}, {"Printer_name", "Office"}},
         false, "file doesn't exist!!!", "00003", ""},
        {{{"file_name", "/mnt/sdcard/../outside/secret.pdf"}, {"file_type", 0}, {"Printer_name", "Office"}},
         false, "file doesn't exist!!!", "00003", ""},
        {{{"file_name", "/mnt/sdcard/DCIM/link.pdf"}, {"file_type", 0}, {"Printer_name", "Office"}},
         false, "file doesn't exist!!!", "00003", ""},
        {{{"file_name", "/mnt/sdcard/DCIM/missing.pdf"}, {"file_type", 0}, {"Printer_name", "Office"}},
         false, "file doesn't exist!!!", "00003", ""},
        {{{"file_name", "/mnt/sdcard/DCIM/photo.jpg"}, {"file_type", 0}}, false, "file doesn't exist!!!", "00003", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.data.dump());
        unlink((tools + "/tools.log").c_str());
        // The first case leaves a bitmap behind; without this the failed rendering could find it
        // and seem to have worked.
        unlink(bmp.c_str());
        // The renderer fails in both ways at once: no bitmap is written and the exit status is 1.
        if (c.gs_fails) {
            write(tools + "/gs.fail", "");
            write(tools + "/gs.status", "1");
        }
        Json r = call("print_file", c.data);
        // The markers go before the checks so that the next case starts with a working renderer.
        unlink((tools + "/gs.fail").c_str());
        unlink((tools + "/gs.status").c_str());
        EXPECT_EQ(r["rsp"], c.rsp);
        EXPECT_EQ(r["status"], c.status);
        EXPECT_EQ(ran(), c.ran);
    }
    EXPECT_EQ(recorded(), "");
}

// Without a print server of the root, queues and jobs are only recorded.
TEST_F(PrintTest, WithoutAPrivatePrintServerQueuesAndJobsAreRecorded) {
    // SetUp has already set the variable, so it is removed here before the first request.
    unsetenv("CUPS_SERVER");
    write(tools + "/avahi-resolve.out", "p.local\t127.0.0.1\n");
    call("add_printer", {{{"domain_name", "p.local"}, {"ipp_631", ":631/ipp/print"}}});
    Json r = call("print_file", {{"file_name", "/mnt/sdcard/DCIM/photo.jpg"}, {"file_type", 0}, {"Printer_name", "p"}});
    // A job that was only recorded is still answered as a success.
    EXPECT_EQ(r["status"], "00000");
    // The resolver runs even now; only lpadmin and lp are held back.
    EXPECT_EQ(ran(), "avahi-resolve [-n] [--] [p.local]\n");
    // The command log joins arguments with plain spaces, without the brackets of tools.log, and
    // keeps the order of the two requests.
    EXPECT_EQ(recorded(), tools + "/lpadmin -v ipp://127.0.0.1:631/ipp/print -m everywhere -p p -E\n" + tools +
                              "/lp -d p " + card("/DCIM/photo.jpg") + "\n");
}

} // namespace
