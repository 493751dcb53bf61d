#include "interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

namespace velostra::render {
namespace {

using namespace std::chrono_literals;

// How long the renders have to stop on their own before the signal's thread ends the process.
constexpr auto kGrace = 500ms;

std::atomic<int> caught{0};

std::mutex temporariesMutex;
std::set<std::string>& temporaries() {
    static std::set<std::string> held;
    return held;
}

sigset_t interrupts() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, signal);
    return set;
}

[[noreturn]] void endBy(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    const sigset_t set = interrupts();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
    _exit(128 + signal);  // not reached
}

// The signal's thread: it tells the renders, gives them a moment to stop and clean up, and ends
// the process itself if one is stuck in a read or a write that does not return.
void watch() {
    const sigset_t set = interrupts();
    int signal = 0;
    while (sigwait(&set, &signal) != 0) {}
    caught = signal;
    std::this_thread::sleep_for(kGrace);
    {
        std::lock_guard<std::mutex> lock(temporariesMutex);
        for (const std::string& path : temporaries()) ::unlink(path.c_str());
        temporaries().clear();
    }
    endBy(signal);
}

}  // namespace

void catchInterrupts() {
    const sigset_t set = interrupts();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread(watch).detach();
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
}

bool interrupted() { return caught != 0; }

void endByInterrupt() {
    std::lock_guard<std::mutex> lock(temporariesMutex);  // not while the signal's thread removes them
    endBy(caught);
}

void holdTemporary(const std::string& path) {
    std::lock_guard<std::mutex> lock(temporariesMutex);
    temporaries().insert(path);
}

void releaseTemporary(const std::string& path) {
    std::lock_guard<std::mutex> lock(temporariesMutex);
    temporaries().erase(path);
}

}  // namespace velostra::render
