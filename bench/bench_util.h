// What the benchmark programs share: processor time, the middle of a set of
// runs, and peer programs started by argument vector and waited for by pid.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace bench {

// Processor seconds of this process (all threads) so far.
double process_cpu();
// The middle value (the upper one of an even count); 0 for none.
double median(std::vector<double> v);
// The value at quantile q (0..1) by nearest rank; 0 for none.
double percentile(std::vector<double> v, double q);
// Starts a program (argument vector, no shell) with this process's standard
// streams; its pid, or -1.
pid_t spawn(const std::vector<std::string> &argv);
// Waits for a child started by spawn, at most timeout_s seconds (0: no
// limit; one that runs longer is killed): its processor time (user +
// system), or -1 when it failed, was killed or was not ours.
double wait_cpu(pid_t pid, int timeout_s = 0);

} // namespace bench
