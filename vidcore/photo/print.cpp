// Network printing: printer discovery, queues and print jobs, each step one
// of the print system's tools run as an argument vector, so names from a
// request reach a tool as single arguments and nothing else.
#include "print.h"
#include "photo.h"

#include "api_options.h"
#include "cmdrun.h"
#include "hostroot.h"
#include "log.h"
#include "storage.h"

#include <arpa/inet.h>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char *RSP_NO_FILE = "file doesn't exist!!!";

// Where each tool lives on the device.
std::string tool_path(const std::string &name) {
    const char *dir = std::getenv("VIDCORE_PRINT_TOOLS");
    if (dir && *dir)
        return std::string(dir) + "/" + name;
    if (name == "ippfind" || name == "avahi-resolve" || name == "lpstat")
        return "/usr/bin/" + name;
    return name;
}

bool inside_root(const std::string &path) {
    char root[PATH_MAX], real[PATH_MAX];
    if (!realpath(fs_root().c_str(), root) || !realpath(path.c_str(), real))
        return false;
    std::string r = root, p = real;
    return p.compare(0, r.size() + 1, r + "/") == 0;
}

// A print server the host run itself started: its socket is in the root.
bool private_print_server() {
    const char *server = std::getenv("CUPS_SERVER");
    return server && server[0] == '/' && inside_root(server);
}

// On the device every tool runs. On a host run the ones that would reach
// the network or the machine's own print system are recorded instead.
bool runs_for_real(const std::string &name, const std::string &program) {
    if (!fs_root_active())
        return true;
    if (name == "ippfind")
        return false;
    if (name == "lpadmin" || name == "lp")
        return private_print_server();
    if (program[0] == '/' && inside_root(program))
        return true;
    if (name == "lpstat")
        return private_print_server();
    // The renderer reads and writes only files of a storage, inside the root.
    return name == "gs";
}

// Runs a tool and waits for it; its standard output in out when given.
// False when it could not be started (the operation then gives up).
bool run_tool(const std::string &name, std::vector<std::string> args, std::string *out, int *status = nullptr) {
    std::vector<std::string> argv = {tool_path(name)};
    argv.insert(argv.end(), args.begin(), args.end());
    CmdExit ex;
    if (!fs_root_active())
        ex = cmd_run_exit(argv, out, false);
    else if (runs_for_real(name, argv[0]))
        ex = cmd_run_exit_unrecorded(argv, out);
    else
        ex.status = cmd_record(argv, out);
    if (std::string(ex.failed) == "pipe") {
        std::fprintf(stderr, "Failed to create pipe\n");
        return false;
    }
    if (std::string(ex.failed) == "fork") {
        std::fprintf(stderr, "Failed to create child process\n");
        return false;
    }
    if (status)
        *status = ex.status;
    return true;
}

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

void Print_find_printers(Json &reply) {
    std::string out;
    if (!run_tool("ippfind", {}, &out))
        return;
    for (const auto &line : lines_of(out)) {
        // ipp://<host>:<port>/<resource>
        size_t colon = line.size() > 6 ? line.find(':', 6) : std::string::npos;
        if (colon == std::string::npos)
            throw std::out_of_range("printer line without a port: " + line);
        reply["data"].push_back(Json{{"domain_name", line.substr(6, colon - 6)}, {"ipp_631", line.substr(colon)}});
    }
}

// A host name of RFC 1123 labels: letters, digits and inner hyphens, 63
// characters a label at most, 253 in all. So no name reaches the resolver
// as one of its options, and none puts anything but a host into the URI.
bool host_name_ok(const std::string &name) {
    if (name.empty() || name.size() > 253)
        return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('.', start);
        if (end == std::string::npos)
            end = name.size();
        const std::string label = name.substr(start, end - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
            return false;
        for (char c : label)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-')
                return false;
        start = end + 1;
    }
    return true;
}

// The ':' and port the URI takes after the host, with the resource path
// discovery gives ("/ipp/print"): a port of 1 to 65535, then nothing or a
// path of plain characters. No userinfo, query or second authority gets
// into the URI, so the print system asks only the printer named.
bool port_path_ok(const std::string &text) {
    size_t digits = 0;
    while (1 + digits < text.size() && std::isdigit(static_cast<unsigned char>(text[1 + digits])))
        ++digits;
    if (text.empty() || text[0] != ':' || digits == 0 || digits > 5 || text[1] == '0')
        return false;
    if (std::stol(text.substr(1, digits)) > 65535)
        return false;
    const std::string path = text.substr(1 + digits);
    if (!path.empty() && path[0] != '/')
        return false;
    for (char c : path)
        if (!std::isalnum(static_cast<unsigned char>(c)) && !std::strchr("/-._~", c))
            return false;
    return true;
}

// The resolver's address as a URI's host: an IPv4 address as it is, an
// IPv6 one in brackets; empty for anything else.
std::string uri_host(const std::string &address) {
    unsigned char bytes[sizeof(in6_addr)];
    if (inet_pton(AF_INET, address.c_str(), bytes) == 1)
        return address;
    if (inet_pton(AF_INET6, address.c_str(), bytes) == 1)
        return "[" + address + "]";
    return "";
}

void Print_add_printer(const Json &data) {
    if (data.is_null() || data.empty())
        return;
    if (!data.is_array())
        throw std::invalid_argument("add_printer takes an array of printers");
    // The printers come from a request: every one is looked at before the
    // first tool runs, and one that is not a printer's name and port
    // refuses the request whole.
    struct Printer {
        std::string domain, port_path;
    };
    std::vector<Printer> printers;
    for (const auto &p : data) {
        if (!p.is_object() || !p.contains("domain_name") || !p.contains("ipp_631"))
            continue;
        Printer printer{p["domain_name"].get<std::string>(), p["ipp_631"].get<std::string>()};
        if (!host_name_ok(printer.domain))
            throw std::invalid_argument("add_printer: not a host name");
        if (!port_path_ok(printer.port_path))
            throw std::invalid_argument("add_printer: not a port and path");
        printers.push_back(std::move(printer));
    }
    for (const Printer &p : printers) {
        const std::string queue = p.domain.substr(0, p.domain.find('.'));
        std::string out;
        if (!run_tool("avahi-resolve", {"-n", "--", p.domain}, &out))
            return;
        // "<host>\t<address>\n"
        size_t tab = out.find('\t');
        std::string address = tab == std::string::npos ? "" : out.substr(tab + 1);
        address = uri_host(address.substr(0, address.find_first_of("\t\n")));
        if (address.empty()) {
            // A queue whose device URI has no host could never print.
            LOGE("printer %s did not resolve to an address\n", p.domain.c_str());
            continue;
        }
        if (!run_tool("lpadmin", {"-v", "ipp://" + address + p.port_path, "-m", "everywhere", "-p", queue, "-E"},
                      nullptr))
            return;
    }
}

void Print_get_printer_list(Json &reply) {
    std::string out;
    run_tool("lpstat", {"-p"}, &out);
    if (out.empty()) {
        reply_set(reply, "lpstat: No destinations added !!!}", "170004");
        return;
    }
    for (const auto &line : lines_of(out)) {
        // "printer <name> is idle. ..."
        if (line.size() < 8)
            throw std::out_of_range("queue line too short: " + line);
        reply["data"].push_back(Json{{"name", line.substr(8, line.find(' ', 8) - 8)}});
    }
}

bool regular_file(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void Print_file(Json &reply, const Json &data) {
    if (!data.is_object() || !data.contains("file_name") || !data.contains("file_type") ||
        !data.contains("Printer_name")) {
        reply_set(reply, RSP_NO_FILE, ST_PARAM);
        return;
    }
    const std::string file = data["file_name"].get<std::string>();
    const int type = data["file_type"].get<int>();
    const std::string printer = data["Printer_name"].get<std::string>();
    // Only the photos and reports of a storage are printed.
    if (!storage_path_confined(file) || !regular_file(fs_path(file))) {
        reply_set(reply, RSP_NO_FILE, ST_PARAM);
        return;
    }
    std::string to_print = fs_path(file);
    if (type == 1) {
        // The bitmap goes beside the file, under the file's own name.
        size_t slash = file.rfind('/');
        size_t dot = file.rfind('.');
        std::string base = dot != std::string::npos && dot > slash ? file.substr(0, dot) : file;
        std::string bitmap = fs_path(base + ".bmp");
        int status = -1;
        if (!run_tool("gs",
                      {"-sDEVICE=bmp16m", "-r300", "-sOutputFile=" + bitmap, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                       to_print},
                      nullptr, &status))
            return;
        if (status != 0 || !regular_file(bitmap)) {
            LOGE("rendering %s failed (%d)\n", file.c_str(), status);
            reply_set(reply, RSP_NO_FILE, ST_PARAM);
            return;
        }
        to_print = bitmap;
    }
    run_tool("lp", {"-d", printer, to_print}, nullptr);
}

// A print request: its "data" (null without one). The service needs no
// Framework.
struct PrintRequest {
    Framework *fw;
    const Json &data;
};

int find_print_device(PrintRequest &, Json &, Json &reply) {
    Print_find_printers(reply);
    return 0;
}

int add_printer(PrintRequest &p, Json &, Json &) {
    Print_add_printer(p.data);
    return 0;
}

int print_file(PrintRequest &p, Json &, Json &reply) {
    Print_file(reply, p.data);
    return 0;
}

int lpstat_p(PrintRequest &, Json &, Json &reply) {
    Print_get_printer_list(reply);
    return 0;
}

int unknown_option(PrintRequest &, Json &, Json &reply) {
    reply_set(reply, RSP_GROUP_NOT_SUPPORTED, ST_PARAM);
    return 0;
}

const ApiOptionTableOf<PrintRequest> kPrintOptions = {
    {
        {"find_print_device", find_print_device},
        {"add_printer", add_printer},
        {"print_file", print_file},
        {"lpstat_p", lpstat_p},
    },
    unknown_option,
};

} // namespace

int system_print_funtion(const Json &req, Json &reply) {
    reply_set(reply, RSP_OK, ST_OK);
    auto o = req.find("opt");
    const std::string opt = o != req.end() && o->is_string() ? o->get<std::string>() : "";
    static const Json kNull;
    auto d = req.find("data");
    PrintRequest p{nullptr, d != req.end() ? *d : kNull};
    // The options read the request through their context.
    Json unread;
    kPrintOptions.run(opt, p, unread, reply);
    return 0;
}

int print_handler(Framework &, Json &req, Json &reply, bool) { return system_print_funtion(req, reply); }
