// Running a networking test again inside a network namespace of its own.

#include "net_test_util.h"

#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "platform/process.h"

namespace net_test {

std::string netns_add_interface(const std::string& name, const std::string& cidr) {
    return "{ ip link add " + name + " type dummy 2>/dev/null || { ip link add " + name +
           " type veth peer name " + name + "p && ip link set " + name +
           "p up; } || { echo 'cannot add interface " + name + "'; exit 77; }; } && ip addr add " + cidr +
           " dev " + name + " && ip link set " + name + " up";
}

NetnsResult rerun_in_netns(const std::string& setup, std::string* why, int timeout_ms) {
    PlatProcessOptions probe;
    probe.argv = {"unshare", "-rn", "true"};
    probe.timeout_ms = 20000;
    PlatProcessResult pr;
    if (!plat_process_run(probe, &pr)) {
        *why = "a network namespace cannot be made here (unshare -rn: " +
               (pr.output.empty() ? pr.error : pr.output) + ")";
        return NetnsResult::kMissing;
    }
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        *why = "cannot find the test program";
        return NetnsResult::kFailed;
    }
    self[n] = '\0';
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string(info->test_suite_name()) + "." + info->name();

    PlatProcessOptions run;
    run.argv = {"unshare",
                "-rn",
                "sh",
                "-c",
                "command -v ip >/dev/null || { echo 'ip (iproute2) is not installed'; exit 77; }; "
                "ip link set lo up || exit 77; " +
                    (setup.empty() ? std::string("true") : setup) +
                    " || exit 77; exec \"$0\" --gtest_filter=\"$1\"",
                self,
                filter};
    run.extra_env = {{"ZNET_TEST_IN_NETNS", "1"}};
    run.timeout_ms = timeout_ms;
    PlatProcessResult rr;
    plat_process_run(run, &rr);
    if (rr.exit_code == 77) {
        *why = "the namespace could not be set up: " + rr.output;
        return NetnsResult::kMissing;
    }
    if (rr.exit_code != 0) {
        // How the run ended, since a run that was killed may have printed
        // little: its status, the signal that ended it or the time limit.
        std::string how;
        if (rr.timed_out)
            how = "stopped after its limit of " + std::to_string(timeout_ms) + " ms";
        else if (rr.term_signal != 0)
            how = "ended by signal " + std::to_string(rr.term_signal);
        else if (!rr.started)
            how = "did not start: " + rr.error;
        else
            how = "exit status " + std::to_string(rr.exit_code);
        *why = "inside the namespace the test failed (" + how + "):\n" + rr.output;
        return NetnsResult::kFailed;
    }
    if (rr.output.find("[  SKIPPED ]") != std::string::npos) {
        *why = "skipped inside the namespace:\n" + rr.output;
        return NetnsResult::kSkipped;
    }
    if (rr.output.find("[  PASSED  ] 1 test.") == std::string::npos) {
        *why = "the test did not run inside the namespace:\n" + rr.output;
        return NetnsResult::kFailed;
    }
    // The figures the test printed for the record ("[what] ...") show here
    // too; Google Test's own lines ("[ RUN ]", "[====]", "[----]") were the
    // inner run's.
    std::istringstream lines(rr.output);
    for (std::string line; std::getline(lines, line);)
        if (line.size() > 1 && line[0] == '[' && line[1] != ' ' && line[1] != '=' && line[1] != '-')
            std::printf("%s\n", line.c_str());
    return NetnsResult::kPassed;
}

}  // namespace net_test
