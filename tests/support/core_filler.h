#pragma once
// A process of the test spinning on one core, to keep what else runs there
// waiting for it.

#include <csignal>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

// Spins on the core until destroyed; it goes with the test program,
// however that ends.
class CoreFiller {
public:
    explicit CoreFiller(int cpu)
    {
        m_pid = fork();
        if (m_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            if (sched_setaffinity(0, sizeof one, &one) != 0)
                _exit(1);
            for (unsigned long n = 0;; ++n)
                asm volatile("" : "+r"(n));
        }
    }
    ~CoreFiller()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    CoreFiller(const CoreFiller&) = delete;
    CoreFiller& operator=(const CoreFiller&) = delete;
    bool started() const { return m_pid > 0; }

private:
    pid_t m_pid = -1;
};

} // namespace testsupport
