/*
 * Turns a termination signal into a flag for the renders to poll, and afterwards lets that same
 * signal kill the process.
 */
#include "interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <initializer_list>

namespace velostra::render {
namespace {

std::atomic<int> caught{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

void onSignal(int signal) { caught = signal; }

}  // namespace

void catchInterrupts() {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
    action.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &action, nullptr);
}

bool interrupted() { return caught != 0; }

void endByInterrupt() {
    const int signal = caught;
    struct sigaction action {};
    // The default action has to be back first: with onSignal still installed, raise would only set
    // the flag again.
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    raise(signal);
    _exit(128 + signal);  // not reached
}

}  // namespace velostra::render
