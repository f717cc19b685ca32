// The one way vidcore runs an outside tool.
//
// Commands are argument vectors, never shell strings, so text from a request
// can never turn into shell syntax. On a host run (VIDCORE_FS_ROOT set) only a
// short list of harmless tools runs for real, and only on paths inside the
// root (the disk tools, blkid, mkfs.*, fsck.fat, fsck.exfat and e2fsck, only
// on regular files there: image files);
// chrony's two read-only reports, exactly "chronyc -n tracking" and
// "chronyc -n sources -v", run the chronyc found on the PATH (ending with
// 127, as through the shell, when there is none);
// every other command is appended to <root>/tmp/commands.log and
// answered from <root>/tmp/commands.script.json (or from cmd_script_add),
// success with no output by default. That is how tests see what would have
// run on the device and how failures are handled.
#pragma once

#include <string>
#include <vector>

// Runs the command and waits for it. Returns the exit status (0..255), 128+n
// when killed by signal n, or -1 when it could not be started or timed out.
// When output is given it receives what the command wrote to stdout (and
// stderr when merge_stderr), at most max_output bytes.
int cmd_run(const std::vector<std::string> &argv, std::string *output = nullptr,
            int timeout_ms = -1, bool merge_stderr = false,
            size_t max_output = 1 << 20);

// True when name is a bare program name found in an absolute folder of the
// PATH (what the runner accepts as argv[0]).
bool cmd_tool_on_path(const std::string &name);

// How a command ended, for callers that must tell a tool's own exit status
// from a killing signal or a failure to run it at all.
struct CmdExit {
    int status = -1;         // the exit status (0..255); -1 when it did not exit
    int signal = 0;          // the signal that ended it
    const char *failed = ""; // "pipe", "fork" or "waitpid" when that call failed
    int error = 0;           // and its errno
};

// cmd_run without a time limit, telling how the command ended. A recorded
// command ends with its scripted status.
CmdExit cmd_run_exit(const std::vector<std::string> &argv, std::string *output, bool merge_stderr = true);

// cmd_run_exit that runs the command for real also on a host run. Only for
// a caller that has made sure itself that the command reaches nothing
// outside the host root (the print tools against a print server of the
// root, a test's own stand-ins kept in the root).
CmdExit cmd_run_exit_unrecorded(const std::vector<std::string> &argv, std::string *output,
                                bool merge_stderr = false);

// Starts the command in the background without waiting (detached: its exit
// is reaped by a helper). Returns the child's pid, 0 when the command was only
// recorded (host run), -1 on failure.
int cmd_spawn(const std::vector<std::string> &argv);

// Starts the command for real, also on a host run, without waiting and
// without reaping it: the caller owns the child (waitpid) and ends it by
// its pid (a user-interface program vidcore keeps running). On a host run
// only for a program the caller has found itself inside the host root (a
// test's stand-in of a user-interface program). The child's pid, -1 on
// failure.
int cmd_spawn_unrecorded(const std::vector<std::string> &argv);

// The text a command has in commands.log: arguments joined by one space,
// each one holding a space or quote put in single quotes.
std::string cmd_to_text(const std::vector<std::string> &argv);

// True when the command would be recorded instead of run.
bool cmd_is_simulated(const std::vector<std::string> &argv);

// Writes the command to commands.log and answers it from the script, as a
// simulated command is answered (the mount seam records its calls so).
int cmd_record(const std::vector<std::string> &argv, std::string *output);

// Scripted answers for simulated commands (tests): the first rule whose
// prefix starts the command's text answers it.
void cmd_script_add(const std::string &prefix, int status, const std::string &output = "");
void cmd_script_clear();

// Path of the command log (host runs only).
std::string cmd_log_path();

// A command whose standard output is read as it comes rather than kept
// whole (an unpacker's output of hundreds of megabytes, cut and checked on
// the way). It runs for real: the caller first asks cmd_is_simulated and
// records a simulated command itself. Its standard input is /dev/null, no
// other descriptor is passed on, and the child is ended by its pid when the
// rest of its output is not wanted.
class CmdOutputReader {
  public:
    CmdOutputReader() = default;
    CmdOutputReader(const CmdOutputReader &) = delete;
    CmdOutputReader &operator=(const CmdOutputReader &) = delete;
    ~CmdOutputReader() { finish(true); }
    // False when the command could not be started.
    bool start(const std::vector<std::string> &argv);
    // Up to n bytes; 0 at the end, -1 on failure.
    long read_some(char *buf, size_t n);
    // The command's exit status (128 + n for signal n, -1 when none);
    // stop ends it first, when its output is no longer wanted.
    int finish(bool stop);

  private:
    int pid_ = -1;
    int fd_ = -1;
};
